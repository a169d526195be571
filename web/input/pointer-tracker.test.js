import { test } from "node:test";
import assert from "node:assert/strict";
import { PointerTracker } from "./pointer-tracker.js";
import { evidenceFailure } from "../engine/evidence.js";

const presentRecord = (touched, extra = {}) => ({
  present: true,
  source: "MAC_NSTOUCH",
  cols: 8,
  rows: 5,
  touched: Array.from({ length: 40 }, (_, i) => i < touched),
  touchedCount: touched,
  aspect: 1.6,
  reports: 120,
  events: 300,
  maxContacts: 2,
  contacts: [],
  pinchSeen: false,
  pinchIn: false,
  pinchOut: false,
  swipeSeen: false,
  swipeLeft: false,
  swipeRight: false,
  error: null,
  ...extra,
});

test("zoneOf places points in a cols x rows grid, clamping the outside to the edges", () => {
  const cases = [
    // [cols, rows, x, y, w, h, zone]
    [3, 3, 0, 0, 300, 300, 0],
    [3, 3, 299, 0, 300, 300, 2],
    [3, 3, 150, 150, 300, 300, 4],
    [3, 3, 299.9, 299.9, 300, 300, 8],
    [3, 3, 300, 300, 300, 300, 8],
    [3, 3, -50, 400, 300, 300, 6],
    [12, 7, 999, 0, 1000, 700, 11],
    [12, 7, 0, 699, 1000, 700, 72],
    [12, 7, 500, 350, 1000, 700, 3 * 12 + 6],
    // An area of zero size is taken as 1 px so nothing divides by zero.
    [3, 3, 0.5, 0.5, 0, 0, 4],
    [3, 3, 5, 5, 0, 0, 8],
  ];
  for (const [cols, rows, x, y, w, h, zone] of cases) {
    assert.equal(new PointerTracker(cols, rows).zoneOf(x, y, w, h), zone, `${cols}x${rows} (${x}, ${y}) in ${w}x${h}`);
  }
  assert.deepEqual([new PointerTracker().cols, new PointerTracker().rows], [3, 3]);
});

