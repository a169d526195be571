import { test } from "node:test";
import assert from "node:assert/strict";
import { evidenceFailure, evidenceRules, microphoneLevelsRule, minimumDurationMs, minimumDurationsMs } from "./evidence.js";
import { testCatalogue } from "./catalogue.js";

// Each row: code, metrics, expected failure (null = evidence suffices).
// For every rule the passing edge sits next to the failing one.
const ok = {
  IDENTITY_MODEL: { hardwareModel: "MacBookPro18,1" },
  DISPLAY_COLORS: { screensShown: 5 },
  CAMERA_FRONT: { framesReceived: 5 },
  AUDIO_MICROPHONE: { speechDbfs: -40, noiseFloorDbfs: -60 },
  AUDIO_SPEAKER: { tonePlayed: true, challengeExpected: 2, tonesPlayed: 2, challengeAnswer: 2, qualityTones: 3, qualityAnswer: "CLEAR" },
  NET_WIFI: { wifiInterface: true, reachable: true },
  NET_BLUETOOTH: { poweredOn: true, devicesFound: 1 },
  BIOMETRIC_AUTH: { outcome: "AUTH_SUCCESS" },
  BATTERY_STATUS: { levelPercent: 0 },
  CHARGING_PORT: { sawPluggedTransition: true },
  DESKTOP_SYSTEM: { cpuBrand: "Apple M1", memoryBytes: 1, cpuCores: 1 },
  DESKTOP_CPU: { cpuBrand: "Apple M1", logicalCores: 1 },
  DESKTOP_MEMORY: { totalBytes: 1 },
  DESKTOP_GPU: { gpuCount: 1 },
  DESKTOP_STORAGE: { disks: 1, totalBytes: 1 },
  DESKTOP_MEMORY_TEST: { testedMb: 256, passes: 1, errors: 0 },
  DESKTOP_GPU_RENDER: { frames: 60, pixelMismatches: 0, contextLost: false },
  DESKTOP_STRESS: {
    activeSec: 60, threads: 1, iterations: 1, computeErrors: 0, memoryErrors: 0,
    thermalStateMax: "FAIR", cpuSpeedLimitMin: 60, throughputDropPercent: 59,
  },
  DESKTOP_STORAGE_IO: { sizeMb: 64, verified: true, mismatchedChunks: 0, ioError: null },
  DESKTOP_STORAGE_HEALTH: { drivesReported: 1, drivesUnknown: 0, drivesFailing: 0 },
  DESKTOP_BATTERY_HEALTH: { condition: "NORMAL", osMaxCapacityPercent: 91 },
  DESKTOP_THERMAL: { thermalState: "NOMINAL" },
  DESKTOP_DISPLAY_INFO: { displays: 1 },
  DESKTOP_DISPLAY_TRUE_TONE: { whiteScreenShown: true, answer: "TINT_CHANGED" },
  DESKTOP_PARTS_HISTORY: { answer: "NO_ENTRY" },
  DESKTOP_ACCOUNT_LOCK: { activationLock: "DISABLED", mdmEnrolled: false },
  DESKTOP_KEYBOARD: { keysTotal: 40, keysPressed: 27, fnKeysConfirmed: 13 },
  DESKTOP_TRACKPAD: { zonesTotal: 9, zonesVisited: 9, leftClicks: 1, rightClicks: 1, scrolledUp: true, scrolledDown: true },
  DESKTOP_TRACKPAD_GESTURE: { pinchSeen: true, horizontalScrollSeen: true },
  DESKTOP_TRACKPAD_FORCE: {
    clickSeen: true, forceClickSeen: true, cornersTotal: 4, cornersClicked: 4, cornersForceClicked: 4, hapticConfirmed: true,
  },
  DESKTOP_KEYBOARD_BACKLIGHT: { answer: "EVEN" },
  DESKTOP_PORT_USB: { attachObserved: true, countBefore: 0, countAfter: 1 },
  DESKTOP_PORT_DISPLAY: { attachObserved: true, countBefore: 1, countAfter: 2 },
  DESKTOP_PORT_SDCARD: { attachObserved: true, countAfter: 1 },
  DESKTOP_PORT_AUDIO: { attachObserved: true, countBefore: 0, countAfter: 1 },
};

