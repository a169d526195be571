// The pure rules of the display-colour, speaker, microphone, camera and
// charging pages: the colour sequence, sound levels in dBFS and their
// statistics, the result fields of each answer, the photo's brightness, the
// wait for a video frame and the watch for the charger being unplugged and
// plugged in again. Kept apart from the DOM code so they can be checked
// without a page.
import { microphoneLevelsRule } from "../engine/evidence.js";
import { readingOrPress } from "../shell/helpers.js";

// ---- display colours -----------------------------------------------------

// Full-screen colours shown one after the other: the primaries expose dead
// sub-pixels, white and black stuck pixels and backlight bleed, grey and
// yellow uneven tint.
export const displayColors = Object.freeze([
  "#ff0000",
  "#00ff00",
  "#0000ff",
  "#ffffff",
  "#000000",
  "#808080",
  "#ffff00",
]);

// Whether a key press moves the colour screen on: Space, Enter or the right
// arrow. Every other key is left alone.
export function isColorsAdvanceKey(event) {
  const key = event?.key;
  return key === " " || key === "Spacebar" || event?.code === "Space" || key === "Enter" || key === "ArrowRight";
}

// The question asks whether defects were seen, so "no" is the good answer.
export function colorsResult(answer, screensShown) {
  const metrics = { screensShown };
  if (answer === "no") return { status: "PASS", confirmedBy: "USER", metrics };
  if (answer === "yes") return { status: "FAIL", confirmedBy: "USER", reasonCode: "USER_REPORTED_DEFECT", metrics };
  return { status: "MANUAL_REVIEW", reasonCode: "USER_UNSURE", metrics };
}

// ---- speaker -------------------------------------------------------------

// The two tones: the left one lower than the right so the owner can tell
// them apart even when both sides sound.
export const speakerTones = Object.freeze([
  Object.freeze({ side: "left", frequency: 660, pan: -1, label: "◀︎ L" }),
  Object.freeze({ side: "right", frequency: 880, pan: 1, label: "R ▶︎" }),
]);

export const toneMs = 1200;
export const toneGapMs = 250;

// Without both tones played there is nothing to ask the owner about.
export function speakerUnavailable(tonesPlayed) {
  return {
    status: "INCONCLUSIVE",
    reasonCode: "AUDIO_OUTPUT_UNAVAILABLE",
    metrics: { tonePlayed: false, channels: tonesPlayed },
  };
}

export function speakerResult(answer, tonesPlayed) {
  const metrics = { tonePlayed: tonesPlayed === 2, channels: tonesPlayed };
  switch (answer) {
    case "yes":
      return { status: "PASS", confirmedBy: "USER", metrics };
    case "one":
      return { status: "FAIL", confirmedBy: "USER", reasonCode: "ONE_CHANNEL_SILENT", metrics };
    case "no":
      return { status: "FAIL", confirmedBy: "USER", reasonCode: "NOT_HEARD", metrics };
    default:
      return { status: "MANUAL_REVIEW", reasonCode: "USER_UNSURE", metrics };
  }
}

// ---- microphone ----------------------------------------------------------

// A frame at or below this root-mean-square level is taken as silence (a
// muted or disconnected input delivers exact zeros).
export const silentLevel = 0.000001;
export const micListenMs = 5000;
export const micFrameMs = 50;
// The first frames hold the input's switch-on transient, not the room.
export const micDroppedFrames = 6;
export const micFftSize = 2048;

// A root-mean-square level as decibels relative to full scale, to one
// decimal, never below -120.
export function rmsToDbfs(x) {
  if (!(x > 0)) return -120;
  return Math.max(-120, Math.round(20 * Math.log10(x) * 10) / 10);
}

export function rootMeanSquare(samples) {
  if (!samples || samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i += 1) sum += samples[i] * samples[i];
  return Math.sqrt(sum / samples.length);
}

// Width of the level meter in percent: speech near the computer reaches a
// level of about 0.25.
export function meterPercent(level) {
  return Math.min(100, level * 400);
}

// Statistics of a list of frame levels: the loudest frame, the speech level
// (95th percentile of the non-silent frames) and the noise floor (their
// 10th percentile).
export function levelStatistics(levels) {
  const all = Array.from(levels ?? []);
  const kept = all.filter((level) => level > silentLevel).sort((a, b) => a - b);
  if (kept.length === 0) {
    return { peakDbfs: -120, speechDbfs: -120, noiseFloorDbfs: -120, frames: all.length, silentFrames: all.length };
  }
  const pick = (q) => kept[Math.min(kept.length - 1, Math.floor(kept.length * q))];
  return {
    peakDbfs: rmsToDbfs(kept[kept.length - 1]),
    speechDbfs: rmsToDbfs(pick(0.95)),
    noiseFloorDbfs: rmsToDbfs(pick(0.1)),
    frames: all.length,
    silentFrames: all.length - kept.length,
  };
}

