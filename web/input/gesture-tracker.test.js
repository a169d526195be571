import { test } from "node:test";
import assert from "node:assert/strict";
import { GestureTracker } from "./gesture-tracker.js";
import { evidenceFailure } from "../engine/evidence.js";

const nativeRecord = (pinchSeen, swipeSeen) => ({
  present: true, source: "MAC_NSTOUCH", cols: 8, rows: 5, touched: [], touchedCount: 0, aspect: 1.6,
  reports: 64, events: 90, maxContacts: 2, contacts: [[0.4, 0.5], [0.6, 0.5]],
  pinchSeen, pinchIn: pinchSeen, pinchOut: false, swipeSeen, swipeLeft: swipeSeen, swipeRight: false, error: null,
});

test("wheel events: horizontal distance makes the swipe, control-wheel the pinch", () => {
  const cases = [
    // [name, wheels [dx, dy, ctrl], swipe, pinch, maxAbsDeltaX]
    ["15, 15, 10 sideways", [[15, 2, false], [-15, 0, false], [10, 1, false]], true, false, 15],
    ["15, 15 sideways only", [[15, 2, false], [15, 0, false]], false, false, 15],
    ["30 with a vertical 35 adds nothing", [[30, 35, false], [10, 0, false]], false, false, 30],
    ["equal deltas add nothing", [[40, 40, false]], false, false, 40],
    ["control-wheel with a vertical delta", [[0, 3, true]], false, true, 0],
    ["control-wheel without a vertical delta", [[5, 0, true]], false, false, 0],
    ["non-finite deltas count as 0", [[NaN, Infinity, false]], false, false, 0],
  ];
  for (const [name, wheels, swipe, pinch, maxDx] of cases) {
    const tracker = new GestureTracker();
    for (const [dx, dy, ctrl] of wheels) tracker.wheel(dx, dy, ctrl);
    assert.equal(tracker.swipeOk, swipe, name);
    assert.equal(tracker.pinchOk, pinch, name);
    assert.equal(tracker.maxAbsDeltaX, maxDx, name);
    assert.equal(tracker.wheelEvents, wheels.length, name);
  }
  const third = new GestureTracker();
  third.wheel(15, 0, false);
  third.wheel(15, 0, false);
  assert.equal(third.horizontalScrollSeen, false);
  third.wheel(10, 0, false);
  assert.equal(third.horizontalScrollSeen, true, "the swipe is set at the third event");
});

test("gesture and viewport scales: more than 5 % away from 1 is a pinch", () => {
  const cases = [
    [1.05, false],
    [0.95, false],
    [1.06, true],
    [0.94, true],
    [1, false],
    [NaN, false],
  ];
  for (const [scale, pinch] of cases) {
    const a = new GestureTracker();
    a.gesture(scale);
    assert.equal(a.pinchOk, pinch, `gesture ${scale}`);
    assert.equal(a.gestureEvents, 1);
    const b = new GestureTracker();
    b.viewportZoom(scale);
    assert.equal(b.pinchOk, pinch, `viewport ${scale}`);
    assert.equal(b.viewportZoomEvents, 1);
  }
});

test("a native record decides; the page's own events then only count", () => {
  const tracker = new GestureTracker();
  tracker.setNative({ present: false, pinchSeen: true, swipeSeen: true });
  assert.equal(tracker.native, null, "an absent record is ignored");
  tracker.setNative(nativeRecord(false, false));
  tracker.wheel(0, 4, true);
  tracker.gesture(1.3);
  tracker.wheel(50, 0, false);
  assert.equal(tracker.ctrlWheelEvents, 1);
  assert.deepEqual([tracker.pinchOk, tracker.swipeOk, tracker.complete], [false, false, false]);
  tracker.setNative(nativeRecord(true, false));
  assert.deepEqual([tracker.pinchOk, tracker.swipeOk, tracker.complete], [true, false, false]);
  tracker.setNative(nativeRecord(true, true));
  assert.equal(tracker.complete, true);
  assert.deepEqual(tracker.metrics(), {
    pinchSeen: true,
    horizontalScrollSeen: true,
    wheelEvents: 2,
    ctrlWheelEvents: 1,
    gestureEvents: 1,
    viewportZoomEvents: 0,
    maxAbsDeltaX: 50,
    surfaceSource: "MAC_NSTOUCH",
    nativePinch: true,
    nativeSwipe: true,
    maxContacts: 2,
    touchpadReports: 64,
  });
  assert.equal(evidenceFailure("DESKTOP_TRACKPAD_GESTURE", tracker.metrics()), null);
});

test("metrics without a native record, with the largest sideways delta rounded", () => {
  const tracker = new GestureTracker();
  tracker.wheel(-12.6, 1, false);
  tracker.gesture(1.2);
  assert.deepEqual(tracker.metrics(), {
    pinchSeen: true,
    horizontalScrollSeen: false,
    wheelEvents: 1,
    ctrlWheelEvents: 0,
    gestureEvents: 1,
    viewportZoomEvents: 0,
    maxAbsDeltaX: 13,
  });
  assert.equal(evidenceFailure("DESKTOP_TRACKPAD_GESTURE", tracker.metrics()), "GESTURES_INCOMPLETE");
});
