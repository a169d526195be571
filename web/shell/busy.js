// The busy screen every slow step shows while it waits, with a note that
// grows with the time waited. It has no button and no time-out of its own:
// the interval ends when the next screen or overlay is mounted.
import { state } from "./state.js";
import { buildElement, mountPage } from "./dom.js";

// The note under the busy spinner after `seconds`: the hint alone for the
// first seconds, then the waited time, then the slow-computer note.
export function busyNote(hint, seconds, texts) {
  if (seconds < 3) return hint ?? "";
  return [hint, texts.v2.busyElapsed(seconds), seconds >= 12 ? texts.v2.busySlow : ""]
    .filter((part) => part)
    .join(" ");
}

// Shows the busy screen and answers it (the mounted screen), so that the
// step that waits can tell whether it is still shown when its wait ends.
export function showBusy(message, hint) {
  const startedAt = Date.now();
  const note = buildElement("p", { class: "muted small" }, hint ?? "");
  const screen = mountPage(
    buildElement(
      "div",
      { class: "busy" },
      buildElement("span", { class: "spinner" }),
      buildElement("p", { class: "muted" }, message),
    ),
    note,
  );
  state.busyTimer = setInterval(() => {
    const seconds = Math.round((Date.now() - startedAt) / 1000);
    if (seconds >= 3) note.textContent = busyNote(hint, seconds, state.texts);
  }, 1000);
  return screen;
}
