import { test } from "node:test";
import assert from "node:assert/strict";
import { engineVersionTag } from "../engine/catalogue.js";
import { digestSubmission, resultDigest } from "../engine/digest.js";
import { inEveryZone } from "../engine/testing/zones.js";
import {
  appendResult,
  applyRejections,
  computeSubmissionHash,
  isSessionStale,
  latestResults,
  loadSession,
  markSynced,
  newClientResultId,
  nextAttempt,
  remainingCodes,
  renumberAttempts,
  saveSession,
  sessionFromReply,
  sessionStorageKey,
  testedSpanMs,
  unsyncedResults,
} from "./store.js";

const LOCAL = Date.parse("2024-05-01T11:00:00.000Z");

function reply(extra = {}) {
  return {
    serverTime: "2024-05-01T11:01:30.000Z",
    sessionId: "sess-1",
    code: "MV-7Q2K",
    sessionToken: "tok",
    nonce: "nonce-1",
    mode: "SELF",
    expiresAt: "2024-05-01T12:00:00.000Z",
    engineVersion: engineVersionTag,
    plan: ["DESKTOP_CPU", "DESKTOP_GPU", "NET_WIFI", "DESKTOP_KEYBOARD"],
    candidates: [{ variants: [{ id: "v1" }] }],
    ...extra,
  };
}

const session = (extra) => sessionFromReply(reply(extra), ["wifi"], LOCAL);

const result = (testCode, status = "PASS", extra = {}) => ({
  testCode,
  startedAt: "2024-05-01T11:02:00.000Z",
  completedAt: "2024-05-01T11:02:05.000Z",
  status,
  ...extra,
});

// ---- creation ----------------------------------------------------------------

test("sessionFromReply builds the record in its member order", () => {
  const s = session();
  assert.deepEqual(Object.keys(s), [
    "v", "capabilities", "clockOffsetMs", "sessionId", "code", "token", "nonce", "mode", "expiresAt",
    "engineVersion", "plan", "candidates", "variantId", "results", "rejections",
  ]);
  assert.equal(s.v, 1);
  assert.equal(s.token, "tok");
  assert.deepEqual(s.capabilities, ["wifi"]);
  assert.deepEqual(s.results, []);
  assert.deepEqual(s.rejections, []);
  assert.deepEqual(sessionFromReply(reply(), undefined, LOCAL).capabilities, []);
});

const offsetCases = [
  ["server 90 s ahead", "2024-05-01T11:01:30.000Z", 90_000],
  ["server 5 s behind", "2024-05-01T10:59:55.000Z", -5_000],
  ["no serverTime", undefined, 0],
  ["empty serverTime", "", 0],
  ["unparsable serverTime", "soon", 0],
];

for (const [name, serverTime, expected] of offsetCases) {
  test(`sessionFromReply clock offset: ${name}`, () => {
    assert.equal(sessionFromReply(reply({ serverTime }), [], LOCAL).clockOffsetMs, expected);
  });
}

const variantCases = [
  ["one candidate, one variant", { variantId: null, candidates: [{ variants: [{ id: "v9" }] }] }, "v9"],
  ["one candidate, two variants", { variantId: null, candidates: [{ variants: [{ id: "a" }, { id: "b" }] }] }, null],
  ["two candidates", { candidates: [{ variants: [{ id: "a" }] }, { variants: [{ id: "b" }] }] }, null],
  ["variantId given wins", { variantId: "chosen", candidates: [{ variants: [{ id: "a" }, { id: "b" }] }] }, "chosen"],
  ["no candidates", { candidates: undefined }, null],
];

for (const [name, extra, expected] of variantCases) {
  test(`sessionFromReply variant: ${name}`, () => {
    assert.equal(sessionFromReply(reply(extra), [], LOCAL).variantId, expected);
  });
}

