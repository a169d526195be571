// The grading rules of the cosmetic page: which codes are shown, which are
// recorded as unsupported, the preselected grades and what a save records.
import { test } from "node:test";
import assert from "node:assert/strict";
import { register } from "node:module";

register("../shell/testing/png-loader.mjs", import.meta.url);
const {
  cosmeticPlanCodes, codesToGrade, unsupportedToRecord, initialGrades, allGraded, changedCodes,
  unsupportedResult, gradedResult, recordGrade,
} = await import("./cosmetic.js");
const { cosmeticPageFn } = await import("./registry.js");
const { validateResult } = await import("../engine/validator.js");
const { isNotApplicable } = await import("../engine/verdicts.js");
const { cosmeticGrades } = await import("../engine/catalogue.js");

const COSMETIC = [
  "COSMETIC_DESKTOP_DISPLAY",
  "COSMETIC_DESKTOP_CHASSIS",
  "COSMETIC_DESKTOP_KEYBOARD",
  "COSMETIC_DESKTOP_HINGE",
  "COSMETIC_DESKTOP_PORTS",
];
const plan = ["IDENTITY_MODEL", ...COSMETIC.slice(0, 2), "DESKTOP_CPU", ...COSMETIC.slice(2)];
// A desktop with an internal display but no "portable".
const desktop = (code) => isNotApplicable(code, "MACOS", ["display.internal", "wifi"]);
const laptop = (code) => isNotApplicable(code, "MACOS", ["display.internal", "portable"]);

const record = (testCode, status, metrics, attempt = 1) => ({ testCode, status, metrics, attempt });
const latestOf = (...records) => new Map(records.map((r) => [r.testCode, r]));

test("the plan's cosmetic codes in plan order, without the not-applicable ones", () => {
  const session = { plan };
  assert.deepEqual(cosmeticPlanCodes(session), COSMETIC);
  assert.deepEqual(cosmeticPlanCodes({}), []);
  assert.deepEqual(codesToGrade(session, undefined, desktop), [
    "COSMETIC_DESKTOP_DISPLAY", "COSMETIC_DESKTOP_CHASSIS", "COSMETIC_DESKTOP_PORTS",
  ]);
  assert.deepEqual(codesToGrade(session, undefined, laptop), COSMETIC);
  // A caller's list is kept in its order, still without the not-applicable ones.
  assert.deepEqual(
    codesToGrade(session, ["COSMETIC_DESKTOP_PORTS", "COSMETIC_DESKTOP_HINGE", "COSMETIC_DESKTOP_DISPLAY"], desktop),
    ["COSMETIC_DESKTOP_PORTS", "COSMETIC_DESKTOP_DISPLAY"],
  );
});

test("not-applicable codes are recorded once, the first time only", () => {
  const session = { plan };
  assert.deepEqual(unsupportedToRecord(session, new Map(), desktop), ["COSMETIC_DESKTOP_KEYBOARD", "COSMETIC_DESKTOP_HINGE"]);
  const later = latestOf(record("COSMETIC_DESKTOP_KEYBOARD", "UNSUPPORTED", {}), record("COSMETIC_DESKTOP_HINGE", "UNSUPPORTED", {}));
  assert.deepEqual(unsupportedToRecord(session, later, desktop), []);
  assert.deepEqual(unsupportedToRecord(session, new Map(), laptop), []);
});

test("preselected grades come from the latest records that carry one", () => {
  const latest = latestOf(
    record("COSMETIC_DESKTOP_DISPLAY", "PASS", { grade: "LIGHT_WEAR" }),
    record("COSMETIC_DESKTOP_CHASSIS", "MANUAL_REVIEW", { grade: "CRACKED" }),
    record("COSMETIC_DESKTOP_PORTS", "UNSUPPORTED", {}),
    record("COSMETIC_DESKTOP_HINGE", "PASS", { grade: "SHINY" }),
  );
  const chosen = initialGrades(COSMETIC, latest);
  assert.deepEqual([...chosen], [["COSMETIC_DESKTOP_DISPLAY", "LIGHT_WEAR"], ["COSMETIC_DESKTOP_CHASSIS", "CRACKED"]]);
  assert.equal(recordGrade(undefined), null);
  assert.equal(allGraded(COSMETIC, chosen), false);
  assert.equal(allGraded(COSMETIC.slice(0, 2), chosen), true);
  assert.equal(allGraded([], chosen), true);
});

test("a save records only the codes whose grade changed", () => {
  const latest = latestOf(...COSMETIC.map((code) => record(code, "PASS", { grade: "PRISTINE" })));
  const chosen = initialGrades(COSMETIC, latest);
  assert.deepEqual(changedCodes(COSMETIC, chosen, latest), []);
  chosen.set("COSMETIC_DESKTOP_HINGE", "DAMAGED");
  assert.deepEqual(changedCodes(COSMETIC, chosen, latest), ["COSMETIC_DESKTOP_HINGE"]);
  // A code without any record always counts as changed.
  assert.deepEqual(changedCodes(["COSMETIC_DESKTOP_PORTS"], new Map([["COSMETIC_DESKTOP_PORTS", "PRISTINE"]]), new Map()), [
    "COSMETIC_DESKTOP_PORTS",
  ]);
});

test("recorded results have their fixed shape and pass the validator unchanged", () => {
  const now = "2024-05-01T10:00:00.000Z";
  const unsupported = unsupportedResult("COSMETIC_DESKTOP_HINGE", now);
  assert.deepEqual(unsupported, {
    testCode: "COSMETIC_DESKTOP_HINGE", startedAt: now, completedAt: now, status: "UNSUPPORTED",
    reasonCode: "CAPABILITY_ABSENT", metrics: {},
  });
  assert.deepEqual(validateResult(unsupported, Date.parse(now)), []);

  const done = "2024-05-01T10:02:00.000Z";
  for (const grade of cosmeticGrades) {
    for (const who of ["USER", "STAFF"]) {
      const graded = gradedResult("COSMETIC_DESKTOP_CHASSIS", now, done, grade, who);
      assert.deepEqual(graded, {
        testCode: "COSMETIC_DESKTOP_CHASSIS", startedAt: now, completedAt: done, status: "PASS", confirmedBy: who,
        metrics: { grade },
      });
      assert.deepEqual(validateResult(graded, Date.parse(done)), [], grade);
    }
  }
  // Left open for more than 30 minutes: the validator calls it too slow.
  const slow = gradedResult("COSMETIC_DESKTOP_CHASSIS", now, "2024-05-01T10:30:00.001Z", "PRISTINE", "USER");
  assert.deepEqual(validateResult(slow, Date.parse(slow.completedAt)).map((i) => i.code), ["TOO_SLOW"]);
});

test("the page is registered", () => {
  assert.equal(typeof cosmeticPageFn(), "function");
});
