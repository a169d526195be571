import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { digestSubmission, metricsHash, resultDigest } from "./digest.js";

const sha = (text) => createHash("sha256").update(text, "utf8").digest("hex");
const EMPTY_OBJECT_HASH = "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";

test("the hash of empty metrics is the hash of the text {}", () => {
  assert.equal(sha("{}"), EMPTY_OBJECT_HASH);
  for (const metrics of [undefined, null, {}]) {
    assert.equal(metricsHash(metrics), EMPTY_OBJECT_HASH);
  }
});

const record = (testCode, attempt, metrics, extra = {}) => ({
  testCode,
  startedAt: "2024-05-01T10:00:00.000Z",
  completedAt: "2024-05-01T10:00:05.000Z",
  status: "PASS",
  metrics,
  method: "AUTOMATIC",
  attempt,
  clientResultId: `id-${testCode}-${attempt}`,
  synced: true,
  ...extra,
});

test("resultDigest copies six members and hashes the canonical metrics", () => {
  const r = record("DESKTOP_CPU", 2, { logicalCores: 8, cpuBrand: "Apple M1" }, { reasonCode: "X" });
  assert.deepEqual(resultDigest(r), {
    testCode: "DESKTOP_CPU",
    attempt: 2,
    status: "PASS",
    clientResultId: "id-DESKTOP_CPU-2",
    startedAt: "2024-05-01T10:00:00.000Z",
    completedAt: "2024-05-01T10:00:05.000Z",
    metricsHash: sha('{"cpuBrand":"Apple M1","logicalCores":8}'),
  });
});

test("resultDigest of a record without metrics hashes {}", () => {
  assert.equal(resultDigest(record("DESKTOP_CPU", 1, undefined)).metricsHash, EMPTY_OBJECT_HASH);
});

test("digestSubmission hashes the canonical text with results in code then numeric attempt order", () => {
  const d = (code, attempt) => ({
    testCode: code,
    attempt,
    status: "PASS",
    clientResultId: `c${attempt}`,
    startedAt: "s",
    completedAt: "c",
    metricsHash: EMPTY_OBJECT_HASH,
  });
  const input = {
    sessionId: "S-1",
    nonce: "n0",
    engineVersion: "mv-diag-1.4.0",
    results: [d("NET_WIFI", 1), d("DESKTOP_CPU", 10), d("DESKTOP_GPU", 1), d("DESKTOP_CPU", 2)],
  };
  const digestText = (x) =>
    `{"attempt":${x.attempt},"clientResultId":"${x.clientResultId}","completedAt":"c",` +
    `"metricsHash":"${EMPTY_OBJECT_HASH}","startedAt":"s","status":"PASS","testCode":"${x.testCode}"}`;
  const ordered = [d("DESKTOP_CPU", 2), d("DESKTOP_CPU", 10), d("DESKTOP_GPU", 1), d("NET_WIFI", 1)];
  const expected =
    `{"engineVersion":"mv-diag-1.4.0","nonce":"n0","results":[${ordered.map(digestText).join(",")}],"sessionId":"S-1"}`;
  assert.equal(digestSubmission(input), sha(expected));
  // The caller's list is not reordered.
  assert.deepEqual(input.results.map((x) => x.attempt), [1, 10, 1, 2]);
});

test("digestSubmission leaves out an absent nonce", () => {
  const hash = digestSubmission({ sessionId: "S", engineVersion: "e", results: [] });
  assert.equal(hash, sha('{"engineVersion":"e","results":[],"sessionId":"S"}'));
});

test("digestSubmission is independent of result order and of metrics member order", () => {
  const a = [
    record("NET_WIFI", 1, { reachable: true, wifiInterface: true }),
    record("DESKTOP_CPU", 1, { cpuBrand: "x", logicalCores: 4, nested: { b: 1, a: 2 } }),
    record("DESKTOP_CPU", 2, {}),
  ];
  const b = [
    record("DESKTOP_CPU", 2, {}),
    record("DESKTOP_CPU", 1, { nested: { a: 2, b: 1 }, logicalCores: 4, cpuBrand: "x" }),
    record("NET_WIFI", 1, { wifiInterface: true, reachable: true }),
  ];
  const base = { sessionId: "S", nonce: "N", engineVersion: "mv-diag-1.4.0" };
  const ha = digestSubmission({ ...base, results: a.map(resultDigest) });
  const hb = digestSubmission({ ...base, results: b.map(resultDigest) });
  assert.equal(ha, hb);
  assert.match(ha, /^[0-9a-f]{64}$/);
  // A real change in one metric changes the hash.
  const c = b.map((r, i) => (i === 2 ? { ...r, metrics: { wifiInterface: true, reachable: false } } : r));
  assert.notEqual(digestSubmission({ ...base, results: c.map(resultDigest) }), ha);
});

test("resultDigest fails on metrics that JSON cannot carry", () => {
  assert.throws(() => resultDigest(record("DESKTOP_CPU", 1, { x: NaN })), {
    message: "canonicalJson: non-finite number",
  });
});
