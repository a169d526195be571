import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import {
  SpecSection,
  VerdictRow,
  batteryHealthText,
  cleanDriveModel,
  cleanProcessorName,
  hoursToAge,
  specSheet,
  verdictRowCodes,
  verdictRows,
  wifiLinkMetrics,
} from "./machine-sheet.js";
import { gpuRenderVerdict, loadTestVerdict, memoryTestVerdict, storageIoVerdict } from "./deep-verdicts.js";
import { automaticVerdict } from "./verdicts.js";
import { textsFor } from "../texts/index.js";

const SHEET_TEXTS = { en: textsFor("en").v2.spec, vi: textsFor("vi").v2.spec };
const VERDICT = { en: textsFor("en").v2.verdict, vi: textsFor("vi").v2.verdict };

// Reports of the recorded machines as the native inventory answers them
// (written by mv-replay; only the identity and thermal collectors have
// recordings, every other section failed to read).
function recordedReport(machine) {
  const url = new URL(`../../tests/fixtures/page/verdicts-report-${machine}.json`, import.meta.url);
  return JSON.parse(readFileSync(url, "utf8"));
}

function ok(value) {
  return { value, error: null };
}

const FAILED = { value: null, error: "COMMAND_FAILED" };

function drive(extra = {}) {
  return {
    model: "APPLE SSD AP1024N", capacityBytes: 1000555581440, medium: "SSD", bus: "NVME", internal: true,
    health: "VERIFIED", wearPercent: 2, temperatureC: 38, powerOnHours: 12345, readErrors: null, writeErrors: null,
    smart: {
      source: "NVME", percentageUsed: 3, availableSpare: 100, availableSpareThreshold: 10, criticalWarning: 0,
      mediaErrors: 0, errorLogEntries: 0, unsafeShutdowns: 40, powerCycles: 2000, powerOnHours: 12345,
      dataWrittenGb: 45678, dataReadGb: 60000, temperatureC: 38, reallocatedSectors: null, pendingSectors: null,
      uncorrectableSectors: null, thresholdExceeded: false, identityMismatch: false,
    },
    brand: "Apple", firmware: "1.0", ...extra,
  };
}

// A 16-inch Intel MacBook Pro with every section read, built by hand in the
// inventory's JSON form.
function intelReport() {
  return {
    identity: ok({
      platform: "MACOS", manufacturer: "Apple", modelIdentifier: "MacBookPro16,1", productFamily: "MacBook Pro",
      serialNumber: "C02XXXXXXXXX", osName: "macOS", osVersion: "13.6.7", architecture: "x86_64",
      firmwareVersion: "2022.100.22.0.0", boardProduct: "Mac-E1008331FDC96864", boardManufacturer: "Apple Inc.",
      osRelease: null, activationLock: "ENABLED", mdmEnrolled: false, depEnrolled: false, portable: true,
    }),
    cpu: ok({
      brand: "Intel(R) Core(TM) i9-9880H CPU @ 2.30GHz", architecture: "x86_64", physicalCores: 8,
      logicalCores: 16, maxClockMhz: 2300, appleSilicon: false, performanceCores: null, efficiencyCores: null,
    }),
    memory: ok({
      totalBytes: 17179869184,
      modules: [
        { slot: "BANK 0/ChannelA-DIMM0", sizeBytes: 8589934592, kind: "DDR4", speedMhz: 2667, manufacturer: "Micron", partNumber: "MT40A1G16KD-062E:E" },
        { slot: "BANK 2/ChannelB-DIMM0", sizeBytes: 8589934592, kind: "DDR4", speedMhz: 2667, manufacturer: "Micron", partNumber: "MT40A1G16KD-062E:E" },
      ],
      slotsTotal: 2,
      upgradeable: false,
    }),
    gpu: ok([
      { name: "Intel UHD Graphics 630", vendor: "Intel", vramBytes: 1610612736, bus: "Built-In", driverVersion: null, status: null, cores: null, metal: "Metal 3" },
      { name: "AMD Radeon Pro 5500M", vendor: "AMD", vramBytes: 4294967296, bus: "PCIe", driverVersion: null, status: null, cores: null, metal: "Metal 3" },
    ]),
    storage: ok({
      drives: [
        drive(),
        drive({ model: "Samsung Portable SSD T7", internal: false, bus: "USB", brand: "Samsung", smart: null }),
      ],
      systemFileSystem: "APFS",
      systemFreeBytes: 500000000000,
    }),
    battery: ok({
      levelPercent: 87.5, charging: true, acConnected: true, cycleCount: 333, designCapacity: 5000,
      fullChargeCapacity: 4500, capacityUnit: "mAh", estimatedHealthPercent: 90, osMaxCapacityPercent: 91,
      condition: "NORMAL", manufacturer: "SMP", currentCapacity: 3900, designCycleCount: 1000, temperatureC: 31.2,
      voltageMv: 12600, amperageMa: 1500, adapterWatts: 96, timeRemainingMin: null, permanentFailure: false,
      operatingHours: 8766, manufactureDate: "2019-11-20", manufactureDateRaw: 20334, osConditionText: "Normal",
    }),
    network: ok({
      wifi: {
        present: true, connected: true,
        link: { phyMode: "802.11ac", channel: "36", signalDbm: -55, noiseDbm: -90, txRateMbps: 866 },
        supportedPhyModes: "802.11a/b/g/n/ac",
      },
      ethernet: [],
      bluetooth: { present: true, poweredOn: true, chipset: null, connectedKeyboards: 0, connectedPointers: 1, connectedTrackpads: 0, connectedOther: 0 },
    }),
    displays: ok({
      displays: [
        { internal: false, main: false, widthPx: 2560, heightPx: 1440, refreshHz: 60, kind: "External", diagonalInches: 27 },
        { internal: true, main: true, widthPx: 3072, heightPx: 1920, refreshHz: 60, kind: "Retina", diagonalInches: 16 },
      ],
      touchscreen: false,
      trueTone: true,
    }),
    thermal: ok({ state: "NOMINAL", cpuSpeedLimitPercent: 100, temperaturesC: [71], fanRpm: [1800, 1800], source: "pmset" }),
    media: FAILED,
    input: FAILED,
    ports: FAILED,
    biometric: FAILED,
    events: { value: null, error: null },
    capabilities: ["battery", "wifi", "bluetooth"],
    unreadCapabilities: [],
    collectedMs: 1200,
  };
}

