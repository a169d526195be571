import { test } from "node:test";
import assert from "node:assert/strict";
import { localizedTexts } from "../texts/index.js";
import { evidenceFailure } from "../engine/evidence.js";
import {
  displayColors,
  isColorsAdvanceKey,
  colorsResult,
  speakerResult,
  speakerUnavailable,
  rmsToDbfs,
  rootMeanSquare,
  meterPercent,
  levelStatistics,
  microphoneResult,
  mediaErrorResult,
  meanLuma,
  photoOf,
  photoSize,
  framesFromPlayTime,
  cameraResult,
  waitForVideoFrame,
  chargerState,
  chargeStep,
  chargingStatusText,
  chargingDetailText,
  chargingResult,
  watchCharger,
} from "./media-logic.js";

const en = localizedTexts.en;

test("the colour sequence and the keys that move it on", () => {
  assert.deepEqual(displayColors, ["#ff0000", "#00ff00", "#0000ff", "#ffffff", "#000000", "#808080", "#ffff00"]);
  const cases = [
    [{ key: " ", code: "Space" }, true],
    [{ key: "Enter", code: "Enter" }, true],
    [{ key: "ArrowRight", code: "ArrowRight" }, true],
    [{ key: "ArrowLeft", code: "ArrowLeft" }, false],
    [{ key: "Escape", code: "Escape" }, false],
    [{ key: "a", code: "KeyA" }, false],
    [null, false],
  ];
  for (const [event, expected] of cases) assert.equal(isColorsAdvanceKey(event), expected, JSON.stringify(event));
});

test("colour answers: no defects pass, defects fail, unsure goes to review", () => {
  assert.deepEqual(colorsResult("no", 7), { status: "PASS", confirmedBy: "USER", metrics: { screensShown: 7 } });
  assert.deepEqual(colorsResult("yes", 7), {
    status: "FAIL", confirmedBy: "USER", reasonCode: "USER_REPORTED_DEFECT", metrics: { screensShown: 7 },
  });
  assert.deepEqual(colorsResult("unsure", 7), {
    status: "MANUAL_REVIEW", reasonCode: "USER_UNSURE", metrics: { screensShown: 7 },
  });
  assert.equal(evidenceFailure("DISPLAY_COLORS", colorsResult("no", 7).metrics), null);
});

test("speaker answers and the silent audio output", () => {
  const cases = [
    ["yes", { status: "PASS", confirmedBy: "USER" }],
    ["one", { status: "FAIL", confirmedBy: "USER", reasonCode: "ONE_CHANNEL_SILENT" }],
    ["no", { status: "FAIL", confirmedBy: "USER", reasonCode: "NOT_HEARD" }],
    ["unsure", { status: "MANUAL_REVIEW", reasonCode: "USER_UNSURE" }],
  ];
  for (const [answer, fields] of cases) {
    assert.deepEqual(speakerResult(answer, 2), { ...fields, metrics: { tonePlayed: true, channels: 2 } }, answer);
  }
  assert.equal(evidenceFailure("AUDIO_SPEAKER", speakerResult("yes", 2).metrics), null);
  assert.deepEqual(speakerUnavailable(0), {
    status: "INCONCLUSIVE", reasonCode: "AUDIO_OUTPUT_UNAVAILABLE", metrics: { tonePlayed: false, channels: 0 },
  });
  assert.deepEqual(speakerUnavailable(1).metrics, { tonePlayed: false, channels: 1 });
});

test("rmsToDbfs: full scale, a tenth, silence and the clamp", () => {
  const cases = [
    [1, 0],
    [0.1, -20],
    [0.5, -6],
    [0.25, -12],
    [0.001, -60],
    [0, -120],
    [-0.5, -120],
    [0.0000001, -120],
    [NaN, -120],
  ];
  for (const [x, expected] of cases) assert.equal(rmsToDbfs(x), expected, String(x));
  // Halves round towards positive infinity: 20·log10(x) = -6.05 gives -6.0.
  assert.equal(rmsToDbfs(10 ** (-6.05 / 20)), -6);
});

