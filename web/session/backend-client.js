// The page's one road to the backend. Every call goes through the native
// `api_request` command (the page itself has no network access) and comes
// back as a parsed JSON object or one kind of error, `ApiError`.
//
// The transport is replaceable so that the client runs under node: tests give
// it a function that speaks HTTPS, or one that answers from a table.

import { invoke } from "../shell/ipc.js";
import { apiBasePath, requestPath } from "./buyback.js";
import { isRecord } from "../engine/values.js";
import { isSessionReply } from "./store.js";

export const healthPath = "/api/health/live";

/** The one error of every backend call. */
export class ApiError extends Error {
  /**
   * @param {string} message human-readable text
   * @param {string} code upper-case code ("NETWORK", "CLIENT", "SERVER_ERROR", "BAD_RESPONSE", "REQUEST_FAILED" or the server's)
   * @param {number} httpStatus the reply's status, 0 when none was read
   * @param {Array<{testCode: string, code: string}>} [issues] the server's issues
   */
  constructor(message, code, httpStatus = 0, issues = undefined) {
    super(message);
    this.name = "ApiError";
    this.code = code;
    this.httpStatus = httpStatus;
    if (issues !== undefined) this.issues = issues;
  }

  /** True exactly when no reply could be had. */
  get offline() {
    return this.code === "NETWORK";
  }
}

function nativeTransport(args) {
  return invoke("api_request", args);
}

let transport = nativeTransport;

/**
 * Replaces the function that carries a request: it takes {method, path,
 * token, body} as `api_request` does and answers {status, body} or rejects
 * with a text. Answers the previous transport. Without an argument the
 * native command is used again.
 */
export function setApiTransport(fn) {
  const previous = transport;
  transport = typeof fn === "function" ? fn : nativeTransport;
  return previous;
}

function rejectionText(reason) {
  if (typeof reason === "string") return reason;
  if (reason && typeof reason.message === "string") return reason.message;
  return String(reason);
}

// Only well-formed issues are kept: they decide which records leave the
// ledger, so a malformed entry must not stand for a test code.
function serverIssues(value) {
  if (!Array.isArray(value)) return undefined;
  return value
    .filter((item) => isRecord(item) && typeof item.testCode === "string" && typeof item.code === "string")
    .map((item) => ({ testCode: item.testCode, code: item.code }));
}

function nonEmptyText(value) {
  return typeof value === "string" && value !== "";
}

/** The path as sent: the health probe as it is, everything else under the API prefix. */
export function backendPath(path) {
  return path.startsWith("/api/health") ? path : apiBasePath + path;
}

/**
 * One backend call. Answers the parsed reply, which must be a JSON object
 * (and pass `expect` when given), or fails with `ApiError`.
 *
 * @param {"GET"|"POST"} method
 * @param {string} path below the API prefix, or the health path
 * @param {string} [token] the session's bearer token
 * @param {*} [body] a JSON value, sent as its JSON text
 * @param {(value: object) => boolean} [expect] shape check of a successful reply
 */
export async function apiRequest(method, path, token, body, expect) {
  return request(method, path, token, body, { objectOnly: true, expect });
}

async function request(method, path, token, body, { objectOnly, expect }) {
  const args = {
    method,
    path: backendPath(path),
    token: token === undefined || token === null ? null : token,
    body: body === undefined || body === null ? null : JSON.stringify(body),
  };
  let response;
  try {
    response = await transport(args);
  } catch (reason) {
    const text = rejectionText(reason);
    throw new ApiError(text, text === "NETWORK" ? "NETWORK" : "CLIENT", 0);
  }
  const status = isRecord(response) && Number.isInteger(response.status) ? response.status : 0;
  if (!isRecord(response) || typeof response.body !== "string") {
    throw new ApiError("Invalid server response", "BAD_RESPONSE", status);
  }

  let value;
  try {
    value = JSON.parse(response.body);
  } catch {
    throw new ApiError("Invalid server response", status >= 500 ? "SERVER_ERROR" : "BAD_RESPONSE", status);
  }

  const fields = isRecord(value) ? value : {};
  if (status >= 400 || fields.ok === false) {
    throw new ApiError(
      nonEmptyText(fields.error) ? fields.error : "Request failed",
      nonEmptyText(fields.code) ? fields.code : "REQUEST_FAILED",
      status,
      serverIssues(fields.issues),
    );
  }
  // A bare null, list, number or text is no answer the page can read; as is
  // a reply that lacks what the caller needs from it.
  if (objectOnly && (!isRecord(value) || (expect && !expect(value)))) {
    throw new ApiError("Invalid server response", "BAD_RESPONSE", status);
  }
  return value;
}

/** The health probe: true when the backend answers any JSON that is not an error. */
export async function healthProbe() {
  try {
    await request("GET", healthPath, undefined, undefined, { objectOnly: false });
    return true;
  } catch {
    return false;
  }
}

/** Path of a call about one session: "/sessions/{id}/{what}" with the id encoded. */
export function sessionPath(sessionId, what) {
  const base = "/sessions/" + encodeURIComponent(String(sessionId));
  return what ? `${base}/${what}` : base;
}

function isTextList(value) {
  return Array.isArray(value) && value.every((item) => typeof item === "string");
}

/**
 * Shape checks of the replies the session reads. A creation reply is held to
 * the shape of the stored session record, so that a session the page could
 * not load back at its next start is refused at once.
 */
export const replyShapes = Object.freeze({
  session: (v) => nonEmptyText(v.sessionToken) && isSessionReply(v),
  results: (v) => isTextList(v.accepted) && isTextList(v.duplicates),
  sellRequest: (v) => nonEmptyText(v.requestCode) && typeof v.trackingUrl === "string",
});

/**
 * Files the buy-back request of a submitted session; answers the
 * `SellRequest` ({code, trackingUrl}) to keep as the session's `request`.
 */
export async function postSellRequest(sessionId, token, body) {
  const reply = await apiRequest("POST", sessionPath(sessionId, "request"), token, body, replyShapes.sellRequest);
  return { code: reply.requestCode, trackingUrl: reply.trackingUrl };
}

/** The state of a buy-back request (`RequestStatus`); needs no token. */
export function fetchRequestStatus(requestId) {
  return apiRequest("GET", requestPath(requestId));
}
