import { test } from "node:test";
import assert from "node:assert/strict";
import {
  deepTestCodes,
  gpuRenderVerdict,
  isSoftwareRenderer,
  loadTestDurationMs,
  loadTestVerdict,
  memoryTestVerdict,
  osEventMetrics,
  storageIoVerdict,
} from "./deep-verdicts.js";
import { validateResult } from "./validator.js";
import { metricsHash } from "./digest.js";

// Records as the native commands write them (every key present, key order
// of the wire).
function memoryRecord(extra = {}) {
  return {
    testedMb: 4096, availableMb: 9000, totalMb: 16384, passes: 14, rounds: 2, patternsPlanned: 7,
    errors: 0, threads: 8, durationMs: 12034, stoppedByDeadline: false, allocationFailed: false, ...extra,
  };
}

function stressRecord(extra = {}) {
  return {
    running: false, activeMs: 65400, pausedMs: 1500, threads: 8, iterations: 123456, computeErrors: 0,
    memoryMb: 256, memoryPasses: 40, memoryErrors: 0, throughputStart: 2000.5, throughputMin: 1900.2,
    throughputDropPercent: 5, thermalStateMax: "NOMINAL", cpuSpeedLimitMin: 100, maxTemperatureC: 81.5,
    stoppedByLimit: false, ...extra,
  };
}

function diskRecord(extra = {}) {
  return {
    sizeMb: 256, writeMbps: 1800.3, readMbps: 2500.7, verified: true, mismatchedChunks: 0, ioError: null,
    cacheBypassed: true, freeMb: 200000, durationMs: 420, skipped: null, ...extra,
  };
}

function renderRecord(extra = {}) {
  return {
    frames: 360, pixelMismatches: 0, contextLost: false, renderer: "Apple M2", fps: 60, durationMs: 6001,
    highPerformance: true, ...extra,
  };
}

// An events record of the other desktop platform, all counters clean.
function eventsRecord(extra = {}) {
  return {
    windowDays: 30, wheaMemoryCorrected: 0, wheaCpuCorrected: 0, wheaPcieCorrected: 0, wheaFatal: 0,
    gpuDriverResets: 0, diskBadBlocks: 0, diskPagingErrors: 0, diskIoRetries: 0, ntfsCorruption: 0,
    storageControllerErrors: 0, unexpectedShutdowns: 2, memoryDiagnosticClean: 1, memoryDiagnosticErrors: 0,
    ...extra,
  };
}

const EVENT_KEYS = [
  "eventWindowDays", "wheaMemoryCorrected", "wheaCpuCorrected", "wheaPcieCorrected", "wheaFatal",
  "memoryDiagnosticClean", "memoryDiagnosticErrors", "gpuDriverResets", "unexpectedShutdowns",
];
const MEMORY_KEYS = [
  "testedMb", "totalMb", "availableMb", "passes", "rounds", "patternsPlanned", "errors", "threads",
  "durationMs", "stoppedByDeadline",
];
const LOAD_KEYS = [
  "threads", "activeSec", "pausedSec", "iterations", "computeErrors", "memoryMb", "memoryPasses",
  "memoryErrors", "throughputStart", "throughputMin", "throughputDropPercent", "thermalStateMax",
  "cpuSpeedLimitMin", "maxTemperatureC", "stoppedByLimit",
];
const DISK_KEYS = [
  "sizeMb", "writeMbps", "readMbps", "verified", "mismatchedChunks", "ioError", "cacheBypassed",
  "freeMb", "durationMs", "skipped",
];
const RENDER_KEYS = ["frames", "fps", "pixelMismatches", "contextLost", "renderer", "highPerformance", "durationMs"];

function outcome(fields) {
  return [fields.status, fields.reasonCode ?? null];
}