test("rootMeanSquare and the meter width", () => {
  assert.equal(rootMeanSquare(new Float32Array([0.5, -0.5, 0.5, -0.5])), 0.5);
  assert.equal(rootMeanSquare([]), 0);
  assert.ok(Math.abs(rootMeanSquare([3, 4]) - Math.sqrt(12.5)) < 1e-12);
  assert.equal(meterPercent(0), 0);
  assert.equal(meterPercent(0.1), 40);
  assert.equal(meterPercent(0.5), 100);
});

test("levelStatistics: percentiles over the non-silent frames", () => {
  // 90 distinct non-silent levels and 10 silent ones, shuffled.
  const loud = Array.from({ length: 90 }, (_, i) => (i + 1) / 100);
  const levels = [...loud.slice(0, 40), 0, 0, 0, 0, 0, ...loud.slice(40), 0, 0, 0, 0, 0].reverse();
  const stats = levelStatistics(levels);
  assert.equal(stats.frames, 100);
  assert.equal(stats.silentFrames, 10);
  assert.equal(stats.peakDbfs, rmsToDbfs(0.9));
  // pick(0.95) is index floor(90 × 0.95) = 85 of the sorted levels: 0.86.
  assert.equal(stats.speechDbfs, rmsToDbfs(0.86));
  // pick(0.1) is index 9: 0.10.
  assert.equal(stats.noiseFloorDbfs, -20);
});

test("levelStatistics: edge cases", () => {
  const cases = [
    [[], { peakDbfs: -120, speechDbfs: -120, noiseFloorDbfs: -120, frames: 0, silentFrames: 0 }],
    [[0, 0, 0.000001], { peakDbfs: -120, speechDbfs: -120, noiseFloorDbfs: -120, frames: 3, silentFrames: 3 }],
    [[0.1], { peakDbfs: -20, speechDbfs: -20, noiseFloorDbfs: -20, frames: 1, silentFrames: 0 }],
    [[0, 1, 0.01], { peakDbfs: 0, speechDbfs: 0, noiseFloorDbfs: -40, frames: 3, silentFrames: 1 }],
  ];
  for (const [levels, expected] of cases) assert.deepEqual(levelStatistics(levels), expected, JSON.stringify(levels));
});

test("microphoneResult: pass, silence, too quiet and no signal above the floor", () => {
  const stats = (speech, floor, frames = 94, silent = 0) => ({
    peakDbfs: speech, speechDbfs: speech, noiseFloorDbfs: floor, frames, silentFrames: silent,
  });
  const cases = [
    [stats(-20, -60), "PASS", undefined],
    [stats(-55, -70), "PASS", undefined],
    [stats(-120, -120, 94, 94), "INCONCLUSIVE", "SILENT_INPUT"],
    [stats(-60, -80), "INCONCLUSIVE", "SIGNAL_TOO_QUIET"],
    [stats(-50, -61.9), "INCONCLUSIVE", "NO_SIGNAL_ABOVE_FLOOR"],
    // Some frames silent but not all: the rule's own code.
    [stats(-120, -120, 94, 10), "INCONCLUSIVE", "SIGNAL_TOO_QUIET"],
  ];
  for (const [given, status, reasonCode] of cases) {
    const result = microphoneResult(given);
    assert.equal(result.status, status, JSON.stringify(given));
    assert.equal(result.reasonCode, reasonCode, JSON.stringify(given));
    assert.equal(result.permissionState, "GRANTED");
    assert.deepEqual(Object.keys(result.metrics), ["peakDbfs", "speechDbfs", "noiseFloorDbfs", "frames", "silentFrames"]);
  }
});

