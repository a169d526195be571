// The keyboard test: draws the computer's keyboard, lights each key up as it
// is pressed and records the result once every required key has been seen.
// The browser's key events cover most keys; on a Mac the top row and fn also
// arrive as native key events, and F11 (which macOS keeps for itself) through
// a hot key that the page switches on while it is open.
import { state } from "../shell/state.js";
import { buildElement, buildButton, onCleanup } from "../shell/dom.js";
import { currentPlatform } from "../shell/helpers.js";
import { listen } from "../shell/ipc.js";
import { nativeCommands } from "../shell/native-commands.js";
import { showTestCard, askChoice, confirmer } from "../shell/testcard.js";
import { registerGuidedPage } from "../pages/registry.js";
import {
  keyboardLayout,
  functionKeyCodes,
  windowsLayoutSize,
  mediaKeyFamily,
  topRowIcons,
} from "./keyboard-layouts.js";
import { KeyboardTracker, domKeyCode, nativeKeyAction } from "./key-tracker.js";

// How long the last key stays lit before the test passes, and how long a
// hot-key F11 shows as held (the hot key never reports a release).
const PASS_DELAY_MS = 400;
const HOT_KEY_RELEASE_MS = 160;

const NATIVE_KEY_EVENTS = Object.freeze(["mv-fn-key", "mv-media-key", "mv-top-key"]);

// Mac keys whose label sits in a corner of the key, as printed.
export const cornerLabelKeys = Object.freeze([
  "Tab", "CapsLock", "ShiftLeft", "ShiftRight", "Fn", "ControlLeft", "AltLeft",
  "MetaLeft", "MetaRight", "AltRight", "Enter", "Backspace", "Escape",
]);
export const rightCornerKeys = Object.freeze(["Backspace", "Enter", "ShiftRight", "MetaRight", "AltRight"]);

const frowKeys = new Set([...functionKeyCodes, "Escape"]);

const bounceFrames = [
  { transform: "translateY(0) scale(1)" },
  { transform: "translateY(-6px) scale(1.14)", offset: 0.35 },
  { transform: "translateY(0) scale(1)" },
];
const bounceTiming = { duration: 230, easing: "ease-out" };

// ---------- Top-row icons ----------

const SVG_NS = "http://www.w3.org/2000/svg";

// A sun: a circle at the centre and eight rays at 45-degree steps, starting
// two units outside the circle.
export function sunIcon(radius, rayLength) {
  const shapes = [["circle", { cx: 12, cy: 12, r: radius }]];
  for (let i = 0; i < 8; i += 1) {
    const angle = (i * Math.PI) / 4;
    const from = radius + 2;
    const to = from + rayLength;
    const at = (d) => [12 + d * Math.cos(angle), 12 + d * Math.sin(angle)].map((v) => Math.round(v * 100) / 100);
    const [x1, y1] = at(from);
    const [x2, y2] = at(to);
    shapes.push(["line", { x1, y1, x2, y2 }]);
  }
  return shapes;
}

// Rays fanning upwards from the middle of a base line (the keyboard light).
function keyLightIcon(angles, from, length) {
  const shapes = [["line", { x1: 7, y1: 19, x2: 17, y2: 19 }]];
  for (const degrees of angles) {
    const angle = (degrees * Math.PI) / 180;
    const at = (d) => [12 + d * Math.cos(angle), 17 - d * Math.sin(angle)].map((v) => Math.round(v * 100) / 100);
    const [x1, y1] = at(from);
    const [x2, y2] = at(from + length);
    shapes.push(["line", { x1, y1, x2, y2 }]);
  }
  return shapes;
}

export const speakerPath = "M4 9.5h3.5L12 5.5v13l-4.5-4H4z";

