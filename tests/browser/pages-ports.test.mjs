// The port check pages and the True Tone, keyboard backlight and
// parts-history pages in the real page, with the peripheral counts scripted
// by the test: a count that rises over the baseline passes, one that does
// not ends by the owner's button or by the deadline, the SD card's second
// baseline and low-water mark, an unreadable baseline, and each question
// page's answer. Every recorded result goes through the result validator.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { localizedTexts } from "../../web/texts/index.js";
import { validateResult } from "../../web/engine/validator.js";
import {
  startHarness, FakeBackend, readFixture, screenshot, storedSession, readStoredSession, sessionKey,
} from "./lib/page-harness.mjs";

const report = readFixture("macbook-pro-m1pro.json");
const en = localizedTexts.en;
const PLAN = [
  "DESKTOP_PORT_USB",
  "DESKTOP_PORT_DISPLAY",
  "DESKTOP_PORT_SDCARD",
  "DESKTOP_PORT_AUDIO",
  "NET_ETHERNET",
  "DESKTOP_DISPLAY_TRUE_TONE",
  "DESKTOP_KEYBOARD_BACKLIGHT",
  "DESKTOP_PARTS_HISTORY",
];

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.close();
});

const text = (page, selector) => page.locator(selector).innerText();
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A page on the dashboard of a stored session holding `PLAN`, whose
// peripheral counts are those of `counts` at the moment of each call (a
// count may also be a function, or the text "REJECT" for a failing call).
// `holdResults()` keeps every later upload of results waiting until the
// function it answers is called; `heldUploads()` counts those waiting.
async function openPorts({ mode = "SELF", counts = {}, slow = null } = {}) {
  const backend = new FakeBackend();
  let gate = null;
  let held = 0;
  const holdResults = () => {
    let release;
    gate = new Promise((resolve) => (release = resolve));
    return () => {
      gate = null;
      release();
    };
  };
  const apiRequest = async (args) => {
    if (gate && args.path.endsWith("/results")) {
      held += 1;
      await gate;
      held -= 1;
    }
    return backend.handle(args);
  };
  const session = storedSession({ plan: PLAN, mode, capabilities: [...report.capabilities, "ethernet"] });
  const reads = [];
  const snapshot = async ({ kind }) => {
    reads.push(kind);
    if (slow) await slow(kind, reads.length);
    if (counts.reject) throw counts.reject;
    return {
      usbDevices: counts.usbDevices ?? 0,
      externalDisplays: counts.externalDisplays ?? 0,
      sdMedia: counts.sdMedia ?? 0,
      headphones: counts.headphones ?? 0,
      ethernetLinksUp: counts.ethernetLinksUp ?? 0,
    };
  };
  const opened = await harness.open({
    report,
    backend,
    locale: "en-US",
    storage: { "mv.locale": "en", [sessionKey]: JSON.stringify(session) },
    native: { peripheral_snapshot: snapshot, api_request: apiRequest },
  });
  await opened.page.waitForSelector("#run");
  // The page's clock runs on, and the test can move it ahead to skip waits.
  await opened.page.clock.install();
  return { ...opened, backend, reads, counts, holdResults, heldUploads: () => held };
}

const resultsOf = async (page, code) => (await readStoredSession(page)).results.filter((r) => r.testCode === code);

// Opens the item from the dashboard, noting how many results it had.
const seen = new WeakMap();
async function openItem(page, code) {
  if (!seen.has(page)) seen.set(page, new Map());
  seen.get(page).set(code, (await resultsOf(page, code)).length);
  await page.locator(`li[data-code="${code}"] .item-main`).click();
}

// The new stored result of `code` from the last `openItem`, once it is
// there, checked by the result validator as the backend would receive it.
async function latestResult(page, code) {
  const before = seen.get(page)?.get(code) ?? 0;
  const until = Date.now() + 6000;
  let results = await resultsOf(page, code);
  while (results.length <= before) {
    if (Date.now() > until) throw new Error(`no new result for ${code}`);
    await pause(50);
    results = await resultsOf(page, code);
  }
  assert.equal(results.length, before + 1, `one result for ${code}`);
  await page.waitForSelector("#review");
  const result = results.at(-1);
  const pageNow = await page.evaluate(() => Date.now());
  const issues = validateResult(
    {
      testCode: result.testCode,
      startedAt: result.startedAt,
      completedAt: result.completedAt,
      status: result.status,
      reasonCode: result.reasonCode,
      confirmedBy: result.confirmedBy,
      metrics: result.metrics,
    },
    pageNow,
  );
  assert.deepEqual(issues, [], `${code} validates`);
  return result;
}

