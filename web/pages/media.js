// The guided pages for the display colours, the speakers, the microphone, the
// front camera and the charging port. Each opens with its introduction
// prompt (the charging page only after it has found a battery), then checks
// its device through the web view's media devices, audio graph and canvas and
// records one result through `finish`. Camera pictures and microphone sound
// stay in this page: only the measurements below are recorded.
import { state } from "../shell/state.js";
import { buildElement, buildButton, mountOverlay, onCleanup } from "../shell/dom.js";
import { sleep } from "../shell/helpers.js";
import { nativeCommands } from "../shell/native-commands.js";
import { isContinuityCamera } from "../engine/ports.js";
import { showBusy } from "../shell/busy.js";
import { askChoice, introChoices, showTestCard } from "../shell/testcard.js";
import { registerGuidedPage } from "./registry.js";
import {
  displayColors,
  isColorsAdvanceKey,
  colorsResult,
  speakerTones,
  toneMs,
  toneGapMs,
  speakerResult,
  speakerUnavailable,
  micListenMs,
  micFrameMs,
  micDroppedFrames,
  micFftSize,
  rootMeanSquare,
  meterPercent,
  levelStatistics,
  microphoneResult,
  audioEngineUnavailable,
  mediaErrorResult,
  maxCountedFrames,
  countdownSteps,
  countdownStepMs,
  photoOf,
  photoSize,
  framesFromPlayTime,
  cameraResult,
  onlyContinuityCamera,
  waitForVideoFrame,
  chargingStatusText,
  chargingDetailText,
  watchCharger,
} from "./media-logic.js";

export { waitForVideoFrame, levelStatistics, mediaErrorResult };

// How long the audio pages wait for a new context to start before they
// judge it by its state (a resume that never settles must not hang the
// page).
const resumeLimitMs = 1500;

const para = (text, cls) => buildElement("p", cls ? { class: cls } : {}, text);

function introParagraph(text) {
  return [para(text)];
}

function newAudioContext() {
  const Context = globalThis.AudioContext ?? globalThis.webkitAudioContext;
  return new Context();
}

// Asks the context to resume; a refusal is ignored and a resume that never
// settles is given up after a short while.
function resumeWithin(context, limitMs) {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    Promise.resolve()
      .then(() => context.resume())
      .catch(() => null)
      .finally(() => {
        clearTimeout(timer);
        resolve();
      });
  });
}

async function closeContext(context) {
  try {
    await context?.close();
  } catch {
    // Already closed.
  }
}

function stopStream(stream) {
  for (const track of stream?.getTracks?.() ?? []) {
    try {
      track.stop();
    } catch {
      // A track that cannot stop is already ended.
    }
  }
}

function mediaDevices() {
  const devices = globalThis.navigator?.mediaDevices;
  if (!devices || typeof devices.getUserMedia !== "function") {
    const error = new Error("media devices are not available");
    error.name = "NotSupportedError";
    throw error;
  }
  return devices;
}

// ---- display colours -----------------------------------------------------

// Shows the colours on a full-window overlay, the first at once; a click on
// it or Space, Enter or the right arrow shows the next. Answers the number
// of colours shown once the input after the last one closes the overlay.
function showColorSequence() {
  return new Promise((resolve) => {
    let index = 0;
    const overlay = buildElement("div", { class: "overlay", id: "colors-overlay" });
    overlay.dataset.color = displayColors[0];
    overlay.style.background = displayColors[0];
    const close = () => {
      overlay.remove();
      globalThis.removeEventListener("keydown", onKey);
    };
    const advance = () => {
      if (!overlay.isConnected) return;
      index += 1;
      if (index >= displayColors.length) {
        close();
        resolve(displayColors.length);
        return;
      }
      overlay.dataset.color = displayColors[index];
      overlay.style.background = displayColors[index];
    };
    function onKey(event) {
      if (!isColorsAdvanceKey(event)) return;
      event.preventDefault();
      advance();
    }
    overlay.addEventListener("click", advance);
    globalThis.addEventListener("keydown", onKey);
    onCleanup(close);
    mountOverlay(overlay);
  });
}