export function microphoneResult(stats) {
  const metrics = {
    peakDbfs: stats.peakDbfs,
    speechDbfs: stats.speechDbfs,
    noiseFloorDbfs: stats.noiseFloorDbfs,
    frames: stats.frames,
    silentFrames: stats.silentFrames,
  };
  const finding = microphoneLevelsRule(metrics);
  if (!finding) return { status: "PASS", permissionState: "GRANTED", metrics };
  const allSilent = metrics.silentFrames === metrics.frames;
  return {
    status: "INCONCLUSIVE",
    permissionState: "GRANTED",
    reasonCode: allSilent ? "SILENT_INPUT" : finding,
    metrics,
  };
}

// The microphone was opened but the audio engine never started its context:
// no sound could reach the analyser, so the silence says nothing about the
// input.
export const audioEngineUnavailable = Object.freeze({
  status: "INCONCLUSIVE",
  permissionState: "GRANTED",
  reasonCode: "AUDIO_ENGINE_UNAVAILABLE",
  metrics: {},
});

// Result fields of a media request that failed, by the error's name.
export function mediaErrorResult(error) {
  const name = error?.name;
  if (name === "NotAllowedError" || name === "SecurityError") {
    return { status: "PERMISSION_DENIED", reasonCode: "PERMISSION_DENIED", permissionState: "DENIED", metrics: {} };
  }
  if (name === "NotFoundError" || name === "OverconstrainedError") {
    return { status: "INCONCLUSIVE", reasonCode: "DEVICE_NOT_FOUND", metrics: {} };
  }
  return { status: "INCONCLUSIVE", reasonCode: "MEDIA_ERROR", metrics: {} };
}

// ---- camera --------------------------------------------------------------

export const firstFrameLimitMs = 2000;
export const framePollMs = 50;
export const maxCountedFrames = 1000;
export const minimumFrames = 5;
export const countdownSteps = Object.freeze(["3", "2", "1"]);
export const countdownStepMs = 1000;
export const defaultPhotoSize = Object.freeze({ width: 640, height: 480 });

// Mean luma of RGBA pixel data over every 64th pixel (one pixel in each 256
// bytes), Rec. 709 weights. Null when there is no pixel.
export function meanLuma(data) {
  if (!data || data.length < 3) return null;
  let sum = 0;
  let count = 0;
  for (let i = 0; i + 2 < data.length; i += 256) {
    sum += 0.2126 * data[i] + 0.7152 * data[i + 1] + 0.0722 * data[i + 2];
    count += 1;
  }
  return sum / count;
}

// The photo record from a drawn frame, or null when no pixel could be read.
export function photoOf(width, height, data) {
  const luma = meanLuma(data);
  if (luma === null) return null;
  return { width, height, meanLuma: Math.round(luma) };
}

// The canvas size for the photo: the video's own size, else 640 x 480.
export function photoSize(videoWidth, videoHeight) {
  if (videoWidth > 0 && videoHeight > 0) return { width: videoWidth, height: videoHeight };
  return { ...defaultPhotoSize };
}

// Frames received, estimated from the playing time where the engine offers
// no per-frame callback (cameras deliver about 30 frames a second).
export function framesFromPlayTime(currentTimeSeconds, hasData) {
  if (!hasData || !(currentTimeSeconds > 0)) return 0;
  return Math.round(currentTimeSeconds * 30);
}

export function cameraMetrics(framesReceived, photo) {
  return {
    framesReceived,
    photoTaken: photo !== null && photo !== undefined,
    photoWidth: photo?.width ?? null,
    photoHeight: photo?.height ?? null,
    meanLuma: photo?.meanLuma ?? null,
  };
}

export function cameraResult(answer, framesReceived, photo) {
  const metrics = cameraMetrics(framesReceived, photo);
  if (answer === "yes") {
    return framesReceived >= minimumFrames
      ? { status: "PASS", confirmedBy: "USER", permissionState: "GRANTED", metrics }
      : { status: "INCONCLUSIVE", confirmedBy: "USER", permissionState: "GRANTED", reasonCode: "NO_FRAMES", metrics };
  }
  if (answer === "no") {
    return { status: "FAIL", confirmedBy: "USER", permissionState: "GRANTED", reasonCode: "USER_REPORTED_DEFECT", metrics };
  }
  return { status: "MANUAL_REVIEW", permissionState: "GRANTED", reasonCode: "USER_UNSURE", metrics };
}

export const onlyContinuityCamera = Object.freeze({
  status: "INCONCLUSIVE",
  permissionState: "GRANTED",
  reasonCode: "ONLY_CONTINUITY_CAMERA",
  metrics: {},
});

