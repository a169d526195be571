import { test } from "node:test";
import assert from "node:assert/strict";
import { ForceTouchTracker, cornerOf, forceCorners } from "./force-tracker.js";
import { evidenceFailure } from "../engine/evidence.js";

test("cornerOf: the outer 38 % bands make the corners, edges included", () => {
  const cases = [
    [0, 0, "TL"],
    [0.38, 0.62, "BL"],
    [0.38, 0.38, "TL"],
    [0.62, 0.38, "TR"],
    [0.62, 0.62, "BR"],
    [1, 1, "BR"],
    [0.39, 0.1, null],
    [0.1, 0.5, null],
    [0.5, 0.5, null],
    [0.9, 0.61, null],
    [NaN, 0.1, null],
    [null, 0.1, null],
    [0.1, undefined, null],
  ];
  for (const [x, y, corner] of cases) assert.equal(cornerOf(x, y), corner, `(${x}, ${y})`);
  assert.deepEqual(forceCorners, ["TL", "TR", "BL", "BR"]);
});

test("setContacts: one finger names the corner, two fingers none, a lifted finger keeps it for 4 s", () => {
  const cases = [
    // [name, steps [contacts, time], current]
    ["one finger top right", [[[[0.9, 0.1]], 1000]], "TR"],
    ["one finger in the middle", [[[[0.5, 0.5]], 1000]], null],
    ["two fingers", [[[[0.1, 0.1], [0.9, 0.9]], 1000]], null],
    ["two fingers after one", [[[[0.1, 0.1]], 1000], [[[0.1, 0.1], [0.9, 0.9]], 1100]], null],
    ["lifted within 4 s", [[[[0.1, 0.9]], 1000], [[], 5000]], "BL"],
    ["lifted for longer than 4 s", [[[[0.1, 0.9]], 1000], [[], 5001]], null],
    ["a contact without coordinates", [[[[null, null]], 1000]], null],
    ["no contact ever", [[[], 1000]], null],
  ];
  for (const [name, steps, current] of cases) {
    const tracker = new ForceTouchTracker();
    for (const [contacts, time] of steps) tracker.setContacts(contacts, time);
    assert.equal(tracker.current, current, name);
    assert.equal(tracker.positionVerified, true, name);
  }
});

test("setGuided names the corner only until real positions arrive", () => {
  const tracker = new ForceTouchTracker();
  tracker.setGuided("TR");
  assert.equal(tracker.current, "TR");
  tracker.setContacts([[0.1, 0.1]], 0);
  tracker.setGuided("BR");
  assert.equal(tracker.current, "TL");
});

test("presses credit the current corner; force reports must be finite numbers", () => {
  const cases = [
    // [name, steps, expected subset of metrics]
    ["a plain click", [["guide", "TL"], ["click"]],
      { clickSeen: true, forceClickSeen: false, forceEvents: 0, cornersClicked: 1, cornersForceClicked: 0, maxForce: 1 }],
    ["a force click completes its corner", [["guide", "TR"], ["force", 2]],
      { clickSeen: true, forceClickSeen: true, forceEvents: 1, cornersClicked: 1, cornersForceClicked: 1, cornersMissing: ["TL", "BL", "BR"] }],
    ["force down counts as pressure 2", [["guide", "BL"], ["forceDown"]],
      { forceClickSeen: true, forceEvents: 1, cornersForceClicked: 1, maxForce: 2 }],
    ["pressure below 1 is neither", [["guide", "TL"], ["force", 0.6]],
      { clickSeen: false, forceClickSeen: false, forceEvents: 1, maxForce: 0.6, cornersClicked: 0 }],
    ["non-finite reports are dropped", [["guide", "TL"], ["force", NaN], ["force", Infinity], ["force", "2"], ["force", undefined]],
      { forceEvents: 0, clickSeen: false, maxForce: 0 }],
    ["two fingers credit no corner", [["contacts", [[0.1, 0.1], [0.9, 0.9]]], ["click"], ["force", 2.4]],
      { clickSeen: true, forceClickSeen: true, forceEvents: 1, cornersClicked: 0, cornersForceClicked: 0, maxForce: 2.4, positionVerified: true }],
    ["rounded to two decimals", [["guide", "BR"], ["force", 2.34567]],
      { maxForce: 2.35, cornerMaxForce: { TL: 0, TR: 0, BL: 0, BR: 2.35 } }],
  ];
  for (const [name, steps, expected] of cases) {
    const tracker = new ForceTouchTracker();
    for (const [op, arg] of steps) {
      if (op === "guide") tracker.setGuided(arg);
      else if (op === "contacts") tracker.setContacts(arg, 0);
      else if (op === "force") tracker.force(arg);
      else if (op === "forceDown") tracker.forceDown();
      else tracker.click();
    }
    const metrics = tracker.metrics();
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(metrics[key], value, `${name}: ${key}`);
  }
});

test("guided run through the corners: nextCorner, completion, metrics and evidence", () => {
  const tracker = new ForceTouchTracker();
  const order = [];
  while (tracker.nextCorner) {
    const corner = tracker.nextCorner;
    order.push(corner);
    tracker.setGuided(corner);
    tracker.click();
    assert.equal(tracker.cornerDone(corner), false);
    tracker.force(2.2);
    assert.equal(tracker.cornerDone(corner), true);
  }
  assert.deepEqual(order, ["TL", "TR", "BL", "BR"]);
  assert.equal(tracker.complete, true);
  const metrics = tracker.metrics();
  assert.deepEqual(metrics, {
    clickSeen: true,
    forceClickSeen: true,
    maxForce: 2.2,
    forceEvents: 4,
    cornersTotal: 4,
    cornersClicked: 4,
    cornersForceClicked: 4,
    cornersMissing: [],
    cornerMaxForce: { TL: 2.2, TR: 2.2, BL: 2.2, BR: 2.2 },
    positionVerified: false,
  });
  assert.equal(evidenceFailure("DESKTOP_TRACKPAD_FORCE", metrics), "HAPTIC_NOT_CONFIRMED");
  assert.equal(evidenceFailure("DESKTOP_TRACKPAD_FORCE", { ...metrics, hapticConfirmed: true }), null);
  assert.equal(evidenceFailure("DESKTOP_TRACKPAD_FORCE", new ForceTouchTracker().metrics()), "FORCE_STAGES_MISSING");
});
