// Session store.
//
// The whole state of a check lives in one SessionRecord: what the backend
// said at creation, the ledger of every result attempt with its sync state,
// the server's rejections, and later the submission reply and the buy-back
// request. Every operation that changes something answers a new record and
// leaves its input untouched. The record is kept in the web view's local
// storage so that a restarted application finds the check where it was.

import { catalogueItem, engineVersionTag } from "../engine/catalogue.js";
import { digestSubmission, resultDigest } from "../engine/digest.js";
import { parseIsoTime } from "../engine/iso-time.js";
import { isRecord } from "../engine/values.js";

/** Local-storage key of the stored session. */
export const sessionStorageKey = "mv.diag.desktop.session.v1";
/** Format version of the stored record; any other version loads as none. */
export const sessionFormatVersion = 1;

function toMillis(time) {
  if (time instanceof Date) return time.getTime();
  if (typeof time === "number" && Number.isFinite(time)) return time;
  return Date.now();
}

// ---- creation and staleness ---------------------------------------------

/** A new SessionRecord from the backend's creation reply. */
export function sessionFromReply(reply, capabilities = [], localTime = Date.now()) {
  const serverMs = parseIsoTime(reply.serverTime);
  const clockOffsetMs = Number.isNaN(serverMs) ? 0 : serverMs - toMillis(localTime);

  let variantId = null;
  if (reply.variantId !== undefined && reply.variantId !== null) {
    variantId = reply.variantId;
  } else if (
    Array.isArray(reply.candidates) &&
    reply.candidates.length === 1 &&
    Array.isArray(reply.candidates[0]?.variants) &&
    reply.candidates[0].variants.length === 1
  ) {
    variantId = reply.candidates[0].variants[0]?.id ?? null;
  }

  return {
    v: sessionFormatVersion,
    capabilities: Array.isArray(capabilities) ? [...capabilities] : [],
    clockOffsetMs,
    sessionId: reply.sessionId,
    code: reply.code,
    token: reply.sessionToken,
    nonce: reply.nonce,
    mode: reply.mode,
    expiresAt: reply.expiresAt,
    engineVersion: reply.engineVersion,
    plan: reply.plan,
    candidates: reply.candidates,
    variantId,
    results: [],
    rejections: [],
  };
}

/**
 * Whether a session can no longer take results: terminal, made under other
 * rules, or expired on the server's clock. A submitted session never is.
 */
export function isSessionStale(session, tag = engineVersionTag, now = Date.now()) {
  if (session.submitted) return false;
  if (session.terminal) return true;
  if (session.engineVersion !== tag) return true;
  const expires = parseIsoTime(session.expiresAt);
  if (Number.isNaN(expires)) return false;
  const offset = typeof session.clockOffsetMs === "number" && Number.isFinite(session.clockOffsetMs)
    ? session.clockOffsetMs
    : 0;
  return expires <= toMillis(now) + offset;
}

// ---- identifiers -----------------------------------------------------------

let idCounter = 0;

function randomBytes(count) {
  const bytes = new Uint8Array(count);
  const source = globalThis.crypto;
  if (!source || typeof source.getRandomValues !== "function") {
    // Without a cryptographic source the identifier would be guessable and
    // could collide; refuse rather than fall back to Math.random.
    throw new Error("newClientResultId: no cryptographic random source");
  }
  source.getRandomValues(bytes);
  return bytes;
}

/** The page's identifier of one result attempt: "d", time, counter and 12 random characters (base 36). */
export function newClientResultId(time = Date.now()) {
  idCounter = (idCounter + 1) % 1_000_000;
  let random = "";
  for (const byte of randomBytes(6)) random += byte.toString(36).padStart(2, "0");
  const id = "d" + Math.floor(toMillis(time)).toString(36) + idCounter.toString(36) + random;
  return id.slice(0, 64);
}

// ---- ledger ----------------------------------------------------------------

function attemptsOf(session, code) {
  let highest = 0;
  for (const record of session.results) {
    if (record.testCode === code && record.attempt > highest) highest = record.attempt;
  }
  return highest;
}

/** 1 + the highest attempt of `code` in the ledger. */
export function nextAttempt(session, code) {
  return attemptsOf(session, code) + 1;
}

