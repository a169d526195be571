// The review screen, which sums up the latest result of every test and
// submits the session; the submission ends on the result screen.
import { state } from "../shell/state.js";
import { buildElement, buildButton, mountPage, runCleanups } from "../shell/dom.js";
import { showBusy } from "../shell/busy.js";
import { registerScreen, showScreen } from "../shell/navigation.js";
import { latestResults, remainingCodes } from "../session/store.js";
import { submitSession } from "../session/backend-session.js";
import { ApiError } from "../session/backend-client.js";
import { labelOrCode } from "../texts/index.js";
import { errorText, countByStatus } from "./logic.js";

export function showReview() {
  runCleanups();
  const session = state.currentSession;
  if (!session) {
    showScreen("welcome");
    return;
  }
  const texts = state.texts;
  const counts = countByStatus(latestResults(session));
  const remaining = remainingCodes(session).length;
  let submitting = false;

  const submit = async () => {
    if (submitting) return;
    submitting = true;
    showBusy(texts.submitting);
    try {
      await submitSession();
    } catch (error) {
      const detail = error instanceof ApiError ? error.code : errorText(error);
      state.bannerText = `${state.texts.error}: ${detail}`;
      showReview();
    }
  };

  mountPage(
    buildElement("h1", {}, texts.review),
    buildElement(
      "div",
      { class: "row wrap", id: "review-pills" },
      [...counts].map(([status, count]) =>
        buildElement("span", { class: `pill s-${status}` }, `${labelOrCode(texts.statuses, status)} ${count}`),
      ),
    ),
    remaining > 0 ? buildElement("p", { class: "warn", id: "review-remaining" }, texts.remaining(remaining)) : null,
    buildElement("p", { class: "small muted" }, texts.selfReported),
    buildElement(
      "div",
      { class: "row" },
      buildButton(texts.submit, submit, "primary", "submit"),
      buildButton(texts.back, () => showScreen("dashboard"), "link", "back"),
    ),
  );
}

registerScreen("review", showReview);
