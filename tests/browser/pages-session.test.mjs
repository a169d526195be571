// How the page follows the session: the first screen chosen from the stored
// session, sessions that have ended (older engine, expired, locked by the
// server), the backend going offline and coming back, a double press on
// submit, pairing, a failed hardware read, and the banner across screens.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { localizedTexts } from "../../web/texts/index.js";
import {
  startHarness, FakeBackend, readFixture, screenshot, storedSession, readStoredSession, sessionKey,
} from "./lib/page-harness.mjs";

const report = readFixture("macbook-pro-m1pro.json");
const en = localizedTexts.en;
const PLAN = ["IDENTITY_MODEL", "DESKTOP_CPU", "DESKTOP_SYSTEM", "DESKTOP_KEYBOARD"];

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.close();
});

const text = (page, selector) => page.locator(selector).innerText();

function openEn(options) {
  return harness.openEnglish({ report, ...options });
}

async function startSession(page) {
  await page.click("#start");
  await page.waitForSelector("#run");
}

test("a stored session that has ended opens the welcome screen with its banner", async () => {
  const cases = [
    ["another engine version", { engineVersion: "mv-diag-1.3.0", code: "OLD1" }],
    ["past its expiry", { expiresAt: new Date(Date.now() - 1000).toISOString(), code: "EXP2" }],
    ["locked by the server", { terminal: "LOCKED", code: "LCK3" }],
  ];
  for (const [name, overrides] of cases) {
    const backend = new FakeBackend();
    const { page, context } = await openEn({ backend, storage: { [sessionKey]: JSON.stringify(storedSession(overrides)) } });
    assert.equal(await page.locator(".appbar").count(), 0, name);
    assert.equal(await text(page, ".banner"), en.sessionEnded(overrides.code), name);
    assert.equal(await readStoredSession(page), null, name);
    assert.equal(await page.locator("#resume").count(), 0, name);
    if (name === "another engine version") {
      await screenshot(page, "pages-welcome-session-ended");
      // Switching the language redraws the welcome screen and keeps the banner.
      await page.click("#locale");
      assert.equal(await text(page, "#start"), localizedTexts.vi.start);
      assert.equal(await text(page, ".banner"), en.sessionEnded("OLD1"));
      assert.equal(await page.evaluate(() => localStorage.getItem("mv.locale")), "vi");
    }
    await context.close();
  }
});

test("a broken stored session counts as none: the welcome screen, no error", async () => {
  const cases = [
    ["no results list", { results: undefined }],
    ["a plan that is text", { plan: "DESKTOP_CPU" }],
    ["a result that is not a record", { results: [null] }],
    ["no rejections list", { rejections: null }],
  ];
  for (const [name, overrides] of cases) {
    const backend = new FakeBackend({ plan: PLAN });
    const stored = JSON.stringify(storedSession(overrides));
    const { page, context, errors } = await openEn({ backend, storage: { [sessionKey]: stored } });
    await page.waitForSelector("#start");
    assert.equal(await page.locator("#resume").count(), 0, name);
    assert.equal(await page.locator(".banner").count(), 0, name);
    assert.deepEqual(errors, [], name);
    // Starting a check replaces the broken record with a whole one.
    await startSession(page);
    const replaced = await readStoredSession(page);
    assert.equal(replaced.sessionId, "sess-1", name);
    assert.deepEqual(replaced.plan, PLAN, name);
    assert.deepEqual(replaced.rejections, [], name);
    await context.close();
  }
});

