// The answer tables of the True Tone, keyboard backlight and parts-history
// pages, checked against the evidence rules, and the delayed True Tone
// answers on the white overlay under a stand-in document.
import { test, before, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { register } from "node:module";
import { installFakeDocument } from "../shell/testing/fake-dom.mjs";

register("../shell/testing/png-loader.mjs", import.meta.url);
let questions;
let evidenceFailure;
let state;
let applyLocale;
let runCleanups;
let document;
before(async () => {
  document = installFakeDocument();
  questions = await import("./questions.js");
  ({ evidenceFailure } = await import("../engine/evidence.js"));
  ({ state, applyLocale } = await import("../shell/state.js"));
  ({ runCleanups } = await import("../shell/dom.js"));
});
beforeEach(() => {
  applyLocale("en");
  state.appRoot = document.createElement("div");
});

test("every answer gives its status, reason, metrics and confirmer", () => {
  const T = "DESKTOP_DISPLAY_TRUE_TONE";
  const B = "DESKTOP_KEYBOARD_BACKLIGHT";
  const P = "DESKTOP_PARTS_HISTORY";
  const rows = [
    [T, "changed", "PASS", undefined, { whiteScreenShown: true, answer: "TINT_CHANGED" }],
    [T, "nochange", "MANUAL_REVIEW", "TRUE_TONE_NO_VISIBLE_CHANGE", { whiteScreenShown: true, answer: "NO_VISIBLE_CHANGE" }],
    [T, "noswitch", "FAIL", "TRUE_TONE_MISSING", { whiteScreenShown: true, answer: "NO_SWITCH" }],
    [T, "skip", "NOT_TESTED", "SKIPPED_BY_USER", { whiteScreenShown: true, answer: "SKIPPED" }],
    [B, "even", "PASS", undefined, { answer: "EVEN" }],
    [B, "partial", "MANUAL_REVIEW", "BACKLIGHT_PARTIAL", { answer: "PARTIAL" }],
    [B, "none", "FAIL", "BACKLIGHT_NOT_WORKING", { answer: "NONE" }],
    [B, "skip", "NOT_TESTED", "SKIPPED_BY_USER", { answer: "SKIPPED" }],
    [P, "none", "PASS", undefined, { answer: "NO_ENTRY" }],
    [P, "genuine", "PASS", undefined, { answer: "GENUINE" }],
    [P, "used", "MANUAL_REVIEW", "PARTS_USED", { answer: "USED" }],
    [P, "unknown", "MANUAL_REVIEW", "PARTS_UNKNOWN_OR_UNVERIFIED", { answer: "UNKNOWN" }],
    [P, "skip", "NOT_TESTED", "SKIPPED_BY_USER", { answer: "SKIPPED" }],
  ];
  for (const [code, value, status, reasonCode, metrics] of rows) {
    for (const confirmer of ["USER", "STAFF"]) {
      const fields = questions.answerFields(code, value, confirmer);
      const want = { status };
      if (reasonCode) want.reasonCode = reasonCode;
      if (status !== "NOT_TESTED") want.confirmedBy = confirmer;
      want.metrics = metrics;
      assert.deepEqual(fields, want, `${code} ${value}`);
      // A pass carries the evidence its rule asks for; nothing else does.
      assert.equal(evidenceFailure(code, fields.metrics) === null, status === "PASS", `${code} ${value}`);
    }
  }
  assert.throws(() => questions.answerFields(B, "bright", "USER"), /no answer bright/);
});

test("True Tone: the answers wait 3.5 s on the white overlay, skip works at once", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const finished = [];
  const finish = async (fields) => (finished.push(fields), "done");
  const handleIntro = (choice, next) => next(choice);
  const run = questions.trueTonePage("DESKTOP_DISPLAY_TRUE_TONE", finish, handleIntro);
  const byId = (root, id) => root.findAll((el) => el.id === id)[0];
  byId(state.appRoot, "opt-go").dispatch("click");
  await new Promise((resolve) => setImmediate(resolve));
  const overlay = document.body.byClass("whiteoverlay")[0];
  assert.ok(overlay);
  const panel = overlay.byClass("gridpanel")[0];
  assert.equal(panel.children[0].textContent, "Display: True Tone");
  assert.equal(panel.byClass("small")[0].textContent, state.texts.v2.trueToneHow);
  const buttons = panel.byClass("col")[0].children;
  assert.deepEqual(buttons.map((b) => [b.id, b.className, Boolean(b.disabled)]), [
    ["opt-changed", "btn primary", true],
    ["opt-nochange", "btn secondary", true],
    ["opt-noswitch", "btn danger", true],
    ["opt-skip", "btn link", false],
  ]);
  byId(panel, "opt-changed").dispatch("click");
  t.mock.timers.tick(3_499);
  assert.equal(byId(panel, "opt-changed").disabled, true);
  t.mock.timers.tick(1);
  assert.equal(byId(panel, "opt-changed").disabled, false);
  byId(panel, "opt-changed").dispatch("click");
  assert.equal(await run, "done");
  assert.equal(document.body.byClass("whiteoverlay").length, 0);
  assert.deepEqual(finished, [
    { status: "PASS", confirmedBy: "USER", metrics: { whiteScreenShown: true, answer: "TINT_CHANGED" } },
  ]);
  runCleanups();

  // Skip needs no wait; the clean-up of the screen change drops its timer.
  const again = questions.trueTonePage("DESKTOP_DISPLAY_TRUE_TONE", finish, handleIntro);
  byId(state.appRoot, "opt-go").dispatch("click");
  await new Promise((resolve) => setImmediate(resolve));
  byId(document.body, "opt-skip").dispatch("click");
  assert.equal(await again, "done");
  assert.deepEqual(finished[1], { status: "NOT_TESTED", reasonCode: "SKIPPED_BY_USER", metrics: { whiteScreenShown: true, answer: "SKIPPED" } });
  assert.equal(document.body.byClass("whiteoverlay").length, 0);
  runCleanups();
});

test("True Tone: a screen change removes the overlay", async () => {
  const run = questions.trueTonePage("DESKTOP_DISPLAY_TRUE_TONE", async () => "done", (choice, next) => next(choice));
  state.appRoot.findAll((el) => el.id === "opt-go")[0].dispatch("click");
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(document.body.byClass("whiteoverlay").length, 1);
  runCleanups();
  assert.equal(document.body.byClass("whiteoverlay").length, 0);
  void run;
});
