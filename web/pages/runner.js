// The test runner: runs one plan item by its code and records exactly one
// result for it (or none when the owner leaves or the session has ended).
// Items judged from the hardware report are judged at once, the deep tests
// call their native command, everything else is a guided page. Every page
// builds its screens from the test card and the choice prompt of the shell.
import { state } from "../shell/state.js";
import { buildElement, holdScreen } from "../shell/dom.js";
import { showBusy } from "../shell/busy.js";
import { registerScreen } from "../shell/navigation.js";
import { showTestCard } from "../shell/testcard.js";
import { serverNowIso, currentPlatform, currentCapabilities, loadReport } from "../shell/helpers.js";
import { nativeCommands } from "../shell/native-commands.js";
import { automaticVerdict, isNotApplicable } from "../engine/verdicts.js";
import { recordResult } from "../session/backend-session.js";
import { healthProbe } from "../session/backend-client.js";
import { guidedPage, guidedPageCodes, gpuRenderTestFn, engineRule } from "./registry.js";
import { errorText, resultOf, bluetoothFields, systemFields } from "./logic.js";

export { errorText };

// The `handleIntro` callback of one run, bound to its `finish`.
export function introHandler(finish) {
  return async function handleIntro(choice, next) {
    if (choice === "stop") return "stop";
    if (choice === "skip") return finish({ status: "NOT_TESTED", reasonCode: "SKIPPED_BY_USER", metrics: {} });
    return next(choice);
  };
}

async function wifiFields(wifiLinkMetrics) {
  let network;
  try {
    network = await nativeCommands.networkStatus();
  } catch {
    return { status: "INCONCLUSIVE", reasonCode: "NOT_READ", metrics: {} };
  }
  const reachable = (await healthProbe()) === true;
  const wifi = network?.wifi ?? null;
  const present = wifi?.present === true;
  const connected = wifi?.connected === true;
  const link = wifiLinkMetrics(wifi);
  if (present && connected && reachable) {
    return { status: "PASS", metrics: { wifiInterface: true, reachable: true, ...link } };
  }
  const reasonCode = !present ? "WIFI_NOT_DETECTED" : !connected ? "WIFI_NOT_CONNECTED" : "WIFI_NOT_REACHABLE";
  return { status: "INCONCLUSIVE", reasonCode, metrics: { wifiInterface: present, reachable, ...link } };
}

const notImplemented = { status: "NOT_TESTED", reasonCode: "NOT_IMPLEMENTED", metrics: {} };

async function dispatch(code, report, finish, handleIntro) {
  const texts = state.texts;
  const events = report?.events?.value ?? null;
  switch (code) {
    case "DESKTOP_SYSTEM":
      return finish(systemFields(report));
    case "DESKTOP_MEMORY_TEST": {
      const memoryTestVerdict = engineRule("memoryTestVerdict");
      if (!memoryTestVerdict) return finish(notImplemented);
      showBusy(texts.v2.memTesting);
      const record = await nativeCommands.memoryTest();
      return finish(memoryTestVerdict(record, events));
    }
    case "DESKTOP_STORAGE_IO": {
      const storageIoVerdict = engineRule("storageIoVerdict");
      if (!storageIoVerdict) return finish(notImplemented);
      showBusy(texts.v2.ioTesting);
      const record = await nativeCommands.storageIoTest();
      return finish(storageIoVerdict(record));
    }
    case "DESKTOP_GPU_RENDER": {
      const render = gpuRenderTestFn();
      const gpuRenderVerdict = engineRule("gpuRenderVerdict");
      if (!render || !gpuRenderVerdict) return finish(notImplemented);
      const stage = buildElement("div", { class: "gpustage" });
      const line = buildElement("p", { class: "muted mono small" }, "…");
      showTestCard(code, [buildElement("p", {}, texts.v2.gpuTesting), stage, line]);
      const result = await render(stage, (progress) => {
        line.textContent = `${progress.frames} frames · ${progress.fps} fps`;
      });
      return finish(gpuRenderVerdict(result ?? null, events));
    }
    case "NET_WIFI": {
      const wifiLinkMetrics = engineRule("wifiLinkMetrics");
      if (!wifiLinkMetrics) return finish(notImplemented);
      showBusy(texts.t.auto);
      return finish(await wifiFields(wifiLinkMetrics));
    }
    default: {
      const page = Object.hasOwn(guidedPageCodes, code) ? guidedPage(code) : null;
      if (!page) return finish(notImplemented);
      return page(code, finish, handleIntro);
    }
  }
}

// Runs one item; answers "done" when a result was recorded, "stop" when the
// owner left or the session can no longer take results.
//
// The attempt ends with its screens: once another top-level screen has taken
// them away, it shows nothing more, records nothing and answers "stop".
export async function runTest(code) {
  const startedAt = serverNowIso();
  const hold = holdScreen();
  // The latest recording of this attempt, and its answer once it has gone
  // to the session.
  let recording = null;
  let recorded = null;
  const finish = (fields) => {
    if (hold.left) return Promise.resolve("stop");
    recording = (async () => {
      const stored = await recordResult(resultOf(code, startedAt, serverNowIso(), fields));
      recorded = stored ? "done" : "stop";
      return recorded;
    })();
    return recording;
  };
  const handleIntro = introHandler(finish);
  try {
    if (isNotApplicable(code, currentPlatform(), currentCapabilities())) {
      return await finish({ status: "UNSUPPORTED", reasonCode: "CAPABILITY_ABSENT", metrics: {} });
    }
    const report = await loadReport();
    if (hold.left) return "stop";
    const verdict = automaticVerdict(code, report);
    if (code === "NET_BLUETOOTH" && verdict?.status === "INCONCLUSIVE" && verdict.reasonCode === "NO_CONNECTED_DEVICE") {
      const texts = state.texts;
      showTestCard(code, [
        buildElement("p", {}, currentPlatform() === "MACOS" ? texts.v2.btScanningMac : texts.v2.btScanning),
      ]);
      const scan = await nativeCommands.bluetoothScan().catch(() => null);
      if (hold.left) return "stop";
      if (scan && scan.supported === true) return await finish(bluetoothFields(scan));
    }
    if (verdict) {
      showBusy(state.texts.t.auto);
      return await finish(verdict);
    }
    return await dispatch(code, report, finish, handleIntro);
  } catch (error) {
    // A failure once this attempt's verdict has gone to the session (in the
    // page after its verdict, or while it was on its way) keeps that
    // verdict: an error result on top would replace it. Otherwise the item
    // gets the error result, and the queue goes on.
    if (recording) await recording.catch(() => null);
    if (recorded) return recorded;
    if (hold.left) return "stop";
    return finish({ status: "INCONCLUSIVE", reasonCode: "APP_ERROR", metrics: { error: errorText(error).slice(0, 160) } });
  } finally {
    hold.release();
  }
}

registerScreen("test", runTest);
