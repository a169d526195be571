// Deep-test verdicts: the four items that exercise the hardware instead of
// reading the inventory. The memory, load and storage tests run natively and
// answer a record through their commands; the GPU render test runs in the
// page. Each function here turns one such record into the fields a test hands
// to the runner (`status`, `reasonCode` unless PASS, `metrics`).
//
// The metrics are hashed into the submission, so every key set is fixed. As
// with the automatic verdicts, a member marked "or null" is always written,
// and any other member is copied only when the record carries it (null
// included). The functions are pure and total: a record with every counter at
// zero, or no record at all, gives INCONCLUSIVE, never an exception.

import { copy, copyOrNull, isNumber, verdict } from "./verdict-fields.js";
import { isRecord } from "./values.js";

/** Active load time the load page waits for before it stops the run. */
export const loadTestDurationMs = 65_000;

// The load counts as long enough from this much active time, so a run that
// ends by itself a little before `loadTestDurationMs` still qualifies.
const LOAD_MIN_ACTIVE_MS = 60_000;

// A memory test on less than this many MB proves too little.
const MEMORY_MIN_TESTED_MB = 256;

// The storage test writes 64 or 256 MB when it completes.
const STORAGE_MIN_SIZE_MB = 64;

// Uncached speeds below these are worth a look by staff (MB/s).
const STORAGE_SLOW_READ_MBPS = 40;
const STORAGE_SLOW_WRITE_MBPS = 15;

// Lowest processor speed limit (percent) that is not called throttling.
const CPU_SPEED_LIMIT_MIN_PERCENT = 60;

// A fall in work rate from this many percent counts as a collapse.
const THROUGHPUT_COLLAPSE_PERCENT = 60;

// Fewer frames than this are too short a render run to judge.
const RENDER_MIN_FRAMES = 60;

const SOFTWARE_RENDERER_MARKS = ["swiftshader", "basic render", "warp", "llvmpipe", "softpipe", "software"];

/** The catalogue codes judged here, in the order the run queue meets them. */
export const deepTestCodes = Object.freeze([
  "DESKTOP_MEMORY_TEST",
  "DESKTOP_GPU_RENDER",
  "DESKTOP_STORAGE_IO",
  "DESKTOP_STRESS",
]);

// A counter as a number; anything else counts as 0, so a missing figure can
// never make an unfinished test look long or large enough.
function num(value) {
  return isNumber(value) ? value : 0;
}

function setText(value) {
  return typeof value === "string" && value !== "";
}

function eventsRecord(events) {
  return isRecord(events) ? events : null;
}

/**
 * The operating system's event counters as metrics: with an events record
 * its window and eight counters, copied as they are; without one, nothing.
 */
export function osEventMetrics(events) {
  const e = eventsRecord(events);
  const m = {};
  if (!e) return m;
  copy(m, "eventWindowDays", e, "windowDays");
  copy(m, "wheaMemoryCorrected", e);
  copy(m, "wheaCpuCorrected", e);
  copy(m, "wheaPcieCorrected", e);
  copy(m, "wheaFatal", e);
  copy(m, "memoryDiagnosticClean", e);
  copy(m, "memoryDiagnosticErrors", e);
  copy(m, "gpuDriverResets", e);
  copy(m, "unexpectedShutdowns", e);
  return m;
}

/**
 * Whether a WebGL renderer name is a software rasteriser (any letter case);
 * false for an empty or missing name.
 */
export function isSoftwareRenderer(name) {
  if (typeof name !== "string" || name === "") return false;
  const lower = name.toLowerCase();
  return SOFTWARE_RENDERER_MARKS.some((mark) => lower.includes(mark));
}

/** The verdict of a `memory_test` record, with the report's events value. */
export function memoryTestVerdict(result, events = null) {
  const r = isRecord(result) ? result : {};
  const e = eventsRecord(events);
  const m = {};
  copy(m, "testedMb", r);
  copy(m, "totalMb", r);
  copy(m, "availableMb", r);
  copy(m, "passes", r);
  copyOrNull(m, "rounds", r);
  copy(m, "patternsPlanned", r);
  copy(m, "errors", r);
  copy(m, "threads", r);
  copy(m, "durationMs", r);
  copy(m, "stoppedByDeadline", r);
  // `allocationFailed` decides below but is not part of the evidence.
  Object.assign(m, osEventMetrics(e));

  if (r.allocationFailed === true) return verdict("INCONCLUSIVE", "MEMORY_ALLOCATION_REFUSED", m);
  if (num(r.errors) > 0) return verdict("FAIL", "MEMORY_PATTERN_ERRORS", m);
  if (e && num(e.memoryDiagnosticErrors) > 0) {
    return verdict("MANUAL_REVIEW", "WINDOWS_MEMORY_DIAGNOSTIC_ERRORS", m);
  }
  if (e && (num(e.wheaMemoryCorrected) > 0 || num(e.wheaFatal) > 0)) {
    return verdict("MANUAL_REVIEW", "HARDWARE_ERRORS_LOGGED", m);
  }
  const tested = num(r.testedMb);
  if (num(r.passes) < 1 || tested < MEMORY_MIN_TESTED_MB) {
    return verdict("INCONCLUSIVE", tested === 0 ? "MEMORY_TOO_LOW_TO_TEST" : "MEMORY_TEST_INCOMPLETE", m);
  }
  return verdict("PASS", null, m);
}

