// Entry of the page's one script module: brings up the page state (language,
// stored session, root element), then chooses the first screen from the
// stored session.
import { state, applyLocale } from "./shell/state.js";
import { markUrl } from "./shell/images.js";
import { loadReport } from "./shell/helpers.js";
import { nativeCommands } from "./shell/native-commands.js";
import { isSessionStale } from "./session/store.js";
import { chooseLocale } from "./session/buyback.js";
import { endSession, restoreSession } from "./session/backend-session.js";
import { engineVersionTag } from "./engine/catalogue.js";
import { showBusy } from "./shell/busy.js";
import { showScreen } from "./shell/navigation.js";
import { isShown } from "./shell/dom.js";
import { connectSession } from "./pages/index.js";
import { stopEarlierLoad } from "./pages/queue.js";
import { readStoredLocale } from "./pages/start.js";
import { registerEngineRules } from "./pages/registry.js";
import { specSheet, verdictRows, wifiLinkMetrics } from "./engine/machine-sheet.js";
import {
  memoryTestVerdict,
  storageIoVerdict,
  gpuRenderVerdict,
  loadTestVerdict,
} from "./engine/deep-verdicts.js";

// The screens register themselves with the navigation when loaded, the
// guided pages with the test runner.
import "./pages/dashboard.js";
import "./pages/queue.js";
import "./pages/runner.js";
import "./pages/review.js";
import "./pages/contact.js";
import "./pages/ports.js";
import "./pages/questions.js";
import "./pages/media.js";
import "./input/keyboard-page.js";
import "./pages/gpu-render.js";
import "./pages/fingerprint.js";
import "./pages/cosmetic.js";
import "./input/pointer-page.js";
import "./input/trackpad-page.js";
import "./input/force-page.js";

registerEngineRules({
  specSheet,
  verdictRows,
  wifiLinkMetrics,
  memoryTestVerdict,
  storageIoVerdict,
  gpuRenderVerdict,
  loadTestVerdict,
});

// The state, in this order: language and texts, stored session, no report,
// no banner, no self-run mode, the root.
applyLocale(chooseLocale(readStoredLocale(), globalThis.navigator?.language));
connectSession();
restoreSession();
state.currentReport = null;
state.bannerText = "";
state.autopilotMode = false;
state.appRoot = document.getElementById("app");

// The native side as the page finds it at rest: the window not full screen,
// the keys not captured, no stress run. A page loaded again in the middle of
// a test (the shell reloads it when its web process has failed) finds what
// that test had switched on, and nothing else would switch it off. The
// stress run's stop is not waited for (it joins the run's threads); the
// next start waits for it.
function putNativeAtRest() {
  stopEarlierLoad();
  return Promise.all([nativeCommands.setFullscreen(false), nativeCommands.keyboardCapture(false)]);
}

async function bootstrap() {
  window.addEventListener("contextmenu", (event) => event.preventDefault());
  const icon = document.createElement("link");
  icon.rel = "icon";
  icon.href = markUrl;
  document.head.append(icon);

  const resting = putNativeAtRest();
  const info = await nativeCommands.appInfo();
  await resting;
  state.autopilotMode = info?.autopilot === true;

  const session = state.currentSession;
  if (session?.submitted) {
    showScreen("result", session.submitted);
  } else if (session && isSessionStale(session, engineVersionTag)) {
    endSession();
  } else if (session) {
    const busy = showBusy(state.texts.v2.reading);
    await loadReport().catch(() => null);
    if (isShown(busy)) showScreen("dashboard");
  } else {
    showScreen("welcome");
  }
  document.documentElement.dataset.ready = "true";
}

bootstrap().catch((error) => {
  const root = document.getElementById("app");
  if (root) root.textContent = String(error?.message ?? error);
});