const change = (code, patch) => ({ ...ok[code], ...patch });
const without = (code, key) => {
  const m = { ...ok[code] };
  delete m[key];
  return m;
};

const cases = [
  ["IDENTITY_MODEL", ok.IDENTITY_MODEL, null],
  ["IDENTITY_MODEL", { hardwareModel: "" }, "MISSING_HARDWARE_MODEL"],
  ["DISPLAY_COLORS", ok.DISPLAY_COLORS, null],
  ["DISPLAY_COLORS", { screensShown: 4 }, "TOO_FEW_SCREENS"],
  ["DISPLAY_COLORS", { screensShown: "5" }, "TOO_FEW_SCREENS"],
  ["CAMERA_FRONT", ok.CAMERA_FRONT, null],
  ["CAMERA_FRONT", { framesReceived: 4 }, "NO_FRAMES"],
  ["AUDIO_MICROPHONE", { speechDbfs: -55, noiseFloorDbfs: -70 }, null],
  ["AUDIO_MICROPHONE", { speechDbfs: -55.01, noiseFloorDbfs: -80 }, "SIGNAL_TOO_QUIET"],
  ["AUDIO_MICROPHONE", { speechDbfs: -50, noiseFloorDbfs: -62 }, null],
  ["AUDIO_MICROPHONE", { speechDbfs: -50, noiseFloorDbfs: -61.9 }, "NO_SIGNAL_ABOVE_FLOOR"],
  ["AUDIO_MICROPHONE", { speechDbfs: -50 }, "MISSING_LEVELS"],
  ["AUDIO_MICROPHONE", { speechDbfs: NaN, noiseFloorDbfs: -70 }, "MISSING_LEVELS"],
  ["AUDIO_SPEAKER", { tonePlayed: true }, null],
  ["AUDIO_SPEAKER", { tonePlayed: false }, "TONE_NOT_PLAYED"],
  ["AUDIO_SPEAKER", ok.AUDIO_SPEAKER, null],
  ["AUDIO_SPEAKER", change("AUDIO_SPEAKER", { challengeExpected: 4, tonesPlayed: 4, challengeAnswer: 4 }), "TONES_NOT_PLAYED"],
  ["AUDIO_SPEAKER", change("AUDIO_SPEAKER", { challengeExpected: 0, tonesPlayed: 0, challengeAnswer: 0 }), "TONES_NOT_PLAYED"],
  ["AUDIO_SPEAKER", change("AUDIO_SPEAKER", { tonesPlayed: 1 }), "TONES_NOT_PLAYED"],
  ["AUDIO_SPEAKER", change("AUDIO_SPEAKER", { challengeAnswer: 3 }), "CHALLENGE_MISMATCH"],
  ["AUDIO_SPEAKER", without("AUDIO_SPEAKER", "challengeAnswer"), "CHALLENGE_MISMATCH"],
  ["AUDIO_SPEAKER", change("AUDIO_SPEAKER", { qualityTones: 2 }), "SOUND_QUALITY_NOT_PLAYED"],
  ["AUDIO_SPEAKER", change("AUDIO_SPEAKER", { qualityAnswer: "DISTORTED" }), "SOUND_QUALITY_NOT_CLEAR"],
  ["NET_WIFI", ok.NET_WIFI, null],
  ["NET_WIFI", { wifiInterface: true, reachable: "true" }, "WIFI_NOT_REACHABLE"],
  ["NET_BLUETOOTH", ok.NET_BLUETOOTH, null],
  ["NET_BLUETOOTH", { poweredOn: true, devicesFound: 0 }, "NO_BLE_DEVICE_FOUND"],
  ["BIOMETRIC_AUTH", ok.BIOMETRIC_AUTH, null],
  ["BIOMETRIC_AUTH", { outcome: "SUPPORTED" }, "NOT_AUTHENTICATED"],
  ["BATTERY_STATUS", ok.BATTERY_STATUS, null],
  ["BATTERY_STATUS", { levelPercent: null }, "MISSING_LEVEL"],
  ["CHARGING_PORT", ok.CHARGING_PORT, null],
  ["CHARGING_PORT", {}, "NO_PLUG_TRANSITION"],
  ["DESKTOP_SYSTEM", ok.DESKTOP_SYSTEM, null],
  ["DESKTOP_SYSTEM", change("DESKTOP_SYSTEM", { cpuCores: 0 }), "MISSING_SYSTEM_INFO"],
  ["DESKTOP_CPU", ok.DESKTOP_CPU, null],
  ["DESKTOP_CPU", change("DESKTOP_CPU", { cpuBrand: "" }), "MISSING_CPU_INFO"],
  ["DESKTOP_MEMORY", ok.DESKTOP_MEMORY, null],
  ["DESKTOP_MEMORY", { totalBytes: 0 }, "MISSING_MEMORY_INFO"],
  ["DESKTOP_GPU", ok.DESKTOP_GPU, null],
  ["DESKTOP_GPU", { gpuCount: 0 }, "NO_GPU_DETECTED"],
  ["DESKTOP_STORAGE", ok.DESKTOP_STORAGE, null],
  ["DESKTOP_STORAGE", { disks: 1, totalBytes: 0 }, "NO_DISK_DETECTED"],
  ["DESKTOP_MEMORY_TEST", ok.DESKTOP_MEMORY_TEST, null],
  ["DESKTOP_MEMORY_TEST", change("DESKTOP_MEMORY_TEST", { testedMb: 255 }), "MEMORY_TEST_INCOMPLETE"],
  ["DESKTOP_MEMORY_TEST", without("DESKTOP_MEMORY_TEST", "errors"), "MEMORY_TEST_INCOMPLETE"],
  ["DESKTOP_GPU_RENDER", ok.DESKTOP_GPU_RENDER, null],
  ["DESKTOP_GPU_RENDER", change("DESKTOP_GPU_RENDER", { frames: 59 }), "RENDER_NOT_VERIFIED"],
  ["DESKTOP_GPU_RENDER", without("DESKTOP_GPU_RENDER", "contextLost"), "RENDER_NOT_VERIFIED"],
  ["DESKTOP_GPU_RENDER", without("DESKTOP_GPU_RENDER", "pixelMismatches"), "RENDER_NOT_VERIFIED"],
  ["DESKTOP_STRESS", ok.DESKTOP_STRESS, null],
  ["DESKTOP_STRESS", change("DESKTOP_STRESS", { activeSec: 59.9 }), "LOAD_TOO_SHORT"],
  ["DESKTOP_STRESS", without("DESKTOP_STRESS", "memoryErrors"), "LOAD_ERRORS"],
  ["DESKTOP_STRESS", change("DESKTOP_STRESS", { computeErrors: 1 }), "LOAD_ERRORS"],
  ["DESKTOP_STRESS", change("DESKTOP_STRESS", { cpuSpeedLimitMin: 59 }), "THROTTLING_IS_REVIEW"],
  ["DESKTOP_STRESS", without("DESKTOP_STRESS", "cpuSpeedLimitMin"), null],
  ["DESKTOP_STRESS", change("DESKTOP_STRESS", { throughputDropPercent: 60 }), "THROTTLING_IS_REVIEW"],
  ["DESKTOP_STRESS", change("DESKTOP_STRESS", { thermalStateMax: "SERIOUS" }), "THROTTLING_IS_REVIEW"],
  ["DESKTOP_STORAGE_IO", ok.DESKTOP_STORAGE_IO, null],
  ["DESKTOP_STORAGE_IO", change("DESKTOP_STORAGE_IO", { ioError: "" }), null],
  ["DESKTOP_STORAGE_IO", change("DESKTOP_STORAGE_IO", { ioError: "READ" }), "STORAGE_IO_NOT_VERIFIED"],
  ["DESKTOP_STORAGE_IO", change("DESKTOP_STORAGE_IO", { sizeMb: 63 }), "STORAGE_IO_NOT_VERIFIED"],
  ["DESKTOP_STORAGE_IO", without("DESKTOP_STORAGE_IO", "mismatchedChunks"), "STORAGE_IO_NOT_VERIFIED"],
  ["DESKTOP_STORAGE_HEALTH", ok.DESKTOP_STORAGE_HEALTH, null],
  ["DESKTOP_STORAGE_HEALTH", { drivesReported: 0 }, "NO_HEALTH_DATA"],
  ["DESKTOP_STORAGE_HEALTH", { drivesReported: 2, drivesUnknown: 1, drivesFailing: 1 }, "HEALTH_UNKNOWN"],
  ["DESKTOP_STORAGE_HEALTH", { drivesReported: 2, drivesFailing: 1 }, "DRIVE_FAILING"],
  ["DESKTOP_BATTERY_HEALTH", ok.DESKTOP_BATTERY_HEALTH, null],
  ["DESKTOP_BATTERY_HEALTH", { condition: "NORMAL", estimatedHealthPercent: 80 }, null],
  ["DESKTOP_BATTERY_HEALTH", { condition: "NORMAL", osMaxCapacityPercent: null }, "NO_HEALTH_READING"],
  ["DESKTOP_BATTERY_HEALTH", { condition: "SERVICE", osMaxCapacityPercent: 70 }, "NO_HEALTH_READING"],
  ["DESKTOP_THERMAL", { thermalState: "FAIR" }, null],
  ["DESKTOP_THERMAL", { thermalState: "SERIOUS" }, "THERMAL_NOT_NOMINAL"],
  ["DESKTOP_DISPLAY_INFO", ok.DESKTOP_DISPLAY_INFO, null],
  ["DESKTOP_DISPLAY_INFO", { displays: 0 }, "NO_DISPLAY_DETECTED"],
  ["DESKTOP_DISPLAY_TRUE_TONE", ok.DESKTOP_DISPLAY_TRUE_TONE, null],
  ["DESKTOP_DISPLAY_TRUE_TONE", { whiteScreenShown: false, answer: "TINT_CHANGED" }, "TRUE_TONE_NOT_CONFIRMED"],
  ["DESKTOP_PARTS_HISTORY", { answer: "GENUINE" }, null],
  ["DESKTOP_PARTS_HISTORY", { answer: "UNKNOWN_PART" }, "PARTS_NOT_CONFIRMED"],
  ["DESKTOP_ACCOUNT_LOCK", ok.DESKTOP_ACCOUNT_LOCK, null],
  ["DESKTOP_ACCOUNT_LOCK", { activationLock: "NOT_APPLICABLE", mdmEnrolled: false, depEnrolled: false }, null],
  ["DESKTOP_ACCOUNT_LOCK", { activationLock: "ENABLED", mdmEnrolled: false }, "ACTIVATION_LOCK_NOT_OFF"],
  ["DESKTOP_ACCOUNT_LOCK", { activationLock: "DISABLED" }, "DEVICE_MANAGEMENT_NOT_CLEAR"],
  ["DESKTOP_ACCOUNT_LOCK", { activationLock: "DISABLED", mdmEnrolled: false, depEnrolled: true }, "DEVICE_MANAGEMENT_NOT_CLEAR"],
  ["DESKTOP_KEYBOARD", ok.DESKTOP_KEYBOARD, null],
  ["DESKTOP_KEYBOARD", { keysTotal: 40, keysPressed: 26, fnKeysConfirmed: 14 }, "KEYS_INCOMPLETE"],
  ["DESKTOP_KEYBOARD", { keysTotal: 40, keysPressed: 41, fnKeysConfirmed: -1 }, "KEYS_INCOMPLETE"],
  ["DESKTOP_KEYBOARD", { keysTotal: 40, keysPressed: 26, fnKeysConfirmed: 13 }, "KEYS_INCOMPLETE"],
  ["DESKTOP_KEYBOARD", { keysTotal: 39, keysPressed: 39 }, "KEYS_INCOMPLETE"],
  ["DESKTOP_TRACKPAD", ok.DESKTOP_TRACKPAD, null],
  ["DESKTOP_TRACKPAD", without("DESKTOP_TRACKPAD", "zonesVisited"), "ZONES_INCOMPLETE"],
  ["DESKTOP_TRACKPAD", change("DESKTOP_TRACKPAD", { zonesTotal: 8, zonesVisited: 8 }), "ZONES_INCOMPLETE"],
  // The surface branch is taken whenever surfaceCellsTotal is present, zone members notwithstanding.
  ["DESKTOP_TRACKPAD", change("DESKTOP_TRACKPAD", { surfaceCellsTotal: 40, surfaceCellsTouched: 39 }), "SURFACE_INCOMPLETE"],
  ["DESKTOP_TRACKPAD", change("DESKTOP_TRACKPAD", { zonesVisited: 0, surfaceCellsTotal: 12, surfaceCellsTouched: 12 }), null],
  ["DESKTOP_TRACKPAD", change("DESKTOP_TRACKPAD", { surfaceCellsTotal: 11, surfaceCellsTouched: 11 }), "SURFACE_INCOMPLETE"],
  ["DESKTOP_TRACKPAD", change("DESKTOP_TRACKPAD", { rightClicks: 0 }), "CLICKS_MISSING"],
  ["DESKTOP_TRACKPAD", change("DESKTOP_TRACKPAD", { scrolledDown: false }), "SCROLL_MISSING"],
  ["DESKTOP_TRACKPAD_GESTURE", ok.DESKTOP_TRACKPAD_GESTURE, null],
  ["DESKTOP_TRACKPAD_GESTURE", { pinchSeen: true }, "GESTURES_INCOMPLETE"],
  ["DESKTOP_TRACKPAD_FORCE", ok.DESKTOP_TRACKPAD_FORCE, null],
  ["DESKTOP_TRACKPAD_FORCE", change("DESKTOP_TRACKPAD_FORCE", { forceClickSeen: false }), "FORCE_STAGES_MISSING"],
  ["DESKTOP_TRACKPAD_FORCE", change("DESKTOP_TRACKPAD_FORCE", { cornersForceClicked: 3 }), "FORCE_CORNERS_INCOMPLETE"],
  ["DESKTOP_TRACKPAD_FORCE", without("DESKTOP_TRACKPAD_FORCE", "cornersTotal"), "FORCE_CORNERS_INCOMPLETE"],
  ["DESKTOP_TRACKPAD_FORCE", change("DESKTOP_TRACKPAD_FORCE", { hapticConfirmed: false }), "HAPTIC_NOT_CONFIRMED"],
  ["DESKTOP_KEYBOARD_BACKLIGHT", ok.DESKTOP_KEYBOARD_BACKLIGHT, null],
  ["DESKTOP_KEYBOARD_BACKLIGHT", { answer: "UNEVEN" }, "BACKLIGHT_NOT_CONFIRMED"],
  ["DESKTOP_PORT_USB", ok.DESKTOP_PORT_USB, null],
  ["DESKTOP_PORT_USB", { attachObserved: true, countBefore: 1, countAfter: 1 }, "NO_ATTACH_OBSERVED"],
  ["DESKTOP_PORT_DISPLAY", ok.DESKTOP_PORT_DISPLAY, null],
  ["DESKTOP_PORT_DISPLAY", { attachObserved: false, countBefore: 1, countAfter: 2 }, "NO_ATTACH_OBSERVED"],
  ["DESKTOP_PORT_SDCARD", ok.DESKTOP_PORT_SDCARD, null],
  ["DESKTOP_PORT_SDCARD", { attachObserved: true, countBefore: 0 }, "NO_ATTACH_OBSERVED"],
  ["DESKTOP_PORT_AUDIO", ok.DESKTOP_PORT_AUDIO, null],
  ["DESKTOP_PORT_AUDIO", { countBefore: 0, countAfter: 1 }, "NO_ATTACH_OBSERVED"],
  // Codes without a rule never fail for lack of evidence.
  ["COSMETIC_DESKTOP_CHASSIS", null, null],
  ["IDENTITY_IMEI", null, null],
  ["NO_SUCH_CODE", null, null],
  ["constructor", null, null],
];

