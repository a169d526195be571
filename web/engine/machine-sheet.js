// The two summaries at the top of the dashboard: the machine sheet (a short
// description of the machine built from the hardware report) and the verdict
// rows (one line per hardware-health item of the plan with its latest status
// and a one-line detail read from the result's metrics).
//
// Everything here is pure: the dashboard passes the report, the results and
// the text group of the current language (`v2.spec` or `v2.verdict`) and lays
// the answer out. Every word comes from that group; only units, numbers and
// names read from the machine are written here.

import { internalDrives } from "./verdicts.js";
import { isRecord } from "./values.js";
import { groupNumber, textsFor } from "../texts/index.js";

const SEPARATOR = " · ";

const GIB = 1024 ** 3;
const TB = 1e12;
const GB = 1e9;

// Hours in an average month (8,766 hours a year / 12).
const HOURS_PER_MONTH = 730.5;

function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

function isText(value) {
  return typeof value === "string" && value !== "";
}

function list(value) {
  return Array.isArray(value) ? value : [];
}

function sectionValue(report, name) {
  const section = isRecord(report) ? report[name] : null;
  return isRecord(section) ? section.value ?? null : null;
}

// Rounds to one decimal, halves away from zero; `oneDecimal` also writes the
// ".0" of a whole number ("1.0 TB"), while a bare number drops it ("90%").
function roundTo1(value) {
  return Math.sign(value) * Math.round(Math.abs(value) * 10) / 10;
}

function oneDecimal(value) {
  return roundTo1(value).toFixed(1);
}

// Joins the parts of one line with " · ", dropping the empty ones.
function joinParts(parts) {
  return parts.filter(isText).join(SEPARATOR);
}

/** A machine sheet section: its title and its rows ({`label`, `lines`}). */
export function SpecSection(title, rows) {
  return { title, rows };
}

/** One verdict row of the dashboard. */
export function VerdictRow(code, label, status, detail) {
  return { code, label, status, detail };
}

// A row with its lines; empty lines are dropped and a row without lines is
// no row at all (null).
function specRow(label, lines) {
  const kept = lines.filter(isText);
  return kept.length ? { label, lines: kept } : null;
}

// ---- units ---------------------------------------------------------------

/** Memory sizes: binary gigabytes, whole, written "GB". */
function memorySize(bytes) {
  return isNumber(bytes) ? `${Math.round(bytes / GIB)} GB` : "";
}

/** Drive capacities: decimal units, "TB" with one decimal from 10¹² bytes up. */
function driveCapacity(bytes) {
  if (!isNumber(bytes)) return "";
  return bytes >= TB ? `${oneDecimal(bytes / TB)} TB` : `${Math.round(bytes / GB)} GB`;
}

// ---- text helpers --------------------------------------------------------

/**
 * A processor (or graphics) name without trade marks, the word "CPU" and the
 * "@ 2.60GHz" clock, with single spaces.
 */
export function cleanProcessorName(text) {
  if (typeof text !== "string") return "";
  return text
    .replace(/\((?:R|TM|C)\)/gi, "")
    .replace(/\bCPU\b/g, "")
    .replace(/@\s*\d+(?:\.\d+)?GHz/i, "")
    .replace(/\s{2,}/g, " ")
    .trim();
}

/**
 * A drive model without a leading "NVMe" and without the brand it starts
 * with; the model as given when nothing is left.
 */
export function cleanDriveModel(model, brand) {
  if (typeof model !== "string") return "";
  let rest = model.replace(/^NVMe\s*/i, "").trim();
  if (isText(brand) && rest.toLowerCase().startsWith(`${brand.toLowerCase()} `)) {
    rest = rest.slice(brand.length).trim();
  }
  return rest === "" ? model : rest;
}

/**
 * "OS reports N%" and "measured from capacity M%" joined, each only when its
 * number exists; an empty text when neither does. The measured figure is the
 * full-charge capacity over the design capacity, else the estimate.
 */