test("the welcome logo's visible part is centred over the title", async () => {
  const { page, context } = await openEn({ backend: new FakeBackend() });
  await page.waitForSelector("img.brandlogo");
  await page.locator("img.brandlogo").evaluate((img) => img.decode());
  const measured = await page.evaluate(() => {
    const img = document.querySelector("img.brandlogo");
    // The drawn part of the picture: its non-transparent pixels.
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext("2d");
    ctx.drawImage(img, 0, 0);
    const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
    let left = canvas.width;
    let right = -1;
    for (let y = 0; y < canvas.height; y += 1) {
      for (let x = 0; x < canvas.width; x += 1) {
        if (data[(y * canvas.width + x) * 4 + 3] > 16) {
          left = Math.min(left, x);
          right = Math.max(right, x);
        }
      }
    }
    // Where that part lands on screen: the content box of the image.
    const box = img.getBoundingClientRect();
    const style = getComputedStyle(img);
    const contentLeft = box.left + parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth);
    const contentWidth = box.width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
      - parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth);
    const scale = contentWidth / img.naturalWidth;
    const range = document.createRange();
    range.selectNodeContents(document.querySelector(".hero h1"));
    const title = range.getBoundingClientRect();
    return {
      marginLeft: left,
      marginRight: img.naturalWidth - 1 - right,
      logoCentre: contentLeft + ((left + right + 1) / 2) * scale,
      titleCentre: title.left + title.width / 2,
    };
  });
  await screenshot(page, "pages-welcome-logo");
  assert.ok(Math.abs(measured.marginLeft - measured.marginRight) <= 2, JSON.stringify(measured));
  assert.ok(Math.abs(measured.logoCentre - measured.titleCentre) <= 3, JSON.stringify(measured));
  await context.close();
});

test("a stored submitted session opens on the result screen even after its expiry", async () => {
  const submitted = {
    code: "MV-<b>OLD</b>",
    estimate: { min: 9000000, max: null, withheld: false },
    certificateUrl: "https://check.example/vi/cert/CERTcccccccccccccccc",
  };
  const session = storedSession({ expiresAt: new Date(Date.now() - 86400_000).toISOString(), submitted });
  const backend = new FakeBackend();
  const { page, context, errors } = await openEn({ backend, storage: { [sessionKey]: JSON.stringify(session) } });
  // Backend text is shown as text, never as markup.
  assert.equal(await text(page, "#result-code"), "MV-<b>OLD</b>");
  assert.equal(await page.locator("#result-code b").count(), 0);
  assert.equal(await text(page, "#result-estimate"), en.needsInspection);
  // No buy-back offered by the backend: the contact card alone.
  assert.equal(await text(page, "#request-card h2"), en.request.contactOnly);
  assert.equal(await page.locator("#request-open").count(), 0);
  // No menu opens on a right click.
  assert.equal(
    await page.evaluate(() => !document.body.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }))),
    true,
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test("a stored session in progress resumes on the dashboard after one report read", async () => {
  const backend = new FakeBackend();
  const session = storedSession({ plan: PLAN, capabilities: report.capabilities });
  const { page, context, calls } = await openEn({ backend, storage: { [sessionKey]: JSON.stringify(session) } });
  await page.waitForSelector("#run");
  assert.equal(await text(page, ".appcode"), "S7R1");
  assert.equal(calls.filter((c) => c.cmd === "hardware_report").length, 1);
  assert.equal(await text(page, "#run"), en.runAll);
  // Reading the hardware again asks the native side once more.
  await page.click("#refresh");
  await page.waitForSelector("#run");
  assert.equal(calls.filter((c) => c.cmd === "hardware_report").length, 2);
  await context.close();
});

test("the server locking the session ends it at the next result", async () => {
  const backend = new FakeBackend({ plan: PLAN });
  const { page, context } = await openEn({ backend });
  await startSession(page);
  backend.lockResults = "SESSION_LOCKED";
  await page.click("#run");
  await page.waitForSelector("#start");
  assert.equal(await text(page, ".banner"), en.sessionEnded("K7Q1"));
  assert.equal(await readStoredSession(page), null);
  // One result went out and was refused; the queue stopped at the next one.
  assert.equal(backend.calls.filter((c) => c.path.endsWith("/results")).length, 1);
  assert.equal(backend.results.length, 0);
  await context.close();
});

