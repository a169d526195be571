// The drawing of the trackpad built from the native touch snapshots, the
// poll that feeds it, and the gesture test (a two-finger pinch and a
// two-finger sideways swipe). The pointer and Force Touch pages use the
// drawing and the poll as well.
import { state } from "../shell/state.js";
import { buildElement, buildButton, onCleanup } from "../shell/dom.js";
import { currentPlatform } from "../shell/helpers.js";
import { nativeCommands } from "../shell/native-commands.js";
import { leftRun } from "../shell/run-scope.js";
import { showBusy } from "../shell/busy.js";
import { showTestCard } from "../shell/testcard.js";
import { registerGuidedPage } from "../pages/registry.js";
import { GestureTracker } from "./gesture-tracker.js";

export const pollIntervalMs = 70;

// Only what the user does counts: events that a script made up are ignored.
export function isUserEvent(event) {
  return event?.isTrusted === true;
}

// The `touchpad_start` answer, or null when the call failed. A call refused
// because the run's screens are gone is no failure to go on from: the
// refusal is passed on and the page ends there.
export async function startTouchpad() {
  try {
    return await nativeCommands.touchpadStart();
  } catch (error) {
    if (error === leftRun) throw error;
    return null;
  }
}

function countOf(value) {
  const n = Number(value);
  return Number.isInteger(n) && n > 0 ? n : 0;
}

function padAspect(aspect) {
  const value = typeof aspect === "number" && Number.isFinite(aspect) && aspect !== 0 ? aspect : 1.6;
  return Math.min(3, Math.max(1, value));
}

// One "tpdot" per finger, placed in percent of the pad.
export function contactDots(contacts) {
  const dots = [];
  for (const contact of Array.isArray(contacts) ? contacts : []) {
    const [x, y] = Array.isArray(contact) ? contact : [];
    if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
    dots.push(buildElement("span", { class: "tpdot", style: `left:${(x * 100).toFixed(1)}%;top:${(y * 100).toFixed(1)}%` }));
  }
  return dots;
}

// The trackpad drawing: { pad, update(record) }. The cells are rebuilt only
// when the grid size changes (in practice at the first record).
export function trackpadSurface() {
  const grid = buildElement("div", { class: "tpgrid" });
  const dots = buildElement("div", { class: "tpdots" });
  const pad = buildElement("div", { class: "tpad" }, grid, dots);
  let cells = [];

  function update(record) {
    const cols = countOf(record?.cols);
    const rows = countOf(record?.rows);
    if (cells.length !== cols * rows) {
      cells = Array.from({ length: cols * rows }, () => buildElement("div", { class: "tpcell" }));
      grid.replaceChildren(...cells);
      grid.style.gridTemplateColumns = `repeat(${cols},1fr)`;
      grid.style.gridTemplateRows = `repeat(${rows},1fr)`;
      pad.style.aspectRatio = String(padAspect(record?.aspect));
    }
    const touched = Array.isArray(record?.touched) ? record.touched : [];
    cells.forEach((cell, i) => cell.classList.toggle("on", touched[i] === true));
    dots.replaceChildren(...contactDots(record?.contacts));
  }

  return { pad, update };
}

// Polls `touchpad_poll` every 70 ms with at most one call outstanding, so a
// slow answer never piles requests up. Present records go to `onRecord`;
// absent ones and failures are dropped. Answers the function that stops the
// polling (a call already under way may still deliver its record).
export function pollTouchpad(onRecord) {
  let inFlight = false;
  const timer = setInterval(() => {
    if (inFlight) return;
    inFlight = true;
    Promise.resolve()
      .then(() => nativeCommands.touchpadPoll())
      .then(
        (record) => {
          inFlight = false;
          if (record?.present === true) onRecord(record);
        },
        () => {
          inFlight = false;
        },
      );
  }, pollIntervalMs);
  return () => clearInterval(timer);
}

const passDelayMs = 400;

