// The two blocks every test page builds its screens from: the test card and
// the choice prompt, with the options of every introduction prompt and the
// rule of who confirmed an observation.
import { state } from "./state.js";
import { buildElement, buildButton, mountScreen, holdScreen } from "./dom.js";
import { runLeft } from "./run-scope.js";
import { itemTitle } from "../engine/catalogue.js";

// The three options of every introduction prompt.
export function introChoices(texts = state.texts) {
  return [
    { value: "go", label: texts.start1, variant: "primary" },
    { value: "skip", label: texts.skip, variant: "secondary" },
    { value: "stop", label: texts.back, variant: "link" },
  ];
}

// Who confirmed an observation: staff in a staff-assisted session, else the user.
export function confirmer(session = state.currentSession) {
  return session?.mode === "STAFF_ASSISTED" ? "STAFF" : "USER";
}

// Shows the test card of `code` and answers the mounted screen; for a run
// whose screens another screen has taken, draws nothing and answers null.
export function showTestCard(code, content = [], actions = []) {
  if (runLeft()) return null;
  return mountScreen(
    "test",
    buildElement(
      "section",
      { class: "card testcard" },
      buildElement("h2", {}, itemTitle(code, state.currentLocale)),
      ...content,
      actions.length > 0 ? buildElement("div", { class: "row actions" }, ...actions) : null,
    ),
  );
}

// What a choice answers when another screen took its card away before any
// press: the owner has left, as with Back.
export const abandonedChoice = "stop";

// Shows the test card with one button per option and answers the value of
// the first button pressed; later presses do nothing. When another top-level
// screen is shown first, the choice settles as abandoned; for a run whose
// screens are already gone it is abandoned at once, and nothing is drawn.
export function askChoice(code, content, options) {
  if (runLeft()) return Promise.resolve(abandonedChoice);
  return new Promise((resolve) => {
    let answered = false;
    const answer = (value) => {
      if (answered) return;
      answered = true;
      hold.release();
      resolve(value);
    };
    const hold = holdScreen(() => answer(abandonedChoice));
    const buttons = options.map((option) =>
      buildButton(option.label, () => answer(option.value), option.variant, `opt-${option.value}`),
    );
    showTestCard(code, content, buttons);
  });
}