// An Apple silicon MacBook Air, the fields that differ from the Intel one.
function appleSiliconReport() {
  const report = intelReport();
  report.identity.value = {
    ...report.identity.value, modelIdentifier: "Mac14,2", productFamily: "MacBook Air", architecture: "arm64",
    firmwareVersion: "10151.121.1", boardProduct: null, boardManufacturer: null, activationLock: "DISABLED",
    mdmEnrolled: false, depEnrolled: true, osVersion: "14.5",
  };
  report.cpu.value = {
    brand: "Apple M2", architecture: "arm64", physicalCores: 8, logicalCores: 8, maxClockMhz: null,
    appleSilicon: true, performanceCores: 4, efficiencyCores: 4,
  };
  report.memory.value = {
    totalBytes: 8589934592,
    modules: [{ slot: null, sizeBytes: 8589934592, kind: "LPDDR5", speedMhz: null, manufacturer: null, partNumber: null }],
    slotsTotal: null,
    upgradeable: false,
  };
  report.gpu.value = [{ name: "Apple M2", vendor: "Apple", vramBytes: null, bus: "Built-In", driverVersion: null, status: null, cores: 10, metal: "Metal 3" }];
  report.storage.value = {
    drives: [drive({ model: "APPLE SSD AP0512Z", capacityBytes: 500277792768, bus: "Apple Fabric", powerOnHours: 300, temperatureC: null, smart: null, wearPercent: null })],
    systemFileSystem: "APFS",
    systemFreeBytes: 1,
  };
  report.battery.value = {
    ...report.battery.value, charging: false, levelPercent: 100, capacityUnit: "mWh", fullChargeCapacity: 52600,
    designCapacity: 58000, osMaxCapacityPercent: 92, estimatedHealthPercent: 90.7, designCycleCount: null,
    cycleCount: 12, operatingHours: 300, manufactureDate: null,
  };
  report.displays.value = {
    displays: [{ internal: true, main: true, widthPx: 2560, heightPx: 1664, refreshHz: 60, kind: "Liquid Retina", diagonalInches: 13.6 }],
    touchscreen: false,
    trueTone: false,
  };
  report.network.value.wifi = { present: true, connected: false, link: null, supportedPhyModes: null };
  return report;
}

function rowsOf(sheet) {
  return sheet.map((s) => [s.title, s.rows.map((r) => [r.label, r.lines])]);
}

