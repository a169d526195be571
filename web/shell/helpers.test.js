// The shell's shared helpers: the server-adjusted clock, the platform and
// capability lists, and the one shared hardware-report read.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { state } from "./state.js";
import { serverNowIso, currentPlatform, currentCapabilities, loadReport } from "./helpers.js";
import { setSession } from "../session/backend-session.js";

// Native commands answered by the test: each call waits for `release`.
let reads;
function installBridge() {
  reads = [];
  globalThis.__MV_IPC__ = {
    invoke(cmd) {
      assert.equal(cmd, "hardware_report");
      return new Promise((resolve, reject) => reads.push({ resolve, reject }));
    },
    listen: () => () => {},
  };
}
const tick = () => new Promise((resolve) => setImmediate(resolve));

beforeEach(() => {
  setSession(null);
  state.currentReport = null;
  state.currentReportAt = 0;
  state.pendingReport = null;
  installBridge();
});

test("server time adds the session's clock offset", () => {
  const now = Date.parse("2024-05-01T12:00:00.000Z");
  assert.equal(serverNowIso(now), "2024-05-01T12:00:00.000Z");
  setSession({ v: 1, clockOffsetMs: 90_000, results: [], plan: [] });
  assert.equal(serverNowIso(now), "2024-05-01T12:01:30.000Z");
  setSession({ v: 1, clockOffsetMs: -1500, results: [], plan: [] });
  assert.equal(serverNowIso(now), "2024-05-01T11:59:58.500Z");
});

test("platform from the report's identity, else from the user agent", () => {
  assert.equal(currentPlatform(), globalThis.navigator?.userAgent?.includes("Windows") ? "WINDOWS" : "MACOS");
  state.currentReport = { identity: { value: { platform: "WINDOWS" }, error: null } };
  assert.equal(currentPlatform(), "WINDOWS");
  state.currentReport = { identity: { value: null, error: "TIMEOUT" } };
  assert.equal(currentPlatform(), "MACOS");
});

test("capabilities: the session's, else the report's, else none", () => {
  assert.deepEqual(currentCapabilities(), []);
  state.currentReport = { capabilities: ["wifi"] };
  assert.deepEqual(currentCapabilities(), ["wifi"]);
  setSession({ v: 1, capabilities: ["battery"], results: [], plan: [] });
  assert.deepEqual(currentCapabilities(), ["battery"]);
});

test("two reads before the answer share one command call, even a forcing one", async () => {
  const a = loadReport();
  const b = loadReport(true);
  await tick();
  assert.equal(reads.length, 1);
  const report = { capabilities: [] };
  reads[0].resolve(report);
  assert.equal(await a, report);
  assert.equal(await b, report);
  assert.equal(state.currentReport, report);
  assert.ok(state.currentReportAt > 0);
  assert.equal(state.pendingReport, null);
  // A held report answers at once; a forced read asks again.
  assert.equal(await loadReport(), report);
  assert.equal(reads.length, 1);
  const forced = loadReport(true);
  await tick();
  assert.equal(reads.length, 2);
  reads[1].resolve({ capabilities: ["wifi"] });
  assert.deepEqual((await forced).capabilities, ["wifi"]);
});

test("a failed read rejects every waiter with the rejection text and keeps the previous report", async () => {
  const held = { capabilities: ["battery"] };
  state.currentReport = held;
  const a = loadReport(true);
  const b = loadReport(true);
  await tick();
  assert.equal(reads.length, 1);
  reads[0].reject("TIMEOUT");
  await assert.rejects(a, (e) => e === "TIMEOUT");
  await assert.rejects(b, (e) => e === "TIMEOUT");
  assert.equal(state.currentReport, held);
  assert.equal(state.pendingReport, null);
});