/** The verdict of the final `StressStatus` (the one `stress_stop` answers). */
export function loadTestVerdict(status) {
  const s = isRecord(status) ? status : {};
  const m = {};
  copy(m, "threads", s);
  if (isNumber(s.activeMs)) m.activeSec = Math.floor(s.activeMs / 1000);
  if (isNumber(s.pausedMs)) m.pausedSec = Math.round(s.pausedMs / 1000);
  copy(m, "iterations", s);
  copy(m, "computeErrors", s);
  copy(m, "memoryMb", s);
  copy(m, "memoryPasses", s);
  copy(m, "memoryErrors", s);
  copy(m, "throughputStart", s);
  copy(m, "throughputMin", s);
  copy(m, "throughputDropPercent", s);
  copy(m, "thermalStateMax", s);
  copy(m, "cpuSpeedLimitMin", s);
  copy(m, "maxTemperatureC", s);
  copy(m, "stoppedByLimit", s);

  if (num(s.computeErrors) > 0) return verdict("FAIL", "COMPUTE_ERRORS_UNDER_LOAD", m);
  if (num(s.memoryErrors) > 0) return verdict("FAIL", "MEMORY_ERRORS_UNDER_LOAD", m);
  if (num(s.activeMs) < LOAD_MIN_ACTIVE_MS || num(s.iterations) < 1 || num(s.threads) < 1) {
    return verdict("INCONCLUSIVE", "LOAD_TOO_SHORT", m);
  }
  if (s.thermalStateMax === "SERIOUS" || s.thermalStateMax === "CRITICAL") {
    return verdict("MANUAL_REVIEW", "THERMAL_PRESSURE_UNDER_LOAD", m);
  }
  if (isNumber(s.cpuSpeedLimitMin) && s.cpuSpeedLimitMin < CPU_SPEED_LIMIT_MIN_PERCENT) {
    return verdict("MANUAL_REVIEW", "CPU_SPEED_LIMITED_UNDER_LOAD", m);
  }
  if (num(s.throughputDropPercent) >= THROUGHPUT_COLLAPSE_PERCENT) {
    return verdict("MANUAL_REVIEW", "WORK_RATE_COLLAPSED", m);
  }
  return verdict("PASS", null, m);
}

const FAILED_IO_STAGES = new Set(["READ", "WRITE", "SYNC"]);

/** The verdict of a `storage_io_test` record. */
export function storageIoVerdict(result) {
  const r = isRecord(result) ? result : {};
  const m = {};
  for (const key of [
    "sizeMb", "writeMbps", "readMbps", "verified", "mismatchedChunks",
    "ioError", "cacheBypassed", "freeMb", "durationMs", "skipped",
  ]) {
    copy(m, key, r);
  }

  if (num(r.mismatchedChunks) > 0) return verdict("FAIL", "STORAGE_DATA_MISMATCH", m);
  if (FAILED_IO_STAGES.has(r.ioError)) return verdict("FAIL", `STORAGE_${r.ioError}_ERROR`, m);
  const skipped = setText(r.skipped);
  const ioError = setText(r.ioError);
  if (skipped || ioError || num(r.sizeMb) < STORAGE_MIN_SIZE_MB || r.verified !== true) {
    const reason = skipped ? r.skipped : ioError ? "STORAGE_TEMP_FILE_UNAVAILABLE" : "STORAGE_IO_INCOMPLETE";
    return verdict("INCONCLUSIVE", reason, m);
  }
  // Speeds mean something only when the system's file cache was bypassed; a
  // cached run is never called slow.
  const slow =
    (isNumber(r.readMbps) && r.readMbps < STORAGE_SLOW_READ_MBPS) ||
    (isNumber(r.writeMbps) && r.writeMbps < STORAGE_SLOW_WRITE_MBPS);
  if (r.cacheBypassed === true && slow) return verdict("MANUAL_REVIEW", "STORAGE_SLOW", m);
  return verdict("PASS", null, m);
}

/**
 * The verdict of the page's render test: its result, or null when the page
 * has no WebGL2, with the report's events value.
 */
export function gpuRenderVerdict(result, events = null) {
  const e = eventsRecord(events);
  if (!isRecord(result)) return verdict("INCONCLUSIVE", "WEBGL_UNAVAILABLE", osEventMetrics(e));
  const r = result;
  const m = {};
  for (const key of ["frames", "fps", "pixelMismatches", "contextLost", "renderer", "highPerformance", "durationMs"]) {
    copy(m, key, r);
  }
  Object.assign(m, osEventMetrics(e));

  if (num(r.pixelMismatches) > 0) return verdict("FAIL", "GPU_RENDER_ERRORS", m);
  if (r.contextLost === true) return verdict("MANUAL_REVIEW", "GPU_CONTEXT_LOST", m);
  if (isSoftwareRenderer(r.renderer)) return verdict("INCONCLUSIVE", "SOFTWARE_RENDERER", m);
  if (e && (num(e.gpuDriverResets) > 0 || num(e.wheaPcieCorrected) > 0)) {
    return verdict("MANUAL_REVIEW", "GPU_DRIVER_RESETS_LOGGED", m);
  }
  if (num(r.frames) < RENDER_MIN_FRAMES) return verdict("INCONCLUSIVE", "RENDER_TOO_SHORT", m);
  return verdict("PASS", null, m);
}