// Every verdict answers through the validator without an issue: the status
// is one of the vocabulary, a PASS carries the evidence its rule asks for and
// a FAIL is one the rules accept as proven.
function assertRecordable(code, fields) {
  const result = {
    testCode: code,
    startedAt: "2024-06-01T10:00:00.000Z",
    completedAt: "2024-06-01T10:01:30.000Z",
    ...fields,
  };
  assert.deepEqual(validateResult(result, Date.parse("2024-06-01T10:02:00.000Z")), [], `${code} ${fields.reasonCode}`);
  assert.equal("reasonCode" in fields, fields.status !== "PASS");
}

test("the load test length is 65 seconds", () => {
  assert.equal(loadTestDurationMs, 65_000);
  assert.deepEqual(deepTestCodes, ["DESKTOP_MEMORY_TEST", "DESKTOP_GPU_RENDER", "DESKTOP_STORAGE_IO", "DESKTOP_STRESS"]);
});

test("memory test: conditions in order", () => {
  const cases = [
    ["clean run", {}, null, "PASS", null],
    ["allocation refused beats errors", { allocationFailed: true, errors: 3 }, null, "INCONCLUSIVE", "MEMORY_ALLOCATION_REFUSED"],
    ["pattern errors", { errors: 1 }, null, "FAIL", "MEMORY_PATTERN_ERRORS"],
    ["errors beat logged diagnostics", { errors: 2 }, { memoryDiagnosticErrors: 1 }, "FAIL", "MEMORY_PATTERN_ERRORS"],
    ["OS memory diagnostic errors", {}, { memoryDiagnosticErrors: 1, wheaFatal: 1 }, "MANUAL_REVIEW", "WINDOWS_MEMORY_DIAGNOSTIC_ERRORS"],
    ["corrected memory errors logged", {}, { wheaMemoryCorrected: 4 }, "MANUAL_REVIEW", "HARDWARE_ERRORS_LOGGED"],
    ["fatal hardware error logged", {}, { wheaFatal: 1 }, "MANUAL_REVIEW", "HARDWARE_ERRORS_LOGGED"],
    ["logged errors beat a short test", { testedMb: 0, passes: 0 }, { wheaFatal: 1 }, "MANUAL_REVIEW", "HARDWARE_ERRORS_LOGGED"],
    ["other counters do not matter", {}, { wheaCpuCorrected: 9, gpuDriverResets: 3 }, "PASS", null],
    ["255 MB with one pass", { testedMb: 255, passes: 1 }, null, "INCONCLUSIVE", "MEMORY_TEST_INCOMPLETE"],
    ["256 MB with one pass", { testedMb: 256, passes: 1 }, null, "PASS", null],
    ["no pass finished", { passes: 0 }, null, "INCONCLUSIVE", "MEMORY_TEST_INCOMPLETE"],
    ["nothing tested", { testedMb: 0, passes: 0, threads: 0 }, null, "INCONCLUSIVE", "MEMORY_TOO_LOW_TO_TEST"],
    ["all counters zero", { testedMb: 0, passes: 0, rounds: 0, errors: 0, threads: 0, durationMs: 0 }, null, "INCONCLUSIVE", "MEMORY_TOO_LOW_TO_TEST"],
    ["deadline alone is no fault", { stoppedByDeadline: true }, null, "PASS", null],
  ];
  for (const [name, extra, events, status, reason] of cases) {
    const fields = memoryTestVerdict(memoryRecord(extra), events ? eventsRecord(events) : null);
    assert.deepEqual(outcome(fields), [status, reason], name);
    assertRecordable("DESKTOP_MEMORY_TEST", fields);
  }
});

