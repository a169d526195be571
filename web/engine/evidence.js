// Minimum durations and evidence rules.
//
// A PASS is only believed when its metrics carry the evidence below, and a
// PASS or FAIL reported faster than a person could do the test is refused.
// Rules read metrics through typed getters: a member of the wrong type (a
// number given as text, NaN, an infinity) counts as absent, and so does every
// member when the metrics themselves are absent.

import { isRecord } from "./values.js";

function table(entries) {
  return Object.freeze(Object.assign(Object.create(null), entries));
}

/** Least plausible duration in milliseconds per code; codes not listed have 0. */
export const minimumDurationsMs = table({
  DISPLAY_TOUCH_GRID: 4000,
  DISPLAY_COLORS: 3000,
  DISPLAY_MULTITOUCH: 500,
  AUDIO_SPEAKER: 1500,
  AUDIO_EARPIECE: 1500,
  AUDIO_MICROPHONE: 1000,
  HAPTICS_VIBRATION: 1000,
  SENSOR_ACCELEROMETER: 1000,
  SENSOR_GYROSCOPE: 1000,
  SENSOR_MAGNETOMETER: 1000,
  SENSOR_PROXIMITY: 300,
  BUTTON_VOLUME_UP: 200,
  BUTTON_VOLUME_DOWN: 200,
  CHARGING_PORT: 500,
  DESKTOP_KEYBOARD: 5000,
  DESKTOP_MEMORY_TEST: 2000,
  DESKTOP_GPU_RENDER: 4000,
  DESKTOP_TRACKPAD: 2000,
  DESKTOP_TRACKPAD_GESTURE: 1000,
  NET_ETHERNET: 300,
  DESKTOP_DISPLAY_TRUE_TONE: 3000,
  DESKTOP_KEYBOARD_BACKLIGHT: 2000,
  DESKTOP_TRACKPAD_FORCE: 1000,
  DESKTOP_PORT_USB: 500,
  DESKTOP_PORT_DISPLAY: 500,
  DESKTOP_PORT_SDCARD: 500,
  DESKTOP_PORT_AUDIO: 500,
});

/** The least plausible duration of `code` in milliseconds (0 when it has none). */
export function minimumDurationMs(code) {
  return (typeof code === "string" && minimumDurationsMs[code]) || 0;
}

// ---- typed getters -------------------------------------------------------

function member(metrics, key) {
  if (!isRecord(metrics)) return undefined;
  return Object.prototype.hasOwnProperty.call(metrics, key) ? metrics[key] : undefined;
}

/** The member as a finite number, or undefined. */
export function metricNumber(metrics, key) {
  const v = member(metrics, key);
  return typeof v === "number" && Number.isFinite(v) ? v : undefined;
}

/** The member as a boolean, or undefined. */
export function metricFlag(metrics, key) {
  const v = member(metrics, key);
  return typeof v === "boolean" ? v : undefined;
}

/** The member as a text, or undefined. */
export function metricText(metrics, key) {
  const v = member(metrics, key);
  return typeof v === "string" ? v : undefined;
}

// Short forms used by the rules: n = number or 0, nq = number or undefined
// (a comparison with undefined is false), f = flag present and true,
// t = non-empty text or undefined.
const n = (m, k) => metricNumber(m, k) ?? 0;
const nq = metricNumber;
const f = (m, k) => metricFlag(m, k) === true;
const t = (m, k) => {
  const v = metricText(m, k);
  return v === undefined || v === "" ? undefined : v;
};
// "== 0" in a rule requires the member to be present.
const isZero = (m, k) => metricNumber(m, k) === 0;

// ---- shared rules --------------------------------------------------------

function cameraFramesRule(m) {
  return n(m, "framesReceived") >= 5 ? null : "NO_FRAMES";
}

/** Microphone levels: also called by the microphone page to choose PASS or INCONCLUSIVE. */
export function microphoneLevelsRule(m) {
  const speech = nq(m, "speechDbfs");
  const floor = nq(m, "noiseFloorDbfs");
  if (speech === undefined || floor === undefined) return "MISSING_LEVELS";
  if (speech < -55) return "SIGNAL_TOO_QUIET";
  return speech - floor >= 12 ? null : "NO_SIGNAL_ABOVE_FLOOR";
}

function toneChallengeRule(m) {
  const expected = nq(m, "challengeExpected");
  if (expected === undefined) return null;
  if (expected < 1 || expected > 3 || n(m, "tonesPlayed") < expected) return "TONES_NOT_PLAYED";
  return nq(m, "challengeAnswer") === expected ? null : "CHALLENGE_MISMATCH";
}

