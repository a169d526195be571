// The hand-over to the backend session code, which opens the busy, welcome,
// dashboard and result screens after its steps.
import { configureSession } from "../session/backend-session.js";
import { state } from "../shell/state.js";
import { showBusy } from "../shell/busy.js";
import { showScreen } from "../shell/navigation.js";
import { currentPlatform, loadReport } from "../shell/helpers.js";
import { nativeCommands } from "../shell/native-commands.js";

// Hands the backend session what it needs from the page: the screens it
// opens after its steps, the language and texts, the platform, the shared
// hardware-report read, app_info and where the banner lives.
export function connectSession() {
  configureSession({
    screens: {
      showBusy,
      showWelcome: () => showScreen("welcome"),
      showDashboard: () => showScreen("dashboard"),
      showResult: (reply) => showScreen("result", reply),
    },
    texts: () => state.texts,
    locale: () => state.currentLocale,
    currentPlatform,
    heldReport: () => ({ report: state.currentReport, readAt: state.currentReportAt }),
    loadReport,
    appInfo: () => nativeCommands.appInfo(),
    getBanner: () => state.bannerText,
    setBanner: (text) => {
      state.bannerText = text;
    },
  });
}