// Answers true as soon as `video` presents a frame, false once `limitMs`
// has passed. With the per-frame callback it waits for that callback;
// otherwise it checks every 50 ms whether the playing time has advanced.
export function waitForVideoFrame(video, limitMs = firstFrameLimitMs, timers = globalThis) {
  return new Promise((resolve) => {
    let settled = false;
    let poll = null;
    const done = (value) => {
      if (settled) return;
      settled = true;
      timers.clearTimeout(limit);
      if (poll !== null) timers.clearInterval(poll);
      resolve(value);
    };
    const limit = timers.setTimeout(() => done(false), limitMs);
    if (typeof video?.requestVideoFrameCallback === "function") {
      video.requestVideoFrameCallback(() => done(true));
      return;
    }
    let last = Number(video?.currentTime) || 0;
    poll = timers.setInterval(() => {
      const now = Number(video?.currentTime) || 0;
      if (!video?.paused && !video?.ended && now > last) done(true);
      last = now;
    }, framePollMs);
  });
}

// ---- charging ------------------------------------------------------------

export const chargingWatchMs = 30_000;
export const chargingPollMs = 700;

// What a battery reading says about the charger: "CONNECTED", "UNPLUGGED",
// or null when there is no reading or it does not tell.
export function chargerState(reading) {
  if (reading?.acConnected === true) return "CONNECTED";
  if (reading?.acConnected === false) return "UNPLUGGED";
  return null;
}

// The watch after one more reading: unplugging is seen on any reading
// without the charger, the plug-in only on a reading with it after that.
export function chargeStep(watch, reading) {
  const charger = chargerState(reading);
  if (charger === "UNPLUGGED") return { ...watch, sawUnplugged: true };
  if (charger === "CONNECTED" && watch.sawUnplugged) return { ...watch, sawPluggedTransition: true };
  return watch;
}

export function chargingStatusText(reading, texts) {
  const charger = chargerState(reading);
  if (charger === "CONNECTED") return texts.t.chargingPlugged;
  if (charger === "UNPLUGGED") return texts.t.chargingUnplugged;
  return "—";
}

// The small line under the status: level, charging, time left to wait.
export function chargingDetailText(reading, msLeft, texts) {
  const level = reading?.levelPercent;
  const parts = [typeof level === "number" && Number.isFinite(level) ? `${Math.round(level)}%` : "—"];
  if (reading?.charging === true) parts.push(texts.v2.chargingShort);
  parts.push(texts.t.chargingLeft(Math.max(0, Math.ceil(msLeft / 1000))));
  return parts.join(" · ");
}

export function chargingResult(watch, answer, waitedMs) {
  const metrics = {
    sawPluggedTransition: watch.sawPluggedTransition,
    sawUnplugged: watch.sawUnplugged,
    waitedMs,
  };
  if (watch.sawPluggedTransition) return { status: "PASS", metrics };
  if (answer === "fail") {
    return { status: "FAIL", confirmedBy: "USER", reasonCode: "NOT_CHARGING_WHEN_PLUGGED", metrics };
  }
  if (answer === "none") return { status: "NOT_TESTED", reasonCode: "NO_TEST_ACCESSORY", metrics };
  return { status: "INCONCLUSIVE", reasonCode: "NO_PLUG_TRANSITION", metrics };
}

// Polls the battery until the charger is seen plugged in again after being
// unplugged, the owner answers, or the time is up; answers the result fields.
//   first      the reading taken before the watch (decides sawUnplugged)
//   read()     a promise of the next reading; a failure counts as none
//   answer()   the owner's answer so far ("fail", "none" or null)
//   pressed    a promise that settles on the owner's first answer
//   wait(ms)   a promise that settles after ms (or earlier, on an answer)
//   now()      the clock in ms
//   onReading(reading, watch, msLeft)  shows each reading
// A reading races the owner's answer: a native read may take long, and an
// answer given meanwhile ends the watch at once. The abandoned reading is
// left to finish on its own and its answer is ignored.
export async function watchCharger({ first, read, answer, pressed = new Promise(() => {}), wait, now, onReading = () => {} }) {
  const startedAt = now();
  const deadline = startedAt + chargingWatchMs;
  const answered = Promise.resolve(pressed).then(() => ({ pressed: true }));
  let watch = { sawUnplugged: chargerState(first) === "UNPLUGGED", sawPluggedTransition: false };
  while (now() < deadline && !watch.sawPluggedTransition && !answer()) {
    const outcome = await readingOrPress(read, answered);
    if (outcome.pressed) break;
    watch = chargeStep(watch, outcome.value);
    onReading(outcome.value, watch, deadline - now());
    if (!watch.sawPluggedTransition) await wait(chargingPollMs);
  }
  return chargingResult(watch, answer(), Math.max(0, Math.round(now() - startedAt)));
}
