// Automatic verdicts: the twelve items decided from the hardware report alone.
//
// Each verdict reads one section of the report and answers the fields a test
// hands to the runner (`status`, `reasonCode` unless PASS, `metrics`). The
// metrics are hashed into the submission, so the key set of every verdict is
// fixed: a member marked "or null" below is always written (null when the
// report lacks it), any other member is copied only when the report has it.
// Nothing here keeps state, and a section that could not be read gives
// INCONCLUSIVE rather than an exception.

import { catalogueItem, itemCapability } from "./catalogue.js";
import { copy, copyOrNull, isNumber, verdict } from "./verdict-fields.js";

const EMPTY_SECTION = Object.freeze({ value: null, error: null });

function section(report, name) {
  const s = report && typeof report === "object" ? report[name] : null;
  return s && typeof s === "object" ? s : EMPTY_SECTION;
}

function list(value) {
  return Array.isArray(value) ? value : [];
}

/**
 * INCONCLUSIVE for a section without a value: "NOT_READ_" and the error's
 * code (the part before the first ":"), or "UNKNOWN" without an error.
 */
export function notReadResult(reportSection) {
  const error = reportSection?.error;
  const code = typeof error === "string" && error !== "" ? error.split(":")[0] : "UNKNOWN";
  return verdict("INCONCLUSIVE", "NOT_READ_" + (code || "UNKNOWN"), {});
}

/** The drives of a StorageInfo whose `internal` flag is true, in report order. */
export function internalDrives(storage) {
  return list(storage?.drives).filter((drive) => drive && drive.internal === true);
}

/**
 * Whether the item's hardware is absent: true only for a known item that
 * names a capability on `platform` which the capability list lacks.
 */
export function isNotApplicable(code, platform, capabilities) {
  const item = catalogueItem(code);
  if (!item) return false;
  const capability = itemCapability(item, platform);
  if (!capability) return false;
  return !list(capabilities).includes(capability);
}

// ---- the twelve verdicts ---------------------------------------------------

function identityModel(report) {
  const s = section(report, "identity");
  const id = s.value;
  if (!id) return notReadResult(s);
  const m = {};
  copy(m, "hardwareModel", id, "modelIdentifier");
  copy(m, "manufacturer", id);
  copy(m, "productFamily", id);
  copy(m, "osName", id);
  copy(m, "osVersion", id);
  copyOrNull(m, "osRelease", id);
  copy(m, "architecture", id);
  copy(m, "firmwareVersion", id);
  copyOrNull(m, "boardManufacturer", id);
  copy(m, "boardProduct", id);
  copy(m, "portable", id);
  // The serial number is never copied into a result.
  return verdict("PASS", null, m);
}

function desktopCpu(report) {
  const s = section(report, "cpu");
  const cpu = s.value;
  if (!cpu) return notReadResult(s);
  const m = {};
  copy(m, "cpuBrand", cpu, "brand");
  copy(m, "architecture", cpu);
  copy(m, "physicalCores", cpu);
  copy(m, "logicalCores", cpu);
  copyOrNull(m, "performanceCores", cpu);
  copyOrNull(m, "efficiencyCores", cpu);
  copy(m, "maxClockMhz", cpu);
  copy(m, "appleSilicon", cpu);
  return verdict("PASS", null, m);
}

function desktopMemory(report) {
  const s = section(report, "memory");
  const mem = s.value;
  if (!mem) return notReadResult(s);
  const m = {};
  copy(m, "totalBytes", mem);
  if (mem.modules !== undefined) {
    // The part number stays out of the result.
    m.modules = list(mem.modules).map((module) => {
      const out = {};
      for (const key of ["slot", "sizeBytes", "kind", "speedMhz", "manufacturer"]) copy(out, key, module);
      return out;
    });
  }
  copy(m, "slotsTotal", mem);
  copy(m, "upgradeable", mem);
  return verdict("PASS", null, m);
}