// Metrics are kept, stored, uploaded and hashed. JSON cannot carry NaN or
// the infinities (it writes null) and drops members without a value, so the
// metrics are passed through JSON once here: what the ledger holds is then
// exactly what storage and the server receive, and what the digest covers.
function normaliseMetrics(metrics) {
  let text;
  try {
    text = JSON.stringify(metrics);
  } catch (err) {
    throw new TypeError("appendResult: metrics have no JSON form (" + err.message + ")");
  }
  return text === undefined ? undefined : JSON.parse(text);
}

const OPTIONAL_MEMBERS = ["reasonCode", "confirmedBy", "permissionState"];

/** The session with `result` appended to its ledger as a new, unsynced attempt. */
export function appendResult(session, result) {
  const record = {
    testCode: result.testCode,
    startedAt: result.startedAt,
    completedAt: result.completedAt,
    status: result.status,
  };
  for (const key of OPTIONAL_MEMBERS) {
    if (result[key] !== undefined) record[key] = result[key];
  }
  if (result.metrics !== undefined) {
    const metrics = normaliseMetrics(result.metrics);
    if (metrics !== undefined) record.metrics = metrics;
  }
  record.method = result.method || catalogueItem(result.testCode)?.method || "AUTOMATIC";
  record.attempt = nextAttempt(session, result.testCode);
  record.clientResultId = newClientResultId(Date.now());
  record.synced = false;
  return { ...session, results: [...session.results, record] };
}

function byAttempt(records) {
  // Array#sort is stable: equal attempts keep their ledger order.
  return [...records].sort((a, b) => a.attempt - b.attempt);
}

/** The unsynced records, by attempt ascending (ledger order among equals). */
export function unsyncedResults(session) {
  return byAttempt(session.results.filter((record) => !record.synced));
}

/** The session with the records of the given client result ids marked synced. */
export function markSynced(session, clientResultIds) {
  const ids = new Set(clientResultIds);
  return {
    ...session,
    results: session.results.map((record) =>
      !record.synced && ids.has(record.clientResultId) ? { ...record, synced: true } : record,
    ),
  };
}

/** The session with unsynced attempts renumbered to follow each code's highest synced attempt. */
export function renumberAttempts(session) {
  const next = new Map();
  for (const record of session.results) {
    if (record.synced && record.attempt > (next.get(record.testCode) ?? 0)) {
      next.set(record.testCode, record.attempt);
    }
  }
  const renumbered = new Map();
  for (const record of unsyncedResults(session)) {
    const number = (next.get(record.testCode) ?? 0) + 1;
    next.set(record.testCode, number);
    renumbered.set(record, number);
  }
  return {
    ...session,
    results: session.results.map((record) => {
      if (!renumbered.has(record)) return record;
      const attempt = renumbered.get(record);
      return attempt === record.attempt ? record : { ...record, attempt };
    }),
  };
}

/**
 * The session after the server refused (part of) a sent batch: the refused
 * records leave the ledger, one Rejection per refused code is noted, and the
 * remaining unsynced attempts are renumbered.
 */
export function applyRejections(session, batch, issues, at = new Date().toISOString()) {
  const list = Array.isArray(issues) ? issues : [];
  const refusedCodes = new Set(list.map((item) => item.testCode));
  const wholeBatch = refusedCodes.has("*");
  const refusedIds = new Set();
  for (const record of batch ?? []) {
    if (wholeBatch || refusedCodes.has(record.testCode)) refusedIds.add(record.clientResultId);
  }

  const byCode = new Map();
  for (const item of list) {
    if (!byCode.has(item.testCode)) byCode.set(item.testCode, []);
    byCode.get(item.testCode).push(item.code);
  }
  const rejections = [...(session.rejections ?? [])];
  for (const [testCode, codes] of byCode) rejections.push({ testCode, codes, at });

  return renumberAttempts({
    ...session,
    results: session.results.filter((record) => record.synced || !refusedIds.has(record.clientResultId)),
    rejections,
  });
}

/** Map from test code to its latest ledger record, keyed in the order codes first entered the ledger. */
export function latestResults(session) {
  const latest = new Map();
  for (const record of session.results) {
    const held = latest.get(record.testCode);
    if (!held || record.attempt > held.attempt) latest.set(record.testCode, record);
  }
  return latest;
}