test("offline: banner, nothing lost, submit refused with NETWORK, a later retry syncs and submits", async () => {
  const backend = new FakeBackend({ plan: PLAN });
  const { page, context } = await openEn({ backend });
  await startSession(page);
  backend.offline = true;
  await page.click("#run");
  // The keyboard test waits for the owner's keys: skip it.
  await page.click("#kb-skip");
  await page.waitForSelector("#review.primary");
  assert.equal(await text(page, ".banner"), en.offline);
  const kept = await readStoredSession(page);
  assert.deepEqual(kept.results.map((r) => [r.testCode, r.synced]), [
    ["IDENTITY_MODEL", false], ["DESKTOP_CPU", false], ["DESKTOP_SYSTEM", false], ["DESKTOP_KEYBOARD", false],
  ]);
  await screenshot(page, "pages-dashboard-offline");

  await page.click("#review");
  assert.equal(await text(page, ".banner"), en.offline);
  await page.click("#submit");
  await page.waitForSelector(`.banner >> text=${en.error}: NETWORK`);
  assert.equal(await page.locator("#submit").count(), 1);
  assert.equal(backend.submissions.length, 0);
  assert.equal((await readStoredSession(page)).results.length, 4);

  backend.offline = false;
  await page.click("#submit");
  await page.waitForSelector("#result-code");
  assert.equal(backend.results.length, 4);
  assert.equal(backend.submissions.length, 1);
  assert.equal(await page.locator(".banner").count(), 0);
  assert.ok((await readStoredSession(page)).results.every((r) => r.synced));
  await context.close();
});

test("a submission that finds the session locked or expired ends it, instead of blaming the network", async () => {
  for (const code of ["SESSION_LOCKED", "SESSION_EXPIRED"]) {
    const backend = new FakeBackend();
    backend.lockResults = code;
    const t0 = Date.now() - 60_000;
    const unsent = {
      testCode: "DESKTOP_CPU",
      startedAt: new Date(t0).toISOString(),
      completedAt: new Date(t0 + 1000).toISOString(),
      status: "PASS",
      metrics: {},
      method: "AUTOMATIC",
      attempt: 1,
      clientResultId: "d-unsent-1",
      synced: false,
    };
    const { page, context } = await openEn({
      backend,
      storage: { [sessionKey]: JSON.stringify(storedSession({ results: [unsent] })) },
    });
    await page.click("#review");
    await page.click("#submit");
    await page.waitForSelector("#start");
    assert.equal(await text(page, ".banner"), en.sessionEnded("S7R1"), code);
    assert.equal(await readStoredSession(page), null, code);
    assert.equal(await page.locator("#resume").count(), 0, code);
    assert.equal(backend.calls.filter((c) => c.path.endsWith("/results")).length, 1, code);
    assert.equal(backend.submissions.length, 0, code);
    await context.close();
  }
});

test("61 unsynced results reach the backend in two batches before the submission", async () => {
  const plan = ["IDENTITY_MODEL", "DESKTOP_CPU"];
  const backend = new FakeBackend({ plan });
  const t0 = Date.now() - 600_000;
  const results = Array.from({ length: 61 }, (_, i) => {
    const code = plan[i % 2];
    return {
      testCode: code,
      startedAt: new Date(t0 + i * 5000).toISOString(),
      completedAt: new Date(t0 + i * 5000 + 1000).toISOString(),
      status: "PASS",
      reasonCode: null,
      confirmedBy: null,
      permissionState: null,
      metrics: { n: i },
      method: "AUTOMATIC",
      attempt: Math.floor(i / 2) + 1,
      clientResultId: `d${(t0 + i).toString(36)}0000${String(i).padStart(8, "0")}`,
      synced: false,
    };
  });
  const { page, context } = await openEn({
    backend,
    storage: { [sessionKey]: JSON.stringify(storedSession({ plan, results })) },
  });
  await page.waitForSelector("#review");
  await page.click("#review");
  await page.click("#submit");
  await page.waitForSelector("#result-code");
  const batches = backend.calls
    .filter((c) => c.path.endsWith("/results"))
    .map((c) => JSON.parse(c.body).results.length);
  assert.deepEqual(batches, [60, 1]);
  assert.equal(backend.results.length, 61);
  assert.deepEqual(
    backend.results.map((r) => r.clientResultId),
    results.map((r) => r.clientResultId),
  );
  assert.equal(backend.submissions.length, 1);
  assert.ok((await readStoredSession(page)).results.every((r) => r.synced));
  await context.close();
});