test("memory test: metric keys, with and without events", () => {
  const bare = memoryTestVerdict(memoryRecord(), null);
  assert.deepEqual(Object.keys(bare.metrics), MEMORY_KEYS);
  assert.deepEqual(bare.metrics, {
    testedMb: 4096, totalMb: 16384, availableMb: 9000, passes: 14, rounds: 2, patternsPlanned: 7,
    errors: 0, threads: 8, durationMs: 12034, stoppedByDeadline: false,
  });
  assert.ok(!("allocationFailed" in bare.metrics));

  const withEvents = memoryTestVerdict(memoryRecord(), eventsRecord());
  assert.deepEqual(Object.keys(withEvents.metrics), [...MEMORY_KEYS, ...EVENT_KEYS]);
  assert.equal(withEvents.metrics.eventWindowDays, 30);
  assert.equal(withEvents.metrics.unexpectedShutdowns, 2);

  // Unreadable memory figures stay null; `rounds` is always written.
  const missing = memoryRecord({ availableMb: null, totalMb: null });
  delete missing.rounds;
  const m = memoryTestVerdict(missing, null).metrics;
  assert.equal(m.availableMb, null);
  assert.equal(m.totalMb, null);
  assert.equal(m.rounds, null);
  assert.deepEqual(Object.keys(m), MEMORY_KEYS);
});

test("memory test: no record is inconclusive, never an exception", () => {
  for (const record of [null, undefined, "PANICKED", []]) {
    const fields = memoryTestVerdict(record, null);
    assert.deepEqual(outcome(fields), ["INCONCLUSIVE", "MEMORY_TOO_LOW_TO_TEST"]);
    assert.deepEqual(fields.metrics, { rounds: null });
  }
});

test("load test: conditions in order", () => {
  const cases = [
    ["clean run", {}, "PASS", null],
    ["compute errors first", { computeErrors: 1, memoryErrors: 1, activeMs: 1000 }, "FAIL", "COMPUTE_ERRORS_UNDER_LOAD"],
    ["memory errors", { memoryErrors: 2, thermalStateMax: "CRITICAL" }, "FAIL", "MEMORY_ERRORS_UNDER_LOAD"],
    ["errors even in a short run", { memoryErrors: 1, activeMs: 3000 }, "FAIL", "MEMORY_ERRORS_UNDER_LOAD"],
    ["59,999 ms active", { activeMs: 59_999 }, "INCONCLUSIVE", "LOAD_TOO_SHORT"],
    ["60,000 ms active passes the length rule", { activeMs: 60_000 }, "PASS", null],
    ["no iteration", { iterations: 0 }, "INCONCLUSIVE", "LOAD_TOO_SHORT"],
    ["no thread", { threads: 0 }, "INCONCLUSIVE", "LOAD_TOO_SHORT"],
    ["the empty report", {
      running: false, activeMs: 0, pausedMs: 0, threads: 0, iterations: 0, computeErrors: 0, memoryMb: 0,
      memoryPasses: 0, memoryErrors: 0, throughputStart: null, throughputMin: null, throughputDropPercent: null,
      thermalStateMax: null, cpuSpeedLimitMin: null, maxTemperatureC: null, stoppedByLimit: false,
    }, "INCONCLUSIVE", "LOAD_TOO_SHORT"],
    ["short beats thermal pressure", { activeMs: 30_000, thermalStateMax: "SERIOUS" }, "INCONCLUSIVE", "LOAD_TOO_SHORT"],
    ["serious thermal state", { thermalStateMax: "SERIOUS", cpuSpeedLimitMin: 40 }, "MANUAL_REVIEW", "THERMAL_PRESSURE_UNDER_LOAD"],
    ["critical thermal state", { thermalStateMax: "CRITICAL" }, "MANUAL_REVIEW", "THERMAL_PRESSURE_UNDER_LOAD"],
    ["fair thermal state", { thermalStateMax: "FAIR" }, "PASS", null],
    ["speed limit 60", { cpuSpeedLimitMin: 60 }, "PASS", null],
    ["speed limit 59", { cpuSpeedLimitMin: 59, throughputDropPercent: 80 }, "MANUAL_REVIEW", "CPU_SPEED_LIMITED_UNDER_LOAD"],
    ["no speed limit reading", { cpuSpeedLimitMin: null }, "PASS", null],
    ["work rate down 59%", { throughputDropPercent: 59 }, "PASS", null],
    ["work rate down 60%", { throughputDropPercent: 60 }, "MANUAL_REVIEW", "WORK_RATE_COLLAPSED"],
    ["no work-rate reading counts as 0", { throughputDropPercent: null }, "PASS", null],
    ["ended at the time limit", { stoppedByLimit: true, activeMs: 420_000 }, "PASS", null],
  ];
  for (const [name, extra, status, reason] of cases) {
    const fields = loadTestVerdict(stressRecord(extra));
    assert.deepEqual(outcome(fields), [status, reason], name);
    assertRecordable("DESKTOP_STRESS", fields);
  }
});

