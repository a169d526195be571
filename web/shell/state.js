// The page's module-level state. One object, shared by every screen and by
// the backend session code: the language and its texts, the current session,
// the shared hardware-report read, the banner, the busy interval, the
// clean-up registry and the root element.
//
// The session and the banner belong to the backend session code: it replaces
// `currentSession` (through its `setSession`) and sets `bannerText`; screens
// only read them.
import { textsFor } from "../texts/index.js";

export const state = {
  currentLocale: "vi",
  texts: textsFor("vi"),
  currentSession: null,
  currentReport: null,
  currentReportAt: 0,
  pendingReport: null,
  bannerText: "",
  autopilotMode: false,
  busyTimer: null,
  cleanupList: [],
  appRoot: null,
};

// The one place the language changes: the table always follows the code.
export function applyLocale(locale) {
  state.currentLocale = locale === "en" ? "en" : "vi";
  state.texts = textsFor(state.currentLocale);
}

// Stops the busy screen's interval, if one runs.
export function stopBusyTimer() {
  if (state.busyTimer !== null) {
    clearInterval(state.busyTimer);
    state.busyTimer = null;
  }
}