test("a double press on submit sends one submission", async () => {
  const backend = new FakeBackend({ plan: ["IDENTITY_MODEL"] });
  backend.submitDelayMs = 300;
  const { page, context } = await openEn({ backend });
  await startSession(page);
  await page.click("#run");
  await page.waitForSelector("#review.primary");
  await page.click("#review");
  // Two presses reach the same button before anything is redrawn.
  await page.evaluate(() => {
    const button = document.getElementById("submit");
    button.click();
    button.click();
  });
  await page.waitForSelector("#result-code");
  assert.equal(backend.submissions.length, 1);
  await context.close();
});

test("pairing: a blank code does nothing, a typed one is trimmed and upper-cased", async () => {
  const backend = new FakeBackend({ plan: PLAN });
  const { page, context } = await openEn({ backend });
  await page.fill("#pairing", "   ");
  await page.click("#pair");
  assert.equal(backend.sessions.length, 0);
  // At most 8 characters of code, however they come in.
  await page.fill("#pairing", "");
  await page.keyboard.insertText("ab12cd34xy");
  assert.equal(await page.inputValue("#pairing"), "ab12cd34");
  await page.evaluate(() => {
    document.getElementById("pairing").value = "  ab12cd34  ";
  });
  await page.click("#pair");
  await page.waitForSelector("#run");
  assert.equal(backend.sessions[0].request.pairingCode, "AB12CD34");
  assert.equal(backend.sessions[0].request.device.hardwareModel, "MacBookPro18,3");
  assert.equal(JSON.stringify(backend.sessions[0].request).includes("C02XK0AAQ6L4"), false);
  await context.close();
});

test("pairing: blanks around a pasted code do not count against its 8 characters, and Enter pairs", async () => {
  const backend = new FakeBackend({ plan: PLAN });
  const { page, context } = await openEn({ backend });
  // Inserted as a paste is: through the field's own editing.
  await page.focus("#pairing");
  await page.keyboard.insertText(" ab12cd34 ");
  assert.equal((await page.inputValue("#pairing")).trim(), "ab12cd34");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#run");
  assert.equal(backend.sessions.length, 1);
  assert.equal(backend.sessions[0].request.pairingCode, "AB12CD34");
  await context.close();
});

test("a hardware report that cannot be read: creation fails with its text; a resumed run records APP_ERROR", async () => {
  const backend = new FakeBackend({ plan: PLAN });
  const failing = { hardware_report: () => Promise.reject("TIMEOUT") };
  const first = await openEn({ backend, native: failing });
  await first.page.click("#start");
  await first.page.waitForSelector(`.banner >> text=${en.error}: TIMEOUT`);
  assert.equal(backend.sessions.length, 0);
  await first.context.close();

  const session = storedSession({ plan: ["BIOMETRIC_AUTH", "DESKTOP_CPU"], capabilities: report.capabilities });
  const second = await openEn({ backend, native: failing, storage: { [sessionKey]: JSON.stringify(session) } });
  await second.page.click("#run");
  await second.page.waitForSelector("#review.primary");
  const results = (await readStoredSession(second.page)).results;
  assert.deepEqual(results.map((r) => [r.testCode, r.status, r.reasonCode, r.metrics]), [
    ["BIOMETRIC_AUTH", "UNSUPPORTED", "CAPABILITY_ABSENT", {}],
    ["DESKTOP_CPU", "INCONCLUSIVE", "APP_ERROR", { error: "TIMEOUT" }],
  ]);
  await second.context.close();
});

