// The backend session: creating a session from the machine's device
// information, recording results (validation, ledger, storage, upload),
// uploading unsynced results in batches, ending a session and submitting it
// with its hash. The operations hand the user over to the screens of the
// page shell, which registers them at start-up through `configureSession`
// (so that this module runs under node without a page).
//
// The page's current session lives here: `currentSession` is replaced only
// through `setSession`, which also stores it.

import { ApiError, apiRequest, postSellRequest, replyShapes, sessionPath } from "./backend-client.js";
import {
  appendResult,
  applyRejections,
  computeSubmissionHash,
  isSessionStale,
  loadSession,
  markSynced,
  saveSession,
  sessionFromReply,
  unsyncedResults,
} from "./store.js";
import { engineVersionTag } from "../engine/catalogue.js";
import { validatePlatformRules, validateResult } from "../engine/validator.js";

/** At most this many results go in one upload. */
export const syncBatchSize = 60;
/** A held hardware report older than this is read again before a session is created. */
export const reportMaxAgeMs = 300_000;

// ---- what the page shell provides -------------------------------------------

function noScreen() {}

let bannerValue = "";

function browserScreen() {
  const g = globalThis;
  const width = Number(g.screen?.width) || 0;
  const height = Number(g.screen?.height) || 0;
  const ratio = Number(g.devicePixelRatio) || 1;
  return { width, height, devicePixelRatio: ratio };
}

const defaults = Object.freeze({
  screens: Object.freeze({ showBusy: noScreen, showWelcome: noScreen, showDashboard: noScreen, showResult: noScreen }),
  texts: () => null,
  locale: () => "vi",
  currentPlatform: () => "MACOS",
  heldReport: () => ({ report: null, readAt: 0 }),
  loadReport: () => Promise.reject(new Error("no hardware report reader is configured")),
  appInfo: () => Promise.reject(new Error("no app_info reader is configured")),
  screen: browserScreen,
  now: () => Date.now(),
  storage: undefined,
  getBanner: () => bannerValue,
  setBanner: (text) => {
    bannerValue = text;
  },
});

const host = { ...defaults, screens: { ...defaults.screens } };

/**
 * Wires the session to the page shell. Every member is optional:
 * - `screens`: { showBusy(message, hint), showWelcome(), showDashboard(), showResult(submitReply) }
 * - `texts()`: the text table of the current language
 * - `locale()`: "vi" or "en"
 * - `currentPlatform()`: the current platform name
 * - `heldReport()`: { report, readAt } of the report the shell holds (null when none)
 * - `loadReport(force)`: the shell's shared report read
 * - `appInfo()`: the `app_info` answer
 * - `screen()`: { width, height, devicePixelRatio } of the screen
 * - `now()`: the local clock in ms
 * - `storage`: the local storage the session is kept in
 * - `getBanner()`, `setBanner(text)`: where the banner text lives
 */
export function configureSession(parts = {}) {
  for (const [key, value] of Object.entries(parts)) {
    if (key === "screens") registerScreens(value);
    else if (key in defaults && value !== undefined) host[key] = value;
  }
}

/** Registers the screens the session hands over to (any subset). */
export function registerScreens(screens = {}) {
  for (const name of Object.keys(defaults.screens)) {
    if (typeof screens[name] === "function") host.screens[name] = screens[name];
  }
}

/** Puts every wiring back to its default (tests). */
export function resetSessionHost() {
  Object.assign(host, defaults, { screens: { ...defaults.screens } });
  bannerValue = "";
}

/** The banner text shown on top of the next screen ("" for none). */
export function bannerText() {
  return host.getBanner();
}

export function setBanner(text) {
  host.setBanner(text);
}

// Looks a text up by its dotted key in the current table; a function leaf is
// called with the arguments. A missing key shows the key itself.
function text(key, ...args) {
  let node = host.texts();
  for (const part of key.split(".")) node = node && typeof node === "object" ? node[part] : undefined;
  if (typeof node === "function") return String(node(...args));
  return typeof node === "string" ? node : key;
}

// ---- the current session ------------------------------------------------------

/** The page's current SessionRecord, or null. Read it; change it only with `setSession`. */
export let currentSession = loadSession();

/** Same as reading `currentSession`. */
export function getSession() {
  return currentSession;
}

/** Replaces the current session and stores it (none removes the stored record). */
export function setSession(session) {
  currentSession = session ?? null;
  saveSession(currentSession, host.storage);
}

