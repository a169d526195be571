// The run queue: orders the chosen items by dashboard group, runs them one by
// one through the test runner and, while the guided and port items run, keeps
// the processor-and-memory load running in the background so that the load
// test at the end needs only the rest of its time. Also the load test page.
import { state } from "../shell/state.js";
import { buildElement, buildButton, holdScreen, holdRun } from "../shell/dom.js";
import { showBusy } from "../shell/busy.js";
import { registerScreen, showScreen } from "../shell/navigation.js";
import { showTestCard } from "../shell/testcard.js";
import { sleep, currentPlatform, currentCapabilities, loadReport } from "../shell/helpers.js";
import { nativeCommands } from "../shell/native-commands.js";
import { dashboardGroup } from "../engine/ports.js";
import { isNotApplicable } from "../engine/verdicts.js";
import { registerGuidedPage, cosmeticPageFn, engineRule } from "./registry.js";
import { dashboardGroups, orderCodes, loadSecondsLeft, errorText, loadTestDurationMs } from "./logic.js";

export { dashboardGroups };
export const loadTestCode = "DESKTOP_STRESS";

let backgroundLoadActive = false;

export function isBackgroundLoadActive() {
  return backgroundLoadActive;
}

function applicable(code) {
  return !isNotApplicable(code, currentPlatform(), currentCapabilities());
}

// The stop of a stress run that is on its way, if any. A start waits for it:
// the native side would otherwise hand the start the run being stopped.
let loadStopping = Promise.resolve();

function stopStress() {
  const stop = nativeCommands.stressStop();
  loadStopping = stop.then(
    () => undefined,
    () => undefined,
  );
  return stop;
}

async function startStress() {
  await loadStopping;
  return nativeCommands.stressStart();
}

export async function stopLoad() {
  if (!backgroundLoadActive) return;
  backgroundLoadActive = false;
  try {
    await stopStress();
  } catch {
    // The run ends by itself at its limit; nothing else to do.
  }
}

// At start: stops a stress run that an earlier page left behind (the shell
// reloads the page after its web process failed). Not waited for; a later
// start waits for it.
export function stopEarlierLoad() {
  return stopStress().catch(() => null);
}

// Opens the cosmetic grading page for `codes` (none: every cosmetic plan
// item). Without that page each item is recorded as the runner records a
// code without a page.
export async function openCosmetic(codes) {
  const page = cosmeticPageFn();
  if (page) return page(codes);
  const list = codes ?? (state.currentSession?.plan ?? []).filter((code) => dashboardGroup(code) === "COSMETIC");
  for (const code of list) {
    if ((await showScreen("test", code)) === "stop") return "stop";
  }
  return "done";
}

// Runs the ordered items. `run` is the hold on the run's screens: once
// another screen has taken them (`run.left`), the queue ends at its next step.
export async function runQueue(ordered, cosmetic, withLoad, run = { left: false }) {
  for (const code of ordered) {
    if (cosmetic.includes(code) || code === loadTestCode) continue;
    if (run.left) return "stop";
    if (withLoad && !backgroundLoadActive && dashboardGroup(code) !== "AUTO" && applicable(code)) {
      try {
        await startStress();
        backgroundLoadActive = true;
      } catch {
        backgroundLoadActive = false;
      }
      if (run.left) {
        await stopLoad();
        return "stop";
      }
    }
    const pauseAround = backgroundLoadActive && code === "AUDIO_MICROPHONE";
    if (pauseAround) await nativeCommands.stressPause(true).catch(() => null);
    let answer;
    try {
      answer = await showScreen("test", code);
    } finally {
      if (pauseAround) await nativeCommands.stressPause(false).catch(() => null);
    }
    if (answer === "stop") {
      await stopLoad();
      return "stop";
    }
  }
  if (run.left) return "stop";
  if (cosmetic.length > 0 && (await openCosmetic(cosmetic)) === "stop") {
    // The owner left, or the session can no longer take results.
    await stopLoad();
    return "stop";
  }
  if (run.left) return "stop";
  if (withLoad) return showScreen("test", loadTestCode);
  return "done";
}