function desktopGpu(report) {
  const s = section(report, "gpu");
  if (!s.value) return notReadResult(s);
  const adapters = list(s.value);
  const m = {
    gpuCount: adapters.length,
    gpus: adapters.slice(0, 4).map((gpu) => {
      const out = {};
      copy(out, "name", gpu);
      copy(out, "vendor", gpu);
      copy(out, "vramBytes", gpu);
      copy(out, "bus", gpu);
      copyOrNull(out, "cores", gpu);
      copyOrNull(out, "metal", gpu);
      copy(out, "status", gpu);
      return out;
    }),
  };
  if (adapters.length === 0) return verdict("INCONCLUSIVE", "NO_GPU_DETECTED", m);
  if (adapters.some((gpu) => typeof gpu?.status === "string" && gpu.status.startsWith("CM_ERROR"))) {
    return verdict("MANUAL_REVIEW", "GPU_DEVICE_ERROR", m);
  }
  return verdict("PASS", null, m);
}

function nonEmptyText(value) {
  return typeof value === "string" && value !== "";
}

function desktopStorage(report) {
  const s = section(report, "storage");
  const storage = s.value;
  if (!storage) return notReadResult(s);
  const drives = internalDrives(storage);
  const m = {
    disks: drives.length,
    totalBytes: drives.reduce((sum, d) => sum + (isNumber(d.capacityBytes) ? d.capacityBytes : 0), 0),
  };
  copy(m, "availableBytes", storage, "systemFreeBytes");
  m.kinds = drives.map((d) => [d.medium, d.bus].filter(nonEmptyText).join("/"));
  copy(m, "fileSystem", storage, "systemFileSystem");
  if (drives.length === 0) return verdict("INCONCLUSIVE", "NO_DISK_DETECTED", m);
  return verdict("PASS", null, m);
}

const SMART_KEYS = [
  "source", "percentageUsed", "availableSpare", "criticalWarning", "mediaErrors", "unsafeShutdowns",
  "powerCycles", "dataWrittenGb", "reallocatedSectors", "pendingSectors", "uncorrectableSectors",
  "thresholdExceeded", "identityMismatch",
];

function hasSmart(drive) {
  return drive.smart !== null && typeof drive.smart === "object";
}

function isAppleDrive(drive) {
  const model = typeof drive.model === "string" ? drive.model : "";
  return model === "Apple internal storage" || model.toLowerCase().startsWith("apple");
}

function driveMetrics(drive) {
  const out = {};
  copy(out, "model", drive);
  copyOrNull(out, "brand", drive);
  copyOrNull(out, "firmware", drive);
  for (const key of ["capacityBytes", "medium", "bus", "health", "wearPercent", "powerOnHours", "temperatureC"]) {
    copy(out, key, drive);
  }
  if (hasSmart(drive)) {
    const smart = {};
    for (const key of SMART_KEYS) copy(smart, key, drive.smart);
    out.smart = smart;
  } else {
    out.smart = null;
  }
  return out;
}

function counter(value) {
  return isNumber(value) ? value : 0;
}

function desktopStorageHealth(report) {
  const s = section(report, "storage");
  const storage = s.value;
  if (!storage) return notReadResult(s);
  const drives = internalDrives(storage);
  const identity = section(report, "identity").value;
  const events = section(report, "events").value || null;
  const count = (test) => drives.filter(test).length;

  const wear = drives.map((d) => d.wearPercent).filter(isNumber);
  const m = {
    drivesReported: drives.length,
    drivesVerified: count((d) => d.health === "VERIFIED"),
    drivesWarning: count((d) => d.health === "WARNING"),
    drivesFailing: count((d) => d.health === "FAILING"),
    drivesUnknown: count((d) => d.health === "UNKNOWN"),
    drivesDeepRead: count(hasSmart),
    maxWearPercent: wear.length ? Math.max(...wear) : null,
    drivesNotOriginal: identity?.platform === "MACOS" ? count((d) => !isAppleDrive(d)) : 0,
    drivesIdentityMismatch: count((d) => hasSmart(d) && d.smart.identityMismatch === true),
    osDiskErrors: events
      ? counter(events.diskBadBlocks) + counter(events.diskPagingErrors) +
        counter(events.ntfsCorruption) + counter(events.storageControllerErrors)
      : null,
    osDiskIoRetries: events ? events.diskIoRetries ?? null : null,
    unexpectedShutdowns: events ? events.unexpectedShutdowns ?? null : null,
    eventWindowDays: events ? events.windowDays ?? null : null,
    drives: drives.slice(0, 6).map(driveMetrics),
  };

  if (m.drivesFailing > 0) return verdict("FAIL", "DRIVE_FAILING", m);
  if (m.drivesIdentityMismatch > 0) return verdict("MANUAL_REVIEW", "DRIVE_IDENTITY_MISMATCH", m);
  if (m.drivesWarning > 0) return verdict("MANUAL_REVIEW", "DRIVE_WARNING", m);
  if (isNumber(m.osDiskErrors) && m.osDiskErrors !== 0) return verdict("MANUAL_REVIEW", "DISK_ERRORS_LOGGED", m);
  if (drives.length === 0 || m.drivesUnknown > 0) return verdict("INCONCLUSIVE", "HEALTH_UNKNOWN", m);
  if (m.drivesNotOriginal > 0) return verdict("MANUAL_REVIEW", "DRIVE_NOT_ORIGINAL", m);
  if (m.drivesDeepRead < drives.length) return verdict("INCONCLUSIVE", "OS_VERDICT_ONLY", m);
  return verdict("PASS", null, m);
}