test("Bluetooth without a connected device scans nearby, on a test card under the banner", async () => {
  const quiet = structuredClone(report);
  quiet.network.value.bluetooth.connectedPointers = 0;
  const backend = new FakeBackend({ plan: ["IDENTITY_MODEL", "NET_BLUETOOTH"] });
  let release;
  const scanDone = new Promise((resolve) => (release = resolve));
  const { page, context } = await openEn({
    backend,
    report: quiet,
    native: {
      bluetooth_scan: async () => {
        await scanDone;
        return { supported: true, devicesFound: 1, durationMs: 6000, error: null };
      },
    },
  });
  await startSession(page);
  // A first result while offline sets the banner.
  backend.offline = true;
  await page.locator('li[data-code="IDENTITY_MODEL"] .item-main').click();
  await page.waitForSelector(`.banner >> text=${en.offline}`);
  // The banner stays on top of the next test screen.
  await page.locator('li[data-code="NET_BLUETOOTH"] .item-main').click();
  await page.waitForSelector(".screen.test .testcard");
  assert.equal(await text(page, ".screen.test .banner"), en.offline);
  assert.equal(await text(page, ".testcard p"), en.v2.btScanningMac);
  await screenshot(page, "pages-test-card");
  release();
  await page.waitForSelector("#review.primary");
  const bt = (await readStoredSession(page)).results.find((r) => r.testCode === "NET_BLUETOOTH");
  assert.equal(bt.status, "PASS");
  assert.deepEqual(bt.metrics, { poweredOn: true, devicesFound: 1, source: "LE_SCAN", scanMs: 6000, scanError: null });
  await context.close();
});

test("the background load starts before the first guided item, pauses around the microphone and is stopped", async () => {
  const plan = ["DESKTOP_STRESS", "DESKTOP_PORT_USB", "AUDIO_MICROPHONE", "DESKTOP_KEYBOARD", "DESKTOP_CPU"];
  const backend = new FakeBackend({ plan });
  const running = { running: true, activeMs: 1000, pausedMs: 0, threads: 6, iterations: 10, computeErrors: 0, memoryErrors: 0 };
  const { page, context, calls } = await openEn({
    backend,
    native: {
      stress_start: () => running,
      // By the time the load test itself asks, the run has been going long enough.
      stress_status: () => ({ ...running, activeMs: 70_000 }),
      stress_pause: () => null,
      stress_stop: () => ({ ...running, activeMs: 70_000, running: false }),
    },
  });
  await startSession(page);
  await page.click("#run");
  // The microphone and USB checks are skipped at their introductions, the
  // keyboard test (which waits for the owner's keys) from its page.
  await page.click("#opt-skip");
  await page.click("#kb-skip");
  await page.click("#opt-skip");
  await page.waitForSelector("#review.primary");
  const steps = calls
    .filter((c) => c.cmd.startsWith("stress_") || (c.cmd === "api_request" && c.args.path.endsWith("/results")))
    .map((c) =>
      c.cmd === "api_request"
        ? JSON.parse(c.args.body).results.map((r) => r.testCode).join(",")
        : c.cmd === "stress_pause" ? `stress_pause:${c.args.paused}` : c.cmd,
    );
  assert.deepEqual(steps, [
    "DESKTOP_CPU",
    "stress_start",
    "stress_pause:true",
    "AUDIO_MICROPHONE",
    "stress_pause:false",
    "DESKTOP_KEYBOARD",
    "DESKTOP_PORT_USB",
    // The load test reads the run once more, finds it long enough, stops it
    // and records its verdict.
    "stress_status",
    "stress_stop",
    "DESKTOP_STRESS",
  ]);
  const load = (await readStoredSession(page)).results.find((r) => r.testCode === "DESKTOP_STRESS");
  assert.equal(load.status, "PASS");
  assert.equal(load.metrics.activeSec, 70);
  await context.close();
});
