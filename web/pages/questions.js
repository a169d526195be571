// Three pages where the owner (or the staff member helping) looks at the
// machine and says what was seen: the True Tone tint change on a white
// screen, the keyboard backlight, and the system's parts-history record.
// No native command is involved; each answer maps to one result.
import { state } from "../shell/state.js";
import { buildElement, buildButton, mountOverlay, onCleanup } from "../shell/dom.js";
import { itemTitle } from "../engine/catalogue.js";
import { askChoice, introChoices, confirmer, showTestCard } from "../shell/testcard.js";
import { registerGuidedPage } from "./registry.js";

// The True Tone answers stay disabled this long, so the owner has time to
// actually toggle the switch and look before answering.
export const trueToneAnswerDelayMs = 3_500;

const skipped = { answer: "SKIPPED", status: "NOT_TESTED", reasonCode: "SKIPPED_BY_USER" };

// Each page's answers: button value -> the recorded `answer`, status and
// reason (none for a pass).
export const answerTables = Object.freeze({
  DESKTOP_DISPLAY_TRUE_TONE: Object.freeze({
    changed: { answer: "TINT_CHANGED", status: "PASS" },
    nochange: { answer: "NO_VISIBLE_CHANGE", status: "MANUAL_REVIEW", reasonCode: "TRUE_TONE_NO_VISIBLE_CHANGE" },
    noswitch: { answer: "NO_SWITCH", status: "FAIL", reasonCode: "TRUE_TONE_MISSING" },
    skip: skipped,
  }),
  DESKTOP_KEYBOARD_BACKLIGHT: Object.freeze({
    even: { answer: "EVEN", status: "PASS" },
    partial: { answer: "PARTIAL", status: "MANUAL_REVIEW", reasonCode: "BACKLIGHT_PARTIAL" },
    none: { answer: "NONE", status: "FAIL", reasonCode: "BACKLIGHT_NOT_WORKING" },
    skip: skipped,
  }),
  DESKTOP_PARTS_HISTORY: Object.freeze({
    none: { answer: "NO_ENTRY", status: "PASS" },
    genuine: { answer: "GENUINE", status: "PASS" },
    used: { answer: "USED", status: "MANUAL_REVIEW", reasonCode: "PARTS_USED" },
    unknown: { answer: "UNKNOWN", status: "MANUAL_REVIEW", reasonCode: "PARTS_UNKNOWN_OR_UNVERIFIED" },
    skip: skipped,
  }),
});

// The result fields of `value` on the page of `code`. Every answer but a skip
// carries who confirmed it; the True Tone answers also record that the white
// screen was shown.
export function answerFields(code, value, confirmedBy) {
  const row = answerTables[code]?.[value];
  if (!row) throw new Error(`no answer ${value} for ${code}`);
  const metrics =
    code === "DESKTOP_DISPLAY_TRUE_TONE" ? { whiteScreenShown: true, answer: row.answer } : { answer: row.answer };
  const fields = { status: row.status };
  if (row.reasonCode) fields.reasonCode = row.reasonCode;
  if (row.status !== "NOT_TESTED") fields.confirmedBy = confirmedBy;
  fields.metrics = metrics;
  return fields;
}

function askIntro(code, introText) {
  return askChoice(code, [buildElement("p", {}, introText)], introChoices(state.texts));
}

// The white overlay with the question at its foot; answers the pressed value.
function askOnWhite(code) {
  const texts = state.texts;
  return new Promise((resolve) => {
    let answered = false;
    const options = [
      ["changed", texts.v2.trueToneChanged, "primary"],
      ["nochange", texts.v2.trueToneNoChange, "secondary"],
      ["noswitch", texts.v2.trueToneNoSwitch, "danger"],
      ["skip", texts.skip, "link"],
    ];
    const overlay = buildElement("div", { class: "whiteoverlay", id: "truetone-overlay" });
    const buttons = options.map(([value, label, variant]) => {
      const button = buildButton(
        label,
        () => {
          if (answered || button.disabled) return;
          answered = true;
          overlay.remove();
          resolve(value);
        },
        variant,
        `opt-${value}`,
      );
      return button;
    });
    const answers = buttons.slice(0, 3);
    for (const button of answers) button.disabled = true;
    overlay.append(
      buildElement(
        "div",
        { class: "gridpanel" },
        buildElement("h2", {}, itemTitle(code, state.currentLocale)),
        buildElement("p", { class: "small" }, texts.v2.trueToneHow),
        buildElement("div", { class: "col" }, ...buttons),
      ),
    );
    const enable = setTimeout(() => {
      for (const button of answers) button.disabled = false;
    }, trueToneAnswerDelayMs);
    mountOverlay(overlay);
    onCleanup(() => {
      clearTimeout(enable);
      overlay.remove();
    });
  });
}

export async function trueTonePage(code, finish, handleIntro) {
  const choice = await askIntro(code, state.texts.v2.trueToneIntro);
  return handleIntro(choice, async () => {
    // The card under the white screen shows again once it is answered, while
    // the answer is recorded: it keeps the introduction but not its buttons,
    // which were answered already.
    showTestCard(code, [buildElement("p", {}, state.texts.v2.trueToneIntro)]);
    const value = await askOnWhite(code);
    return finish(answerFields(code, value, confirmer()));
  });
}

export async function backlightPage(code, finish, handleIntro) {
  const texts = state.texts;
  const choice = await askIntro(code, texts.v2.backlightIntro);
  return handleIntro(choice, async () => {
    const value = await askChoice(code, [buildElement("p", {}, texts.v2.backlightAsk)], [
      { value: "even", label: texts.v2.backlightEven, variant: "primary" },
      { value: "partial", label: texts.v2.backlightPartial, variant: "secondary" },
      { value: "none", label: texts.v2.backlightNone, variant: "danger" },
      { value: "skip", label: texts.skip, variant: "link" },
    ]);
    return finish(answerFields(code, value, confirmer()));
  });
}

export async function partsHistoryPage(code, finish, handleIntro) {
  const texts = state.texts;
  const choice = await askIntro(code, texts.v2.partsIntro);
  return handleIntro(choice, async () => {
    const value = await askChoice(code, [buildElement("p", {}, texts.v2.partsAsk)], [
      { value: "none", label: texts.v2.partsNone, variant: "primary" },
      { value: "genuine", label: texts.v2.partsGenuine, variant: "secondary" },
      { value: "used", label: texts.v2.partsUsed, variant: "secondary" },
      { value: "unknown", label: texts.v2.partsUnknown, variant: "danger" },
      { value: "skip", label: texts.skip, variant: "link" },
    ]);
    return finish(answerFields(code, value, confirmer()));
  });
}

registerGuidedPage("DESKTOP_DISPLAY_TRUE_TONE", trueTonePage);
registerGuidedPage("DESKTOP_KEYBOARD_BACKLIGHT", backlightPage);
registerGuidedPage("DESKTOP_PARTS_HISTORY", partsHistoryPage);