test("machine sheet of a fully read Intel MacBook Pro, in English", () => {
  assert.deepEqual(rowsOf(specSheet(intelReport(), SHEET_TEXTS.en)), [
    ["Computer", [
      ["Model", ["MacBook Pro · MacBookPro16,1"]],
      ["Operating system", ["macOS 13.6.7"]],
      ["Mainboard", ["Apple Inc. · Mac-E1008331FDC96864"]],
      ["BIOS", ["2022.100.22.0.0"]],
      ["Account lock", ["Find My (Activation Lock) is ON · not remotely managed"]],
    ]],
    ["Configuration", [
      ["CPU", ["Intel Core i9-9880H", "8 cores / 16 threads · 2.3 GHz"]],
      ["RAM", [
        "16 GB · DDR4 · 2667 MHz · 2 × 8 GB",
        "Module 1: 8 GB · DDR4 · 2667 MHz · Micron · MT40A1G16KD-062E:E",
        "Module 2: 8 GB · DDR4 · 2667 MHz · Micron · MT40A1G16KD-062E:E",
      ]],
      ["Graphics", ["Intel UHD Graphics 630 · 2 GB", "AMD Radeon Pro 5500M · 4 GB"]],
    ]],
    ["Storage", [
      ["Drive", [
        "Apple · SSD AP1024N · 1.0 TB · NVMe SSD",
        "health left 97% (wear 3%) · 12.345 power-on hours · Written 45.7 TB · 38°C",
      ]],
    ]],
    ["Display · Battery · Network", [
      ["Display", ['16" · 3072×1920 · 60 Hz · True Tone']],
      ["Battery", [
        "88% (charging)",
        "OS reports 91% · measured from capacity 90%",
        "4500 mAh / 5000 mAh · 333/1000 cycles",
        "battery in use for 8,766 h (≈ 1 y 0 m) · made 2019-11-20",
      ]],
      ["Wi‑Fi", ["802.11ac · -55 dBm · 866 Mbps"]],
    ]],
  ]);
});

test("machine sheet of a fully read Intel MacBook Pro, in Vietnamese", () => {
  assert.deepEqual(rowsOf(specSheet(intelReport(), SHEET_TEXTS.vi)), [
    ["Máy", [
      ["Model", ["MacBook Pro · MacBookPro16,1"]],
      ["Hệ điều hành", ["macOS 13.6.7"]],
      ["Bo mạch chủ", ["Apple Inc. · Mac-E1008331FDC96864"]],
      ["BIOS", ["2022.100.22.0.0"]],
      ["Khoá tài khoản", ["Find My (Khoá kích hoạt) ĐANG BẬT · không bị quản lý từ xa"]],
    ]],
    ["Cấu hình", [
      ["CPU", ["Intel Core i9-9880H", "8 nhân / 16 luồng · 2.3 GHz"]],
      ["RAM", [
        "16 GB · DDR4 · 2667 MHz · 2 × 8 GB",
        "Thanh 1: 8 GB · DDR4 · 2667 MHz · Micron · MT40A1G16KD-062E:E",
        "Thanh 2: 8 GB · DDR4 · 2667 MHz · Micron · MT40A1G16KD-062E:E",
      ]],
      ["Card đồ hoạ", ["Intel UHD Graphics 630 · 2 GB", "AMD Radeon Pro 5500M · 4 GB"]],
    ]],
    ["Ổ cứng", [
      ["Ổ", [
        "Apple · SSD AP1024N · 1.0 TB · NVMe SSD",
        "sức khoẻ còn 97% (hao mòn 3%) · 12.345 giờ chạy · Đã ghi 45.7 TB · 38°C",
      ]],
    ]],
    ["Màn hình · Pin · Mạng", [
      ["Màn hình", ['16" · 3072×1920 · 60 Hz · True Tone']],
      ["Pin", [
        "88% (đang sạc)",
        "máy báo còn 91% · đo dung lượng còn 90%",
        "4500 mAh / 5000 mAh · 333/1000 lần sạc",
        "pin đã hoạt động 8.766 giờ (≈ 1 năm 0 tháng) · sản xuất 2019-11-20",
      ]],
      ["Wi‑Fi", ["802.11ac · -55 dBm · 866 Mbps"]],
    ]],
  ]);
});

test("machine sheet of an Apple silicon MacBook Air", () => {
  assert.deepEqual(rowsOf(specSheet(appleSiliconReport(), SHEET_TEXTS.en)), [
    ["Computer", [
      ["Model", ["MacBook Air · Mac14,2"]],
      ["Operating system", ["macOS 14.5"]],
      ["BIOS", ["10151.121.1"]],
      ["Account lock", ["Find My is off · managed by an organisation (MDM)"]],
    ]],
    ["Configuration", [
      ["CPU", ["Apple M2", "4P + 4E"]],
      ["RAM", ["8 GB · LPDDR5"]],
      ["Graphics", ["Apple M2 · 10 cores"]],
    ]],
    ["Storage", [
      ["Drive", ["Apple · SSD AP0512Z · 500 GB · Apple Fabric SSD", "300 power-on hours"]],
    ]],
    ["Display · Battery · Network", [
      ["Display", ['13.6" · 2560×1664 · 60 Hz']],
      ["Battery", [
        "100%",
        "OS reports 92% · measured from capacity 90.7%",
        "52.6 Wh / 58.0 Wh · 12 cycles",
        "battery in use for 300 h",
      ]],
    ]],
  ]);
});

