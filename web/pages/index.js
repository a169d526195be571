// The page's screens, and the hand-over to the backend session code, which
// opens the busy, welcome, dashboard and result screens after its steps.
import { screens } from "../session/backend.js";
import { showBusy, showWelcome, setLocale } from "./start.js";
import { showDashboard, showDetails } from "./dashboard.js";
import { runTests, stopLoad } from "./queue.js";
import { runTest, showTestCard, askChoice, introChoices } from "./runner.js";
import { showReview, showResult } from "./review.js";
import { showSellForm } from "./contact.js";

export function installScreens() {
  Object.assign(screens, { showBusy, showWelcome, showDashboard, showResult, showReview });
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
