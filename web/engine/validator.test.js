import { test } from "node:test";
import assert from "node:assert/strict";
import { validatePlatformRules, validateResult } from "./validator.js";
import { inEveryZone } from "./testing/zones.js";

const NOW = Date.parse("2024-05-01T12:00:00.000Z");
const iso = (ms) => new Date(ms).toISOString();

// A result that started `durationMs` before it completed, completed 1 min before NOW.
function result(testCode, status, durationMs, extra = {}) {
  const completed = NOW - 60_000;
  return {
    testCode,
    startedAt: iso(completed - durationMs),
    completedAt: iso(completed),
    status,
    ...extra,
  };
}

const keyboardOk = { keysTotal: 40, keysPressed: 27, fnKeysConfirmed: 13 };
const cpuOk = { cpuBrand: "Apple M1", logicalCores: 8 };
const micOk = { speechDbfs: -30, noiseFloorDbfs: -60 };

// Metrics whose ordinary JSON text is exactly `length` UTF-16 units: {"p":"…"}.
const sized = (length, unit = "x") => ({ p: unit.repeat((length - 8) / unit.length) });

const cases = [
  // Unknown code: exactly one issue, nothing else checked.
  ["unknown code alone", { testCode: "NO_SUCH", status: "GOOD", startedAt: "x", completedAt: "y" }, ["UNKNOWN_TEST"]],
  ["code in another letter case is unknown", result("desktop_cpu", "PASS", 0), ["UNKNOWN_TEST"]],
  ["invalid status", result("DESKTOP_CPU", "pass", 0, { metrics: cpuOk }), ["INVALID_STATUS"]],

  // Durations.
  ["keyboard PASS 4,999 ms too fast", result("DESKTOP_KEYBOARD", "PASS", 4999, { metrics: keyboardOk }), ["TOO_FAST"]],
  ["keyboard PASS 5,000 ms", result("DESKTOP_KEYBOARD", "PASS", 5000, { metrics: keyboardOk }), []],
  ["keyboard FAIL 10 ms too fast", result("DESKTOP_KEYBOARD", "FAIL", 10), ["TOO_FAST"]],
  ["CPU PASS in 0 ms", result("DESKTOP_CPU", "PASS", 0, { metrics: cpuOk }), []],
  ["INCONCLUSIVE never too fast", result("DESKTOP_KEYBOARD", "INCONCLUSIVE", 1), []],
  ["INCONCLUSIVE never too slow", result("DESKTOP_KEYBOARD", "INCONCLUSIVE", 7_200_000), []],
  ["PASS of 30 min exactly", result("DESKTOP_CPU", "PASS", 1_800_000, { metrics: cpuOk }), []],
  ["PASS of 30 min + 1 ms too slow", result("DESKTOP_CPU", "PASS", 1_800_001, { metrics: cpuOk }), ["TOO_SLOW"]],

  // Times.
  [
    "completed 120,000 ms ahead accepted",
    { testCode: "DESKTOP_CPU", status: "NOT_TESTED", startedAt: iso(NOW), completedAt: iso(NOW + 120_000) },
    [],
  ],
  [
    "completed 120,001 ms ahead in the future",
    { testCode: "DESKTOP_CPU", status: "NOT_TESTED", startedAt: iso(NOW), completedAt: iso(NOW + 120_001) },
    ["TIME_IN_FUTURE"],
  ],
  [
    "reversed PASS is also too fast",
    { testCode: "DESKTOP_CPU", status: "PASS", startedAt: iso(NOW - 1000), completedAt: iso(NOW - 2000), metrics: cpuOk },
    ["TIME_REVERSED", "TOO_FAST"],
  ],
  [
    "reversed NOT_TESTED only reversed",
    { testCode: "DESKTOP_CPU", status: "NOT_TESTED", startedAt: iso(NOW - 1000), completedAt: iso(NOW - 2000) },
    ["TIME_REVERSED"],
  ],
  [
    "unparsable completedAt, later steps still run",
    { testCode: "DISPLAY_COLORS", status: "PASS", startedAt: iso(NOW), completedAt: "yesterday", confirmedBy: "NONE", metrics: { screensShown: 3 } },
    ["INVALID_TIME", "CONFIRMATION_REQUIRED", "TOO_FEW_SCREENS"],
  ],
  [
    "missing startedAt is invalid",
    { testCode: "DESKTOP_CPU", status: "PASS", completedAt: iso(NOW), metrics: cpuOk },
    ["INVALID_TIME"],
  ],
  [
    "a number is not a date-time text",
    { testCode: "DESKTOP_CPU", status: "PASS", startedAt: NOW - 1000, completedAt: iso(NOW), metrics: cpuOk },
    ["INVALID_TIME"],
  ],

  // Confirmation and permissions.
  [
    "assisted PASS without confirmer, then its evidence",
    result("DISPLAY_COLORS", "PASS", 10_000, { confirmedBy: "NONE", metrics: { screensShown: 3 } }),
    ["CONFIRMATION_REQUIRED", "TOO_FEW_SCREENS"],
  ],
  ["assisted PASS with empty confirmer", result("DISPLAY_COLORS", "PASS", 10_000, { confirmedBy: "", metrics: { screensShown: 5 } }), ["CONFIRMATION_REQUIRED"]],
  ["assisted PASS confirmed by the user", result("DISPLAY_COLORS", "PASS", 10_000, { confirmedBy: "USER", metrics: { screensShown: 5 } }), []],
  ["assisted INCONCLUSIVE needs no confirmer", result("DISPLAY_COLORS", "INCONCLUSIVE", 10_000), []],
  [
    "biometric permission exempt from PERMISSION_NOT_GRANTED",
    result("BIOMETRIC_AUTH", "PASS", 3000, { permissionState: "DENIED", metrics: { outcome: "AUTH_SUCCESS" } }),
    [],
  ],
  ...["GRANTED", "LIMITED", "NOT_REQUIRED", ""].map((state) => [
    `microphone PASS with permission state "${state}"`,
    result("AUDIO_MICROPHONE", "PASS", 2000, { permissionState: state, metrics: micOk }),
    [],
  ]),
  ...["DENIED", "PROMPT", "granted"].map((state) => [
    `microphone PASS with permission state "${state}"`,
    result("AUDIO_MICROPHONE", "PASS", 2000, { permissionState: state, metrics: micOk }),
    ["PERMISSION_NOT_GRANTED"],
  ]),
  ["microphone FAIL without the permission", result("AUDIO_MICROPHONE", "FAIL", 2000, { permissionState: "DENIED" }), ["PERMISSION_NOT_GRANTED"]],
  ["PERMISSION_DENIED of a test without permission", result("DESKTOP_CPU", "PERMISSION_DENIED", 10), ["NO_PERMISSION_NEEDED"]],
  [
    "PERMISSION_DENIED with a granted state",
    result("AUDIO_MICROPHONE", "PERMISSION_DENIED", 10, { permissionState: "GRANTED" }),
    ["PERMISSION_STATE_MISMATCH"],
  ],
  ["PERMISSION_DENIED without a state", result("AUDIO_MICROPHONE", "PERMISSION_DENIED", 10), []],
  ["PERMISSION_DENIED restricted", result("CAMERA_FRONT", "PERMISSION_DENIED", 10, { permissionState: "RESTRICTED" }), []],
  [
    "PERMISSION_DENIED without permission and with a granted state",
    result("DESKTOP_CPU", "PERMISSION_DENIED", 10, { permissionState: "GRANTED" }),
    ["NO_PERMISSION_NEEDED", "PERMISSION_STATE_MISMATCH"],
  ],

  // Evidence only for PASS.
  ["PASS without evidence", result("DESKTOP_MEMORY_TEST", "PASS", 5000, { metrics: { testedMb: 512, passes: 2 } }), ["MEMORY_TEST_INCOMPLETE"]],
  ["MANUAL_REVIEW needs no evidence", result("DESKTOP_MEMORY_TEST", "MANUAL_REVIEW", 5000), []],

  // Code-specific rows.
  ["unknown biometric outcome, any status", result("BIOMETRIC_AUTH", "INCONCLUSIVE", 3000, { metrics: { outcome: "MAYBE" } }), ["INVALID_BIOMETRIC_OUTCOME"]],
  ["biometric FAIL not enrolled", result("BIOMETRIC_AUTH", "FAIL", 3000, { metrics: { outcome: "NOT_ENROLLED" } }), ["BIOMETRIC_FAIL_UNPROVEN"]],
  ["biometric FAIL supported", result("BIOMETRIC_AUTH", "FAIL", 3000, { metrics: { outcome: "SUPPORTED" } }), ["BIOMETRIC_FAIL_UNPROVEN"]],
  ["biometric FAIL auth failed", result("BIOMETRIC_AUTH", "FAIL", 3000, { metrics: { outcome: "AUTH_FAILED" } }), []],
  [
    "biometric PASS with an unknown outcome",
    result("BIOMETRIC_AUTH", "PASS", 3000, { metrics: { outcome: "OK" } }),
    ["NOT_AUTHENTICATED", "INVALID_BIOMETRIC_OUTCOME"],
  ],
  ["Bluetooth FAIL with nothing nearby", result("NET_BLUETOOTH", "FAIL", 3000, { metrics: { poweredOn: true, devicesFound: 0 } }), ["BLE_EMPTY_IS_INCONCLUSIVE"]],
  ["Bluetooth FAIL powered off", result("NET_BLUETOOTH", "FAIL", 3000, { metrics: { poweredOn: false, devicesFound: 0 } }), []],
  ["Wi-Fi FAIL for SSID", result("NET_WIFI", "FAIL", 3000, { reasonCode: "SSID_UNAVAILABLE" }), ["SSID_IS_NOT_HARDWARE"]],
  ["Wi-Fi FAIL other reason", result("NET_WIFI", "FAIL", 3000, { reasonCode: "NO_INTERFACE" }), []],
  ["GPS coordinates, any value", result("NET_GPS", "INCONCLUSIVE", 3000, { metrics: { latitude: null } }), ["COORDINATES_NOT_ALLOWED"]],
  ["GPS longitude only", result("NET_GPS", "NOT_TESTED", 3000, { metrics: { longitude: 1 } }), ["COORDINATES_NOT_ALLOWED"]],
  ["power button PASS by the customer unobserved", result("BUTTON_POWER", "PASS", 3000, { confirmedBy: "USER", metrics: { sawActive: true } }), ["POWER_LIFECYCLE_NOT_OBSERVED"]],
  ["power button PASS by staff", result("BUTTON_POWER", "PASS", 3000, { confirmedBy: "STAFF" }), []],
  ["power button PASS observed", result("BUTTON_POWER", "PASS", 3000, { metrics: { sawActive: true, sawBackground: true } }), []],
  ["storage health FAIL unproven", result("DESKTOP_STORAGE_HEALTH", "FAIL", 10, { metrics: { drivesFailing: 0 } }), ["STORAGE_FAIL_UNPROVEN"]],
  ["storage health FAIL proven", result("DESKTOP_STORAGE_HEALTH", "FAIL", 10, { metrics: { drivesFailing: 1 } }), []],
  ["RAM FAIL with an error", result("DESKTOP_MEMORY_TEST", "FAIL", 5000, { metrics: { errors: 1 } }), []],
  ["RAM FAIL without errors", result("DESKTOP_MEMORY_TEST", "FAIL", 5000, { metrics: { errors: 0 } }), ["MEMORY_FAIL_UNPROVEN"]],
  ["GPU FAIL unproven", result("DESKTOP_GPU_RENDER", "FAIL", 5000, { metrics: { pixelMismatches: 0, contextLost: false } }), ["GPU_FAIL_UNPROVEN"]],
  ["GPU FAIL lost context", result("DESKTOP_GPU_RENDER", "FAIL", 5000, { metrics: { contextLost: true } }), []],
  ["GPU FAIL wrong pixels", result("DESKTOP_GPU_RENDER", "FAIL", 5000, { metrics: { pixelMismatches: 3 } }), []],
  ["battery FAIL without service", result("DESKTOP_BATTERY_HEALTH", "FAIL", 10, { metrics: { condition: "NORMAL" } }), ["BATTERY_FAIL_UNPROVEN"]],
  ["battery FAIL service", result("DESKTOP_BATTERY_HEALTH", "FAIL", 10, { metrics: { condition: "SERVICE" } }), []],
  ["thermal FAIL always review", result("DESKTOP_THERMAL", "FAIL", 10, { metrics: { thermalState: "CRITICAL" } }), ["THERMAL_IS_REVIEW"]],
  ["stress FAIL throttled only", result("DESKTOP_STRESS", "FAIL", 70_000, { metrics: { computeErrors: 0, throughputDropPercent: 80 } }), ["LOAD_FAIL_UNPROVEN"]],
  ["stress FAIL memory error", result("DESKTOP_STRESS", "FAIL", 70_000, { metrics: { computeErrors: 0, memoryErrors: 2 } }), []],
  ["storage I/O FAIL slow", result("DESKTOP_STORAGE_IO", "FAIL", 5000, { metrics: { mismatchedChunks: 0, ioError: "" } }), ["STORAGE_IO_FAIL_UNPROVEN"]],
  ["storage I/O FAIL other error text", result("DESKTOP_STORAGE_IO", "FAIL", 5000, { metrics: { ioError: "OPEN" } }), ["STORAGE_IO_FAIL_UNPROVEN"]],
  ["storage I/O FAIL sync error", result("DESKTOP_STORAGE_IO", "FAIL", 5000, { metrics: { ioError: "SYNC" } }), []],
  ["storage I/O FAIL mismatch", result("DESKTOP_STORAGE_IO", "FAIL", 5000, { metrics: { mismatchedChunks: 1 } }), []],
  ["account lock FAIL", result("DESKTOP_ACCOUNT_LOCK", "FAIL", 10), ["ACCOUNT_LOCK_IS_REVIEW"]],
  ["IMEI PASS needs staff", result("IDENTITY_IMEI", "PASS", 10), ["IMEI_NEEDS_STAFF"]],
  ["cosmetic PASS with a grade", result("COSMETIC_DESKTOP_CHASSIS", "PASS", 10, { confirmedBy: "USER", metrics: { grade: "PRISTINE" } }), []],
  ["cosmetic FAIL with a grade", result("COSMETIC_DESKTOP_HINGE", "FAIL", 10, { confirmedBy: "STAFF", metrics: { grade: "DAMAGED" } }), []],
  ["cosmetic PASS with an unknown grade", result("COSMETIC_DESKTOP_CHASSIS", "PASS", 10, { confirmedBy: "USER", metrics: { grade: "SHINY" } }), ["GRADE_REQUIRED"]],
  ["cosmetic PASS with a lower-case grade", result("COSMETIC_DESKTOP_CHASSIS", "PASS", 10, { confirmedBy: "USER", metrics: { grade: "pristine" } }), ["GRADE_REQUIRED"]],
  ["cosmetic UNSUPPORTED without grade", result("COSMETIC_DESKTOP_KEYBOARD", "UNSUPPORTED", 10), []],
  [
    "cosmetic PASS unconfirmed and ungraded",
    result("COSMETIC_FRONT_GLASS", "PASS", 10, { confirmedBy: "NONE" }),
    ["CONFIRMATION_REQUIRED", "GRADE_REQUIRED"],
  ],

  // Metrics size, counted in UTF-16 code units of the ordinary JSON text.
  ["metrics of 16,000 units", result("DESKTOP_CPU", "INCONCLUSIVE", 10, { metrics: sized(16_000) }), []],
  ["metrics of 16,001 units", result("DESKTOP_CPU", "INCONCLUSIVE", 10, { metrics: sized(16_001) }), ["METRICS_TOO_LARGE"]],
  ["non-Latin characters count once", result("DESKTOP_CPU", "INCONCLUSIVE", 10, { metrics: sized(16_000, "ế") }), []],
  ["astral characters count twice (16,000)", result("DESKTOP_CPU", "INCONCLUSIVE", 10, { metrics: sized(16_000, "😀") }), []],
  ["astral characters count twice (16,002)", result("DESKTOP_CPU", "INCONCLUSIVE", 10, { metrics: sized(16_002, "😀") }), ["METRICS_TOO_LARGE"]],

  // Every step in one result, in order.
  [
    "issue order across all steps",
    {
      testCode: "NET_GPS",
      status: "PASS",
      startedAt: iso(NOW + 200_000),
      completedAt: iso(NOW + 150_000),
      permissionState: "PROMPT",
      metrics: { latitude: 1, ...sized(16_001) },
    },
    ["TIME_REVERSED", "TIME_IN_FUTURE", "TOO_FAST", "PERMISSION_NOT_GRANTED", "COORDINATES_NOT_ALLOWED", "METRICS_TOO_LARGE"],
  ],
];