// Each icon as a list of [element, attributes] in a 24 x 24 box.
export const topRowIconArt = Object.freeze({
  brightnessDown: sunIcon(3, 1.5),
  brightnessUp: sunIcon(4, 3),
  missionControl: [
    ["rect", { x: 3, y: 4, width: 8, height: 6, rx: 1 }],
    ["rect", { x: 13, y: 4, width: 8, height: 6, rx: 1 }],
    ["rect", { x: 3, y: 12, width: 18, height: 8, rx: 1 }],
  ],
  spotlight: [
    ["circle", { cx: 10.5, cy: 10.5, r: 5.5 }],
    ["line", { x1: 14.5, y1: 14.5, x2: 20, y2: 20 }],
  ],
  launchpad: [4, 10, 16].flatMap((y) =>
    [4, 10, 16].map((x) => ["rect", { x, y, width: 4, height: 4, rx: 1 }]),
  ),
  dictation: [
    ["rect", { x: 9, y: 3, width: 6, height: 11, rx: 3 }],
    ["path", { d: "M6 11a6 6 0 0 0 12 0" }],
    ["line", { x1: 12, y1: 17, x2: 12, y2: 21 }],
    ["line", { x1: 9, y1: 21, x2: 15, y2: 21 }],
  ],
  focus: [["path", { d: "M20 14.5A8.5 8.5 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z" }]],
  keyLightDown: keyLightIcon([45, 90, 135], 4, 2),
  keyLightUp: keyLightIcon([15, 55, 90, 125, 165], 4, 4),
  rewind: [["path", { d: "M11 6L4 12l7 6zM19 6l-7 6 7 6z" }]],
  playPause: [
    ["path", { d: "M4 6l7 6-7 6z" }],
    ["line", { x1: 15, y1: 6, x2: 15, y2: 18 }],
    ["line", { x1: 19, y1: 6, x2: 19, y2: 18 }],
  ],
  forward: [["path", { d: "M5 6l7 6-7 6zM13 6l7 6-7 6z" }]],
  mute: [
    ["path", { d: speakerPath }],
    ["line", { x1: 16, y1: 9.5, x2: 21, y2: 14.5 }],
    ["line", { x1: 21, y1: 9.5, x2: 16, y2: 14.5 }],
  ],
  volumeDown: [
    ["path", { d: speakerPath }],
    ["path", { d: "M15.5 9.5a3.5 3.5 0 0 1 0 5" }],
  ],
  volumeUp: [
    ["path", { d: speakerPath }],
    ["path", { d: "M15.5 9.5a3.5 3.5 0 0 1 0 5" }],
    ["path", { d: "M18 7a7 7 0 0 1 0 10" }],
  ],
});

export function svgIcon(shapes) {
  const doc = globalThis.document;
  const svg = doc.createElementNS(SVG_NS, "svg");
  const attrs = {
    viewBox: "0 0 24 24",
    width: 15,
    height: 15,
    fill: "none",
    stroke: "currentColor",
    "stroke-width": 1.9,
    "stroke-linecap": "round",
    "stroke-linejoin": "round",
    "aria-hidden": "true",
  };
  for (const [name, value] of Object.entries(attrs)) svg.setAttribute(name, String(value));
  for (const [tag, shapeAttrs] of shapes) {
    const shape = doc.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(shapeAttrs)) shape.setAttribute(name, String(value));
    svg.append(shape);
  }
  return svg;
}

// ---------- Drawing ----------

function keyClass(def, mac) {
  const classes = ["key"];
  if (def.inert) classes.push("inert");
  if (def.spacer) classes.push("spacer");
  if (def.optional) classes.push("optional");
  if (frowKeys.has(def.code)) classes.push("frow");
  if (mac && cornerLabelKeys.includes(def.code)) {
    classes.push("corner");
    if (rightCornerKeys.includes(def.code)) classes.push("right");
  }
  return classes.join(" ");
}

// The drawn keyboard and the map from key code to its element. Inert keys
// and gaps are drawn but never entered in the map.
export function drawKeyboard({ platform, size, icons, texts }) {
  const mac = platform === "MACOS";
  const keys = new Map();
  const drawKey = (def, extraClass = "") => {
    const icon = icons?.[def.code];
    const content = icon
      ? [
          buildElement("span", { class: "lg-media", "data-icon": icon }, svgIcon(topRowIconArt[icon])),
          buildElement("span", { class: "lg-fn" }, def.label),
        ]
      : [def.label];
    const element = buildElement(
      "div",
      {
        class: keyClass(def, mac) + extraClass,
        style: `flex:${def.width ?? 1}`,
        title: def.optional ? texts.v2.keyboardOptional : undefined,
        "data-code": def.inert || def.spacer ? undefined : def.code,
      },
      ...content,
    );
    if (!def.inert && !def.spacer) keys.set(def.code, element);
    return element;
  };
  const rows = keyboardLayout(platform, size).map((row, index) =>
    buildElement(
      "div",
      { class: index === 0 ? "krow frow" : "krow" },
      ...row.map((item) =>
        Array.isArray(item)
          ? buildElement("div", { class: "kstack" }, ...item.map((def) => drawKey(def, " half")))
          : drawKey(item),
      ),
    ),
  );
  const classes = ["keyboard"];
  if (mac) classes.push("mac");
  if (size === "full") classes.push("full");
  const keyboard = buildElement("div", { class: classes.join(" "), id: "kb" }, ...rows);
  return { keyboard, keys };
}

