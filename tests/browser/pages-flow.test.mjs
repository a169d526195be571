// Moving through the page while work is under way: a run of tests started
// twice, or from another button while its first items are recorded and the
// hardware is read, and the buy-back form while its request is on its way.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { localizedTexts } from "../../web/texts/index.js";
import {
  startHarness, FakeBackend, readFixture, storedSession, readStoredSession, sessionKey,
} from "./lib/page-harness.mjs";

const report = readFixture("macbook-pro-m1pro.json");
const en = localizedTexts.en;
// Touch ID is not applicable on this machine: it is recorded first, with the
// dashboard still on screen.
const PLAN = ["BIOMETRIC_AUTH", "IDENTITY_MODEL", "DESKTOP_CPU"];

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

// Two clicks on the element of `selector` in one go, before anything is redrawn.
function pressTwice(page, selector) {
  return page.evaluate((s) => {
    const button = document.querySelector(s);
    button.click();
    button.click();
  }, selector);
}

// Waits for `ready` (the dashboard drawn after the run), then checks that
// each item was recorded once, in the queue's order. A second run would have
// put its records into the ledger before the first run's upload came back.
async function assertRecordedOnce(page, backend, ready, expected, name) {
  await page.waitForSelector(ready);
  assert.deepEqual((await readStoredSession(page)).results.map((r) => [r.testCode, r.attempt]), expected, name);
  assert.deepEqual(backend.results.map((r) => [r.testCode, r.attempt]), expected, name);
}

test("a run of tests pressed twice runs once", async () => {
  const cases = [
    ["Start testing", "#run", "#review.primary", PLAN.map((code) => [code, 1])],
    ["an item button", 'li[data-code="DESKTOP_CPU"] .item-main', 'li[data-code="DESKTOP_CPU"] .pill', [["DESKTOP_CPU", 1]]],
  ];
  for (const [name, selector, ready, expected] of cases) {
    const backend = new FakeBackend({ plan: PLAN });
    const { page, context, errors } = await openEn({ backend });
    await page.click("#start");
    await page.waitForSelector("#run");
    await pressTwice(page, selector);
    await assertRecordedOnce(page, backend, ready, expected, name);
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});

test("while a run reads the hardware, the dashboard shows the work and its buttons start nothing", async () => {
  const backend = new FakeBackend({ plan: PLAN });
  let reads = 0;
  let release;
  const gate = new Promise((resolve) => (release = resolve));
  const session = storedSession({ plan: PLAN, capabilities: report.capabilities });
  const { page, context, calls, errors } = await openEn({
    backend,
    storage: { [sessionKey]: JSON.stringify(session) },
    native: {
      // The read at start fails, so the run reads the hardware again, slowly.
      hardware_report: async () => {
        reads += 1;
        if (reads === 1) throw "TIMEOUT";
        await gate;
        return report;
      },
    },
  });
  await page.waitForSelector("#run");
  await page.click("#run");
  await page.waitForFunction(() => document.querySelector("main.screen")?.getAttribute("aria-busy") === "true");
  assert.equal(calls.filter((c) => c.cmd === "hardware_report").length, 2);
  // The dashboard is still up, marked busy, its buttons disabled.
  assert.equal(await page.locator("#run").innerText(), en.t.auto);
  const buttons = await page.locator("main.screen button").evaluateAll((els) => els.map((b) => b.disabled));
  assert.ok(buttons.length > 3);
  assert.ok(buttons.every(Boolean));
  // Presses on the run and item buttons start no second run.
  await pressTwice(page, "#run");
  await pressTwice(page, 'li[data-code="DESKTOP_CPU"] .item-main');
  await pressTwice(page, 'li[data-code="IDENTITY_MODEL"] .item-main');
  release();
  await assertRecordedOnce(page, backend, "#review.primary", [["BIOMETRIC_AUTH", 1], ["IDENTITY_MODEL", 1], ["DESKTOP_CPU", 1]]);
  assert.equal(calls.filter((c) => c.cmd === "hardware_report").length, 2);
  // The dashboard drawn after the run is live again.
  assert.equal(await page.locator("main.screen").getAttribute("aria-busy"), null);
  assert.equal(await page.locator("#review").isEnabled(), true);
  assert.deepEqual(errors, []);
  await context.close();
});

// A backend whose answer to the buy-back request waits until the test lets it go.
class SlowRequestBackend extends FakeBackend {
  constructor(options) {
    super(options);
    this.requestsSent = 0;
    this.gate = new Promise((resolve) => (this.release = resolve));
  }

  async handle(args) {
    if (args.method === "POST" && args.path.endsWith("/request")) {
      this.requestsSent += 1;
      await this.gate;
    }
    return super.handle(args);
  }
}

test("the buy-back form sends one request and can be left only when its reply is in", async () => {
  const backend = new SlowRequestBackend({});
  const submitted = {
    code: "MV-SELL",
    estimate: { min: 12500000, max: 15000000, withheld: false },
    certificateUrl: `https://check.example/vi/cert/CERT${"a".repeat(16)}`,
    request: null,
  };
  const session = storedSession({ sessionId: "sess-sell", submitted });
  const { page, context, errors } = await openEn({ backend, storage: { [sessionKey]: JSON.stringify(session) } });
  await page.click("#request-open");
  await page.fill("#request-name", "Nguyễn Văn An");
  await page.fill("#request-phone", "0912 345 678");
  await page.check("#request-method-IN_STORE");
  await page.check("#request-consent");
  await page.click("#request-submit");
  await page.waitForFunction(() => document.getElementById("request-back")?.disabled === true);
  assert.equal(await page.locator("#request-submit").innerText(), en.request.sending);
  assert.equal(await page.locator("#request-submit").isDisabled(), true);

  // Back and send again change nothing while the request is on its way.
  await pressTwice(page, "#request-back");
  await pressTwice(page, "#request-submit");
  assert.equal(await page.locator("#request-name").inputValue(), "Nguyễn Văn An");
  assert.equal(await page.locator("#request-card").count(), 0);
  assert.equal(backend.requestsSent, 1);

  backend.release();
  await page.waitForSelector("#request-sent");
  assert.equal(await page.locator("#request-code").innerText(), "BB-2024-0042");
  assert.equal(backend.requestsSent, 1);
  assert.equal(backend.sellRequests.length, 1);
  assert.equal((await readStoredSession(page)).request.code, "BB-2024-0042");
  assert.deepEqual(errors, []);
  await context.close();
});