/** The submission hash over every synced record. */
export function computeSubmissionHash(session) {
  return digestSubmission({
    sessionId: session.sessionId,
    nonce: session.nonce,
    engineVersion: session.engineVersion,
    results: session.results.filter((record) => record.synced).map(resultDigest),
  });
}

/** Plan codes, in plan order, without any ledger record. */
export function remainingCodes(session) {
  const seen = new Set(session.results.map((record) => record.testCode));
  return (session.plan ?? []).filter((code) => !seen.has(code));
}

/** Latest completion minus earliest start over the ledger, at least 0. */
export function testedSpanMs(session) {
  let earliest = Infinity;
  let latest = -Infinity;
  for (const record of session.results) {
    const start = parseIsoTime(record.startedAt);
    const end = parseIsoTime(record.completedAt);
    if (!Number.isNaN(start) && start < earliest) earliest = start;
    if (!Number.isNaN(end) && end > latest) latest = end;
  }
  if (earliest === Infinity || latest === -Infinity) return 0;
  return Math.max(0, latest - earliest);
}

// ---- storage ---------------------------------------------------------------

// The page's local storage, or null where there is none (node, or a web view
// that refuses access: reading the property itself may throw).
function defaultStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const isText = (value) => typeof value === "string";
const isListOf = (value, check) => Array.isArray(value) && value.every(check);

// A ledger record as appendResult makes it; the optional members of the
// result are not looked at.
function isLedgerRecord(record) {
  return (
    isRecord(record) &&
    isText(record.testCode) &&
    isText(record.status) &&
    isText(record.method) &&
    Number.isInteger(record.attempt) &&
    record.attempt >= 1 &&
    isText(record.clientResultId) &&
    typeof record.synced === "boolean"
  );
}

// Whether a stored value has the shape every later step relies on: the
// members sessionFromReply always writes, with their types, and the members
// added later (`submitted`, `terminal`, `request`) when set. The reply's
// members that the page may lack (`mode`, `expiresAt`, `candidates`) may be
// absent or null but not of another type; `variantId` is only passed on.
function isSessionRecord(value) {
  if (!isRecord(value) || value.v !== sessionFormatVersion) return false;
  const optional = (key, check) => value[key] === undefined || value[key] === null || check(value[key]);
  return (
    isListOf(value.capabilities, isText) &&
    Number.isFinite(value.clockOffsetMs) &&
    isText(value.sessionId) &&
    value.sessionId !== "" &&
    isText(value.code) &&
    isText(value.token) &&
    isText(value.nonce) &&
    isText(value.engineVersion) &&
    isListOf(value.plan, isText) &&
    isListOf(value.results, isLedgerRecord) &&
    isListOf(value.rejections, isRecord) &&
    optional("mode", isText) &&
    optional("expiresAt", isText) &&
    optional("candidates", Array.isArray) &&
    optional("submitted", isRecord) &&
    optional("terminal", isText) &&
    optional("request", isRecord)
  );
}

/**
 * Whether a creation reply gives a record that the next start can load back:
 * the record `sessionFromReply` builds from it passes the stored record's
 * own check.
 */
export function isSessionReply(reply) {
  return isRecord(reply) && isSessionRecord(sessionFromReply(reply));
}

/**
 * The stored SessionRecord, or null when none is stored, it cannot be read,
 * or it is not a whole session record (a broken record counts as none).
 */
export function loadSession(storage = defaultStorage()) {
  if (!storage) return null;
  let text;
  try {
    text = storage.getItem(sessionStorageKey);
  } catch {
    return null;
  }
  if (typeof text !== "string") return null;
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return isSessionRecord(value) ? value : null;
}

/**
 * Stores `session`, or removes the stored one when given none. A storage
 * failure (quota, access) is ignored: the page goes on with the record in memory.
 */
export function saveSession(session, storage = defaultStorage()) {
  if (!storage) return;
  const text = session === undefined || session === null ? null : JSON.stringify(session);
  try {
    if (text === null) storage.removeItem(sessionStorageKey);
    else storage.setItem(sessionStorageKey, text);
  } catch {
    // Ignored on purpose, see above.
  }
}
