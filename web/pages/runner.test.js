// The building blocks every guided page uses (test card, choice prompt,
// introduction handling), the runner's results when a page fails, and the
// load test page, under a small stand-in document with the native commands
// answered by the test.
import { test, before, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { register } from "node:module";
import { installFakeDocument } from "../shell/testing/fake-dom.mjs";

register("../shell/testing/png-loader.mjs", import.meta.url);
const { state, applyLocale } = await import("../shell/state.js");
const { showTestCard, askChoice, introChoices, confirmer } = await import("../shell/testcard.js");
const { introHandler } = await import("./runner.js");
const { loadTestPage, isBackgroundLoadActive, runQueue } = await import("./queue.js");
const { registerEngineRules, registerGuidedPage } = await import("./registry.js");
const { stopBusyTimer } = await import("../shell/state.js");
const { setSession, getSession, configureSession, resetSessionHost } = await import("../session/backend-session.js");
const { startRun, runInProgress, registerScreen } = await import("../shell/navigation.js");
const { runCleanups, mountPage, buildElement } = await import("../shell/dom.js");

let document;
let commands;
let answers;
before(() => {
  document = installFakeDocument();
  globalThis.__MV_IPC__ = {
    invoke(cmd, args) {
      commands.push([cmd, args]);
      const answer = answers[cmd];
      if (!answer) return Promise.reject(`Command ${cmd} not found`);
      return Promise.resolve(typeof answer === "function" ? answer(args) : answer);
    },
    listen: () => () => {},
  };
});
afterEach(() => {
  // The busy screen's interval would otherwise keep the process alive.
  stopBusyTimer();
});
beforeEach(() => {
  applyLocale("en");
  state.appRoot = document.createElement("div");
  commands = [];
  answers = {};
});

const byId = (id) => state.appRoot.findAll((el) => el.id === id)[0];
const tick = () => new Promise((resolve) => setImmediate(resolve));

test("the test card holds the item's title, the content and the actions", () => {
  showTestCard("DESKTOP_KEYBOARD", [document.createElement("p")], []);
  const card = state.appRoot.byClass("testcard")[0];
  assert.equal(state.appRoot.children[1].className, "screen test");
  assert.equal(card.children[0].tagName, "H2");
  assert.equal(card.children[0].textContent, "Keyboard");
  assert.equal(card.byClass("actions").length, 0);
  showTestCard("NOT_IN_CATALOGUE", [], [document.createElement("button")]);
  assert.equal(state.appRoot.byClass("testcard")[0].children[0].textContent, "NOT_IN_CATALOGUE");
  assert.equal(state.appRoot.byClass("actions")[0].className, "row actions");
});

test("the choice prompt answers the first press only", async () => {
  const answer = askChoice("DISPLAY_COLORS", [], introChoices(state.texts));
  assert.deepEqual(
    state.appRoot.byClass("btn").map((b) => [b.id, b.className, b.textContent]),
    [
      ["opt-go", "btn primary", "Start"],
      ["opt-skip", "btn secondary", "Skip"],
      ["opt-stop", "btn link", "Back"],
    ],
  );
  byId("opt-skip").dispatch("click");
  byId("opt-go").dispatch("click");
  assert.equal(await answer, "skip");
});

test("introduction: stop leaves without a result, skip records the skip, go continues", async () => {
  const finished = [];
  const handleIntro = introHandler(async (fields) => {
    finished.push(fields);
    return "done";
  });
  const next = async (value) => `next:${value}`;
  assert.equal(await handleIntro("stop", next), "stop");
  assert.deepEqual(finished, []);
  assert.equal(await handleIntro("skip", next), "done");
  assert.deepEqual(finished, [{ status: "NOT_TESTED", reasonCode: "SKIPPED_BY_USER", metrics: {} }]);
  assert.equal(await handleIntro("go", next), "next:go");
  assert.equal(finished.length, 1);
});

test("confirmer: staff in a staff-assisted session, else the user", () => {
  assert.equal(confirmer({ mode: "STAFF_ASSISTED" }), "STAFF");
  assert.equal(confirmer({ mode: "SELF" }), "USER");
  assert.equal(confirmer(null), "USER");
});

const status = (activeMs, extra = {}) => ({
  running: true, activeMs, pausedMs: 0, threads: 6, iterations: 100, computeErrors: 0, memoryErrors: 0, ...extra,
});

test("load test page: a load already past its time is stopped and judged", async () => {
  const judged = [];
  registerEngineRules({ loadTestVerdict: (s) => (judged.push(s), { status: "PASS", metrics: { activeSec: 66 } }) });
  answers = { stress_start: status(66_000), stress_stop: { ...status(66_100), running: false } };
  const finished = [];
  const answer = await loadTestPage("DESKTOP_STRESS", async (fields) => (finished.push(fields), "done"));
  assert.equal(answer, "done");
  assert.deepEqual(commands.map(([cmd]) => cmd), ["stress_start", "stress_stop"]);
  assert.equal(judged[0].activeMs, 66_100);
  assert.deepEqual(finished, [{ status: "PASS", metrics: { activeSec: 66 } }]);
  assert.equal(isBackgroundLoadActive(), false);
});

test("load test page: Back before the time without errors records nothing; with an error it is judged", async () => {
  registerEngineRules({ loadTestVerdict: () => ({ status: "FAIL", reasonCode: "MEMORY_ERRORS_UNDER_LOAD", metrics: {} }) });
  for (const [memoryErrors, expected] of [[0, "stop"], [1, "done"]]) {
    commands = [];
    answers = { stress_start: status(20_000), stress_status: status(20_500), stress_stop: status(21_000, { memoryErrors }) };
    const finished = [];
    const run = loadTestPage("DESKTOP_STRESS", async (fields) => (finished.push(fields), "done"));
    await tick();
    const progress = state.appRoot.byClass("mono")[0];
    assert.equal(progress.textContent, "45 s left · 6 threads running · 0 errors");
    byId("load-back").dispatch("click");
    assert.equal(await run, expected);
    assert.deepEqual(commands.map(([cmd]) => cmd), ["stress_start", "stress_stop"]);
    assert.equal(finished.length, memoryErrors);
  }
});

test("load test page: a failing status read ends the test and stops the load", async () => {
  registerEngineRules({ loadTestVerdict: () => ({ status: "PASS", metrics: {} }) });
  answers = { stress_start: status(10_000), stress_status: () => Promise.reject("PANICKED"), stress_stop: status(11_000) };
  const run = loadTestPage("DESKTOP_STRESS", async () => "done");
  await tick();
  // The card is up, with its Back button, while the first second passes.
  assert.equal(byId("load-back")?.textContent, "Back");
  await assert.rejects(run, (e) => e === "PANICKED");
  assert.deepEqual(commands.map(([cmd]) => cmd), ["stress_start", "stress_status", "stress_stop"]);
  assert.equal(isBackgroundLoadActive(), false);
});

// A page that fails after its verdict keeps the verdict and the queue goes
// on; a page that fails before one, or whose verdict cannot be recorded,
// gets the error result.
test("a failing page: the verdict of the attempt stays, else APP_ERROR, and the queue goes on", async () => {
  const verdict = { status: "FAIL", reasonCode: "NO_IMAGE", confirmedBy: "USER", metrics: { frames: 0 } };
  const cases = [
    {
      name: "throws after its verdict was recorded",
      page: async (code, finish) => {
        await finish(verdict);
        throw new Error("overlay gone");
      },
      first: ["FAIL", "NO_IMAGE", { frames: 0 }],
    },
    {
      name: "throws while its verdict is being recorded",
      page: async (code, finish) => {
        finish(verdict);
        throw new Error("overlay gone");
      },
      first: ["FAIL", "NO_IMAGE", { frames: 0 }],
    },
    {
      name: "throws before any verdict",
      page: async () => {
        throw new Error("no camera stream");
      },
      first: ["INCONCLUSIVE", "APP_ERROR", { error: "no camera stream" }],
    },
    {
      name: "hands over a verdict that cannot be recorded",
      page: async (code, finish) => finish(verdict),
      failRecording: true,
      first: ["INCONCLUSIVE", "APP_ERROR", { error: "platform unknown" }],
    },
  ];
  try {
    for (const { name, page, failRecording, first } of cases) {
      let failures = failRecording ? 1 : 0;
      configureSession({
        currentPlatform: () => {
          if (failures > 0) {
            failures -= 1;
            throw new Error("platform unknown");
          }
          return "MACOS";
        },
      });
      setSession({
        v: 1,
        sessionId: "sess-runner",
        code: "R1",
        token: "tok-runner",
        mode: "SELF",
        capabilities: ["camera.front", "parts.history"],
        clockOffsetMs: 0,
        expiresAt: new Date(Date.now() + 3600_000).toISOString(),
        engineVersion: "mv-diag-1.4.0",
        plan: ["CAMERA_FRONT", "DESKTOP_PARTS_HISTORY"],
        candidates: [],
        variantId: null,
        results: [],
        rejections: [],
      });
      const uploaded = [];
      answers = {
        hardware_report: {},
        api_request: ({ body }) => {
          const sent = JSON.parse(body).results;
          uploaded.push(...sent.map((r) => r.testCode));
          return { status: 200, body: JSON.stringify({ ok: true, accepted: sent.map((r) => r.clientResultId), duplicates: [] }) };
        },
      };
      registerGuidedPage("CAMERA_FRONT", page);
      registerGuidedPage("DESKTOP_PARTS_HISTORY", async (code, finish) =>
        finish({ status: "NOT_TESTED", reasonCode: "SKIPPED_BY_USER", metrics: {} }),
      );
      assert.equal(await runQueue(["CAMERA_FRONT", "DESKTOP_PARTS_HISTORY"], [], false), "done", name);
      const ledger = getSession().results.map((r) => [r.testCode, r.attempt, r.status, r.reasonCode ?? null]);
      assert.deepEqual(ledger, [
        ["CAMERA_FRONT", 1, first[0], first[1]],
        ["DESKTOP_PARTS_HISTORY", 1, "NOT_TESTED", "SKIPPED_BY_USER"],
      ], name);
      assert.deepEqual(getSession().results[0].metrics, first[2], name);
      assert.deepEqual(uploaded, ["CAMERA_FRONT", "DESKTOP_PARTS_HISTORY"], name);
    }
  } finally {
    setSession(null);
    resetSessionHost();
  }
});

// Another top-level screen, shown over whatever a run shows: it runs the
// clean-up registry before it mounts, as every top-level screen does.
function showElsewhere() {
  runCleanups();
  return mountPage(buildElement("p", { id: "elsewhere" }, "elsewhere"));
}

test("the choice prompt settles as abandoned when another screen takes its card away", async () => {
  runCleanups();
  const open = askChoice("DISPLAY_COLORS", [], introChoices(state.texts));
  const answered = askChoice("AUDIO_SPEAKER", [], introChoices(state.texts));
  byId("opt-skip").dispatch("click");
  showElsewhere();
  assert.equal(await open, "stop");
  assert.equal(await answered, "skip");
});

test("a run whose screens another screen takes away ends there: no result, the load stopped, no redraw", async () => {
  const fields = { status: "PASS", confirmedBy: "USER", metrics: {} };
  let proceed = () => {};
  const cases = [
    ["waiting for the owner's choice", (code, finish, handleIntro) =>
      askChoice(code, [], introChoices(state.texts)).then((choice) => handleIntro(choice, () => finish(fields)))],
    ["waiting for a reading, then finishing", async (code, finish) => {
      showTestCard(code, [], []);
      await new Promise((resolve) => (proceed = resolve));
      return finish(fields);
    }],
  ];
  const drawn = [];
  registerScreen("dashboard", () => drawn.push("dashboard"));
  try {
    for (const [name, page] of cases) {
      runCleanups();
      setSession({
        v: 1,
        sessionId: "sess-left",
        code: "L1",
        token: "tok-left",
        mode: "SELF",
        capabilities: ["audio.output"],
        clockOffsetMs: 0,
        expiresAt: new Date(Date.now() + 3600_000).toISOString(),
        engineVersion: "mv-diag-1.4.0",
        plan: ["AUDIO_SPEAKER", "DESKTOP_STRESS"],
        candidates: [],
        variantId: null,
        results: [],
        rejections: [],
      });
      // A report is held, so the run reads none.
      state.currentReport = {};
      commands = [];
      answers = { stress_start: status(1_000), stress_stop: { ...status(2_000), running: false } };
      registerGuidedPage("AUDIO_SPEAKER", page);
      const run = startRun(null, "run", ["AUDIO_SPEAKER", "DESKTOP_STRESS"]);
      for (let i = 0; i < 5 && !state.appRoot.byClass("testcard")[0]; i += 1) await tick();
      assert.ok(state.appRoot.byClass("testcard")[0], name);
      assert.deepEqual(commands.map(([cmd]) => cmd), ["stress_start"], name);

      showElsewhere();
      // The lock is free at once, and the load is being stopped.
      assert.equal(runInProgress(), false, name);
      assert.equal(isBackgroundLoadActive(), false, name);
      proceed();
      assert.equal(await run, undefined, name);
      assert.deepEqual(commands.map(([cmd]) => cmd), ["stress_start", "stress_stop"], name);
      assert.deepEqual(getSession().results, [], name);
      assert.deepEqual(drawn, [], name);
      assert.equal(state.appRoot.findAll((el) => el.id === "elsewhere").length, 1, name);
    }
  } finally {
    setSession(null);
    resetSessionHost();
  }
});

test("load test page: another screen taking its card away stops the load and shows and records nothing", async () => {
  registerEngineRules({ loadTestVerdict: () => ({ status: "PASS", metrics: {} }) });
  runCleanups();
  commands = [];
  // A further status read would mean the page went on polling.
  answers = { stress_start: status(20_000), stress_status: () => Promise.reject("POLLED"), stress_stop: status(21_000) };
  const finished = [];
  const run = loadTestPage("DESKTOP_STRESS", async (fields) => (finished.push(fields), "done"));
  await tick();
  assert.ok(byId("load-back"));
  showElsewhere();
  await tick();
  assert.deepEqual(commands.map(([cmd]) => cmd), ["stress_start", "stress_stop"]);
  assert.equal(await run, "stop");
  assert.deepEqual(finished, []);
  assert.equal(isBackgroundLoadActive(), false);
  assert.equal(state.appRoot.findAll((el) => el.id === "elsewhere").length, 1);
});
