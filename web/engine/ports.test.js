import { test } from "node:test";
import assert from "node:assert/strict";
import {
  dashboardGroup,
  detectAttach,
  isContinuityCamera,
  mergeSdBaseline,
  portCounterKeys,
  portSnapshotKinds,
  updateLowWater,
} from "./ports.js";

const snap = (counts) => ({ usbDevices: 0, externalDisplays: 0, sdMedia: 0, headphones: 0, ethernetLinksUp: 0, ...counts });

test("port tables", () => {
  assert.deepEqual({ ...portSnapshotKinds }, {
    DESKTOP_PORT_USB: "usb",
    DESKTOP_PORT_DISPLAY: "display",
    DESKTOP_PORT_SDCARD: "sdcard",
    DESKTOP_PORT_AUDIO: "audio",
    NET_ETHERNET: "ethernet",
  });
  assert.deepEqual({ ...portCounterKeys }, {
    DESKTOP_PORT_USB: "usbDevices",
    DESKTOP_PORT_DISPLAY: "externalDisplays",
    DESKTOP_PORT_SDCARD: "sdMedia",
    DESKTOP_PORT_AUDIO: "headphones",
    NET_ETHERNET: null,
  });
});

const attachCases = [
  [
    "rise over the baseline",
    ["DESKTOP_PORT_USB", snap({ usbDevices: 2 }), snap({ usbDevices: 3 }), 1400, undefined],
    { status: "PASS", metrics: { attachObserved: true, countBefore: 2, countAfter: 3, waitedMs: 1400 } },
  ],
  ["no rise", ["DESKTOP_PORT_USB", snap({ usbDevices: 2 }), snap({ usbDevices: 2 }), 700, 2], null],
  ["a fall", ["DESKTOP_PORT_AUDIO", snap({ headphones: 1 }), snap({ headphones: 0 }), 700, 1], null],
  [
    "replugged below the baseline",
    ["DESKTOP_PORT_USB", snap({ usbDevices: 2 }), snap({ usbDevices: 2 }), 2100, 1],
    { status: "PASS", metrics: { attachObserved: true, countBefore: 1, countAfter: 2, waitedMs: 2100, countFirst: 2, replugged: true } },
  ],
  [
    "low-water above the baseline is ignored",
    ["DESKTOP_PORT_DISPLAY", snap({ externalDisplays: 0 }), snap({ externalDisplays: 1 }), 700, 5],
    { status: "PASS", metrics: { attachObserved: true, countBefore: 0, countAfter: 1, waitedMs: 700 } },
  ],
  ["Ethernet has no counter", ["NET_ETHERNET", snap({}), snap({ ethernetLinksUp: 1 }), 700, 0], null],
  ["unknown code", ["DESKTOP_CPU", snap({}), snap({ usbDevices: 9 }), 700, 0], null],
  ["unreadable current counter", ["DESKTOP_PORT_USB", snap({}), {}, 700, 0], null],
  ["unreadable baseline counter", ["DESKTOP_PORT_USB", null, snap({ usbDevices: 1 }), 700, 0], null],
];

for (const [name, args, expected] of attachCases) {
  test(`detectAttach: ${name}`, () => {
    assert.deepEqual(detectAttach(...args), expected);
  });
}

// Replays a port page's polling: each reading first through detectAttach with
// the current low, then, when it does not pass, through updateLowWater.
function poll(code, baseline, readings) {
  const key = portCounterKeys[code];
  let state = { low: baseline[key], pending: null };
  const lows = [];
  for (const [i, value] of readings.entries()) {
    const found = detectAttach(code, baseline, snap({ [key]: value }), (i + 1) * 700, state.low);
    if (found) return { found, lows };
    state = updateLowWater(state, value);
    lows.push(state.low);
  }
  return { found: null, lows };
}