export async function displayColorsPage(code, finish, handleIntro) {
  const texts = state.texts;
  const choice = await askChoice(code, introParagraph(texts.t.colors), introChoices(texts));
  return handleIntro(choice, async () => {
    // Should another screen take the colours away, the window leaves full
    // screen with them, even when that comes while it is still going in.
    let fullscreen = true;
    onCleanup(() => {
      if (fullscreen) nativeCommands.setFullscreen(false);
    });
    await nativeCommands.setFullscreen(true);
    const shown = await showColorSequence();
    fullscreen = false;
    await nativeCommands.setFullscreen(false);
    const answer = await askChoice(code, [para(texts.t.colorsAsk)], [
      { value: "no", label: texts.no, variant: "primary" },
      { value: "yes", label: texts.yes, variant: "danger" },
      { value: "unsure", label: texts.notSure, variant: "secondary" },
    ]);
    return finish(colorsResult(answer, shown));
  });
}

// ---- speaker -------------------------------------------------------------

// Plays each tone on its side; answers how many were played.
async function playTones(code, context) {
  let played = 0;
  for (const tone of speakerTones) {
    if (context.state !== "running") break;
    const oscillator = context.createOscillator();
    oscillator.frequency.value = tone.frequency;
    const gain = context.createGain();
    gain.gain.value = 0.25;
    const panner = context.createStereoPanner();
    panner.pan.value = tone.pan;
    oscillator.connect(gain).connect(panner).connect(context.destination);
    showTestCard(code, [buildElement("p", { class: "big", id: `tone-${tone.side}` }, tone.label)]);
    oscillator.start();
    await sleep(toneMs);
    oscillator.stop();
    oscillator.disconnect();
    played += 1;
    await sleep(toneGapMs);
  }
  return played;
}

export async function speakerPage(code, finish, handleIntro) {
  const texts = state.texts;
  const choice = await askChoice(code, introParagraph(texts.t.speaker), introChoices(texts));
  return handleIntro(choice, async () => {
    const context = newAudioContext();
    let played;
    try {
      await resumeWithin(context, resumeLimitMs);
      played = await playTones(code, context);
    } finally {
      await closeContext(context);
    }
    if (played < speakerTones.length) return finish(speakerUnavailable(played));
    const answer = await askChoice(code, [para(texts.t.speakerAsk)], [
      { value: "yes", label: texts.yes, variant: "primary" },
      { value: "one", label: texts.t.oneSide, variant: "danger" },
      { value: "no", label: texts.no, variant: "danger" },
      { value: "unsure", label: texts.notSure, variant: "secondary" },
    ]);
    return finish(speakerResult(answer, played));
  });
}

// ---- microphone ----------------------------------------------------------

// The raw input: the system's echo cancellation, noise suppression and gain
// control would hide exactly what is measured.
const rawAudio = Object.freeze({ echoCancellation: false, noiseSuppression: false, autoGainControl: false });

// Listens to the stream; answers the level of every frame, or null when the
// audio engine never started the context. The stream is stopped on every way
// out, an engine that refuses a context included.
async function listen(code, stream) {
  const texts = state.texts;
  let context = null;
  try {
    context = newAudioContext();
    // A context created after the owner's press normally runs at once;
    // WebKit starts one made outside it suspended, and a suspended context
    // delivers nothing but silence.
    await resumeWithin(context, resumeLimitMs);
    if (context.state !== "running") return null;
    const analyser = context.createAnalyser();
    analyser.fftSize = micFftSize;
    context.createMediaStreamSource(stream).connect(analyser);
    const fill = buildElement("div", { class: "meter-fill", id: "mic-meter-fill" });
    showTestCard(code, [para(texts.t.micListening), buildElement("div", { class: "meter" }, fill)]);
    const samples = new Float32Array(micFftSize);
    const levels = [];
    const end = Date.now() + micListenMs;
    while (Date.now() < end) {
      analyser.getFloatTimeDomainData(samples);
      const level = rootMeanSquare(samples);
      levels.push(level);
      fill.style.width = `${meterPercent(level)}%`;
      await sleep(micFrameMs);
    }
    return levels;
  } finally {
    stopStream(stream);
    await closeContext(context);
  }
}

export async function microphonePage(code, finish, handleIntro) {
  const texts = state.texts;
  const choice = await askChoice(code, introParagraph(texts.t.mic), introChoices(texts));
  return handleIntro(choice, async () => {
    showBusy(texts.v2.micOpening);
    let stream;
    try {
      stream = await mediaDevices().getUserMedia({ audio: { ...rawAudio } });
    } catch (error) {
      return finish(mediaErrorResult(error));
    }
    const levels = await listen(code, stream);
    if (levels === null) return finish(audioEngineUnavailable);
    return finish(microphoneResult(levelStatistics(levels.slice(micDroppedFrames))));
  });
}

