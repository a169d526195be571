// A run of tests whose screens another top-level screen has taken: the
// shell's shared blocks (test card, choice prompt, overlay, pause, the
// native-command facade) hold its pages back, while the next run and
// everything outside runs go on as ever. Under a small stand-in document.
import { test, before, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { register } from "node:module";
import { installFakeDocument } from "./testing/fake-dom.mjs";

register("./testing/png-loader.mjs", import.meta.url);
const { state, applyLocale, stopBusyTimer } = await import("./state.js");
const { buildElement, mountPage, mountOverlay, runCleanups, holdRun } = await import("./dom.js");
const { showTestCard, askChoice, introChoices } = await import("./testcard.js");
const { sleep, readingOrPress } = await import("./helpers.js");
const { createNativeCommands } = await import("./native-commands.js");
const { leftRun } = await import("./run-scope.js");

let document;
before(() => {
  document = installFakeDocument();
});
beforeEach(() => {
  applyLocale("en");
  runCleanups();
  state.appRoot = document.createElement("div");
});
// The runs a test opened; each ends after the test, as a run ends after its
// queue, whether or not the test got that far.
const runs = [];
function openRun() {
  const run = holdRun();
  runs.push(run);
  return run;
}
afterEach(() => {
  runCleanups();
  for (const run of runs.splice(0)) run.release();
  stopBusyTimer();
});

// A facade whose commands are recorded; `hold` keeps their answers until
// `answerAll`.
function recordingFacade({ hold = false } = {}) {
  const sent = [];
  const waiting = [];
  const commands = createNativeCommands((command, args) => {
    sent.push([command, args]);
    if (!hold) return Promise.resolve(`answer of ${command}`);
    return new Promise((resolve) => waiting.push(() => resolve(`answer of ${command}`)));
  });
  return { commands, sent, answerAll: () => waiting.splice(0).forEach((answer) => answer()) };
}

// Another top-level screen: it runs the clean-up registry before it mounts.
function showElsewhere() {
  runCleanups();
  return mountPage(buildElement("p", { id: "elsewhere" }, "elsewhere"));
}
const elsewhereShown = () => state.appRoot.findAll((el) => el.id === "elsewhere").length === 1;

// How a promise has settled so far: ["pending"], ["resolved", value] or
// ["rejected", reason].
function settlement(promise) {
  const seen = { state: ["pending"] };
  promise.then(
    (value) => (seen.state = ["resolved", value]),
    (reason) => (seen.state = ["rejected", reason]),
  );
  return seen;
}
const tick = () => new Promise((resolve) => setImmediate(resolve));

test("a run whose screens are gone: no card, no choice, no overlay, no pause, and no step of a test goes out", async () => {
  const { commands, sent } = recordingFacade();
  openRun();
  showElsewhere();

  assert.equal(showTestCard("DISPLAY_COLORS", [buildElement("p", {}, "card")], []), null);
  assert.equal(await askChoice("DISPLAY_COLORS", [], introChoices()), "stop");
  const overlay = mountOverlay(buildElement("div", { class: "overlay" }));
  assert.equal(overlay.parentNode, null);
  assert.ok(elsewhereShown());
  assert.equal(state.appRoot.byClass("testcard").length, 0);
  // A choice that was never drawn leaves nothing to undo behind.
  assert.equal(state.cleanupList.length, 0);
  await assert.rejects(sleep(5), (reason) => reason === leftRun);

  // Each call, and whether it goes out: the steps of a test do not, not even
  // those that answer a fixed value on failure; reading the machine, a link,
  // the background load and everything that puts the native side at rest do.
  const calls = [
    [() => commands.peripheralSnapshot("usb"), "peripheral_snapshot", false],
    [() => commands.authenticateBiometric("en"), "authenticate_biometric", false],
    [() => commands.openBiometricSettings(), "open_biometric_settings", false],
    [() => commands.touchpadStart(), "touchpad_start", false],
    [() => commands.batteryStatus(), "battery_status", false],
    [() => commands.setFullscreen(true), "set_fullscreen", false],
    [() => commands.keyboardCapture(true), "keyboard_capture", false],
    [() => commands.pointerConfine(true, { x: 0, y: 0, w: 10, h: 10 }), "pointer_confine", false],
    [() => commands.pointerWarp(1, 2), "pointer_warp", false],
    [() => commands.setFullscreen(false), "set_fullscreen", true],
    [() => commands.keyboardCapture(false), "keyboard_capture", true],
    [() => commands.pointerConfine(false), "pointer_confine", true],
    [() => commands.stressStop(), "stress_stop", true],
    [() => commands.stressStart(), "stress_start", true],
    [() => commands.hardwareReport(), "hardware_report", true],
    [() => commands.appInfo(), "app_info", true],
    [() => commands.openLink("cert", "en", null), "open_link", true],
  ];
  for (const [call, command, goesOut] of calls) {
    sent.length = 0;
    const answer = settlement(call());
    await tick();
    assert.deepEqual(sent.map(([name]) => name), goesOut ? [command] : [], command);
    assert.deepEqual(answer.state, goesOut ? ["resolved", `answer of ${command}`] : ["rejected", leftRun], command);
  }
});

test("the run's waits on their way end at once when its screens are taken, and their late answers are dropped", async () => {
  const { commands, sent, answerAll } = recordingFacade({ hold: true });
  openRun();
  const card = showTestCard("DESKTOP_PORT_USB", [], []);
  assert.ok(card);
  const step = settlement(commands.peripheralSnapshot("usb"));
  const fixedAnswer = settlement(commands.keyboardCapture(true));
  const pause = settlement(sleep(500));
  const reading = settlement(readingOrPress(() => commands.batteryStatus(), new Promise(() => {})));
  await tick();
  assert.deepEqual(sent.map(([name]) => name), ["peripheral_snapshot", "keyboard_capture", "battery_status"]);
  assert.deepEqual([step, fixedAnswer, pause, reading].map((s) => s.state), Array(4).fill(["pending"]));

  showElsewhere();
  await tick();
  // A refused reading is not taken for a failed one (which would answer
  // { value: null } and let the page read again).
  assert.deepEqual([step, fixedAnswer, pause, reading].map((s) => s.state), Array(4).fill(["rejected", leftRun]));
  answerAll();
  await tick();
  assert.deepEqual([step, fixedAnswer, pause, reading].map((s) => s.state), Array(4).fill(["rejected", leftRun]));
  assert.ok(elsewhereShown());
});

test("the next run, a run that ended and everything outside runs are not held back", async () => {
  const { commands, sent } = recordingFacade();
  // Outside any run.
  assert.equal(await commands.peripheralSnapshot("usb"), "answer of peripheral_snapshot");
  await sleep(1);

  // A run left, then the next one: that one draws and calls as ever, and
  // its choice is answered by its buttons.
  const left = openRun();
  showElsewhere();
  const next = openRun();
  assert.ok(showTestCard("DESKTOP_PORT_USB", [], []));
  const choice = askChoice("DESKTOP_PORT_USB", [], introChoices());
  state.appRoot.findAll((el) => el.id === "opt-go")[0].dispatch("click");
  assert.equal(await choice, "go");
  assert.equal(await commands.authenticateBiometric("en"), "answer of authenticate_biometric");
  await sleep(1);

  // It ends; a screen shown afterwards takes nothing from it, and what is
  // called later is no run's.
  next.release();
  showElsewhere();
  assert.ok(mountOverlay(buildElement("div", { class: "overlay" })).parentNode);
  assert.ok(showTestCard("DESKTOP_PORT_USB", [], []));
  assert.equal(await commands.touchpadStart(), "answer of touchpad_start");
  // The left run ending late changes nothing for anyone.
  left.release();
  assert.equal(await commands.batteryStatus(), "answer of battery_status");
  assert.deepEqual(sent.map(([name]) => name), ["peripheral_snapshot", "authenticate_biometric", "touchpad_start", "battery_status"]);
});