// A battery section without a value: unread when the collector reported an
// error, otherwise the machine has no battery (a desktop Mac).
function missingBattery(s) {
  if (s.error !== null && s.error !== undefined) return notReadResult(s);
  return verdict("UNSUPPORTED", "NO_BATTERY", {});
}

function batteryStatus(report) {
  const s = section(report, "battery");
  const b = s.value;
  if (!b) return missingBattery(s);
  const m = {};
  copy(m, "levelPercent", b);
  copy(m, "charging", b);
  copy(m, "acConnected", b);
  copyOrNull(m, "adapterWatts", b);
  copyOrNull(m, "currentCapacity", b);
  copy(m, "capacityUnit", b);
  copyOrNull(m, "timeRemainingMin", b);
  copyOrNull(m, "temperatureC", b);
  copyOrNull(m, "voltageMv", b);
  copyOrNull(m, "amperageMa", b);
  copy(m, "cycleCount", b);
  copy(m, "condition", b);
  if (b.levelPercent === null || b.levelPercent === undefined) return verdict("INCONCLUSIVE", "MISSING_LEVEL", m);
  return verdict("PASS", null, m);
}

function batteryHealth(report) {
  const s = section(report, "battery");
  const b = s.value;
  if (!b) return missingBattery(s);

  const cyclesUsedPercent =
    isNumber(b.cycleCount) && isNumber(b.designCycleCount) && b.designCycleCount !== 0
      ? Math.round((b.cycleCount / b.designCycleCount) * 100)
      : null;
  const storage = section(report, "storage").value;
  const hours = storage ? internalDrives(storage).map((d) => d.powerOnHours).filter(isNumber) : [];
  const driveHours = hours.length ? Math.max(...hours) : null;
  const operatingHours = b.operatingHours ?? null;
  const batteryYoungerThanDrive =
    operatingHours === null || driveHours === null ? null : driveHours >= 100 && operatingHours < driveHours;

  const m = {};
  copy(m, "condition", b);
  copy(m, "cycleCount", b);
  copy(m, "osMaxCapacityPercent", b);
  copy(m, "estimatedHealthPercent", b);
  copy(m, "designCapacity", b);
  copy(m, "fullChargeCapacity", b);
  copy(m, "capacityUnit", b);
  copyOrNull(m, "designCycleCount", b);
  m.cyclesUsedPercent = cyclesUsedPercent;
  copyOrNull(m, "permanentFailure", b);
  copyOrNull(m, "operatingHours", b);
  copyOrNull(m, "manufactureDate", b);
  copyOrNull(m, "manufactureDateRaw", b);
  copyOrNull(m, "osConditionText", b);
  m.driveHours = driveHours;
  m.batteryYoungerThanDrive = batteryYoungerThanDrive;

  if (b.condition === "SERVICE") return verdict("FAIL", "BATTERY_SERVICE", m);
  if (b.permanentFailure === true) return verdict("MANUAL_REVIEW", "BATTERY_PERMANENT_FAILURE_FLAG", m);
  const reading =
    (b.osMaxCapacityPercent !== null && b.osMaxCapacityPercent !== undefined) ||
    (b.estimatedHealthPercent !== null && b.estimatedHealthPercent !== undefined);
  if (b.condition === "NORMAL" && reading) return verdict("PASS", null, m);
  return verdict("INCONCLUSIVE", "NO_HEALTH_READING", m);
}

