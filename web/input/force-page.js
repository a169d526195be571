// The Force Touch test: in each corner of the trackpad a normal click, then a
// harder press for a force click, and at the end the user's word on whether
// the haptic clicks were felt. Pressure comes from the web view's force
// events; when the trackpad's touches reach the page the corner of each
// press is known, otherwise the page leads the user corner by corner.
import { state } from "../shell/state.js";
import { buildElement, buildButton, mountOverlay, onCleanup } from "../shell/dom.js";
import { itemTitle } from "../engine/catalogue.js";
import { showBusy } from "../shell/busy.js";
import { askChoice, introChoices, confirmer } from "../shell/testcard.js";
import { registerGuidedPage } from "../pages/registry.js";
import { ForceTouchTracker, forceCorners } from "./force-tracker.js";
import { contactDots, isUserEvent, pollTouchpad, startTouchpad } from "./trackpad-page.js";

const closeDelayMs = 600;
// Pressure that fills the bar: a force click is 2, a firm one a little more.
const fullBarForce = 3;

function forceNumber(event) {
  return typeof event?.webkitForce === "number" ? event.webkitForce : undefined;
}

// Draws the overlay and answers how it closed: "ok", "problem", "skip" or "stop".
function cornerOverlay(code, tracker, start) {
  const texts = state.texts;
  const v2 = texts.v2;
  const cornerMode = start?.present === true;

  const tiles = Object.fromEntries(
    forceCorners.map((corner) => {
      const status = buildElement("span", { class: "small" });
      const tile = buildElement(
        "div",
        { class: `fcorner ${corner.toLowerCase()}`, "data-corner": corner },
        buildElement("span", {}, v2.forceCorner[corner]),
        status,
      );
      return [corner, { tile, status }];
    }),
  );
  const dots = buildElement("div", { class: "tpdots" });
  const aspect = start?.aspect;
  const pad = buildElement(
    "div",
    {
      class: "tpad fpad",
      id: "force-pad",
      style: typeof aspect === "number" && Number.isFinite(aspect) && aspect !== 0
        ? `aspect-ratio:${Math.min(3, Math.max(1, aspect))}`
        : undefined,
    },
    forceCorners.map((corner) => tiles[corner].tile),
    dots,
  );
  const fill = buildElement("div", { class: "forcefill", id: "force-fill" });
  const target = buildElement("p", { class: "forcetarget", id: "force-target" });

  return new Promise((resolve) => {
    let closed = false;
    let closeTimer = null;
    let stopPolling = () => {};
    let guided = tracker.nextCorner;

    const close = (how) => {
      if (closed) return;
      closed = true;
      stopPolling();
      stopPolling = () => {};
      if (closeTimer !== null) clearTimeout(closeTimer);
      closeTimer = null;
      overlay.remove();
      resolve(how);
    };

    const sidePanel = buildElement(
      "div",
      { class: "sidepanel" },
      buildElement("h2", {}, itemTitle(code, state.currentLocale)),
      buildElement("p", {}, cornerMode ? v2.forceHowCorners : v2.forceHowGuided),
      buildElement(
        "div",
        { class: "col" },
        buildButton(v2.forceProblem, () => close("problem"), "danger", "force-problem"),
        buildButton(texts.skip, () => close("skip"), "secondary", "force-skip"),
        buildButton(texts.back, () => close("stop"), "link", "force-back"),
      ),
    );
    const overlay = buildElement(
      "div",
      { class: "gridoverlay split", id: "force-overlay" },
      buildElement(
        "div",
        { class: "padarea surface" },
        pad,
        buildElement("div", { class: "forcebar" }, fill),
        target,
      ),
      sidePanel,
    );

    function refresh(value) {
      if (closed) return;
      if (typeof value === "number" && !Number.isNaN(value)) {
        fill.style.width = `${Math.min(100, Math.max(0, (value / fullBarForce) * 100))}%`;
      }
      if (!cornerMode) tracker.setGuided(guided);
      for (const corner of forceCorners) {
        const { tile, status } = tiles[corner];
        const c = tracker.corners[corner];
        tile.classList.toggle("active", tracker.current === corner);
        tile.classList.toggle("click", c.click && !c.force);
        tile.classList.toggle("force", c.click && c.force);
        status.textContent = `${v2.forceClick} ${c.click ? "✓" : "—"} · ${v2.forceDeep} ${c.force ? "✓" : "—"}`;
      }
      if (tracker.complete) {
        target.textContent = "✓";
        if (closeTimer === null) closeTimer = setTimeout(() => close("ok"), closeDelayMs);
      } else {
        const corner = cornerMode ? tracker.current : guided;
        target.textContent = corner ? v2.forceAt(v2.forceCorner[corner]) : v2.forceMove;
      }
    }

    const counts = (event) => isUserEvent(event) && !(event.target instanceof Node && sidePanel.contains(event.target));
    overlay.addEventListener("webkitmouseforcewillbegin", (event) => {
      // Keeps the system's own force-click action (look up, preview) away.
      if (counts(event)) event.preventDefault();
    });
    overlay.addEventListener("webkitmouseforcechanged", (event) => {
      if (!counts(event)) return;
      const value = forceNumber(event);
      if (value === undefined) return;
      tracker.force(value);
      refresh(value);
    });
    overlay.addEventListener("webkitmouseforcedown", (event) => {
      if (!counts(event)) return;
      tracker.forceDown();
      refresh(2);
    });
    overlay.addEventListener("mousedown", (event) => {
      if (!counts(event) || event.button !== 0) return;
      tracker.click();
      refresh(forceNumber(event) ?? 1);
    });
    overlay.addEventListener("mouseup", (event) => {
      if (!counts(event)) return;
      guided = tracker.nextCorner;
      refresh(0);
    });

    // A screen that replaces this one (the session ended meanwhile) closes
    // the overlay as if the user had gone back.
    onCleanup(() => close("stop"));
    mountOverlay(overlay);
    refresh(0);

    if (cornerMode) {
      stopPolling = pollTouchpad((record) => {
        if (closed) return;
        tracker.setContacts(record.contacts);
        dots.replaceChildren(...contactDots(record.contacts));
        refresh();
      });
    }
  });
}