// Result times are read the same in every zone of the computer: without a
// zone they are UTC; a text that is no ISO 8601 time is invalid.
const zoneCases = [
  ["zone-less times, 5 s, a minute ago", "2024-05-01T11:59:00", "2024-05-01T11:59:05", []],
  ["zone-less completion just inside the tolerance", "2024-05-01T12:01:00", "2024-05-01T12:02:00", []],
  ["zone-less completion beyond the tolerance", "2024-05-01T12:01:00", "2024-05-01T12:02:00.001", ["TIME_IN_FUTURE"]],
  ["offsets on both sides", "2024-05-01T18:59:00+07:00", "2024-05-01T04:59:05-07:00", []],
  ["a lone digit is no time", "1", iso(NOW), ["INVALID_TIME"]],
  ["a date in words is no time", "May 1, 2024 11:59:00", iso(NOW), ["INVALID_TIME"]],
];

test("validateResult reads result times as UTC whatever the computer's zone", () => {
  inEveryZone((zone) => {
    for (const [name, startedAt, completedAt, expected] of zoneCases) {
      const input = { testCode: "DESKTOP_CPU", status: "NOT_TESTED", startedAt, completedAt };
      assert.deepEqual(validateResult(input, NOW).map((i) => i.code), expected, `${name} in ${zone}`);
    }
  });
});

