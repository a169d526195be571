// Key layouts of the keyboards the keyboard test draws, and the tables that
// turn the native top-row reports into F keys and pick the top-row icons.
//
// A layout is a list of rows; a row holds key definitions or a pair of key
// definitions drawn stacked in one slot (the up and down arrows). A key
// definition is { code, label, width?, optional?, inert?, spacer? }, where
// `code` is the DOM `KeyboardEvent.code` the key sends.

// One key definition per code, labels taken at the same position (the code
// itself where the labels run short). Both texts are separated by single
// spaces.
export function keyRow(codes, labels = "") {
  const labelList = labels === "" ? [] : labels.split(" ");
  return codes.split(" ").map((code, i) => ({ code, label: labelList[i] ?? code }));
}

function key(code, label, width) {
  return width === undefined ? { code, label } : { code, label, width };
}

export function optionalKey(code, label, width) {
  return { ...key(code, label, width), optional: true };
}

export function spacerKey(width = 0.3) {
  return { code: "", label: "", width, inert: true, spacer: true };
}

function inertKey(code, label, width) {
  return { ...key(code, label, width), inert: true };
}

export const functionKeyCodes = Object.freeze(Array.from({ length: 12 }, (_, i) => `F${i + 1}`));
export const fnConfirmableCodes = Object.freeze([...functionKeyCodes, "Fn"]);

const fKeys = () => keyRow(functionKeyCodes.join(" "), functionKeyCodes.join(" "));
const digitCodes = "Backquote Digit1 Digit2 Digit3 Digit4 Digit5 Digit6 Digit7 Digit8 Digit9 Digit0 Minus Equal";
const digitLabels = "` 1 2 3 4 5 6 7 8 9 0 - =";
const qwertyCodes = "KeyQ KeyW KeyE KeyR KeyT KeyY KeyU KeyI KeyO KeyP BracketLeft BracketRight Backslash";
const qwertyLabels = "Q W E R T Y U I O P [ ] \\";
const homeCodes = "KeyA KeyS KeyD KeyF KeyG KeyH KeyJ KeyK KeyL Semicolon Quote";
const homeLabels = "A S D F G H J K L ; '";
const bottomCodes = "KeyZ KeyX KeyC KeyV KeyB KeyN KeyM Comma Period Slash";
const bottomLabels = "Z X C V B N M , . /";

// The up and down arrows share one slot.
const arrowPair = () => [key("ArrowUp", "↑"), key("ArrowDown", "↓")];

function macLayout() {
  return [
    [key("Escape", "esc", 1.5), ...fKeys(), inertKey("TouchID", "◉")],
    [...keyRow(digitCodes, digitLabels), key("Backspace", "delete", 1.6)],
    [key("Tab", "tab", 1.6), ...keyRow(qwertyCodes, qwertyLabels)],
    [key("CapsLock", "caps lock", 1.9), ...keyRow(homeCodes, homeLabels), key("Enter", "return", 1.9)],
    [key("ShiftLeft", "shift", 2.45), ...keyRow(bottomCodes, bottomLabels), key("ShiftRight", "shift", 2.45)],
    [
      key("Fn", "fn 🌐"),
      key("ControlLeft", "control"),
      key("AltLeft", "option"),
      key("MetaLeft", "command", 1.3),
      key("Space", "", 5),
      optionalKey("MetaRight", "command", 1.3),
      optionalKey("AltRight", "option"),
      key("ArrowLeft", "←"),
      arrowPair(),
      key("ArrowRight", "→"),
    ],
  ];
}

// A laptop-style Windows keyboard: no number pad, the editing keys folded
// into the top row.
function windowsCompactLayout() {
  return [
    [key("Escape", "Esc", 1.2), ...fKeys(), key("PrintScreen", "PrtSc"), key("Delete", "Del", 1.2)],
    [...keyRow(digitCodes, digitLabels), key("Backspace", "⌫", 1.8)],
    [key("Tab", "Tab", 1.5), ...keyRow(qwertyCodes, qwertyLabels)],
    [key("CapsLock", "Caps", 1.8), ...keyRow(homeCodes, homeLabels), key("Enter", "Enter", 2)],
    [key("ShiftLeft", "Shift", 2.3), ...keyRow(bottomCodes, bottomLabels), key("ShiftRight", "Shift", 2.3)],
    [
      key("ControlLeft", "Ctrl", 1.3),
      key("MetaLeft", "⊞"),
      key("AltLeft", "Alt"),
      key("Space", "", 5),
      key("AltRight", "Alt"),
      optionalKey("ContextMenu", "☰"),
      key("ControlRight", "Ctrl"),
      key("ArrowLeft", "←"),
      arrowPair(),
      key("ArrowRight", "→"),
    ],
  ];
}

