// The keyboard test in the real page: the Mac keyboard drawn with its
// top-row icons, keys typed through the browser, the native fn, media and
// top-row events (F11 through its hot key), the manual confirmation of the
// function keys, the missing-keys answers, skip and back, and the hot-key
// capture switched on and off around the page.
import { test, before, after, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { localizedTexts } from "../../web/texts/index.js";
import { validateResult } from "../../web/engine/validator.js";
import { requiredKeyCodes } from "../../web/input/keyboard-layouts.js";
import {
  startHarness, FakeBackend, readFixture, screenshot, readStoredSession, emitNative, nativeListenerCount,
} from "./lib/page-harness.mjs";

const report = readFixture("macbook-pro-m1pro.json");
const en = localizedTexts.en;
const CODE = "DESKTOP_KEYBOARD";
const MAC_CODES = requiredKeyCodes("MACOS");
const METRIC_KEYS = [
  "layout", "keysTotal", "keysPressed", "fnKeysConfirmed", "confirmedKeys", "missing", "optionalTotal", "optionalPressed",
  "topRowViaSystem",
];
const EVENTS = ["mv-fn-key", "mv-media-key", "mv-top-key"];

// A fresh page for the M1 report in every test, so that nothing one test
// leaves running (a reply, a timer on the faked clock) reaches the next.
// Other reports get a page of their own.
let harness;
let mac;
before(async () => {
  harness = await startHarness();
});
beforeEach(async () => {
  mac = await openPage();
});
afterEach(async () => {
  await mac?.context.close();
  mac = null;
});
after(async () => {
  await harness?.close();
});

const text = (page, selector) => page.locator(selector).innerText();
const keySel = (code) => `#kb .key[data-code="${code}"]`;
const classesOf = (page, code) => page.locator(keySel(code)).evaluate((el) => [...el.classList]);
// Presses F11 through the hot key and reads the key in the same turn: the
// press lets go by itself shortly after, and the clock keeps running on its
// own, so a slow machine reading it later would see it let go.
const pressHotKeyF11 = (page) => page.evaluate((sel) => {
  window.__mvEmit("mv-top-key", { down: true, hotKey: true, key: "F11" });
  return [...document.querySelector(sel).classList];
}, keySel("F11"));

// Opens the page in English with a one-item plan and a session. The page's
// clock is faked from here on so the tests can let the five seconds a real
// keyboard check needs pass at once; animations are counted per key.
async function openPage({ report: given = report, native = {} } = {}) {
  const backend = new FakeBackend({ plan: [CODE] });
  const capture = [];
  const opened = await harness.open({
    report: given,
    backend,
    locale: "en-US",
    storage: { "mv.locale": "en" },
    native: {
      keyboard_capture: (args) => {
        capture.push(args.on);
        return true;
      },
      ...native,
    },
  });
  const { page } = opened;
  await page.click("#start");
  await page.waitForSelector("#run");
  await page.clock.install();
  await page.evaluate(() => {
    const animate = Element.prototype.animate;
    Element.prototype.animate = function (frames, timing) {
      const code = this.dataset?.code ?? "?";
      window.__bounces[code] = (window.__bounces[code] ?? 0) + 1;
      window.__lastBounce = { frames, timing };
      return animate.call(this, frames, timing);
    };
  });
  return { ...opened, backend, capture };
}

// Starts the keyboard test from the dashboard and waits until it listens.
async function startKeyboard(opened) {
  const { page } = opened;
  opened.attempts = await attemptCount(page);
  opened.capture.length = 0;
  await page.evaluate(() => {
    window.__bounces = {};
  });
  await page.locator(`li[data-code="${CODE}"] .item-main`).click();
  await page.waitForSelector("#kb");
  await page.waitForFunction(
    (events) => events.every((e) => [...window.__mvListeners.values()].some((l) => l.event === e)),
    EVENTS,
  );
  return page;
}

async function attemptCount(page) {
  const session = await readStoredSession(page);
  return session.results.filter((r) => r.testCode === CODE).length;
}

async function typeKeys(page, codes) {
  for (const code of codes) {
    if (code === "Fn") {
      await emitNative(page, "mv-fn-key", true);
      await emitNative(page, "mv-fn-key", false);
    } else {
      await page.keyboard.press(code);
    }
  }
}

// The result this run recorded (null for none), once the page is back on
// the dashboard.
async function recorded(opened) {
  const { page } = opened;
  await page.waitForSelector("#review");
  const results = (await readStoredSession(page)).results.filter((r) => r.testCode === CODE);
  assert.ok(results.length <= opened.attempts + 1);
  return results.length > opened.attempts ? results.at(-1) : null;
}

function assertValid(result) {
  assert.deepEqual(Object.keys(result.metrics), METRIC_KEYS);
  assert.deepEqual(validateResult(result, Date.parse(result.completedAt)), []);
}

async function assertClosed(opened) {
  assert.deepEqual(opened.capture, [true, false]);
  for (const event of EVENTS) assert.equal(await nativeListenerCount(opened.page, event), 0, event);
  assert.equal(await opened.page.locator("#kb").count(), 0);
}

const pastMinimum = (page) => page.clock.fastForward(6000);

test("the Mac keyboard is drawn with its rows, classes and top-row icons", async () => {
  const page = await startKeyboard(mac);
  assert.deepEqual(mac.capture, [true]);
  assert.equal(await page.locator("#kb").getAttribute("class"), "keyboard mac");
  assert.deepEqual(await page.locator("#kb > div").evaluateAll((rows) => rows.map((r) => r.className)), [
    "krow frow", "krow", "krow", "krow", "krow", "krow",
  ]);
  const drawn = await page.locator("#kb .key[data-code]").evaluateAll((els) => els.map((e) => e.dataset.code));
  assert.equal(drawn.length, 77);
  assert.deepEqual(drawn.filter((c) => !["MetaRight", "AltRight"].includes(c)), MAC_CODES);
  assert.deepEqual(await page.locator("#kb .key.inert").allInnerTexts(), ["◉"]);
  const cases = [
    ["Escape", ["key", "frow", "corner"], "flex:1.5"],
    ["F5", ["key", "frow"], "flex:1"],
    ["Backspace", ["key", "corner", "right"], "flex:1.6"],
    ["MetaRight", ["key", "optional", "corner", "right"], "flex:1.3"],
    ["MetaLeft", ["key", "corner"], "flex:1.3"],
    ["Space", ["key"], "flex:5"],
    ["ArrowUp", ["key", "half"], "flex:1"],
    ["KeyA", ["key"], "flex:1"],
  ];
  for (const [code, classes, style] of cases) {
    assert.deepEqual(await classesOf(page, code), classes, code);
    assert.equal(await page.locator(keySel(code)).getAttribute("style"), style, code);
  }
  assert.equal(await page.locator(keySel("AltRight")).getAttribute("title"), en.v2.keyboardOptional);
  assert.deepEqual(await page.locator("#kb .kstack .key").evaluateAll((els) => els.map((e) => e.dataset.code)), ["ArrowUp", "ArrowDown"]);
  // An Apple silicon Mac without a Touch Bar: icons of the newer top row,
  // with the F label kept for when fn is held.
  assert.equal(await page.locator("#kb .key .lg-media svg").count(), 12);
  assert.equal(await page.locator(`${keySel("F4")} .lg-media`).getAttribute("data-icon"), "spotlight");
  assert.equal(await page.locator(`${keySel("F1")} .lg-media`).getAttribute("data-icon"), "brightnessDown");
  assert.equal(await page.locator(`${keySel("F12")} .lg-fn`).textContent(), "F12");
  assert.equal(await text(page, ".testcard .hint"), en.v2.keyboardFnHint);
  assert.equal(await text(page, "#kb-count"), `0 / 75 · ${en.v2.keyboardOptionalCount(0, 2)}`);
  assert.equal(await page.locator("#kb-confirm").isHidden(), true);
  assert.deepEqual(await page.locator(".testcard .actions .btn:visible").allInnerTexts(), [
    en.t.keyboardMissing, en.skip, en.back,
  ]);
  await screenshot(page, "pages-keyboard-mac");

  await emitNative(page, "mv-fn-key", true);
  assert.match(await page.locator("#kb").getAttribute("class"), /fn-held/);
  assert.equal(await page.locator(`${keySel("F12")} .lg-fn`).isVisible(), true);
  assert.equal(await page.locator(`${keySel("F12")} .lg-media`).isVisible(), false);
  await emitNative(page, "mv-fn-key", false);
  assert.equal(await page.locator("#kb").getAttribute("class"), "keyboard mac");

  // Back: no result, the capture and the listeners closed.
  await page.click("#kb-back");
  assert.equal(await recorded(mac), null);
  await assertClosed(mac);
  assert.deepEqual(mac.errors, []);
});

test("typed keys and native reports light the keyboard and pass with the system-reported top row", async () => {
  const page = await startKeyboard(mac);

  // A key event made by a script is not the user's.
  await page.evaluate(() => window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyQ", bubbles: true })));
  await page.evaluate(() => window.dispatchEvent(new KeyboardEvent("keyup", { code: "KeyQ", bubbles: true })));
  assert.deepEqual(await classesOf(page, "KeyQ"), ["key"]);

  // Held with auto-repeat: one press, one bounce.
  await page.keyboard.down("KeyA");
  await page.keyboard.down("KeyA");
  await page.keyboard.down("KeyA");
  assert.deepEqual(await classesOf(page, "KeyA"), ["key", "on", "down"]);
  await page.keyboard.up("KeyA");
  assert.deepEqual(await classesOf(page, "KeyA"), ["key", "on"]);
  assert.equal(await page.evaluate(() => window.__bounces.KeyA), 1);
  assert.deepEqual(await page.evaluate(() => window.__lastBounce), {
    frames: [
      { transform: "translateY(0) scale(1)" },
      { transform: "translateY(-6px) scale(1.14)", offset: 0.35 },
      { transform: "translateY(0) scale(1)" },
    ],
    timing: { duration: 230, easing: "ease-out" },
  });
  assert.equal(await text(page, "#kb-count"), `1 / 75 · ${en.v2.keyboardOptionalCount(0, 2)}`);

  // Right command is an extra key: the optional count moves, not the required one.
  await page.keyboard.press("MetaRight");
  assert.equal(await text(page, "#kb-count"), `1 / 75 · ${en.v2.keyboardOptionalCount(1, 2)}`);

  // The media key of F5, down then up.
  assert.equal(await emitNative(page, "mv-media-key", { down: true, key: 22 }), 1);
  assert.deepEqual(await classesOf(page, "F5"), ["key", "frow", "on", "down"]);
  await emitNative(page, "mv-media-key", { down: false, key: 22 });
  assert.deepEqual(await classesOf(page, "F5"), ["key", "frow", "on"]);
  // A media key of no F key changes nothing.
  await emitNative(page, "mv-media-key", { down: true, key: 4 });
  assert.equal(await text(page, "#kb-count"), `2 / 75 · ${en.v2.keyboardOptionalCount(1, 2)}`);

  // F11 through the hot key: lit and held, released by the page itself.
  assert.deepEqual(await pressHotKeyF11(page), ["key", "frow", "on", "down"]);
  await page.clock.runFor(200);
  assert.deepEqual(await classesOf(page, "F11"), ["key", "frow", "on"]);
  // Mission Control seen only on its release; plain F6 reported by name.
  await emitNative(page, "mv-top-key", { down: false, key: "MissionControl" });
  assert.deepEqual(await classesOf(page, "F3"), ["key", "frow", "on"]);
  await emitNative(page, "mv-top-key", { down: true, key: "F6" });
  await emitNative(page, "mv-top-key", { down: false, key: "F6" });
  // fn from its native event.
  await emitNative(page, "mv-fn-key", true);
  assert.deepEqual(await classesOf(page, "Fn"), ["key", "corner", "on", "down"]);
  await emitNative(page, "mv-fn-key", false);
  assert.equal(await page.evaluate(() => window.__bounces.F11), 1);

  const seen = new Set(["KeyA", "F5", "F11", "F3", "F6", "Fn"]);
  const rest = MAC_CODES.filter((code) => !seen.has(code));
  await typeKeys(page, rest.slice(0, -1));
  assert.equal(await text(page, "#kb-count"), `74 / 75 · ${en.v2.keyboardOptionalCount(1, 2)}`);
  assert.equal(await page.locator("#kb .key.on[data-code]").count(), 75);
  await screenshot(page, "pages-keyboard-keys-pressed");
  await pastMinimum(page);
  await typeKeys(page, rest.slice(-1));
  await page.clock.runFor(500);

  const result = await recorded(mac);
  assert.equal(result.status, "PASS");
  assert.equal(result.confirmedBy, undefined);
  assert.deepEqual(result.metrics, {
    layout: "compact",
    keysTotal: 75,
    keysPressed: 75,
    fnKeysConfirmed: 0,
    confirmedKeys: [],
    missing: [],
    optionalTotal: 2,
    optionalPressed: ["MetaRight"],
    topRowViaSystem: ["F5", "F11", "F3"],
  });
  assertValid(result);
  await assertClosed(mac);
  assert.deepEqual(mac.errors, []);
});

test("with only F11 missing the owner confirms it and the test passes", async () => {
  const page = await startKeyboard(mac);
  await typeKeys(page, MAC_CODES.filter((code) => code !== "F11"));
  assert.equal(await page.locator("#kb-confirm").isVisible(), true);
  assert.equal(await text(page, "#kb-confirm"), en.v2.keyboardF11Confirm);
  await pastMinimum(page);
  await page.click("#kb-confirm");
  const result = await recorded(mac);
  assert.equal(result.status, "PASS");
  assert.equal(result.confirmedBy, "USER");
  assert.equal(result.metrics.keysPressed, 74);
  assert.equal(result.metrics.fnKeysConfirmed, 1);
  assert.deepEqual(result.metrics.confirmedKeys, ["F11"]);
  assert.deepEqual(result.metrics.missing, []);
  assertValid(result);
  await assertClosed(mac);
});

test("the missing-keys button: asked about function keys, failed otherwise", async () => {
  const cases = [
    // keys left out, answer (null: not asked), status, reason, confirmed
    [["F1", "F2"], "works", "PASS", undefined, ["F1", "F2"]],
    [["F1", "F2"], "broken", "FAIL", "KEYS_NOT_REGISTERED", []],
    [["F1", "KeyZ"], null, "FAIL", "KEYS_NOT_REGISTERED", []],
  ];
  for (const [left, answer, status, reasonCode, confirmed] of cases) {
    const name = `${left} ${answer}`;
    const page = await startKeyboard(mac);
    await typeKeys(page, MAC_CODES.filter((code) => !left.includes(code)));
    assert.equal(await page.locator("#kb-confirm").isVisible(), answer !== null, name);
    if (answer !== null) assert.equal(await text(page, "#kb-confirm"), en.v2.keyboardFnConfirm, name);
    await pastMinimum(page);
    await page.click("#kb-missing");
    if (answer !== null) {
      assert.equal(await text(page, ".testcard p"), en.v2.keyboardFnAsk(left.join(", ")), name);
      await page.click(`#opt-${answer}`);
    }
    const result = await recorded(mac);
    assert.equal(result.status, status, name);
    assert.equal(result.reasonCode, reasonCode, name);
    assert.deepEqual(result.metrics.confirmedKeys, confirmed, name);
    assert.deepEqual(result.metrics.missing, status === "PASS" ? [] : left, name);
    assertValid(result);
    await assertClosed(mac);
  }
});

test("skip records not tested with the keys seen so far", async () => {
  const page = await startKeyboard(mac);
  await page.keyboard.press("KeyK");
  await page.click("#kb-skip");
  const result = await recorded(mac);
  assert.deepEqual([result.status, result.reasonCode], ["NOT_TESTED", "SKIPPED_BY_USER"]);
  assert.equal(result.metrics.keysPressed, 1);
  assertValid(result);
  await assertClosed(mac);
  // Keys pressed after the page closed go nowhere and break nothing.
  await page.keyboard.press("KeyL");
  await emitNative(page, "mv-top-key", { down: true, hotKey: true, key: "F11" });
  assert.deepEqual(mac.errors, []);
});

test("Touch Bar and Intel Macs; a refused capture changes nothing", async () => {
  const touchBar = structuredClone(report);
  touchBar.input.value.touchBar = true;
  const intel = structuredClone(report);
  intel.identity.value.architecture = "x86_64";
  const cases = [
    // report, hint, icon of F4, icons drawn
    [touchBar, en.v2.keyboardTouchBarHint, null, 0],
    [intel, en.v2.keyboardFnHint, "launchpad", 12],
  ];
  for (const [given, hint, f4, icons] of cases) {
    const opened = await openPage({
      report: given,
      native: { keyboard_capture: () => { throw "PANICKED"; } },
    });
    const page = await startKeyboard(opened);
    assert.equal(await text(page, ".testcard .hint"), hint);
    assert.equal(await page.locator("#kb .lg-media").count(), icons);
    if (f4) {
      assert.equal(await page.locator(`${keySel("F4")} .lg-media`).getAttribute("data-icon"), f4);
      assert.equal(await page.locator(`${keySel("F5")} .lg-media`).getAttribute("data-icon"), "keyLightDown");
    } else {
      assert.equal(await page.locator(keySel("F4")).innerText(), "F4");
    }
    await page.keyboard.press("F4");
    assert.deepEqual(await classesOf(page, "F4"), ["key", "frow", "on"]);
    assert.deepEqual(await pressHotKeyF11(page), ["key", "frow", "on", "down"]);
    assert.deepEqual(opened.errors, []);
    await opened.context.close();
  }
});
