// A run of tests ends with its screen, and nothing that waited redraws a
// screen that is no longer shown: a late upload of "Mark for review", a run
// whose session ended while it stopped the load, a run whose hardware report
// could not be read, and a page reloaded in the middle of a test.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { localizedTexts } from "../../web/texts/index.js";
import { itemTitle } from "../../web/engine/catalogue.js";
import {
  startHarness, FakeBackend, readFixture, storedSession, readStoredSession, sessionKey, waitForAnswers, answerCount,
} from "./lib/page-harness.mjs";

const report = readFixture("macbook-pro-m1pro.json");
const en = localizedTexts.en;

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.close();
});

function openEn(options) {
  return harness.openEnglish({ report, ...options });
}

// A backend whose replies can be held: while `holdResults` (or
// `holdSessions`) is set, an upload of results (or a session creation)
// waits until the test calls `release`.
class HeldBackend extends FakeBackend {
  constructor(options) {
    super(options);
    this.holdResults = false;
    this.holdSessions = false;
    this.held = [];
    this.onHold = null;
  }

  hold() {
    const held = new Promise((resolve) => this.held.push(resolve));
    this.onHold?.();
    return held;
  }

  // A promise that resolves when the next reply is held.
  nextHold() {
    return new Promise((resolve) => (this.onHold = resolve));
  }

  release() {
    for (const resolve of this.held.splice(0)) resolve();
  }

  async handle(args) {
    if (args.method === "POST" && args.path.endsWith("/results") && this.holdResults) await this.hold();
    if (args.method === "POST" && args.path.endsWith("/sessions") && this.holdSessions) await this.hold();
    return super.handle(args);
  }
}

// The native side's window, key capture and stress run as the page leaves
// them. `stress_stop` waits while `holdStop` is set, until `releaseStop`.
function nativeModel() {
  const model = { fullscreen: false, capture: false, run: null, holdStop: false, stopsHeld: [] };
  const status = (run, running) => ({
    running, activeMs: run?.activeMs ?? 0, pausedMs: 0, threads: 6, iterations: 10, computeErrors: 0, memoryErrors: 0,
  });
  model.releaseStop = () => {
    for (const resolve of model.stopsHeld.splice(0)) resolve();
  };
  model.handlers = {
    set_fullscreen: ({ on }) => {
      model.fullscreen = on;
      return null;
    },
    keyboard_capture: ({ on }) => {
      model.capture = on;
      return true;
    },
    // A start adopts a run that is still there, as the native side does.
    stress_start: () => {
      model.run ??= { paused: false, activeMs: 1000 };
      return status(model.run, true);
    },
    stress_status: () => status(model.run, model.run !== null),
    stress_pause: ({ paused }) => {
      if (model.run) model.run.paused = paused;
      return null;
    },
    stress_stop: async () => {
      const run = model.run;
      model.run = null;
      if (model.holdStop) await new Promise((resolve) => model.stopsHeld.push(resolve));
      return status(run, false);
    },
  };
  return model;
}

const card = (page) => page.locator(".screen.test .testcard h2").innerText();