for (const [code, metrics, expected] of cases) {
  test(`evidence ${code} ${JSON.stringify(metrics)} -> ${expected}`, () => {
    assert.equal(evidenceFailure(code, metrics), expected);
  });
}

test("every rule except the stress test fails on absent metrics with its first failure", () => {
  const firstFailure = {
    IDENTITY_MODEL: "MISSING_HARDWARE_MODEL", DISPLAY_COLORS: "TOO_FEW_SCREENS", CAMERA_FRONT: "NO_FRAMES",
    AUDIO_MICROPHONE: "MISSING_LEVELS", AUDIO_SPEAKER: "TONE_NOT_PLAYED", NET_WIFI: "WIFI_NOT_REACHABLE",
    NET_BLUETOOTH: "NO_BLE_DEVICE_FOUND", BIOMETRIC_AUTH: "NOT_AUTHENTICATED", BATTERY_STATUS: "MISSING_LEVEL",
    CHARGING_PORT: "NO_PLUG_TRANSITION", DESKTOP_SYSTEM: "MISSING_SYSTEM_INFO", DESKTOP_CPU: "MISSING_CPU_INFO",
    DESKTOP_MEMORY: "MISSING_MEMORY_INFO", DESKTOP_GPU: "NO_GPU_DETECTED", DESKTOP_STORAGE: "NO_DISK_DETECTED",
    DESKTOP_MEMORY_TEST: "MEMORY_TEST_INCOMPLETE", DESKTOP_GPU_RENDER: "RENDER_NOT_VERIFIED",
    DESKTOP_STRESS: "LOAD_TOO_SHORT", DESKTOP_STORAGE_IO: "STORAGE_IO_NOT_VERIFIED",
    DESKTOP_STORAGE_HEALTH: "NO_HEALTH_DATA", DESKTOP_BATTERY_HEALTH: "NO_HEALTH_READING",
    DESKTOP_THERMAL: "THERMAL_NOT_NOMINAL", DESKTOP_DISPLAY_INFO: "NO_DISPLAY_DETECTED",
    DESKTOP_DISPLAY_TRUE_TONE: "TRUE_TONE_NOT_CONFIRMED", DESKTOP_PARTS_HISTORY: "PARTS_NOT_CONFIRMED",
    DESKTOP_ACCOUNT_LOCK: "ACTIVATION_LOCK_NOT_OFF", DESKTOP_KEYBOARD: "KEYS_INCOMPLETE",
    DESKTOP_TRACKPAD: "ZONES_INCOMPLETE", DESKTOP_TRACKPAD_GESTURE: "GESTURES_INCOMPLETE",
    DESKTOP_TRACKPAD_FORCE: "FORCE_STAGES_MISSING", DESKTOP_KEYBOARD_BACKLIGHT: "BACKLIGHT_NOT_CONFIRMED",
    DESKTOP_PORT_USB: "NO_ATTACH_OBSERVED", DESKTOP_PORT_DISPLAY: "NO_ATTACH_OBSERVED",
    DESKTOP_PORT_SDCARD: "NO_ATTACH_OBSERVED", DESKTOP_PORT_AUDIO: "NO_ATTACH_OBSERVED",
  };
  assert.deepEqual(Object.keys(evidenceRules).sort(), Object.keys(firstFailure).sort());
  for (const [code, failure] of Object.entries(firstFailure)) {
    for (const metrics of [null, undefined, "text", [1, 2]]) {
      assert.equal(evidenceRules[code](metrics), failure, `${code} with ${JSON.stringify(metrics)}`);
    }
  }
});