test("a fast jump marks every zone on the straight line between the two samples", () => {
  const tracker = new PointerTracker(12, 7);
  tracker.move(5, 5, 1200, 700);
  tracker.move(1195, 5, 1200, 700);
  assert.deepEqual([...tracker.visited].sort((a, b) => a - b), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
  // The diagonal from the top-right to the bottom-left corner.
  tracker.move(5, 695, 1200, 700);
  for (const zone of [11, 6 * 12]) assert.ok(tracker.visited.has(zone));
  assert.ok(tracker.visited.size > 12 + 6, "the diagonal crossed zones on every row");
  assert.equal(tracker.moves, 3);

  // After a lift the next sample starts afresh: nothing joins the gap.
  const lifted = new PointerTracker(12, 7);
  lifted.move(5, 5, 1200, 700);
  lifted.lift();
  lifted.move(1195, 695, 1200, 700);
  assert.deepEqual([...lifted.visited].sort((a, b) => a - b), [0, 83]);
});

test("a drag needs 150 px from where the button went down, with the button held", () => {
  const cases = [
    // [name, steps, dragSeen]
    ["149 px held", [["down", 100, 100], ["move", 249, 100, true]], false],
    ["150 px held", [["down", 100, 100], ["move", 250, 100, true]], true],
    ["150 px diagonal held", [["down", 0, 0], ["move", 90, 120, true]], true],
    ["150 px but released", [["down", 100, 100], ["move", 250, 100, false]], false],
    ["released midway clears the start", [["down", 100, 100], ["move", 120, 100, false], ["move", 260, 100, true]], false],
    ["button up clears the start", [["down", 100, 100], ["up"], ["move", 300, 100, true]], false],
    ["held without a down", [["move", 0, 0, true], ["move", 400, 0, true]], false],
  ];
  for (const [name, steps, expected] of cases) {
    const tracker = new PointerTracker(12, 7);
    for (const [op, x, y, pressed] of steps) {
      if (op === "down") tracker.down(x, y);
      else if (op === "up") tracker.up();
      else tracker.move(x, y, 1200, 700, pressed);
    }
    assert.equal(tracker.dragSeen, expected, name);
  }
});

test("clicks and wheels: a control-click is neither button", () => {
  const cases = [
    // [button, ctrl, left, right]
    [0, false, 1, 0],
    [0, true, 0, 0],
    [2, false, 0, 1],
    [2, true, 0, 1],
    [1, false, 0, 0],
    [3, false, 0, 0],
  ];
  for (const [button, ctrl, left, right] of cases) {
    const tracker = new PointerTracker();
    tracker.click(button, ctrl);
    assert.deepEqual([tracker.leftClicks, tracker.rightClicks], [left, right], `button ${button} ctrl ${ctrl}`);
  }
  const tracker = new PointerTracker();
  tracker.wheel(0);
  assert.deepEqual([tracker.scrolledUp, tracker.scrolledDown], [false, false]);
  tracker.wheel(-3);
  assert.deepEqual([tracker.scrolledUp, tracker.scrolledDown], [true, false]);
  tracker.wheel(4);
  assert.deepEqual([tracker.scrolledUp, tracker.scrolledDown], [true, true]);
});

function doEverythingButZones(tracker) {
  tracker.click(0);
  tracker.click(2);
  tracker.wheel(-1);
  tracker.wheel(1);
  tracker.down(0, 0);
  tracker.move(0, 200, 300, 300, true);
}

test("completion in grid mode needs every zone and every action", () => {
  const tracker = new PointerTracker(3, 3);
  doEverythingButZones(tracker);
  assert.equal(tracker.complete, false);
  for (let row = 0; row < 3; row += 1) {
    tracker.lift();
    tracker.move(0, row * 100 + 50, 300, 300);
    tracker.move(299, row * 100 + 50, 300, 300);
  }
  assert.equal(tracker.gridComplete, true);
  assert.equal(tracker.complete, true);

  const missing = [
    ["no left click", (t) => (t.leftClicks = 0)],
    ["no right click", (t) => (t.rightClicks = 0)],
    ["no scroll up", (t) => (t.scrolledUp = false)],
    ["no scroll down", (t) => (t.scrolledDown = false)],
    ["no drag", (t) => (t.dragSeen = false)],
    ["a zone missing", (t) => t.visited.delete(4)],
  ];
  for (const [name, undo] of missing) {
    const copy = Object.assign(new PointerTracker(3, 3), structuredClone({ ...tracker }));
    copy.visited = new Set(tracker.visited);
    undo(copy);
    assert.equal(copy.complete, false, name);
  }
});

test("surface mode: only present records count, and only a full surface completes", () => {
  const cases = [
    // [name, records, surfaceMode, surfaceComplete]
    ["nothing", [], false, false],
    ["an absent record", [{ present: false, cols: 0, rows: 0, touchedCount: 0 }], false, false],
    ["partly touched", [presentRecord(39)], true, false],
    ["fully touched", [presentRecord(40)], true, true],
    ["absent after present keeps the surface", [presentRecord(40), { present: false }], true, true],
    ["a grid of 0 cells never completes", [presentRecord(0, { cols: 0, rows: 0, touched: [] })], true, false],
    ["a grid of 0 rows never completes", [presentRecord(0, { cols: 8, rows: 0, touched: [] })], true, false],
  ];
  for (const [name, records, mode, complete] of cases) {
    const tracker = new PointerTracker(12, 7);
    for (const record of records) tracker.setSurface(record);
    assert.equal(tracker.surfaceMode, mode, name);
    assert.equal(tracker.surfaceComplete, complete, name);
    // In surface mode the screen zones play no part in the grid check.
    assert.equal(tracker.gridComplete, complete, name);
  }
});

test("metrics: the grid keys, the surface keys and the page's extras, in order", () => {
  const grid = new PointerTracker(12, 7);
  grid.move(10, 10, 1200, 700);
  grid.click(0);
  grid.extra = { touchEvents: 12, touchFrames: 0 };
  assert.deepEqual(grid.metrics(), {
    zonesTotal: 84,
    zonesVisited: 1,
    grid: "12x7",
    leftClicks: 1,
    rightClicks: 0,
    scrolledUp: false,
    scrolledDown: false,
    dragSeen: false,
    moves: 1,
    touchEvents: 12,
    touchFrames: 0,
  });
  assert.deepEqual(Object.keys(grid.metrics()).slice(0, 9), [
    "zonesTotal", "zonesVisited", "grid", "leftClicks", "rightClicks", "scrolledUp", "scrolledDown", "dragSeen", "moves",
  ]);

  const surface = new PointerTracker(12, 7);
  surface.setSurface(presentRecord(17));
  assert.deepEqual(surface.metrics(), {
    zonesTotal: 84,
    zonesVisited: 0,
    grid: "12x7",
    leftClicks: 0,
    rightClicks: 0,
    scrolledUp: false,
    scrolledDown: false,
    dragSeen: false,
    moves: 0,
    surfaceSource: "MAC_NSTOUCH",
    surfaceGrid: "8x5",
    surfaceCellsTotal: 40,
    surfaceCellsTouched: 17,
    maxContacts: 2,
    touchpadReports: 120,
  });
});

test("the metrics of a complete run satisfy the trackpad evidence rule in both modes", () => {
  const grid = new PointerTracker(12, 7);
  doEverythingButZones(grid);
  for (let row = 0; row < 7; row += 1) {
    grid.lift();
    grid.move(0, row * 100 + 50, 1200, 700);
    grid.move(1199, row * 100 + 50, 1200, 700);
  }
  assert.equal(grid.complete, true);
  assert.equal(evidenceFailure("DESKTOP_TRACKPAD", grid.metrics()), null);

  const surface = new PointerTracker(12, 7);
  doEverythingButZones(surface);
  surface.setSurface(presentRecord(40));
  assert.equal(surface.complete, true);
  assert.equal(evidenceFailure("DESKTOP_TRACKPAD", surface.metrics()), null);
  surface.setSurface(presentRecord(39));
  assert.equal(evidenceFailure("DESKTOP_TRACKPAD", surface.metrics()), "SURFACE_INCOMPLETE");
});
