// The display-colour, speaker, microphone, front-camera and charging-port
// pages in the real page: chromium's fake camera and a recorded microphone
// signal (a tone over a quiet hiss) stand in for the devices, the choice
// prompts for the owner, a scripted `battery_status` for the charger. Every
// recorded result must pass the result validator without an issue.
import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { localizedTexts } from "../../web/texts/index.js";
import { validateResult } from "../../web/engine/validator.js";
import { startHarness, FakeBackend, readFixture, screenshot } from "./lib/page-harness.mjs";

const report = readFixture("macbook-pro-m1pro.json");
const t = localizedTexts.en;

// 4 s of mono 16-bit sound at 48 kHz, played in a loop by the fake
// microphone: 1.5 s of a 440 Hz tone at 0.3 of full scale, then a hiss of
// ±0.001. The tone is the speech, the hiss the noise floor.
function writeMicrophoneSignal(file) {
  const rate = 48_000;
  const count = rate * 4;
  const data = Buffer.alloc(44 + count * 2);
  data.write("RIFF", 0);
  data.writeUInt32LE(36 + count * 2, 4);
  data.write("WAVEfmt ", 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20);
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(rate, 24);
  data.writeUInt32LE(rate * 2, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write("data", 36);
  data.writeUInt32LE(count * 2, 40);
  let seed = 7;
  for (let i = 0; i < count; i += 1) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const hiss = ((seed / 2147483648) * 2 - 1) * 0.001;
    const value = i < rate * 1.5 ? 0.3 * Math.sin((2 * Math.PI * 440 * i) / rate) : hiss;
    data.writeInt16LE(Math.round(value * 32767), 44 + i * 2);
  }
  fs.writeFileSync(file, data);
}

const tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), "mv-media-"));
const signalFile = path.join(tmpDir, "microphone.wav");
writeMicrophoneSignal(signalFile);

let harness;
before(async () => {
  harness = await startHarness({
    args: [
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
      `--use-file-for-fake-audio-capture=${signalFile}`,
    ],
  });
});
after(async () => {
  await harness?.close();
  fs.rmSync(tmpDir, { recursive: true, force: true });
});

// Opens the page with a session whose plan is `code` and shows its dashboard;
// `prepare` (one function or a list) then runs in the page.
async function openWith(code, { native = {}, prepare } = {}) {
  const backend = new FakeBackend({ plan: [code] });
  const opened = await harness.open({ report, backend, storage: { "mv.locale": "en" }, native });
  // Several pages run at once; give a busy machine some room.
  opened.page.setDefaultTimeout(15_000);
  await opened.page.click("#start");
  await opened.page.waitForSelector("#run");
  for (const step of [prepare ?? []].flat()) await opened.page.evaluate(step);
  return { ...opened, backend };
}

function runItem(page, code) {
  return page.click(`li[data-code="${code}"] button.item-main`);
}

// The result recorded for `code`, once the dashboard shows its status.
async function recorded(page, backend, code) {
  await page.waitForSelector(`li[data-code="${code}"] .pill`, { timeout: 15_000 });
  const results = backend.results.filter((r) => r.testCode === code);
  assert.equal(results.length, 1, `one result for ${code}`);
  assert.deepEqual(validateResult(results[0], Date.now()), [], `${code} passes the validator`);
  return results[0];
}

const brief = (result) => [result.status, result.reasonCode ?? null];

