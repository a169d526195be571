// How each outcome of the fingerprint prompt becomes a result, checked
// against the result validator so that no recorded result is changed by it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { register } from "node:module";

register("../shell/testing/png-loader.mjs", import.meta.url);
const { biometricFields, biometricErrorFields, biometricReportFacts } = await import("./fingerprint.js");
const { guidedPage } = await import("./registry.js");
const { validateResult } = await import("../engine/validator.js");
const { resultOf } = await import("./logic.js");

const T0 = "2024-05-01T10:00:00.000Z";
const T1 = "2024-05-01T10:00:12.000Z";

test("each outcome maps to its status, reason and metrics", () => {
  const cases = [
    // outcome, options, status, reason, permission, extra metrics
    ["AUTH_SUCCESS", {}, "PASS", undefined, "GRANTED", {}],
    ["AUTH_SUCCESS", { enrolledDuringTest: true }, "PASS", undefined, "GRANTED", { enrolledDuringTest: true }],
    ["AUTH_FAILED", {}, "FAIL", "AUTH_FAILED", "GRANTED", {}],
    ["UNAVAILABLE", { expected: true }, "MANUAL_REVIEW", "SENSOR_EXPECTED_NOT_AVAILABLE", undefined, { expected: true }],
    ["UNAVAILABLE", {}, "INCONCLUSIVE", "UNAVAILABLE", undefined, {}],
    ["CANCELLED", { enrolledDuringTest: true }, "INCONCLUSIVE", "CANCELLED", undefined, { enrolledDuringTest: true }],
    ["NOT_ENROLLED", { expected: true }, "INCONCLUSIVE", "NOT_ENROLLED", undefined, {}],
    ["LOCKED_OUT", {}, "INCONCLUSIVE", "LOCKED_OUT", undefined, {}],
  ];
  for (const [outcome, options, status, reason, permission, extra] of cases) {
    const fields = biometricFields(outcome, "TOUCH_ID", options);
    const name = `${outcome} ${JSON.stringify(options)}`;
    assert.equal(fields.status, status, name);
    assert.equal(fields.reasonCode, reason, name);
    assert.equal(fields.permissionState, permission, name);
    assert.deepEqual(fields.metrics, { outcome, kind: "TOUCH_ID", ...extra }, name);
    // The validator finds nothing to change in any of them.
    assert.deepEqual(validateResult(resultOf("BIOMETRIC_AUTH", T0, T1, fields), Date.parse(T1)), [], name);
  }
  // Without a flag set, the optional members are absent, not false.
  assert.deepEqual(Object.keys(biometricFields("AUTH_SUCCESS", null).metrics), ["outcome", "kind"]);
});

test("a failed prompt command is recorded with its text cut to 60 characters", () => {
  const long = "X".repeat(70);
  const cases = [
    ["TIMEOUT", "TIMEOUT"],
    [new Error("PANICKED"), "PANICKED"],
    [long, "X".repeat(60)],
  ];
  for (const [error, text] of cases) {
    const fields = biometricErrorFields(error, null);
    assert.deepEqual(fields, {
      status: "INCONCLUSIVE",
      reasonCode: "BIOMETRIC_ERROR",
      metrics: { outcome: "UNAVAILABLE", kind: null, error: text },
    });
    assert.deepEqual(validateResult(resultOf("BIOMETRIC_AUTH", T0, T1, fields), Date.parse(T1)), []);
  }
});

test("the report's sensor facts, with a missing report or section", () => {
  assert.deepEqual(biometricReportFacts(null), { kind: null, expected: false });
  assert.deepEqual(biometricReportFacts({ biometric: { value: null, error: "COMMAND_FAILED" } }), { kind: null, expected: false });
  assert.deepEqual(
    biometricReportFacts({ biometric: { value: { available: false, kind: "TOUCH_ID", expected: true }, error: null } }),
    { kind: "TOUCH_ID", expected: true },
  );
});

test("the page is registered for its code", () => {
  assert.equal(typeof guidedPage("BIOMETRIC_AUTH"), "function");
});