test("load test: metric keys and second rounding", () => {
  const fields = loadTestVerdict(stressRecord());
  assert.deepEqual(Object.keys(fields.metrics), LOAD_KEYS);
  assert.equal(fields.metrics.activeSec, 65);
  assert.equal(fields.metrics.pausedSec, 2);
  assert.ok(!("running" in fields.metrics) && !("activeMs" in fields.metrics));

  const roundings = [
    [65_400, 1_500, 65, 2],
    [59_999, 1_499, 59, 1],
    [60_999, 500, 60, 1],
    [0, 0, 0, 0],
  ];
  for (const [activeMs, pausedMs, activeSec, pausedSec] of roundings) {
    const m = loadTestVerdict(stressRecord({ activeMs, pausedMs })).metrics;
    assert.deepEqual([m.activeSec, m.pausedSec], [activeSec, pausedSec], `${activeMs}/${pausedMs}`);
  }

  // Nullable readings are kept as null, so the key set does not change.
  const nulls = loadTestVerdict(stressRecord({ throughputStart: null, thermalStateMax: null, maxTemperatureC: null }));
  assert.deepEqual(Object.keys(nulls.metrics), LOAD_KEYS);
  assert.equal(nulls.metrics.throughputStart, null);
});

test("load test: no status is too short, never an exception", () => {
  for (const status of [null, undefined, 42]) {
    assert.deepEqual(loadTestVerdict(status), { status: "INCONCLUSIVE", reasonCode: "LOAD_TOO_SHORT", metrics: {} });
  }
});

test("storage test: conditions in order", () => {
  const cases = [
    ["clean run", {}, "PASS", null],
    ["mismatch first", { mismatchedChunks: 1, verified: false, ioError: "READ" }, "FAIL", "STORAGE_DATA_MISMATCH"],
    ["read stage failed", { ioError: "READ", sizeMb: 0, verified: false, readMbps: null }, "FAIL", "STORAGE_READ_ERROR"],
    ["write stage failed", { ioError: "WRITE", sizeMb: 0, verified: false, writeMbps: null, readMbps: null }, "FAIL", "STORAGE_WRITE_ERROR"],
    ["sync failed", { ioError: "SYNC", sizeMb: 0, verified: false }, "FAIL", "STORAGE_SYNC_ERROR"],
    ["file could not be opened", { ioError: "OPEN", sizeMb: 0, verified: false, writeMbps: null, readMbps: null }, "INCONCLUSIVE", "STORAGE_TEMP_FILE_UNAVAILABLE"],
    ["low free space", { skipped: "LOW_FREE_SPACE", sizeMb: 0, verified: false, writeMbps: null, readMbps: null, durationMs: 0 }, "INCONCLUSIVE", "LOW_FREE_SPACE"],
    ["no temporary directory", { skipped: "NO_TEMP_DIR", sizeMb: 0, verified: false, freeMb: null }, "INCONCLUSIVE", "NO_TEMP_DIR"],
    ["skip text beats an open failure", { skipped: "NO_TEMP_DIR", ioError: "OPEN", sizeMb: 0, verified: false }, "INCONCLUSIVE", "NO_TEMP_DIR"],
    ["63 MB verified", { sizeMb: 63 }, "INCONCLUSIVE", "STORAGE_IO_INCOMPLETE"],
    ["64 MB verified", { sizeMb: 64 }, "PASS", null],
    ["not verified", { verified: false }, "INCONCLUSIVE", "STORAGE_IO_INCOMPLETE"],
    ["all counters zero", {
      sizeMb: 0, writeMbps: null, readMbps: null, verified: false, mismatchedChunks: 0, ioError: null,
      cacheBypassed: false, freeMb: null, durationMs: 0, skipped: null,
    }, "INCONCLUSIVE", "STORAGE_IO_INCOMPLETE"],
    ["slow read, cache bypassed", { readMbps: 39 }, "MANUAL_REVIEW", "STORAGE_SLOW"],
    ["read at 40", { readMbps: 40 }, "PASS", null],
    ["slow write, cache bypassed", { writeMbps: 14.9 }, "MANUAL_REVIEW", "STORAGE_SLOW"],
    ["write at 15", { writeMbps: 15 }, "PASS", null],
    ["slow read through the cache", { readMbps: 39, cacheBypassed: false }, "PASS", null],
    ["slow write through the cache", { writeMbps: 2, cacheBypassed: false }, "PASS", null],
  ];
  for (const [name, extra, status, reason] of cases) {
    const fields = storageIoVerdict(diskRecord(extra));
    assert.deepEqual(outcome(fields), [status, reason], name);
    assertRecordable("DESKTOP_STORAGE_IO", fields);
  }
});

