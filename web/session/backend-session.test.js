import { test, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { ApiError, setApiTransport } from "./backend-client.js";
import {
  bannerText,
  configureSession,
  createSession,
  currentSession,
  deviceInfo,
  endSession,
  recordResult,
  resetSessionHost,
  restoreSession,
  sendSellRequest,
  setBanner,
  setSession,
  submitSession,
  syncResults,
} from "./backend-session.js";
import { computeSubmissionHash, sessionFromReply, sessionStorageKey } from "./store.js";

// ---- fixtures ------------------------------------------------------------------

function memoryStorage() {
  const map = new Map();
  return {
    map,
    getItem: (key) => (map.has(key) ? map.get(key) : null),
    setItem: (key, value) => map.set(key, String(value)),
    removeItem: (key) => map.delete(key),
  };
}

const texts = {
  starting: "Starting",
  offline: "Offline",
  rejected: "Refused",
  error: "Something went wrong",
  sessionEnded: (code) => `Session ${code} has ended`,
  v2: { startingHint: "Hint" },
};

function sessionReply(extra = {}) {
  return {
    serverTime: new Date().toISOString(),
    sessionId: "S1",
    code: "ABCD2345",
    sessionToken: "tok-1",
    nonce: "nonce-1",
    mode: "SELF_SERVICE",
    expiresAt: new Date(Date.now() + 3_600_000).toISOString(),
    engineVersion: "mv-diag-1.4.0",
    plan: ["DESKTOP_CPU", "DESKTOP_KEYBOARD"],
    candidates: [],
    variantId: null,
    ...extra,
  };
}

function newSession(extra = {}) {
  return sessionFromReply(sessionReply(extra), ["battery"]);
}

// A PASS of DESKTOP_CPU that any validator accepts.
function cpuResult(extra = {}) {
  const now = Date.now();
  return {
    testCode: "DESKTOP_CPU",
    startedAt: new Date(now - 1000).toISOString(),
    completedAt: new Date(now).toISOString(),
    status: "PASS",
    metrics: { cpuBrand: "Apple M1", logicalCores: 8 },
    ...extra,
  };
}

function reply(status, body) {
  return { status, body: typeof body === "string" ? body : JSON.stringify(body) };
}

function deferred() {
  let resolve;
  const promise = new Promise((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

// The screens as seen by the test: every hand-over is noted in order.
let shown;
let storage;
let calls;

function useBackend(answer) {
  calls = [];
  setApiTransport(async (args) => {
    const parsed = { ...args, json: args.body === null ? null : JSON.parse(args.body) };
    calls.push(parsed);
    // A synchronisation that never ends would spin here; cut it off so that
    // the test fails on the number of calls instead of hanging.
    if (calls.length > 100) throw "RUNAWAY";
    return answer(parsed, calls.length);
  });
}

// Accepts every record it is sent.
function acceptAll(args) {
  if (args.path.endsWith("/results")) {
    return reply(200, { accepted: args.json.results.map((r) => r.clientResultId), duplicates: [] });
  }
  return reply(500, "unexpected");
}

beforeEach(() => {
  resetSessionHost();
  shown = [];
  storage = memoryStorage();
  configureSession({
    storage,
    texts: () => texts,
    locale: () => "en",
    screens: {
      showBusy: (message, hint) => shown.push(["busy", message, hint]),
      showWelcome: () => shown.push(["welcome", bannerText()]),
      showDashboard: () => shown.push(["dashboard"]),
      showResult: (r) => shown.push(["result", r]),
    },
  });
  setSession(null);
  useBackend(acceptAll);
});

afterEach(() => setApiTransport());

// ---- device information ---------------------------------------------------------

function report(identity, extra = {}) {
  return {
    identity: { value: identity, error: identity ? null : "TIMEOUT" },
    capabilities: ["battery", "wifi"],
    unreadCapabilities: [],
    ...extra,
  };
}

const macIdentity = { platform: "MACOS", manufacturer: "Apple Inc.", modelIdentifier: "Mac14,2", osName: "macOS", osVersion: "14.5" };

test("deviceInfo applies the fallbacks and limits", async () => {
  configureSession({ screen: () => ({ width: 1366, height: 768, devicePixelRatio: 1.25 }) });
  const cases = [
    [null, {}, { hardwareModel: "Unknown", manufacturer: "Unknown", osName: "macOS", osVersion: "0" }],
    [{ ...macIdentity, osVersion: "" }, {}, { osVersion: "0" }],
    [{ ...macIdentity, modelIdentifier: "M".repeat(70), manufacturer: "A".repeat(65) }, {}, { hardwareModel: "M".repeat(64), manufacturer: "A".repeat(64) }],
    [{ ...macIdentity, osName: "o".repeat(40), osVersion: "1".repeat(40) }, {}, { osName: "o".repeat(32), osVersion: "1".repeat(32) }],
    [macIdentity, { capabilities: Array.from({ length: 75 }, (_, i) => `cap${i}`) }, { capabilities: Array.from({ length: 60 }, (_, i) => `cap${i}`) }],
  ];
  for (const [identity, extra, expected] of cases) {
    const r = report(identity, extra);
    configureSession({ heldReport: () => ({ report: null, readAt: 0 }), loadReport: async () => r });
    const info = await deviceInfo();
    assert.deepEqual(Object.keys(info), ["hardwareModel", "manufacturer", "osName", "osVersion", "capabilities", "screen", "locale"]);
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(info[key], value, key);
    assert.deepEqual(info.screen, { widthPx: 1708, heightPx: 960, scale: 1.25 });
    assert.equal(info.locale, "en");
  }
  configureSession({ currentPlatform: () => "WINDOWS", loadReport: async () => report(null) });
  assert.equal((await deviceInfo()).osName, "Windows");
});

test("deviceInfo reads the report again when it is old, incomplete or missing", async () => {
  const now = 10_000_000;
  const fresh = report(macIdentity);
  const cases = [
    [{ report: fresh, readAt: now - 300_000 }, null],
    [{ report: fresh, readAt: now - 300_001 }, true],
    [{ report: report(null), readAt: now }, true],
    [{ report: { ...fresh, unreadCapabilities: ["camera.front"] }, readAt: now }, true],
    [{ report: null, readAt: 0 }, false],
  ];
  for (const [held, force] of cases) {
    const reads = [];
    configureSession({
      now: () => now,
      heldReport: () => held,
      loadReport: async (f) => {
        reads.push(f);
        return fresh;
      },
    });
    await deviceInfo();
    assert.deepEqual(reads, force === null ? [] : [force], JSON.stringify(held.readAt));
  }
});

// ---- session creation ---------------------------------------------------------------

function creationHost(extra = {}) {
  configureSession({
    heldReport: () => ({ report: report(macIdentity), readAt: Date.now() }),
    appInfo: async () => ({ version: "1.0.9", debug: false, apiBase: "https://x", autopilot: false, autopilotBle: false }),
    screen: () => ({ width: 1440, height: 900, devicePixelRatio: 2 }),
    ...extra,
  });
}

test("createSession sends the device and hands over to the dashboard", async () => {
  creationHost();
  setBanner("old banner");
  const serverAhead = 90_000;
  useBackend(() => reply(201, sessionReply({
    serverTime: new Date(Date.now() + serverAhead).toISOString(),
    candidates: [{ variants: [{ id: "V-ONLY" }] }],
  })));
  await createSession("");
  assert.equal(calls.length, 1);
  assert.equal(calls[0].path, "/api/device/diagnostics/sessions");
  assert.equal(calls[0].token, null);
  assert.deepEqual(Object.keys(calls[0].json), ["platform", "appVersion", "appBuild", "engineVersion", "device", "locale"]);
  assert.deepEqual(calls[0].json, {
    platform: "MACOS", appVersion: "1.0.9", appBuild: "release", engineVersion: "mv-diag-1.4.0",
    device: {
      hardwareModel: "Mac14,2", manufacturer: "Apple Inc.", osName: "macOS", osVersion: "14.5",
      capabilities: ["battery", "wifi"], screen: { widthPx: 2880, heightPx: 1800, scale: 2 }, locale: "en",
    },
    locale: "en",
  });
  assert.deepEqual(shown, [["busy", "Starting", "Hint"], ["dashboard"]]);
  assert.equal(bannerText(), "");
  assert.equal(currentSession.sessionId, "S1");
  assert.equal(currentSession.token, "tok-1");
  assert.deepEqual(currentSession.capabilities, ["battery", "wifi"]);
  assert.ok(Math.abs(currentSession.clockOffsetMs - serverAhead) < 1000, String(currentSession.clockOffsetMs));
  assert.equal(currentSession.variantId, "V-ONLY");
  assert.equal(JSON.parse(storage.getItem(sessionStorageKey)).sessionId, "S1");
});

test("createSession: pairing code, debug build and the variant choice", async () => {
  const cases = [
    [{ variantId: null, candidates: [{ variants: [{ id: "A" }, { id: "B" }] }] }, null],
    [{ variantId: "CHOSEN", candidates: [{ variants: [{ id: "A" }] }] }, "CHOSEN"],
    [{ variantId: null, candidates: [{ variants: [{ id: "A" }] }, { variants: [{ id: "B" }] }] }, null],
    [{ variantId: undefined, candidates: undefined }, null],
  ];
  for (const [extra, variant] of cases) {
    creationHost({ appInfo: async () => ({ version: "1.0.9", debug: true }) });
    useBackend(() => reply(200, sessionReply({ serverTime: undefined, ...extra })));
    await createSession("AB12CD34");
    assert.equal(calls[0].json.pairingCode, "AB12CD34");
    assert.equal(calls[0].json.appBuild, "debug");
    assert.equal(Object.keys(calls[0].json).indexOf("pairingCode"), 4);
    assert.equal(currentSession.variantId, variant, JSON.stringify(extra));
    assert.equal(currentSession.clockOffsetMs, 0);
  }
});

test("createSession failures return to the welcome screen with the banner", async () => {
  const cases = [
    [() => creationHost({ appInfo: () => Promise.reject("PANICKED") }), null, "Something went wrong: PANICKED"],
    [() => creationHost({ heldReport: () => ({ report: null }), loadReport: () => Promise.reject("TIMEOUT") }), null, "Something went wrong: TIMEOUT"],
    [creationHost, () => reply(422, { ok: false, code: "UNSUPPORTED_DEVICE", issues: [{ testCode: "A", code: "X" }, { testCode: "B", code: "Y" }] }), "Something went wrong: UNSUPPORTED_DEVICE (A, B)"],
    [creationHost, () => Promise.reject("NETWORK"), "Something went wrong: NETWORK"],
    [creationHost, () => reply(200, { ...sessionReply(), sessionToken: undefined }), "Something went wrong: BAD_RESPONSE"],
    [creationHost, () => reply(200, "null"), "Something went wrong: BAD_RESPONSE"],
  ];
  for (const [setup, answer, banner] of cases) {
    setSession(null);
    shown = [];
    setup();
    if (answer) useBackend(answer);
    await createSession();
    assert.deepEqual(shown.at(-1), ["welcome", banner]);
    assert.equal(currentSession, null);
  }
});

test("createSession refuses a reply that the next start could not load back, and keeps one it can", async () => {
  const refused = [
    ["no code", { code: undefined }],
    ["no nonce", { nonce: undefined }],
    ["candidates not a list", { candidates: { variants: [] } }],
    ["no engine version", { engineVersion: undefined }],
    ["a plan entry that is not a code", { plan: ["DESKTOP_CPU", 7] }],
    ["a mode that is not a text", { mode: 5 }],
    ["an expiry that is not a text", { expiresAt: 1_714_557_600_000 }],
    ["an empty session id", { sessionId: "" }],
    ["an empty token", { sessionToken: "" }],
  ];
  for (const [name, extra] of refused) {
    setSession(null);
    shown = [];
    creationHost();
    useBackend(() => reply(200, sessionReply(extra)));
    await createSession();
    assert.deepEqual(shown.at(-1), ["welcome", "Something went wrong: BAD_RESPONSE"], name);
    assert.equal(currentSession, null, name);
    assert.equal(storage.getItem(sessionStorageKey), null, name);
  }
  const kept = [
    ["no candidates", { candidates: undefined }],
    ["null candidates, mode and expiry", { candidates: null, mode: null, expiresAt: null }],
    ["an empty code", { code: "" }],
  ];
  for (const [name, extra] of kept) {
    setSession(null);
    shown = [];
    creationHost();
    useBackend(() => reply(200, sessionReply(extra)));
    await createSession();
    assert.deepEqual(shown.at(-1), ["dashboard"], name);
    const created = JSON.parse(JSON.stringify(currentSession));
    assert.deepEqual(restoreSession(), created, name);
  }
});

// ---- recording and synchronisation ----------------------------------------------------

test("recordResult appends, uploads and marks the record synced", async () => {
  setSession(newSession());
  assert.equal(await recordResult(cpuResult()), true);
  assert.equal(calls.length, 1);
  assert.equal(calls[0].path, "/api/device/diagnostics/sessions/S1/results");
  assert.equal(calls[0].token, "tok-1");
  const sent = calls[0].json.results[0];
  assert.ok(!("synced" in sent));
  assert.deepEqual(Object.keys(sent), ["testCode", "startedAt", "completedAt", "status", "metrics", "method", "attempt", "clientResultId"]);
  const record = currentSession.results[0];
  assert.equal(record.synced, true);
  assert.equal(record.attempt, 1);
  assert.equal(record.method, "AUTOMATIC");
  // The stored copy is the same record.
  assert.equal(JSON.parse(storage.getItem(sessionStorageKey)).results[0].synced, true);
});

test("clientResultId: 'd', time and counter in base 36, 12 random characters, at most 64", async () => {
  setSession(newSession());
  const before = Date.now();
  await recordResult(cpuResult());
  await recordResult(cpuResult());
  const ids = currentSession.results.map((r) => r.clientResultId);
  assert.notEqual(ids[0], ids[1]);
  for (const id of ids) {
    assert.match(id, /^d[0-9a-z]+$/);
    assert.ok(id.length <= 64);
    const time = parseInt(id.slice(1, 9), 36); // 8 base-36 digits cover the current epoch milliseconds
    assert.ok(time >= before - 1 && time <= Date.now(), id);
  }
  const counters = ids.map((id) => parseInt(id.slice(9, -12), 36));
  assert.equal(counters[1], counters[0] + 1);
});

test("recordResult: validation turns a broken PASS into MANUAL_REVIEW, other statuses stay", async () => {
  setSession(newSession());
  const now = Date.now();
  await recordResult({
    testCode: "DESKTOP_KEYBOARD",
    startedAt: new Date(now - 3000).toISOString(),
    completedAt: new Date(now).toISOString(),
    status: "PASS",
    metrics: { keysTotal: 40, keysPressed: 40, fnKeysConfirmed: 0 },
  });
  await recordResult({ testCode: "DESKTOP_KEYBOARD", startedAt: "bad", completedAt: "bad", status: "NOT_TESTED" });
  const [first, second] = currentSession.results;
  assert.equal(first.status, "MANUAL_REVIEW");
  assert.equal(first.reasonCode, "TOO_FAST");
  assert.equal(second.status, "NOT_TESTED");
  assert.ok(!("reasonCode" in second));
  assert.equal(second.attempt, 2);
});

test("recordResult judges future times on the server's clock", async () => {
  setSession(newSession({ serverTime: new Date(Date.now() + 600_000).toISOString() }));
  // Ten minutes ahead locally, but the server's clock is ten minutes ahead too.
  await recordResult(cpuResult({ startedAt: new Date(Date.now() + 599_000).toISOString(), completedAt: new Date(Date.now() + 600_000).toISOString() }));
  assert.equal(currentSession.results[0].status, "PASS");
});

test("recordResult without a session, or with a stale one", async () => {
  assert.equal(await recordResult(cpuResult()), false);
  assert.equal(calls.length, 0);
  const cases = [
    newSession({ engineVersion: "mv-diag-1.3.9" }),
    newSession({ expiresAt: new Date(Date.now() - 1).toISOString() }),
    { ...newSession(), terminal: "LOCKED" },
  ];
  for (const session of cases) {
    shown = [];
    setSession(session);
    assert.equal(await recordResult(cpuResult()), false);
    assert.equal(currentSession, null);
    assert.equal(storage.getItem(sessionStorageKey), null);
    assert.deepEqual(shown, [["welcome", "Session ABCD2345 has ended"]]);
  }
  assert.equal(calls.length, 0);
});

// A session holding `count` unsynced records of DESKTOP_CPU, attempts 1..count,
// kept in reverse ledger order so that sending lowest attempts first is visible.
function sessionWithUnsynced(count) {
  const base = newSession();
  const now = Date.now();
  const results = [];
  for (let attempt = count; attempt >= 1; attempt -= 1) {
    results.push({
      testCode: "DESKTOP_CPU", startedAt: new Date(now - 1000).toISOString(), completedAt: new Date(now).toISOString(),
      status: "PASS", metrics: {}, method: "AUTOMATIC", attempt, clientResultId: `id${attempt}`, synced: false,
    });
  }
  return { ...base, results };
}

test("61 unsynced results go as a batch of 60 and a batch of 1, lowest attempts first", async () => {
  setSession(sessionWithUnsynced(61));
  await syncResults();
  assert.deepEqual(calls.map((c) => c.json.results.length), [60, 1]);
  assert.deepEqual(calls[0].json.results.map((r) => r.attempt), Array.from({ length: 60 }, (_, i) => i + 1));
  assert.equal(calls[1].json.results[0].attempt, 61);
  assert.ok(currentSession.results.every((r) => r.synced));
});

test("duplicates count as synced; a round that marks nothing ends the synchronisation", async () => {
  const cases = [
    // [answer of round n, expected number of rounds, expected synced ids]
    [() => ({ accepted: [], duplicates: ["id1", "id2", "id3"] }), 1, ["id1", "id2", "id3"]],
    [() => ({ accepted: [], duplicates: [] }), 1, []],
    [() => ({ accepted: ["unknown"], duplicates: [] }), 1, []],
    // One record per round: three rounds, then nothing is left.
    [(args) => ({ accepted: [args.json.results[0].clientResultId], duplicates: [] }), 3, ["id1", "id2", "id3"]],
    // One record, then nothing: two rounds and two records stay unsynced.
    [(args, n) => ({ accepted: n === 1 ? [args.json.results[0].clientResultId] : [], duplicates: [] }), 2, ["id1"]],
  ];
  for (const [answer, rounds, synced] of cases) {
    setSession(sessionWithUnsynced(3));
    useBackend((args, n) => reply(200, answer(args, n)));
    await syncResults();
    assert.equal(calls.length, rounds);
    assert.deepEqual(currentSession.results.filter((r) => r.synced).map((r) => r.clientResultId).sort(), synced);
  }
});

test("offline keeps every record, stored, and sends them with the next result", async () => {
  setSession(newSession());
  useBackend(() => Promise.reject("NETWORK"));
  await recordResult(cpuResult());
  await recordResult(cpuResult());
  assert.equal(bannerText(), "Offline");
  assert.equal(currentSession.results.length, 2);
  assert.ok(currentSession.results.every((r) => !r.synced));
  assert.equal(JSON.parse(storage.getItem(sessionStorageKey)).results.length, 2);
  // A restarted page finds them.
  setSession(null);
  storage.setItem(sessionStorageKey, JSON.stringify({ ...sessionWithUnsynced(0), results: [] }));
  assert.equal(restoreSession().sessionId, "S1");

  setSession(sessionWithUnsynced(2));
  useBackend(acceptAll);
  await recordResult(cpuResult());
  assert.equal(calls.length, 1);
  assert.equal(calls[0].json.results.length, 3);
  assert.equal(bannerText(), "");
});

test("a locked or expired session becomes terminal and is ended by the next result", async () => {
  for (const [code, terminal] of [["SESSION_LOCKED", "LOCKED"], ["SESSION_EXPIRED", "EXPIRED"]]) {
    setSession(newSession());
    setBanner("");
    shown = [];
    useBackend(() => reply(409, { ok: false, code }));
    assert.equal(await recordResult(cpuResult()), true);
    assert.equal(currentSession.terminal, terminal);
    assert.equal(bannerText(), "");
    await syncResults();
    assert.equal(calls.length, 1, "no upload after the session became terminal");
    assert.equal(await recordResult(cpuResult()), false);
    assert.equal(currentSession, null);
    assert.deepEqual(shown, [["welcome", "Session ABCD2345 has ended"]]);
  }
});

test("refused results leave the ledger with a rejection; other errors only set the banner", async () => {
  setSession(sessionWithUnsynced(2));
  useBackend(() => reply(422, { ok: false, code: "RESULTS_REJECTED", issues: [{ testCode: "*", code: "SIGNATURE" }] }));
  await syncResults();
  assert.deepEqual(currentSession.results, []);
  assert.deepEqual(currentSession.rejections.map((r) => [r.testCode, r.codes]), [["*", ["SIGNATURE"]]]);
  assert.equal(bannerText(), "Refused: * (SIGNATURE)");

  setSession(sessionWithUnsynced(2));
  useBackend(() => reply(502, "<html>"));
  await syncResults();
  assert.equal(currentSession.results.length, 2);
  assert.equal(bannerText(), "Something went wrong: SERVER_ERROR");
});

test("a results reply without its lists is BAD_RESPONSE and never a second attempt", async () => {
  for (const body of [{ ok: true }, { accepted: ["x"] }, { accepted: "x", duplicates: [] }, "null", "[]"]) {
    setSession(newSession());
    setBanner("");
    useBackend(() => reply(200, body));
    assert.equal(await recordResult(cpuResult()), true);
    assert.equal(currentSession.results.length, 1, JSON.stringify(body));
    assert.equal(currentSession.results[0].status, "PASS");
    assert.equal(currentSession.results[0].synced, false);
    assert.equal(bannerText(), "Something went wrong: BAD_RESPONSE");
  }
});

test("no failure of the upload escapes recordResult once the result is appended", async () => {
  setSession(newSession());
  // A reply object that breaks when read: not an ApiError.
  setApiTransport(async () => ({
    status: 200,
    get body() {
      throw new TypeError("reply unreadable");
    },
  }));
  assert.equal(await recordResult(cpuResult()), true);
  assert.equal(currentSession.results.length, 1);
  assert.equal(bannerText(), "Something went wrong: reply unreadable");
  // syncResults itself still passes such a failure on.
  await assert.rejects(syncResults(), TypeError);
});

test("a late reply applies only to the session it was sent for", async () => {
  const outcomes = [
    (args) => reply(200, { accepted: args.json.results.map((r) => r.clientResultId), duplicates: [] }),
    () => reply(409, { ok: false, code: "SESSION_LOCKED" }),
    () => reply(422, { ok: false, issues: [{ testCode: "*", code: "X" }] }),
    () => Promise.reject("NETWORK"),
  ];
  for (const outcome of outcomes) {
    const gate = deferred();
    useBackend(async (args) => {
      await gate.promise;
      return outcome(args);
    });
    setSession(newSession());
    setBanner("");
    const pending = recordResult(cpuResult());
    // While the upload is on its way the user ends the session and starts another.
    endSession();
    const other = { ...sessionWithUnsynced(1), sessionId: "S2", code: "OTHER" };
    setSession(other);
    setBanner("");
    gate.resolve();
    assert.equal(await pending, true);
    assert.equal(currentSession, other, "the new session is left untouched");
    assert.equal(bannerText(), "");
  }
});

test("results recorded while an upload is on its way stay in the ledger, unsynced", async () => {
  const gate = deferred();
  let round = 0;
  useBackend(async (args) => {
    round += 1;
    if (round === 1) await gate.promise;
    return reply(200, { accepted: round === 1 ? args.json.results.map((r) => r.clientResultId) : [], duplicates: [] });
  });
  setSession(newSession());
  const first = recordResult(cpuResult());
  setSession({ ...currentSession, results: [...currentSession.results, { ...currentSession.results[0], attempt: 2, clientResultId: "late" }] });
  gate.resolve();
  await first;
  assert.deepEqual(currentSession.results.map((r) => [r.clientResultId === "late", r.synced]), [[false, true], [true, false]]);
});

// ---- submission -------------------------------------------------------------------

test("submitSession refuses while a record stays unsynced and sends nothing", async () => {
  setSession(sessionWithUnsynced(1));
  useBackend((args) => (args.path.endsWith("/results") ? Promise.reject("NETWORK") : reply(200, { code: "X" })));
  const error = await submitSession().then(() => null, (e) => e);
  assert.ok(error instanceof ApiError);
  assert.equal(error.message, "Offline");
  assert.equal(error.code, "NETWORK");
  assert.equal(error.httpStatus, 0);
  assert.ok(!calls.some((c) => c.path.endsWith("/submit")));
  assert.ok(!currentSession.submitted);
});

test("submitSession ends a session the server locked or expired, as the next result would", async () => {
  const synced = () => {
    const session = sessionWithUnsynced(1);
    return { ...session, results: session.results.map((r) => ({ ...r, synced: true })) };
  };
  const cases = [
    ["locked while the last results go out", sessionWithUnsynced(1), "SESSION_LOCKED", 1],
    ["expired while the last results go out", sessionWithUnsynced(1), "SESSION_EXPIRED", 1],
    ["locked before, results unsent", { ...sessionWithUnsynced(1), terminal: "LOCKED" }, null, 0],
    ["expired before, every result sent", { ...synced(), terminal: "EXPIRED" }, null, 0],
  ];
  for (const [name, session, code, uploads] of cases) {
    setSession(session);
    setBanner("");
    shown = [];
    useBackend((args) => (args.path.endsWith("/results") ? reply(409, { ok: false, code }) : reply(200, { code: "X" })));
    await submitSession();
    assert.equal(currentSession, null, name);
    assert.equal(storage.getItem(sessionStorageKey), null, name);
    assert.deepEqual(shown, [["welcome", "Session ABCD2345 has ended"]], name);
    assert.equal(calls.filter((c) => c.path.endsWith("/results")).length, uploads, name);
    assert.ok(!calls.some((c) => c.path.endsWith("/submit")), name);
  }
});

test("submitSession sends the hash (and the variant) and shows the result", async () => {
  for (const variantId of ["V-9", null]) {
    const submitReply = { code: "RES-1", estimate: { min: 1, max: 2, withheld: false }, certificateUrl: "https://x/c/abc", request: null };
    useBackend((args) => (args.path.endsWith("/submit") ? reply(200, submitReply) : acceptAll(args)));
    setSession({ ...sessionWithUnsynced(2), variantId });
    setBanner("stale banner");
    shown = [];
    await submitSession();
    const submit = calls.find((c) => c.path.endsWith("/submit"));
    assert.equal(submit.path, "/api/device/diagnostics/sessions/S1/submit");
    assert.equal(submit.token, "tok-1");
    const expected = { submissionHash: computeSubmissionHash({ ...currentSession, submitted: undefined }) };
    if (variantId) expected.variantId = variantId;
    assert.deepEqual(submit.json, expected);
    assert.match(submit.json.submissionHash, /^[0-9a-f]{64}$/);
    assert.deepEqual(currentSession.submitted, submitReply);
    assert.deepEqual(shown, [["result", submitReply]]);
    assert.equal(bannerText(), "");
  }
  // Without a session nothing happens.
  setSession(null);
  calls.length = 0;
  await submitSession();
  assert.equal(calls.length, 0);
});

test("a submission reply that arrives after the session was replaced is dropped", async () => {
  const gate = deferred();
  useBackend(async (args) => {
    if (args.path.endsWith("/submit")) {
      await gate.promise;
      return reply(200, { code: "RES-1" });
    }
    return acceptAll(args);
  });
  setSession(newSession());
  shown = [];
  const pending = submitSession();
  await new Promise((r) => setTimeout(r, 0));
  const other = { ...newSession(), sessionId: "S2" };
  setSession(other);
  gate.resolve();
  await pending;
  assert.equal(currentSession, other);
  assert.ok(!("submitted" in currentSession));
  assert.deepEqual(shown, []);
});

test("sendSellRequest keeps the request in the session", async () => {
  useBackend(() => reply(200, { requestCode: "RQ-7", trackingUrl: "https://x/sell/request/abcdefghijklmnop" }));
  setSession({ ...newSession(), submitted: { code: "RES-1", request: null } });
  const body = { fullName: "An", phone: "0912345678", inspectionMethod: "IN_STORE", consent: true, locale: "vi" };
  const sent = await sendSellRequest(body);
  assert.deepEqual(sent, { code: "RQ-7", trackingUrl: "https://x/sell/request/abcdefghijklmnop" });
  assert.deepEqual(currentSession.request, sent);
  assert.equal(calls[0].path, "/api/device/diagnostics/sessions/S1/request");
  assert.deepEqual(calls[0].json, body);
  setSession(null);
  await assert.rejects(sendSellRequest(body), /no current session/);
});

test("endSession without a session shows the welcome screen and keeps the banner", () => {
  setBanner("kept");
  endSession();
  assert.deepEqual(shown, [["welcome", "kept"]]);
});