function internalDiagonal(report) {
  const displays = report?.displays?.value?.displays;
  if (!Array.isArray(displays)) return null;
  return displays.find((d) => d?.internal === true)?.diagonalInches ?? null;
}

// ---------- The page ----------

export function keyboardPage(code, finish) {
  const texts = state.texts;
  const report = state.currentReport;
  const platform = currentPlatform();
  const mac = platform === "MACOS";
  const size = mac ? "compact" : windowsLayoutSize(internalDiagonal(report));
  const tracker = new KeyboardTracker(platform, size);
  const touchBar = report?.input?.value?.touchBar === true;
  const icons = mac && !touchBar ? topRowIcons(mediaKeyFamily(report?.identity?.value?.architecture)) : null;

  const { keyboard, keys } = drawKeyboard({ platform, size, icons, texts });
  const counter = buildElement("p", { class: "muted", id: "kb-count" });
  const confirmButton = buildButton(texts.v2.keyboardFnConfirm, () => passConfirmed(), "primary", "kb-confirm");
  const missingButton = buildButton(texts.t.keyboardMissing, () => reportMissing(), "danger", "kb-missing");
  const skipButton = buildButton(
    texts.skip,
    () => conclude({ status: "NOT_TESTED", reasonCode: "SKIPPED_BY_USER", metrics: tracker.metrics() }),
    "secondary",
    "kb-skip",
  );
  const backButton = buildButton(texts.back, () => conclude(null), "link", "kb-back");

  let finished = false;
  let passTimer = null;
  const timers = new Set();
  const unlisteners = [];
  let resolvePage;
  const answer = new Promise((resolve) => {
    resolvePage = resolve;
  });

  function refresh() {
    let line = `${tracker.pressed.size} / ${tracker.codes.length}`;
    if (tracker.optional.length > 0) {
      line += ` · ${texts.v2.keyboardOptionalCount(tracker.optionalPressed.size, tracker.optional.length)}`;
    }
    counter.textContent = line;
    const onlyFn = tracker.onlyFnKeysLeft();
    confirmButton.hidden = !onlyFn;
    const missing = tracker.missing();
    confirmButton.textContent =
      onlyFn && missing.length === 1 && missing[0] === "F11" ? texts.v2.keyboardF11Confirm : texts.v2.keyboardFnConfirm;
  }

  function bounce(element) {
    element?.animate?.(bounceFrames, bounceTiming);
  }

  // Counts a press; answers whether the key belongs to the layout.
  function register(keyCode, viaSystem) {
    if (finished) return false;
    if (!tracker.press(keyCode, viaSystem)) return false;
    const element = keys.get(keyCode);
    element?.classList.add("on");
    element?.classList.remove("confirmed");
    refresh();
    if (tracker.complete() && passTimer === null) {
      passTimer = setTimeout(() => conclude({ status: "PASS", metrics: tracker.metrics() }), PASS_DELAY_MS);
    }
    return true;
  }

  function keyDown(keyCode, viaSystem = false) {
    const element = keys.get(keyCode);
    if (element?.classList.contains("down")) return;
    if (!register(keyCode, viaSystem)) return;
    element?.classList.add("down");
    bounce(element);
  }

  function keyUp(keyCode) {
    keys.get(keyCode)?.classList.remove("down");
  }

  function later(fn, ms) {
    const timer = setTimeout(() => {
      timers.delete(timer);
      fn();
    }, ms);
    timers.add(timer);
  }

  function onKeyDown(event) {
    const keyCode = domKeyCode(event);
    if (keyCode === null || !tracker.has(keyCode)) return;
    event.preventDefault();
    event.stopPropagation();
    if (!event.repeat) keyDown(keyCode);
  }

  function onKeyUp(event) {
    const keyCode = domKeyCode(event);
    if (keyCode === null || !tracker.has(keyCode)) return;
    event.preventDefault();
    // A key whose press the system swallowed (Print Screen, shortcuts) still
    // reports its release.
    const element = keys.get(keyCode);
    if (keyCode === "PrintScreen" || !element?.classList.contains("on")) {
      if (register(keyCode, false)) bounce(element);
    }
    keyUp(keyCode);
  }

  function onNativeKey(message) {
    if (finished) return;
    const action = nativeKeyAction(message?.event, message?.payload);
    if (action === null) return;
    if (message.event === "mv-fn-key") {
      keyboard.classList.toggle("fn-held", action.down);
      if (action.down) keyDown("Fn");
      else keyUp("Fn");
      return;
    }
    if (message.event === "mv-media-key") {
      if (action.down) keyDown(action.code, true);
      else keyUp(action.code);
      return;
    }
    // "mv-top-key"
    if (action.down) {
      keyDown(action.code, action.viaSystem);
      if (action.hotKey) later(() => keyUp(action.code), HOT_KEY_RELEASE_MS);
      return;
    }
    const element = keys.get(action.code);
    if (!element?.classList.contains("down")) {
      if (register(action.code, true)) bounce(element);
    }
    keyUp(action.code);
  }

  function tearDown() {
    if (finished) return;
    finished = true;
    window.removeEventListener("keydown", onKeyDown, true);
    window.removeEventListener("keyup", onKeyUp, true);
    if (passTimer !== null) clearTimeout(passTimer);
    for (const timer of timers) clearTimeout(timer);
    timers.clear();
    for (const unlisten of unlisteners.splice(0)) {
      Promise.resolve()
        .then(() => unlisten())
        .catch(() => {});
    }
    if (mac) nativeCommands.keyboardCapture(false);
  }

  // The first outcome wins; `fields` null leaves without a result.
  function conclude(fields) {
    if (finished) return;
    tearDown();
    resolvePage(fields ? finish(fields) : "stop");
  }

  function passConfirmed() {
    if (finished || !tracker.onlyFnKeysLeft()) return;
    tracker.confirmFnKeys();
    for (const keyCode of tracker.confirmed) keys.get(keyCode)?.classList.add("confirmed");
    conclude({ status: "PASS", confirmedBy: confirmer(state.currentSession), metrics: tracker.metrics() });
  }

  async function reportMissing() {
    if (finished) return;
    if (tracker.onlyFnKeysLeft()) {
      const choice = await askChoice(code, [buildElement("p", {}, texts.v2.keyboardFnAsk(tracker.missing().join(", ")))], [
        { value: "works", label: texts.v2.keyboardFnWorks, variant: "primary" },
        { value: "broken", label: texts.v2.keyboardFnBroken, variant: "danger" },
      ]);
      if (choice === "works") {
        passConfirmed();
        return;
      }
    }
    conclude({ status: "FAIL", reasonCode: "KEYS_NOT_REGISTERED", metrics: tracker.metrics() });
  }

  refresh();
  showTestCard(
    code,
    [
      buildElement("p", {}, texts.t.keyboard),
      buildElement("p", { class: "small hint" }, touchBar ? texts.v2.keyboardTouchBarHint : texts.v2.keyboardFnHint),
      counter,
      keyboard,
    ],
    [confirmButton, missingButton, skipButton, backButton],
  );

  window.addEventListener("keydown", onKeyDown, true);
  window.addEventListener("keyup", onKeyUp, true);
  // A screen change closes the page like an outcome would; the run that
  // waits for it then ends without a result.
  onCleanup(() => conclude(null));

  if (mac) {
    nativeCommands.keyboardCapture(true);
    for (const event of NATIVE_KEY_EVENTS) {
      Promise.resolve()
        .then(() => listen(event, onNativeKey))
        .then((unlisten) => {
          if (typeof unlisten !== "function") return;
          if (finished) Promise.resolve().then(() => unlisten()).catch(() => {});
          else unlisteners.push(unlisten);
        })
        .catch(() => {
          // Without the native events the top row still works through the
          // browser's own key events and the manual confirmation.
        });
    }
  }

  return answer;
}

registerGuidedPage("DESKTOP_KEYBOARD", keyboardPage);
