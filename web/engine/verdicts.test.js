import { test } from "node:test";
import assert from "node:assert/strict";
import {
  automaticCodes,
  automaticVerdict,
  internalDrives,
  isNotApplicable,
  notReadResult,
} from "./verdicts.js";
import { evidenceFailure } from "./evidence.js";

// A MacBook as the native inventory writes it (every key present).
function smart(extra = {}) {
  return {
    source: "NVME", percentageUsed: 3, availableSpare: 100, availableSpareThreshold: 10,
    criticalWarning: 0, mediaErrors: 0, errorLogEntries: 4, unsafeShutdowns: 12, powerCycles: 900,
    powerOnHours: 2000, dataWrittenGb: 40000, dataReadGb: 50000, temperatureC: 35,
    reallocatedSectors: null, pendingSectors: null, uncorrectableSectors: null,
    thresholdExceeded: false, identityMismatch: false, ...extra,
  };
}

function drive(extra = {}) {
  return {
    model: "Apple internal storage", capacityBytes: 500277792768, medium: "SSD", bus: "Apple Fabric",
    internal: true, health: "VERIFIED", wearPercent: 3, temperatureC: 35, powerOnHours: 2000,
    readErrors: null, writeErrors: null, smart: smart(), brand: "Apple", firmware: "1.0", ...extra,
  };
}

function baseReport() {
  return {
    identity: {
      value: {
        platform: "MACOS", manufacturer: "Apple Inc.", modelIdentifier: "MacBookPro18,3",
        productFamily: "MacBook Pro", serialNumber: "C02SECRET123", osName: "macOS", osVersion: "14.5",
        architecture: "arm64", firmwareVersion: "10151.121.1", boardProduct: "J314sAP",
        boardManufacturer: null, osRelease: "23F79", activationLock: "DISABLED", mdmEnrolled: false,
        depEnrolled: false, portable: true,
      },
      error: null,
    },
    cpu: {
      value: {
        brand: "Apple M1 Pro", architecture: "arm64", physicalCores: 10, logicalCores: 10,
        maxClockMhz: null, appleSilicon: true, performanceCores: 8, efficiencyCores: 2,
      },
      error: null,
    },
    memory: {
      value: {
        totalBytes: 17179869184,
        modules: [{ slot: null, sizeBytes: 17179869184, kind: "LPDDR5", speedMhz: null, manufacturer: "Hynix", partNumber: "H9HKNNNFBMAV" }],
        slotsTotal: null,
        upgradeable: false,
      },
      error: null,
    },
    gpu: {
      value: [{ name: "Apple M1 Pro", vendor: "Apple", vramBytes: null, bus: "Built-In", driverVersion: null, status: null, cores: 16, metal: "Metal 3" }],
      error: null,
    },
    storage: {
      value: { drives: [drive()], systemFileSystem: "APFS", systemFreeBytes: 200000000000 },
      error: null,
    },
    battery: {
      value: {
        levelPercent: 87.5, charging: false, acConnected: true, cycleCount: 333, designCapacity: 6000,
        fullChargeCapacity: 5400, capacityUnit: "mAh", estimatedHealthPercent: 90.0, osMaxCapacityPercent: 91.0,
        condition: "NORMAL", manufacturer: "SMP", currentCapacity: 4700, designCycleCount: 1000,
        temperatureC: 30.5, voltageMv: 12500, amperageMa: -800, adapterWatts: 96, timeRemainingMin: null,
        permanentFailure: false, operatingHours: 500, manufactureDate: "2021-10-04", manufactureDateRaw: 21444,
        osConditionText: "Normal",
      },
      error: null,
    },
    network: {
      value: {
        wifi: { present: true, connected: true, link: null, supportedPhyModes: null },
        ethernet: [],
        bluetooth: {
          present: true, poweredOn: true, chipset: null, connectedKeyboards: 0, connectedPointers: 1,
          connectedTrackpads: 0, connectedOther: 1,
        },
      },
      error: null,
    },
    displays: {
      value: {
        displays: [{ internal: true, main: true, widthPx: 3024, heightPx: 1964, refreshHz: 120, kind: "Liquid Retina XDR", diagonalInches: 14.2 }],
        touchscreen: false,
        trueTone: true,
      },
      error: null,
    },
    thermal: {
      value: { state: "NOMINAL", cpuSpeedLimitPercent: 100, temperaturesC: [41.5, null, 55.25], fanRpm: [1200, 1300], source: "PMSET" },
      error: null,
    },
    media: { value: null, error: null },
    input: { value: null, error: null },
    ports: { value: null, error: null },
    biometric: { value: null, error: null },
    events: { value: null, error: null },
    capabilities: ["battery", "wifi", "bluetooth"],
    unreadCapabilities: [],
    collectedMs: 1200,
  };
}

