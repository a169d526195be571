// A test page whose run has lost its screens stays out of the screen that
// took them: while the page waits (for a native answer, for the owner's
// choice) another top-level screen is shown, and whatever the page was
// waiting for comes afterwards. Nothing of the page may then be drawn over
// that screen, no further native step of the test may be sent (not even once
// the next run is going), nothing may be recorded, nothing the page switched
// on may stay on, and the screen keeps the wheel and the keys.
//
// No press of the owner's reaches that moment, so the test shows the other
// screen itself: it keeps the dashboard's review button from before the run
// and presses it while the page waits.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { itemTitle } from "../../web/engine/catalogue.js";
import {
  startHarness, FakeBackend, readFixture, storedSession, readStoredSession, sessionKey, waitForAnswers,
} from "./lib/page-harness.mjs";

// A MacBook Pro with Touch ID.
const report = readFixture("macbook-pro-m1pro.json");
report.capabilities = [...report.capabilities, "biometric"];
report.biometric = {
  value: { available: true, kind: "TOUCH_ID", enrolled: true, reason: null, expected: true },
  error: null,
};

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.close();
});

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One answer held back by the test: `wait(value)` is what the native side
// answers with for the call to hold; `arrived` settles once that call has
// reached the native side, and `release()` lets `value` go. Calls after the
// release are answered at once.
function heldAnswer() {
  const held = { release: null, released: false };
  held.arrived = new Promise((resolve) => (held.arrive = resolve));
  held.wait = (value) => {
    if (held.released) return value;
    held.arrive();
    return new Promise((resolve) => {
      held.release = () => {
        held.released = true;
        resolve(value);
      };
    });
  };
  return held;
}

// A handler that answers the n-th call (from 1) with `answer(n, args)`.
function byCall(answer) {
  let n = 0;
  return (args) => answer(++n, args);
}

const snapshot = { usbDevices: 1, externalDisplays: 0, sdMedia: 0, headphones: 0, ethernetLinksUp: 0 };
const battery = report.battery.value;

// An item whose page calls nothing native: run after the screens were
// taken, it shows whether the page left behind still acts.
const bystander = "DESKTOP_KEYBOARD_BACKLIGHT";

// The calls that put the native side at rest; a page's clean-ups may make
// them when its screen goes.
function isRestingCall({ cmd, args }) {
  if (cmd === "set_fullscreen" || cmd === "keyboard_capture" || cmd === "pointer_confine") return args?.on === false;
  return cmd === "stress_stop";
}

// What is on screen: the review screen's submit button, the test cards, the
// choice buttons, the busy screens, and anything put up outside the root.
function screenState(page) {
  return page.evaluate(() => ({
    review: document.querySelectorAll("#app main.screen #submit").length,
    cards: document.querySelectorAll(".testcard").length,
    choices: document.querySelectorAll("[id^=opt-]").length,
    busy: document.querySelectorAll(".busy").length,
    outside: [...document.body.children].filter((el) => el.id !== "app" && el.tagName !== "SCRIPT").length,
  }));
}
const reviewOnly = { review: 1, cards: 0, choices: 0, busy: 0, outside: 0 };

// Whether something still takes the wheel or the keys of the window away
// from the screen shown (a page's listeners prevent them from scrolling or
// typing).
function inputTaken(page) {
  return page.evaluate(() =>
    [
      new WheelEvent("wheel", { deltaY: 40, bubbles: true, cancelable: true }),
      new KeyboardEvent("keydown", { key: " ", code: "Space", bubbles: true, cancelable: true }),
      new KeyboardEvent("keydown", { key: "Enter", code: "Enter", bubbles: true, cancelable: true }),
    ].map((event) => {
      document.getElementById("app").dispatchEvent(event);
      return event.defaultPrevented;
    }),
  );
}

