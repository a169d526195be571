import { test } from "node:test";
import assert from "node:assert/strict";
import { KeyboardTracker, domKeyCode, nativeKeyAction } from "./key-tracker.js";
import { requiredKeyCodes } from "./keyboard-layouts.js";
import { evidenceFailure } from "../engine/evidence.js";

const macCodes = requiredKeyCodes("MACOS");

function trackerWith(pressed) {
  const tracker = new KeyboardTracker("MACOS");
  for (const code of pressed) tracker.press(code);
  return tracker;
}

const allBut = (...left) => macCodes.filter((code) => !left.includes(code));

test("a new tracker", () => {
  const tracker = new KeyboardTracker("MACOS");
  assert.equal(tracker.size, "compact");
  assert.equal(tracker.codes.length, 75);
  assert.deepEqual(tracker.optional, ["MetaRight", "AltRight"]);
  assert.equal(tracker.complete(), false);
  assert.deepEqual(tracker.missing(), macCodes);
  assert.equal(tracker.onlyFnKeysLeft(), false);
  assert.deepEqual(tracker.metrics(), {
    layout: "compact",
    keysTotal: 75,
    keysPressed: 0,
    fnKeysConfirmed: 0,
    confirmedKeys: [],
    missing: macCodes.slice(0, 60),
    optionalTotal: 2,
    optionalPressed: [],
    topRowViaSystem: [],
  });
  assert.deepEqual(Object.keys(tracker.metrics()), [
    "layout", "keysTotal", "keysPressed", "fnKeysConfirmed", "confirmedKeys", "missing", "optionalTotal", "optionalPressed", "topRowViaSystem",
  ]);
  assert.equal(new KeyboardTracker("WINDOWS", "full").metrics().layout, "full");
});

test("press answers whether the key is part of the layout", () => {
  const cases = [
    // code, via system, answer, pressed, optional pressed, via system list
    ["KeyA", false, true, ["KeyA"], [], []],
    ["F5", true, true, ["F5"], [], ["F5"]],
    ["MetaRight", false, true, [], ["MetaRight"], []],
    ["AltRight", true, true, [], ["AltRight"], []],
    ["TouchID", false, false, [], [], []],
    ["", false, false, [], [], []],
    ["Numpad1", false, false, [], [], []],
    ["F13", true, false, [], [], []],
  ];
  for (const [code, via, answer, pressed, optional, viaList] of cases) {
    const tracker = new KeyboardTracker("MACOS");
    assert.equal(tracker.press(code, via), answer, code);
    assert.deepEqual([...tracker.pressed], pressed, code);
    assert.deepEqual([...tracker.optionalPressed], optional, code);
    assert.deepEqual([...tracker.viaSystem], viaList, code);
  }
});

test("a key seen by the browser first and the system later still counts as reported by the system", () => {
  const tracker = trackerWith(["F7", "F8"]);
  tracker.press("F7", true);
  tracker.press("F8");
  assert.deepEqual(tracker.metrics().topRowViaSystem, ["F7"]);
  assert.equal(tracker.metrics().keysPressed, 2);
});

test("completion, missing keys and the function-key rule", () => {
  const cases = [
    // left out, complete, only fn keys left
    [[], true, false],
    [["F11"], false, true],
    [["F11", "KeyA"], false, false],
    [["F1", "F2", "Fn"], false, true],
    [["Escape"], false, false],
    [["Space"], false, false],
  ];
  for (const [left, complete, onlyFn] of cases) {
    const tracker = trackerWith(allBut(...left));
    assert.equal(tracker.complete(), complete, left.join());
    assert.equal(tracker.onlyFnKeysLeft(), onlyFn, left.join());
    assert.deepEqual(tracker.missing(), left, left.join());
  }
  // Optional keys never make the test complete.
  const partial = trackerWith(allBut("KeyZ"));
  partial.press("MetaRight");
  partial.press("AltRight");
  assert.equal(partial.complete(), false);
});

