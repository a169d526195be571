// Result validator.
//
// Lists what is wrong with a result before it enters the ledger; it never
// refuses or repairs anything itself. The recording step turns a PASS or FAIL
// with any issue into MANUAL_REVIEW whose reason is the first issue's code,
// so the order in which the checks run is part of the behaviour.

import { biometricOutcomes, catalogueItem, cosmeticGrades, resultStatuses } from "./catalogue.js";
import { evidenceFailure, metricFlag, metricNumber, metricText, minimumDurationMs } from "./evidence.js";
import { parseIsoTime } from "./iso-time.js";

/** Completion times up to this far ahead of "now" are tolerated (clock skew). */
export const FUTURE_TOLERANCE_MS = 120_000;
/** A PASS or FAIL that took longer than this is not believed. */
export const MAX_TEST_DURATION_MS = 1_800_000;
/** Largest JSON text of `metrics`, in UTF-16 code units. */
export const MAX_METRICS_CHARS = 16_000;

const GRANTED_STATES = new Set(["GRANTED", "LIMITED", "NOT_REQUIRED"]);
const DENIED_STATES = new Set(["DENIED", "RESTRICTED"]);

const issue = (testCode, code, message) => ({ testCode, code, message });

const n = (m, k) => metricNumber(m, k) ?? 0;
const t = (m, k) => {
  const v = metricText(m, k);
  return v === undefined || v === "" ? undefined : v;
};
const present = (v) => v !== undefined && v !== null && v !== "";

function toMillis(now) {
  if (now instanceof Date) return now.getTime();
  if (typeof now === "number" && Number.isFinite(now)) return now;
  return Date.now();
}

function hasMember(metrics, key) {
  return (
    metrics !== null &&
    typeof metrics === "object" &&
    Object.prototype.hasOwnProperty.call(metrics, key)
  );
}

// Rules that depend on the test code: which FAIL verdicts the rules accept as
// proven, and other per-code constraints.
function codeSpecificIssues(result, item, out) {
  const code = result.testCode;
  const status = result.status;
  const m = result.metrics;
  const isPass = status === "PASS";
  const isFail = status === "FAIL";

  switch (code) {
    case "BIOMETRIC_AUTH": {
      const outcome = t(m, "outcome");
      if (outcome !== undefined && !biometricOutcomes.includes(outcome)) {
        out.push(issue(code, "INVALID_BIOMETRIC_OUTCOME", "Unknown biometric outcome"));
      }
      if (isFail && ["NOT_ENROLLED", "LOCKED_OUT", "CANCELLED", "SUPPORTED"].includes(outcome)) {
        out.push(issue(code, "BIOMETRIC_FAIL_UNPROVEN", "Outcome is inconclusive, not FAIL"));
      }
      break;
    }
    case "NET_BLUETOOTH":
      if (isFail && metricFlag(m, "poweredOn") === true && n(m, "devicesFound") === 0) {
        out.push(issue(code, "BLE_EMPTY_IS_INCONCLUSIVE", "No nearby device is INCONCLUSIVE, not FAIL"));
      }
      break;
    case "NET_WIFI":
      if (isFail && result.reasonCode === "SSID_UNAVAILABLE") {
        out.push(issue(code, "SSID_IS_NOT_HARDWARE", "SSID restrictions are not a Wi-Fi failure"));
      }
      break;
    case "NET_GPS":
      if (hasMember(m, "latitude") || hasMember(m, "longitude")) {
        out.push(issue(code, "COORDINATES_NOT_ALLOWED", "Coordinates must not be submitted"));
      }
      break;
    case "BUTTON_POWER":
      if (
        isPass &&
        result.confirmedBy !== "STAFF" &&
        !(metricFlag(m, "sawBackground") === true && metricFlag(m, "sawActive") === true)
      ) {
        out.push(
          issue(
            code,
            "POWER_LIFECYCLE_NOT_OBSERVED",
            "Customer PASS needs an observed lock / unlock (or staff confirmation)",
          ),
        );
      }
      break;
    case "DESKTOP_STORAGE_HEALTH":
      if (isFail && n(m, "drivesFailing") < 1) {
        out.push(issue(code, "STORAGE_FAIL_UNPROVEN", "No drive reported a failing health status"));
      }
      break;
    case "DESKTOP_MEMORY_TEST":
      if (isFail && n(m, "errors") < 1) {
        out.push(issue(code, "MEMORY_FAIL_UNPROVEN", "Only a verified pattern mismatch is a RAM FAIL"));
      }
      break;
    case "DESKTOP_GPU_RENDER":
      if (isFail && n(m, "pixelMismatches") < 1 && metricFlag(m, "contextLost") !== true) {
        out.push(issue(code, "GPU_FAIL_UNPROVEN", "Only wrong pixels or a lost GPU context is a GPU FAIL"));
      }
      break;
    case "DESKTOP_BATTERY_HEALTH":
      if (isFail && t(m, "condition") !== "SERVICE") {
        out.push(issue(code, "BATTERY_FAIL_UNPROVEN", "Only an OS service condition is a battery FAIL"));
      }
      break;
    case "DESKTOP_THERMAL":
      if (isFail) {
        out.push(issue(code, "THERMAL_IS_REVIEW", "Thermal pressure is MANUAL_REVIEW, not FAIL"));
      }
      break;
    case "DESKTOP_STRESS":
      if (isFail && n(m, "computeErrors") < 1 && n(m, "memoryErrors") < 1) {
        out.push(
          issue(
            code,
            "LOAD_FAIL_UNPROVEN",
            "Only a wrong computed answer or a RAM mismatch under load is a FAIL (throttling is MANUAL_REVIEW)",
          ),
        );
      }
      break;
    case "DESKTOP_STORAGE_IO":
      if (isFail && n(m, "mismatchedChunks") < 1 && !["READ", "WRITE", "SYNC"].includes(t(m, "ioError"))) {
        out.push(
          issue(
            code,
            "STORAGE_IO_FAIL_UNPROVEN",
            "Only data that came back different or a failed read / write is a FAIL (a slow drive is MANUAL_REVIEW)",
          ),
        );
      }
      break;
    case "DESKTOP_ACCOUNT_LOCK":
      if (isFail) {
        out.push(
          issue(
            code,
            "ACCOUNT_LOCK_IS_REVIEW",
            "An account / management lock is a staff matter (MANUAL_REVIEW), not a hardware FAIL",
          ),
        );
      }
      break;
    case "IDENTITY_IMEI":
      if (isPass) {
        out.push(issue(code, "IMEI_NEEDS_STAFF", "IMEI is verified by staff (MANUAL_REVIEW until then)"));
      }
      break;
    default:
      break;
  }

  if (item.section === "COSMETIC" && (isPass || isFail)) {
    const grade = t(m, "grade");
    if (grade === undefined || !cosmeticGrades.includes(grade)) {
      out.push(issue(code, "GRADE_REQUIRED", "Cosmetic result needs a grade"));
    }
  }
}