// ---- front camera --------------------------------------------------------

function videoTrack(stream) {
  return stream?.getVideoTracks?.()[0] ?? null;
}

function streamIsContinuity(stream) {
  return isContinuityCamera(videoTrack(stream)?.label);
}

// Opens the built-in camera: the default camera, unless that is a phone,
// tablet or desk-view camera and another camera exists.
async function openBuiltInCamera() {
  const devices = mediaDevices();
  let stream = await devices.getUserMedia({ video: true });
  if (!streamIsContinuity(stream)) return stream;
  try {
    const list = await devices.enumerateDevices();
    const other = list.find((device) => device.kind === "videoinput" && !isContinuityCamera(device.label));
    if (other) {
      stopStream(stream);
      stream = null;
      stream = await devices.getUserMedia({ video: { deviceId: { exact: other.deviceId } } });
    }
    return stream;
  } catch (error) {
    stopStream(stream);
    throw error;
  }
}

// One camera run: the stream, its video element, the frame counter and the
// way back to a playing picture.
function cameraSession(stream) {
  const hasFrameCallback = typeof globalThis.HTMLVideoElement?.prototype?.requestVideoFrameCallback === "function";
  const video = buildElement("video", { class: "preview", id: "camera-video", autoplay: true, muted: true, playsinline: true });
  video.muted = true;
  const run = {
    stream,
    video,
    deviceId: videoTrack(stream)?.getSettings?.().deviceId ?? null,
    frames: 0,
    counting: false,
    hasFrameCallback,
  };
  const attach = () => {
    video.srcObject = run.stream;
  };
  attach();
  onCleanup(() => stopStream(run.stream));

  const onFrame = () => {
    if (!run.counting) return;
    if (run.stream?.active && run.frames < maxCountedFrames) run.frames += 1;
    if (run.frames < maxCountedFrames) video.requestVideoFrameCallback(onFrame);
  };
  run.startCounting = () => {
    if (!hasFrameCallback || run.counting) return;
    run.counting = true;
    video.requestVideoFrameCallback(onFrame);
  };
  run.stopCounting = () => {
    run.counting = false;
  };

  // Plays the video and waits for a frame; without one, opens the same
  // camera again once. Answers whether a frame is playing.
  run.ensurePlaying = async () => {
    video.play().catch(() => null);
    if (await waitForVideoFrame(video)) return true;
    stopStream(run.stream);
    try {
      run.stream = await mediaDevices().getUserMedia({
        video: run.deviceId ? { deviceId: { exact: run.deviceId } } : true,
      });
    } catch {
      return false;
    }
    attach();
    video.play().catch(() => null);
    return waitForVideoFrame(video);
  };
  run.frameCount = () => {
    if (hasFrameCallback) return run.frames;
    return framesFromPlayTime(video.currentTime, video.readyState >= 2);
  };
  return run;
}

async function countdown(element) {
  for (const step of countdownSteps) {
    element.textContent = step;
    // Restart the pulse for every number.
    element.classList.remove("tick");
    void element.offsetWidth;
    element.classList.add("tick");
    await sleep(countdownStepMs);
  }
  element.textContent = "";
  element.classList.remove("tick");
}

// Draws the current frame; answers the canvas and the photo (null when no
// pixel could be read).
function takePhoto(video, playing) {
  const { width, height } = photoSize(video.videoWidth, video.videoHeight);
  const canvas = buildElement("canvas", { class: "preview", id: "camera-photo" });
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  let photo = null;
  if (context) {
    context.drawImage(video, 0, 0, width, height);
    if (playing && video.readyState >= 2) {
      photo = photoOf(width, height, context.getImageData(0, 0, width, height).data);
    }
  }
  return { canvas, photo };
}