test("storage test: metric keys", () => {
  const fields = storageIoVerdict(diskRecord({ ioError: "OPEN", writeMbps: null }));
  assert.deepEqual(Object.keys(fields.metrics), DISK_KEYS);
  assert.deepEqual(fields.metrics, {
    sizeMb: 256, writeMbps: null, readMbps: 2500.7, verified: true, mismatchedChunks: 0, ioError: "OPEN",
    cacheBypassed: true, freeMb: 200000, durationMs: 420, skipped: null,
  });
  assert.deepEqual(outcome(storageIoVerdict(null)), ["INCONCLUSIVE", "STORAGE_IO_INCOMPLETE"]);
});

test("isSoftwareRenderer", () => {
  const cases = [
    ["Google SwiftShader", true],
    ["ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true],
    ["Microsoft Basic Render Driver", true],
    ["ANGLE (Microsoft, WARP, Direct3D11)", true],
    ["llvmpipe (LLVM 15.0.6, 256 bits)", true],
    ["softpipe", true],
    ["Software Rasterizer", true],
    ["Apple M2", false],
    ["ANGLE (Apple, ANGLE Metal Renderer: Apple M2, Unspecified Version)", false],
    ["AMD Radeon Pro 5500M OpenGL Engine", false],
    ["", false],
    [null, false],
    [undefined, false],
    [42, false],
  ];
  for (const [name, expected] of cases) assert.equal(isSoftwareRenderer(name), expected, String(name));
});

test("GPU render test: conditions in order", () => {
  const cases = [
    ["clean run", {}, null, "PASS", null],
    ["wrong pixels first", { pixelMismatches: 5, contextLost: true, renderer: "SwiftShader", frames: 2 }, null, "FAIL", "GPU_RENDER_ERRORS"],
    ["context lost", { contextLost: true, frames: 30 }, null, "MANUAL_REVIEW", "GPU_CONTEXT_LOST"],
    ["software renderer", { renderer: "Google SwiftShader", frames: 10 }, { gpuDriverResets: 1 }, "INCONCLUSIVE", "SOFTWARE_RENDERER"],
    ["swiftshader in any case", { renderer: "ANGLE (Google, Vulkan (swiftSHADER Device))" }, null, "INCONCLUSIVE", "SOFTWARE_RENDERER"],
    ["driver resets logged", { frames: 10 }, { gpuDriverResets: 1 }, "MANUAL_REVIEW", "GPU_DRIVER_RESETS_LOGGED"],
    ["PCIe errors logged", {}, { wheaPcieCorrected: 2 }, "MANUAL_REVIEW", "GPU_DRIVER_RESETS_LOGGED"],
    ["clean events", {}, {}, "PASS", null],
    ["59 frames", { frames: 59 }, null, "INCONCLUSIVE", "RENDER_TOO_SHORT"],
    ["60 frames", { frames: 60 }, null, "PASS", null],
    ["no renderer name", { renderer: null }, null, "PASS", null],
    ["all counters zero", { frames: 0, fps: 0, durationMs: 0 }, null, "INCONCLUSIVE", "RENDER_TOO_SHORT"],
  ];
  for (const [name, extra, events, status, reason] of cases) {
    const fields = gpuRenderVerdict(renderRecord(extra), events ? eventsRecord(events) : null);
    assert.deepEqual(outcome(fields), [status, reason], name);
    assertRecordable("DESKTOP_GPU_RENDER", fields);
  }
});

test("GPU render test: metric keys, and no WebGL2", () => {
  const fields = gpuRenderVerdict(renderRecord(), null);
  assert.deepEqual(Object.keys(fields.metrics), RENDER_KEYS);
  assert.deepEqual(Object.keys(gpuRenderVerdict(renderRecord(), eventsRecord()).metrics), [...RENDER_KEYS, ...EVENT_KEYS]);

  assert.deepEqual(gpuRenderVerdict(null, null), { status: "INCONCLUSIVE", reasonCode: "WEBGL_UNAVAILABLE", metrics: {} });
  const withEvents = gpuRenderVerdict(null, eventsRecord({ gpuDriverResets: 4 }));
  assert.deepEqual(outcome(withEvents), ["INCONCLUSIVE", "WEBGL_UNAVAILABLE"]);
  assert.deepEqual(Object.keys(withEvents.metrics), EVENT_KEYS);
  assert.equal(withEvents.metrics.gpuDriverResets, 4);
  assertRecordable("DESKTOP_GPU_RENDER", withEvents);
});

test("osEventMetrics copies nine members, or none without a record", () => {
  assert.deepEqual(osEventMetrics(null), {});
  assert.deepEqual(osEventMetrics(undefined), {});
  const record = eventsRecord({ wheaCpuCorrected: 3, diskBadBlocks: 7 });
  assert.deepEqual(osEventMetrics(record), {
    eventWindowDays: 30, wheaMemoryCorrected: 0, wheaCpuCorrected: 3, wheaPcieCorrected: 0, wheaFatal: 0,
    memoryDiagnosticClean: 1, memoryDiagnosticErrors: 0, gpuDriverResets: 0, unexpectedShutdowns: 2,
  });
  assert.deepEqual(Object.keys(osEventMetrics(record)), EVENT_KEYS);
});

test("on macOS (no events record) no verdict carries an event counter", () => {
  const all = [
    memoryTestVerdict(memoryRecord(), null),
    loadTestVerdict(stressRecord()),
    storageIoVerdict(diskRecord()),
    gpuRenderVerdict(renderRecord(), null),
    gpuRenderVerdict(null, null),
  ];
  for (const fields of all) {
    for (const key of EVENT_KEYS) assert.ok(!(key in fields.metrics), key);
  }
});

test("the metrics hash is stable for the same record and changes with the key set", () => {
  // Metrics go into the submission digest: the same record must hash alike,
  // and an events record (other platform) must change the hash.
  const a = metricsHash(memoryTestVerdict(memoryRecord(), null).metrics);
  const b = metricsHash(memoryTestVerdict(memoryRecord(), null).metrics);
  const c = metricsHash(memoryTestVerdict(memoryRecord(), eventsRecord()).metrics);
  assert.equal(a, b);
  assert.notEqual(a, c);
});