test("mediaErrorResult by error name", () => {
  const denied = { status: "PERMISSION_DENIED", reasonCode: "PERMISSION_DENIED", permissionState: "DENIED", metrics: {} };
  const missing = { status: "INCONCLUSIVE", reasonCode: "DEVICE_NOT_FOUND", metrics: {} };
  const other = { status: "INCONCLUSIVE", reasonCode: "MEDIA_ERROR", metrics: {} };
  const cases = [
    ["NotAllowedError", denied],
    ["SecurityError", denied],
    ["NotFoundError", missing],
    ["OverconstrainedError", missing],
    ["NotReadableError", other],
    ["AbortError", other],
    [undefined, other],
  ];
  for (const [name, expected] of cases) assert.deepEqual(mediaErrorResult(name ? { name } : new Error("x")), expected);
  assert.deepEqual(mediaErrorResult(null), other);
});

test("meanLuma reads one pixel in each 256 bytes", () => {
  // 128 pixels: every 64th (pixel 0 and 64) white, the rest black.
  const data = new Uint8ClampedArray(128 * 4);
  data.set([255, 255, 255, 255], 0);
  data.set([255, 255, 255, 255], 256);
  assert.ok(Math.abs(meanLuma(data) - 255) < 1e-9);
  // Pure red, green and blue frames give the weights.
  const fill = (r, g, b) => {
    const d = new Uint8ClampedArray(64 * 4 * 3);
    for (let i = 0; i < d.length; i += 4) d.set([r, g, b, 255], i);
    return d;
  };
  assert.equal(photoOf(640, 480, fill(255, 0, 0)).meanLuma, Math.round(0.2126 * 255));
  assert.equal(photoOf(640, 480, fill(0, 255, 0)).meanLuma, Math.round(0.7152 * 255));
  assert.deepEqual(photoOf(640, 480, fill(0, 0, 255)), { width: 640, height: 480, meanLuma: Math.round(0.0722 * 255) });
  assert.equal(photoOf(640, 480, new Uint8ClampedArray(0)), null);
  assert.deepEqual(photoSize(0, 0), { width: 640, height: 480 });
  assert.deepEqual(photoSize(1280, 720), { width: 1280, height: 720 });
});

test("frames from playing time without the per-frame callback", () => {
  const cases = [
    [2.5, true, 75],
    [0.1, true, 3],
    [2.5, false, 0],
    [0, true, 0],
    [NaN, true, 0],
  ];
  for (const [time, hasData, expected] of cases) assert.equal(framesFromPlayTime(time, hasData), expected);
});

test("camera answers: enough frames, too few, a problem, unsure", () => {
  const photo = { width: 640, height: 480, meanLuma: 97 };
  const metrics = { framesReceived: 40, photoTaken: true, photoWidth: 640, photoHeight: 480, meanLuma: 97 };
  assert.deepEqual(cameraResult("yes", 40, photo), { status: "PASS", confirmedBy: "USER", permissionState: "GRANTED", metrics });
  assert.equal(evidenceFailure("CAMERA_FRONT", metrics), null);
  const few = cameraResult("yes", 4, photo);
  assert.deepEqual([few.status, few.reasonCode], ["INCONCLUSIVE", "NO_FRAMES"]);
  assert.deepEqual(cameraResult("no", 40, photo), {
    status: "FAIL", confirmedBy: "USER", permissionState: "GRANTED", reasonCode: "USER_REPORTED_DEFECT", metrics,
  });
  assert.deepEqual(cameraResult("unsure", 0, null), {
    status: "MANUAL_REVIEW",
    permissionState: "GRANTED",
    reasonCode: "USER_UNSURE",
    metrics: { framesReceived: 0, photoTaken: false, photoWidth: null, photoHeight: null, meanLuma: null },
  });
});

