// The test runner: runs one plan item by its code and records exactly one
// result for it (or none when the owner leaves or the session has ended).
// Items judged from the hardware report are judged at once, the deep tests
// call their native command, everything else is a guided page. Every page
// builds its screens from the test card and the choice prompt below.
import { state } from "../shell/state.js";
import { buildElement, buildButton, mountScreen } from "../shell/dom.js";
import { serverNowIso, currentPlatform, currentCapabilities, loadReport } from "../shell/helpers.js";
import { nativeCommands } from "../shell/native-commands.js";
import { itemTitle } from "../engine/catalogue.js";
import { automaticVerdict, isNotApplicable } from "../engine/verdicts.js";
import { recordResult } from "../session/backend-session.js";
import { healthProbe } from "../session/backend-client.js";
import { showBusy } from "./start.js";
import { guidedPage, guidedPageCodes, gpuRenderTestFn, engineRule } from "./registry.js";
import { errorText, resultOf, bluetoothFields, systemFields } from "./logic.js";

export { errorText };

// The three options of every introduction prompt.
export function introChoices(texts = state.texts) {
  return [
    { value: "go", label: texts.start1, variant: "primary" },
    { value: "skip", label: texts.skip, variant: "secondary" },
    { value: "stop", label: texts.back, variant: "link" },
  ];
}

// Who confirmed an observation: staff in a staff-assisted session, else the user.
export function confirmer(session = state.currentSession) {
  return session?.mode === "STAFF_ASSISTED" ? "STAFF" : "USER";
}

export function showTestCard(code, content = [], actions = []) {
  return mountScreen(
    "test",
    buildElement(
      "section",
      { class: "card testcard" },
      buildElement("h2", {}, itemTitle(code, state.currentLocale)),
      ...content,
      actions.length > 0 ? buildElement("div", { class: "row actions" }, ...actions) : null,
    ),
  );
}

// Shows the test card with one button per option and answers the value of
// the first button pressed; later presses do nothing.
export function askChoice(code, content, options) {
  return new Promise((resolve) => {
    let answered = false;
    const buttons = options.map((option) =>
      buildButton(
        option.label,
        () => {
          if (answered) return;
          answered = true;
          resolve(option.value);
        },
        option.variant,
        `opt-${option.value}`,
      ),
    );
    showTestCard(code, content, buttons);
  });
}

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
export async function runTest(code) {
  const startedAt = serverNowIso();
  let recording = false;
  const finish = async (fields) => {
    recording = true;
    const recorded = await recordResult(resultOf(code, startedAt, serverNowIso(), fields));
    return recorded ? "done" : "stop";
  };
  const handleIntro = introHandler(finish);
  try {
    if (isNotApplicable(code, currentPlatform(), currentCapabilities())) {
      return await finish({ status: "UNSUPPORTED", reasonCode: "CAPABILITY_ABSENT", metrics: {} });
    }
    const report = await loadReport();
    const verdict = automaticVerdict(code, report);
    if (code === "NET_BLUETOOTH" && verdict?.status === "INCONCLUSIVE" && verdict.reasonCode === "NO_CONNECTED_DEVICE") {
      const texts = state.texts;
      showTestCard(code, [
        buildElement("p", {}, currentPlatform() === "MACOS" ? texts.v2.btScanningMac : texts.v2.btScanning),
      ]);
      const scan = await nativeCommands.bluetoothScan().catch(() => null);
      if (scan && scan.supported === true) return await finish(bluetoothFields(scan));
    }
    if (verdict) {
      showBusy(state.texts.t.auto);
      return await finish(verdict);
    }
    return await dispatch(code, report, finish, handleIntro);
  } catch (error) {
    // Once a result has gone to the session, a later failure (while uploading)
    // must not add a second, error result on top of it.
    if (recording) throw error;
    return finish({ status: "INCONCLUSIVE", reasonCode: "APP_ERROR", metrics: { error: errorText(error).slice(0, 160) } });
  }
}