// Moves the page's clock on, pause by pause, until `reads` holds `count`
// more calls than it did at `from`.
async function readsAfter(page, reads, from, count) {
  const until = Date.now() + 8000;
  while (reads.length < from + count) {
    if (Date.now() > until) throw new Error(`only ${reads.length - from} readings`);
    await page.clock.fastForward(700);
    await pause(40);
  }
}

test("port checks pass on a rise over the baseline: USB, SD card replug, headphones, display, Ethernet", async () => {
  const { page, context, reads, counts, errors } = await openPorts({ counts: { usbDevices: 1, headphones: 1, ethernetLinksUp: 1 } });

  // USB, with its introduction, waiting card and countdown on the way.
  await openItem(page, "DESKTOP_PORT_USB");
  await page.waitForSelector("#opt-go");
  assert.deepEqual(await page.locator(".testcard p").allInnerTexts(), [
    en.v2.portIntro.DESKTOP_PORT_USB,
    en.v2.portReplug,
  ]);
  assert.equal(await page.locator(".testcard p.muted.small").count(), 1);
  assert.deepEqual(reads, ["usb"]);
  await page.click("#opt-go");
  await page.waitForSelector("#port-missing");
  assert.equal(await text(page, "#port-missing"), en.v2.portNotDetected);
  assert.equal(await text(page, "#port-none"), en.v2.portNoAccessory);
  assert.equal(await page.locator("#port-missing.btn.danger").count(), 1);
  assert.equal(await page.locator("#port-none.btn.secondary").count(), 1);
  await page.waitForFunction(
    (base) => {
      const line = document.getElementById("port-waiting")?.textContent ?? "";
      return line.startsWith(`${base} `) && /\s(60|59|58)s$/.test(line);
    },
    en.v2.portWaiting,
  );
  assert.equal(await page.locator("#port-waiting.muted").count(), 1);
  await screenshot(page, "pages-port-waiting");
  // Readings go on at the baseline count; then the stick goes in.
  await readsAfter(page, reads, 1, 2);
  counts.usbDevices = 2;
  const usb = await latestResult(page, "DESKTOP_PORT_USB");
  assert.equal(usb.status, "PASS");
  assert.deepEqual(Object.keys(usb.metrics), ["attachObserved", "countBefore", "countAfter", "waitedMs"]);
  assert.deepEqual([usb.metrics.attachObserved, usb.metrics.countBefore, usb.metrics.countAfter], [true, 1, 2]);
  assert.ok(usb.metrics.waitedMs >= 700 && usb.metrics.waitedMs < 30_000);
  assert.equal(usb.confirmedBy, undefined);
  assert.ok(reads.every((kind) => kind === "usb"));
  // Polling has stopped with the result.
  const afterUsb = reads.length;
  await page.clock.fastForward(1500);
  await pause(200);
  assert.equal(reads.length, afterUsb);

  // SD card: one put in before Start raises the baseline, so it does not pass
  // by itself; pulled (two readings at 0) and put back, it passes as a replug.
  reads.length = 0;
  await openItem(page, "DESKTOP_PORT_SDCARD");
  await page.waitForSelector("#opt-go");
  assert.deepEqual(reads, ["sdcard"]);
  counts.sdMedia = 1;
  await page.click("#opt-go");
  await page.waitForSelector("#port-missing");
  await readsAfter(page, reads, 1, 4);
  assert.equal(await page.locator("#port-missing").count(), 1);
  counts.sdMedia = 0;
  await readsAfter(page, reads, reads.length, 3);
  counts.sdMedia = 1;
  const sd = await latestResult(page, "DESKTOP_PORT_SDCARD");
  assert.equal(sd.status, "PASS");
  assert.deepEqual(Object.keys(sd.metrics), ["attachObserved", "countBefore", "countAfter", "waitedMs", "countFirst", "replugged"]);
  assert.deepEqual(
    [sd.metrics.attachObserved, sd.metrics.countBefore, sd.metrics.countAfter, sd.metrics.countFirst, sd.metrics.replugged],
    [true, 0, 1, 1, true],
  );
  assert.ok(reads.every((kind) => kind === "sdcard"));

  // Headphones over the speaker output's count of 1, and a display.
  for (const [code, raise] of [
    ["DESKTOP_PORT_AUDIO", () => (counts.headphones = 2)],
    ["DESKTOP_PORT_DISPLAY", () => (counts.externalDisplays = 1)],
  ]) {
    await openItem(page, code);
    await page.click("#opt-go");
    await page.waitForSelector("#port-missing");
    await page.clock.fastForward(700);
    raise();
    const result = await latestResult(page, code);
    assert.equal(result.status, "PASS", code);
    assert.deepEqual(Object.keys(result.metrics), ["attachObserved", "countBefore", "countAfter", "waitedMs"], code);
  }

  // A cable already connected passes on the first reading; no replug hint.
  await openItem(page, "NET_ETHERNET");
  await page.waitForSelector("#opt-go");
  assert.deepEqual(await page.locator(".testcard p").allInnerTexts(), [en.v2.portIntro.NET_ETHERNET]);
  await page.clock.fastForward(400);
  await page.click("#opt-go");
  const link = await latestResult(page, "NET_ETHERNET");
  assert.equal(link.status, "PASS");
  assert.deepEqual(Object.keys(link.metrics), ["sawLinkUp", "linksUp", "waitedMs"]);
  assert.deepEqual([link.metrics.sawLinkUp, link.metrics.linksUp], [true, 1]);
  assert.ok(link.metrics.waitedMs < 2000);
  assert.deepEqual(errors, []);
  await context.close();
});