// Waits until `condition()` holds on the test's side, checking every 20 ms.
async function until(condition, what, limitMs = 15_000) {
  const end = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`no ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// In the page: keeps every stream that getUserMedia hands out.
function keepStreams() {
  const original = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  window.__streams = [];
  navigator.mediaDevices.getUserMedia = async (constraints) => {
    const stream = await original(constraints);
    window.__streams.push(stream);
    return stream;
  };
}

// At least one stream was handed out, and every track of every kept stream
// has been stopped.
async function assertStreamsStopped(page) {
  const states = await page.evaluate(() => window.__streams.flatMap((s) => s.getTracks().map((track) => track.readyState)));
  assert.ok(states.length >= 1);
  assert.deepEqual([...new Set(states)], ["ended"]);
}

describe("media pages", { concurrency: 4 }, () => {
  test("display colours: seven colours by click and keys, then the defect question", async () => {
    const { page, backend, calls, errors } = await openWith("DISPLAY_COLORS");
    await runItem(page, "DISPLAY_COLORS");
    assert.equal(await page.locator(".testcard p").first().innerText(), t.t.colors);
    await page.click("#opt-go");
    const overlay = page.locator("#colors-overlay");
    await overlay.waitFor();
    const colour = () => overlay.evaluate((el) => getComputedStyle(el).backgroundColor);
    assert.equal(await colour(), "rgb(255, 0, 0)");
    assert.deepEqual(calls.filter((c) => c.cmd === "set_fullscreen").map((c) => c.args), [{ on: true }]);

    // Other keys do nothing.
    await page.keyboard.press("a");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await colour(), "rgb(255, 0, 0)");

    // Six inputs bring the other six colours; the key's default is prevented.
    const seen = [];
    const inputs = [
      () => overlay.click(),
      () => page.keyboard.press("Enter"),
      async () => {
        const prevented = await page.evaluate(() => {
          const event = new KeyboardEvent("keydown", { key: "ArrowRight", code: "ArrowRight", cancelable: true });
          window.dispatchEvent(event);
          return event.defaultPrevented;
        });
        assert.equal(prevented, true);
      },
      () => page.keyboard.press("Space"),
      () => overlay.click(),
      () => page.keyboard.press("Enter"),
    ];
    for (const input of inputs) {
      await page.waitForTimeout(450);
      await input();
      seen.push(await colour());
    }
    assert.deepEqual(seen, [
      "rgb(0, 255, 0)", "rgb(0, 0, 255)", "rgb(255, 255, 255)", "rgb(0, 0, 0)", "rgb(128, 128, 128)", "rgb(255, 255, 0)",
    ]);
    // The seventh input closes the overlay and leaves full screen.
    await page.keyboard.press("Space");
    await page.waitForSelector("#opt-no");
    assert.equal(await overlay.count(), 0);
    assert.deepEqual(calls.filter((c) => c.cmd === "set_fullscreen").map((c) => c.args), [{ on: true }, { on: false }]);
    assert.deepEqual(await page.locator(".testcard .actions .btn").evaluateAll((els) => els.map((e) => [e.id, e.className])), [
      ["opt-no", "btn primary"], ["opt-yes", "btn danger"], ["opt-unsure", "btn secondary"],
    ]);
    await page.click("#opt-no");
    const result = await recorded(page, backend, "DISPLAY_COLORS");
    assert.deepEqual([result.status, result.confirmedBy, result.metrics], ["PASS", "USER", { screensShown: 7 }]);
    // A key press after the overlay closed changes nothing: the keys keep
    // their default action, no colour comes back, full screen is not asked
    // for again, nothing more is recorded and the screen stays as it is.
    const screen = () => page.locator("#app").innerHTML();
    const before = await screen();
    const prevented = await page.evaluate(() =>
      [" ", "Enter", "ArrowRight"].map((key) => {
        const event = new KeyboardEvent("keydown", { key, cancelable: true });
        window.dispatchEvent(event);
        return event.defaultPrevented;
      }),
    );
    assert.deepEqual(prevented, [false, false, false]);
    await page.locator("body").press("Space");
    await page.waitForTimeout(300);
    assert.equal(await overlay.count(), 0);
    assert.equal(calls.filter((c) => c.cmd === "set_fullscreen").length, 2);
    assert.equal(backend.results.length, 1);
    assert.equal(await screen(), before);
    assert.deepEqual(errors, []);
  });

  test("speaker: a tone on each side, then the question", async () => {
    const { page, backend, errors } = await openWith("AUDIO_SPEAKER", {
      // Notes, as each tone starts, the side on screen, the pitch and the
      // pans on the tone's way to the output.
      prepare: () => {
        window.__tones = [];
        const edges = new Map();
        const connect = AudioNode.prototype.connect;
        AudioNode.prototype.connect = function (target, ...rest) {
          edges.set(this, [...(edges.get(this) ?? []), target]);
          return connect.call(this, target, ...rest);
        };
        const start = OscillatorNode.prototype.start;
        OscillatorNode.prototype.start = function (...args) {
          const pans = [];
          let heard = false;
          const walk = (node) => {
            if (node instanceof StereoPannerNode) pans.push(node.pan.value);
            if (node === this.context.destination) heard = true;
            for (const next of edges.get(node) ?? []) walk(next);
          };
          walk(this);
          const shown = document.querySelector(".testcard p.big");
          window.__tones.push({ shown: shown?.id ?? null, frequency: this.frequency.value, pans, heard });
          return start.apply(this, args);
        };
      },
    });
    await runItem(page, "AUDIO_SPEAKER");
    await page.click("#opt-go");
    assert.equal(await page.locator("#tone-left.big").innerText(), "◀︎ L");
    assert.equal(await page.locator("#tone-right.big").innerText(), "R ▶︎");
    await page.waitForSelector("#opt-one");
    // The left tone plays on the left only while the left side is shown,
    // then the right one on the right.
    assert.deepEqual(await page.evaluate(() => window.__tones), [
      { shown: "tone-left", frequency: 660, pans: [-1], heard: true },
      { shown: "tone-right", frequency: 880, pans: [1], heard: true },
    ]);
    assert.equal(await page.locator(".testcard p").first().innerText(), t.t.speakerAsk);
    await screenshot(page, "media-speaker-ask");
    await page.click("#opt-yes");
    const result = await recorded(page, backend, "AUDIO_SPEAKER");
    assert.deepEqual([result.status, result.confirmedBy, result.metrics], ["PASS", "USER", { tonePlayed: true, channels: 2 }]);
    assert.deepEqual(errors, []);
  });

  test("speaker: an audio output that never runs asks nothing", async () => {
    const { page, backend } = await openWith("AUDIO_SPEAKER", {
      prepare: () => {
        Object.defineProperty(BaseAudioContext.prototype, "state", { get: () => "suspended" });
        AudioContext.prototype.resume = () => new Promise(() => {});
      },
    });
    await runItem(page, "AUDIO_SPEAKER");
    await page.click("#opt-go");
    const result = await recorded(page, backend, "AUDIO_SPEAKER");
    assert.deepEqual(brief(result), ["INCONCLUSIVE", "AUDIO_OUTPUT_UNAVAILABLE"]);
    assert.deepEqual(result.metrics, { tonePlayed: false, channels: 0 });
  });

  test("microphone: the tone stands well above the hiss", async () => {
    const { page, backend, errors } = await openWith("AUDIO_MICROPHONE", {
      prepare: () => {
        const original = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
        window.__constraints = [];
        navigator.mediaDevices.getUserMedia = (constraints) => {
          window.__constraints.push(constraints);
          return original(constraints);
        };
      },
    });
    await runItem(page, "AUDIO_MICROPHONE");
    await page.click("#opt-go");
    await page.waitForSelector(".meter > #mic-meter-fill.meter-fill");
    assert.equal(await page.locator(".testcard p").first().innerText(), t.t.micListening);
    await page.waitForFunction(() => parseFloat(document.getElementById("mic-meter-fill")?.style.width ?? "0") > 50);
    const result = await recorded(page, backend, "AUDIO_MICROPHONE");
    assert.deepEqual(await page.evaluate(() => window.__constraints), [
      { audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } },
    ]);
    assert.deepEqual([result.status, result.permissionState, result.reasonCode ?? null], ["PASS", "GRANTED", null]);
    const m = result.metrics;
    assert.deepEqual(Object.keys(m), ["peakDbfs", "speechDbfs", "noiseFloorDbfs", "frames", "silentFrames"]);
    // 5 s of frames every 50 ms or a little more, the first six dropped.
    assert.ok(m.frames >= 50 && m.frames <= 94, `frames ${m.frames}`);
    assert.equal(m.silentFrames, 0);
    // The tone: 0.3 of full scale is -13.5 dBFS as root mean square.
    assert.ok(m.speechDbfs > -17 && m.speechDbfs < -10, `speech ${m.speechDbfs}`);
    assert.ok(m.peakDbfs >= m.speechDbfs);
    assert.ok(m.noiseFloorDbfs < -50, `floor ${m.noiseFloorDbfs}`);
    assert.deepEqual(errors, []);
  });

  test("microphone: a muted input is all silence", async () => {
    const { page, backend } = await openWith("AUDIO_MICROPHONE", {
      prepare: () => {
        navigator.mediaDevices.getUserMedia = async () => new AudioContext().createMediaStreamDestination().stream;
      },
    });
    await runItem(page, "AUDIO_MICROPHONE");
    await page.click("#opt-go");
    const result = await recorded(page, backend, "AUDIO_MICROPHONE");
    assert.deepEqual([...brief(result), result.permissionState], ["INCONCLUSIVE", "SILENT_INPUT", "GRANTED"]);
    assert.equal(result.metrics.silentFrames, result.metrics.frames);
    assert.ok(result.metrics.frames >= 50);
    assert.deepEqual([result.metrics.peakDbfs, result.metrics.speechDbfs, result.metrics.noiseFloorDbfs], [-120, -120, -120]);
  });

  test("microphone: an audio engine that refuses another context lets the microphone go", async () => {
    const { page, backend } = await openWith("AUDIO_MICROPHONE", {
      prepare: [
        keepStreams,
        () => {
          window.AudioContext = function () {
            throw new DOMException("no more audio contexts", "NotSupportedError");
          };
        },
      ],
    });
    await runItem(page, "AUDIO_MICROPHONE");
    await page.click("#opt-go");
    const result = await recorded(page, backend, "AUDIO_MICROPHONE");
    assert.deepEqual(brief(result), ["INCONCLUSIVE", "APP_ERROR"]);
    assert.match(result.metrics.error, /no more audio contexts/);
    await assertStreamsStopped(page);
  });

  test("microphone: an audio engine that never runs is not blamed on the input", async () => {
    const { page, backend } = await openWith("AUDIO_MICROPHONE", {
      prepare: [
        keepStreams,
        () => {
          // As WebKit treats a context made outside the owner's press: it
          // stays suspended, and its resume never settles.
          const Base = window.AudioContext;
          window.__contexts = [];
          window.AudioContext = class extends Base {
            constructor(...args) {
              super(...args);
              super.suspend();
              window.__contexts.push(this);
            }
            resume() {
              return new Promise(() => {});
            }
          };
        },
      ],
    });
    await runItem(page, "AUDIO_MICROPHONE");
    await page.click("#opt-go");
    const result = await recorded(page, backend, "AUDIO_MICROPHONE");
    assert.deepEqual([...brief(result), result.permissionState, result.metrics], [
      "INCONCLUSIVE", "AUDIO_ENGINE_UNAVAILABLE", "GRANTED", {},
    ]);
    await assertStreamsStopped(page);
    assert.deepEqual(await page.evaluate(() => window.__contexts.map((c) => c.state)), ["closed"]);
  });

  test("microphone: a refused permission", async () => {
    const { page, backend } = await openWith("AUDIO_MICROPHONE", {
      prepare: () => {
        navigator.mediaDevices.getUserMedia = async () => {
          throw new DOMException("denied", "NotAllowedError");
        };
      },
    });
    await runItem(page, "AUDIO_MICROPHONE");
    await page.click("#opt-go");
    const result = await recorded(page, backend, "AUDIO_MICROPHONE");
    assert.deepEqual([...brief(result), result.permissionState, result.metrics], [
      "PERMISSION_DENIED", "PERMISSION_DENIED", "DENIED", {},
    ]);
  });

  test("front camera: countdown, photo, retake and a new photo, then pass", async () => {
    const { page, backend, errors } = await openWith("CAMERA_FRONT", { prepare: keepStreams });
    await runItem(page, "CAMERA_FRONT");
    await page.click("#opt-go");
    await page.waitForSelector(".camstage > #camera-video.preview");
    await page.waitForSelector("#camera-countdown.countdown.tick");
    assert.equal(await page.locator(".testcard p.small.muted").innerText(), t.v2.cameraBuiltIn);
    await page.waitForSelector("#camera-photo");
    const size = () => page.locator("#camera-photo").evaluate((c) => [c.width, c.height]);
    assert.deepEqual(await size(), [640, 480]);
    assert.deepEqual(await page.locator(".testcard .actions .btn").evaluateAll((els) => els.map((e) => [e.id, e.className])), [
      ["opt-yes", "btn primary"], ["opt-no", "btn danger"], ["opt-retake", "btn secondary"], ["opt-unsure", "btn link"],
    ]);
    await screenshot(page, "media-camera-photo");

    // Retake: the stage again, a new countdown and a new photo.
    await page.click("#opt-retake");
    await page.waitForSelector("#camera-video");
    await page.waitForSelector("#camera-countdown:text('3'), #camera-countdown:text('2')");
    await page.waitForSelector("#camera-photo");
    await page.click("#opt-yes");
    const result = await recorded(page, backend, "CAMERA_FRONT");
    assert.deepEqual([result.status, result.confirmedBy, result.permissionState], ["PASS", "USER", "GRANTED"]);
    const m = result.metrics;
    assert.deepEqual(Object.keys(m), ["framesReceived", "photoTaken", "photoWidth", "photoHeight", "meanLuma"]);
    assert.ok(m.framesReceived >= 5 && m.framesReceived <= 1000, `frames ${m.framesReceived}`);
    assert.deepEqual([m.photoTaken, m.photoWidth, m.photoHeight], [true, 640, 480]);
    assert.ok(Number.isInteger(m.meanLuma) && m.meanLuma > 0 && m.meanLuma < 255, `luma ${m.meanLuma}`);
    // The camera is off once the page has recorded.
    await assertStreamsStopped(page);
    assert.deepEqual(errors, []);
  });

  test("front camera: a phone camera as default, the built-in one opened instead", async () => {
    const { page, backend } = await openWith("CAMERA_FRONT", {
      prepare: () => {
        const original = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
        window.__requests = [];
        window.__phoneStream = null;
        navigator.mediaDevices.enumerateDevices = async () => [
          { kind: "videoinput", label: "Lan's iPhone Camera", deviceId: "iphone" },
          { kind: "audioinput", label: "MacBook Pro Microphone", deviceId: "mic" },
          { kind: "videoinput", label: "FaceTime HD Camera", deviceId: "builtin" },
        ];
        navigator.mediaDevices.getUserMedia = async (constraints) => {
          window.__requests.push(constraints);
          if (constraints.video === true) {
            const canvas = document.createElement("canvas");
            canvas.getContext("2d").fillRect(0, 0, 10, 10);
            const stream = canvas.captureStream(10);
            Object.defineProperty(stream.getVideoTracks()[0], "label", { value: "Lan's iPhone Camera" });
            window.__phoneStream = stream;
            return stream;
          }
          return original({ video: true });
        };
      },
    });
    await runItem(page, "CAMERA_FRONT");
    await page.click("#opt-go");
    await page.waitForSelector("#camera-photo");
    await page.click("#opt-no");
    const result = await recorded(page, backend, "CAMERA_FRONT");
    assert.deepEqual(await page.evaluate(() => window.__requests), [
      { video: true },
      { video: { deviceId: { exact: "builtin" } } },
    ]);
    assert.equal(await page.evaluate(() => window.__phoneStream.getTracks()[0].readyState), "ended");
    assert.deepEqual([...brief(result), result.confirmedBy], ["FAIL", "USER_REPORTED_DEFECT", "USER"]);
    assert.equal(result.metrics.photoTaken, true);
  });

  test("front camera: only a phone camera, and no camera at all", async () => {
    const onlyPhone = await openWith("CAMERA_FRONT", {
      prepare: () => {
        navigator.mediaDevices.enumerateDevices = async () => [
          { kind: "videoinput", label: "Lan's iPhone Camera", deviceId: "iphone" },
        ];
        navigator.mediaDevices.getUserMedia = async () => {
          const stream = document.createElement("canvas").captureStream(10);
          Object.defineProperty(stream.getVideoTracks()[0], "label", { value: "Lan's iPhone Camera" });
          window.__phoneStream = stream;
          return stream;
        };
      },
    });
    await runItem(onlyPhone.page, "CAMERA_FRONT");
    await onlyPhone.page.click("#opt-go");
    const phone = await recorded(onlyPhone.page, onlyPhone.backend, "CAMERA_FRONT");
    assert.deepEqual([...brief(phone), phone.permissionState, phone.metrics], [
      "INCONCLUSIVE", "ONLY_CONTINUITY_CAMERA", "GRANTED", {},
    ]);
    assert.equal(await onlyPhone.page.evaluate(() => window.__phoneStream.getTracks()[0].readyState), "ended");

    const none = await openWith("CAMERA_FRONT", {
      prepare: () => {
        navigator.mediaDevices.getUserMedia = async () => {
          throw new DOMException("no camera", "NotFoundError");
        };
      },
    });
    await runItem(none.page, "CAMERA_FRONT");
    await none.page.click("#opt-go");
    const missing = await recorded(none.page, none.backend, "CAMERA_FRONT");
    assert.deepEqual([...brief(missing), missing.metrics], ["INCONCLUSIVE", "DEVICE_NOT_FOUND", {}]);
  });

  test("charging port: unplugged, then plugged in again", async () => {
    // The test moves the charger on; until then every reading repeats.
    const stages = [
      { levelPercent: 84.4, charging: false, acConnected: true },
      { levelPercent: 84.4, charging: false, acConnected: false },
      "TIMEOUT",
      { levelPercent: 84.6, charging: true, acConnected: true },
    ];
    let stage = 0;
    let reads = 0;
    const { page, backend, errors } = await openWith("CHARGING_PORT", {
      native: {
        battery_status: () => {
          reads += 1;
          const next = stages[stage];
          if (typeof next === "string") throw next;
          return next;
        },
      },
    });
    await runItem(page, "CHARGING_PORT");
    await page.waitForSelector("#opt-go");
    assert.equal(reads, 1);
    assert.equal(await page.locator(".testcard p").first().innerText(), t.t.charging);
    await page.click("#opt-go");
    await page.waitForSelector(`#charging-status.big:text("${t.t.chargingPlugged}")`);
    assert.deepEqual(await page.locator("ul.checks > li").allInnerTexts(), [t.t.chargingStepOut, t.t.chargingStepIn]);
    assert.match(await page.locator("#charging-detail.small.muted").innerText(), /^84% · \d+ s left$/);
    assert.equal(await page.locator("ul.checks > li.ok").count(), 0);

    stage = 1;
    await page.waitForSelector("#charging-step-out.ok");
    assert.equal(await page.locator("#charging-status").innerText(), t.t.chargingUnplugged);
    assert.equal(await page.locator("#charging-step-in.ok").count(), 0);

    // A failed reading is no reading.
    stage = 2;
    await page.waitForSelector("#charging-status:text('—')");
    assert.match(await page.locator("#charging-detail").innerText(), /^— · \d+ s left$/);
    assert.equal(await page.locator("#charging-step-out.ok").count(), 1);

    stage = 3;
    const result = await recorded(page, backend, "CHARGING_PORT");
    assert.ok(reads >= 4, `reads ${reads}`);
    assert.equal(result.status, "PASS");
    assert.deepEqual([result.metrics.sawPluggedTransition, result.metrics.sawUnplugged], [true, true]);
    assert.ok(result.metrics.waitedMs >= 1400 && result.metrics.waitedMs < 30_000, `waited ${result.metrics.waitedMs}`);
    assert.deepEqual(errors, []);
  });

  test("charging port: no charger at hand ends the watch at once", async () => {
    const { page, backend } = await openWith("CHARGING_PORT", {
      native: { battery_status: () => ({ levelPercent: 50, charging: false, acConnected: true }) },
    });
    await runItem(page, "CHARGING_PORT");
    await page.click("#opt-go");
    await page.waitForSelector("#charging-status:text('" + t.t.chargingPlugged + "')");
    await page.click("#charging-none");
    const result = await recorded(page, backend, "CHARGING_PORT");
    assert.deepEqual(brief(result), ["NOT_TESTED", "NO_TEST_ACCESSORY"]);
    assert.deepEqual([result.metrics.sawPluggedTransition, result.metrics.sawUnplugged], [false, false]);
    assert.ok(result.metrics.waitedMs < 10_000, `waited ${result.metrics.waitedMs}`);
  });

  test("charging port: a press during a battery reading that does not answer is taken at once", async () => {
    for (const [button, expected] of [
      ["#charging-none", ["NOT_TESTED", "NO_TEST_ACCESSORY"]],
      ["#charging-fail", ["FAIL", "NOT_CHARGING_WHEN_PLUGGED"]],
    ]) {
      // Every reading after the first on the watch card hangs until the end.
      let release;
      const hang = new Promise((resolve) => (release = resolve));
      let reads = 0;
      let hung = 0;
      const { page, backend } = await openWith("CHARGING_PORT", {
        native: {
          battery_status: async () => {
            reads += 1;
            if (reads > 2) {
              hung += 1;
              await hang;
            }
            return { levelPercent: 50, charging: false, acConnected: true };
          },
        },
      });
      await runItem(page, "CHARGING_PORT");
      await page.click("#opt-go");
      await page.waitForSelector(`#charging-status:text("${t.t.chargingPlugged}")`);
      await until(() => hung === 1, "a reading under way");
      await page.click(button);
      const result = await recorded(page, backend, "CHARGING_PORT");
      assert.deepEqual(brief(result), expected, button);
      assert.deepEqual([result.metrics.sawPluggedTransition, result.metrics.sawUnplugged], [false, false]);
      assert.equal(hung, 1, "no reading after the press");
      release();
    }
  });

  test("charging port: no battery, and a battery that cannot be read, without a prompt", async () => {
    for (const [battery, expected] of [
      [() => null, ["UNSUPPORTED", "NO_BATTERY"]],
      [() => {
        throw "COMMAND_FAILED";
      }, ["INCONCLUSIVE", "NOT_READ"]],
    ]) {
      const { page, backend } = await openWith("CHARGING_PORT", { native: { battery_status: battery } });
      await runItem(page, "CHARGING_PORT");
      const result = await recorded(page, backend, "CHARGING_PORT");
      assert.deepEqual([...brief(result), result.metrics], [...expected, {}]);
    }
  });
});
