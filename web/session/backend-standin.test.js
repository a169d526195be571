// The backend client and session against the stand-in backend over HTTPS.
import { test, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { ApiError, fetchRequestStatus, healthProbe, setApiTransport } from "./backend-client.js";
import {
  bannerText,
  configureSession,
  createSession,
  currentSession,
  endSession,
  recordResult,
  resetSessionHost,
  sendSellRequest,
  setBanner,
  setSession,
  submitSession,
  syncResults,
} from "./backend-session.js";
import { requestIdFromTrackingUrl, sellRequestBody, summarizeOffer } from "./buyback.js";
import { automaticVerdict } from "../engine/verdicts.js";
import { nodeTransport, pathAllowed, startStandInBackend } from "../../tests/backend/stand-in-backend.mjs";

let backend;
let shown;

const texts = {
  starting: "Starting",
  offline: "Offline",
  rejected: "Refused",
  error: "Error",
  sessionEnded: (code) => `Session ${code} has ended`,
  v2: { startingHint: "Hint" },
};

const report = {
  identity: {
    value: {
      platform: "MACOS", manufacturer: "Apple Inc.", modelIdentifier: "MacBookPro18,3", productFamily: "MacBook Pro",
      serialNumber: null, osName: "macOS", osVersion: "14.5", architecture: "arm64", firmwareVersion: "1",
      boardProduct: null, boardManufacturer: null, osRelease: null, activationLock: "DISABLED", mdmEnrolled: false,
      depEnrolled: false, portable: true,
    },
    error: null,
  },
  cpu: { value: { brand: "Apple M1 Pro", architecture: "arm64", physicalCores: 10, logicalCores: 10, maxClockMhz: null, appleSilicon: true, performanceCores: 8, efficiencyCores: 2 }, error: null },
  thermal: { value: { state: "NOMINAL", cpuSpeedLimitPercent: 100, temperaturesC: [], fanRpm: [], source: "PMSET" }, error: null },
  capabilities: ["battery", "wifi", "bluetooth", "account.lock", "thermal"],
  unreadCapabilities: [],
  collectedMs: 10,
};

function autoResult(code) {
  const fields = automaticVerdict(code, report);
  const now = Date.now();
  return { testCode: code, startedAt: new Date(now - 500).toISOString(), completedAt: new Date(now).toISOString(), ...fields };
}

before(async () => {
  backend = await startStandInBackend({ port: 0 });
});

after(async () => {
  setApiTransport();
  await backend?.stop();
});

beforeEach(() => {
  backend.control.reset();
  resetSessionHost();
  shown = [];
  setApiTransport(nodeTransport(backend.url, backend.caFile));
  const store = new Map();
  configureSession({
    storage: { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v), removeItem: (k) => store.delete(k) },
    texts: () => texts,
    locale: () => "vi",
    heldReport: () => ({ report, readAt: Date.now() }),
    appInfo: async () => ({ version: "1.0.9", debug: false }),
    screen: () => ({ width: 1512, height: 982, devicePixelRatio: 2 }),
    screens: {
      showBusy: () => shown.push("busy"),
      showWelcome: () => shown.push("welcome"),
      showDashboard: () => shown.push("dashboard"),
      showResult: () => shown.push("result"),
    },
  });
  setSession(null);
});

test("the stand-in speaks HTTPS with its own CA, and the health probe reaches it", async () => {
  assert.match(backend.url, /^https:\/\/localhost:\d+$/);
  assert.equal(await healthProbe(), true);
  // Without the stand-in's CA the certificate is refused: the client sees no network.
  setApiTransport(nodeTransport(backend.url, null));
  assert.equal(await healthProbe(), false);
});

test("a whole check: create, record, submit with the recomputed hash, buy-back request and offer", async () => {
  await createSession();
  assert.deepEqual(shown, ["busy", "dashboard"]);
  assert.equal(bannerText(), "");
  const session = currentSession;
  assert.ok(session.plan.includes("DESKTOP_CPU"));
  assert.equal(session.variantId, "MBP14-M1PRO-16-512"); // one candidate with one variant
  const created = backend.state.sessions.get(session.sessionId);
  assert.equal(created.device.hardwareModel, "MacBookPro18,3");
  assert.deepEqual(created.device.screen, { widthPx: 3024, heightPx: 1964, scale: 2 });

  for (const code of ["IDENTITY_MODEL", "DESKTOP_CPU", "DESKTOP_THERMAL", "DESKTOP_ACCOUNT_LOCK"]) {
    assert.equal(await recordResult(autoResult(code)), true, code);
  }
  assert.ok(currentSession.results.every((r) => r.synced));
  assert.equal(created.results.size, 4);

  await submitSession();
  assert.deepEqual(shown.slice(-1), ["result"]);
  assert.equal(created.variantId, "MBP14-M1PRO-16-512");
  assert.equal(currentSession.submitted.integrity.verified, true);
  assert.equal(currentSession.submitted.request, null);

  const body = sellRequestBody({ fullName: "Nguyen An", phone: "0912 345 678", inspectionMethod: "IN_STORE", consent: true }, "vi");
  const sent = await sendSellRequest(body);
  assert.deepEqual(currentSession.request, sent);
  const id = requestIdFromTrackingUrl(sent.trackingUrl);
  assert.ok(id, sent.trackingUrl);
  assert.deepEqual(summarizeOffer(await fetchRequestStatus(id)), { kind: "none" });
  backend.control.setRequestStatus(id, { remoteOffer: { state: "open", amount: 19_000_000, validUntil: "2030-01-01T00:00:00Z" } });
  assert.deepEqual(summarizeOffer(await fetchRequestStatus(id)), { kind: "open", amount: 19_000_000, validUntil: "2030-01-01T00:00:00Z" });
});

