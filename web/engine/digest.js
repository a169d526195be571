// Result digests and the submission hash.
//
// The submission hash commits to every result the server has accepted; the
// server recomputes it from its own copy, so the digest of a record covers
// exactly the members below, and the list is sorted so that the order in
// which records were kept does not matter.

import { canonicalJson } from "./canonical.js";
import { sha256Hex } from "./sha256.js";

/** SHA-256 of the canonical JSON of `metrics` ("{}" when absent or null). */
export function metricsHash(metrics) {
  return sha256Hex(canonicalJson(metrics === undefined || metrics === null ? {} : metrics));
}

/** The `ResultDigest` of one ledger record. */
export function resultDigest(record) {
  return {
    testCode: record.testCode,
    attempt: record.attempt,
    status: record.status,
    clientResultId: record.clientResultId,
    startedAt: record.startedAt,
    completedAt: record.completedAt,
    metricsHash: metricsHash(record.metrics),
  };
}

function compareDigests(a, b) {
  if (a.testCode === b.testCode) return a.attempt - b.attempt;
  return a.testCode < b.testCode ? -1 : 1;
}

/**
 * The submission hash of {`sessionId`, `nonce`, `engineVersion`, `results`}:
 * results sorted by test code (UTF-16 code units) then attempt, both ascending.
 */
export function digestSubmission(input) {
  const results = [...input.results].sort(compareDigests); // Array#sort is stable
  return sha256Hex(
    canonicalJson({
      sessionId: input.sessionId,
      nonce: input.nonce,
      engineVersion: input.engineVersion,
      results,
    }),
  );
}