// The server's times are read the same in every zone of the computer: a time
// without a zone is UTC, a text that is no ISO 8601 time is no time.
const serverTimeCases = [
  ["zone-less, 90 s ahead", "2024-05-01T11:01:30", 90_000],
  ["zone-less with milliseconds", "2024-05-01T10:59:55.250", -4_750],
  ["with an offset", "2024-05-01T18:01:30+07:00", 90_000],
  ["a lone digit", "1", 0],
  ["a year", "2024", 0],
  ["a date in words", "May 1, 2024 11:01:30", 0],
  ["an impossible date", "2024-02-30T11:01:30Z", 0],
];

test("sessionFromReply reads the server time as UTC whatever the computer's zone", () => {
  inEveryZone((zone) => {
    for (const [name, serverTime, expected] of serverTimeCases) {
      assert.equal(sessionFromReply(reply({ serverTime }), [], LOCAL).clockOffsetMs, expected, `${name} in ${zone}`);
    }
  });
});

test("isSessionStale reads a zone-less expiry as UTC, and a non-time expiry never makes it stale", () => {
  const cases = [
    ["2024-05-01T11:30:00", Date.parse("2024-05-01T11:28:29.999Z"), false],
    ["2024-05-01T11:30:00", Date.parse("2024-05-01T11:28:30.000Z"), true],
    ["2024-05-01T18:30:00+07:00", Date.parse("2024-05-01T11:28:30.000Z"), true],
    ["1", Date.parse("2024-05-01T11:28:30.000Z"), false],
  ];
  inEveryZone((zone) => {
    for (const [expiresAt, now, stale] of cases) {
      // Offset +90 s: server 11:30:00 is local 11:28:30.
      assert.equal(isSessionStale(session({ expiresAt }), engineVersionTag, now), stale, `${expiresAt} at ${now} in ${zone}`);
    }
  });
});

// ---- staleness -----------------------------------------------------------------

test("isSessionStale at expiresAt on the server clock", () => {
  // Offset +90 s: server 12:00:00 is local 11:58:30.
  const s = session();
  const cases = [
    [Date.parse("2024-05-01T11:58:29.999Z"), false],
    [Date.parse("2024-05-01T11:58:30.000Z"), true],
    [Date.parse("2024-05-01T11:59:00.000Z"), true],
  ];
  for (const [now, stale] of cases) assert.equal(isSessionStale(s, engineVersionTag, now), stale, new Date(now).toISOString());
  assert.equal(isSessionStale(s, engineVersionTag, new Date("2024-05-01T11:58:30.000Z")), true);
});

const staleCases = [
  ["fresh", {}, false],
  ["terminal", { terminal: "LOCKED" }, true],
  ["other engine version", { engineVersion: "mv-diag-1.3.9" }, true],
  ["unparsable expiry never stale", { expiresAt: "never" }, false],
  ["submitted and expired", { submitted: { code: "R1" }, expiresAt: "2000-01-01T00:00:00Z" }, false],
  ["submitted and terminal", { submitted: { code: "R1" }, terminal: "EXPIRED" }, false],
  ["no offset member", { clockOffsetMs: undefined, expiresAt: "2024-05-01T11:30:00.000Z" }, false],
];

for (const [name, patch, expected] of staleCases) {
  test(`isSessionStale: ${name}`, () => {
    assert.equal(isSessionStale({ ...session(), ...patch }, engineVersionTag, LOCAL), expected);
  });
}

test("isSessionStale compares against the one engine tag by default", () => {
  assert.equal(isSessionStale(session(), undefined, LOCAL), false);
  assert.equal(isSessionStale(session(), "mv-diag-9", LOCAL), true);
});

// ---- identifiers -----------------------------------------------------------------

test("newClientResultId: counter starts at 1 after load, format and length", async () => {
  const fresh = await import(`./store.js?fresh=${Date.now()}`);
  const time = 1_714_561_200_123;
  const timePart = time.toString(36);
  const first = fresh.newClientResultId(time);
  const second = fresh.newClientResultId(time);
  assert.match(first, /^d[0-9a-z]+$/);
  assert.ok(first.startsWith("d" + timePart));
  assert.equal(first.slice(1 + timePart.length, -12), "1");
  assert.equal(second.slice(1 + timePart.length, -12), "2");
  assert.equal(first.length, 1 + timePart.length + 1 + 12);
  assert.notEqual(first.slice(-12), second.slice(-12));
});

