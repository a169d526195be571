// The port check pages: USB, display output, SD card slot, headphone jack and
// Ethernet. Each one reads a baseline peripheral snapshot, asks the owner to
// plug an accessory in, then polls the same count until it rises, the owner
// gives up, or a minute passes. Only a rise over the baseline counts, never
// an absolute count: a machine may already show a device (a built-in
// speaker output, a stick left in a port) before anything is plugged in.
import { state } from "../shell/state.js";
import { buildElement, buildButton, onCleanup } from "../shell/dom.js";
import { sleep, readingOrPress } from "../shell/helpers.js";
import { nativeCommands } from "../shell/native-commands.js";
import { labelOrEmpty } from "../texts/index.js";
import { isRecord } from "../engine/values.js";
import {
  portSnapshotKinds,
  portCounterKeys,
  detectAttach,
  mergeSdBaseline,
  updateLowWater,
} from "../engine/ports.js";
import { showBusy } from "../shell/busy.js";
import { showTestCard, askChoice, introChoices } from "../shell/testcard.js";
import { registerGuidedPage } from "./registry.js";

export const portCodes = Object.freeze([
  "NET_ETHERNET",
  "DESKTOP_PORT_USB",
  "DESKTOP_PORT_DISPLAY",
  "DESKTOP_PORT_SDCARD",
  "DESKTOP_PORT_AUDIO",
]);

// How long the owner has to plug in, and the pace of the polling.
export const portDeadlineMs = 60_000;
export const portPollIntervalMs = 700;
export const snapshotRetryDelayMs = 400;
export const countdownTickMs = 250;