test("no rise: the owner's buttons (also during a slow reading), an unreadable baseline, the deadline", async () => {
  // In a staff session too, "plugged in but not detected" is the owner's word.
  let hang = null;
  const { page, context, reads, counts, errors } = await openPorts({
    mode: "STAFF_ASSISTED",
    counts: { usbDevices: 2 },
    slow: () => hang,
  });
  await openItem(page, "DESKTOP_PORT_USB");
  await page.click("#opt-go");
  await page.waitForSelector("#port-missing");
  await readsAfter(page, reads, 1, 2);
  await page.click("#port-missing");
  const missing = await latestResult(page, "DESKTOP_PORT_USB");
  assert.deepEqual([missing.status, missing.reasonCode, missing.confirmedBy], ["MANUAL_REVIEW", "NOT_DETECTED_AFTER_PLUG", "USER"]);
  assert.deepEqual(missing.metrics, { attachObserved: false, countBefore: 2, countLast: 2, countLow: 2 });

  // A poll that hangs: "no accessory" does not wait for it.
  await openItem(page, "DESKTOP_PORT_USB");
  await page.click("#opt-go");
  await page.waitForSelector("#port-none");
  let release;
  hang = new Promise((resolve) => (release = resolve));
  const hungAt = reads.length;
  await readsAfter(page, reads, hungAt, 1);
  await page.click("#port-none");
  const none = await latestResult(page, "DESKTOP_PORT_USB");
  assert.deepEqual([none.status, none.reasonCode, none.confirmedBy], ["NOT_TESTED", "NO_TEST_ACCESSORY", undefined]);
  assert.deepEqual(none.metrics, { attachObserved: false, countBefore: 2, countLast: 2, countLow: 2 });
  assert.equal(reads.length, hungAt + 1);
  hang = null;
  release();

  // Three failed baseline reads: NOT_READ, and no prompt at all.
  counts.reject = "COMMAND_FAILED";
  reads.length = 0;
  await openItem(page, "DESKTOP_PORT_AUDIO");
  const unread = await latestResult(page, "DESKTOP_PORT_AUDIO");
  assert.deepEqual([unread.status, unread.reasonCode, unread.metrics], ["INCONCLUSIVE", "NOT_READ", {}]);
  assert.deepEqual(reads, ["audio", "audio", "audio"]);
  delete counts.reject;

  // A minute passes (on the page's clock) while the count stays where it was.
  await openItem(page, "DESKTOP_PORT_USB");
  await page.click("#opt-go");
  await page.waitForSelector("#port-missing");
  await page.clock.fastForward(58_500);
  await page.waitForFunction(() => /\s[12]s$/.test(document.getElementById("port-waiting")?.textContent ?? ""));
  await page.clock.fastForward(2_000);
  const timedOut = await latestResult(page, "DESKTOP_PORT_USB");
  assert.deepEqual([timedOut.status, timedOut.reasonCode, timedOut.confirmedBy], ["INCONCLUSIVE", "NO_ATTACH_OBSERVED", undefined]);
  assert.deepEqual(timedOut.metrics, { attachObserved: false, countBefore: 2, countLast: 2, countLow: 2 });
  assert.deepEqual(errors, []);
  await context.close();
});