function accountLock(report) {
  const s = section(report, "identity");
  const id = s.value;
  if (!id) return notReadResult(s);
  const m = {};
  copyOrNull(m, "activationLock", id);
  copyOrNull(m, "mdmEnrolled", id);
  copyOrNull(m, "depEnrolled", id);
  if (m.activationLock === "ENABLED") return verdict("MANUAL_REVIEW", "FIND_MY_ON", m);
  if (m.mdmEnrolled === true) return verdict("MANUAL_REVIEW", "MDM_ENROLLED", m);
  if (m.depEnrolled === true) return verdict("MANUAL_REVIEW", "DEVICE_ENROLLMENT_REGISTERED", m);
  if ((m.activationLock === "DISABLED" || m.activationLock === "NOT_APPLICABLE") && m.mdmEnrolled === false) {
    return verdict("PASS", null, m);
  }
  return verdict("INCONCLUSIVE", "LOCK_STATUS_UNREADABLE", m);
}

function thermal(report) {
  const s = section(report, "thermal");
  const t = s.value;
  if (!t) return notReadResult(s);
  const temperatures = list(t.temperaturesC).filter(isNumber);
  const fans = list(t.fanRpm).length;
  const m = {};
  copy(m, "thermalState", t, "state");
  copy(m, "cpuSpeedLimitPercent", t);
  m.maxTemperatureC = temperatures.length ? Math.max(...temperatures) : null;
  m.fans = fans > 0 ? fans : null;
  copy(m, "source", t);
  if (t.state === "NOMINAL" || t.state === "FAIR") return verdict("PASS", null, m);
  if (t.state === "UNKNOWN") return verdict("INCONCLUSIVE", "THERMAL_UNKNOWN", m);
  return verdict("MANUAL_REVIEW", "THERMAL_PRESSURE", m);
}

function displayInfo(report) {
  const s = section(report, "displays");
  const d = s.value;
  if (!d) return notReadResult(s);
  const displays = list(d.displays);
  const m = {
    displays: displays.length,
    internal: displays.some((x) => x?.internal === true),
  };
  copy(m, "touchscreen", d);
  m.panels = displays.slice(0, 4).map((x) => {
    const out = {};
    for (const key of ["internal", "widthPx", "heightPx", "refreshHz", "kind"]) copy(out, key, x);
    return out;
  });
  if (displays.length === 0) return verdict("INCONCLUSIVE", "NO_DISPLAY_DETECTED", m);
  return verdict("PASS", null, m);
}

function bluetooth(report) {
  const s = section(report, "network");
  const net = s.value;
  if (!net) return notReadResult(s);
  const bt = net.bluetooth;
  if (!bt || bt.present !== true) return verdict("UNSUPPORTED", "NO_BLUETOOTH", {});
  const devices =
    counter(bt.connectedKeyboards) + counter(bt.connectedPointers) +
    counter(bt.connectedTrackpads) + counter(bt.connectedOther);
  const m = {};
  copy(m, "poweredOn", bt);
  m.devicesFound = devices;
  m.source = "CONNECTED_PERIPHERALS";
  if (bt.poweredOn === true && devices >= 1) return verdict("PASS", null, m);
  return verdict("INCONCLUSIVE", bt.poweredOn === true ? "NO_CONNECTED_DEVICE" : "BLUETOOTH_OFF", m);
}

const VERDICTS = new Map([
  ["IDENTITY_MODEL", identityModel],
  ["DESKTOP_CPU", desktopCpu],
  ["DESKTOP_MEMORY", desktopMemory],
  ["DESKTOP_GPU", desktopGpu],
  ["DESKTOP_STORAGE", desktopStorage],
  ["DESKTOP_STORAGE_HEALTH", desktopStorageHealth],
  ["BATTERY_STATUS", batteryStatus],
  ["DESKTOP_BATTERY_HEALTH", batteryHealth],
  ["DESKTOP_ACCOUNT_LOCK", accountLock],
  ["DESKTOP_THERMAL", thermal],
  ["DESKTOP_DISPLAY_INFO", displayInfo],
  ["NET_BLUETOOTH", bluetooth],
]);

/** The codes decided by `automaticVerdict`. */
export const automaticCodes = Object.freeze([...VERDICTS.keys()]);

/**
 * The result fields of an automatic item from the hardware report, or null
 * for a code that is not decided from the report.
 */
export function automaticVerdict(code, report) {
  const fn = typeof code === "string" ? VERDICTS.get(code) : undefined;
  return fn ? fn(report) : null;
}