for (const [name, input, expected] of cases) {
  test(`validateResult: ${name}`, () => {
    const issues = validateResult(input, NOW);
    assert.deepEqual(issues.map((i) => i.code), expected);
    for (const i of issues) {
      assert.equal(i.testCode, input.testCode);
      assert.equal(typeof i.message, "string");
    }
  });
}

test("validateResult: issue messages are the fixed texts", () => {
  const issues = validateResult(
    {
      testCode: "DISPLAY_COLORS",
      status: "PASS",
      startedAt: iso(NOW - 1000),
      completedAt: iso(NOW - 2000),
      metrics: { screensShown: 1 },
    },
    NOW,
  );
  assert.deepEqual(issues, [
    { testCode: "DISPLAY_COLORS", code: "TIME_REVERSED", message: "completedAt before startedAt" },
    { testCode: "DISPLAY_COLORS", code: "TOO_FAST", message: "Test completed faster than humanly possible" },
    { testCode: "DISPLAY_COLORS", code: "CONFIRMATION_REQUIRED", message: "Assisted / manual result needs a confirmer" },
    { testCode: "DISPLAY_COLORS", code: "TOO_FEW_SCREENS", message: "PASS without the required evidence" },
  ]);
  assert.deepEqual(validateResult(result("DESKTOP_CPU", "PASS", 1_800_001, { metrics: cpuOk }), NOW)[0].message,
    "Test ran too long — use MANUAL_REVIEW");
});