export function batteryHealthText(osPercent, fullCapacity, designCapacity, estimatedPercent, texts) {
  const t = texts ?? {};
  let measured = null;
  if (isNumber(fullCapacity) && fullCapacity !== 0 && isNumber(designCapacity) && designCapacity !== 0) {
    measured = roundTo1((fullCapacity / designCapacity) * 100);
  } else if (isNumber(estimatedPercent)) {
    measured = estimatedPercent;
  }
  return joinParts([
    isNumber(osPercent) ? `${t.healthOs} ${Math.round(osPercent)}%` : "",
    measured !== null ? `${t.healthMeasured} ${measured}%` : "",
  ]);
}

/** Operating hours as an age: {`years`, `months`}, or null under a month. */
export function hoursToAge(hours) {
  if (!isNumber(hours)) return null;
  const months = Math.round(hours / HOURS_PER_MONTH);
  if (months < 1) return null;
  return { years: Math.floor(months / 12), months: months % 12 };
}

/** The link figures the Wi-Fi item records, each null when unknown. */
export function wifiLinkMetrics(wifi) {
  const w = isRecord(wifi) ? wifi : {};
  const link = isRecord(w.link) ? w.link : {};
  const value = (v) => (v === undefined ? null : v);
  const signal = value(link.signalDbm);
  const noise = value(link.noiseDbm);
  return {
    phyMode: value(link.phyMode),
    channel: value(link.channel),
    signalDbm: signal,
    noiseDbm: noise,
    snrDb: isNumber(signal) && isNumber(noise) ? signal - noise : null,
    txRateMbps: value(link.txRateMbps),
    supportedPhyModes: value(w.supportedPhyModes),
  };
}

// ---- machine sheet ----------------------------------------------------------

function modelLine(id) {
  const maker = id.manufacturer === "Apple" ? (isText(id.productFamily) ? id.productFamily : "Apple") : id.manufacturer;
  return joinParts([maker, id.modelIdentifier]);
}

function osLine(id) {
  const name = isText(id.osName) ? id.osName : "";
  const version = isText(id.osVersion) ? id.osVersion : "";
  let text = version !== "" && version.startsWith(name) ? version : [name, version].filter(isText).join(" ");
  if (isText(id.osRelease)) {
    // A release such as "23H2 · 22631.3007" replaces the kernel-style
    // "10.0.22631" at the end of the version.
    text = text.replace(/\s*10\.0\.\d+$/, "");
    const cut = id.osRelease.indexOf(SEPARATOR);
    const head = cut < 0 ? id.osRelease : id.osRelease.slice(0, cut);
    const rest = cut < 0 ? "" : id.osRelease.slice(cut + SEPARATOR.length);
    text = joinParts([text, head]) + (rest !== "" ? ` (build ${rest})` : "");
  }
  return text;
}

function accountLine(id, t) {
  const lock = id.activationLock === "ENABLED" ? t.findMyOn : id.activationLock === "DISABLED" ? t.findMyOff : "";
  const managed =
    id.mdmEnrolled === true || id.depEnrolled === true ? t.managed : id.mdmEnrolled === false ? t.notManaged : "";
  return joinParts([lock, managed]);
}

function machineSection(id, t) {
  return [
    specRow(t.model, [modelLine(id)]),
    specRow(t.os, [osLine(id)]),
    specRow(t.board, [joinParts([id.boardManufacturer, id.boardProduct])]),
    specRow(t.bios, [isText(id.firmwareVersion) ? id.firmwareVersion : ""]),
    specRow(t.account, [accountLine(id, t)]),
  ];
}

function cpuRow(cpu, t) {
  const split =
    isNumber(cpu.performanceCores) && cpu.performanceCores !== 0 && isNumber(cpu.efficiencyCores) && cpu.efficiencyCores !== 0
      ? `${cpu.performanceCores}P + ${cpu.efficiencyCores}E`
      : typeof t.cores === "function"
        ? t.cores(cpu.physicalCores, cpu.logicalCores)
        : "";
  const clock = isNumber(cpu.maxClockMhz) ? `${oneDecimal(cpu.maxClockMhz / 1000)} GHz` : "";
  return specRow(t.cpu, [cleanProcessorName(cpu.brand), joinParts([split, clock])]);
}