/** Reads the current session back from storage (at start, after `configureSession`). */
export function restoreSession() {
  currentSession = loadSession(host.storage);
  return currentSession;
}

// A reply applies only to the session it was sent for: the user may have
// ended it, or started another, while the request was on its way.
function stillCurrent(session) {
  return currentSession !== null && currentSession.sessionId === session.sessionId;
}

function errorText(error) {
  if (error instanceof Error) return error.message;
  return String(error);
}

// ---- device information ---------------------------------------------------------

function textOr(value, fallback) {
  return typeof value === "string" ? value : fallback;
}

/** The `DeviceInfo` of the machine, from a fresh enough hardware report. */
export async function deviceInfo() {
  const held = host.heldReport() ?? {};
  const heldReport = held.report ?? null;
  let report;
  if (!heldReport) {
    report = await host.loadReport(false);
  } else if (
    host.now() - (Number(held.readAt) || 0) > reportMaxAgeMs ||
    !heldReport.identity?.value ||
    (Array.isArray(heldReport.unreadCapabilities) && heldReport.unreadCapabilities.length > 0)
  ) {
    report = await host.loadReport(true);
  } else {
    report = heldReport;
  }

  const id = report?.identity?.value ?? null;
  const platform = host.currentPlatform();
  const osVersion = textOr(id?.osVersion, "");
  const screen = host.screen() ?? {};
  const ratio = Number(screen.devicePixelRatio) || 1;
  return {
    hardwareModel: textOr(id?.modelIdentifier, "Unknown").slice(0, 64),
    manufacturer: textOr(id?.manufacturer, "Unknown").slice(0, 64),
    osName: textOr(id?.osName, platform === "MACOS" ? "macOS" : "Windows").slice(0, 32),
    osVersion: (osVersion === "" ? "0" : osVersion).slice(0, 32),
    capabilities: (Array.isArray(report?.capabilities) ? report.capabilities : []).slice(0, 60),
    screen: {
      widthPx: Math.round((Number(screen.width) || 0) * ratio),
      heightPx: Math.round((Number(screen.height) || 0) * ratio),
      scale: ratio,
    },
    locale: host.locale(),
  };
}

// ---- session steps ----------------------------------------------------------------

function describeFailure(error) {
  if (error instanceof ApiError) {
    const codes = (error.issues ?? []).map((issue) => issue.testCode);
    return codes.length ? `${error.code} (${codes.join(", ")})` : error.code;
  }
  return errorText(error);
}

/** Creates a session (optionally joining one prepared with a pairing code), then shows the dashboard. */
export async function createSession(pairingCode) {
  setBanner("");
  host.screens.showBusy(text("starting"), text("v2.startingHint"));
  try {
    const info = await host.appInfo();
    const device = await deviceInfo();
    const body = {
      platform: host.currentPlatform(),
      appVersion: info?.version,
      appBuild: info?.debug ? "debug" : "release",
      engineVersion: engineVersionTag,
    };
    if (typeof pairingCode === "string" && pairingCode !== "") body.pairingCode = pairingCode;
    body.device = device;
    body.locale = host.locale();
    const reply = await apiRequest("POST", "/sessions", undefined, body, replyShapes.session);
    setSession(sessionFromReply(reply, device.capabilities, host.now()));
    host.screens.showDashboard();
  } catch (error) {
    setBanner(`${text("error")}: ${describeFailure(error)}`);
    host.screens.showWelcome();
  }
}

/** Ends the current session: banner, no session, welcome screen. */
export function endSession() {
  if (currentSession) setBanner(text("sessionEnded", currentSession.code));
  setSession(null);
  host.screens.showWelcome();
}

function withoutSynced(record) {
  const { synced, ...rest } = record;
  void synced;
  return rest;
}

function onSyncError(session, batch, error) {
  if (error.offline) {
    setBanner(text("offline"));
  } else if (error.code === "SESSION_EXPIRED" || error.code === "SESSION_LOCKED") {
    setSession({ ...currentSession, terminal: error.code === "SESSION_EXPIRED" ? "EXPIRED" : "LOCKED" });
  } else if (Array.isArray(error.issues) && error.issues.length > 0) {
    const at = new Date(host.now()).toISOString();
    setSession(applyRejections(currentSession, batch, error.issues, at));
    const listed = error.issues.map((issue) => `${issue.testCode} (${issue.code})`).join(", ");
    setBanner(`${text("rejected")}: ${listed}`);
  } else {
    setBanner(`${text("error")}: ${error.code}`);
  }
}