test("True Tone, keyboard backlight and parts history record the answer, confirmed by staff in a staff session", async () => {
  const { page, context, errors } = await openPorts({ mode: "STAFF_ASSISTED" });

  await openItem(page, "DESKTOP_DISPLAY_TRUE_TONE");
  assert.equal(await text(page, ".testcard p"), en.v2.trueToneIntro);
  await page.click("#opt-go");
  await page.waitForSelector(".whiteoverlay .gridpanel");
  assert.equal(await text(page, ".gridpanel h2"), "Display: True Tone");
  assert.equal(await text(page, ".gridpanel p.small"), en.v2.trueToneHow);
  assert.deepEqual(await page.locator(".gridpanel .col .btn").evaluateAll((els) => els.map((b) => [b.id, b.disabled])), [
    ["opt-changed", true], ["opt-nochange", true], ["opt-noswitch", true], ["opt-skip", false],
  ]);
  // An early press does nothing.
  await page.evaluate(() => document.getElementById("opt-changed").click());
  assert.equal(await page.locator(".whiteoverlay").count(), 1);
  await screenshot(page, "pages-truetone-overlay");
  await page.clock.fastForward(3_600);
  await page.click("#opt-changed");
  const tint = await latestResult(page, "DESKTOP_DISPLAY_TRUE_TONE");
  assert.deepEqual([tint.status, tint.reasonCode, tint.confirmedBy], ["PASS", undefined, "STAFF"]);
  assert.deepEqual(tint.metrics, { whiteScreenShown: true, answer: "TINT_CHANGED" });
  assert.equal(await page.locator(".whiteoverlay").count(), 0);

  await openItem(page, "DESKTOP_KEYBOARD_BACKLIGHT");
  assert.equal(await text(page, ".testcard p"), en.v2.backlightIntro);
  await page.click("#opt-go");
  await page.waitForSelector("#opt-even");
  assert.equal(await text(page, ".testcard p"), en.v2.backlightAsk);
  assert.deepEqual(await page.locator(".testcard .btn").evaluateAll((els) => els.map((b) => [b.id, b.className])), [
    ["opt-even", "btn primary"], ["opt-partial", "btn secondary"], ["opt-none", "btn danger"], ["opt-skip", "btn link"],
  ]);
  await page.clock.fastForward(2_100);
  await page.click("#opt-even");
  const light = await latestResult(page, "DESKTOP_KEYBOARD_BACKLIGHT");
  assert.deepEqual([light.status, light.confirmedBy, light.metrics], ["PASS", "STAFF", { answer: "EVEN" }]);

  const parts = [
    ["genuine", "PASS", undefined, "GENUINE", "STAFF"],
    ["unknown", "MANUAL_REVIEW", "PARTS_UNKNOWN_OR_UNVERIFIED", "UNKNOWN", "STAFF"],
    ["skip", "NOT_TESTED", "SKIPPED_BY_USER", "SKIPPED", undefined],
  ];
  for (const [value, status, reasonCode, answer, confirmedBy] of parts) {
    await openItem(page, "DESKTOP_PARTS_HISTORY");
    await page.click("#opt-go");
    await page.waitForSelector("#opt-genuine");
    assert.equal(await text(page, ".testcard p"), en.v2.partsAsk);
    await page.click(`#opt-${value}`);
    const result = await latestResult(page, "DESKTOP_PARTS_HISTORY");
    assert.deepEqual([result.status, result.reasonCode, result.confirmedBy, result.metrics], [
      status, reasonCode, confirmedBy, { answer },
    ], value);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("True Tone: while the answer uploads, the uncovered screen holds no button that does nothing", async () => {
  const { page, context, errors, holdResults, heldUploads } = await openPorts();
  for (const [value, status] of [["changed", "PASS"], ["skip", "NOT_TESTED"]]) {
    await openItem(page, "DESKTOP_DISPLAY_TRUE_TONE");
    await page.click("#opt-go");
    await page.waitForSelector(".whiteoverlay .gridpanel");
    await page.clock.fastForward(3_600);
    const release = holdResults();
    await page.click(`#opt-${value}`);
    await page.waitForSelector(".whiteoverlay", { state: "detached" });
    const until = Date.now() + 8000;
    while (heldUploads() === 0) {
      if (Date.now() > until) throw new Error("no upload");
      await pause(20);
    }
    // The item's card is back under the overlay, with nothing left to press.
    assert.equal(await page.locator("main.screen.test .testcard h2").innerText(), "Display: True Tone");
    const live = await page.locator("button").evaluateAll((els) => els.filter((b) => !b.disabled).map((b) => b.id));
    assert.deepEqual(live, [], value);
    release();
    const result = await latestResult(page, "DESKTOP_DISPLAY_TRUE_TONE");
    assert.deepEqual([result.status, result.metrics.answer], [status, value === "skip" ? "SKIPPED" : "TINT_CHANGED"]);
  }
  assert.deepEqual(errors, []);
  await context.close();
});