// A copy of the base report with `edit` applied to it.
function reportWith(edit) {
  const r = structuredClone(baseReport());
  edit(r);
  return r;
}

test("automaticVerdict answers the twelve codes and null for others", () => {
  assert.deepEqual([...automaticCodes].sort(), [
    "BATTERY_STATUS", "DESKTOP_ACCOUNT_LOCK", "DESKTOP_BATTERY_HEALTH", "DESKTOP_CPU", "DESKTOP_DISPLAY_INFO",
    "DESKTOP_GPU", "DESKTOP_MEMORY", "DESKTOP_STORAGE", "DESKTOP_STORAGE_HEALTH", "DESKTOP_THERMAL",
    "IDENTITY_MODEL", "NET_BLUETOOTH",
  ]);
  for (const code of ["DESKTOP_KEYBOARD", "NET_WIFI", "DESKTOP_STRESS", "", "constructor", undefined]) {
    assert.equal(automaticVerdict(code, baseReport()), null, String(code));
  }
});

test("a healthy Mac passes every automatic item with the exact metric key sets", () => {
  const r = baseReport();
  const expected = {
    IDENTITY_MODEL: {
      hardwareModel: "MacBookPro18,3", manufacturer: "Apple Inc.", productFamily: "MacBook Pro", osName: "macOS",
      osVersion: "14.5", osRelease: "23F79", architecture: "arm64", firmwareVersion: "10151.121.1",
      boardManufacturer: null, boardProduct: "J314sAP", portable: true,
    },
    DESKTOP_CPU: {
      cpuBrand: "Apple M1 Pro", architecture: "arm64", physicalCores: 10, logicalCores: 10,
      performanceCores: 8, efficiencyCores: 2, maxClockMhz: null, appleSilicon: true,
    },
    DESKTOP_MEMORY: {
      totalBytes: 17179869184,
      modules: [{ slot: null, sizeBytes: 17179869184, kind: "LPDDR5", speedMhz: null, manufacturer: "Hynix" }],
      slotsTotal: null, upgradeable: false,
    },
    DESKTOP_GPU: {
      gpuCount: 1,
      gpus: [{ name: "Apple M1 Pro", vendor: "Apple", vramBytes: null, bus: "Built-In", cores: 16, metal: "Metal 3", status: null }],
    },
    DESKTOP_STORAGE: {
      disks: 1, totalBytes: 500277792768, availableBytes: 200000000000, kinds: ["SSD/Apple Fabric"], fileSystem: "APFS",
    },
    BATTERY_STATUS: {
      levelPercent: 87.5, charging: false, acConnected: true, adapterWatts: 96, currentCapacity: 4700,
      capacityUnit: "mAh", timeRemainingMin: null, temperatureC: 30.5, voltageMv: 12500, amperageMa: -800,
      cycleCount: 333, condition: "NORMAL",
    },
    DESKTOP_BATTERY_HEALTH: {
      condition: "NORMAL", cycleCount: 333, osMaxCapacityPercent: 91, estimatedHealthPercent: 90,
      designCapacity: 6000, fullChargeCapacity: 5400, capacityUnit: "mAh", designCycleCount: 1000,
      cyclesUsedPercent: 33, permanentFailure: false, operatingHours: 500, manufactureDate: "2021-10-04",
      manufactureDateRaw: 21444, osConditionText: "Normal", driveHours: 2000, batteryYoungerThanDrive: true,
    },
    DESKTOP_ACCOUNT_LOCK: { activationLock: "DISABLED", mdmEnrolled: false, depEnrolled: false },
    DESKTOP_THERMAL: { thermalState: "NOMINAL", cpuSpeedLimitPercent: 100, maxTemperatureC: 55.25, fans: 2, source: "PMSET" },
    DESKTOP_DISPLAY_INFO: {
      displays: 1, internal: true, touchscreen: false,
      panels: [{ internal: true, widthPx: 3024, heightPx: 1964, refreshHz: 120, kind: "Liquid Retina XDR" }],
    },
    NET_BLUETOOTH: { poweredOn: true, devicesFound: 2, source: "CONNECTED_PERIPHERALS" },
  };
  for (const [code, metrics] of Object.entries(expected)) {
    const v = automaticVerdict(code, r);
    assert.deepEqual(v, { status: "PASS", metrics }, code);
    // Key order is kept as listed (the hash does not depend on it, readers may).
    assert.deepEqual(Object.keys(v.metrics), Object.keys(metrics), code);
    // Every PASS here carries the evidence its rule asks for.
    assert.equal(evidenceFailure(code, v.metrics), null, code);
  }
  // The storage health PASS, checked apart for its large drive record.
  const health = automaticVerdict("DESKTOP_STORAGE_HEALTH", r);
  assert.equal(health.status, "PASS");
  assert.deepEqual(Object.keys(health.metrics), [
    "drivesReported", "drivesVerified", "drivesWarning", "drivesFailing", "drivesUnknown", "drivesDeepRead",
    "maxWearPercent", "drivesNotOriginal", "drivesIdentityMismatch", "osDiskErrors", "osDiskIoRetries",
    "unexpectedShutdowns", "eventWindowDays", "drives",
  ]);
  assert.deepEqual(health.metrics.drives[0], {
    model: "Apple internal storage", brand: "Apple", firmware: "1.0", capacityBytes: 500277792768, medium: "SSD",
    bus: "Apple Fabric", health: "VERIFIED", wearPercent: 3, powerOnHours: 2000, temperatureC: 35,
    smart: {
      source: "NVME", percentageUsed: 3, availableSpare: 100, criticalWarning: 0, mediaErrors: 0, unsafeShutdowns: 12,
      powerCycles: 900, dataWrittenGb: 40000, reallocatedSectors: null, pendingSectors: null,
      uncorrectableSectors: null, thresholdExceeded: false, identityMismatch: false,
    },
  });
  assert.equal(health.metrics.osDiskErrors, null);
  assert.equal(health.metrics.eventWindowDays, null);
});

