// The pointer / trackpad test: the user sweeps the whole trackpad (or moves
// the pointer over every zone of a screen grid), clicks left and right,
// scrolls both ways and drags. On a portable Mac whose touches reach the page
// the real trackpad surface is drawn and every one of its cells is needed;
// the pointer is then held inside the drawing so that a tap cannot land on a
// button. The native side confines nothing itself: it answers "WARP" and the
// page pulls the pointer back with pointer warps.
import { state } from "../shell/state.js";
import { buildElement, buildButton, mountOverlay, onCleanup } from "../shell/dom.js";
import { currentPlatform } from "../shell/helpers.js";
import { nativeCommands } from "../shell/native-commands.js";
import { itemTitle } from "../engine/catalogue.js";
import { showBusy } from "../shell/busy.js";
import { registerGuidedPage } from "../pages/registry.js";
import { PointerTracker } from "./pointer-tracker.js";
import { isUserEvent, pollTouchpad, startTouchpad, trackpadSurface } from "./trackpad-page.js";

const gridCols = 12;
const gridRows = 7;
const passDelayMs = 500;
// Without a new zone for this long the pointer is let go, so nobody stays
// trapped in the drawing.
const confineIdleMs = 20_000;
const confineCheckMs = 1000;
// How far inside the drawing a pulled-back pointer lands.
const keepInInsetPx = 4;
// Where the pointer comes back after leaving the window: this far to the
// left of the drawing, which keep-in turns into its left edge.
const leftReentryPx = 100;

function isPortableMac() {
  return currentPlatform() === "MACOS" && state.currentReport?.identity?.value?.portable === true;
}