test("waitForVideoFrame: the per-frame callback, the polled playing time and the limit", async () => {
  // With the callback: true as soon as a frame is presented.
  let presented;
  const withCallback = { requestVideoFrameCallback: (fn) => (presented = fn) };
  const waiting = waitForVideoFrame(withCallback, 1000);
  presented();
  assert.equal(await waiting, true);
  // Never presented: false at the limit.
  assert.equal(await waitForVideoFrame({ requestVideoFrameCallback: () => {} }, 30), false);
  // Without the callback: the playing time advancing while playing.
  const playing = { currentTime: 0, paused: false, ended: false };
  const polled = waitForVideoFrame(playing, 1000);
  setTimeout(() => (playing.currentTime = 0.04), 20);
  assert.equal(await polled, true);
  // A paused video whose time moves (a seek) is not a presented frame.
  const paused = { currentTime: 0, paused: true, ended: false };
  const stalled = waitForVideoFrame(paused, 200);
  setTimeout(() => (paused.currentTime = 1), 20);
  assert.equal(await stalled, false);
});

test("charger state and one step of the watch", () => {
  assert.equal(chargerState({ acConnected: true }), "CONNECTED");
  assert.equal(chargerState({ acConnected: false }), "UNPLUGGED");
  assert.equal(chargerState({ acConnected: null }), null);
  assert.equal(chargerState(null), null);
  const start = { sawUnplugged: false, sawPluggedTransition: false };
  const cases = [
    [start, { acConnected: true }, start],
    [start, null, start],
    [start, { acConnected: false }, { sawUnplugged: true, sawPluggedTransition: false }],
    [{ sawUnplugged: true, sawPluggedTransition: false }, { acConnected: true }, { sawUnplugged: true, sawPluggedTransition: true }],
    [{ sawUnplugged: true, sawPluggedTransition: false }, { acConnected: null }, { sawUnplugged: true, sawPluggedTransition: false }],
  ];
  for (const [watch, reading, expected] of cases) assert.deepEqual(chargeStep(watch, reading), expected);
});

test("charging texts", () => {
  assert.equal(chargingStatusText({ acConnected: true }, en), en.t.chargingPlugged);
  assert.equal(chargingStatusText({ acConnected: false }, en), en.t.chargingUnplugged);
  assert.equal(chargingStatusText(null, en), "—");
  assert.equal(chargingDetailText({ levelPercent: 84.5, charging: true }, 29_001, en), "85% · charging · 30 s left");
  assert.equal(chargingDetailText({ levelPercent: 84.4, charging: false }, 2000, en), "84% · 2 s left");
  assert.equal(chargingDetailText(null, -5, en), "— · 0 s left");
});

test("charging results", () => {
  const seen = { sawUnplugged: true, sawPluggedTransition: true };
  const notSeen = { sawUnplugged: true, sawPluggedTransition: false };
  const cases = [
    [seen, null, { status: "PASS" }],
    [seen, "fail", { status: "PASS" }],
    [notSeen, "fail", { status: "FAIL", confirmedBy: "USER", reasonCode: "NOT_CHARGING_WHEN_PLUGGED" }],
    [notSeen, "none", { status: "NOT_TESTED", reasonCode: "NO_TEST_ACCESSORY" }],
    [notSeen, null, { status: "INCONCLUSIVE", reasonCode: "NO_PLUG_TRANSITION" }],
  ];
  for (const [watch, answer, fields] of cases) {
    assert.deepEqual(chargingResult(watch, answer, 1234), {
      ...fields,
      metrics: { sawPluggedTransition: watch.sawPluggedTransition, sawUnplugged: watch.sawUnplugged, waitedMs: 1234 },
    });
  }
  assert.equal(evidenceFailure("CHARGING_PORT", chargingResult(seen, null, 1).metrics), null);
});

// A watch on a fake clock: each wait moves the clock on by its time.
function fakeWatch(first, readings, { answerAt = Infinity, answerValue = null } = {}) {
  let clock = 1_000_000;
  let reads = 0;
  const shown = [];
  const run = watchCharger({
    first,
    read: async () => {
      const next = readings[Math.min(reads, readings.length - 1)];
      reads += 1;
      if (next instanceof Error) throw next;
      return next;
    },
    answer: () => (reads >= answerAt ? answerValue : null),
    wait: async (ms) => {
      clock += ms;
    },
    now: () => clock,
    onReading: (reading, watch, msLeft) => shown.push({ reading, watch: { ...watch }, msLeft }),
  });
  return run.then((result) => ({ result, reads: () => reads, shown }));
}