test("machine sheets of the recorded machines: only what their collectors read", () => {
  const cases = [
    ["macbook-air-m2", "en", [
      ["Computer", [
        ["Model", ["MacBook Air · Mac14,2"]],
        ["Operating system", ["macOS 14.5"]],
        ["BIOS", ["10151.121.1"]],
        ["Account lock", ["Find My is off · not remotely managed"]],
      ]],
    ]],
    ["macbook-air-m2", "vi", [
      ["Máy", [
        ["Model", ["MacBook Air · Mac14,2"]],
        ["Hệ điều hành", ["macOS 14.5"]],
        ["BIOS", ["10151.121.1"]],
        ["Khoá tài khoản", ["Find My đã tắt · không bị quản lý từ xa"]],
      ]],
    ]],
    // Activation lock unread on this one (T2 bridge check not made), but
    // enrolled in device management.
    ["macbook-pro-intel-t2", "en", [
      ["Computer", [
        ["Model", ["MacBook Pro · MacBookPro16,1"]],
        ["Operating system", ["macOS 13.6.7"]],
        ["BIOS", ["2022.100.22.0.0 (iBridge: 21.16.4222.0.0"]],
        ["Account lock", ["managed by an organisation (MDM)"]],
      ]],
    ]],
    ["macbook-pro-intel-t2", "vi", [
      ["Máy", [
        ["Model", ["MacBook Pro · MacBookPro16,1"]],
        ["Hệ điều hành", ["macOS 13.6.7"]],
        ["BIOS", ["2022.100.22.0.0 (iBridge: 21.16.4222.0.0"]],
        ["Khoá tài khoản", ["máy đang được tổ chức quản lý (MDM)"]],
      ]],
    ]],
  ];
  for (const [machine, locale, expected] of cases) {
    assert.deepEqual(rowsOf(specSheet(recordedReport(machine), SHEET_TEXTS[locale])), expected, `${machine} ${locale}`);
  }
});

test("machine sheet is empty without a report or its identity", () => {
  const noIdentity = intelReport();
  noIdentity.identity = { value: null, error: "TIMEOUT" };
  for (const report of [null, undefined, {}, noIdentity]) assert.deepEqual(specSheet(report, SHEET_TEXTS.en), []);
});

test("machine sheet without texts uses Vietnamese", () => {
  assert.deepEqual(specSheet(intelReport()), specSheet(intelReport(), SHEET_TEXTS.vi));
});

test("machine sheet: operating system line", () => {
  const cases = [
    [{ osName: "macOS", osVersion: "14.5", osRelease: null }, "macOS 14.5"],
    [{ osName: "macOS", osVersion: "macOS 14.5", osRelease: null }, "macOS 14.5"],
    [{ osName: "macOS", osVersion: "14.5", osRelease: "23F79" }, "macOS 14.5 · 23F79"],
    [{ osName: "Windows 11 Pro", osVersion: "10.0.22631", osRelease: "23H2 · 22631.3007" }, "Windows 11 Pro · 23H2 (build 22631.3007)"],
    [{ osName: "Windows 10 Home", osVersion: "Windows 10 Home  10.0.19045", osRelease: "22H2" }, "Windows 10 Home · 22H2"],
  ];
  for (const [fields, line] of cases) {
    const report = intelReport();
    Object.assign(report.identity.value, fields);
    const os = specSheet(report, SHEET_TEXTS.en)[0].rows.find((r) => r.label === "Operating system");
    assert.deepEqual(os.lines, [line], JSON.stringify(fields));
  }
});

test("machine sheet: model and account lines", () => {
  const cases = [
    [{ manufacturer: "Apple", productFamily: null }, "Model", "Apple · MacBookPro16,1"],
    [{ manufacturer: "Dell Inc.", productFamily: "XPS", modelIdentifier: "XPS 15 9500" }, "Model", "Dell Inc. · XPS 15 9500"],
    [{ activationLock: "NOT_APPLICABLE", mdmEnrolled: false, depEnrolled: false }, "Account lock", "not remotely managed"],
    [{ activationLock: "DISABLED", mdmEnrolled: null, depEnrolled: null }, "Account lock", "Find My is off"],
    [{ activationLock: "ENABLED", mdmEnrolled: true }, "Account lock", "Find My (Activation Lock) is ON · managed by an organisation (MDM)"],
  ];
  for (const [fields, label, line] of cases) {
    const report = intelReport();
    Object.assign(report.identity.value, fields);
    const row = specSheet(report, SHEET_TEXTS.en)[0].rows.find((r) => r.label === label);
    assert.deepEqual(row.lines, [line], JSON.stringify(fields));
  }
  // Nothing known about the lock: the row is left out.
  const report = intelReport();
  Object.assign(report.identity.value, { activationLock: null, mdmEnrolled: null, depEnrolled: null });
  assert.ok(!specSheet(report, SHEET_TEXTS.en)[0].rows.some((r) => r.label === "Account lock"));
});