test("newClientResultId: counter wraps after 999,999 to 0", async () => {
  const fresh = await import(`./store.js?wrap=${Date.now()}`);
  // A zero-filling random source keeps a million calls fast; the counter is what is checked.
  const real = Object.getOwnPropertyDescriptor(globalThis, "crypto");
  Object.defineProperty(globalThis, "crypto", { value: { getRandomValues: (b) => b }, configurable: true });
  try {
    let id;
    for (let i = 0; i < 999_999; i++) id = fresh.newClientResultId(0);
    assert.equal(id, "d0" + (999_999).toString(36) + "0".repeat(12));
    assert.equal(fresh.newClientResultId(0), "d00" + "0".repeat(12));
    assert.equal(fresh.newClientResultId(0), "d01" + "0".repeat(12));
  } finally {
    Object.defineProperty(globalThis, "crypto", real);
  }
});

test("newClientResultId: refuses to run without a cryptographic random source", async () => {
  const fresh = await import(`./store.js?norandom=${Date.now()}`);
  const real = Object.getOwnPropertyDescriptor(globalThis, "crypto");
  Object.defineProperty(globalThis, "crypto", { value: undefined, configurable: true });
  try {
    assert.throws(() => fresh.newClientResultId(0), { message: "newClientResultId: no cryptographic random source" });
  } finally {
    Object.defineProperty(globalThis, "crypto", real);
  }
});

test("newClientResultId: never longer than 64 characters", () => {
  assert.ok(newClientResultId(Number.MAX_VALUE).length <= 64);
  assert.equal(newClientResultId(Number.MAX_VALUE).length, 64);
});

// ---- ledger ----------------------------------------------------------------------

test("appendResult: attempts 1, 2, 3 of one code, unsynced, input untouched", () => {
  const s0 = session();
  const s1 = appendResult(s0, result("DESKTOP_CPU"));
  const s2 = appendResult(s1, result("DESKTOP_CPU", "FAIL"));
  const s3 = appendResult(s2, result("DESKTOP_CPU"));
  assert.deepEqual(s3.results.map((r) => r.attempt), [1, 2, 3]);
  assert.ok(s3.results.every((r) => r.synced === false));
  assert.equal(new Set(s3.results.map((r) => r.clientResultId)).size, 3);
  assert.deepEqual(s0.results, []);
  assert.equal(s1.results.length, 1);
  assert.equal(nextAttempt(s3, "DESKTOP_CPU"), 4);
  assert.equal(nextAttempt(s3, "NET_WIFI"), 1);
});

test("appendResult: record members and method", () => {
  const s = appendResult(session(), result("DISPLAY_COLORS", "PASS", { confirmedBy: "USER", metrics: { screensShown: 5 }, extra: 1 }));
  const [r] = s.results;
  assert.deepEqual(Object.keys(r), [
    "testCode", "startedAt", "completedAt", "status", "confirmedBy", "metrics", "method", "attempt", "clientResultId", "synced",
  ]);
  assert.equal(r.method, "ASSISTED");
  assert.equal(appendResult(session(), result("X_UNKNOWN")).results[0].method, "AUTOMATIC");
  assert.equal(appendResult(session(), result("DESKTOP_CPU", "PASS", { method: "MANUAL" })).results[0].method, "MANUAL");
});

test("appendResult: metrics JSON cannot carry are normalised, so stored, sent and hashed agree", () => {
  const metrics = { level: NaN, max: Infinity, min: -Infinity, gone: undefined, list: [1, NaN, undefined], ok: 2 };
  const s = appendResult(session(), result("DESKTOP_CPU", "PASS", { metrics }));
  const stored = s.results[0].metrics;
  assert.deepEqual(stored, { level: null, max: null, min: null, list: [1, null, null], ok: 2 });
  assert.ok(Number.isNaN(metrics.level), "the caller's metrics are left as they were");

  const synced = markSynced(s, [s.results[0].clientResultId]);
  // The hash does not throw and equals the hash of the record as it comes back from storage / the wire.
  const hash = computeSubmissionHash(synced);
  const roundTripped = JSON.parse(JSON.stringify(synced));
  assert.equal(computeSubmissionHash(roundTripped), hash);
});