function soundQualityRule(m) {
  if (nq(m, "challengeExpected") === undefined) return null;
  if (n(m, "qualityTones") < 3) return "SOUND_QUALITY_NOT_PLAYED";
  return t(m, "qualityAnswer") === "CLEAR" ? null : "SOUND_QUALITY_NOT_CLEAR";
}

function portAttachRule(m) {
  return f(m, "attachObserved") && n(m, "countAfter") > n(m, "countBefore") ? null : "NO_ATTACH_OBSERVED";
}

const oneOf = (value, ...allowed) => value !== undefined && allowed.includes(value);

// ---- per-code rules ------------------------------------------------------

/**
 * Evidence rule per test code: a function of the metrics answering null when
 * the evidence suffices, else one failure code. Codes without a rule need no
 * evidence beyond what the validator checks.
 */
export const evidenceRules = table({
  IDENTITY_MODEL: (m) => (t(m, "hardwareModel") ? null : "MISSING_HARDWARE_MODEL"),

  DISPLAY_COLORS: (m) => (n(m, "screensShown") >= 5 ? null : "TOO_FEW_SCREENS"),

  CAMERA_FRONT: cameraFramesRule,

  AUDIO_MICROPHONE: microphoneLevelsRule,

  AUDIO_SPEAKER: (m) => {
    if (!f(m, "tonePlayed")) return "TONE_NOT_PLAYED";
    return toneChallengeRule(m) ?? soundQualityRule(m);
  },

  NET_WIFI: (m) => (f(m, "wifiInterface") && f(m, "reachable") ? null : "WIFI_NOT_REACHABLE"),

  NET_BLUETOOTH: (m) => (f(m, "poweredOn") && n(m, "devicesFound") >= 1 ? null : "NO_BLE_DEVICE_FOUND"),

  BIOMETRIC_AUTH: (m) => (t(m, "outcome") === "AUTH_SUCCESS" ? null : "NOT_AUTHENTICATED"),

  BATTERY_STATUS: (m) => (nq(m, "levelPercent") !== undefined ? null : "MISSING_LEVEL"),

  CHARGING_PORT: (m) => (f(m, "sawPluggedTransition") ? null : "NO_PLUG_TRANSITION"),

  DESKTOP_SYSTEM: (m) =>
    t(m, "cpuBrand") && n(m, "memoryBytes") > 0 && n(m, "cpuCores") > 0 ? null : "MISSING_SYSTEM_INFO",

  DESKTOP_CPU: (m) => (t(m, "cpuBrand") && n(m, "logicalCores") > 0 ? null : "MISSING_CPU_INFO"),

  DESKTOP_MEMORY: (m) => (n(m, "totalBytes") > 0 ? null : "MISSING_MEMORY_INFO"),

  DESKTOP_GPU: (m) => (n(m, "gpuCount") >= 1 ? null : "NO_GPU_DETECTED"),

  DESKTOP_STORAGE: (m) => (n(m, "disks") >= 1 && n(m, "totalBytes") > 0 ? null : "NO_DISK_DETECTED"),

  DESKTOP_MEMORY_TEST: (m) =>
    n(m, "testedMb") >= 256 && n(m, "passes") >= 1 && isZero(m, "errors") ? null : "MEMORY_TEST_INCOMPLETE",

  DESKTOP_GPU_RENDER: (m) =>
    n(m, "frames") >= 60 && isZero(m, "pixelMismatches") && metricFlag(m, "contextLost") === false
      ? null
      : "RENDER_NOT_VERIFIED",

  DESKTOP_STRESS: (m) => {
    if (n(m, "activeSec") < 60 || n(m, "threads") < 1 || n(m, "iterations") < 1) return "LOAD_TOO_SHORT";
    // An absent error counter proves nothing, so it counts as not 0.
    if (!isZero(m, "computeErrors") || !isZero(m, "memoryErrors")) return "LOAD_ERRORS";
    const speedLimit = nq(m, "cpuSpeedLimitMin");
    if (
      oneOf(t(m, "thermalStateMax"), "SERIOUS", "CRITICAL") ||
      (speedLimit !== undefined && speedLimit < 60) ||
      n(m, "throughputDropPercent") >= 60
    ) {
      return "THROTTLING_IS_REVIEW";
    }
    return null;
  },

  DESKTOP_STORAGE_IO: (m) =>
    n(m, "sizeMb") >= 64 &&
    metricFlag(m, "verified") === true &&
    isZero(m, "mismatchedChunks") &&
    t(m, "ioError") === undefined
      ? null
      : "STORAGE_IO_NOT_VERIFIED",

  DESKTOP_STORAGE_HEALTH: (m) => {
    if (n(m, "drivesReported") < 1) return "NO_HEALTH_DATA";
    if (n(m, "drivesUnknown") > 0) return "HEALTH_UNKNOWN";
    return n(m, "drivesFailing") === 0 ? null : "DRIVE_FAILING";
  },

  DESKTOP_BATTERY_HEALTH: (m) =>
    t(m, "condition") === "NORMAL" &&
    (nq(m, "osMaxCapacityPercent") !== undefined || nq(m, "estimatedHealthPercent") !== undefined)
      ? null
      : "NO_HEALTH_READING",

  DESKTOP_THERMAL: (m) => (oneOf(t(m, "thermalState"), "NOMINAL", "FAIR") ? null : "THERMAL_NOT_NOMINAL"),

  DESKTOP_DISPLAY_INFO: (m) => (n(m, "displays") >= 1 ? null : "NO_DISPLAY_DETECTED"),

  DESKTOP_DISPLAY_TRUE_TONE: (m) =>
    f(m, "whiteScreenShown") && t(m, "answer") === "TINT_CHANGED" ? null : "TRUE_TONE_NOT_CONFIRMED",

  DESKTOP_PARTS_HISTORY: (m) => (oneOf(t(m, "answer"), "NO_ENTRY", "GENUINE") ? null : "PARTS_NOT_CONFIRMED"),

  DESKTOP_ACCOUNT_LOCK: (m) => {
    if (!oneOf(t(m, "activationLock"), "DISABLED", "NOT_APPLICABLE")) return "ACTIVATION_LOCK_NOT_OFF";
    return metricFlag(m, "mdmEnrolled") === false && metricFlag(m, "depEnrolled") !== true
      ? null
      : "DEVICE_MANAGEMENT_NOT_CLEAR";
  },

  DESKTOP_KEYBOARD: (m) => {
    const total = n(m, "keysTotal");
    const fnKeys = n(m, "fnKeysConfirmed");
    if (fnKeys < 0 || fnKeys > 13) return "KEYS_INCOMPLETE";
    return total >= 40 && n(m, "keysPressed") + fnKeys === total ? null : "KEYS_INCOMPLETE";
  },

  DESKTOP_TRACKPAD: (m) => {
    const cellsTotal = nq(m, "surfaceCellsTotal");
    if (cellsTotal !== undefined) {
      // A touch surface was used: every cell must have been touched.
      if (cellsTotal < 12 || nq(m, "surfaceCellsTouched") !== cellsTotal) return "SURFACE_INCOMPLETE";
    } else {
      const zonesTotal = n(m, "zonesTotal");
      if (zonesTotal < 9 || nq(m, "zonesVisited") !== zonesTotal) return "ZONES_INCOMPLETE";
    }
    if (n(m, "leftClicks") < 1 || n(m, "rightClicks") < 1) return "CLICKS_MISSING";
    return f(m, "scrolledUp") && f(m, "scrolledDown") ? null : "SCROLL_MISSING";
  },

  DESKTOP_TRACKPAD_GESTURE: (m) =>
    f(m, "pinchSeen") && f(m, "horizontalScrollSeen") ? null : "GESTURES_INCOMPLETE",

  DESKTOP_TRACKPAD_FORCE: (m) => {
    if (!(f(m, "clickSeen") && f(m, "forceClickSeen"))) return "FORCE_STAGES_MISSING";
    if (!(nq(m, "cornersTotal") === 4 && nq(m, "cornersClicked") === 4 && nq(m, "cornersForceClicked") === 4)) {
      return "FORCE_CORNERS_INCOMPLETE";
    }
    return f(m, "hapticConfirmed") ? null : "HAPTIC_NOT_CONFIRMED";
  },

  DESKTOP_KEYBOARD_BACKLIGHT: (m) => (t(m, "answer") === "EVEN" ? null : "BACKLIGHT_NOT_CONFIRMED"),

  DESKTOP_PORT_USB: portAttachRule,
  DESKTOP_PORT_DISPLAY: portAttachRule,
  DESKTOP_PORT_SDCARD: portAttachRule,
  DESKTOP_PORT_AUDIO: portAttachRule,
});

/** The failure code of `code`'s evidence rule for `metrics`, or null (also when the code has no rule). */
export function evidenceFailure(code, metrics) {
  const rule = typeof code === "string" ? evidenceRules[code] : undefined;
  return rule ? rule(metrics) : null;
}