test("the serial number never reaches a result", () => {
  for (const code of automaticCodes) {
    assert.ok(!JSON.stringify(automaticVerdict(code, baseReport())).includes("C02SECRET123"), code);
  }
});

test("'or null' members are written as null when the report lacks them; others are left out", () => {
  const r = reportWith((x) => {
    delete x.identity.value.osRelease;
    delete x.identity.value.firmwareVersion;
    delete x.cpu.value.performanceCores;
    delete x.cpu.value.maxClockMhz;
  });
  const id = automaticVerdict("IDENTITY_MODEL", r).metrics;
  assert.equal(id.osRelease, null);
  assert.ok(!("firmwareVersion" in id));
  const cpu = automaticVerdict("DESKTOP_CPU", r).metrics;
  assert.equal(cpu.performanceCores, null);
  assert.ok(!("maxClockMhz" in cpu));
});

test("unread sections give NOT_READ_ reasons", () => {
  const cases = [
    ["IDENTITY_MODEL", "identity", "TIMEOUT", "NOT_READ_TIMEOUT"],
    ["DESKTOP_CPU", "cpu", "PARSE_FAILED", "NOT_READ_PARSE_FAILED"],
    ["DESKTOP_MEMORY", "memory", "COMMAND_FAILED", "NOT_READ_COMMAND_FAILED"],
    ["DESKTOP_GPU", "gpu", "NOT_ALLOWED", "NOT_READ_NOT_ALLOWED"],
    ["DESKTOP_STORAGE", "storage", "UNSUPPORTED: no IOKit here", "NOT_READ_UNSUPPORTED"],
    ["DESKTOP_STORAGE_HEALTH", "storage", null, "NOT_READ_UNKNOWN"],
    ["DESKTOP_ACCOUNT_LOCK", "identity", null, "NOT_READ_UNKNOWN"],
    ["DESKTOP_THERMAL", "thermal", "TIMEOUT", "NOT_READ_TIMEOUT"],
    ["DESKTOP_DISPLAY_INFO", "displays", "COMMAND_FAILED", "NOT_READ_COMMAND_FAILED"],
    ["NET_BLUETOOTH", "network", "COMMAND_FAILED", "NOT_READ_COMMAND_FAILED"],
    ["BATTERY_STATUS", "battery", "TIMEOUT", "NOT_READ_TIMEOUT"],
    ["DESKTOP_BATTERY_HEALTH", "battery", "COMMAND_FAILED", "NOT_READ_COMMAND_FAILED"],
  ];
  for (const [code, name, error, reason] of cases) {
    const r = reportWith((x) => { x[name] = { value: null, error }; });
    assert.deepEqual(automaticVerdict(code, r), { status: "INCONCLUSIVE", reasonCode: reason, metrics: {} }, code);
  }
  assert.deepEqual(notReadResult(undefined), { status: "INCONCLUSIVE", reasonCode: "NOT_READ_UNKNOWN", metrics: {} });
  // A report whose sections are missing altogether never throws.
  for (const code of automaticCodes) {
    assert.ok(["INCONCLUSIVE", "UNSUPPORTED"].includes(automaticVerdict(code, {}).status), code);
  }
  for (const code of automaticCodes) assert.doesNotThrow(() => automaticVerdict(code, null), code);
});