test("appendResult: metrics without a JSON form are refused with a clear error", () => {
  assert.throws(() => appendResult(session(), result("DESKTOP_CPU", "PASS", { metrics: { n: 1n } })), {
    name: "TypeError",
    message: /^appendResult: metrics have no JSON form/,
  });
});

const ids = (records) => records.map((r) => `${r.testCode}${r.attempt}`);

// Builds a ledger directly: [code, attempt, synced].
function ledger(rows) {
  return {
    ...session(),
    results: rows.map(([testCode, attempt, synced], i) => ({
      ...result(testCode),
      method: "AUTOMATIC",
      attempt,
      clientResultId: `c${i}`,
      synced,
    })),
  };
}

test("unsyncedResults: by attempt, ledger order among equals", () => {
  const s = ledger([["A", 2, false], ["B", 1, false], ["A", 1, false], ["C", 1, true]]);
  assert.deepEqual(ids(unsyncedResults(s)), ["B1", "A1", "A2"]);
});

test("markSynced: listed ids only; unknown ids ignored; input untouched", () => {
  const s = ledger([["A", 1, false], ["B", 1, false]]);
  const m = markSynced(s, ["c1", "nope"]);
  assert.deepEqual(m.results.map((r) => r.synced), [false, true]);
  assert.deepEqual(s.results.map((r) => r.synced), [false, false]);
});

test("applyRejections: refused attempts removed, next attempt follows the synced one", () => {
  let s = appendResult(session(), result("DESKTOP_CPU"));
  s = markSynced(s, [s.results[0].clientResultId]);
  s = appendResult(s, result("DESKTOP_CPU"));
  s = appendResult(s, result("DESKTOP_CPU"));
  // The batch as sent: ledger records without their synced member.
  const batch = unsyncedResults(s).map((r) => {
    const sent = { ...r };
    delete sent.synced;
    return sent;
  });
  const after = applyRejections(s, batch, [{ testCode: "DESKTOP_CPU", code: "TOO_FAST" }, { testCode: "DESKTOP_CPU", code: "DUP" }], "T");
  assert.deepEqual(after.results.map((r) => [r.attempt, r.synced]), [[1, true]]);
  assert.deepEqual(after.rejections, [{ testCode: "DESKTOP_CPU", codes: ["TOO_FAST", "DUP"], at: "T" }]);
  assert.equal(appendResult(after, result("DESKTOP_CPU")).results[1].attempt, 2);
});

test("applyRejections: an unsynced attempt outside the batch is renumbered after the synced one", () => {
  const s = ledger([["A", 1, true], ["A", 2, false], ["A", 3, false], ["B", 1, false]]);
  const batch = [s.results[1], s.results[3]];
  const after = applyRejections(s, batch, [{ testCode: "A", code: "X" }], "T");
  assert.deepEqual(ids(after.results), ["A1", "A2", "B1"]);
  assert.equal(after.results[1].clientResultId, "c2");
});

test("applyRejections: '*' removes the whole batch, one rejection per code in first-seen order", () => {
  const s = ledger([["A", 1, false], ["B", 1, false], ["C", 1, false]]);
  const batch = s.results.slice(0, 2);
  const issues = [
    { testCode: "*", code: "BATCH" },
    { testCode: "B", code: "X" },
    { testCode: "*", code: "AGAIN" },
  ];
  const after = applyRejections(s, batch, issues, "T");
  assert.deepEqual(ids(after.results), ["C1"]);
  assert.deepEqual(after.rejections, [
    { testCode: "*", codes: ["BATCH", "AGAIN"], at: "T" },
    { testCode: "B", codes: ["X"], at: "T" },
  ]);
  assert.equal(s.results.length, 3);
});