test("machine sheet: memory and drive sizes", () => {
  const report = intelReport();
  report.memory.value = { totalBytes: 17179869184, modules: [], slotsTotal: null, upgradeable: null };
  report.storage.value.drives = [
    drive({ model: "NVMe Samsung SSD 970 EVO Plus 1TB", brand: "Samsung", capacityBytes: 1000204886016, smart: null, wearPercent: 4, powerOnHours: null, temperatureC: 40.6 }),
    drive({ model: "WDC WD5000AAKX", brand: "WDC", capacityBytes: 500107862016, medium: "HDD", bus: "SATA", smart: null, wearPercent: null, powerOnHours: 1000, temperatureC: null }),
    drive({ model: "Samsung", brand: "Samsung", capacityBytes: 999999999999, smart: { ...drive().smart, percentageUsed: 120, dataWrittenGb: 999 }, powerOnHours: null, temperatureC: null }),
  ];
  const sheet = specSheet(report, SHEET_TEXTS.en);
  assert.deepEqual(sheet[1].rows.find((r) => r.label === "RAM").lines, ["16 GB"]);
  assert.deepEqual(sheet[2].rows, [
    { label: "Drive 1", lines: ["Samsung · SSD 970 EVO Plus 1TB · 1.0 TB · NVMe SSD", "health left 96% (wear 4%) · 41°C"] },
    { label: "Drive 2", lines: ["WDC · WD5000AAKX · 500 GB · SATA HDD", "1.000 power-on hours"] },
    { label: "Drive 3", lines: ["Samsung · Samsung · 1000 GB · NVMe SSD", "health left 0% (wear 120%) · Written 999 GB"] },
  ]);
});

test("machine sheet: memory modules", () => {
  const module = (extra = {}) => ({ slot: null, sizeBytes: 8589934592, kind: "DDR4", speedMhz: 3200, manufacturer: null, partNumber: null, ...extra });
  const cases = [
    ["one module without maker", [module()], ["16 GB · DDR4 · 3200 MHz"]],
    ["one module with maker", [module({ manufacturer: "Samsung", partNumber: "M471A1K43DB1" })],
      ["16 GB · DDR4 · 3200 MHz", "Module 1: 8 GB · DDR4 · 3200 MHz · Samsung · M471A1K43DB1"]],
    ["two modules of different sizes", [module(), module({ sizeBytes: 4294967296, speedMhz: null })],
      ["16 GB · DDR4 · 3200 MHz", "Module 1: 8 GB · DDR4 · 3200 MHz", "Module 2: 4 GB · DDR4"]],
  ];
  for (const [name, modules, lines] of cases) {
    const report = intelReport();
    report.memory.value.modules = modules;
    assert.deepEqual(specSheet(report, SHEET_TEXTS.en)[1].rows.find((r) => r.label === "RAM").lines, lines, name);
  }
});

test("machine sheet: sections without rows are left out", () => {
  const report = intelReport();
  report.cpu = FAILED;
  report.memory = FAILED;
  report.gpu = ok([]);
  report.storage.value.drives = [drive({ internal: false })];
  report.displays = FAILED;
  report.battery = { value: null, error: null };
  report.network.value.wifi = null;
  assert.deepEqual(specSheet(report, SHEET_TEXTS.en).map((s) => s.title), ["Computer"]);
});

test("cleanProcessorName", () => {
  const cases = [
    ["Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz", "Intel Core i7-9750H"],
    ["Intel(r) Xeon(tm) W-3245 CPU @ 3.20ghz", "Intel Xeon W-3245"],
    ["AMD Ryzen 7 5800X 8-Core Processor  ", "AMD Ryzen 7 5800X 8-Core Processor"],
    ["Apple M1 Pro", "Apple M1 Pro"],
    ["Intel(R) Iris(TM) Plus Graphics (C)", "Intel Iris Plus Graphics"],
    ["Intel(R) Core(TM) i5 CPU @2.4GHz", "Intel Core i5"],
    ["CPUs cpu", "CPUs cpu"],
    ["", ""],
    [null, ""],
  ];
  for (const [input, expected] of cases) assert.equal(cleanProcessorName(input), expected, String(input));
});

