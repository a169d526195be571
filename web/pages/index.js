// The page's screens, and the hand-over to the backend session code, which
// opens the busy, welcome, dashboard and result screens after its steps.
import { configureSession } from "../session/backend-session.js";
import { state } from "../shell/state.js";
import { currentPlatform, loadReport } from "../shell/helpers.js";
import { nativeCommands } from "../shell/native-commands.js";
import { showBusy, showWelcome, setLocale } from "./start.js";
import { showDashboard, showDetails } from "./dashboard.js";
import { runTests, stopLoad } from "./queue.js";
import { runTest, showTestCard, askChoice, introChoices } from "./runner.js";
import { showReview, showResult } from "./review.js";
import { showSellForm } from "./contact.js";

// Hands the backend session what it needs from the page: the screens it
// opens after its steps, the language and texts, the platform, the shared
// hardware-report read, app_info and where the banner lives.
export function connectSession() {
  configureSession({
    screens: { showBusy, showWelcome, showDashboard, showResult },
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

export {
  showBusy,
  showWelcome,
  setLocale,
  showDashboard,
  showDetails,
  runTests,
  stopLoad,
  runTest,
  showTestCard,
  askChoice,
  introChoices,
  showReview,
  showResult,
  showSellForm,
};