async function photoRounds(code, run) {
  const texts = state.texts;
  const counter = buildElement("div", { class: "countdown", id: "camera-countdown" });
  const stage = buildElement("div", { class: "camstage" }, run.video, counter);
  const hint = para(texts.v2.cameraBuiltIn, "small muted");
  showTestCard(code, [stage, hint]);
  await run.ensurePlaying();
  run.startCounting();
  for (;;) {
    await countdown(counter);
    const playing = (await waitForVideoFrame(run.video)) || (await run.ensurePlaying());
    const { canvas, photo } = takePhoto(run.video, playing);
    const frames = run.frameCount();
    const answer = await askChoice(code, [canvas, para(texts.t.cameraAsk)], [
      { value: "yes", label: texts.normal, variant: "primary" },
      { value: "no", label: texts.problem, variant: "danger" },
      { value: "retake", label: texts.v2.retake, variant: "secondary" },
      { value: "unsure", label: texts.notSure, variant: "link" },
    ]);
    if (answer !== "retake") return { answer, frames, photo };
    showTestCard(code, [stage, hint]);
    await run.ensurePlaying();
  }
}

export async function frontCameraPage(code, finish, handleIntro) {
  const texts = state.texts;
  const choice = await askChoice(code, introParagraph(texts.t.camera), introChoices(texts));
  return handleIntro(choice, async () => {
    showBusy(texts.v2.cameraOpening);
    let stream;
    try {
      stream = await openBuiltInCamera();
    } catch (error) {
      return finish(mediaErrorResult(error));
    }
    if (streamIsContinuity(stream)) {
      stopStream(stream);
      return finish(onlyContinuityCamera);
    }
    const run = cameraSession(stream);
    let outcome;
    try {
      outcome = await photoRounds(code, run);
    } finally {
      run.stopCounting();
      stopStream(run.stream);
    }
    return finish(cameraResult(outcome.answer, outcome.frames, outcome.photo));
  });
}

// ---- charging port -------------------------------------------------------

async function watchChargingPort(code, finish, first) {
  const texts = state.texts;
  let answer = null;
  let wake = null;
  let answered;
  const pressed = new Promise((resolve) => (answered = resolve));
  const press = (value) => () => {
    if (answer === null) answer = value;
    answered();
    wake?.();
  };
  // A pause between two readings that a button press cuts short.
  const wait = (ms) =>
    new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        wake = null;
        resolve();
      };
      const timer = setTimeout(done, ms);
      wake = done;
    });

  const stepOut = buildElement("li", { id: "charging-step-out" }, texts.t.chargingStepOut);
  const stepIn = buildElement("li", { id: "charging-step-in" }, texts.t.chargingStepIn);
  const status = buildElement("p", { class: "big", id: "charging-status" }, "…");
  const detail = buildElement("p", { class: "small muted", id: "charging-detail" });
  showTestCard(
    code,
    [buildElement("ul", { class: "checks" }, stepOut, stepIn), status, detail],
    [
      buildButton(texts.t.chargingFail, press("fail"), "danger", "charging-fail"),
      buildButton(texts.t.chargingNoCharger, press("none"), "secondary", "charging-none"),
    ],
  );
  const fields = await watchCharger({
    first,
    read: () => nativeCommands.batteryStatus(),
    answer: () => answer,
    pressed,
    wait,
    now: () => Date.now(),
    onReading: (reading, watch, msLeft) => {
      stepOut.classList.toggle("ok", watch.sawUnplugged);
      stepIn.classList.toggle("ok", watch.sawPluggedTransition);
      status.textContent = chargingStatusText(reading, texts);
      detail.textContent = chargingDetailText(reading, msLeft, texts);
    },
  });
  return finish(fields);
}

export async function chargingPortPage(code, finish, handleIntro) {
  const texts = state.texts;
  showBusy(texts.t.auto);
  let first;
  try {
    first = await nativeCommands.batteryStatus();
  } catch {
    return finish({ status: "INCONCLUSIVE", reasonCode: "NOT_READ", metrics: {} });
  }
  if (first === null || first === undefined) {
    return finish({ status: "UNSUPPORTED", reasonCode: "NO_BATTERY", metrics: {} });
  }
  const choice = await askChoice(code, introParagraph(texts.t.charging), introChoices(texts));
  return handleIntro(choice, () => watchChargingPort(code, finish, first));
}

registerGuidedPage("DISPLAY_COLORS", displayColorsPage);
registerGuidedPage("AUDIO_SPEAKER", speakerPage);
registerGuidedPage("AUDIO_MICROPHONE", microphonePage);
registerGuidedPage("CAMERA_FRONT", frontCameraPage);
registerGuidedPage("CHARGING_PORT", chargingPortPage);