// A full-size Windows keyboard: editing block, arrows and number pad.
function windowsFullLayout() {
  const gap = () => spacerKey(0.5);
  return [
    [
      key("Escape", "Esc"), gap(),
      ...keyRow("F1 F2 F3 F4", "F1 F2 F3 F4"), gap(),
      ...keyRow("F5 F6 F7 F8", "F5 F6 F7 F8"), gap(),
      ...keyRow("F9 F10 F11 F12", "F9 F10 F11 F12"), gap(),
      key("PrintScreen", "PrtSc"), optionalKey("ScrollLock", "ScrLk"), optionalKey("Pause", "Pause"), gap(),
      spacerKey(1), spacerKey(1), spacerKey(1), spacerKey(1),
    ],
    [
      ...keyRow(digitCodes, digitLabels), key("Backspace", "⌫", 2), gap(),
      key("Insert", "Ins"), key("Home", "Home"), key("PageUp", "PgUp"), gap(),
      key("NumLock", "Num"), key("NumpadDivide", "/"), key("NumpadMultiply", "*"), key("NumpadSubtract", "-"),
    ],
    [
      key("Tab", "Tab", 1.5), ...keyRow(qwertyCodes, qwertyLabels), gap(),
      key("Delete", "Del"), key("End", "End"), key("PageDown", "PgDn"), gap(),
      ...keyRow("Numpad7 Numpad8 Numpad9", "7 8 9"), key("NumpadAdd", "+"),
    ],
    [
      key("CapsLock", "Caps", 1.8), ...keyRow(homeCodes, homeLabels), key("Enter", "Enter", 2.2), gap(),
      spacerKey(1), spacerKey(1), spacerKey(1), gap(),
      ...keyRow("Numpad4 Numpad5 Numpad6", "4 5 6"), spacerKey(1),
    ],
    [
      key("ShiftLeft", "Shift", 2.3), ...keyRow(bottomCodes, bottomLabels), key("ShiftRight", "Shift", 2.7), gap(),
      spacerKey(1), key("ArrowUp", "↑"), spacerKey(1), gap(),
      ...keyRow("Numpad1 Numpad2 Numpad3", "1 2 3"), key("NumpadEnter", "Enter"),
    ],
    [
      key("ControlLeft", "Ctrl", 1.3), key("MetaLeft", "⊞", 1.3), key("AltLeft", "Alt", 1.3),
      key("Space", "", 6.2),
      key("AltRight", "Alt", 1.3), optionalKey("ContextMenu", "☰", 1.3), key("ControlRight", "Ctrl", 1.3), gap(),
      key("ArrowLeft", "←"), key("ArrowDown", "↓"), key("ArrowRight", "→"), gap(),
      key("Numpad0", "0", 2), key("NumpadDecimal", "."), spacerKey(1),
    ],
  ];
}

// The rows of the keyboard of `platform`. The Mac has one layout whatever
// the size; every other platform gets a Windows layout of that size.
export function keyboardLayout(platform, size = "compact") {
  if (platform === "MACOS") return macLayout();
  return size === "full" ? windowsFullLayout() : windowsCompactLayout();
}

// Every pressable key of the layout, stacked pairs taken apart, in drawing
// order; drawn-only keys and gaps are left out.
export function layoutKeys(platform, size = "compact") {
  return keyboardLayout(platform, size)
    .flat(2)
    .filter((def) => !def.inert && !def.spacer);
}

export function requiredKeyCodes(platform, size = "compact") {
  const codes = layoutKeys(platform, size)
    .filter((def) => !def.optional)
    .map((def) => def.code);
  if (codes.length < 40) throw new Error("layout too small");
  return codes;
}

export function optionalKeyCodes(platform, size = "compact") {
  return layoutKeys(platform, size)
    .filter((def) => def.optional)
    .map((def) => def.code);
}

// The Windows keyboard size for an internal display of that diagonal:
// 15-inch and larger laptops carry a number pad.
export function windowsLayoutSize(diagonalInches) {
  return typeof diagonalInches === "number" && Number.isFinite(diagonalInches) && diagonalInches >= 15
    ? "full"
    : "compact";
}

// Apple silicon Macs print a newer set of top-row symbols than Intel Macs.
export function mediaKeyFamily(architecture) {
  return typeof architecture === "string" && /arm|aarch/i.test(architecture) ? "modern" : "legacy";
}

const sharedIcons = Object.freeze({
  F1: "brightnessDown",
  F2: "brightnessUp",
  F3: "missionControl",
  F7: "rewind",
  F8: "playPause",
  F9: "forward",
  F10: "mute",
  F11: "volumeDown",
  F12: "volumeUp",
});

export function topRowIcons(family) {
  const middle =
    family === "modern"
      ? { F4: "spotlight", F5: "dictation", F6: "focus" }
      : { F4: "launchpad", F5: "keyLightDown", F6: "keyLightUp" };
  return { ...sharedIcons, ...middle };
}

// The system's auxiliary key numbers of the media keys, by the F key that
// carries them. Rewind and forward each have two numbers (press and hold).
const mediaKeyTable = new Map([
  [3, "F1"],
  [2, "F2"],
  [22, "F5"],
  [21, "F6"],
  [18, "F7"],
  [20, "F7"],
  [16, "F8"],
  [17, "F9"],
  [19, "F9"],
  [7, "F10"],
  [1, "F11"],
  [0, "F12"],
]);

export function mediaKeyToFKey(keyNumber) {
  return mediaKeyTable.get(keyNumber) ?? null;
}

const systemTopKeys = Object.freeze({
  MissionControl: "F3",
  Launchpad: "F4",
  Spotlight: "F4",
  Dictation: "F5",
  Focus: "F6",
});

export function topKeyToFKey(name) {
  if (typeof name !== "string") return null;
  if (functionKeyCodes.includes(name)) return name;
  return Object.hasOwn(systemTopKeys, name) ? systemTopKeys[name] : null;
}