function speedText(mhz) {
  return isNumber(mhz) ? `${mhz} MHz` : "";
}

function ramRow(memory, t) {
  const modules = list(memory.modules).filter(isRecord);
  const first = modules[0] ?? {};
  const sameSize = modules.length >= 2 && modules.every((m) => m.sizeBytes === first.sizeBytes);
  const lines = [
    joinParts([
      memorySize(memory.totalBytes),
      first.kind,
      speedText(first.speedMhz),
      sameSize ? `${modules.length} × ${memorySize(first.sizeBytes)}` : "",
    ]),
  ];
  if (modules.length > 1 || isText(first.manufacturer)) {
    modules.forEach((m, i) => {
      const slot = typeof t.slot === "function" ? t.slot(i + 1) : String(i + 1);
      lines.push(
        `${slot}: ` + joinParts([memorySize(m.sizeBytes), m.kind, speedText(m.speedMhz), m.manufacturer, m.partNumber]),
      );
    });
  }
  return specRow(t.ram, lines);
}

function gpuRow(gpus, t) {
  const lines = list(gpus)
    .filter(isRecord)
    .map((gpu) =>
      joinParts([
        cleanProcessorName(gpu.name),
        isNumber(gpu.cores) ? `${gpu.cores} cores` : "",
        isNumber(gpu.vramBytes) ? memorySize(gpu.vramBytes) : "",
      ]),
    );
  return specRow(t.gpu, lines);
}

function performanceSection(report, t) {
  const cpu = sectionValue(report, "cpu");
  const memory = sectionValue(report, "memory");
  return [
    isRecord(cpu) ? cpuRow(cpu, t) : null,
    isRecord(memory) ? ramRow(memory, t) : null,
    gpuRow(sectionValue(report, "gpu"), t),
  ];
}

function busAndMedium(drive) {
  const bus = drive.bus === "NVME" ? "NVMe" : drive.bus;
  return [bus, drive.medium].filter(isText).join(" ");
}

function driveRow(drive, label, t) {
  const smart = isRecord(drive.smart) ? drive.smart : {};
  const wear = isNumber(smart.percentageUsed) ? smart.percentageUsed : isNumber(drive.wearPercent) ? drive.wearPercent : null;
  const written = smart.dataWrittenGb;
  const line1 = joinParts([
    drive.brand,
    cleanDriveModel(drive.model, drive.brand),
    driveCapacity(drive.capacityBytes),
    busAndMedium(drive),
  ]);
  const line2 = joinParts([
    wear !== null ? `${t.health} ${Math.max(0, 100 - wear)}% (${t.wear} ${wear}%)` : "",
    isNumber(drive.powerOnHours) ? `${groupNumber(drive.powerOnHours, "vi-VN")} ${t.hours}` : "",
    isNumber(written)
      ? written >= 1000
        ? `${t.written} ${oneDecimal(written / 1000)} TB`
        : `${t.written} ${written} GB`
      : "",
    isNumber(drive.temperatureC) ? `${Math.round(drive.temperatureC)}°C` : "",
  ]);
  return specRow(label, [line1, line2]);
}

function storageSection(report, t) {
  const drives = internalDrives(sectionValue(report, "storage"));
  return drives.map((drive, i) => driveRow(drive, drives.length > 1 ? `${t.drive} ${i + 1}` : t.drive, t));
}

function displayRow(displaysInfo, t) {
  const displays = list(displaysInfo.displays).filter(isRecord);
  const shown = displays.find((d) => d.internal === true) ?? displays[0];
  if (!shown) return null;
  return specRow(t.display, [
    joinParts([
      isNumber(shown.diagonalInches) ? `${roundTo1(shown.diagonalInches)}"` : "",
      isNumber(shown.widthPx) && isNumber(shown.heightPx) ? `${shown.widthPx}×${shown.heightPx}` : "",
      isNumber(shown.refreshHz) ? `${shown.refreshHz} Hz` : "",
      displaysInfo.trueTone === true ? "True Tone" : "",
    ]),
  ]);
}