// The gesture test. Answers "done" when a result was recorded, "stop" when
// the owner went back.
export async function gesturePage(code, finish) {
  const texts = state.texts;
  const v2 = texts.v2;
  showBusy(texts.t.auto);
  const start = await startTouchpad();
  const tracker = new GestureTracker();
  tracker.setNative(start);
  const surfaceMode = start?.present === true;

  let surface = null;
  let pad;
  if (surfaceMode) {
    surface = trackpadSurface();
    surface.update(start);
    pad = buildElement("div", { class: "padarea gesturepad" }, surface.pad);
  } else {
    pad = buildElement("div", { class: "gesture" }, "⤢  ⇆");
  }

  const pinchItem = buildElement("li", { id: "gesture-pinch" }, v2.pinch);
  const swipeItem = buildElement("li", { id: "gesture-swipe" }, v2.swipe);
  const fingerLine = buildElement("p", { class: "forcetarget", id: "gesture-fingers" });
  const counterLine = buildElement("p", { class: "small muted mono", id: "gesture-counters" });

  return new Promise((resolve) => {
    let settled = false;
    let passTimer = null;
    let stopPolling = () => {};
    const listeners = [];

    const listen = (target, type, handler, options) => {
      target.addEventListener(type, handler, options);
      listeners.push(() => target.removeEventListener(type, handler, options));
    };

    function tearDown() {
      stopPolling();
      stopPolling = () => {};
      if (passTimer !== null) clearTimeout(passTimer);
      passTimer = null;
      for (const remove of listeners.splice(0)) remove();
    }

    function settle(fields) {
      if (settled) return;
      settled = true;
      tearDown();
      if (fields === "stop") resolve("stop");
      else resolve(finish(fields));
    }

    function refresh() {
      if (settled) return;
      pinchItem.classList.toggle("ok", tracker.pinchOk);
      swipeItem.classList.toggle("ok", tracker.swipeOk);
      const native = tracker.native;
      fingerLine.textContent = native ? v2.fingersNow(Array.isArray(native.contacts) ? native.contacts.length : 0) : "";
      let counters =
        `wheel ${tracker.wheelEvents} · ctrl+wheel ${tracker.ctrlWheelEvents}` +
        ` · gesture ${tracker.gestureEvents} · zoom ${tracker.viewportZoomEvents}`;
      if (native) counters += ` · touchpad ${native.reports} · max ${native.maxContacts} ${v2.fingers}`;
      counterLine.textContent = counters;
      if (tracker.complete && passTimer === null) {
        passTimer = setTimeout(() => settle({ status: "PASS", metrics: tracker.metrics() }), passDelayMs);
      }
    }

    const problem = () =>
      settle({
        status: "MANUAL_REVIEW",
        confirmedBy: "USER",
        reasonCode: tracker.wheelEvents === 0 && tracker.gestureEvents === 0 ? "NO_GESTURE_EVENTS" : "GESTURE_NOT_WORKING",
        metrics: tracker.metrics(),
      });
    const skip = () => settle({ status: "NOT_TESTED", reasonCode: "SKIPPED_BY_USER", metrics: tracker.metrics() });
    const back = () => settle("stop");

    showTestCard(
      code,
      [
        buildElement("p", {}, surfaceMode ? v2.gestureSurface : v2.gesture),
        buildElement("ul", { class: "checks" }, pinchItem, swipeItem),
        fingerLine,
        pad,
        counterLine,
        !surfaceMode && currentPlatform() === "MACOS" ? buildElement("p", { class: "small hint" }, v2.gestureMacHint) : null,
      ],
      [
        buildButton(v2.gestureProblem, problem, "danger", "gesture-problem"),
        buildButton(texts.skip, skip, "secondary", "gesture-skip"),
        buildButton(texts.back, back, "link", "gesture-back"),
      ],
    );
    // A screen that replaces this one (the session ended meanwhile) ends the
    // page as if the user had gone back.
    onCleanup(() => settle("stop"));

    // The page must neither scroll nor zoom while the user pinches and
    // swipes, so the defaults are prevented for every event.
    const capture = { capture: true, passive: false };
    listen(
      window,
      "wheel",
      (event) => {
        event.preventDefault();
        if (!isUserEvent(event)) return;
        tracker.wheel(event.deltaX, event.deltaY, event.ctrlKey);
        refresh();
      },
      capture,
    );
    for (const type of ["gesturestart", "gesturechange", "gestureend"]) {
      listen(
        window,
        type,
        (event) => {
          event.preventDefault();
          if (!isUserEvent(event)) return;
          tracker.gesture(typeof event.scale === "number" ? event.scale : 1);
          refresh();
        },
        capture,
      );
    }
    const viewport = window.visualViewport;
    if (viewport) {
      listen(viewport, "resize", () => {
        tracker.viewportZoom(typeof viewport.scale === "number" ? viewport.scale : 1);
        refresh();
      });
    }

    if (surfaceMode) {
      stopPolling = pollTouchpad((record) => {
        if (settled) return;
        tracker.setNative(record);
        surface.update(record);
        refresh();
      });
    }
    refresh();
  });
}

registerGuidedPage("DESKTOP_TRACKPAD_GESTURE", gesturePage);