test("missing battery and Bluetooth are UNSUPPORTED with empty metrics", () => {
  const noBattery = reportWith((x) => { x.battery = { value: null, error: null }; });
  for (const code of ["BATTERY_STATUS", "DESKTOP_BATTERY_HEALTH"]) {
    assert.deepEqual(automaticVerdict(code, noBattery), { status: "UNSUPPORTED", reasonCode: "NO_BATTERY", metrics: {} });
  }
  const cases = [
    (x) => { x.network.value.bluetooth = null; },
    (x) => { x.network.value.bluetooth.present = false; },
  ];
  for (const edit of cases) {
    assert.deepEqual(automaticVerdict("NET_BLUETOOTH", reportWith(edit)),
      { status: "UNSUPPORTED", reasonCode: "NO_BLUETOOTH", metrics: {} });
  }
});

// [code, report edit, status, reason, metric checks]
const verdictTable = [
  ["DESKTOP_GPU", (x) => { x.gpu.value = []; }, "INCONCLUSIVE", "NO_GPU_DETECTED", { gpuCount: 0, gpus: [] }],
  ["DESKTOP_GPU", (x) => { x.gpu.value.push({ ...x.gpu.value[0], status: "CM_ERROR_43" }); }, "MANUAL_REVIEW", "GPU_DEVICE_ERROR", { gpuCount: 2 }],
  ["DESKTOP_GPU", (x) => { for (let i = 0; i < 5; i += 1) x.gpu.value.push(x.gpu.value[0]); }, "PASS", undefined, { gpuCount: 6 }],
  ["DESKTOP_STORAGE", (x) => { x.storage.value.drives[0].internal = false; }, "INCONCLUSIVE", "NO_DISK_DETECTED", { disks: 0, totalBytes: 0, kinds: [] }],
  ["DESKTOP_STORAGE", (x) => { x.storage.value.drives.push(drive({ medium: null, bus: "", capacityBytes: 1000 })); }, "PASS", undefined, { disks: 2, totalBytes: 500277793768, kinds: ["SSD/Apple Fabric", ""] }],
  ["DESKTOP_STORAGE_HEALTH", (x) => { x.storage.value.drives[0].internal = false; }, "INCONCLUSIVE", "HEALTH_UNKNOWN", { drivesReported: 0, maxWearPercent: null, drives: [] }],
  ["DESKTOP_STORAGE_HEALTH", (x) => { x.storage.value.drives[0].smart = null; }, "INCONCLUSIVE", "OS_VERDICT_ONLY", { drivesDeepRead: 0 }],
  ["DESKTOP_STORAGE_HEALTH", (x) => { x.storage.value.drives[0].model = "Samsung SSD 970"; }, "MANUAL_REVIEW", "DRIVE_NOT_ORIGINAL", { drivesNotOriginal: 1 }],
  ["DESKTOP_STORAGE_HEALTH", (x) => { x.storage.value.drives[0].model = "APPLE SSD AP0512"; }, "PASS", undefined, { drivesNotOriginal: 0 }],
  ["DESKTOP_STORAGE_HEALTH", (x) => { x.storage.value.drives[0].model = "Samsung"; x.identity.value.platform = "WINDOWS"; }, "PASS", undefined, { drivesNotOriginal: 0 }],
  ["DESKTOP_STORAGE_HEALTH", (x) => { x.storage.value.drives[0].model = "Samsung"; x.identity.value = null; }, "PASS", undefined, { drivesNotOriginal: 0 }],
  ["DESKTOP_STORAGE_HEALTH", (x) => {
    x.storage.value.drives = [drive({ health: "FAILING" }), drive({ smart: smart({ identityMismatch: true }) }), drive({ health: "WARNING" })];
  }, "FAIL", "DRIVE_FAILING", { drivesFailing: 1, drivesIdentityMismatch: 1, drivesWarning: 1 }],
  ["DESKTOP_STORAGE_HEALTH", (x) => {
    x.storage.value.drives = [drive({ smart: smart({ identityMismatch: true }) }), drive({ health: "WARNING" })];
  }, "MANUAL_REVIEW", "DRIVE_IDENTITY_MISMATCH", {}],
  ["DESKTOP_STORAGE_HEALTH", (x) => { x.storage.value.drives = [drive({ health: "WARNING", smart: null })]; }, "MANUAL_REVIEW", "DRIVE_WARNING", {}],
  ["DESKTOP_STORAGE_HEALTH", (x) => { x.storage.value.drives = [drive({ health: "UNKNOWN", model: "Other" })]; }, "INCONCLUSIVE", "HEALTH_UNKNOWN", { drivesUnknown: 1 }],
  ["DESKTOP_STORAGE_HEALTH", (x) => {
    x.events.value = { windowDays: 30, diskBadBlocks: 1, diskPagingErrors: 2, diskIoRetries: 5, ntfsCorruption: 0, storageControllerErrors: 3, unexpectedShutdowns: 4 };
  }, "MANUAL_REVIEW", "DISK_ERRORS_LOGGED", { osDiskErrors: 6, osDiskIoRetries: 5, unexpectedShutdowns: 4, eventWindowDays: 30 }],
  ["DESKTOP_STORAGE_HEALTH", (x) => {
    x.storage.value.drives = Array.from({ length: 8 }, (_, i) => drive({ wearPercent: i === 5 ? 40 : (i === 2 ? null : 3) }));
  }, "PASS", undefined, { drivesReported: 8, maxWearPercent: 40 }],
  ["BATTERY_STATUS", (x) => { x.battery.value.levelPercent = null; }, "INCONCLUSIVE", "MISSING_LEVEL", { levelPercent: null }],
  ["DESKTOP_BATTERY_HEALTH", (x) => { x.battery.value.condition = "SERVICE"; x.battery.value.permanentFailure = true; }, "FAIL", "BATTERY_SERVICE", {}],
  ["DESKTOP_BATTERY_HEALTH", (x) => { x.battery.value.permanentFailure = true; }, "MANUAL_REVIEW", "BATTERY_PERMANENT_FAILURE_FLAG", {}],
  ["DESKTOP_BATTERY_HEALTH", (x) => { x.battery.value.osMaxCapacityPercent = null; x.battery.value.estimatedHealthPercent = null; }, "INCONCLUSIVE", "NO_HEALTH_READING", {}],
  ["DESKTOP_BATTERY_HEALTH", (x) => { x.battery.value.osMaxCapacityPercent = null; }, "PASS", undefined, {}],
  ["DESKTOP_BATTERY_HEALTH", (x) => { x.battery.value.condition = "UNKNOWN"; }, "INCONCLUSIVE", "NO_HEALTH_READING", {}],
  ["DESKTOP_BATTERY_HEALTH", (x) => {
    x.battery.value.operatingHours = 50; x.storage.value.drives[0].powerOnHours = 80;
  }, "PASS", undefined, { driveHours: 80, batteryYoungerThanDrive: false }],
  ["DESKTOP_BATTERY_HEALTH", (x) => {
    x.battery.value.operatingHours = 500; x.storage.value.drives = [drive({ powerOnHours: 4000 }), drive({ powerOnHours: null }), drive({ internal: false, powerOnHours: 9000 })];
  }, "PASS", undefined, { driveHours: 4000, batteryYoungerThanDrive: true }],
  ["DESKTOP_BATTERY_HEALTH", (x) => { x.storage = { value: null, error: "TIMEOUT" }; }, "PASS", undefined, { driveHours: null, batteryYoungerThanDrive: null }],
  ["DESKTOP_BATTERY_HEALTH", (x) => { x.battery.value.operatingHours = null; }, "PASS", undefined, { operatingHours: null, batteryYoungerThanDrive: null }],
  ["DESKTOP_BATTERY_HEALTH", (x) => { x.battery.value.designCycleCount = 0; }, "PASS", undefined, { designCycleCount: 0, cyclesUsedPercent: null }],
  ["DESKTOP_BATTERY_HEALTH", (x) => { x.battery.value.designCycleCount = null; }, "PASS", undefined, { designCycleCount: null, cyclesUsedPercent: null }],
  ["DESKTOP_BATTERY_HEALTH", (x) => { x.battery.value.cycleCount = null; }, "PASS", undefined, { cycleCount: null, cyclesUsedPercent: null }],
  ["DESKTOP_ACCOUNT_LOCK", (x) => { x.identity.value.activationLock = "ENABLED"; x.identity.value.mdmEnrolled = true; }, "MANUAL_REVIEW", "FIND_MY_ON", {}],
  ["DESKTOP_ACCOUNT_LOCK", (x) => { x.identity.value.mdmEnrolled = true; x.identity.value.depEnrolled = true; }, "MANUAL_REVIEW", "MDM_ENROLLED", {}],
  ["DESKTOP_ACCOUNT_LOCK", (x) => { x.identity.value.depEnrolled = true; }, "MANUAL_REVIEW", "DEVICE_ENROLLMENT_REGISTERED", {}],
  ["DESKTOP_ACCOUNT_LOCK", (x) => { x.identity.value.mdmEnrolled = null; }, "INCONCLUSIVE", "LOCK_STATUS_UNREADABLE", { mdmEnrolled: null }],
  ["DESKTOP_ACCOUNT_LOCK", (x) => { x.identity.value.activationLock = null; }, "INCONCLUSIVE", "LOCK_STATUS_UNREADABLE", { activationLock: null }],
  ["DESKTOP_ACCOUNT_LOCK", (x) => { x.identity.value.activationLock = "NOT_APPLICABLE"; x.identity.value.depEnrolled = null; }, "PASS", undefined, { depEnrolled: null }],
  ["DESKTOP_THERMAL", (x) => { x.thermal.value.state = "FAIR"; }, "PASS", undefined, {}],
  ["DESKTOP_THERMAL", (x) => { x.thermal.value.state = "UNKNOWN"; }, "INCONCLUSIVE", "THERMAL_UNKNOWN", {}],
  ["DESKTOP_THERMAL", (x) => { x.thermal.value.state = "SERIOUS"; }, "MANUAL_REVIEW", "THERMAL_PRESSURE", {}],
  ["DESKTOP_THERMAL", (x) => { x.thermal.value.state = "CRITICAL"; }, "MANUAL_REVIEW", "THERMAL_PRESSURE", {}],
  ["DESKTOP_THERMAL", (x) => { x.thermal.value.temperaturesC = []; x.thermal.value.fanRpm = []; }, "PASS", undefined, { maxTemperatureC: null, fans: null }],
  ["DESKTOP_DISPLAY_INFO", (x) => { x.displays.value.displays = []; }, "INCONCLUSIVE", "NO_DISPLAY_DETECTED", { displays: 0, internal: false, panels: [] }],
  ["DESKTOP_DISPLAY_INFO", (x) => {
    const ext = { internal: false, main: false, widthPx: 1920, heightPx: 1080, refreshHz: 60, kind: null, diagonalInches: null };
    x.displays.value.displays = [ext, ext, ext, ext, ext];
  }, "PASS", undefined, { displays: 5, internal: false }],
  ["NET_BLUETOOTH", (x) => { x.network.value.bluetooth.poweredOn = false; x.network.value.bluetooth.connectedKeyboards = 2; x.network.value.bluetooth.connectedPointers = 0; x.network.value.bluetooth.connectedOther = 0; }, "INCONCLUSIVE", "BLUETOOTH_OFF", { poweredOn: false, devicesFound: 2 }],
  ["NET_BLUETOOTH", (x) => { x.network.value.bluetooth.connectedPointers = 0; x.network.value.bluetooth.connectedOther = 0; }, "INCONCLUSIVE", "NO_CONNECTED_DEVICE", { devicesFound: 0 }],
];