test("every MACOS item except the cosmetic ones has an evidence rule, and every rule a catalogue item", () => {
  const macos = testCatalogue.filter((i) => i.platforms.includes("MACOS") && i.section !== "COSMETIC").map((i) => i.code);
  assert.deepEqual(Object.keys(evidenceRules).sort(), macos.sort());
});

test("microphoneLevelsRule is the microphone's evidence rule", () => {
  assert.equal(evidenceRules.AUDIO_MICROPHONE, microphoneLevelsRule);
  assert.equal(microphoneLevelsRule({ speechDbfs: -30, noiseFloorDbfs: -42 }), null);
  assert.equal(microphoneLevelsRule({ speechDbfs: -30, noiseFloorDbfs: -41.9 }), "NO_SIGNAL_ABOVE_FLOOR");
});

test("minimum durations: 27 codes, 0 for all others", () => {
  assert.equal(Object.keys(minimumDurationsMs).length, 27);
  const table = [
    ["DESKTOP_KEYBOARD", 5000], ["DISPLAY_COLORS", 3000], ["DESKTOP_GPU_RENDER", 4000], ["AUDIO_MICROPHONE", 1000],
    ["DESKTOP_PORT_SDCARD", 500], ["NET_ETHERNET", 300], ["BUTTON_VOLUME_UP", 200], ["DESKTOP_STRESS", 0],
    ["DESKTOP_CPU", 0], ["UNKNOWN", 0], ["toString", 0], [undefined, 0],
  ];
  for (const [code, ms] of table) assert.equal(minimumDurationMs(code), ms, String(code));
});
