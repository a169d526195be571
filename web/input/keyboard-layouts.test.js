import { test } from "node:test";
import assert from "node:assert/strict";
import {
  keyRow,
  optionalKey,
  spacerKey,
  functionKeyCodes,
  fnConfirmableCodes,
  keyboardLayout,
  layoutKeys,
  requiredKeyCodes,
  optionalKeyCodes,
  windowsLayoutSize,
  mediaKeyFamily,
  topRowIcons,
  mediaKeyToFKey,
  topKeyToFKey,
} from "./keyboard-layouts.js";

test("key builders", () => {
  assert.deepEqual(keyRow("KeyA KeyB KeyC", "A B"), [
    { code: "KeyA", label: "A" },
    { code: "KeyB", label: "B" },
    { code: "KeyC", label: "KeyC" },
  ]);
  assert.deepEqual(keyRow("Minus"), [{ code: "Minus", label: "Minus" }]);
  assert.deepEqual(optionalKey("MetaRight", "command", 1.3), { code: "MetaRight", label: "command", width: 1.3, optional: true });
  assert.deepEqual(spacerKey(), { code: "", label: "", width: 0.3, inert: true, spacer: true });
  assert.equal(spacerKey(2).width, 2);
  assert.deepEqual(functionKeyCodes, ["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"]);
  assert.deepEqual(fnConfirmableCodes, [...functionKeyCodes, "Fn"]);
});

test("the Mac layout: rows, widths, the stacked arrows and the drawn-only Touch ID key", () => {
  const rows = keyboardLayout("MACOS");
  assert.equal(rows.length, 6);
  assert.deepEqual(rows[0][0], { code: "Escape", label: "esc", width: 1.5 });
  assert.deepEqual(rows[0].at(-1), { code: "TouchID", label: "◉", inert: true });
  assert.deepEqual(rows[1].slice(0, 3), [{ code: "Backquote", label: "`" }, { code: "Digit1", label: "1" }, { code: "Digit2", label: "2" }]);
  assert.deepEqual(rows[1].at(-1), { code: "Backspace", label: "delete", width: 1.6 });
  assert.deepEqual(rows[2].at(-1), { code: "Backslash", label: "\\" });
  assert.deepEqual(rows[3].at(-2), { code: "Quote", label: "'" });
  assert.deepEqual(rows[3].at(-1), { code: "Enter", label: "return", width: 1.9 });
  assert.deepEqual([rows[4][0].width, rows[4].at(-1).width], [2.45, 2.45]);
  assert.deepEqual(rows[5].map((k) => (Array.isArray(k) ? k.map((h) => h.code) : k.code)), [
    "Fn", "ControlLeft", "AltLeft", "MetaLeft", "Space", "MetaRight", "AltRight", "ArrowLeft", ["ArrowUp", "ArrowDown"], "ArrowRight",
  ]);
  assert.deepEqual(rows[5][4], { code: "Space", label: "", width: 5 });
  assert.equal(rows[5][0].label, "fn 🌐");
  // The size is ignored on the Mac.
  assert.deepEqual(keyboardLayout("MACOS", "full"), rows);
});

test("codes of each layout: counts, order, optional keys", () => {
  const cases = [
    // platform, size, required, optional
    ["MACOS", "compact", 75, ["MetaRight", "AltRight"]],
    ["MACOS", "full", 75, ["MetaRight", "AltRight"]],
    ["WINDOWS", "compact", 78, ["ContextMenu"]],
    ["WINDOWS", "full", 100, ["ScrollLock", "Pause", "ContextMenu"]],
  ];
  for (const [platform, size, required, optional] of cases) {
    const codes = requiredKeyCodes(platform, size);
    assert.equal(codes.length, required, `${platform} ${size}`);
    assert.equal(new Set(codes).size, codes.length, `${platform} ${size}: codes are unique`);
    assert.deepEqual(optionalKeyCodes(platform, size), optional, `${platform} ${size}`);
    const keys = layoutKeys(platform, size);
    assert.ok(keys.every((k) => !k.inert && !k.spacer && k.code !== ""), `${platform} ${size}`);
    for (const code of functionKeyCodes) assert.ok(codes.includes(code), `${platform} ${size} ${code}`);
  }
  const mac = requiredKeyCodes("MACOS");
  assert.deepEqual(mac.slice(0, 3), ["Escape", "F1", "F2"]);
  assert.deepEqual(mac.slice(-4), ["ArrowLeft", "ArrowUp", "ArrowDown", "ArrowRight"]);
  assert.ok(!mac.includes("TouchID"));
  assert.ok(requiredKeyCodes("WINDOWS", "full").includes("NumpadEnter"));
  assert.ok(!requiredKeyCodes("WINDOWS", "compact").includes("NumpadEnter"));
  // Any platform other than the Mac is drawn as a Windows keyboard.
  assert.deepEqual(requiredKeyCodes("LINUX"), requiredKeyCodes("WINDOWS", "compact"));
});

test("Windows layout size follows the internal display's diagonal", () => {
  const cases = [
    [15, "full"],
    [17.3, "full"],
    [14.9, "compact"],
    [13.3, "compact"],
    [null, "compact"],
    [undefined, "compact"],
    ["16", "compact"],
    [Number.NaN, "compact"],
  ];
  for (const [diagonal, size] of cases) assert.equal(windowsLayoutSize(diagonal), size, String(diagonal));
});

test("top-row family and icons", () => {
  const families = [
    ["arm64", "modern"],
    ["ARM64E", "modern"],
    ["aarch64", "modern"],
    ["x86_64", "legacy"],
    ["", "legacy"],
    [null, "legacy"],
    [undefined, "legacy"],
  ];
  for (const [arch, family] of families) assert.equal(mediaKeyFamily(arch), family, String(arch));

  const modern = topRowIcons("modern");
  const legacy = topRowIcons("legacy");
  assert.deepEqual(Object.keys(modern).sort(), [...functionKeyCodes].sort());
  assert.deepEqual([modern.F4, modern.F5, modern.F6], ["spotlight", "dictation", "focus"]);
  assert.deepEqual([legacy.F4, legacy.F5, legacy.F6], ["launchpad", "keyLightDown", "keyLightUp"]);
  for (const [code, icon] of [["F1", "brightnessDown"], ["F2", "brightnessUp"], ["F3", "missionControl"], ["F7", "rewind"],
    ["F8", "playPause"], ["F9", "forward"], ["F10", "mute"], ["F11", "volumeDown"], ["F12", "volumeUp"]]) {
    assert.equal(modern[code], icon);
    assert.equal(legacy[code], icon);
  }
});

test("native top-row reports map to F keys", () => {
  const media = [
    [3, "F1"], [2, "F2"], [22, "F5"], [21, "F6"], [18, "F7"], [20, "F7"], [16, "F8"], [17, "F9"], [19, "F9"],
    [7, "F10"], [1, "F11"], [0, "F12"], [4, null], [23, null], [-1, null], ["3", null], [null, null], [undefined, null],
  ];
  for (const [number, fkey] of media) assert.equal(mediaKeyToFKey(number), fkey, String(number));

  const top = [
    ...functionKeyCodes.map((code) => [code, code]),
    ["MissionControl", "F3"], ["Launchpad", "F4"], ["Spotlight", "F4"], ["Dictation", "F5"], ["Focus", "F6"],
    ["F13", null], ["f1", null], ["", null], ["toString", null], [null, null], [11, null],
  ];
  for (const [name, fkey] of top) assert.equal(topKeyToFKey(name), fkey, String(name));
});
