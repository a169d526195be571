// The page against the stand-in backend: the submission hash that the page
// computes is checked there by the engine's own digest rules, the buy-back
// request is filed and its offer read back; the session expiring on the
// server and an offline spell with a later retry.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { localizedTexts } from "../../web/texts/index.js";
import { startHarness, readFixture, screenshot, readStoredSession, standInBridge } from "./lib/page-harness.mjs";

const report = readFixture("macbook-pro-m1pro.json");
const vi = localizedTexts.vi;
const PLAN = ["IDENTITY_MODEL", "DESKTOP_CPU", "DESKTOP_MEMORY", "BATTERY_STATUS", "DESKTOP_STORAGE_HEALTH", "DESKTOP_KEYBOARD"];

let harness;
let bridge;
before(async () => {
  [harness, bridge] = await Promise.all([startHarness(), standInBridge({ plan: PLAN })]);
});
after(async () => {
  await Promise.all([harness?.close(), bridge?.stop()]);
});

const text = (page, selector) => page.locator(selector).innerText();
const serverSession = (code) => [...bridge.standIn.state.sessions.values()].find((s) => s.code === code);

test("the whole road in Vietnamese against the stand-in backend", async () => {
  const { page, context, errors } = await harness.open({ report, backend: bridge, storage: { "mv.locale": "vi" } });
  await page.click("#start");
  await page.waitForSelector("#run");
  const code = await text(page, ".appcode");
  await page.click("#run");
  // The keyboard test waits for the owner's keys: skip it.
  await page.click("#kb-skip");
  await page.waitForSelector("#review.primary");
  assert.equal(serverSession(code).results.size, PLAN.length);

  await page.click("#review");
  await page.click("#submit");
  await page.waitForSelector("#result-code");
  // The stand-in accepts only a hash that matches the results it holds.
  assert.ok(serverSession(code).submitted);
  assert.match(await text(page, "#result-code"), /^R-/);
  assert.equal(await text(page, "#result-estimate"), `${vi.estimate}: 18.000.000 ₫ – 21.500.000 ₫`);

  await page.click("#request-open");
  await page.fill("#request-name", "Trần Thị Bình");
  await page.fill("#request-phone", "0912 345 678");
  await page.check("#request-method-ON_SITE");
  await page.fill("#request-address", "12 Lý Thường Kiệt, Hà Nội");
  await page.fill("#request-note", " Máy còn hộp ");
  await page.check("#request-consent");
  await page.click("#request-submit");
  await page.waitForSelector("#request-sent");
  const [request] = bridge.standIn.state.requests.values();
  assert.deepEqual(request.body, {
    fullName: "Trần Thị Bình", phone: "0912 345 678", inspectionMethod: "ON_SITE",
    address: "12 Lý Thường Kiệt, Hà Nội", note: "Máy còn hộp", consent: true, locale: "vi",
  });
  assert.equal(await text(page, "#request-code"), request.requestCode);
  await page.waitForSelector(`#request-offer >> text=${vi.request.offerNone}`);

  bridge.standIn.control.setRequestStatus(request.id, { finalOffer: { state: "ready", amount: 19500000 } });
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await page.waitForSelector("#request-offer-amount");
  assert.equal(await text(page, "#request-offer-amount"), "19.500.000 ₫");
  assert.match(await text(page, "#request-offer"), new RegExp(vi.request.offerFinal));
  await screenshot(page, "pages-standin-final-offer-vi");

  // The link token is the request id from the tracking URL.
  assert.equal((await readStoredSession(page)).request.trackingUrl.endsWith(request.id), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test("offline results are kept and synced by a later retry; an expired session ends at the next result", async () => {
  const { page, context } = await harness.open({ report, backend: bridge, storage: { "mv.locale": "en" } });
  const en = localizedTexts.en;
  await page.click("#start");
  await page.waitForSelector("#run");
  const code = await text(page, ".appcode");

  bridge.offline = true;
  await page.locator('li[data-code="IDENTITY_MODEL"] .item-main').click();
  await page.waitForSelector(`.banner >> text=${en.offline}`);
  assert.equal(serverSession(code).results.size, 0);
  bridge.offline = false;
  // The next result takes the kept one along.
  await page.locator('li[data-code="DESKTOP_CPU"] .item-main').click();
  await page.waitForFunction(() => !document.querySelector(".banner"));
  assert.equal(serverSession(code).results.size, 2);
  assert.ok((await readStoredSession(page)).results.every((r) => r.synced));

  bridge.standIn.control.expire(serverSession(code).sessionId);
  await page.click("#run");
  await page.waitForSelector("#start");
  assert.equal(await text(page, ".banner"), en.sessionEnded(code));
  assert.equal(await readStoredSession(page), null);
  await context.close();
});