test("validateResult: the current time may be a Date and defaults to the local clock", () => {
  const ahead = { testCode: "DESKTOP_CPU", status: "NOT_TESTED", startedAt: iso(NOW), completedAt: iso(NOW + 200_000) };
  assert.deepEqual(validateResult(ahead, new Date(NOW)).map((i) => i.code), ["TIME_IN_FUTURE"]);
  const soon = { ...ahead, startedAt: iso(Date.now()), completedAt: iso(Date.now() + 60_000) };
  assert.deepEqual(validateResult(soon), []);
});

test("validateResult never throws, even on metrics without a JSON form", () => {
  const cyclic = {};
  cyclic.self = cyclic;
  for (const metrics of [cyclic, { big: 1n }]) {
    assert.deepEqual(validateResult(result("DESKTOP_CPU", "INCONCLUSIVE", 10, { metrics }), NOW), []);
  }
  assert.deepEqual(validateResult(null, NOW).map((i) => i.code), ["UNKNOWN_TEST"]);
});

test("validatePlatformRules: no issue on MACOS", () => {
  for (const r of [result("CHARGING_PORT", "PASS", 10), result("BIOMETRIC_AUTH", "FAIL", 10)]) {
    assert.deepEqual(validatePlatformRules("MACOS", r), []);
  }
});