test("cleanDriveModel", () => {
  const cases = [
    ["NVMe Samsung SSD 970 EVO 1TB", "Samsung", "SSD 970 EVO 1TB"],
    ["nvme  WDC PC SN730 SDBQNTY-512G", "wdc", "PC SN730 SDBQNTY-512G"],
    ["APPLE SSD AP0512Q", "Apple", "SSD AP0512Q"],
    ["Samsung", "Samsung", "Samsung"],
    ["SamsungSSD 860", "Samsung", "SamsungSSD 860"],
    ["NVMe", null, "NVMe"],
    ["Crucial MX500", null, "Crucial MX500"],
    ["  KINGSTON SA400 ", "", "KINGSTON SA400"],
  ];
  for (const [model, brand, expected] of cases) assert.equal(cleanDriveModel(model, brand), expected, model);
});

test("batteryHealthText, in both languages", () => {
  const cases = [
    [[91, 4500, 5000, 88], "OS reports 91% · measured from capacity 90%", "máy báo còn 91% · đo dung lượng còn 90%"],
    [[null, 4321, 5000, null], "measured from capacity 86.4%", "đo dung lượng còn 86.4%"],
    [[90.6, 0, 5000, 87.5], "OS reports 91% · measured from capacity 87.5%", "máy báo còn 91% · đo dung lượng còn 87.5%"],
    [[null, null, null, 87.5], "measured from capacity 87.5%", "đo dung lượng còn 87.5%"],
    [[95, null, null, null], "OS reports 95%", "máy báo còn 95%"],
    [[null, null, null, null], "", ""],
  ];
  for (const [args, en, vi] of cases) {
    assert.equal(batteryHealthText(...args, SHEET_TEXTS.en), en, JSON.stringify(args));
    assert.equal(batteryHealthText(...args, VERDICT.vi), vi, JSON.stringify(args));
  }
});

test("hoursToAge", () => {
  const cases = [
    [8766, { years: 1, months: 0 }],
    [300, null],
    [365, null],
    [366, { years: 0, months: 1 }],
    [20000, { years: 2, months: 3 }],
    [0, null],
    [null, null],
  ];
  for (const [hours, age] of cases) assert.deepEqual(hoursToAge(hours), age, String(hours));
});

test("wifiLinkMetrics", () => {
  const wifi = intelReport().network.value.wifi;
  assert.deepEqual(wifiLinkMetrics(wifi), {
    phyMode: "802.11ac", channel: "36", signalDbm: -55, noiseDbm: -90, snrDb: 35, txRateMbps: 866,
    supportedPhyModes: "802.11a/b/g/n/ac",
  });
  const noLink = { present: true, connected: false, link: null, supportedPhyModes: "802.11ax" };
  assert.deepEqual(wifiLinkMetrics(noLink), {
    phyMode: null, channel: null, signalDbm: null, noiseDbm: null, snrDb: null, txRateMbps: null,
    supportedPhyModes: "802.11ax",
  });
  const noNoise = { ...wifi, link: { ...wifi.link, noiseDbm: null } };
  assert.equal(wifiLinkMetrics(noNoise).snrDb, null);
  for (const none of [null, undefined]) {
    assert.deepEqual(Object.values(wifiLinkMetrics(none)), [null, null, null, null, null, null, null]);
  }
});

// ---- verdict rows --------------------------------------------------------

const ALL_PLAN = [
  "IDENTITY_MODEL", "DESKTOP_ACCOUNT_LOCK", "NET_BLUETOOTH", "DESKTOP_THERMAL", "DESKTOP_BATTERY_HEALTH",
  "DESKTOP_STORAGE_IO", "DESKTOP_STORAGE_HEALTH", "DESKTOP_GPU_RENDER", "DESKTOP_MEMORY_TEST", "DESKTOP_STRESS",
  "DESKTOP_KEYBOARD",
];

function record(code, fields) {
  return { testCode: code, attempt: 1, ...fields };
}

// The latest results as the session store gives them, from the real verdicts.
function latestFromVerdicts() {
  const report = intelReport();
  const latest = new Map();
  const add = (code, fields) => latest.set(code, record(code, fields));
  add("DESKTOP_STRESS", loadTestVerdict({
    running: false, activeMs: 65400, pausedMs: 1500, threads: 8, iterations: 9000, computeErrors: 0, memoryMb: 256,
    memoryPasses: 30, memoryErrors: 1, throughputStart: 100, throughputMin: 95, throughputDropPercent: 5,
    thermalStateMax: "FAIR", cpuSpeedLimitMin: 100, maxTemperatureC: 90, stoppedByLimit: false,
  }));
  add("DESKTOP_MEMORY_TEST", memoryTestVerdict({
    testedMb: 4096, availableMb: 9000, totalMb: 16384, passes: 14, rounds: 2, patternsPlanned: 7, errors: 0,
    threads: 8, durationMs: 12000, stoppedByDeadline: false, allocationFailed: false,
  }, null));
  add("DESKTOP_GPU_RENDER", gpuRenderVerdict({
    frames: 360, pixelMismatches: 0, contextLost: false, highPerformance: true, fps: 60, durationMs: 6000,
    renderer: "ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 (0x00002503) Direct3D11 vs_5_0 ps_5_0, D3D11)",
  }, null));
  add("DESKTOP_STORAGE_IO", storageIoVerdict({
    sizeMb: 256, writeMbps: 1800.3, readMbps: 2500.7, verified: true, mismatchedChunks: 0, ioError: null,
    cacheBypassed: true, freeMb: 200000, durationMs: 420, skipped: null,
  }));
  for (const code of ["DESKTOP_STORAGE_HEALTH", "DESKTOP_BATTERY_HEALTH", "DESKTOP_THERMAL", "NET_BLUETOOTH", "DESKTOP_ACCOUNT_LOCK"]) {
    add(code, automaticVerdict(code, report));
  }
  return latest;
}

