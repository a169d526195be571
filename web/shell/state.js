// The page's module-level state. One object, shared by every screen: the
// language and its texts, the current session, the shared hardware-report
// read, the banner, the busy interval, the clean-up registry and the root.
//
// The current session is owned by the backend session code and replaced only
// through its `setSession`; here it is a read-only view of that record. The
// banner is set by the session and queue code and shown by every screen.
import { textsFor } from "../texts/index.js";
import { getSession } from "../session/backend-session.js";

export const state = {
  currentLocale: "vi",
  texts: textsFor("vi"),
  get currentSession() {
    return getSession();
  },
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