function capacityText(value, unit) {
  return unit === "mWh" ? `${oneDecimal(value / 1000)} Wh` : `${value} mAh`;
}

function batteryRow(b, t) {
  const level = isNumber(b.levelPercent)
    ? `${Math.round(b.levelPercent)}%` + (b.charging === true ? ` (${t.charging})` : "")
    : "";

  let health = batteryHealthText(b.osMaxCapacityPercent, b.fullChargeCapacity, b.designCapacity, b.estimatedHealthPercent, t);
  if (health === "") {
    const percent = isNumber(b.osMaxCapacityPercent) ? b.osMaxCapacityPercent : b.estimatedHealthPercent;
    health = isNumber(percent) ? `${t.health} ${Math.round(percent)}%` : "";
  }

  const capacities =
    isNumber(b.fullChargeCapacity) && isNumber(b.designCapacity)
      ? `${capacityText(b.fullChargeCapacity, b.capacityUnit)} / ${capacityText(b.designCapacity, b.capacityUnit)}`
      : "";
  const cycles = isNumber(b.cycleCount)
    ? `${b.cycleCount}${isNumber(b.designCycleCount) ? `/${b.designCycleCount}` : ""} ${t.cycles}`
    : "";

  const hours =
    isNumber(b.operatingHours) && typeof t.batteryHours === "function"
      ? t.batteryHours(b.operatingHours, hoursToAge(b.operatingHours))
      : "";
  const made = isText(b.manufactureDate) && typeof t.batteryMade === "function" ? t.batteryMade(b.manufactureDate) : "";

  return specRow(t.battery, [level, health, joinParts([capacities, cycles]), joinParts([hours, made])]);
}

function wifiRow(network, t) {
  const wifi = isRecord(network) && isRecord(network.wifi) ? network.wifi : null;
  if (!wifi || wifi.present !== true) return null;
  const link = isRecord(wifi.link) ? wifi.link : {};
  return specRow(t.wifi, [
    joinParts([
      link.phyMode,
      isNumber(link.signalDbm) ? `${link.signalDbm} dBm` : "",
      isNumber(link.txRateMbps) ? `${link.txRateMbps} Mbps` : "",
    ]),
  ]);
}

function otherSection(report, t) {
  const displays = sectionValue(report, "displays");
  const battery = sectionValue(report, "battery");
  return [
    isRecord(displays) ? displayRow(displays, t) : null,
    isRecord(battery) ? batteryRow(battery, t) : null,
    wifiRow(sectionValue(report, "network"), t),
  ];
}

/**
 * The machine sheet of a hardware report with the texts `v2.spec` of the
 * current language: up to four `SpecSection`s, those without rows left out;
 * empty without a report or without its identity.
 */
export function specSheet(report, texts) {
  const id = sectionValue(report, "identity");
  if (!isRecord(id)) return [];
  const t = isRecord(texts) ? texts : textsFor().v2.spec;
  const sections = [
    SpecSection(t.machine, machineSection(id, t)),
    SpecSection(t.performance, performanceSection(report, t)),
    SpecSection(t.storageTitle, storageSection(report, t)),
    SpecSection(t.other, otherSection(report, t)),
  ];
  return sections
    .map((section) => SpecSection(section.title, section.rows.filter(Boolean)))
    .filter((section) => section.rows.length > 0);
}

// ---- verdict rows --------------------------------------------------------

// A metric read as a number only when it is one; null otherwise.
function metric(metrics, key) {
  const value = isRecord(metrics) && Object.hasOwn(metrics, key) ? metrics[key] : undefined;
  return isNumber(value) ? value : null;
}