test("verdict rows from the real verdicts, in English", () => {
  assert.deepEqual(verdictRows(latestFromVerdicts(), ALL_PLAN, VERDICT.en), [
    VerdictRow("DESKTOP_STRESS", "Heavy load (CPU + RAM)", "FAIL", "8 threads · 65 s · 1 errors · work rate down 5%"),
    VerdictRow("DESKTOP_MEMORY_TEST", "RAM", "PASS", "4.0 GB · 14 write/verify passes · 0 errors"),
    VerdictRow("DESKTOP_GPU_RENDER", "Graphics card", "PASS", "NVIDIA GeForce RTX 3060 · 360 frames · 0 pixel errors"),
    VerdictRow("DESKTOP_STORAGE_HEALTH", "Drive (SSD / HDD)", "PASS", "health left 98% (wear 2%)"),
    VerdictRow("DESKTOP_STORAGE_IO", "Drive write / read", "PASS", "256 MB identical · write 1800 · read 2501 MB/s"),
    VerdictRow("DESKTOP_BATTERY_HEALTH", "Battery", "PASS", "OS reports 91% · measured from capacity 90%"),
    VerdictRow("DESKTOP_THERMAL", "Temperature", "PASS", "71°C · CPU not throttled for heat"),
    VerdictRow("NET_BLUETOOTH", "Bluetooth", "PASS", "1 devices seen"),
    VerdictRow("DESKTOP_ACCOUNT_LOCK", "Account lock / MDM", "MANUAL_REVIEW", null),
  ]);
});

test("verdict rows from the real verdicts, in Vietnamese", () => {
  assert.deepEqual(verdictRows(latestFromVerdicts(), ALL_PLAN, VERDICT.vi).map((r) => [r.label, r.detail]), [
    ["Tải nặng (CPU + RAM)", "8 luồng · 65 giây · 1 lỗi · hiệu năng giảm 5%"],
    ["RAM", "4.0 GB · 14 lượt ghi/đọc · 0 lỗi"],
    ["Card đồ hoạ", "NVIDIA GeForce RTX 3060 · 360 khung hình · 0 lỗi điểm ảnh"],
    ["Ổ cứng (SSD / HDD)", "sức khoẻ còn 98% (hao mòn 2%)"],
    ["Ghi / đọc ổ cứng", "256 MB khớp · ghi 1800 · đọc 2501 MB/s"],
    ["Pin", "máy báo còn 91% · đo dung lượng còn 90%"],
    ["Nhiệt độ", "71°C · CPU không bị giảm tốc vì nhiệt"],
    ["Bluetooth", "thấy 1 thiết bị"],
    ["Khoá tài khoản / MDM", null],
  ]);
});

test("verdict rows: only planned items, in the rows' own order; no result gives no status", () => {
  const latest = latestFromVerdicts();
  const rows = verdictRows(latest, ["NET_BLUETOOTH", "DESKTOP_MEMORY_TEST", "DESKTOP_KEYBOARD"], VERDICT.en);
  assert.deepEqual(rows.map((r) => r.code), ["DESKTOP_MEMORY_TEST", "NET_BLUETOOTH"]);
  assert.ok(!rows.some((r) => r.code === "DESKTOP_STRESS"));

  const none = verdictRows(new Map(), ["DESKTOP_THERMAL", "DESKTOP_STRESS"], VERDICT.en);
  assert.deepEqual(none, [
    VerdictRow("DESKTOP_STRESS", "Heavy load (CPU + RAM)", null, null),
    VerdictRow("DESKTOP_THERMAL", "Temperature", null, null),
  ]);
  assert.deepEqual(verdictRows(latest, [], VERDICT.en), []);
  assert.deepEqual(verdictRows(null, null, VERDICT.en), []);
  assert.deepEqual(verdictRowCodes, [
    "DESKTOP_STRESS", "DESKTOP_MEMORY_TEST", "DESKTOP_GPU_RENDER", "DESKTOP_STORAGE_HEALTH", "DESKTOP_STORAGE_IO",
    "DESKTOP_BATTERY_HEALTH", "DESKTOP_THERMAL", "NET_BLUETOOTH", "DESKTOP_ACCOUNT_LOCK",
  ]);
});