test("a late upload of Mark for review leaves the run started meanwhile on screen, and runs start again after it", async () => {
  const cases = [
    // Retry on the details screen runs the item again.
    ["Retry", async (page) => page.click("#retry"), "AUDIO_SPEAKER"],
    // Back, then Start on the dashboard runs what remains.
    ["Back, then Start", async (page) => {
      await page.click("#back");
      await page.click("#run");
    }, "DISPLAY_COLORS"],
  ];
  for (const [name, leave, shownCode] of cases) {
    const backend = new HeldBackend({ plan: ["AUDIO_SPEAKER", "DISPLAY_COLORS"] });
    const { page, context, errors } = await openEn({ backend });
    await page.click("#start");
    await page.locator('li[data-code="AUDIO_SPEAKER"] .item-main').click();
    await page.click("#opt-skip");
    await page.locator('li[data-code="AUDIO_SPEAKER"] .btn.link').click();

    backend.holdResults = true;
    const uploads = await answerCount(page, "api_request");
    await page.click("#mark-review");
    await leave(page);
    await page.waitForSelector("#opt-go");
    assert.equal(await card(page), itemTitle(shownCode, "en"), name);
    backend.holdResults = false;
    backend.release();
    await waitForAnswers(page, "api_request", uploads + 1);

    // The run's card is still up, its choice still open.
    assert.equal(await page.locator("#mark-review").count(), 0, name);
    assert.equal(await card(page), itemTitle(shownCode, "en"), name);
    await page.click("#opt-stop");
    await page.waitForSelector("#run");
    // The lock of that run is free: the item starts again.
    await page.locator('li[data-code="AUDIO_SPEAKER"] .item-main').click();
    await page.waitForSelector("#opt-go");
    await page.click("#opt-stop");
    await page.waitForSelector("#run");
    const ledger = (await readStoredSession(page)).results.map((r) => [r.testCode, r.status]);
    assert.deepEqual(ledger, [["AUDIO_SPEAKER", "NOT_TESTED"], ["AUDIO_SPEAKER", "MANUAL_REVIEW"]], name);
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});

test("a late upload of Mark for review leaves the details to the run that Retry started while it reads the hardware", async () => {
  const backend = new HeldBackend({ plan: ["AUDIO_SPEAKER"] });
  const session = storedSession({ plan: backend.plan, capabilities: report.capabilities });
  // The hardware cannot be read until the test opens `reading`.
  let reading = null;
  const { page, context, errors } = await openEn({
    backend,
    storage: { [sessionKey]: JSON.stringify(session) },
    native: {
      hardware_report: async () => {
        if (!reading) throw "TIMEOUT";
        await reading.promise;
        return report;
      },
    },
  });
  await page.locator('li[data-code="AUDIO_SPEAKER"] .item-main').click();
  await page.locator('li[data-code="AUDIO_SPEAKER"] .btn.link').click();
  assert.equal(await page.locator("main p.small .mono").innerText(), "APP_ERROR");

  backend.holdResults = true;
  const uploads = await answerCount(page, "api_request");
  await page.click("#mark-review");
  reading = {};
  reading.promise = new Promise((resolve) => (reading.resolve = resolve));
  await page.click("#retry");
  await page.waitForFunction(() => document.querySelector("main.screen")?.getAttribute("aria-busy") === "true");
  backend.holdResults = false;
  backend.release();
  await waitForAnswers(page, "api_request", uploads + 1);
  // The details stay as the run marked them.
  assert.equal(await page.locator("main.screen").getAttribute("aria-busy"), "true");
  assert.equal(await page.locator("#retry").innerText(), en.t.auto);

  reading.resolve();
  await page.waitForSelector("#opt-go");
  assert.equal(await card(page), itemTitle("AUDIO_SPEAKER", "en"));
  await page.click("#opt-stop");
  await page.locator('li[data-code="AUDIO_SPEAKER"] .item-main').click();
  await page.waitForSelector("#opt-go");
  await page.click("#opt-stop");
  await page.waitForSelector("#review");
  const ledger = (await readStoredSession(page)).results.map((r) => [r.testCode, r.status]);
  assert.deepEqual(ledger, [["AUDIO_SPEAKER", "INCONCLUSIVE"], ["AUDIO_SPEAKER", "MANUAL_REVIEW"]]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a run whose session ended draws nothing over the next session's start", async () => {
  const backend = new HeldBackend({ plan: ["AUDIO_SPEAKER", "DISPLAY_COLORS", "DESKTOP_STRESS"] });
  const model = nativeModel();
  const { page, context, errors } = await openEn({ backend, native: model.handlers });
  await page.click("#start");
  await page.waitForSelector("#run");
  // The server locks the session at the first upload of the run.
  backend.lockResults = "SESSION_LOCKED";
  model.holdStop = true;
  await page.click("#run");
  await page.click("#opt-skip");
  assert.notEqual(model.run, null);
  // The next result ends the session; the run stops the load, slowly.
  await page.waitForFunction((title) => document.querySelector(".testcard h2")?.textContent === title, itemTitle("DISPLAY_COLORS", "en"));
  await page.click("#opt-skip");
  await page.waitForSelector("#start");
  assert.equal(await page.locator(".banner").innerText(), en.sessionEnded("K7Q1"));

  // The owner starts a new check at once; its creation is slow too.
  backend.lockResults = null;
  backend.holdSessions = true;
  const creating = backend.nextHold();
  await page.click("#start");
  await creating;
  await page.waitForSelector(".busy");
  const stops = await answerCount(page, "stress_stop");
  assert.equal(model.stopsHeld.length, 1);
  model.holdStop = false;
  model.releaseStop();
  await waitForAnswers(page, "stress_stop", stops + 1);
  // The busy screen of the new start is still up.
  assert.equal(await page.locator(".busy").count(), 1);
  assert.equal(await page.locator("#start").count(), 0);

  backend.holdSessions = false;
  backend.release();
  await page.waitForSelector("#run");
  assert.equal(backend.sessions.length, 2);
  assert.equal((await readStoredSession(page)).sessionId, "sess-2");
  assert.equal(model.run, null);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a run whose hardware report cannot be read stops the load it started", async () => {
  const backend = new FakeBackend({ plan: ["AUDIO_SPEAKER", "DESKTOP_STRESS"] });
  const model = nativeModel();
  const session = storedSession({ plan: backend.plan, capabilities: report.capabilities });
  const { page, context, errors } = await openEn({
    backend,
    storage: { [sessionKey]: JSON.stringify(session) },
    native: {
      ...model.handlers,
      hardware_report: () => {
        throw "TIMEOUT";
      },
    },
  });
  await page.click("#run");
  await page.waitForSelector("#review.primary");
  const ledger = (await readStoredSession(page)).results.map((r) => [r.testCode, r.status, r.reasonCode]);
  assert.deepEqual(ledger, [
    ["AUDIO_SPEAKER", "INCONCLUSIVE", "APP_ERROR"],
    ["DESKTOP_STRESS", "INCONCLUSIVE", "APP_ERROR"],
  ]);
  assert.equal(model.run, null);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a reload in the middle of a test puts the native side back at rest", async () => {
  const cases = [
    ["display colours", ["DISPLAY_COLORS"], async (page, model) => {
      await page.locator('li[data-code="DISPLAY_COLORS"] .item-main').click();
      await page.click("#opt-go");
      await page.waitForSelector("#colors-overlay");
      assert.equal(model.fullscreen, true);
    }],
    ["keyboard", ["DESKTOP_KEYBOARD"], async (page, model) => {
      await page.locator('li[data-code="DESKTOP_KEYBOARD"] .item-main').click();
      await page.waitForSelector("#kb");
      await page.waitForFunction(() => window.__mvAnswered.includes("keyboard_capture"));
      assert.equal(model.capture, true);
    }],
    ["microphone under the load", ["AUDIO_MICROPHONE", "DESKTOP_STRESS"], async (page, model) => {
      await page.click("#run");
      await page.waitForSelector("#opt-go");
      assert.equal(model.run?.paused, true);
    }],
  ];
  for (const [name, plan, reach] of cases) {
    const backend = new FakeBackend({ plan });
    const model = nativeModel();
    const { page, context, errors } = await openEn({ backend, native: model.handlers });
    await page.click("#start");
    await page.waitForSelector("#run");
    await reach(page, model);
    await page.reload();
    await page.waitForSelector("html[data-ready=true]");
    await page.waitForSelector("#run");
    assert.deepEqual([model.fullscreen, model.capture, model.run], [false, false, null], name);
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});

test("a run started while the page's start-up stop of an earlier load has not answered starts its load only after that stop", async () => {
  const backend = new FakeBackend({ plan: ["AUDIO_SPEAKER", "DESKTOP_STRESS"] });
  const model = nativeModel();
  // The stop with which the page starts is slow: a load of an earlier page
  // takes its time to end.
  model.holdStop = true;
  const seen = [];
  let startCalled;
  const started = new Promise((resolve) => (startCalled = resolve));
  const native = {
    ...model.handlers,
    stress_stop: async (args) => {
      const status = await model.handlers.stress_stop(args);
      seen.push("stopped");
      return status;
    },
    stress_start: (args) => {
      seen.push("start");
      startCalled();
      return model.handlers.stress_start(args);
    },
  };
  const { page, context, startCalls, errors } = await openEn({ backend, native });
  assert.equal(startCalls.filter((c) => c.cmd === "stress_stop").length, 1);
  assert.equal(model.stopsHeld.length, 1);
  await page.click("#start");
  await page.waitForSelector("#run");
  await page.click("#run");
  // However long the stop takes, the run does not start the load meanwhile.
  await Promise.race([started, new Promise((resolve) => setTimeout(resolve, 1500))]);
  assert.deepEqual(seen, []);
  assert.equal(await page.locator("#opt-go").count(), 0);

  model.holdStop = false;
  model.releaseStop();
  await page.waitForSelector("#opt-go");
  assert.deepEqual(seen, ["stopped", "start"]);
  assert.deepEqual(model.run, { paused: false, activeMs: 1000 });
  assert.deepEqual(errors, []);
  await context.close();
});
