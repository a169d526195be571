// A small stand-in for the maker's backend, for tests and local runs.
//
// It speaks the calls the page makes (health probe, session creation,
// results, submission with the hash recomputed by the engine's own digest
// rules, buy-back request, request state) over HTTPS with a certificate made
// at start by openssl under a throw-away CA, and it can be told to fail,
// stall, expire or lock sessions, either through `control` or through the
// control paths under "/__control/" (outside the API prefix, so the native
// request command can never reach them).
//
//   import { startStandInBackend } from "./stand-in-backend.mjs";
//   const backend = await startStandInBackend({ port: 0 });
//   ... backend.url, backend.caFile, backend.control.lock(id) ...
//   await backend.stop();
//
//   node tests/backend/stand-in-backend.mjs --port 8443 [--http] [--info FILE] [--cert-dir DIR]
//
// For the application itself: configure a native build with
// -DMV_API_BASE_URL=https://localhost:8443 -DMV_TEST_CA_FILE=DIR/ca.pem and run
// the stand-in with the same --port and --cert-dir.

import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { testCatalogue, engineVersionTag } from "../../web/engine/catalogue.js";
import { digestSubmission, resultDigest } from "../../web/engine/digest.js";

export const apiPrefix = "/api/device/diagnostics";
export const healthPath = "/api/health/live";
const MAX_BODY_BYTES = 1024 * 1024;

/** The plan handed out by default: every catalogue item of the Mac. */
export const defaultPlan = Object.freeze(
  testCatalogue.filter((item) => item.platforms.includes("MACOS")).map((item) => item.code),
);

// ---- certificates ------------------------------------------------------------