test("applyRejections: the time defaults to the local clock's ISO time", () => {
  const s = ledger([["A", 1, false]]);
  const after = applyRejections(s, s.results, [{ testCode: "A", code: "X" }]);
  assert.match(after.rejections[0].at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
});

test("applyRejections keeps a record the server had already accepted", () => {
  // The same record went out twice (overlapping syncs): the first reply
  // accepted it, the second refused the batch. The server holds it, so the
  // ledger must too, or the submission hashes would differ.
  const s = ledger([["A", 1, true], ["B", 1, false]]);
  const after = applyRejections(s, s.results, [{ testCode: "*", code: "X" }], "T");
  assert.deepEqual(ids(after.results), ["A1"]);
});

test("renumberAttempts: synced numbers kept, ledger order kept", () => {
  const s = ledger([["A", 5, false], ["A", 2, true], ["B", 3, false], ["A", 4, false]]);
  const r = renumberAttempts(s);
  assert.deepEqual(ids(r.results), ["A4", "A2", "B1", "A3"]);
  assert.equal(r.results[1], s.results[1]);
});

test("latestResults: highest attempt per code, first on ties, keyed in first-seen order", () => {
  const s = ledger([["B", 1, true], ["A", 1, true], ["B", 2, false], ["A", 1, false]]);
  const latest = latestResults(s);
  assert.ok(latest instanceof Map);
  assert.deepEqual([...latest.keys()], ["B", "A"]);
  assert.equal(latest.get("B").clientResultId, "c2");
  assert.equal(latest.get("A").clientResultId, "c1");
});

test("remainingCodes: plan codes without any record, whatever its status", () => {
  let s = session();
  s = appendResult(s, result("DESKTOP_GPU", "NOT_TESTED"));
  s = appendResult(s, result("NET_WIFI", "UNSUPPORTED"));
  assert.deepEqual(remainingCodes(s), ["DESKTOP_CPU", "DESKTOP_KEYBOARD"]);
});

test("testedSpanMs: latest completion minus earliest start, unparsable times skipped", () => {
  const s = session();
  const rec = (startedAt, completedAt) => ({ testCode: "A", startedAt, completedAt, attempt: 1 });
  const cases = [
    [[], 0],
    [[rec("2024-05-01T11:00:00.000Z", "2024-05-01T11:00:10.000Z"), rec("2024-05-01T11:05:00.000Z", "2024-05-01T11:06:00.000Z")], 360_000],
    [[rec("bad", "2024-05-01T11:00:10.000Z"), rec("2024-05-01T11:00:05.000Z", "bad")], 5_000],
    [[rec("bad", "2024-05-01T11:00:10.000Z")], 0],
    [[rec("2024-05-01T11:00:10.000Z", "2024-05-01T11:00:00.000Z")], 0],
  ];
  for (const [results, expected] of cases) assert.equal(testedSpanMs({ ...s, results }), expected);
});

test("testedSpanMs reads result times as UTC whatever the computer's zone, and no other text as a time", () => {
  const s = session();
  const rec = (startedAt, completedAt) => ({ testCode: "A", startedAt, completedAt, attempt: 1 });
  const cases = [
    ["zone-less start", [rec("2024-05-01T11:00:00", "2024-05-01T11:00:10.000Z")], 10_000],
    ["zone-less completion", [rec("2024-05-01T11:00:00.000Z", "2024-05-01T11:01:00")], 60_000],
    ["offsets on both sides", [rec("2024-05-01T18:00:00+07:00", "2024-05-01T04:00:30-07:00")], 30_000],
    ["a lone digit is no start", [rec("1", "2024-05-01T11:00:10.000Z"), rec("2024-05-01T11:00:05.000Z", "2024-05-01T11:00:08.000Z")], 5_000],
    ["a date in words is no start", [rec("May 1, 2024 10:00:00", "2024-05-01T11:00:10.000Z"), rec("2024-05-01T11:00:05.000Z", "2024-05-01T11:00:08.000Z")], 5_000],
    ["a date in words is no completion", [rec("2024-05-01T11:00:05.000Z", "2024-05-01T11:00:08.000Z"), rec("2024-05-01T11:00:06.000Z", "May 2, 2024 10:00:00")], 3_000],
  ];
  inEveryZone((zone) => {
    for (const [name, results, expected] of cases) {
      assert.equal(testedSpanMs({ ...s, results }), expected, `${name} in ${zone}`);
    }
  });
});

test("computeSubmissionHash: synced records only, in any ledger order", () => {
  const s = ledger([["NET_WIFI", 1, true], ["DESKTOP_CPU", 2, true], ["DESKTOP_CPU", 1, true], ["DESKTOP_GPU", 1, false]]);
  const expected = digestSubmission({
    sessionId: "sess-1",
    nonce: "nonce-1",
    engineVersion: engineVersionTag,
    results: s.results.filter((r) => r.synced).map(resultDigest),
  });
  assert.equal(computeSubmissionHash(s), expected);
  assert.equal(computeSubmissionHash({ ...s, results: [...s.results].reverse() }), expected);
  const unsyncedChanged = { ...s, results: s.results.map((r) => (r.synced ? r : { ...r, status: "FAIL" })) };
  assert.equal(computeSubmissionHash(unsyncedChanged), expected);
  assert.notEqual(computeSubmissionHash(markSynced(s, ["c3"])), expected);
});

// ---- storage ---------------------------------------------------------------------

class MemoryStorage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
  }
  getItem(key) {
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    this.map.set(key, String(value));
  }
  removeItem(key) {
    this.map.delete(key);
  }
}