/**
 * Uploads the unsynced results, 60 at a time, until none is left, the
 * server refuses, or a round marks nothing synced. Backend errors end up in
 * the banner; only other failures reach the caller.
 */
export async function syncResults() {
  for (;;) {
    const session = currentSession;
    if (!session || session.submitted || session.terminal) return;
    const batch = unsyncedResults(session).slice(0, syncBatchSize);
    if (batch.length === 0) return;

    let reply;
    try {
      reply = await apiRequest(
        "POST",
        sessionPath(session.sessionId, "results"),
        session.token,
        { results: batch.map(withoutSynced) },
        replyShapes.results,
      );
    } catch (error) {
      if (!(error instanceof ApiError)) throw error;
      if (stillCurrent(session)) onSyncError(session, batch, error);
      return;
    }
    if (!stillCurrent(session)) return;

    // Applied to the session as it is now: results recorded while the
    // request was on its way stay in the ledger, unsynced.
    const before = currentSession;
    const after = markSynced(before, [...reply.accepted, ...reply.duplicates]);
    setSession(after);
    setBanner("");

    // A reply that confirms none of the sent records would have the same
    // batch sent again and again; stop and leave them for the next call.
    const sent = new Set(batch.map((record) => record.clientResultId));
    const wasUnsynced = new Set(before.results.filter((r) => !r.synced && sent.has(r.clientResultId)).map((r) => r.clientResultId));
    const progressed = after.results.some((r) => r.synced && wasUnsynced.has(r.clientResultId));
    if (!progressed) return;
  }
}

/**
 * Validates and records a result, then uploads what is unsynced. Answers
 * true when recorded, false when there is no session or it has ended (then
 * the welcome screen is shown).
 */
export async function recordResult(result) {
  const session = currentSession;
  if (!session) return false;
  const now = host.now();
  if (isSessionStale(session, engineVersionTag, now)) {
    endSession();
    return false;
  }

  const offset = Number.isFinite(session.clockOffsetMs) ? session.clockOffsetMs : 0;
  const issues = [
    ...validateResult(result, now + offset),
    ...validatePlatformRules(host.currentPlatform(), result),
  ];
  let recorded = result;
  if (issues.length > 0 && (result.status === "PASS" || result.status === "FAIL")) {
    recorded = { ...result, status: "MANUAL_REVIEW", reasonCode: issues[0].code };
  }
  setSession(appendResult(session, recorded));

  // The result is in the ledger now. Whatever goes wrong with the upload
  // must not look like a failure to record, or the caller would record the
  // test a second time over the real verdict.
  try {
    await syncResults();
  } catch (error) {
    setBanner(`${text("error")}: ${errorText(error)}`);
  }
  return true;
}

/**
 * Submits the session with its hash and shows the result screen. A session
 * the server has locked or expired is ended instead, as the next result
 * would end it. Fails with `ApiError` ("Offline", NETWORK) while results are
 * still unsent, or with the backend's error.
 */
export async function submitSession() {
  const started = currentSession;
  if (!started) return;
  await syncResults();
  const session = currentSession;
  if (!session || session.sessionId !== started.sessionId) return;
  // No upload goes out for a terminal session any more: its unsent results
  // would stay unsent for good, and the network is not to blame.
  if (session.terminal && !session.submitted) {
    endSession();
    return;
  }
  if (unsyncedResults(session).length > 0) throw new ApiError("Offline", "NETWORK", 0);

  const body = { submissionHash: computeSubmissionHash(session) };
  if (typeof session.variantId === "string" && session.variantId !== "") body.variantId = session.variantId;
  const reply = await apiRequest("POST", sessionPath(session.sessionId, "submit"), session.token, body);
  if (!stillCurrent(session)) return;
  setSession({ ...currentSession, submitted: reply });
  setBanner("");
  host.screens.showResult(reply);
}

/**
 * Files the buy-back request of the current session and keeps it as the
 * session's `request`. Answers the `SellRequest`; fails with `ApiError`, or
 * an Error when there is no session.
 */
export async function sendSellRequest(body) {
  const session = currentSession;
  if (!session) throw new Error("no current session");
  const sellRequest = await postSellRequest(session.sessionId, session.token, body);
  if (stillCurrent(session)) setSession({ ...currentSession, request: sellRequest });
  return sellRequest;
}