// The counter of a snapshot, or null when it is missing or not a number.
export function counterValue(snapshot, key) {
  const value = key ? snapshot?.[key] : undefined;
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

// Calls `peripheral_snapshot` for `kind` up to `tries` times, `delayMs` apart
// (no wait after the last try). A rejected call or an answer that is not a
// snapshot costs one try. Answers the first snapshot obtained, or null.
export async function snapshotWithRetries(kind, tries = 3, { read = nativeCommands.peripheralSnapshot, wait = sleep, delayMs = snapshotRetryDelayMs } = {}) {
  for (let attempt = 1; attempt <= tries; attempt += 1) {
    try {
      const snapshot = await read(kind);
      if (isRecord(snapshot)) return snapshot;
    } catch {
      // A failing listing or a dead worker: try again.
    }
    if (attempt < tries) await wait(delayMs);
  }
  return null;
}

// The text of the waiting line: the base text, a space and the whole seconds
// left before `deadline`, rounded up and never below 0.
export function countdownText(waitingText, deadline, now) {
  const seconds = Math.max(0, Math.ceil((deadline - now) / 1000));
  return `${waitingText} ${seconds}s`;
}

// The result fields of a polling that ended without a pass: by the owner's
// choice ("none", "missing") or, without one, by the deadline.
export function noAttachFields(code, choice, baseline, last, low) {
  let metrics;
  if (code === "NET_ETHERNET") {
    metrics = { sawLinkUp: false };
  } else {
    const key = portCounterKeys[code];
    metrics = {
      attachObserved: false,
      countBefore: counterValue(baseline, key),
      countLast: counterValue(last, key),
      countLow: low,
    };
  }
  if (choice === "none") return { status: "NOT_TESTED", reasonCode: "NO_TEST_ACCESSORY", metrics };
  // The owner's own word that the accessory was plugged in; in a staff session
  // too, the observation is the owner's.
  if (choice === "missing") {
    return { status: "MANUAL_REVIEW", reasonCode: "NOT_DETECTED_AFTER_PLUG", confirmedBy: "USER", metrics };
  }
  return { status: "INCONCLUSIVE", reasonCode: "NO_ATTACH_OBSERVED", metrics };
}

// Judges one snapshot read while polling. Answers PASS result fields, or the
// next low-water state when the reading does not pass.
export function judgeReading(code, baseline, snapshot, waitedMs, lowState) {
  if (code === "NET_ETHERNET") {
    const links = counterValue(snapshot, "ethernetLinksUp");
    if (links !== null && links > 0) {
      return { pass: { status: "PASS", metrics: { sawLinkUp: true, linksUp: links, waitedMs } } };
    }
    return { lowState };
  }
  const pass = detectAttach(code, baseline, snapshot, waitedMs, lowState.low);
  if (pass) return { pass };
  const count = counterValue(snapshot, portCounterKeys[code]);
  return { lowState: count === null ? lowState : updateLowWater(lowState, count) };
}

// The polling loop. `read()` answers a promise of a snapshot; `owner` holds
// the owner's `choice` (null until a button is pressed) and `pressed`, a
// promise that settles on the first press. `now` and `wait` are the clock and
// the pause, so the loop can run on any clock. Answers the result fields.
export async function pollForAttach({
  code,
  baseline,
  read,
  owner,
  now = Date.now,
  wait = sleep,
  startedAt = now(),
  deadlineMs = portDeadlineMs,
  intervalMs = portPollIntervalMs,
}) {
  const deadline = startedAt + deadlineMs;
  const key = portCounterKeys[code];
  let lowState = { low: key ? counterValue(baseline, key) ?? 0 : 0, pending: null };
  let last = baseline;
  const pressed = owner.pressed.then(() => ({ pressed: true }));
  for (let first = true; owner.choice === null && now() < deadline; first = false) {
    if (!first) {
      await Promise.race([wait(intervalMs), pressed]);
      if (owner.choice !== null || now() >= deadline) break;
    }
    const outcome = await readingOrPress(read, pressed);
    if (outcome.pressed || !isRecord(outcome.value)) continue;
    last = outcome.value;
    const judged = judgeReading(code, baseline, last, Math.max(0, now() - startedAt), lowState);
    if (judged.pass) return judged.pass;
    lowState = judged.lowState;
  }
  return noAttachFields(code, owner.choice, baseline, last, lowState.low);
}

// The owner's two buttons while polling: the first press wins.
function ownerButtons(texts) {
  let release;
  const owner = { choice: null, pressed: new Promise((resolve) => (release = resolve)) };
  const choose = (choice) => {
    if (owner.choice !== null) return;
    owner.choice = choice;
    release(choice);
  };
  const buttons = [
    buildButton(texts.v2.portNotDetected, () => choose("missing"), "danger", "port-missing"),
    buildButton(texts.v2.portNoAccessory, () => choose("none"), "secondary", "port-none"),
  ];
  return { owner, buttons };
}

async function runPortTest(code, kind, firstBaseline) {
  const texts = state.texts;
  const intro = labelOrEmpty(texts.v2.portIntro, code);
  const ethernet = code === "NET_ETHERNET";

  let baseline = firstBaseline;
  if (code === "DESKTOP_PORT_SDCARD") {
    // A card put in while the owner read the introduction must not pass on
    // its own: the larger of both readings is the baseline.
    const second = await snapshotWithRetries(kind, 1);
    baseline = mergeSdBaseline(code, firstBaseline, second);
  }

  const startedAt = Date.now();
  const deadline = startedAt + portDeadlineMs;
  const waiting = buildElement("p", { class: "muted", id: "port-waiting" }, texts.v2.portWaiting);
  const { owner, buttons } = ownerButtons(texts);
  showTestCard(
    code,
    [
      buildElement("p", {}, intro),
      waiting,
      ethernet ? null : buildElement("p", { class: "muted small" }, texts.v2.portReplug),
    ],
    buttons,
  );
  const timer = setInterval(() => {
    waiting.textContent = countdownText(texts.v2.portWaiting, deadline, Date.now());
  }, countdownTickMs);
  const stopTimer = () => clearInterval(timer);
  onCleanup(stopTimer);
  try {
    return await pollForAttach({
      code,
      baseline,
      read: () => nativeCommands.peripheralSnapshot(kind),
      owner,
      startedAt,
    });
  } finally {
    stopTimer();
  }
}

// The page of the five port codes.
export async function portPage(code, finish, handleIntro) {
  const texts = state.texts;
  const kind = portSnapshotKinds[code];
  if (!kind) throw new Error(`no port check for ${code}`);
  showBusy(texts.t.auto);
  const firstBaseline = await snapshotWithRetries(kind);
  if (!firstBaseline) return finish({ status: "INCONCLUSIVE", reasonCode: "NOT_READ", metrics: {} });

  const choice = await askChoice(
    code,
    [
      buildElement("p", {}, labelOrEmpty(texts.v2.portIntro, code)),
      code === "NET_ETHERNET" ? null : buildElement("p", { class: "muted small" }, texts.v2.portReplug),
    ],
    introChoices(texts),
  );
  return handleIntro(choice, async () => finish(await runPortTest(code, kind, firstBaseline)));
}

registerGuidedPage(portCodes, portPage);
