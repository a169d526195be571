// The last two screens of a check: the review, which sums up the latest
// result of every test and submits the session, and the result screen with
// the backend's answer, the certificate link and the contact card.
import { state } from "../shell/state.js";
import { buildElement, buildButton, mountPage, runCleanups } from "../shell/dom.js";
import { latestResults, remainingCodes } from "../session/store.js";
import { submitSession, setSession } from "../session/backend-session.js";
import { ApiError } from "../session/backend-client.js";
import { labelOrCode } from "../texts/index.js";
import { showBusy, showWelcome } from "./start.js";
import { showDashboard } from "./dashboard.js";
import { errorText, countByStatus, estimateText } from "./logic.js";
import { contactCard, openLinkButton } from "./contact.js";

export function showReview() {
  runCleanups();
  const session = state.currentSession;
  if (!session) {
    showWelcome();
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
      buildButton(texts.back, () => showDashboard(), "link", "back"),
    ),
  );
}

export function showResult(reply) {
  runCleanups();
  const texts = state.texts;
  mountPage(
    buildElement("h1", {}, texts.submitted),
    buildElement(
      "div",
      { class: "card" },
      buildElement("p", { class: "small muted" }, texts.code),
      buildElement("p", { class: "mono big", id: "result-code" }, String(reply?.code ?? "")),
      buildElement("p", { id: "result-estimate" }, estimateText(reply, texts)),
      buildElement("p", { class: "small muted" }, texts.selfReported),
    ),
    buildElement(
      "div",
      { class: "linkrow small" },
      buildElement("span", {}, `${texts.certificate}: `),
      buildElement("span", { class: "mono", id: "cert-url" }, String(reply?.certificateUrl ?? "")),
      openLinkButton(texts.request.openCertificate, "certificate", reply?.certificateUrl),
    ),
    contactCard(reply ?? {}),
    buildButton(
      texts.newSession,
      () => {
        setSession(null);
        showWelcome();
      },
      "link",
      "new-session",
    ),
  );
}