test("verdict conditions are tried in order", () => {
  for (const [code, edit, status, reason, metrics] of verdictTable) {
    const label = `${code} ${edit.toString().slice(0, 120)}`;
    const v = automaticVerdict(code, reportWith(edit));
    assert.equal(v.status, status, label);
    assert.equal(v.reasonCode, reason, label);
    assert.equal("reasonCode" in v, reason !== undefined, label);
    for (const [key, value] of Object.entries(metrics)) assert.deepEqual(v.metrics[key], value, `${label}: ${key}`);
  }
});

test("storage health lists at most 6 drives and GPU at most 4 adapters", () => {
  const many = reportWith((x) => {
    x.storage.value.drives = Array.from({ length: 8 }, () => drive());
    x.gpu.value = Array.from({ length: 6 }, () => x.gpu.value[0]);
  });
  const health = automaticVerdict("DESKTOP_STORAGE_HEALTH", many).metrics;
  assert.equal(health.drivesReported, 8);
  assert.equal(health.drives.length, 6);
  assert.equal(automaticVerdict("DESKTOP_GPU", many).metrics.gpus.length, 4);
});

test("internalDrives keeps report order and only internal drives", () => {
  const drives = [drive({ model: "a" }), drive({ model: "b", internal: false }), drive({ model: "c" })];
  assert.deepEqual(internalDrives({ drives }).map((d) => d.model), ["a", "c"]);
  assert.deepEqual(internalDrives(null), []);
  assert.deepEqual(internalDrives({ drives: null }), []);
});

test("isNotApplicable follows the item's capability on the platform", () => {
  const cases = [
    ["BATTERY_STATUS", "MACOS", ["wifi"], true],
    ["BATTERY_STATUS", "MACOS", ["battery"], false],
    ["BATTERY_STATUS", "IOS", [], false], // desktop capability only counts on desktops
    ["CAMERA_FRONT", "MACOS", [], true],
    ["CAMERA_FRONT", "MACOS", ["camera.front"], false],
    ["DESKTOP_CPU", "MACOS", [], false], // no capability named
    ["NO_SUCH_CODE", "MACOS", [], false],
    ["DESKTOP_TRACKPAD_GESTURE", "MACOS", undefined, true],
  ];
  for (const [code, platform, caps, expected] of cases) {
    assert.equal(isNotApplicable(code, platform, caps), expected, `${code} ${platform} ${caps}`);
  }
});
