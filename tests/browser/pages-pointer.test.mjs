// The pointer, gesture and Force Touch pages in the real page: pointer moves,
// clicks, scrolls and drags made with the browser's own mouse, trackpad
// snapshots answered by a scripted `touchpad_start` / `touchpad_poll`, the
// pointer held inside the drawing by warps, and the web view's force and
// gesture events (which this browser engine does not make) dispatched the
// way the engine would deliver them. Every recorded result is checked for
// its exact metric keys and against the result validator.
import { test, before, after, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { localizedTexts } from "../../web/texts/index.js";
import { validateResult } from "../../web/engine/validator.js";
import { startHarness, FakeBackend, readFixture, screenshot, storedSession, sessionKey } from "./lib/page-harness.mjs";

const report = readFixture("macbook-pro-m1pro.json");
const en = localizedTexts.en;
const PLAN = ["DESKTOP_TRACKPAD", "DESKTOP_TRACKPAD_GESTURE", "DESKTOP_TRACKPAD_FORCE"];

const GRID_KEYS = [
  "zonesTotal", "zonesVisited", "grid", "leftClicks", "rightClicks", "scrolledUp", "scrolledDown", "dragSeen", "moves",
];
const SURFACE_KEYS = ["surfaceSource", "surfaceGrid", "surfaceCellsTotal", "surfaceCellsTouched", "maxContacts", "touchpadReports"];
const GESTURE_KEYS = [
  "pinchSeen", "horizontalScrollSeen", "wheelEvents", "ctrlWheelEvents", "gestureEvents", "viewportZoomEvents", "maxAbsDeltaX",
];
const GESTURE_NATIVE_KEYS = ["surfaceSource", "nativePinch", "nativeSwipe", "maxContacts", "touchpadReports"];
const FORCE_KEYS = [
  "clickSeen", "forceClickSeen", "maxForce", "forceEvents", "cornersTotal", "cornersClicked", "cornersForceClicked",
  "cornersMissing", "cornerMaxForce", "positionVerified",
];

// The two forms of the touch snapshot, as the native side writes them.
function present(touched, extra = {}) {
  return {
    present: true, source: "MAC_NSTOUCH", cols: 8, rows: 5,
    touched: Array.from({ length: 40 }, (_, i) => i < touched), touchedCount: touched,
    aspect: 1.6, reports: 30 + touched, events: 80, maxContacts: 1, contacts: [],
    pinchSeen: false, pinchIn: false, pinchOut: false, swipeSeen: false, swipeLeft: false, swipeRight: false, error: null,
    ...extra,
  };
}
function absent(reports = 0, events = 0) {
  return {
    present: false, source: null, cols: 0, rows: 0, touched: [], touchedCount: 0, aspect: 0, reports, events,
    maxContacts: 0, contacts: [], pinchSeen: false, pinchIn: false, pinchOut: false,
    swipeSeen: false, swipeLeft: false, swipeRight: false, error: null,
  };
}

// A fresh page for every test, on its dashboard, so that a test that fails
// half-way leaves nothing behind for the next; each test scripts the
// trackpad commands it needs.
let harness;
let check;
before(async () => {
  harness = await startHarness();
});
beforeEach(async () => {
  const backend = new FakeBackend();
  const session = storedSession({ plan: PLAN, capabilities: report.capabilities });
  const opened = await harness.open({
    report, backend, locale: "en-US",
    storage: { "mv.locale": "en", [sessionKey]: JSON.stringify(session) },
  });
  await opened.page.waitForSelector(`li[data-code="${PLAN[0]}"]`);
  await installEngineEvents(opened.page);
  check = { ...opened, backend };
});
afterEach(async () => {
  await check?.context.close();
  check = null;
});
after(async () => {
  await harness?.close();
});

const defaultNative = {
  touchpad_start: () => absent(),
  touchpad_poll: () => absent(),
  pointer_confine: (args) => (args.on ? "WARP" : "NONE"),
  pointer_warp: () => true,
};

// The test's page on its dashboard, with `native` answering the
// trackpad and pointer commands; `calls` holds this test's calls only.
async function openCheck(native = {}) {
  const { page, handlers, backend } = check;
  await page.waitForSelector("#review");
  Object.assign(handlers, defaultNative, native);
  const from = check.calls.length;
  return {
    page,
    backend,
    errors: check.errors,
    calls: () => check.calls.slice(from),
    base: backend.results.length,
  };
}

// Chromium makes neither WebKit's force events nor its gesture events, and
// an event made by a script is never trusted, which the pages rightly
// ignore. Listeners of those event types therefore see an event marked
// `fromEngine` as the engine would deliver it (trusted); every other
// dispatched event stays untrusted.
async function installEngineEvents(page) {
  await page.evaluate(() => {
    const add = EventTarget.prototype.addEventListener;
    const remove = EventTarget.prototype.removeEventListener;
    const wrapped = new WeakMap();
    const engineTypes = /^(webkitmouseforce|gesture)/;
    const engineView = (event) =>
      new Proxy(event, {
        get(target, key) {
          if (key === "isTrusted") return true;
          const value = Reflect.get(target, key, target);
          return typeof value === "function" ? value.bind(target) : value;
        },
      });
    const wrap = (listener) => {
      if (!wrapped.has(listener)) {
        wrapped.set(listener, function (event) {
          return listener.call(this, event.fromEngine ? engineView(event) : event);
        });
      }
      return wrapped.get(listener);
    };
    EventTarget.prototype.addEventListener = function (type, listener, options) {
      const real = typeof listener === "function" && engineTypes.test(type) ? wrap(listener) : listener;
      return add.call(this, type, real, options);
    };
    EventTarget.prototype.removeEventListener = function (type, listener, options) {
      const real = typeof listener === "function" && wrapped.has(listener) ? wrapped.get(listener) : listener;
      return remove.call(this, type, real, options);
    };
    // Dispatches `type` on the element under `selector` (or the window);
    // answers whether its default was prevented.
    window.__fire = (selector, type, props = {}, fromEngine = true) => {
      const target = selector ? document.querySelector(selector) : window;
      const event = type.startsWith("gesture")
        ? new UIEvent(type, { bubbles: true, cancelable: true })
        : new MouseEvent(type, { bubbles: true, cancelable: true, button: 0 });
      for (const [key, value] of Object.entries(props)) Object.defineProperty(event, key, { value });
      if (fromEngine) event.fromEngine = true;
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
  });
}

const fire = (page, selector, type, props, fromEngine) =>
  page.evaluate(([s, t, p, f]) => window.__fire(s, t, p, f), [selector, type, props ?? {}, fromEngine ?? true]);

async function runItem(page, code) {
  await page.locator(`li[data-code="${code}"] .item-main`).click();
}

async function waitUntil(condition) {
  const deadline = Date.now() + 8000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Waits for the number of recorded results to reach `count` (counted from
// the test's start when `base` is given); answers that result.
async function recorded(backend, count, base = 0) {
  count += base;
  const deadline = Date.now() + 8000;
  while (backend.results.length < count) {
    if (Date.now() > deadline) throw new Error(`no result ${count} recorded`);
    await new Promise((r) => setTimeout(r, 30));
  }
  return backend.results[count - 1];
}

function assertValid(result, keys) {
  assert.deepEqual(Object.keys(result.metrics), keys);
  assert.deepEqual(validateResult(result, Date.now()), []);
}

const cls = async (page, selector) => (await page.locator(selector).getAttribute("class")) ?? "";

async function box(page, selector) {
  const b = await page.locator(selector).boundingBox();
  return { ...b, right: b.x + b.width, bottom: b.y + b.height, cx: b.x + b.width / 2, cy: b.y + b.height / 2 };
}

test("pointer page on the screen grid: sweep, clicks, scrolls and a drag give PASS", async () => {
  const { page, backend, errors, calls, base } = await openCheck({
    touchpad_start: () => {
      throw "Command touchpad_start not found";
    },
  });
  const startedAt = Date.now();
  await runItem(page, "DESKTOP_TRACKPAD");
  await page.waitForSelector("#pointer-overlay .gridpad");
  assert.equal(await page.locator(".gcell").count(), 84);
  // A failed start is no record: grid mode, with the hint of a portable Mac.
  assert.equal(await page.locator("#pointer-nosurface").innerText(), en.v2.pNoSurface);
  assert.equal(await page.locator("#pointer-confine").isHidden(), true);
  const pad = await box(page, ".padarea");
  const panel = await box(page, ".sidepanel");

  // Moving up and down the side panel credits no zone.
  await page.mouse.move(panel.cx, panel.y + 20);
  await page.mouse.move(panel.cx, panel.bottom - 20, { steps: 4 });
  assert.equal(await page.locator("#pointer-progress").innerText(), "0/84");

  // One fast jump per row crosses all twelve zones of that row.
  for (let row = 0; row < 7; row += 1) {
    const y = pad.y + ((row + 0.5) * pad.height) / 7;
    await page.mouse.move(pad.x + 3, y);
    await page.mouse.move(pad.right - 3, y);
  }
  assert.equal(await page.locator("#pointer-progress").innerText(), "84/84");
  assert.equal(await page.locator(".gcell.on").count(), 84);
  assert.match(await cls(page, "#check-grid"), /\bok\b/);

  // A control-click counts as neither button.
  await page.keyboard.down("Control");
  await page.mouse.click(pad.cx, pad.cy);
  await page.keyboard.up("Control");
  assert.doesNotMatch(await cls(page, "#check-left"), /\bok\b/);
  await page.mouse.click(pad.cx, pad.cy);
  await page.mouse.click(pad.cx, pad.cy, { button: "right" });
  assert.match(await cls(page, "#check-left"), /\bok\b/);
  assert.match(await cls(page, "#check-right"), /\bok\b/);
  await page.mouse.wheel(0, -120);
  assert.equal(await page.locator("#check-scroll").innerText(), `${en.v2.pScroll} (↑✓ ↓)`);
  await page.mouse.wheel(0, 120);
  assert.equal(await page.locator("#check-scroll").innerText(), `${en.v2.pScroll} (↑✓ ↓✓)`);

  // A 149 px drag is not enough; 200 px is. The test lasts the 2 s a person needs.
  await page.mouse.move(pad.x + 100, pad.cy);
  await page.mouse.down();
  await page.mouse.move(pad.x + 249, pad.cy, { steps: 3 });
  await page.mouse.up();
  assert.doesNotMatch(await cls(page, "#check-drag"), /\bok\b/);
  await screenshot(page, "pages-pointer-grid");
  await page.waitForTimeout(Math.max(0, 2100 - (Date.now() - startedAt)));
  await page.mouse.move(pad.x + 100, pad.cy);
  await page.mouse.down();
  await page.mouse.move(pad.x + 300, pad.cy, { steps: 4 });
  await page.mouse.up();

  const result = await recorded(backend, 1, base);
  assert.equal(result.testCode, "DESKTOP_TRACKPAD");
  assert.equal(result.status, "PASS");
  assertValid(result, GRID_KEYS);
  assert.equal(result.metrics.zonesVisited, 84);
  assert.equal(result.metrics.grid, "12x7");
  // The plain click and the two drags' presses; not the control-click.
  assert.deepEqual([result.metrics.leftClicks, result.metrics.rightClicks], [3, 1]);
  assert.equal(result.metrics.dragSeen, true);
  await page.waitForSelector("#review");
  assert.equal(await page.locator("#pointer-overlay").count(), 0);
  assert.equal(calls().some((c) => c.cmd === "pointer_confine" && c.args.on === true), false, "the grid never confines");
  assert.deepEqual(errors, []);
});

test("pointer page waiting for the first touch: the grid, a skip, then the surface at the first touch", async () => {
  let starts = 0;
  let snapshot = absent(0, 7);
  const { page, backend, errors, calls, base } = await openCheck({
    touchpad_start: () => (starts++ < 2 ? absent(0, 7) : present(0, { aspect: 0 })),
    touchpad_poll: () => snapshot,
    pointer_confine: (args) => (args.on ? "NONE" : "NONE"),
  });

  // First run: a portable Mac whose trackpad sent nothing yet. Skip.
  await runItem(page, "DESKTOP_TRACKPAD");
  await page.waitForSelector("#pointer-overlay .gridpad");
  assert.equal(await page.locator("#pointer-nosurface").innerText(), en.v2.pNoSurface);
  await page.click("#pointer-skip");
  const skipped = await recorded(backend, 1, base);
  assert.deepEqual([skipped.status, skipped.reasonCode], ["NOT_TESTED", "SKIPPED_BY_USER"]);
  assert.deepEqual(Object.keys(skipped.metrics), [...GRID_KEYS, "touchEvents", "touchFrames"]);
  assert.deepEqual([skipped.metrics.touchEvents, skipped.metrics.touchFrames], [7, 0]);
  assert.deepEqual(validateResult(skipped, Date.now()), []);

  // Second run: the first touch starts the page over on the real surface.
  await page.waitForSelector("#review");
  await runItem(page, "DESKTOP_TRACKPAD");
  await page.waitForSelector("#pointer-overlay .gridpad");
  snapshot = present(3);
  await page.waitForSelector("#pointer-overlay .tpad");
  assert.equal(await page.locator("#pointer-overlay").count(), 1);
  // An aspect of 0 draws the pad at 1.6.
  assert.match(await page.locator(".tpad").getAttribute("style"), /aspect-ratio: 1\.6( \/ 1)?;/);
  assert.equal(calls().filter((c) => c.cmd === "touchpad_start").length, 3);
  // The system confines nothing here ("NONE"): no hint and no button.
  assert.equal(await page.locator("#pointer-hint").innerText(), "");
  assert.equal(await page.locator("#pointer-confine").isHidden(), true);
  await page.waitForFunction(() => document.getElementById("pointer-progress").textContent === "3/40");
  // Back leaves without a result.
  await page.click("#pointer-back");
  await page.waitForSelector("#review");
  assert.equal(backend.results.length, base + 1);
  assert.deepEqual(errors, []);
});

test("gesture page: page events alone, then the native capture deciding", async () => {
  let snapshot = present(0, { contacts: [[0.4, 0.5], [0.6, 0.5]], maxContacts: 2 });
  let withSurface = false;
  // A slow poll: the page never has two of them outstanding.
  let outstanding = 0;
  let mostOutstanding = 0;
  const { page, backend, errors, calls, base } = await openCheck({
    touchpad_start: () => (withSurface ? present(0, { aspect: 4.2 }) : absent(12, 40)),
    touchpad_poll: async () => {
      outstanding += 1;
      mostOutstanding = Math.max(mostOutstanding, outstanding);
      await new Promise((r) => setTimeout(r, 160));
      outstanding -= 1;
      return withSurface ? snapshot : absent(12, 40);
    },
  });

  // Event-only mode: wheel events and the engine's gesture events.
  const startedAt = Date.now();
  await runItem(page, "DESKTOP_TRACKPAD_GESTURE");
  await page.waitForSelector(".testcard .gesture");
  assert.equal(await page.locator(".testcard .hint").innerText(), en.v2.gestureMacHint);
  const area = await box(page, ".testcard .gesture");
  await page.mouse.move(area.cx, area.cy);
  for (const dx of [15, 15]) await page.mouse.wheel(dx, 0);
  await page.mouse.wheel(30, 35);
  assert.doesNotMatch(await cls(page, "#gesture-swipe"), /\bok\b/);
  // A scale of 1.05 is no pinch; a made-up event does not count at all.
  assert.equal(await fire(page, null, "gesturechange", { scale: 1.05 }), true);
  assert.equal(await fire(page, null, "gesturechange", { scale: 1.5 }, false), true);
  await page.keyboard.down("Control");
  await page.mouse.wheel(0, 4);
  await page.keyboard.up("Control");
  assert.match(await cls(page, "#gesture-pinch"), /\bok\b/);
  assert.equal(
    await page.locator("#gesture-counters").innerText(),
    "wheel 4 · ctrl+wheel 1 · gesture 1 · zoom 0",
  );
  await page.waitForTimeout(Math.max(0, 1100 - (Date.now() - startedAt)));
  await page.mouse.wheel(10, 0);
  const eventOnly = await recorded(backend, 1, base);
  assert.equal(eventOnly.status, "PASS");
  assertValid(eventOnly, GESTURE_KEYS);
  assert.deepEqual(GESTURE_KEYS.map((k) => eventOnly.metrics[k]), [true, true, 5, 1, 1, 0, 30]);

  // Native mode: the capture's flags decide, the page's events only count.
  withSurface = true;
  await page.waitForSelector("#review");
  const nativeStartedAt = Date.now();
  await runItem(page, "DESKTOP_TRACKPAD_GESTURE");
  await page.waitForSelector(".testcard .gesturepad .tpad");
  await page.waitForFunction((t) => document.getElementById("gesture-fingers").textContent === t, en.v2.fingersNow(2));
  assert.equal(await page.locator(".tpdot").count(), 2);
  // An aspect above 3 draws the pad at 3.
  assert.match(await page.locator(".gesturepad .tpad").getAttribute("style"), /aspect-ratio: 3( \/ 1)?;/);
  const pad = await box(page, ".gesturepad .tpad");
  await page.mouse.move(pad.cx, pad.cy);
  await page.keyboard.down("Control");
  await page.mouse.wheel(0, 6);
  await page.keyboard.up("Control");
  await fire(page, null, "gesturechange", { scale: 1.4 });
  await page.waitForTimeout(150);
  assert.doesNotMatch(await cls(page, "#gesture-pinch"), /\bok\b/);
  assert.equal(
    await page.locator("#gesture-counters").innerText(),
    `wheel 1 · ctrl+wheel 1 · gesture 1 · zoom 0 · touchpad 30 · max 2 ${en.v2.fingers}`,
  );
  snapshot = { ...snapshot, pinchSeen: true, pinchOut: true, reports: 55 };
  await page.waitForFunction(() => document.getElementById("gesture-pinch").classList.contains("ok"));
  await screenshot(page, "pages-gesture-native");
  await page.waitForTimeout(Math.max(0, 1000 - (Date.now() - nativeStartedAt)));
  snapshot = { ...snapshot, swipeSeen: true, swipeLeft: true, reports: 70 };
  const native = await recorded(backend, 2, base);
  assert.equal(native.status, "PASS");
  assertValid(native, [...GESTURE_KEYS, ...GESTURE_NATIVE_KEYS]);
  assert.deepEqual(GESTURE_NATIVE_KEYS.map((k) => native.metrics[k]), ["MAC_NSTOUCH", true, true, 2, 70]);

  // "Doesn't work" without a single event.
  snapshot = present(0);
  await page.waitForSelector("#review");
  await runItem(page, "DESKTOP_TRACKPAD_GESTURE");
  await page.waitForSelector(".testcard .gesturepad");
  await page.click("#gesture-problem");
  const problem = await recorded(backend, 3, base);
  assert.deepEqual([problem.status, problem.reasonCode, problem.confirmedBy], ["MANUAL_REVIEW", "NO_GESTURE_EVENTS", "USER"]);
  assertValid(problem, [...GESTURE_KEYS, ...GESTURE_NATIVE_KEYS]);
  assert.ok(calls().filter((c) => c.cmd === "touchpad_poll").length >= 3);
  assert.equal(mostOutstanding, 1);
  assert.deepEqual(errors, []);
});

test("Force Touch page with finger positions: corners from the snapshot, force events, the haptic question", async () => {
  let contacts = [];
  const { page, backend, errors, calls, base } = await openCheck({
    touchpad_start: () => present(0, { aspect: 4.2 }),
    touchpad_poll: () => present(0, { contacts }),
  });
  await runItem(page, "DESKTOP_TRACKPAD_FORCE");
  await page.click("#opt-go");
  await page.waitForSelector("#force-overlay");
  assert.equal(await page.locator("#force-target").innerText(), en.v2.forceMove);
  assert.equal(await page.locator("#force-pad").getAttribute("style"), "aspect-ratio:3");

  const setFinger = async (list, corner) => {
    contacts = list;
    await page.waitForFunction(
      (c) => [...document.querySelectorAll(".fcorner")].filter((t) => t.classList.contains("active")).map((t) => t.dataset.corner).join() === c,
      corner ?? "",
    );
  };

  // Top left: a plain click from the mouse, then a force report of 2.4.
  await setFinger([[0.1, 0.1]], "TL");
  assert.equal(await page.locator("#force-target").innerText(), en.v2.forceAt(en.v2.forceCorner.TL));
  const tl = await box(page, ".fcorner.tl");
  await page.mouse.click(tl.cx, tl.cy);
  assert.match(await cls(page, ".fcorner.tl"), /\bclick\b/);
  // A made-up force event and one inside the side panel count for nothing.
  await fire(page, "#force-pad", "webkitmouseforcedown", {}, false);
  await fire(page, "#force-problem", "webkitmouseforcedown");
  assert.doesNotMatch(await cls(page, ".fcorner.tl"), /\bforce\b/);
  assert.equal(await fire(page, "#force-pad", "webkitmouseforcewillbegin"), true);
  await fire(page, "#force-pad", "webkitmouseforcechanged", { webkitForce: 2.4 });
  assert.match(await cls(page, ".fcorner.tl"), /\bforce\b/);
  assert.equal(await page.locator("#force-fill").getAttribute("style"), "width: 80%;");
  // A report that is not a number is dropped.
  await fire(page, "#force-pad", "webkitmouseforcechanged", { webkitForce: Number.NaN });

  // Two fingers: a press credits no corner.
  await setFinger([[0.1, 0.1], [0.9, 0.9]], "");
  await fire(page, "#force-pad", "webkitmouseforcedown");
  assert.equal(await page.locator(".fcorner.force").count(), 1);

  // The other three corners, each by one force click.
  for (const [corner, point] of [["TR", [0.9, 0.1]], ["BL", [0.1, 0.9]], ["BR", [0.9, 0.9]]]) {
    await setFinger([point], corner);
    if (corner === "BR") await screenshot(page, "pages-force-corners");
    await fire(page, "#force-pad", "webkitmouseforcedown");
  }
  assert.equal(await page.locator("#force-target").innerText(), "✓");
  await page.waitForSelector("#opt-yes");
  assert.equal(await page.locator("#force-overlay").count(), 0);
  assert.equal(await page.locator(".testcard p").innerText(), en.v2.forceHaptic);
  await page.click("#opt-yes");

  const result = await recorded(backend, 1, base);
  assert.deepEqual([result.status, result.confirmedBy], ["PASS", "USER"]);
  assertValid(result, [...FORCE_KEYS, "hapticConfirmed"]);
  assert.deepEqual(result.metrics, {
    clickSeen: true,
    forceClickSeen: true,
    maxForce: 2.4,
    forceEvents: 5,
    cornersTotal: 4,
    cornersClicked: 4,
    cornersForceClicked: 4,
    cornersMissing: [],
    cornerMaxForce: { TL: 2.4, TR: 2, BL: 2, BR: 2 },
    positionVerified: true,
    hapticConfirmed: true,
  });
  assert.deepEqual(errors, []);
});

test("Force Touch page guided corner by corner: plain clicks only, then a felt-nothing answer", async () => {
  const { page, backend, errors, calls, base } = await openCheck({
    touchpad_start: () => absent(0, 0),
  });

  // Plain clicks only, then "doesn't work": the force events are unavailable.
  await runItem(page, "DESKTOP_TRACKPAD_FORCE");
  await page.click("#opt-go");
  await page.waitForSelector("#force-overlay");
  assert.equal(await page.locator("#force-target").innerText(), en.v2.forceAt(en.v2.forceCorner.TL));
  assert.match(await cls(page, ".fcorner.tl"), /\bactive\b/);
  assert.equal(await page.locator("#force-pad").getAttribute("style"), null);
  const pad = await box(page, "#force-pad");
  await page.mouse.click(pad.x + 20, pad.y + 20);
  assert.match(await cls(page, ".fcorner.tl"), /\bclick\b/);
  await page.click("#force-problem");
  const unavailable = await recorded(backend, 1, base);
  assert.deepEqual([unavailable.status, unavailable.reasonCode], ["INCONCLUSIVE", "FORCE_EVENTS_UNAVAILABLE"]);
  assertValid(unavailable, FORCE_KEYS);
  assert.deepEqual([unavailable.metrics.cornersClicked, unavailable.metrics.positionVerified], [1, false]);
  assert.equal(calls().some((c) => c.cmd === "touchpad_poll"), false, "guided mode does not poll");

  // A full guided run: each force click completes the named corner and the
  // next corner is offered at the following mouse-up.
  await page.waitForSelector("#review");
  await runItem(page, "DESKTOP_TRACKPAD_FORCE");
  await page.click("#opt-go");
  await page.waitForSelector("#force-overlay");
  const guidedStartedAt = Date.now();
  for (const corner of ["TL", "TR", "BL", "BR"]) {
    if (corner === "BR") await page.waitForTimeout(Math.max(0, 1000 - (Date.now() - guidedStartedAt)));
    assert.match(await cls(page, `.fcorner.${corner.toLowerCase()}`), /\bactive\b/);
    await fire(page, "#force-pad", "webkitmouseforcedown");
    await fire(page, "#force-pad", "mouseup", {}, false);
    if (corner !== "BR") assert.match(await cls(page, `.fcorner.${corner.toLowerCase()}`), /\bactive\b/, "a made-up mouse-up moves nothing");
    await page.mouse.move(pad.cx, pad.cy);
    await page.mouse.up();
  }
  await page.waitForSelector("#opt-no");
  await page.click("#opt-no");
  const felt = await recorded(backend, 2, base);
  assert.deepEqual([felt.status, felt.reasonCode, felt.confirmedBy], ["FAIL", "HAPTIC_NOT_FELT", "USER"]);
  assertValid(felt, [...FORCE_KEYS, "hapticConfirmed"]);
  assert.equal(felt.metrics.hapticConfirmed, false);
  assert.deepEqual(errors, []);
});

test("pointer page on the trackpad surface: confinement by warps, release and the 20 s let-go", async () => {
  let snapshot = present(0);
  const confines = [];
  const warps = [];
  const { page, backend, errors, calls, base } = await openCheck({
    touchpad_start: () => present(0),
    touchpad_poll: () => snapshot,
    pointer_confine: (args) => {
      confines.push(args);
      return args.on ? "WARP" : "NONE";
    },
    pointer_warp: (args) => {
      warps.push(args);
      return true;
    },
  });
  await page.clock.install();
  await runItem(page, "DESKTOP_TRACKPAD");
  await page.waitForSelector("#pointer-overlay .tpad");
  await page.waitForFunction(() => document.getElementById("pointer-hint")?.textContent !== "");
  let pad = await box(page, ".tpad");

  // Confined right after the first drawing, with the drawing's rectangle
  // (the hint shown then moves the drawing up or down, not sideways), and the
  // pointer brought to its centre.
  assert.equal(confines.length, 1);
  assert.equal(confines[0].on, true);
  for (const [key, value] of [["x", pad.x], ["w", pad.width], ["h", pad.height]]) {
    assert.ok(Math.abs(confines[0][key] - value) < 1, `${key}: ${confines[0][key]} vs ${value}`);
  }
  assert.ok(Math.abs(warps[0].x - pad.cx) < 1 && Math.abs(warps[0].y - pad.cy) < 1);
  assert.equal(await page.locator("#pointer-hint").innerText(), en.v2.pConfined);
  assert.equal(await page.locator("#pointer-confine").isHidden(), true);
  assert.equal(await page.locator(".tpcell").count(), 40);

  // Leaving the drawing pulls the pointer back 4 px inside; the side-panel
  // buttons do nothing while it is held.
  await page.mouse.move(pad.cx, pad.cy);
  const problem = await box(page, "#pointer-problem");
  await page.mouse.move(problem.cx, problem.cy);
  await page.mouse.click(problem.cx, problem.cy);
  await page.mouse.click((await box(page, "#pointer-skip")).cx, (await box(page, "#pointer-skip")).cy);
  const pulled = warps[1];
  assert.ok(Math.abs(pulled.x - (pad.right - 4)) < 1, `warp x ${pulled.x}`);
  const pulledY = Math.min(pad.bottom - 4, Math.max(pad.y + 4, problem.cy));
  assert.ok(Math.abs(pulled.y - pulledY) < 1, `warp y ${pulled.y}`);
  assert.equal(backend.results.length, base);
  assert.equal(await page.locator("#pointer-overlay").count(), 1);

  // The pointer leaving the window comes back at the drawing's left edge.
  const warped = warps.length;
  await page.evaluate(() => document.documentElement.dispatchEvent(new MouseEvent("mouseleave")));
  const atLeft = await box(page, ".tpad");
  await waitUntil(() => warps.length > warped);
  assert.ok(Math.abs(warps.at(-1).x - (atLeft.x + 4)) < 1 && Math.abs(warps.at(-1).y - atLeft.cy) < 1);

  // A resize while confined confines again with the new rectangle.
  const confinesBefore = confines.length;
  await page.setViewportSize({ width: 900, height: 700 });
  await waitUntil(() => confines.length > confinesBefore);
  const resized = await box(page, ".tpad");
  assert.equal(confines.at(-1).on, true);
  assert.ok(Math.abs(confines.at(-1).w - resized.width) < 1);
  await page.setViewportSize({ width: 1000, height: 760 });
  await waitUntil(() => confines.length > confinesBefore + 1);
  pad = await box(page, ".tpad");

  // Touches drawn from the poll: 20 cells and a finger.
  snapshot = present(20, { contacts: [[0.5, 0.25]] });
  await page.clock.runFor(200);
  await page.waitForFunction(() => document.querySelectorAll(".tpcell.on").length === 20);
  assert.equal(await page.locator(".tpdot").getAttribute("style"), "left:50.0%;top:25.0%");
  assert.equal(await page.locator("#pointer-progress").innerText(), "20/40");

  // A key frees the pointer; "hold again" confines anew.
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.getElementById("pointer-confine").hidden);
  assert.deepEqual(confines.at(-1), { on: false, x: null, y: null, w: null, h: null });
  assert.equal(await page.locator("#pointer-hint").innerText(), en.v2.pReleased);
  await page.click("#pointer-confine");
  await page.waitForFunction(() => document.getElementById("pointer-confine").hidden);
  assert.equal(confines.at(-1).on, true);
  // The window losing focus frees it too.
  await page.evaluate(() => window.dispatchEvent(new Event("blur")));
  assert.equal(confines.at(-1).on, false);
  await page.click("#pointer-confine");
  await page.waitForFunction(() => document.getElementById("pointer-confine").hidden);

  // Without a new zone for more than 20 s the pointer is let go within a second.
  const before = confines.length;
  await page.mouse.move(pad.cx, pad.cy);
  await page.clock.runFor(19_000);
  assert.equal(confines.length, before);
  await page.clock.runFor(2_100);
  await page.waitForFunction(() => !document.getElementById("pointer-confine").hidden);
  assert.equal(confines.at(-1).on, false);
  await screenshot(page, "pages-pointer-surface");

  // The rest of the test on the drawing, then the whole surface.
  await page.click("#pointer-confine");
  await page.mouse.click(pad.cx, pad.cy);
  await page.mouse.click(pad.cx, pad.cy, { button: "right" });
  await page.mouse.wheel(0, -50);
  await page.mouse.wheel(0, 50);
  await page.mouse.move(pad.x + 40, pad.cy);
  await page.mouse.down();
  await page.mouse.move(pad.x + 240, pad.cy, { steps: 3 });
  await page.mouse.up();
  snapshot = present(40, { maxContacts: 2 });
  await page.clock.runFor(700);

  const result = await recorded(backend, 1, base);
  assert.equal(result.status, "PASS");
  assertValid(result, [...GRID_KEYS, ...SURFACE_KEYS]);
  assert.deepEqual(
    SURFACE_KEYS.map((k) => result.metrics[k]),
    ["MAC_NSTOUCH", "8x5", 40, 40, 2, 70],
  );
  // Finishing lets the pointer go and takes the overlay away.
  assert.equal(confines.at(-1).on, false);
  await page.waitForSelector("#review");
  assert.equal(await page.locator("#pointer-overlay").count(), 0);
  assert.deepEqual(errors, []);
});