// Whether the certificates in `dir` exist and stay valid for another day.
function usableCertificates(dir) {
  try {
    for (const name of ["ca.pem", "server.key", "server.pem"]) readFileSync(join(dir, name));
    execFileSync("openssl", ["x509", "-checkend", "86400", "-noout", "-in", join(dir, "server.pem")], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

/**
 * Makes a CA and a server certificate for localhost/127.0.0.1 in `dir`
 * (valid for `days`); with `reuse`, keeps certificates already there that
 * are still valid, so that a build configured with that CA goes on trusting it.
 */
export function makeCertificates(dir, { days = 2, reuse = false } = {}) {
  const files = { caFile: join(dir, "ca.pem"), keyFile: join(dir, "server.key"), certFile: join(dir, "server.pem") };
  if (reuse && usableCertificates(dir)) return files;
  const run = (args) => execFileSync("openssl", args, { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  run(["req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", String(days),
    "-subj", "/CN=Merivolta stand-in test CA",
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"]);
  run(["req", ...ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"]);
  writeFileSync(join(dir, "server.ext"), [
    "subjectAltName=DNS:localhost,IP:127.0.0.1",
    "basicConstraints=CA:FALSE",
    "keyUsage=critical,digitalSignature,keyEncipherment",
    "extendedKeyUsage=serverAuth",
    "",
  ].join("\n"));
  run(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
    "-out", "server.pem", "-days", String(days), "-extfile", "server.ext"]);
  return files;
}

// ---- helpers -------------------------------------------------------------------

function token(bytes = 18) {
  return randomBytes(bytes).toString("base64url");
}

function shortCode() {
  const alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  let code = "";
  for (const byte of randomBytes(8)) code += alphabet[byte % alphabet.length];
  return code;
}

function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function nonEmpty(value) {
  return typeof value === "string" && value.trim() !== "";
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new Error("body too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

const RESULT_STATUSES = new Set(["PASS", "FAIL", "MANUAL_REVIEW", "UNSUPPORTED", "PERMISSION_DENIED", "NOT_TESTED", "INCONCLUSIVE"]);

// The issue code of one uploaded record, or null when it is acceptable.
function recordIssue(record, session) {
  if (!isObject(record)) return "MALFORMED";
  if (!session.plan.includes(record.testCode)) return "NOT_IN_PLAN";
  if (!RESULT_STATUSES.has(record.status)) return "INVALID_STATUS";
  if (!Number.isInteger(record.attempt) || record.attempt < 1) return "INVALID_ATTEMPT";
  if (!nonEmpty(record.clientResultId) || record.clientResultId.length > 64) return "INVALID_ID";
  if (Number.isNaN(Date.parse(record.startedAt)) || Number.isNaN(Date.parse(record.completedAt))) return "INVALID_TIME";
  if ("synced" in record) return "UNEXPECTED_MEMBER";
  return null;
}

// ---- the server ----------------------------------------------------------------

/**
 * Starts the stand-in. Options: `port` (0: any free port), `host`
 * ("127.0.0.1"), `https` (true), `plan`, `mode`, `candidates`, `variantId`,
 * `sessionTtlMs`, `serverTimeOffsetMs` (the stand-in's clock against the
 * local one), `estimate`, `offerRequests` (whether a submission invites a
 * buy-back request, true), `caPathFile` (a file to write the CA path into),
 * `certDir` (a lasting folder for the CA and certificate, reused while valid,
 * for a native build configured with that CA; else a temporary one).
 */
export async function startStandInBackend(options = {}) {
  const opts = {
    port: 0,
    host: "127.0.0.1",
    https: true,
    plan: defaultPlan,
    mode: "SELF_SERVICE",
    candidates: [{ model: "MacBookPro18,3", variants: [{ id: "MBP14-M1PRO-16-512" }] }],
    variantId: null,
    sessionTtlMs: 3_600_000,
    serverTimeOffsetMs: 0,
    estimate: { min: 18_000_000, max: 21_500_000, withheld: false },
    offerRequests: true,
    ...options,
  };

  const state = {
    sessions: new Map(), // sessionId → session
    requests: new Map(), // request id → { requestCode, sessionId, body, status }
    log: [], // { method, path, status }
  };

  // Faults to apply; each is consumed or switched off through `control`.
  const faults = {
    failNext: [], // [{ status, body }] answered before any route, in order
    stalled: false,
    stallWaiters: [],
    resultsListNothing: false,
    rejectNextResults: null, // issues for the next results call
  };

  const lasting = typeof opts.certDir === "string" && opts.certDir !== "";
  if (lasting) mkdirSync(opts.certDir, { recursive: true, mode: 0o700 });
  const dir = lasting ? opts.certDir : mkdtempSync(join(tmpdir(), "mv-stand-in-"));
  const removeDir = () => {
    if (!lasting) rmSync(dir, { recursive: true, force: true });
  };
  let caFile = null;
  let server;
  if (opts.https) {
    const files = makeCertificates(dir, lasting ? { days: 30, reuse: true } : {});
    caFile = files.caFile;
    server = https.createServer({ key: readFileSync(files.keyFile), cert: readFileSync(files.certFile) });
  } else {
    server = http.createServer();
  }

  const now = () => Date.now() + opts.serverTimeOffsetMs;
  let baseUrl = "";

  function send(res, status, value, raw = false) {
    const text = raw ? String(value) : JSON.stringify(value);
    res.writeHead(status, { "content-type": raw ? "text/html; charset=utf-8" : "application/json" });
    res.end(text);
    return status;
  }

  function fail(res, status, code, error, issues) {
    const body = { ok: false, code, error };
    if (issues) body.issues = issues;
    return send(res, status, body);
  }

  function bearer(req) {
    const header = req.headers.authorization ?? "";
    return header.startsWith("Bearer ") ? header.slice(7) : null;
  }

  function sessionFor(req, res, id) {
    const session = state.sessions.get(id);
    if (!session) return [null, fail(res, 404, "SESSION_NOT_FOUND", "No such session")];
    if (bearer(req) !== session.token) return [null, fail(res, 401, "UNAUTHORIZED", "Bad session token")];
    return [session, 0];
  }

  function createSession(req, res, body) {
    if (!isObject(body) || !nonEmpty(body.platform) || !nonEmpty(body.appVersion) || !isObject(body.device)) {
      return fail(res, 400, "INVALID_REQUEST", "platform, appVersion and device are required");
    }
    if (body.engineVersion !== engineVersionTag) {
      return fail(res, 422, "ENGINE_OUTDATED", "This version of the app is no longer supported");
    }
    if ("pairingCode" in body && !/^[A-Z0-9]{4,8}$/.test(String(body.pairingCode))) {
      return fail(res, 404, "PAIRING_NOT_FOUND", "Unknown pairing code");
    }
    const session = {
      sessionId: "s_" + token(12),
      code: shortCode(),
      token: token(24),
      nonce: token(16),
      mode: body.pairingCode ? "STAFF_ASSISTED" : opts.mode,
      expiresAt: new Date(now() + opts.sessionTtlMs).toISOString(),
      engineVersion: engineVersionTag,
      plan: [...opts.plan],
      device: body.device,
      created: body,
      results: new Map(), // clientResultId → record
      terminal: null,
      submitted: null,
      variantId: null,
    };
    state.sessions.set(session.sessionId, session);
    return send(res, 201, {
      serverTime: new Date(now()).toISOString(),
      sessionId: session.sessionId,
      code: session.code,
      sessionToken: session.token,
      nonce: session.nonce,
      mode: session.mode,
      expiresAt: session.expiresAt,
      engineVersion: session.engineVersion,
      plan: session.plan,
      candidates: opts.candidates,
      variantId: opts.variantId,
    });
  }

  function terminalReply(res, session) {
    if (session.terminal === "LOCKED") return fail(res, 409, "SESSION_LOCKED", "The session is locked");
    if (session.terminal === "EXPIRED" || Date.parse(session.expiresAt) <= now()) {
      return fail(res, 410, "SESSION_EXPIRED", "The session has expired");
    }
    return 0;
  }

  function postResults(req, res, session, body) {
    const blocked = terminalReply(res, session);
    if (blocked) return blocked;
    if (session.submitted) return fail(res, 409, "SESSION_SUBMITTED", "The session was submitted");
    const results = isObject(body) ? body.results : null;
    if (!Array.isArray(results) || results.length < 1 || results.length > 60) {
      return fail(res, 422, "INVALID_BATCH", "1 to 60 results per call", [{ testCode: "*", code: "BATCH_SIZE" }]);
    }
    if (faults.rejectNextResults) {
      const issues = faults.rejectNextResults;
      faults.rejectNextResults = null;
      return fail(res, 422, "RESULTS_REJECTED", "Results refused", issues);
    }
    const issues = [];
    for (const record of results) {
      const code = recordIssue(record, session);
      if (code) issues.push({ testCode: isObject(record) && nonEmpty(record.testCode) ? record.testCode : "*", code });
    }
    if (issues.length) return fail(res, 422, "RESULTS_REJECTED", "Results refused", issues);

    const accepted = [];
    const duplicates = [];
    for (const record of results) {
      if (session.results.has(record.clientResultId)) {
        duplicates.push(record.clientResultId);
      } else {
        session.results.set(record.clientResultId, structuredClone(record));
        accepted.push(record.clientResultId);
      }
    }
    if (faults.resultsListNothing) return send(res, 200, { ok: true, accepted: [], duplicates: [] });
    return send(res, 200, { ok: true, accepted, duplicates });
  }

  function expectedHash(session) {
    return digestSubmission({
      sessionId: session.sessionId,
      nonce: session.nonce,
      engineVersion: session.engineVersion,
      results: [...session.results.values()].map(resultDigest),
    });
  }

  function submit(req, res, session, body) {
    const blocked = terminalReply(res, session);
    if (blocked) return blocked;
    if (!isObject(body) || typeof body.submissionHash !== "string") {
      return fail(res, 400, "INVALID_REQUEST", "submissionHash is required");
    }
    const expected = expectedHash(session);
    if (body.submissionHash !== expected) {
      return fail(res, 409, "HASH_MISMATCH", "The results do not match the submission hash");
    }
    if (session.submitted) return send(res, 200, session.submitted);
    session.variantId = typeof body.variantId === "string" ? body.variantId : null;
    const statuses = {};
    for (const record of session.results.values()) statuses[record.status] = (statuses[record.status] ?? 0) + 1;
    const code = "R-" + shortCode();
    session.submitted = {
      code,
      estimate: opts.estimate,
      certificateUrl: `${baseUrl}/vi/certificate/${token(12)}`,
      ...(opts.offerRequests ? { request: null } : {}),
      integrity: { submissionHash: expected, verified: true },
      summary: { results: session.results.size, statuses },
    };
    session.terminal = null;
    return send(res, 200, session.submitted);
  }

  function fileRequest(req, res, session, body) {
    if (!session.submitted) return fail(res, 409, "NOT_SUBMITTED", "Submit the session first");
    const issues = [];
    if (!isObject(body)) return fail(res, 400, "INVALID_REQUEST", "A JSON object is required");
    if (!nonEmpty(body.fullName)) issues.push({ testCode: "*", code: "NAME_REQUIRED" });
    if (!nonEmpty(body.phone)) issues.push({ testCode: "*", code: "PHONE_INVALID" });
    if (body.inspectionMethod !== "IN_STORE" && body.inspectionMethod !== "ON_SITE") issues.push({ testCode: "*", code: "METHOD_REQUIRED" });
    if (body.inspectionMethod === "ON_SITE" && !nonEmpty(body.address)) issues.push({ testCode: "*", code: "ADDRESS_REQUIRED" });
    if (body.consent !== true) issues.push({ testCode: "*", code: "CONSENT_REQUIRED" });
    if (issues.length) return fail(res, 422, "INVALID_REQUEST", "The request is incomplete", issues);
    const id = token(18); // 24 characters of [A-Za-z0-9_-]
    const requestCode = "BB-" + shortCode();
    const locale = body.locale === "en" ? "en" : "vi";
    state.requests.set(id, { id, requestCode, sessionId: session.sessionId, body, status: {} });
    return send(res, 200, { ok: true, requestCode, trackingUrl: `${baseUrl}/${locale}/sell/request/${id}` });
  }

  async function route(req, res) {
    const url = new URL(req.url, "https://stand-in.invalid");
    const path = url.pathname;
    const method = req.method;
    let body = null;
    if (method === "POST") {
      const text = await readBody(req);
      if (text !== "") {
        try {
          body = JSON.parse(text);
        } catch {
          return fail(res, 400, "INVALID_JSON", "The body is not JSON");
        }
      }
    }

    if (path.startsWith("/__control/")) return controlRoute(res, path.slice("/__control/".length), body);

    if (faults.failNext.length) {
      const next = faults.failNext.shift();
      return send(res, next.status, next.body, typeof next.body === "string");
    }
    if (faults.stalled) await new Promise((resolve) => faults.stallWaiters.push(resolve));

    if (path === healthPath && method === "GET") return send(res, 200, { ok: true, status: "live" });
    if (!path.startsWith(apiPrefix + "/")) return fail(res, 404, "NOT_FOUND", "No such path");
    const rest = path.slice(apiPrefix.length);
    const parts = rest.split("/").slice(1).map((p) => decodeURIComponent(p));

    if (method === "POST" && rest === "/sessions") return createSession(req, res, body);
    if (method === "POST" && parts.length === 3 && parts[0] === "sessions") {
      const [session, answered] = sessionFor(req, res, parts[1]);
      if (!session) return answered;
      if (parts[2] === "results") return postResults(req, res, session, body);
      if (parts[2] === "submit") return submit(req, res, session, body);
      if (parts[2] === "request") return fileRequest(req, res, session, body);
    }
    if (method === "GET" && parts.length === 2 && parts[0] === "requests") {
      const request = state.requests.get(parts[1]);
      if (!request) return fail(res, 404, "REQUEST_NOT_FOUND", "No such request");
      return send(res, 200, request.status);
    }
    return fail(res, 404, "NOT_FOUND", "No such path");
  }

  // ---- control ----------------------------------------------------------------

  const control = {
    /** Answers the next `count` API calls with `status` and `body` (a text is sent as HTML). */
    failNext(count = 1, status = 502, body = "<html><body>Bad gateway</body></html>") {
      for (let i = 0; i < count; i += 1) faults.failNext.push({ status, body });
    },
    /** Holds every API call until `release()`. */
    stall() {
      faults.stalled = true;
    },
    /** Lets held calls go on and stops holding new ones. */
    release() {
      faults.stalled = false;
      for (const resolve of faults.stallWaiters.splice(0)) resolve();
    },
    /** The number of calls being held. */
    stalledCount() {
      return faults.stallWaiters.length;
    },
    /** Makes the session expire now (SESSION_EXPIRED on its next call). */
    expire(sessionId) {
      const session = state.sessions.get(sessionId);
      if (!session) return false;
      session.expiresAt = new Date(now() - 1).toISOString();
      return true;
    },
    /** Locks the session (SESSION_LOCKED on its next call). */
    lock(sessionId) {
      const session = state.sessions.get(sessionId);
      if (!session) return false;
      session.terminal = "LOCKED";
      return true;
    },
    /** Results replies list no id at all while on (the records are still kept). */
    listNothing(on = true) {
      faults.resultsListNothing = on;
    },
    /** Refuses the next results call with these issues. */
    rejectNextResults(issues) {
      faults.rejectNextResults = issues;
    },
    /** Sets the `RequestStatus` answered for a request. */
    setRequestStatus(id, status) {
      const request = state.requests.get(id);
      if (!request) return false;
      request.status = status;
      return true;
    },
    /** Puts every fault back to normal. */
    reset() {
      faults.failNext.length = 0;
      faults.resultsListNothing = false;
      faults.rejectNextResults = null;
      control.release();
    },
  };

  function controlRoute(res, action, body) {
    const b = isObject(body) ? body : {};
    switch (action) {
      case "fail-next":
        control.failNext(b.count ?? 1, b.status ?? 502, b.body);
        break;
      case "stall":
        control.stall();
        break;
      case "release":
        control.release();
        break;
      case "expire":
        if (!control.expire(b.sessionId)) return fail(res, 404, "SESSION_NOT_FOUND", "No such session");
        break;
      case "lock":
        if (!control.lock(b.sessionId)) return fail(res, 404, "SESSION_NOT_FOUND", "No such session");
        break;
      case "list-nothing":
        control.listNothing(b.on !== false);
        break;
      case "reject-next-results":
        control.rejectNextResults(Array.isArray(b.issues) ? b.issues : [{ testCode: "*", code: "REFUSED" }]);
        break;
      case "request-status":
        if (!control.setRequestStatus(b.id, b.status ?? {})) return fail(res, 404, "REQUEST_NOT_FOUND", "No such request");
        break;
      case "reset":
        control.reset();
        break;
      case "state":
        return send(res, 200, {
          sessions: [...state.sessions.values()].map((s) => ({
            sessionId: s.sessionId, code: s.code, terminal: s.terminal, submitted: Boolean(s.submitted), results: s.results.size,
          })),
          requests: [...state.requests.keys()],
        });
      default:
        return fail(res, 404, "NOT_FOUND", "No such control");
    }
    return send(res, 200, { ok: true });
  }

  server.on("request", (req, res) => {
    route(req, res)
      .then((status) => state.log.push({ method: req.method, path: req.url, status: status || res.statusCode }))
      .catch((error) => {
        if (!res.headersSent) fail(res, 500, "STAND_IN_ERROR", String(error?.message ?? error));
      });
  });

  try {
    await new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(opts.port, opts.host, resolve);
    });
  } catch (error) {
    removeDir();
    throw error;
  }
  const { port } = server.address();
  const hostName = opts.host === "127.0.0.1" && opts.https ? "localhost" : opts.host;
  baseUrl = `${opts.https ? "https" : "http"}://${hostName}:${port}`;
  if (opts.caPathFile && caFile) writeFileSync(opts.caPathFile, caFile + "\n");

  return {
    url: baseUrl,
    caFile,
    state,
    control,
    async stop() {
      control.release();
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(() => resolve()));
      removeDir();
    },
  };
}

// ---- a transport for node ----------------------------------------------------------

const ALLOWED_PATH = /^[A-Za-z0-9/_-]+$/;

/** The native command's path rule, so that tests meet the same refusals. */
export function pathAllowed(path) {
  if (!ALLOWED_PATH.test(path)) return false;
  if (path === healthPath) return true;
  return path.startsWith(apiPrefix + "/") && Buffer.byteLength(path) <= 200 && !path.includes("//");
}

/**
 * A transport for the backend client that carries requests over HTTPS from
 * node, as the native `api_request` does: answers {status, body} or rejects
 * with "PATH_NOT_ALLOWED", "METHOD_NOT_ALLOWED", "NETWORK" or "RESPONSE_TOO_LARGE".
 */
export function nodeTransport(baseUrl, caFile) {
  const ca = caFile ? readFileSync(caFile) : undefined;
  return ({ method, path, token, body }) =>
    new Promise((resolve, reject) => {
      if (!pathAllowed(path)) return reject("PATH_NOT_ALLOWED");
      if (method !== "GET" && method !== "POST") return reject("METHOD_NOT_ALLOWED");
      const url = new URL(baseUrl + path);
      const headers = { Accept: "application/json", "User-Agent": "MerivoltaDiagnosticsDesktop/1.0.9" };
      if (token !== null && token !== undefined) headers.Authorization = "Bearer " + token;
      if (body !== null && body !== undefined) headers["Content-Type"] = "application/json";
      const lib = url.protocol === "https:" ? https : http;
      const req = lib.request(url, { method, headers, ca, agent: false }, (res) => {
        const chunks = [];
        let size = 0;
        res.on("data", (chunk) => {
          size += chunk.length;
          if (size > 2_097_152) {
            res.destroy();
            reject("RESPONSE_TOO_LARGE");
            return;
          }
          chunks.push(chunk);
        });
        res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString("utf8") }));
        res.on("error", () => reject("NETWORK"));
      });
      req.on("error", () => reject("NETWORK"));
      if (body !== null && body !== undefined) req.write(body);
      req.end();
    });
}

// ---- as a script ---------------------------------------------------------------------

function argument(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && process.argv[i + 1] ? process.argv[i + 1] : fallback;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const backend = await startStandInBackend({
    port: Number(argument("--port", "8443")),
    host: argument("--host", "127.0.0.1"),
    https: !process.argv.includes("--http"),
    certDir: argument("--cert-dir", undefined),
  });
  const info = JSON.stringify({ url: backend.url, caFile: backend.caFile });
  const infoFile = argument("--info", null);
  if (infoFile) writeFileSync(infoFile, info + "\n");
  process.stdout.write(info + "\n");
  const stop = () => backend.stop().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}