test("watchCharger: start unplugged and plug in", async () => {
  const { result, reads } = await fakeWatch({ acConnected: false }, [{ acConnected: false }, { acConnected: true }]);
  assert.deepEqual(result, {
    status: "PASS", metrics: { sawPluggedTransition: true, sawUnplugged: true, waitedMs: 700 },
  });
  assert.equal(reads(), 2);
});

test("watchCharger: unplug then plug in, with a failed reading between", async () => {
  const { result, shown } = await fakeWatch({ acConnected: true }, [
    { acConnected: true },
    { acConnected: false },
    new Error("TIMEOUT"),
    { acConnected: true },
  ]);
  assert.equal(result.status, "PASS");
  assert.equal(result.metrics.waitedMs, 2100);
  assert.deepEqual(shown.map((s) => s.reading?.acConnected ?? null), [true, false, null, true]);
  assert.deepEqual(shown.map((s) => s.msLeft), [30_000, 29_300, 28_600, 27_900]);
});

test("watchCharger: never unplugged times out after 30 s", async () => {
  const { result, reads } = await fakeWatch({ acConnected: true }, [{ acConnected: true }]);
  assert.deepEqual(result, {
    status: "INCONCLUSIVE",
    reasonCode: "NO_PLUG_TRANSITION",
    metrics: { sawPluggedTransition: false, sawUnplugged: false, waitedMs: 30_100 },
  });
  assert.equal(reads(), 43);
});

test("watchCharger: a connected charger on the first reading after an unplugged start passes at once", async () => {
  const { result, reads } = await fakeWatch({ acConnected: false }, [{ acConnected: true }]);
  assert.equal(result.status, "PASS");
  assert.equal(result.metrics.waitedMs, 0);
  assert.equal(reads(), 1);
});

test("watchCharger: the owner's buttons end the watch", async () => {
  const fail = await fakeWatch({ acConnected: true }, [{ acConnected: false }], { answerAt: 3, answerValue: "fail" });
  assert.deepEqual([fail.result.status, fail.result.reasonCode, fail.reads()], ["FAIL", "NOT_CHARGING_WHEN_PLUGGED", 3]);
  const none = await fakeWatch({ acConnected: true }, [{ acConnected: true }], { answerAt: 1, answerValue: "none" });
  assert.deepEqual([none.result.status, none.result.reasonCode, none.reads()], ["NOT_TESTED", "NO_TEST_ACCESSORY", 1]);
  assert.equal(none.result.metrics.waitedMs, 700);
});

test("watchCharger: a press during a reading that does not answer ends the watch at once", async () => {
  let answer = null;
  let press;
  const pressed = new Promise((resolve) => (press = resolve));
  let reads = 0;
  const shown = [];
  const run = watchCharger({
    first: { acConnected: true },
    read: () => {
      reads += 1;
      return reads === 1 ? Promise.resolve({ acConnected: true }) : new Promise(() => {});
    },
    answer: () => answer,
    pressed,
    wait: async () => {},
    now: () => 1000,
    onReading: (reading) => shown.push(reading),
  });
  let settled = null;
  run.then((result) => (settled = result));
  const turn = () => new Promise((resolve) => setImmediate(resolve));
  while (reads < 2) await turn();
  answer = "none";
  press();
  for (let i = 0; i < 10 && settled === null; i += 1) await turn();
  assert.deepEqual(settled, {
    status: "NOT_TESTED",
    reasonCode: "NO_TEST_ACCESSORY",
    metrics: { sawPluggedTransition: false, sawUnplugged: false, waitedMs: 0 },
  });
  assert.equal(reads, 2);
  assert.equal(shown.length, 1, "the abandoned reading is not shown");
});
