// Port helpers and dashboard grouping.
//
// A port test never trusts an absolute count: it watches one counter of the
// peripheral snapshot rise above a baseline taken before the owner plugs in.
// An accessory already plugged in at baseline time is handled by a low-water
// mark that only falls after the same lower reading was seen twice in a row,
// so one stray reading cannot fake an unplug / replug.

import { catalogueItem } from "./catalogue.js";

function table(entries) {
  return Object.freeze(Object.assign(Object.create(null), entries));
}

/** Snapshot kind (argument of `peripheral_snapshot`) per port test code. */
export const portSnapshotKinds = table({
  DESKTOP_PORT_USB: "usb",
  DESKTOP_PORT_DISPLAY: "display",
  DESKTOP_PORT_SDCARD: "sdcard",
  DESKTOP_PORT_AUDIO: "audio",
  NET_ETHERNET: "ethernet",
});

/** Snapshot counter per port test code; Ethernet has none (its page reads `ethernetLinksUp`). */
export const portCounterKeys = table({
  DESKTOP_PORT_USB: "usbDevices",
  DESKTOP_PORT_DISPLAY: "externalDisplays",
  DESKTOP_PORT_SDCARD: "sdMedia",
  DESKTOP_PORT_AUDIO: "headphones",
  NET_ETHERNET: null,
});

function counterOf(snapshot, key) {
  const v = snapshot?.[key];
  return typeof v === "number" && Number.isFinite(v) ? v : undefined;
}

/**
 * PASS `ResultFields` when `current`'s counter rose above the baseline (or
 * above the confirmed low-water value when that is lower), else null. Also
 * null for a code without a counter or a snapshot whose counter is unreadable.
 */
export function detectAttach(code, baseline, current, waitedMs, low) {
  const key = typeof code === "string" ? portCounterKeys[code] : undefined;
  if (!key) return null;
  const first = counterOf(baseline, key);
  const now = counterOf(current, key);
  if (first === undefined || now === undefined) return null;
  const before = typeof low === "number" && Number.isFinite(low) ? Math.min(first, low) : first;
  if (now <= before) return null;
  const metrics = { attachObserved: true, countBefore: before, countAfter: now, waitedMs };
  if (before < first) {
    // Unplugged and plugged in again.
    metrics.countFirst = first;
    metrics.replugged = true;
  }
  return { status: "PASS", metrics };
}

/** For the SD card slot, the first baseline with the larger `sdMedia` of both; otherwise the first unchanged. */
export function mergeSdBaseline(code, first, second) {
  if (code !== "DESKTOP_PORT_SDCARD" || second === undefined || second === null) return first;
  const a = counterOf(first, "sdMedia");
  const b = counterOf(second, "sdMedia");
  if (b === undefined) return first;
  return { ...first, sdMedia: a === undefined ? b : Math.max(a, b) };
}

/** Next low-water state {`low`, `pending`} after reading `count`. */
export function updateLowWater(state, count) {
  const { low, pending = null } = state;
  if (count >= low) return { low, pending: null };
  if (count === pending) return { low: count, pending: null };
  return { low, pending: count };
}

/** The dashboard group of a test code: "AUTO", "GUIDED", "PORTS" or "COSMETIC". */
export function dashboardGroup(code) {
  const item = catalogueItem(code);
  if (!item) return "GUIDED";
  if (item.section === "COSMETIC") return "COSMETIC";
  if (code.startsWith("DESKTOP_PORT_") || code === "NET_ETHERNET") return "PORTS";
  // The microphone is judged automatically but needs the owner to speak.
  if (item.method === "AUTOMATIC" && code !== "AUDIO_MICROPHONE") return "AUTO";
  return "GUIDED";
}

const CONTINUITY_WORDS = ["iphone", "ipad", "desk view", "continuity"];

/** Whether a camera label names a phone, tablet or desk-view camera. */
export function isContinuityCamera(label) {
  if (typeof label !== "string") return false;
  const lower = label.toLowerCase();
  return CONTINUITY_WORDS.some((word) => lower.includes(word));
}