// Answers "done" when a result was recorded, "stop" when the owner went back.
export async function forceTouchPage(code, finish, handleIntro) {
  const texts = state.texts;
  const v2 = texts.v2;
  const choice = await askChoice(code, [buildElement("p", {}, v2.forceIntro)], introChoices(texts));
  return handleIntro(choice, async () => {
    const confirmedBy = confirmer();
    showBusy(texts.t.auto);
    const start = await startTouchpad();
    const tracker = new ForceTouchTracker();
    const how = await cornerOverlay(code, tracker, start);

    if (how === "stop") return "stop";
    if (how === "skip") return finish({ status: "NOT_TESTED", reasonCode: "SKIPPED_BY_USER", metrics: tracker.metrics() });
    if (how === "problem") {
      if (!tracker.forceClickSeen && tracker.events === 0) {
        return finish({ status: "INCONCLUSIVE", reasonCode: "FORCE_EVENTS_UNAVAILABLE", metrics: tracker.metrics() });
      }
      return finish({ status: "MANUAL_REVIEW", confirmedBy, reasonCode: "FORCE_CLICK_NOT_DETECTED", metrics: tracker.metrics() });
    }
    const haptic = await askChoice(code, [buildElement("p", {}, v2.forceHaptic)], [
      { value: "yes", label: v2.forceHapticYes, variant: "primary" },
      { value: "no", label: v2.forceHapticNo, variant: "danger" },
      { value: "unsure", label: texts.notSure, variant: "secondary" },
    ]);
    if (haptic === "yes") return finish({ status: "PASS", confirmedBy, metrics: { ...tracker.metrics(), hapticConfirmed: true } });
    if (haptic === "no") {
      return finish({
        status: "FAIL",
        confirmedBy,
        reasonCode: "HAPTIC_NOT_FELT",
        metrics: { ...tracker.metrics(), hapticConfirmed: false },
      });
    }
    return finish({ status: "MANUAL_REVIEW", confirmedBy, reasonCode: "USER_UNSURE", metrics: tracker.metrics() });
  });
}

registerGuidedPage("DESKTOP_TRACKPAD_FORCE", forceTouchPage);
