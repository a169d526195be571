// The GPU render test, the fingerprint page and the cosmetic grading page in
// the real page: the render on a real WebGL2 context of the browser engine
// (software rendering here), every fingerprint outcome answered by a scripted
// `authenticate_biometric`, and grading through the dashboard and the run
// queue. Every recorded result must pass the result validator unchanged.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { localizedTexts } from "../../web/texts/index.js";
import { validateResult } from "../../web/engine/validator.js";
import {
  startHarness, FakeBackend, readFixture, screenshot, storedSession, readStoredSession, sessionKey,
} from "./lib/page-harness.mjs";

const root = fileURLToPath(new URL("../../", import.meta.url));
const en = localizedTexts.en;
const base = readFixture("macbook-pro-m1pro.json");

// A MacBook with Touch ID that the system reports available.
function touchIdReport() {
  const report = structuredClone(base);
  report.capabilities = [...report.capabilities, "biometric"];
  report.biometric = {
    value: { available: true, kind: "TOUCH_ID", enrolled: true, reason: null, expected: true },
    error: null,
  };
  return report;
}

// A desktop Mac: no "portable" capability.
function desktopReport() {
  const report = structuredClone(base);
  report.capabilities = report.capabilities.filter((c) => c !== "portable" && c !== "battery");
  report.identity.value.portable = false;
  return report;
}

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.close();
});

async function openWith(report, sessionOverrides, native = {}) {
  const backend = new FakeBackend();
  const session = storedSession({ capabilities: report.capabilities, ...sessionOverrides });
  const opened = await harness.open({
    report,
    backend,
    native,
    locale: "en-US",
    storage: { "mv.locale": "en", [sessionKey]: JSON.stringify(session) },
  });
  await opened.page.waitForSelector("#review");
  return { ...opened, backend };
}

