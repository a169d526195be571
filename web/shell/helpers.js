// Small shared helpers of the page shell: the server-adjusted clock, sleep,
// the platform and capability lists the pages judge by, and the one shared
// hardware-report read.
import { state } from "./state.js";
import { invoke } from "./ipc.js";
import { nativeCommands } from "./native-commands.js";
import { whileRunShown, leftRun } from "./run-scope.js";

// The current time on the server's clock (local clock plus the session's
// offset) as an ISO-8601 UTC text with milliseconds. Every result time is
// made with it.
export function serverNowIso(nowMs = Date.now()) {
  const offset = Number(state.currentSession?.clockOffsetMs);
  return new Date(nowMs + (Number.isFinite(offset) ? offset : 0)).toISOString();
}

// A pause. In a run whose screens another screen has taken it ends at once
// with the run's `leftRun` rejection, so that a page waiting between two
// steps goes no further.
export function sleep(ms) {
  return whileRunShown(() => new Promise((resolve) => setTimeout(resolve, ms)));
}

// One reading raced against the owner's buttons: `pressed` settles as
// `{ pressed: true }` on the first press. Answers that, or `{ value }` with
// the reading (null when it failed). A reading abandoned for a press is left
// to finish on its own and its answer is ignored. A reading refused because
// the run's screens are gone rejects with that refusal: it is no failed
// reading to go on from.
export function readingOrPress(read, pressed) {
  const reading = Promise.resolve()
    .then(read)
    .then(
      (value) => ({ value }),
      (error) => (error === leftRun ? Promise.reject(error) : { value: null }),
    );
  return Promise.race([reading, pressed]);
}

export function currentPlatform() {
  const platform = state.currentReport?.identity?.value?.platform;
  if (state.currentReport?.identity?.value && platform) return platform;
  const agent = globalThis.navigator?.userAgent ?? "";
  return agent.includes("Windows") ? "WINDOWS" : "MACOS";
}

export function currentCapabilities() {
  const fromSession = state.currentSession?.capabilities;
  if (Array.isArray(fromSession)) return fromSession;
  const fromReport = state.currentReport?.capabilities;
  if (Array.isArray(fromReport)) return fromReport;
  return [];
}

// The hardware report. A held report answers at once unless `force`; every
// caller during one read shares its single command call, even a forcing one.
// A failed read keeps the previous report and rejects for every waiter.
export function loadReport(force = false) {
  if (state.currentReport && !force) return Promise.resolve(state.currentReport);
  if (!state.pendingReport) {
    const read = Promise.resolve()
      .then(() => nativeCommands.hardwareReport())
      .then((report) => {
        state.currentReport = report;
        state.currentReportAt = Date.now();
        return report;
      });
    state.pendingReport = read;
    const clear = () => {
      if (state.pendingReport === read) state.pendingReport = null;
    };
    read.then(clear, clear);
  }
  return state.pendingReport;
}

// Reporting hook of the self-run mode, which the page never enters.
export function autopilotReport(line, finished = false) {
  return Promise.resolve()
    .then(() => invoke("autopilot_report", { line: String(line), finished: Boolean(finished) }))
    .catch(() => null);
}