test("polling: a stick already in, unplugged (read twice) and plugged again passes as replugged", () => {
  const { found, lows } = poll("DESKTOP_PORT_USB", snap({ usbDevices: 2 }), [1, 1, 2]);
  assert.deepEqual(lows, [2, 1]);
  assert.deepEqual(found.metrics, {
    attachObserved: true, countBefore: 1, countAfter: 2, waitedMs: 2100, countFirst: 2, replugged: true,
  });
});

test("polling: one stray low reading never lowers the mark", () => {
  const { found, lows } = poll("DESKTOP_PORT_USB", snap({ usbDevices: 2 }), [1, 2, 1, 2]);
  assert.equal(found, null);
  assert.deepEqual(lows, [2, 2, 2, 2]);
});

const lowWaterCases = [
  ["equal to low clears pending", { low: 2, pending: 1 }, 2, { low: 2, pending: null }],
  ["above low clears pending", { low: 2, pending: 1 }, 3, { low: 2, pending: null }],
  ["first lower reading becomes pending", { low: 2, pending: null }, 1, { low: 2, pending: 1 }],
  ["second equal lower reading lowers the mark", { low: 2, pending: 1 }, 1, { low: 1, pending: null }],
  ["a different lower reading replaces pending", { low: 3, pending: 1 }, 2, { low: 3, pending: 2 }],
  ["zero twice", { low: 1, pending: 0 }, 0, { low: 0, pending: null }],
];

for (const [name, state, count, expected] of lowWaterCases) {
  test(`updateLowWater: ${name}`, () => {
    const before = structuredClone(state);
    assert.deepEqual(updateLowWater(state, count), expected);
    assert.deepEqual(state, before);
  });
}

test("mergeSdBaseline", () => {
  const first = snap({ sdMedia: 0, usbDevices: 3 });
  const second = snap({ sdMedia: 1, usbDevices: 9 });
  assert.deepEqual(mergeSdBaseline("DESKTOP_PORT_SDCARD", first, second), { ...first, sdMedia: 1 });
  assert.deepEqual(mergeSdBaseline("DESKTOP_PORT_SDCARD", snap({ sdMedia: 2 }), snap({ sdMedia: 1 })).sdMedia, 2);
  assert.equal(mergeSdBaseline("DESKTOP_PORT_SDCARD", first, null), first);
  assert.equal(mergeSdBaseline("DESKTOP_PORT_SDCARD", first, undefined), first);
  assert.equal(mergeSdBaseline("DESKTOP_PORT_USB", first, second), first);
  assert.equal(first.sdMedia, 0);
});

const groups = [
  ["DESKTOP_CPU", "AUTO"],
  ["NET_BLUETOOTH", "AUTO"],
  ["AUDIO_MICROPHONE", "GUIDED"],
  ["DESKTOP_KEYBOARD", "GUIDED"],
  ["DISPLAY_COLORS", "GUIDED"],
  ["DESKTOP_PORT_USB", "PORTS"],
  ["DESKTOP_PORT_AUDIO", "PORTS"],
  ["NET_ETHERNET", "PORTS"],
  ["COSMETIC_DESKTOP_HINGE", "COSMETIC"],
  ["COSMETIC_LIQUID", "COSMETIC"],
  ["NOT_IN_CATALOGUE", "GUIDED"],
  ["DESKTOP_PORT_FAKE", "GUIDED"],
  [undefined, "GUIDED"],
];

for (const [code, group] of groups) {
  test(`dashboardGroup(${code}) = ${group}`, () => {
    assert.equal(dashboardGroup(code), group);
  });
}

const cameras = [
  ["FaceTime HD Camera", false],
  ["Nam's iPhone Camera", true],
  ["IPAD CAMERA", true],
  ["Desk View Camera", true],
  ["DESK VIEW", true],
  ["Continuity Camera", true],
  ["Logitech BRIO", false],
  ["", false],
  [null, false],
];

for (const [label, expected] of cameras) {
  test(`isContinuityCamera(${JSON.stringify(label)}) = ${expected}`, () => {
    assert.equal(isContinuityCamera(label), expected);
  });
}