function inside(rect, x, y) {
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

// One run of the page: answers { restart: true } when a waiting run sees
// its first touch, else { answer }.
async function runOnce(code, finish) {
  const texts = state.texts;
  const v2 = texts.v2;
  showBusy(texts.t.auto);
  const start = await startTouchpad();
  const surfaceMode = start?.present === true;
  const tracker = new PointerTracker(gridCols, gridRows);
  tracker.setSurface(start);
  // A portable Mac whose trackpad has not been touched since launch: the
  // grid is shown, and the first touch brings the real surface.
  const waiting = !surfaceMode && start !== null && start !== undefined && isPortableMac();
  if (waiting) tracker.extra = { touchEvents: start.events ?? 0, touchFrames: start.reports ?? 0 };

  // The pad area: the surface drawing, or the grid of screen zones.
  let surface = null;
  let cells = [];
  let hint = null;
  let padArea;
  if (surfaceMode) {
    surface = trackpadSurface();
    hint = buildElement("p", { class: "small hint", id: "pointer-hint" });
    padArea = buildElement(
      "div",
      { class: "padarea surface" },
      surface.pad,
      buildElement("p", { class: "small muted" }, v2.pSurfaceCaption),
      hint,
    );
  } else {
    cells = Array.from({ length: gridCols * gridRows }, () => buildElement("div", { class: "gcell" }));
    const gridPad = buildElement(
      "div",
      {
        class: "gridpad",
        style: `grid-template-columns:repeat(${gridCols},1fr);grid-template-rows:repeat(${gridRows},1fr)`,
      },
      cells,
    );
    padArea = buildElement("div", { class: "padarea" }, gridPad);
  }

  const gridItem = buildElement("li", { id: "check-grid" }, surfaceMode ? v2.pSurface : v2.pGrid);
  const leftItem = buildElement("li", { id: "check-left" }, v2.pLeft);
  const rightItem = buildElement("li", { id: "check-right" }, v2.pRight);
  const scrollItem = buildElement("li", { id: "check-scroll" }, v2.pScroll);
  const dragItem = buildElement("li", { id: "check-drag" }, v2.pDrag);
  const progress = buildElement("p", { class: "mono small", id: "pointer-progress" });

  return new Promise((resolve) => {
    let finished = false;
    let confined = false;
    let lastAnswer = "NONE";
    let clockFrom = Date.now();
    let highestVisited = 0;
    let warpInFlight = false;
    // Bumped by every confine and release, so that a confinement answer
    // that arrives after a later release (or confine) is not applied.
    let confineTurn = 0;
    let passTimer = null;
    let confineTimer = null;
    let stopPolling = () => {};
    const listeners = [];

    const listen = (target, type, handler, options) => {
      target.addEventListener(type, handler, options);
      listeners.push(() => target.removeEventListener(type, handler, options));
    };

    const confineAgain = buildButton(v2.pConfineAgain, () => confine(), "secondary", "pointer-confine");
    const whenFree = (action) => () => {
      if (!confined) action();
    };
    const sidePanel = buildElement(
      "div",
      { class: "sidepanel" },
      buildElement("h2", {}, itemTitle(code, state.currentLocale)),
      buildElement("p", {}, surfaceMode ? v2.pIntroSurface : v2.pIntro),
      buildElement("ul", { class: "checks" }, gridItem, leftItem, rightItem, scrollItem, dragItem),
      progress,
      !surfaceMode && isPortableMac() ? buildElement("p", { class: "small hint", id: "pointer-nosurface" }, v2.pNoSurface) : null,
      buildElement(
        "div",
        { class: "col" },
        buildButton(
          texts.t.pointerProblem,
          whenFree(() =>
            settle({ status: "FAIL", reasonCode: "POINTER_ACTION_FAILED", confirmedBy: "USER", metrics: tracker.metrics() }),
          ),
          "danger",
          "pointer-problem",
        ),
        buildButton(
          texts.skip,
          whenFree(() => settle({ status: "NOT_TESTED", reasonCode: "SKIPPED_BY_USER", metrics: tracker.metrics() })),
          "secondary",
          "pointer-skip",
        ),
        buildButton(texts.back, whenFree(() => settle("stop")), "link", "pointer-back"),
        confineAgain,
      ),
    );
    const overlay = buildElement("div", { class: "gridoverlay split", id: "pointer-overlay" }, padArea, sidePanel);

    // ----- confinement (surface mode only) -----

    const drawingRect = () => surface.pad.getBoundingClientRect();

    function warp(x, y) {
      warpInFlight = true;
      nativeCommands.pointerWarp(x, y).finally(() => {
        warpInFlight = false;
      });
    }

    function showConfinement() {
      if (hint) hint.textContent = confined ? v2.pConfined : lastAnswer === "NONE" ? "" : v2.pReleased;
      confineAgain.hidden = !(surfaceMode && !confined && lastAnswer !== "NONE");
    }

    async function confine() {
      if (finished || !surfaceMode) return;
      confineTurn += 1;
      const turn = confineTurn;
      clockFrom = Date.now();
      const rect = drawingRect();
      const answer = await nativeCommands.pointerConfine(true, { x: rect.left, y: rect.top, w: rect.width, h: rect.height });
      if (finished) {
        nativeCommands.pointerConfine(false);
        return;
      }
      if (turn !== confineTurn) return;
      lastAnswer = answer;
      confined = answer !== "NONE";
      // The hint sits in the same column as the drawing and moves it when
      // its text changes, so the centre is taken after the hint is set.
      showConfinement();
      if (answer === "WARP") {
        const now = drawingRect();
        warp(now.left + now.width / 2, now.top + now.height / 2);
      }
    }

    function release() {
      confineTurn += 1;
      confined = false;
      nativeCommands.pointerConfine(false);
      showConfinement();
    }

    function keepIn(x, y) {
      if (!confined || lastAnswer !== "WARP" || warpInFlight) return;
      const rect = drawingRect();
      if (inside(rect, x, y)) return;
      warp(
        clamp(x, rect.left + keepInInsetPx, rect.right - keepInInsetPx),
        clamp(y, rect.top + keepInInsetPx, rect.bottom - keepInInsetPx),
      );
    }

    // ----- finishing -----

    function tearDown() {
      const wasFinished = finished;
      finished = true;
      stopPolling();
      stopPolling = () => {};
      if (passTimer !== null) clearTimeout(passTimer);
      if (confineTimer !== null) clearInterval(confineTimer);
      passTimer = null;
      confineTimer = null;
      for (const remove of listeners.splice(0)) remove();
      if (surfaceMode && !wasFinished) {
        confined = false;
        nativeCommands.pointerConfine(false);
      }
      overlay.remove();
    }

    function settle(fields) {
      if (finished) return;
      tearDown();
      if (fields === "stop") resolve({ answer: "stop" });
      else resolve({ answer: finish(fields) });
    }

    // ----- refresh -----

    function refresh() {
      if (finished) return;
      if (!surfaceMode) for (const zone of tracker.visited) cells[zone]?.classList.add("on");
      if (tracker.visited.size > highestVisited) {
        highestVisited = tracker.visited.size;
        clockFrom = Date.now();
      }
      gridItem.classList.toggle("ok", tracker.gridComplete);
      leftItem.classList.toggle("ok", tracker.leftClicks >= 1);
      rightItem.classList.toggle("ok", tracker.rightClicks >= 1);
      scrollItem.classList.toggle("ok", tracker.scrolledUp && tracker.scrolledDown);
      dragItem.classList.toggle("ok", tracker.dragSeen);
      scrollItem.textContent =
        `${v2.pScroll} (${tracker.scrolledUp ? "↑✓" : "↑"} ${tracker.scrolledDown ? "↓✓" : "↓"})`;
      if (tracker.surfaceMode) {
        const s = tracker.surface;
        progress.textContent = `${s.touchedCount}/${s.cols * s.rows}`;
      } else {
        progress.textContent = `${tracker.visited.size}/${gridCols * gridRows}`;
      }
      if (tracker.complete && passTimer === null) {
        passTimer = setTimeout(() => settle({ status: "PASS", metrics: tracker.metrics() }), passDelayMs);
      }
    }

    // ----- input -----

    const inSidePanel = (event) => event.target instanceof Node && sidePanel.contains(event.target);

    listen(overlay, "pointermove", (event) => {
      if (!isUserEvent(event)) return;
      keepIn(event.clientX, event.clientY);
      const rect = padArea.getBoundingClientRect();
      // Only the pad area is tested: a pointer over the side panel would
      // otherwise be credited to the nearest column of zones.
      if (!inside(rect, event.clientX, event.clientY)) return;
      tracker.move(event.clientX - rect.left, event.clientY - rect.top, rect.width, rect.height, (event.buttons & 1) === 1);
      refresh();
    });
    listen(overlay, "pointerup", (event) => {
      if (isUserEvent(event)) tracker.up();
    });
    listen(padArea, "pointerleave", (event) => {
      if (isUserEvent(event)) tracker.lift();
    });
    listen(overlay, "mousedown", (event) => {
      if (!isUserEvent(event) || inSidePanel(event)) return;
      tracker.click(event.button, event.ctrlKey);
      if (event.button === 0) {
        const rect = padArea.getBoundingClientRect();
        tracker.down(event.clientX - rect.left, event.clientY - rect.top);
      }
      refresh();
    });
    listen(overlay, "contextmenu", (event) => event.preventDefault());
    listen(
      overlay,
      "wheel",
      (event) => {
        event.preventDefault();
        if (!isUserEvent(event)) return;
        tracker.wheel(event.deltaY);
        refresh();
      },
      { passive: false },
    );

    // A screen that replaces this one (the session ended meanwhile) ends the
    // page as if the user had gone back.
    onCleanup(() => settle("stop"));
    mountOverlay(overlay);

    if (surfaceMode) {
      surface.update(start);
      listen(window, "keydown", () => {
        if (confined) release();
      }, true);
      listen(window, "blur", () => {
        if (confined) release();
      });
      listen(window, "resize", () => {
        if (confined) confine();
      });
      listen(document.documentElement, "mouseleave", () => {
        const rect = drawingRect();
        keepIn(rect.left - leftReentryPx, rect.top + rect.height / 2);
      });
      confineTimer = setInterval(() => {
        if (confined && Date.now() - clockFrom > confineIdleMs) release();
      }, confineCheckMs);
      stopPolling = pollTouchpad((record) => {
        if (finished) return;
        tracker.setSurface(record);
        surface.update(record);
        refresh();
      });
      confine();
    } else if (waiting) {
      // The first touch ends this run quietly; the page then starts over
      // and shows the real surface.
      stopPolling = pollTouchpad(() => {
        if (finished) return;
        tearDown();
        resolve({ restart: true });
      });
    }
    showConfinement();
    refresh();
  });
}

// Answers "done" when a result was recorded, "stop" when the owner went back.
export async function pointerPage(code, finish) {
  for (;;) {
    const run = await runOnce(code, finish);
    if (!run.restart) return run.answer;
  }
}

registerGuidedPage("DESKTOP_TRACKPAD", pointerPage);