test("verdict rows: details from partial or odd metrics", () => {
  const cases = [
    ["DESKTOP_STRESS", {}, null],
    ["DESKTOP_STRESS", { activeSec: "65" }, null],
    ["DESKTOP_STRESS", { activeSec: 12 }, "0 threads · 12 s · 0 errors"],
    ["DESKTOP_STRESS", { activeSec: 70, threads: 4, computeErrors: 2, memoryErrors: 3, throughputDropPercent: null }, "4 threads · 70 s · 5 errors"],
    ["DESKTOP_MEMORY_TEST", { testedMb: 0 }, "0 MB · 0 write/verify passes · 0 errors"],
    ["DESKTOP_MEMORY_TEST", { rounds: null }, null],
    ["DESKTOP_GPU_RENDER", { frames: 59, renderer: null }, "— · 59 frames · 0 pixel errors"],
    ["DESKTOP_GPU_RENDER", { frames: 360, renderer: "Intel(R) Iris(TM) Plus Graphics 655", pixelMismatches: 7 }, "Intel Iris Plus Graphics 655 · 360 frames · 7 pixel errors"],
    ["DESKTOP_GPU_RENDER", { frames: 360, renderer: "ANGLE (Apple, ANGLE Metal Renderer: Apple M2, Unspecified Version)" }, "ANGLE (Apple, ANGLE Metal Renderer: Apple M2, Unspecified Version) · 360 frames · 0 pixel errors"],
    ["DESKTOP_GPU_RENDER", { frames: 360, renderer: "ANGLE (Intel Inc., Intel(R) Iris(TM) Plus Graphics OpenGL Engine, OpenGL 4.1)" }, "Intel Iris Plus Graphics · 360 frames · 0 pixel errors"],
    ["DESKTOP_GPU_RENDER", {}, null],
    ["DESKTOP_GPU_RENDER", { eventWindowDays: 30 }, null],
    ["DESKTOP_STORAGE_HEALTH", { maxWearPercent: null }, null],
    ["DESKTOP_STORAGE_HEALTH", { maxWearPercent: 130 }, "health left 0% (wear 130%)"],
    ["DESKTOP_STORAGE_IO", { sizeMb: 0, writeMbps: null }, null],
    ["DESKTOP_STORAGE_IO", { sizeMb: 64, writeMbps: 20.4, readMbps: null }, "64 MB identical"],
    ["DESKTOP_BATTERY_HEALTH", {}, null],
    ["DESKTOP_BATTERY_HEALTH", { fullChargeCapacity: 4321, designCapacity: 5000 }, "measured from capacity 86.4%"],
    ["DESKTOP_THERMAL", { maxTemperatureC: null, cpuSpeedLimitPercent: 80 }, "CPU limited to 80%"],
    ["DESKTOP_THERMAL", { maxTemperatureC: 64.5, cpuSpeedLimitPercent: null }, "64.5°C"],
    ["DESKTOP_THERMAL", { thermalState: "UNKNOWN" }, null],
    ["NET_BLUETOOTH", {}, null],
    ["NET_BLUETOOTH", { devicesFound: 0 }, "0 devices seen"],
  ];
  for (const [code, metrics, detail] of cases) {
    const latest = new Map([[code, record(code, { status: "INCONCLUSIVE", reasonCode: "X", metrics })]]);
    const [row] = verdictRows(latest, [code], VERDICT.en);
    assert.equal(row.detail, detail, `${code} ${JSON.stringify(metrics)}`);
    assert.equal(row.status, "INCONCLUSIVE");
  }
});

test("verdict rows: a result without metrics, and latest results as a plain object", () => {
  const rows = verdictRows({ DESKTOP_STRESS: { status: "INCONCLUSIVE" }, NET_BLUETOOTH: { status: "PASS", metrics: { devicesFound: 3 } } },
    ["DESKTOP_STRESS", "NET_BLUETOOTH"], VERDICT.en);
  assert.deepEqual(rows, [
    VerdictRow("DESKTOP_STRESS", "Heavy load (CPU + RAM)", "INCONCLUSIVE", null),
    VerdictRow("NET_BLUETOOTH", "Bluetooth", "PASS", "3 devices seen"),
  ]);
});

test("SpecSection and VerdictRow build plain records", () => {
  assert.deepEqual(SpecSection("Máy", [{ label: "Model", lines: ["x"] }]), { title: "Máy", rows: [{ label: "Model", lines: ["x"] }] });
  assert.deepEqual(Object.keys(VerdictRow("A", "B", null, null)), ["code", "label", "status", "detail"]);
});