// A run that failed shows its error as the banner of the next screen.
function setErrorBanner(error) {
  state.bannerText = `${state.texts.error}: ${errorText(error).slice(0, 120)}`;
}

// Shows the dashboard at the end of a run, unless another screen has taken
// the run's screens away.
function endRun(run) {
  const left = run.left;
  run.release();
  if (!left) showScreen("dashboard");
}

// Runs the chosen items, then shows the dashboard again. The run ends with
// its screens: when another screen takes them away, the load it started is
// stopped there and then, and neither the run nor its pages draw or call
// anything more.
export async function runTests(codes) {
  const run = holdRun(() => {
    stopLoad();
  });
  await loadReport().catch(() => null);
  const ordered = orderCodes(codes, applicable);
  const cosmetic = ordered.filter((code) => applicable(code) && dashboardGroup(code) === "COSMETIC");
  const withLoad = codes.includes(loadTestCode) && applicable(loadTestCode);
  try {
    await runQueue(ordered, cosmetic, withLoad, run);
  } catch (error) {
    if (!run.left) setErrorBanner(error);
  }
  // However the queue ended, the load it started does not outlive it.
  await stopLoad();
  endRun(run);
}

// The cosmetic grading page opened from the dashboard, for every cosmetic
// item of the plan; the dashboard is shown again when it is done.
export async function runCosmetic() {
  const run = holdRun();
  try {
    await openCosmetic(undefined);
  } catch (error) {
    if (!run.left) setErrorBanner(error);
  }
  endRun(run);
}

export async function loadTestPage(code, finish) {
  const texts = state.texts;
  const loadTestVerdict = engineRule("loadTestVerdict");
  if (!loadTestVerdict) {
    // Without its verdict the load test cannot be judged; the load started
    // in the background must not be left running.
    await stopLoad();
    return finish({ status: "NOT_TESTED", reasonCode: "NOT_IMPLEMENTED", metrics: {} });
  }
  try {
    return await runLoadTest(code, finish, texts, loadTestVerdict);
  } catch (error) {
    // A failed status or stop ends the test with the runner's error result;
    // the load is not left running behind it.
    await stopLoad();
    throw error;
  }
}

async function runLoadTest(code, finish, texts, loadTestVerdict) {
  let backPressed = false;
  let wake = () => {};
  // Another screen taking the card away ends the test there: the load is
  // stopped, nothing is shown or recorded.
  const hold = holdScreen(() => wake());
  try {
    let status = backgroundLoadActive ? await nativeCommands.stressStatus() : await startStress();
    backgroundLoadActive = true;
    if (hold.left) {
      await stopLoad();
      return "stop";
    }
    const progress = buildElement("p", { class: "mono" });
    showTestCard(code, [buildElement("p", {}, texts.v2.loadRunning), progress], [
      buildButton(
        texts.back,
        () => {
          backPressed = true;
          wake();
        },
        "link",
        "load-back",
      ),
    ]);
    while (!backPressed && !hold.left && status?.running && status.activeMs < loadTestDurationMs) {
      progress.textContent = texts.v2.loadProgress(
        loadSecondsLeft(status.activeMs, loadTestDurationMs),
        status.threads,
        (status.computeErrors ?? 0) + (status.memoryErrors ?? 0),
      );
      await Promise.race([sleep(1000), new Promise((resolve) => (wake = resolve))]);
      if (backPressed || hold.left) break;
      status = await nativeCommands.stressStatus();
    }
    if (hold.left) {
      await stopLoad();
      return "stop";
    }
    backgroundLoadActive = false;
    showBusy(texts.v2.loadStopping);
    const final = await stopStress();
    const errors = (final?.computeErrors ?? 0) + (final?.memoryErrors ?? 0);
    if (backPressed && final.activeMs < loadTestDurationMs && errors === 0) return "stop";
    return finish(loadTestVerdict(final));
  } finally {
    hold.release();
  }
}

registerGuidedPage(loadTestCode, loadTestPage);
registerScreen("run", runTests);
registerScreen("cosmetic", runCosmetic);