test("confirming the function keys", () => {
  const tracker = trackerWith(allBut("F11"));
  tracker.press("MetaRight");
  tracker.press("F5", true);
  tracker.confirmFnKeys();
  assert.equal(tracker.complete(), false, "confirmed keys do not count as pressed");
  assert.deepEqual(tracker.metrics(), {
    layout: "compact",
    keysTotal: 75,
    keysPressed: 74,
    fnKeysConfirmed: 1,
    confirmedKeys: ["F11"],
    missing: [],
    optionalTotal: 2,
    optionalPressed: ["MetaRight"],
    topRowViaSystem: ["F5"],
  });
  assert.equal(evidenceFailure("DESKTOP_KEYBOARD", tracker.metrics()), null);

  // A key pressed after it was confirmed leaves the confirmed list.
  tracker.press("F11");
  assert.deepEqual([tracker.metrics().fnKeysConfirmed, tracker.metrics().confirmedKeys], [0, []]);
  assert.equal(tracker.complete(), true);
  assert.equal(evidenceFailure("DESKTOP_KEYBOARD", tracker.metrics()), null);

  // Nothing is confirmed while a normal key is still missing.
  const other = trackerWith(allBut("F11", "KeyA"));
  other.confirmFnKeys();
  assert.deepEqual(other.metrics().confirmedKeys, []);
  assert.deepEqual(other.metrics().missing, ["F11", "KeyA"]);
  assert.equal(evidenceFailure("DESKTOP_KEYBOARD", other.metrics()), "KEYS_INCOMPLETE");
});

test("metrics keep the order of pressing and list at most 60 missing keys", () => {
  const tracker = trackerWith(["KeyB", "KeyA", "F2"]);
  tracker.press("AltRight");
  tracker.press("MetaRight");
  tracker.press("F12", true);
  tracker.press("F1", true);
  const metrics = tracker.metrics();
  assert.equal(metrics.keysPressed, 5);
  assert.deepEqual(metrics.optionalPressed, ["AltRight", "MetaRight"]);
  assert.deepEqual(metrics.topRowViaSystem, ["F12", "F1"]);
  assert.equal(metrics.missing.length, 60);
  assert.deepEqual(metrics.missing, macCodes.filter((c) => !["KeyB", "KeyA", "F2", "F12", "F1"].includes(c)).slice(0, 60));

  const all = trackerWith(macCodes);
  assert.equal(evidenceFailure("DESKTOP_KEYBOARD", all.metrics()), null);
  assert.deepEqual(all.metrics().missing, []);
});

test("browser key events: only events the user made, with a code", () => {
  const cases = [
    [{ isTrusted: true, code: "KeyA" }, "KeyA"],
    [{ isTrusted: true, code: "MetaRight" }, "MetaRight"],
    [{ isTrusted: false, code: "KeyA" }, null],
    [{ code: "KeyA" }, null],
    [{ isTrusted: true, code: "" }, null],
    [{ isTrusted: true }, null],
    [null, null],
  ];
  for (const [event, code] of cases) assert.equal(domKeyCode(event), code, JSON.stringify(event));
});

test("native key events", () => {
  const cases = [
    ["mv-fn-key", true, { code: "Fn", down: true, viaSystem: false, hotKey: false }],
    ["mv-fn-key", false, { code: "Fn", down: false, viaSystem: false, hotKey: false }],
    ["mv-fn-key", null, { code: "Fn", down: false, viaSystem: false, hotKey: false }],
    ["mv-media-key", { key: 22, down: true }, { code: "F5", down: true, viaSystem: true, hotKey: false }],
    ["mv-media-key", { key: 0, down: false }, { code: "F12", down: false, viaSystem: true, hotKey: false }],
    ["mv-media-key", { key: 4, down: true }, null],
    ["mv-media-key", null, null],
    ["mv-top-key", { key: "F11", down: true, hotKey: true }, { code: "F11", down: true, viaSystem: true, hotKey: true }],
    ["mv-top-key", { key: "F6", down: true }, { code: "F6", down: true, viaSystem: false, hotKey: false }],
    ["mv-top-key", { key: "F6", down: false }, { code: "F6", down: false, viaSystem: false, hotKey: false }],
    ["mv-top-key", { key: "MissionControl", down: false }, { code: "F3", down: false, viaSystem: true, hotKey: false }],
    ["mv-top-key", { key: "Launchpad", down: true }, { code: "F4", down: true, viaSystem: true, hotKey: false }],
    ["mv-top-key", { key: "Eject", down: true }, null],
    ["mv-top-key", undefined, null],
    ["mv-other", { key: "F1", down: true }, null],
  ];
  for (const [event, payload, action] of cases) {
    assert.deepEqual(nativeKeyAction(event, payload), action, `${event} ${JSON.stringify(payload)}`);
  }
});

test("Windows trackers", () => {
  const tracker = new KeyboardTracker("WINDOWS", "compact");
  assert.equal(tracker.press("PrintScreen"), true);
  assert.equal(tracker.press("Fn"), false);
  assert.equal(tracker.press("ContextMenu"), true);
  assert.deepEqual(tracker.metrics().optionalPressed, ["ContextMenu"]);
  assert.equal(tracker.press("NumpadEnter"), false);
  assert.equal(new KeyboardTracker("WINDOWS", "full").press("NumpadEnter"), true);
});
