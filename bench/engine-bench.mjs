// Validates and digests a ledger of 500 results, as the page does before a
// submission, and prints how long it takes. Target: well under one frame
// (16 ms). Prints figures only; nothing here asserts a time.
//
//   node bench/engine-bench.mjs [results=500] [runs=50]

import { validatePlatformRules, validateResult } from "../web/engine/validator.js";
import { appendResult, computeSubmissionHash, markSynced, sessionFromReply } from "../web/session/store.js";
import { engineVersionTag } from "../web/engine/catalogue.js";

const RESULTS = Number(process.argv[2] ?? 500);
const RUNS = Number(process.argv[3] ?? 50);

// Realistic metrics of a few kinds, including the larger nested ones.
const samples = [
  ["DESKTOP_CPU", { cpuBrand: "Apple M2 Pro", architecture: "arm64", physicalCores: 12, logicalCores: 12, performanceCores: 8, efficiencyCores: 4, maxClockMhz: 3504, appleSilicon: true }],
  ["DESKTOP_KEYBOARD", { keysTotal: 78, keysPressed: 65, fnKeysConfirmed: 13, layout: "ANSI", missed: [] }],
  ["DESKTOP_STORAGE_HEALTH", {
    drivesReported: 1, drivesVerified: 1, drivesWarning: 0, drivesFailing: 0, drivesUnknown: 0, drivesDeepRead: 1,
    maxWearPercent: 3, drivesNotOriginal: 0, drivesIdentityMismatch: 0, osDiskErrors: null, osDiskIoRetries: null,
    unexpectedShutdowns: null, eventWindowDays: null,
    drives: [{ model: "APPLE SSD AP1024Z", brand: null, firmware: "1234.5", capacityBytes: 1000555581440, medium: "SSD", bus: "Apple Fabric",
      health: "VERIFIED", wearPercent: 3, powerOnHours: 1820, temperatureC: 38,
      smart: { source: "NVME", percentageUsed: 3, availableSpare: 100, criticalWarning: 0, mediaErrors: 0, unsafeShutdowns: 41,
        powerCycles: 912, dataWrittenGb: 40211.5, reallocatedSectors: null, pendingSectors: null, uncorrectableSectors: null,
        thresholdExceeded: false, identityMismatch: false } }],
  }],
  ["AUDIO_MICROPHONE", { peakDbfs: -12.4, speechDbfs: -31.2, noiseFloorDbfs: -66.8, frames: 240, silentFrames: 3, device: "MacBook Pro Microphone" }],
  ["DESKTOP_STRESS", { activeSec: 61, pausedSec: 0, threads: 10, iterations: 18234, computeErrors: 0, memoryMb: 2048, memoryPasses: 9, memoryErrors: 0,
    throughputStart: 1822.4, throughputMin: 1702.1, throughputDropPercent: 6.6, thermalStateMax: "FAIR", cpuSpeedLimitMin: 100, maxTemperatureC: 88.5 }],
];

function buildLedger(count) {
  const base = Date.parse("2024-05-01T10:00:00.000Z");
  let session = sessionFromReply(
    {
      serverTime: new Date(base).toISOString(),
      sessionId: "bench-session",
      code: "MV-BENCH",
      sessionToken: "t",
      nonce: "n",
      mode: "SELF",
      expiresAt: new Date(base + 3_600_000).toISOString(),
      engineVersion: engineVersionTag,
      plan: samples.map(([code]) => code),
      candidates: [],
    },
    [],
    base,
  );
  for (let i = 0; i < count; i++) {
    const [testCode, metrics] = samples[i % samples.length];
    const start = base + i * 1000;
    session = appendResult(session, {
      testCode,
      startedAt: new Date(start).toISOString(),
      completedAt: new Date(start + 6000).toISOString(),
      status: "PASS",
      metrics,
    });
  }
  return markSynced(session, session.results.map((r) => r.clientResultId));
}

function validateAndDigest(session, now) {
  let issues = 0;
  for (const record of session.results) {
    issues += validateResult(record, now).length + validatePlatformRules("MACOS", record).length;
  }
  return { issues, hash: computeSubmissionHash(session) };
}

function stats(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { min: sorted[0], median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
}

const session = buildLedger(RESULTS);
const now = Date.parse("2024-05-01T12:00:00.000Z");
const ms = (x) => x.toFixed(2).padStart(7) + " ms";

// Warm-up so the figures describe steady state, then the first cold-ish run is shown apart.
const firstStart = performance.now();
const first = validateAndDigest(session, now);
const firstMs = performance.now() - firstStart;
for (let i = 0; i < 5; i++) validateAndDigest(session, now);

const total = [];
const validateOnly = [];
const digestOnly = [];
let check;
for (let run = 0; run < RUNS; run++) {
  let t = performance.now();
  for (const record of session.results) validateResult(record, now);
  validateOnly.push(performance.now() - t);
  t = performance.now();
  computeSubmissionHash(session);
  digestOnly.push(performance.now() - t);
  t = performance.now();
  check = validateAndDigest(session, now);
  total.push(performance.now() - t);
}

const ledgerBytes = JSON.stringify(session).length;
console.log(`engine bench: ${RESULTS} results, ${RUNS} runs, ledger JSON ${ledgerBytes} chars, node ${process.version}`);
console.log(`first run (validate + digest): ${ms(firstMs)}`);
for (const [name, times] of [["validate", validateOnly], ["digest", digestOnly], ["validate + digest", total]]) {
  const s = stats(times);
  console.log(`${name.padEnd(18)} min ${ms(s.min)}  median ${ms(s.median)}  p95 ${ms(s.p95)}  max ${ms(s.max)}`);
}
console.log(`issues found: ${check.issues} (first run ${first.issues}); submission hash ${check.hash}`);