test("saveSession then loadSession gives the same record under the fixed key", () => {
  const storage = new MemoryStorage();
  const s = appendResult(session(), result("DESKTOP_CPU", "PASS", { metrics: { a: 1 } }));
  saveSession(s, storage);
  assert.equal(sessionStorageKey, "mv.diag.desktop.session.v1");
  assert.equal(storage.getItem(sessionStorageKey), JSON.stringify(s));
  assert.deepEqual(loadSession(storage), s);
});

const loadCases = [
  ["absent key", undefined, null],
  ["not JSON", "{oops", null],
  ["v 2", '{"v":2,"sessionId":"x"}', null],
  ["v as text", '{"v":"1"}', null],
  ["no v", '{"sessionId":"x"}', null],
  ["JSON null", "null", null],
  ["a list", "[1]", null],
  ["v 1 without the rest of a record", '{"v":1,"sessionId":"x"}', null],
];

for (const [name, text, expected] of loadCases) {
  test(`loadSession: ${name}`, () => {
    const storage = new MemoryStorage(text === undefined ? {} : { [sessionStorageKey]: text });
    assert.deepEqual(loadSession(storage), expected);
  });
}

// A stored record as the page writes it, with every member that may come
// later, and what a broken copy of it loads as.
function whole() {
  const two = appendResult(appendResult(session(), result("DESKTOP_CPU", "PASS", { metrics: { a: 1 } })), result("NET_WIFI", "NOT_TESTED"));
  return {
    ...markSynced(two, [two.results[0].clientResultId]),
    rejections: [{ testCode: "DESKTOP_GPU", codes: ["TOO_FAST"], at: "2024-05-01T11:03:00.000Z" }],
    submitted: { code: "R1", estimate: null, certificateUrl: "https://x.example/c", request: null },
    terminal: "LOCKED",
    request: { code: "BB-1", trackingUrl: "https://x.example/sell/request/abc" },
  };
}

