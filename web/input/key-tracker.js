// The model behind the keyboard test: which keys of one layout have been
// seen, which were reported by the system rather than the browser, which
// function keys the owner confirmed by hand, and the metrics the result
// carries. Also turns the browser's key events and the native key reports
// into key presses of the layout.
import {
  requiredKeyCodes,
  optionalKeyCodes,
  fnConfirmableCodes,
  functionKeyCodes,
  mediaKeyToFKey,
  topKeyToFKey,
} from "./keyboard-layouts.js";

// The result's `missing` list stays short enough to read.
const MISSING_LIMIT = 60;

export class KeyboardTracker {
  constructor(platform, size = "compact") {
    this.size = size;
    this.codes = requiredKeyCodes(platform, size);
    this.optional = optionalKeyCodes(platform, size);
    this.requiredSet = new Set(this.codes);
    this.optionalSet = new Set(this.optional);
    // Sets keep the order in which codes were added, which the metrics keep.
    this.pressed = new Set();
    this.optionalPressed = new Set();
    this.viaSystem = new Set();
    this.confirmed = new Set();
  }

  // Whether the code is a key of the layout, required or optional.
  has(code) {
    return this.requiredSet.has(code) || this.optionalSet.has(code);
  }

  // Records a press; answers whether the code belongs to the layout.
  press(code, viaSystem = false) {
    if (viaSystem && this.requiredSet.has(code)) this.viaSystem.add(code);
    if (this.optionalSet.has(code)) {
      this.optionalPressed.add(code);
      return true;
    }
    if (this.requiredSet.has(code)) {
      this.pressed.add(code);
      this.confirmed.delete(code);
      return true;
    }
    return false;
  }

  complete() {
    return this.pressed.size === this.codes.length;
  }

  missing() {
    return this.codes.filter((code) => !this.pressed.has(code));
  }

  // Only function keys (or fn) are left: the ones macOS may keep for itself.
  onlyFnKeysLeft() {
    const missing = this.missing();
    return missing.length > 0 && missing.every((code) => fnConfirmableCodes.includes(code));
  }

  confirmFnKeys() {
    if (!this.onlyFnKeysLeft()) return;
    for (const code of this.missing()) this.confirmed.add(code);
  }

  metrics() {
    return {
      layout: this.size,
      keysTotal: this.codes.length,
      keysPressed: this.pressed.size,
      fnKeysConfirmed: this.confirmed.size,
      confirmedKeys: [...this.confirmed],
      missing: this.missing()
        .filter((code) => !this.confirmed.has(code))
        .slice(0, MISSING_LIMIT),
      optionalTotal: this.optional.length,
      optionalPressed: [...this.optionalPressed],
      topRowViaSystem: [...this.viaSystem],
    };
  }
}

// The key of a browser key event, or null for events the test must not
// count: those made by a script, and keys without a code.
export function domKeyCode(event) {
  if (!event || event.isTrusted !== true) return null;
  return typeof event.code === "string" && event.code !== "" ? event.code : null;
}

// What one native key event means for the keyboard, or null when it names
// no key of the top row:
//   { code, down, viaSystem, hotKey }
// "mv-fn-key" carries the bare fn state; "mv-media-key" the system's key
// number; "mv-top-key" a key name, with `hotKey` when the F11 hot key sent it
// (a hot-key report never has a release). Keys that arrive under their
// system name (Mission Control, Spotlight...) or as media keys count as
// reported by the system.
export function nativeKeyAction(event, payload) {
  switch (event) {
    case "mv-fn-key":
      return { code: "Fn", down: payload === true, viaSystem: false, hotKey: false };
    case "mv-media-key": {
      const code = mediaKeyToFKey(payload?.key);
      if (code === null) return null;
      return { code, down: payload.down === true, viaSystem: true, hotKey: false };
    }
    case "mv-top-key": {
      const code = topKeyToFKey(payload?.key);
      if (code === null) return null;
      const hotKey = payload.hotKey === true;
      return {
        code,
        down: payload.down === true,
        viaSystem: hotKey || !functionKeyCodes.includes(payload.key),
        hotKey,
      };
    }
    default:
      return null;
  }
}