async function until(check, what, timeoutMs = 12_000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const value = await check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Every result the backend received passed the validator without an issue.
function assertValid(results) {
  for (const result of results) {
    assert.deepEqual(validateResult(result, Date.now()), [], `${result.testCode} ${result.status}`);
  }
}

const summary = (r) => [r.testCode, r.status, r.reasonCode ?? null];
const clickItem = (page, code) => page.locator(`li[data-code="${code}"] .item-main`).click();

// Presses a button of the current test card, marking the card as answered:
// askChoice leaves it on screen until another card replaces it, and
// `nextCard` waits for the next card with buttons.
async function choose(page, id) {
  await page.locator("section.testcard").evaluate((card) => card.setAttribute("data-answered", ""));
  await page.click(`#opt-${id}`);
}
async function nextCard(page) {
  await page.waitForSelector("section.testcard:not([data-answered]) .actions button");
}

// ---- GPU render ----------------------------------------------------------------

test("GPU render on the engine's WebGL2: every checked pixel right, judged as software rendering", async () => {
  const report = touchIdReport();
  const { page, context, backend, errors } = await openWith(report, { plan: ["DESKTOP_GPU_RENDER"] });
  // The page is busy while it renders and checks, so the test card and
  // every text of its progress line are noted from inside the page.
  await page.evaluate(() => {
    window.progressLines = [];
    window.gpuCard = null;
    new MutationObserver((records) => {
      const card = document.querySelector(".testcard");
      if (!window.gpuCard && card?.querySelector(".gpustage > canvas.gpucanvas")) {
        const canvas = card.querySelector("canvas");
        window.gpuCard = {
          texts: [...card.querySelectorAll("p")].map((p) => [p.className, p.textContent]),
          canvas: [canvas.width, canvas.height],
        };
      }
      for (const record of records) {
        if (record.target.matches?.(".testcard p.mono")) window.progressLines.push(record.target.textContent);
      }
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  await clickItem(page, "DESKTOP_GPU_RENDER");
  await until(() => backend.results.length === 1, "the render result", 60_000);
  assert.deepEqual(await page.evaluate(() => window.gpuCard), {
    texts: [["", en.v2.gpuTesting], ["muted mono small", "…"]],
    canvas: [512, 512],
  });
  const [result] = backend.results;
  assert.deepEqual(summary(result), ["DESKTOP_GPU_RENDER", "INCONCLUSIVE", "SOFTWARE_RENDERER"]);
  const m = result.metrics;
  assert.deepEqual(Object.keys(m), ["frames", "fps", "pixelMismatches", "contextLost", "renderer", "highPerformance", "durationMs"]);
  assert.equal(m.pixelMismatches, 0);
  assert.equal(m.contextLost, false);
  assert.equal(m.highPerformance, true);
  assert.match(m.renderer, /swiftshader/i);
  assert.ok(m.durationMs >= 6000, `durationMs ${m.durationMs}`);
  assert.ok(m.frames >= 2, `frames ${m.frames}`);
  assert.ok(Math.abs(m.fps - (m.frames * 1000) / m.durationMs) <= 1);
  // Progress every tenth frame: "{frames} frames · {fps} fps".
  const lines = await page.evaluate(() => window.progressLines);
  const expected = Array.from({ length: Math.floor((m.frames - 1) / 10) }, (_, i) => `${(i + 1) * 10} frames`);
  assert.deepEqual(lines.map((l) => l.split(" · ")[0]), expected);
  assert.ok(lines.every((l) => /^\d+ frames · \d+ fps$/.test(l)), lines.join("; "));
  assertValid(backend.results);
  await page.waitForSelector("#review");
  assert.deepEqual(errors, []);
  await context.close();
});

test("GPU render without WebGL2 records that the render could not run", async () => {
  const report = touchIdReport();
  const { page, context, backend, errors } = await openWith(report, { plan: ["DESKTOP_GPU_RENDER"] });
  await page.evaluate(() => {
    const original = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === "webgl2" ? null : original.call(this, kind, ...rest);
    };
  });
  await clickItem(page, "DESKTOP_GPU_RENDER");
  await until(() => backend.results.length === 1, "the render result");
  assert.deepEqual(summary(backend.results[0]), ["DESKTOP_GPU_RENDER", "INCONCLUSIVE", "WEBGL_UNAVAILABLE"]);
  assert.deepEqual(backend.results[0].metrics, {});
  assertValid(backend.results);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the render routine on a real context: exact pixels at any size, a lost context ends it early", async () => {
  const bundled = await build({
    entryPoints: [path.join(root, "web/pages/gpu-render.js")],
    bundle: true,
    write: false,
    format: "iife",
    globalName: "mvGpu",
    logLevel: "silent",
  });
  const { page, context } = await openWith(touchIdReport(), {});
  await page.goto(`${harness.origin}/seed`);
  await page.addScriptTag({ content: bundled.outputFiles[0].text });

  const outcome = await page.evaluate(async () => {
    const run = (size, duration, onProgress) => {
      const stage = document.createElement("div");
      document.body.append(stage);
      return mvGpu.gpuRenderTest(stage, (fps, frames) => onProgress?.(stage, fps, frames), duration, size, 160);
    };
    const plain = await run(96, 400);
    const progress = [];
    const lost = await run(64, 4000, (stage, fps, frames) => {
      progress.push(frames);
      if (frames === 20) stage.querySelector("canvas").getContext("webgl2").getExtension("WEBGL_lose_context").loseContext();
    });
    return { plain, lost, progress };
  });
  assert.equal(outcome.plain.pixelMismatches, 0);
  assert.equal(outcome.plain.contextLost, false);
  // At least the first and the last frame, both checked in full.
  assert.ok(outcome.plain.frames >= 2);
  // Lost right after frame 20: no further frame and no final full check.
  assert.equal(outcome.lost.contextLost, true);
  assert.equal(outcome.lost.frames, 20);
  assert.equal(outcome.lost.pixelMismatches, 0);
  assert.ok(outcome.lost.durationMs < 4000);
  assert.deepEqual(outcome.progress, [10, 20]);
  await context.close();
});

// ---- fingerprint ---------------------------------------------------------------

test("fingerprint: every outcome of the system prompt, enrolment and the clean-up reminder", async () => {
  const report = touchIdReport();
  const answers = [];
  let pending = null;
  const { page, context, backend, calls, errors, handlers } = await openWith(report, { plan: ["BIOMETRIC_AUTH"] }, {
    authenticate_biometric: () => {
      const next = answers.shift();
      if (next === "HOLD") return new Promise((resolve) => (pending = resolve));
      if (next === undefined) throw "no answer scripted";
      if (next.startsWith("reject:")) throw next.slice(7);
      return next;
    },
    open_biometric_settings: () => true,
  });

  // Each case: answers of the prompt, the buttons pressed after the intro,
  // the result expected and whether the clean-up reminder was shown.
  const cases = [
    { name: "recognised at once", answers: ["AUTH_SUCCESS"], steps: [],
      expect: ["PASS", null, { outcome: "AUTH_SUCCESS", kind: "TOUCH_ID" }], permission: "GRANTED" },
    { name: "enrolled during the test, then recognised", answers: ["NOT_ENROLLED", "AUTH_SUCCESS"], steps: ["open", "retry", "ok"],
      expect: ["PASS", null, { outcome: "AUTH_SUCCESS", kind: "TOUCH_ID", enrolledDuringTest: true }], permission: "GRANTED",
      cleanup: true },
    { name: "cannot enrol", answers: ["NOT_ENROLLED"], steps: ["skip"],
      expect: ["INCONCLUSIVE", "NOT_ENROLLED", { outcome: "NOT_ENROLLED", kind: "TOUCH_ID" }] },
    { name: "prompt cancelled", answers: ["CANCELLED"], steps: [],
      expect: ["INCONCLUSIVE", "CANCELLED", { outcome: "CANCELLED", kind: "TOUCH_ID" }] },
    { name: "enrolled, then the retry cancelled", answers: ["NOT_ENROLLED", "NOT_ENROLLED", "CANCELLED"], steps: ["retry", "retry"],
      expect: ["INCONCLUSIVE", "CANCELLED", { outcome: "CANCELLED", kind: "TOUCH_ID", enrolledDuringTest: true }] },
    { name: "finger not recognised", answers: ["AUTH_FAILED"], steps: [],
      expect: ["FAIL", "AUTH_FAILED", { outcome: "AUTH_FAILED", kind: "TOUCH_ID" }], permission: "GRANTED" },
    { name: "locked out", answers: ["LOCKED_OUT"], steps: [],
      expect: ["INCONCLUSIVE", "LOCKED_OUT", { outcome: "LOCKED_OUT", kind: "TOUCH_ID" }] },
    { name: "sensor expected but unavailable", answers: ["UNAVAILABLE"], steps: [],
      expect: ["MANUAL_REVIEW", "SENSOR_EXPECTED_NOT_AVAILABLE", { outcome: "UNAVAILABLE", kind: "TOUCH_ID", expected: true }] },
    { name: "no answer in time", answers: ["reject:TIMEOUT"], steps: [],
      expect: ["INCONCLUSIVE", "BIOMETRIC_ERROR", { outcome: "UNAVAILABLE", kind: "TOUCH_ID", error: "TIMEOUT" }] },
    { name: "the retry's command fails", answers: ["NOT_ENROLLED", `reject:${"P".repeat(70)}`], steps: ["retry"],
      expect: ["INCONCLUSIVE", "BIOMETRIC_ERROR", { outcome: "UNAVAILABLE", kind: "TOUCH_ID", error: "P".repeat(60) }] },
  ];

  for (const c of cases) {
    answers.push(...c.answers);
    const before = backend.results.length;
    const settingsBefore = calls.filter((x) => x.cmd === "open_biometric_settings").length;
    await clickItem(page, "BIOMETRIC_AUTH");
    await page.waitForSelector("#opt-go");
    assert.equal(await page.locator(".testcard p").innerText(), en.v2.biometric, c.name);
    await choose(page, "go");
    let cleanupShown = false;
    for (const step of c.steps) {
      await nextCard(page);
      if (step === "ok") {
        cleanupShown = (await page.locator(".testcard p").innerText()) === en.v2.bioCleanup;
      } else {
        assert.equal(await page.locator(".testcard p").innerText(), en.v2.bioEnroll, c.name);
        assert.equal(await page.locator("#opt-open").innerText(), en.v2.bioOpenSettings);
      }
      await choose(page, step);
    }
    await until(() => backend.results.length === before + 1, c.name);
    const result = backend.results.at(-1);
    assert.deepEqual([result.status, result.reasonCode ?? null, result.metrics], c.expect, c.name);
    assert.equal(result.permissionState, c.permission, c.name);
    assert.equal(cleanupShown, c.cleanup === true, c.name);
    assert.equal(
      calls.filter((x) => x.cmd === "open_biometric_settings").length - settingsBefore,
      c.steps.filter((s) => s === "open").length,
      c.name,
    );
    assert.equal(answers.length, 0, c.name);
    await page.waitForSelector("#review");
  }
  assertValid(backend.results);
  // The prompt is asked in the page's language.
  assert.ok(calls.filter((x) => x.cmd === "authenticate_biometric").every((x) => x.args.locale === "en"));

  // While the system prompt is up, the waiting card is shown without buttons;
  // settings that fail to open leave the three choices.
  handlers.open_biometric_settings = () => {
    throw "COMMAND_FAILED";
  };
  answers.push("HOLD");
  await clickItem(page, "BIOMETRIC_AUTH");
  await choose(page, "go");
  await until(() => pending, "the prompt");
  assert.equal(await page.locator(".testcard p").innerText(), en.v2.biometricWaiting);
  assert.equal(await page.locator(".testcard p").getAttribute("class"), "muted");
  assert.equal(await page.locator(".testcard button").count(), 0);
  await screenshot(page, "pages-fingerprint-waiting");
  pending("NOT_ENROLLED");
  await nextCard(page);
  await choose(page, "open");
  await nextCard(page);
  assert.equal(await page.locator(".testcard p").innerText(), en.v2.bioEnroll);
  await screenshot(page, "pages-fingerprint-enrol");
  answers.push("AUTH_SUCCESS");
  await choose(page, "retry");
  await nextCard(page);
  assert.equal(await page.locator(".testcard p").innerText(), en.v2.bioCleanup);
  await choose(page, "ok");
  await until(() => backend.results.at(-1).metrics.enrolledDuringTest === true, "the enrolled result");

  // Skip on the introduction records the skip; Back records nothing.
  const count = backend.results.length;
  await clickItem(page, "BIOMETRIC_AUTH");
  await choose(page, "skip");
  await until(() => backend.results.length === count + 1, "the skip");
  assert.deepEqual(summary(backend.results.at(-1)), ["BIOMETRIC_AUTH", "NOT_TESTED", "SKIPPED_BY_USER"]);
  await page.waitForSelector("#review");
  await clickItem(page, "BIOMETRIC_AUTH");
  await choose(page, "stop");
  await page.waitForSelector("#review");
  assert.equal(backend.results.length, count + 1);
  assertValid(backend.results);
  assert.deepEqual(errors, []);
  await context.close();
});

// ---- cosmetic grading ------------------------------------------------------------

const COSMETIC = [
  "COSMETIC_DESKTOP_DISPLAY",
  "COSMETIC_DESKTOP_CHASSIS",
  "COSMETIC_DESKTOP_KEYBOARD",
  "COSMETIC_DESKTOP_HINGE",
  "COSMETIC_DESKTOP_PORTS",
];
const saveDisabled = (page) => page.locator("#cosmetic-save").isDisabled();
const onGrades = (page) =>
  page.locator("[data-code]").evaluateAll((cards) =>
    cards.filter((card) => card.classList.contains("card")).map((card) => [
      card.dataset.code,
      [...card.querySelectorAll(".chip.on")].map((b) => b.dataset.grade),
    ]),
  );
const grade = (page, code, value) => page.click(`.card[data-code="${code}"] [data-grade="${value}"]`);

test("cosmetic grading from the dashboard on a desktop: unsupported items, preselection, only changes recorded", async () => {
  const report = desktopReport();
  const { page, context, backend, errors } = await openWith(report, { plan: ["DESKTOP_CPU", ...COSMETIC] });

  await clickItem(page, "COSMETIC_DESKTOP_CHASSIS");
  await page.waitForSelector("#cosmetic-save");
  // The desktop's keyboard area and hinge are recorded at once and not shown.
  assert.deepEqual(backend.results.map(summary), [
    ["COSMETIC_DESKTOP_KEYBOARD", "UNSUPPORTED", "CAPABILITY_ABSENT"],
    ["COSMETIC_DESKTOP_HINGE", "UNSUPPORTED", "CAPABILITY_ABSENT"],
  ]);
  assert.equal(await page.locator("h2").innerText(), en.v2.groups.COSMETIC);
  assert.equal(await page.locator(".screen > p").innerText(), en.v2.cosmetic);
  assert.deepEqual(await page.locator(".card strong").allInnerTexts(), [
    "Cosmetic: display glass / coating", "Cosmetic: chassis, corners, bottom", "Cosmetic: ports, screws, feet",
  ]);
  assert.deepEqual(await page.locator('.card[data-code="COSMETIC_DESKTOP_DISPLAY"] .chip').allInnerTexts(), [
    en.v2.grades.PRISTINE, en.v2.grades.LIGHT_WEAR, en.v2.grades.MODERATE_WEAR,
    en.v2.grades.HEAVY_WEAR, en.v2.grades.CRACKED, en.v2.grades.DAMAGED,
  ]);
  assert.equal(await page.locator("#cosmetic-save").innerText(), en.v2.cosmeticSave);

  // Save stays disabled until every card has a grade; a new click moves "on".
  assert.equal(await saveDisabled(page), true);
  await grade(page, "COSMETIC_DESKTOP_DISPLAY", "PRISTINE");
  await grade(page, "COSMETIC_DESKTOP_CHASSIS", "HEAVY_WEAR");
  assert.equal(await saveDisabled(page), true);
  await grade(page, "COSMETIC_DESKTOP_PORTS", "LIGHT_WEAR");
  await grade(page, "COSMETIC_DESKTOP_CHASSIS", "CRACKED");
  assert.equal(await saveDisabled(page), false);
  assert.deepEqual(await onGrades(page), [
    ["COSMETIC_DESKTOP_DISPLAY", ["PRISTINE"]],
    ["COSMETIC_DESKTOP_CHASSIS", ["CRACKED"]],
    ["COSMETIC_DESKTOP_PORTS", ["LIGHT_WEAR"]],
  ]);
  await screenshot(page, "pages-cosmetic");
  await page.click("#cosmetic-save");
  await page.waitForSelector("#review");
  const graded = backend.results.slice(2);
  assert.deepEqual(graded.map((r) => [r.testCode, r.status, r.confirmedBy, r.metrics, r.attempt]), [
    ["COSMETIC_DESKTOP_DISPLAY", "PASS", "USER", { grade: "PRISTINE" }, 1],
    ["COSMETIC_DESKTOP_CHASSIS", "PASS", "USER", { grade: "CRACKED" }, 1],
    ["COSMETIC_DESKTOP_PORTS", "PASS", "USER", { grade: "LIGHT_WEAR" }, 1],
  ]);
  // One start time for the page; each completion taken when saved.
  assert.equal(new Set(graded.map((r) => r.startedAt)).size, 1);
  assert.ok(graded.every((r) => r.completedAt >= r.startedAt));
  assert.equal(graded[0].reasonCode, undefined);

  // Again: the saved grades are preselected and saving unchanged records nothing.
  await clickItem(page, "COSMETIC_DESKTOP_PORTS");
  await page.waitForSelector("#cosmetic-save");
  assert.equal(await saveDisabled(page), false);
  assert.deepEqual(await onGrades(page), [
    ["COSMETIC_DESKTOP_DISPLAY", ["PRISTINE"]],
    ["COSMETIC_DESKTOP_CHASSIS", ["CRACKED"]],
    ["COSMETIC_DESKTOP_PORTS", ["LIGHT_WEAR"]],
  ]);
  await page.click("#cosmetic-save");
  await page.waitForSelector("#review");
  assert.equal(backend.results.length, 5);

  // Changing one grade records exactly one new attempt for that code.
  await clickItem(page, "COSMETIC_DESKTOP_DISPLAY");
  await grade(page, "COSMETIC_DESKTOP_DISPLAY", "MODERATE_WEAR");
  await page.click("#cosmetic-save");
  await page.waitForSelector("#review");
  assert.equal(backend.results.length, 6);
  assert.deepEqual([backend.results[5].testCode, backend.results[5].metrics, backend.results[5].attempt], [
    "COSMETIC_DESKTOP_DISPLAY", { grade: "MODERATE_WEAR" }, 2,
  ]);

  // Back records nothing.
  await clickItem(page, "COSMETIC_DESKTOP_DISPLAY");
  await grade(page, "COSMETIC_DESKTOP_PORTS", "DAMAGED");
  await page.click("#cosmetic-back");
  await page.waitForSelector("#review");
  assert.equal(backend.results.length, 6);
  const latest = new Map((await readStoredSession(page)).results.map((r) => [r.testCode, r.status]));
  assert.equal(latest.size, 5);
  assertValid(backend.results);
  assert.deepEqual(errors, []);
  await context.close();
});

test("cosmetic grading in the run queue: staff confirms, a recorded hinge is not recorded again", async () => {
  const report = desktopReport();
  const plan = ["COSMETIC_DESKTOP_HINGE", "DESKTOP_CPU", "COSMETIC_DESKTOP_CHASSIS"];
  const { page, context, backend, errors } = await openWith(report, { plan, mode: "STAFF_ASSISTED" });
  await page.click("#run");
  await page.waitForSelector("#cosmetic-save");
  assert.deepEqual(await page.locator(".card strong").allInnerTexts(), ["Cosmetic: chassis, corners, bottom"]);
  await grade(page, "COSMETIC_DESKTOP_CHASSIS", "DAMAGED");
  await page.click("#cosmetic-save");
  await page.waitForSelector("#review.primary");
  assert.deepEqual(backend.results.map((r) => [...summary(r), r.confirmedBy ?? null]), [
    ["COSMETIC_DESKTOP_HINGE", "UNSUPPORTED", "CAPABILITY_ABSENT", null],
    ["DESKTOP_CPU", "PASS", null, null],
    ["COSMETIC_DESKTOP_CHASSIS", "PASS", null, "STAFF"],
  ]);
  assertValid(backend.results);

  // A plan whose cosmetic items all are absent: recorded, and no page shown.
  const second = await openWith(report, { plan: ["COSMETIC_DESKTOP_KEYBOARD", "COSMETIC_DESKTOP_HINGE"] });
  await clickItem(second.page, "COSMETIC_DESKTOP_HINGE");
  await until(() => second.backend.results.length === 2, "the unsupported items");
  await second.page.waitForSelector("#review.primary");
  assert.equal(await second.page.locator("#cosmetic-save").count(), 0);
  assert.deepEqual(second.backend.results.map(summary), [
    ["COSMETIC_DESKTOP_KEYBOARD", "UNSUPPORTED", "CAPABILITY_ABSENT"],
    ["COSMETIC_DESKTOP_HINGE", "UNSUPPORTED", "CAPABILITY_ABSENT"],
  ]);
  assertValid(second.backend.results);
  assert.deepEqual([...errors, ...second.errors], []);
  await second.context.close();
  await context.close();
});