// Length of the ordinary JSON text of the metrics in UTF-16 code units, or
// -1 when they have no JSON text (a BigInt or a cycle; the ledger refuses
// such metrics when the result is appended).
function metricsJsonLength(metrics) {
  try {
    const text = JSON.stringify(metrics);
    return typeof text === "string" ? text.length : -1;
  } catch {
    return -1;
  }
}

/**
 * The list of issues of `result`, in the order they were found.
 * `now` is the server-adjusted current time (ms or Date); the local clock when absent.
 */
export function validateResult(result, now) {
  const r = result ?? {};
  const code = r.testCode;
  const item = catalogueItem(code);
  if (!item) return [issue(code, "UNKNOWN_TEST", "Unknown test code")];

  const out = [];
  const status = r.status;
  const verdict = status === "PASS" || status === "FAIL";

  if (!resultStatuses.includes(status)) out.push(issue(code, "INVALID_STATUS", "Invalid status"));

  const started = parseIsoTime(r.startedAt);
  const completed = parseIsoTime(r.completedAt);
  if (Number.isNaN(started) || Number.isNaN(completed)) {
    out.push(issue(code, "INVALID_TIME", "Invalid timestamps"));
  } else {
    const duration = completed - started;
    if (completed < started) out.push(issue(code, "TIME_REVERSED", "completedAt before startedAt"));
    if (completed > toMillis(now) + FUTURE_TOLERANCE_MS) {
      out.push(issue(code, "TIME_IN_FUTURE", "completedAt in the future"));
    }
    if (verdict && duration < minimumDurationMs(code)) {
      out.push(issue(code, "TOO_FAST", "Test completed faster than humanly possible"));
    }
    if (verdict && duration > MAX_TEST_DURATION_MS) {
      out.push(issue(code, "TOO_SLOW", "Test ran too long — use MANUAL_REVIEW"));
    }
  }

  if (status === "PERMISSION_DENIED") {
    if (!item.permission) out.push(issue(code, "NO_PERMISSION_NEEDED", "Test needs no permission"));
    if (present(r.permissionState) && !DENIED_STATES.has(r.permissionState)) {
      out.push(issue(code, "PERMISSION_STATE_MISMATCH", "Permission was not denied"));
    }
  }

  if (verdict) {
    if (
      (item.method === "ASSISTED" || item.method === "MANUAL") &&
      (!present(r.confirmedBy) || r.confirmedBy === "NONE")
    ) {
      out.push(issue(code, "CONFIRMATION_REQUIRED", "Assisted / manual result needs a confirmer"));
    }
    if (
      item.permission &&
      item.permission !== "BIOMETRIC" &&
      present(r.permissionState) &&
      !GRANTED_STATES.has(r.permissionState)
    ) {
      out.push(issue(code, "PERMISSION_NOT_GRANTED", "Verdict without the permission"));
    }
  }

  if (status === "PASS") {
    const failure = evidenceFailure(code, r.metrics);
    if (failure) out.push(issue(code, failure, "PASS without the required evidence"));
  }

  codeSpecificIssues(r, item, out);

  if (r.metrics !== undefined && r.metrics !== null && metricsJsonLength(r.metrics) > MAX_METRICS_CHARS) {
    out.push(issue(code, "METRICS_TOO_LARGE", "Metrics exceed 16 KB"));
  }

  return out;
}

/**
 * Platform-dependent issues of `result` on `platform`. Their rules concern the
 * charging port of the phone platforms and the fingerprint sensor of the other
 * desktop platform, none of which this application runs, so no platform
 * yields an issue here.
 */
export function validatePlatformRules(platform, result) {
  void platform;
  void result;
  return [];
}