const ANGLE_RENDERER = /^ANGLE \([^,]+,\s*(.+?)\s*(\(0x|Direct3D|OpenGL|Vulkan)/;

// The graphics part of a WebGL renderer text: the device out of an ANGLE
// description, without trade marks; "—" when nothing is left.
function rendererName(renderer) {
  const text = typeof renderer === "string" ? renderer : "";
  const match = ANGLE_RENDERER.exec(text);
  const name = (match ? match[1] : text).replace(/\(R\)|\(TM\)/g, "").trim();
  return name === "" ? "—" : name;
}

const VERDICT_CANDIDATES = [
  ["DESKTOP_STRESS", "load", (m, t) => {
    const activeSec = metric(m, "activeSec");
    if (activeSec === null) return null;
    const errors = (metric(m, "computeErrors") ?? 0) + (metric(m, "memoryErrors") ?? 0);
    return t.loadDetail(metric(m, "threads") ?? 0, activeSec, errors, metric(m, "throughputDropPercent"));
  }],
  ["DESKTOP_MEMORY_TEST", "ram", (m, t) => {
    const tested = metric(m, "testedMb");
    if (tested === null) return null;
    return t.ramDetail(tested, metric(m, "passes") ?? 0, metric(m, "errors") ?? 0);
  }],
  ["DESKTOP_GPU_RENDER", "gpu", (m, t) => {
    const frames = metric(m, "frames");
    if (frames === null) return null;
    const renderer = isRecord(m) ? m.renderer : null;
    return t.gpuDetail(rendererName(renderer), frames, metric(m, "pixelMismatches") ?? 0);
  }],
  ["DESKTOP_STORAGE_HEALTH", "storage", (m, t) => {
    const wear = metric(m, "maxWearPercent");
    if (wear === null) return null;
    return `${t.health} ${Math.max(0, 100 - wear)}% (${t.wear} ${wear}%)`;
  }],
  ["DESKTOP_STORAGE_IO", "io", (m, t) => {
    const size = metric(m, "sizeMb");
    if (size === null || size === 0) return null;
    return t.ioDetail(size, metric(m, "writeMbps"), metric(m, "readMbps"));
  }],
  ["DESKTOP_BATTERY_HEALTH", "battery", (m, t) => {
    const text = batteryHealthText(
      metric(m, "osMaxCapacityPercent"),
      metric(m, "fullChargeCapacity"),
      metric(m, "designCapacity"),
      metric(m, "estimatedHealthPercent"),
      t,
    );
    return text === "" ? null : text;
  }],
  ["DESKTOP_THERMAL", "thermal", (m, t) => {
    const temperature = metric(m, "maxTemperatureC");
    const limit = metric(m, "cpuSpeedLimitPercent");
    const text = joinParts([
      temperature !== null ? `${temperature}°C` : "",
      limit !== null ? t.speedLimit(limit) : "",
    ]);
    return text === "" ? null : text;
  }],
  ["NET_BLUETOOTH", "bluetooth", (m, t) => {
    const found = metric(m, "devicesFound");
    return found === null ? null : t.devices(found);
  }],
  ["DESKTOP_ACCOUNT_LOCK", "account", () => null],
];

/** The codes that can have a verdict row, in the order of the rows. */
export const verdictRowCodes = Object.freeze(VERDICT_CANDIDATES.map(([code]) => code));

function latestFor(latest, code) {
  if (latest instanceof Map) return latest.get(code) ?? null;
  if (isRecord(latest) && Object.hasOwn(latest, code)) return latest[code] ?? null;
  return null;
}

/**
 * The verdict rows: for each hardware-health item in the plan, in a fixed
 * order, its label, the latest result's status (null without a result) and
 * a detail read from that result's metrics (null when there is nothing to
 * say). `latest` is the map of latest results by code (a Map, or a plain
 * object keyed by code); `texts` the group `v2.verdict`.
 */
export function verdictRows(latest, planCodes, texts) {
  const t = isRecord(texts) ? texts : textsFor().v2.verdict;
  const plan = new Set(list(planCodes));
  const rows = [];
  for (const [code, labelKey, detail] of VERDICT_CANDIDATES) {
    if (!plan.has(code)) continue;
    const record = latestFor(latest, code);
    if (!isRecord(record)) {
      rows.push(VerdictRow(code, t[labelKey], null, null));
      continue;
    }
    const metrics = isRecord(record.metrics) ? record.metrics : {};
    rows.push(VerdictRow(code, t[labelKey], record.status ?? null, detail(metrics, t)));
  }
  return rows;
}