test("a ledger that differs from the server's copy is refused at submission", async () => {
  await createSession();
  await recordResult(autoResult("DESKTOP_CPU"));
  // The stored record is changed after it was sent: the hash no longer agrees.
  const results = currentSession.results.map((r) => ({ ...r, metrics: { ...r.metrics, logicalCores: 99 } }));
  setSession({ ...currentSession, results });
  const error = await submitSession().then(() => null, (e) => e);
  assert.ok(error instanceof ApiError);
  assert.equal(error.code, "HASH_MISMATCH");
  assert.equal(error.httpStatus, 409);
  assert.ok(!currentSession.submitted);
});

test("faults: a failing gateway, a refused batch, a silent server, a locked and an expired session", async () => {
  await createSession();
  backend.control.failNext(1, 502);
  await recordResult(autoResult("DESKTOP_CPU"));
  assert.equal(bannerText(), "Error: SERVER_ERROR");
  assert.equal(currentSession.results[0].synced, false);

  backend.control.rejectNextResults([{ testCode: "DESKTOP_CPU", code: "IMPLAUSIBLE" }]);
  await recordResult(autoResult("IDENTITY_MODEL"));
  assert.equal(bannerText(), "Refused: DESKTOP_CPU (IMPLAUSIBLE)");
  assert.deepEqual(currentSession.results.map((r) => r.testCode), ["IDENTITY_MODEL"]);

  // A server that lists nothing: one round, then the records wait.
  backend.control.listNothing(true);
  const before = backend.state.log.length;
  await syncResults();
  assert.equal(backend.state.log.length - before, 1);
  assert.equal(currentSession.results[0].synced, false);
  const error = await submitSession().then(() => null, (e) => e);
  assert.equal(error?.code, "NETWORK");
  backend.control.listNothing(false);
  await syncResults(); // now answered as duplicates
  assert.equal(currentSession.results[0].synced, true);

  backend.control.lock(currentSession.sessionId);
  await recordResult(autoResult("DESKTOP_THERMAL"));
  assert.equal(currentSession.terminal, "LOCKED");
  assert.equal(await recordResult(autoResult("DESKTOP_THERMAL")), false);
  assert.equal(currentSession, null);
  assert.deepEqual(shown.slice(-1), ["welcome"]);

  await createSession();
  backend.control.expire(currentSession.sessionId);
  await recordResult(autoResult("DESKTOP_CPU"));
  assert.equal(currentSession.terminal, "EXPIRED");
});

test("a stalled reply that comes after the session ended changes nothing", async () => {
  await createSession();
  const first = currentSession;
  backend.control.stall();
  const pending = recordResult(autoResult("DESKTOP_CPU"));
  while (backend.control.stalledCount() === 0) await new Promise((r) => setTimeout(r, 5));
  endSession();
  assert.equal(currentSession, null);
  setBanner("");
  backend.control.release();
  assert.equal(await pending, true);
  assert.equal(currentSession, null);
  assert.equal(bannerText(), "");
  assert.equal(backend.state.sessions.get(first.sessionId).results.size, 1);
});

test("offline: the stand-in gone, every record stays", async () => {
  await createSession();
  const gone = await startStandInBackend({ port: 0 });
  const url = gone.url;
  await gone.stop();
  setApiTransport(nodeTransport(url, backend.caFile));
  await recordResult(autoResult("DESKTOP_CPU"));
  assert.equal(bannerText(), "Offline");
  assert.equal(currentSession.results[0].synced, false);
  setApiTransport(nodeTransport(backend.url, backend.caFile));
  await recordResult(autoResult("IDENTITY_MODEL"));
  assert.ok(currentSession.results.every((r) => r.synced));
});

test("the node transport keeps to the native command's path rule", () => {
  const prefix = "/api/device/diagnostics/";
  const cases = [
    ["/api/health/live", true],
    ["/api/health/live/", false],
    ["/api/health", false],
    [prefix, true],
    ["/api/device/diagnostics", false],
    [prefix + "sessions//results", false],
    [prefix + "x".repeat(200 - prefix.length), true],
    [prefix + "x".repeat(201 - prefix.length), false],
    [prefix + "a.b", false],
    [prefix + "a%2Fb", false],
    [prefix + "é", false],
  ];
  for (const [path, allowed] of cases) assert.equal(pathAllowed(path), allowed, path);
});

test("a lasting certificate folder is reused, so a build configured with its CA keeps trusting it", async () => {
  const { mkdtempSync, readFileSync, rmSync } = await import("node:fs");
  const { tmpdir } = await import("node:os");
  const { join } = await import("node:path");
  const dir = mkdtempSync(join(tmpdir(), "mv-stand-in-certs-"));
  try {
    const first = await startStandInBackend({ port: 0, certDir: dir, caPathFile: join(dir, "ca-path.txt") });
    const ca = readFileSync(first.caFile, "utf8");
    assert.equal(readFileSync(join(dir, "ca-path.txt"), "utf8").trim(), first.caFile);
    await first.stop();
    const second = await startStandInBackend({ port: 0, certDir: dir });
    try {
      assert.equal(readFileSync(second.caFile, "utf8"), ca);
      setApiTransport(nodeTransport(second.url, first.caFile));
      assert.equal(await healthProbe(), true);
    } finally {
      await second.stop();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