const shapeCases = [
  ["the whole record", (s) => s, true],
  ["without the members that come later", ({ submitted, terminal, request, ...s }) => s, true],
  ["without the reply's optional members", ({ mode, expiresAt, candidates, ...s }) => s, true],
  ["the optional members null", (s) => ({ ...s, mode: null, expiresAt: null, candidates: null, submitted: null, terminal: null, request: null }), true],
  ["variant id null", (s) => ({ ...s, variantId: null }), true],
  ["a result with null optional members", (s) => ({ ...s, results: [{ ...s.results[0], reasonCode: null, confirmedBy: null }] }), true],
  ["an empty ledger", (s) => ({ ...s, results: [] }), true],
  ["no results list", ({ results, ...s }) => s, false],
  ["results not a list", (s) => ({ ...s, results: { 0: s.results[0] } }), false],
  ["a result that is not a record", (s) => ({ ...s, results: [...s.results, null] }), false],
  ["a result without its code", (s) => ({ ...s, results: [{ ...s.results[0], testCode: undefined }] }), false],
  ["a result with attempt 0", (s) => ({ ...s, results: [{ ...s.results[0], attempt: 0 }] }), false],
  ["a result with attempt as text", (s) => ({ ...s, results: [{ ...s.results[0], attempt: "1" }] }), false],
  ["a result without its sync flag", (s) => ({ ...s, results: [{ ...s.results[0], synced: undefined }] }), false],
  ["a result without its client id", (s) => ({ ...s, results: [{ ...s.results[0], clientResultId: 7 }] }), false],
  ["a result without its status", (s) => ({ ...s, results: [{ ...s.results[0], status: null }] }), false],
  ["no rejections list", ({ rejections, ...s }) => s, false],
  ["a rejection that is not a record", (s) => ({ ...s, rejections: ["*"] }), false],
  ["no plan", ({ plan, ...s }) => s, false],
  ["a plan that is text", (s) => ({ ...s, plan: "DESKTOP_CPU" }), false],
  ["a plan with a number", (s) => ({ ...s, plan: ["DESKTOP_CPU", 4] }), false],
  ["no capabilities", ({ capabilities, ...s }) => s, false],
  ["clock offset as text", (s) => ({ ...s, clockOffsetMs: "90000" }), false],
  ["no clock offset", ({ clockOffsetMs, ...s }) => s, false],
  ["no session id", ({ sessionId, ...s }) => s, false],
  ["an empty session id", (s) => ({ ...s, sessionId: "" }), false],
  ["no token", ({ token, ...s }) => s, false],
  ["no code", ({ code, ...s }) => s, false],
  ["no nonce", ({ nonce, ...s }) => s, false],
  ["no engine version", ({ engineVersion, ...s }) => s, false],
  ["mode not text", (s) => ({ ...s, mode: 1 }), false],
  ["expiry not text", (s) => ({ ...s, expiresAt: 1714561200000 }), false],
  ["candidates not a list", (s) => ({ ...s, candidates: {} }), false],
  ["submitted not a record", (s) => ({ ...s, submitted: "R1" }), false],
  ["terminal not text", (s) => ({ ...s, terminal: true }), false],
  ["request not a record", (s) => ({ ...s, request: "BB-1" }), false],
];

test("loadSession checks the stored record's shape: a broken record loads as none", () => {
  for (const [name, change, loads] of shapeCases) {
    const stored = change(whole());
    const storage = new MemoryStorage({ [sessionStorageKey]: JSON.stringify(stored) });
    assert.deepEqual(loadSession(storage), loads ? JSON.parse(JSON.stringify(stored)) : null, name);
  }
});

test("saveSession(none) removes the stored record", () => {
  const storage = new MemoryStorage({ [sessionStorageKey]: '{"v":1}', other: "kept" });
  saveSession(null, storage);
  assert.equal(storage.getItem(sessionStorageKey), null);
  assert.equal(storage.getItem("other"), "kept");
});

test("storage failures are ignored on save and load as none", () => {
  const failing = {
    getItem() {
      throw new Error("SecurityError");
    },
    setItem() {
      throw new Error("QuotaExceededError");
    },
    removeItem() {
      throw new Error("SecurityError");
    },
  };
  assert.doesNotThrow(() => saveSession(session(), failing));
  assert.doesNotThrow(() => saveSession(null, failing));
  assert.equal(loadSession(failing), null);
});

test("without local storage (node), load answers none and save does nothing", () => {
  assert.equal(globalThis.localStorage, undefined);
  assert.equal(loadSession(), null);
  assert.doesNotThrow(() => saveSession(session()));
});

test("the global local storage is used when present", () => {
  const storage = new MemoryStorage();
  globalThis.localStorage = storage;
  try {
    saveSession(session());
    assert.equal(loadSession().sessionId, "sess-1");
    saveSession(null);
    assert.equal(loadSession(), null);
  } finally {
    delete globalThis.localStorage;
  }
});
