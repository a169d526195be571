import { test, afterEach } from "node:test";
import assert from "node:assert/strict";
import {
  ApiError,
  apiRequest,
  backendPath,
  fetchRequestStatus,
  healthProbe,
  postSellRequest,
  sessionPath,
  setApiTransport,
} from "./backend-client.js";

// A transport that records every call and answers through `answer`.
function useTransport(answer) {
  const calls = [];
  setApiTransport(async (args) => {
    calls.push(args);
    return answer(args);
  });
  return calls;
}

function reply(status, body) {
  return { status, body: typeof body === "string" ? body : JSON.stringify(body) };
}

afterEach(() => setApiTransport());

async function apiError(promise) {
  try {
    await promise;
  } catch (error) {
    assert.ok(error instanceof ApiError, `expected an ApiError, got ${error}`);
    return error;
  }
  assert.fail("expected the call to fail");
}

test("the request carries the path under the prefix, the token and the body text", async () => {
  const calls = useTransport(() => reply(200, { ok: true }));
  await apiRequest("POST", "/sessions", undefined, { b: 1, a: [true] });
  await apiRequest("GET", "/requests/x", "tok");
  await apiRequest("GET", "/api/health/live");
  assert.deepEqual(calls, [
    { method: "POST", path: "/api/device/diagnostics/sessions", token: null, body: '{"b":1,"a":[true]}' },
    { method: "GET", path: "/api/device/diagnostics/requests/x", token: "tok", body: null },
    { method: "GET", path: "/api/health/live", token: null, body: null },
  ]);
  assert.equal(backendPath("/api/healthz"), "/api/healthz");
});

test("native rejections become NETWORK or CLIENT", async () => {
  const cases = [
    ["NETWORK", "NETWORK", true],
    ["PATH_NOT_ALLOWED", "CLIENT", false],
    ["METHOD_NOT_ALLOWED", "CLIENT", false],
    ["RESPONSE_TOO_LARGE", "CLIENT", false],
    [new Error("the native bridge is not available"), "CLIENT", false],
  ];
  for (const [reason, code, offline] of cases) {
    setApiTransport(() => Promise.reject(reason));
    const error = await apiError(apiRequest("GET", "/x"));
    assert.equal(error.code, code);
    assert.equal(error.offline, offline);
    assert.equal(error.httpStatus, 0);
    assert.equal(error.message, typeof reason === "string" ? reason : reason.message);
  }
  // A transport that throws at once is a rejection too.
  setApiTransport(() => {
    throw "NETWORK";
  });
  assert.equal((await apiError(apiRequest("GET", "/x"))).code, "NETWORK");
});

test("replies are judged by status, ok flag and form", async () => {
  const cases = [
    [reply(502, "<html>Bad gateway</html>"), "SERVER_ERROR", "Invalid server response"],
    [reply(200, "not json"), "BAD_RESPONSE", "Invalid server response"],
    [reply(200, ""), "BAD_RESPONSE", "Invalid server response"],
    [reply(200, { ok: false, code: "PLAN_CLOSED", error: "Plan closed" }), "PLAN_CLOSED", "Plan closed"],
    [reply(200, { ok: false }), "REQUEST_FAILED", "Request failed"],
    [reply(404, { error: "Not here" }), "REQUEST_FAILED", "Not here"],
    [reply(500, "null"), "REQUEST_FAILED", "Request failed"],
    [reply(409, { ok: false, code: "SESSION_LOCKED" }), "SESSION_LOCKED", "Request failed"],
    // Parsable but not an object: nothing the page could read.
    [reply(200, "null"), "BAD_RESPONSE", "Invalid server response"],
    [reply(200, "[1,2]"), "BAD_RESPONSE", "Invalid server response"],
    [reply(200, "42"), "BAD_RESPONSE", "Invalid server response"],
    [reply(200, '"ok"'), "BAD_RESPONSE", "Invalid server response"],
    [{ status: 200 }, "BAD_RESPONSE", "Invalid server response"],
    [null, "BAD_RESPONSE", "Invalid server response"],
  ];
  for (const [answer, code, message] of cases) {
    useTransport(() => answer);
    const error = await apiError(apiRequest("GET", "/x"));
    assert.equal(error.code, code, JSON.stringify(answer));
    assert.equal(error.message, message, JSON.stringify(answer));
    assert.equal(error.httpStatus, answer?.status ?? 0, JSON.stringify(answer));
  }
});

test("server issues are kept when well formed", async () => {
  useTransport(() => reply(422, {
    ok: false, code: "RESULTS_REJECTED",
    issues: [{ testCode: "*", code: "BAD_BATCH" }, null, { testCode: 3, code: "X" }, { testCode: "A", code: "Y", extra: 1 }],
  }));
  const error = await apiError(apiRequest("POST", "/s"));
  assert.deepEqual(error.issues, [{ testCode: "*", code: "BAD_BATCH" }, { testCode: "A", code: "Y" }]);
  assert.equal(error.httpStatus, 422);
});

test("a reply that fails the caller's shape check is BAD_RESPONSE", async () => {
  useTransport(() => reply(200, { ok: true, accepted: [] }));
  const error = await apiError(apiRequest("POST", "/s", "t", {}, (v) => Array.isArray(v.duplicates)));
  assert.equal(error.code, "BAD_RESPONSE");
  assert.equal(error.httpStatus, 200);
  useTransport(() => reply(201, { accepted: [], duplicates: [] }));
  assert.deepEqual(await apiRequest("POST", "/s", "t", {}, (v) => Array.isArray(v.duplicates)), { accepted: [], duplicates: [] });
});

test("healthProbe: any JSON that is not an error counts as reachable", async () => {
  const cases = [
    [() => reply(200, '"ok"'), true],
    [() => reply(200, { status: "live" }), true],
    [() => reply(200, "null"), true],
    [() => reply(503, { ok: false }), false],
    [() => reply(200, "<html>"), false],
    [() => Promise.reject("NETWORK"), false],
  ];
  for (const [answer, reachable] of cases) {
    const calls = useTransport(answer);
    assert.equal(await healthProbe(), reachable);
    assert.equal(calls[0].path, "/api/health/live");
    assert.equal(calls[0].token, null);
  }
});

test("session paths encode the identifier", () => {
  assert.equal(sessionPath("S-1_a", "results"), "/sessions/S-1_a/results");
  assert.equal(sessionPath("a/b", "submit"), "/sessions/a%2Fb/submit");
});

test("buy-back request and request state", async () => {
  const calls = useTransport((args) =>
    args.method === "POST"
      ? reply(200, { requestCode: "R-1", trackingUrl: "https://x.example/sell/request/abcdefghijklmnop" })
      : reply(200, { remoteOffer: { state: "open", amount: 5 } }),
  );
  const sent = await postSellRequest("S1", "tok", { fullName: "An" });
  assert.deepEqual(sent, { code: "R-1", trackingUrl: "https://x.example/sell/request/abcdefghijklmnop" });
  assert.deepEqual(await fetchRequestStatus("abc/def"), { remoteOffer: { state: "open", amount: 5 } });
  assert.deepEqual(calls.map((c) => [c.method, c.path, c.token]), [
    ["POST", "/api/device/diagnostics/sessions/S1/request", "tok"],
    ["GET", "/api/device/diagnostics/requests/abc%2Fdef", null],
  ]);
  useTransport(() => reply(200, { trackingUrl: "x" }));
  assert.equal((await apiError(postSellRequest("S1", "tok", {}))).code, "BAD_RESPONSE");
});