test("a page whose screens another screen took while it waited draws nothing, sends no further step and records nothing", async () => {
  const go = (page) => page.click("#opt-go");
  // Each case: the item, the native answers (one of them held), how the page
  // gets to its wait, and the command whose answer is held (none: the page
  // waits for the owner's choice).
  const cases = [
    {
      name: "fingerprint, the system prompt answering that no finger is enrolled",
      code: "BIOMETRIC_AUTH",
      held: "authenticate_biometric",
      native: (held) => ({
        authenticate_biometric: byCall((n) => (n === 1 ? held.wait("NOT_ENROLLED") : "AUTH_SUCCESS")),
        open_biometric_settings: () => true,
      }),
      reach: go,
    },
    {
      name: "fingerprint, the choice to enrol a finger",
      code: "BIOMETRIC_AUTH",
      held: null,
      native: () => ({ authenticate_biometric: () => "NOT_ENROLLED", open_biometric_settings: () => true }),
      reach: async (page) => {
        await go(page);
        await page.waitForSelector("#opt-retry");
      },
    },
    {
      name: "USB port, the first reading",
      code: "DESKTOP_PORT_USB",
      held: "peripheral_snapshot",
      native: (held) => ({ peripheral_snapshot: byCall((n) => (n === 1 ? held.wait(snapshot) : snapshot)) }),
      reach: async () => {},
    },
    {
      name: "USB port, a reading while waiting for the plug",
      code: "DESKTOP_PORT_USB",
      held: "peripheral_snapshot",
      native: (held) => ({ peripheral_snapshot: byCall((n) => (n === 2 ? held.wait(snapshot) : snapshot)) }),
      reach: go,
    },
    {
      name: "SD card slot, the second reading after Start",
      code: "DESKTOP_PORT_SDCARD",
      held: "peripheral_snapshot",
      native: (held) => ({ peripheral_snapshot: byCall((n) => (n === 2 ? held.wait(snapshot) : snapshot)) }),
      reach: go,
    },
    {
      name: "charging port, the first reading",
      code: "CHARGING_PORT",
      held: "battery_status",
      native: (held) => ({ battery_status: byCall((n) => (n === 1 ? held.wait(battery) : battery)) }),
      reach: async () => {},
    },
    {
      name: "charging port, a reading while watching the charger",
      code: "CHARGING_PORT",
      held: "battery_status",
      native: (held) => ({ battery_status: byCall((n) => (n === 2 ? held.wait(battery) : battery)) }),
      reach: go,
    },
    {
      name: "display colours, the window going full screen",
      code: "DISPLAY_COLORS",
      held: "set_fullscreen",
      native: (held, model) => ({
        set_fullscreen: ({ on }) => {
          model.fullscreen = on;
          return on ? held.wait(null) : null;
        },
      }),
      reach: go,
    },
    {
      name: "trackpad gestures, the touch capture starting",
      code: "DESKTOP_TRACKPAD_GESTURE",
      held: "touchpad_start",
      native: (held) => ({ touchpad_start: () => held.wait({ present: false }) }),
      reach: async () => {},
    },
    {
      name: "Force Touch, the touch capture starting",
      code: "DESKTOP_TRACKPAD_FORCE",
      held: "touchpad_start",
      native: (held) => ({ touchpad_start: () => held.wait({ present: false }) }),
      reach: go,
    },
  ];

  for (const c of cases) {
    const held = heldAnswer();
    const model = { fullscreen: false };
    const backend = new FakeBackend({ plan: [c.code, bystander] });
    const session = storedSession({ plan: [c.code, bystander], capabilities: report.capabilities });
    const { page, context, calls, errors } = await harness.open({
      report,
      backend,
      native: c.native(held, model),
      locale: "en-US",
      storage: { "mv.locale": "en", [sessionKey]: JSON.stringify(session) },
    });
    await page.waitForSelector("#review");
    // The page's timers run on the test's clock, so that every pause of a
    // page that went on would have ended by the time the test looks.
    await page.clock.install();
    await page.evaluate(() => {
      window.__mvElsewhere = document.getElementById("review");
    });
    await page.locator(`li[data-code="${c.code}"] .item-main`).click();
    await c.reach(page);
    if (c.held) await held.arrived;
    const answered = c.held ? calls.filter((x) => x.cmd === c.held).length : 0;

    // Another top-level screen takes the run's screens.
    const sentBefore = calls.length;
    await page.evaluate(() => {
      const button = window.__mvElsewhere;
      button.disabled = false;
      button.click();
    });
    await page.waitForSelector("#submit");
    assert.deepEqual(await screenState(page), reviewOnly, c.name);

    // What the page waited for comes now, and time goes by.
    if (c.held) {
      held.release();
      await waitForAnswers(page, c.held, answered);
    }
    for (let i = 0; i < 4; i += 1) {
      await page.clock.runFor(1000);
      await pause(50);
    }

    assert.deepEqual(await screenState(page), reviewOnly, c.name);
    assert.deepEqual(await inputTaken(page), [false, false, false], c.name);
    assert.deepEqual(calls.slice(sentBefore).filter((x) => !isRestingCall(x)), [], c.name);
    assert.deepEqual(backend.results, [], c.name);
    assert.deepEqual((await readStoredSession(page)).results, [], c.name);
    // Nothing the page switched on stays on.
    assert.equal(model.fullscreen, false, c.name);
    assert.deepEqual(errors, [], c.name);

    // The screen is the owner's: Back leads to the dashboard, a new run from
    // there shows its own card, and however long it runs the page left
    // behind sends nothing.
    await page.click("#back");
    await page.locator(`li[data-code="${bystander}"] .item-main`).click();
    await page.waitForSelector("#opt-go");
    for (let i = 0; i < 8; i += 1) {
      await page.clock.runFor(10_000);
      await pause(20);
    }
    await pause(100);
    assert.equal(await page.locator(".testcard h2").innerText(), itemTitle(bystander, "en"), c.name);
    assert.deepEqual(calls.slice(sentBefore).filter((x) => !isRestingCall(x)), [], c.name);
    await context.close();
  }
});
