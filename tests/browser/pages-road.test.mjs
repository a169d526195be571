// The whole road of a check in the real page, in both languages: welcome,
// session creation, dashboard, the run of the plan, details and mark for
// review, review with its pills, submission, result with estimate and
// certificate link, contact card, sell form and the sent request with its
// live offer line.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { localizedTexts, formatMoney } from "../../web/texts/index.js";
import {
  startHarness, FakeBackend, readFixture, screenshot, readStoredSession, decodeQrCodes,
} from "./lib/page-harness.mjs";

const report = readFixture("macbook-pro-m1pro.json");
const PLAN = [
  "IDENTITY_MODEL",
  "DESKTOP_CPU",
  "DESKTOP_KEYBOARD",
  "BIOMETRIC_AUTH",
  "DESKTOP_PORT_USB",
  "COSMETIC_DESKTOP_CHASSIS",
  "DESKTOP_SYSTEM",
];

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.close();
});

const text = (page, selector) => page.locator(selector).innerText();

async function road(lang) {
  const t = localizedTexts[lang];
  const backend = new FakeBackend({
    plan: PLAN,
    requestStatus: { remoteOffer: { state: "open", amount: 12000000, validUntil: "2024-05-01T17:30:00Z" } },
  });
  const { page, calls, errors, handlers } = await harness.open({ report, backend, storage: { "mv.locale": lang } });

  // Welcome: no app bar, the other language offered in that language.
  assert.equal(await page.locator(".appbar").count(), 0);
  assert.equal(await text(page, "h1"), t.appName);
  assert.equal(await text(page, "#locale"), lang === "en" ? "Tiếng Việt" : "English");
  assert.equal(await page.locator("#resume").count(), 0);
  await screenshot(page, `pages-welcome-${lang}`);

  // A session, then the dashboard with the plan grouped and nothing done.
  await page.click("#start");
  await page.waitForSelector("#run");
  assert.equal(backend.sessions.length, 1);
  assert.equal(backend.sessions[0].request.locale, lang);
  assert.equal(await text(page, ".appcode"), "K7Q1");
  assert.equal(await text(page, ".appprog"), t.v2.progress(0, PLAN.length));
  assert.equal(await text(page, "#run"), t.runAll);
  assert.deepEqual(await page.locator("h3.group").allInnerTexts(), [
    t.v2.groups.AUTO, t.v2.groups.GUIDED, t.v2.groups.PORTS, t.v2.groups.COSMETIC,
  ].map((s) => s.toUpperCase()));
  assert.equal(await page.locator("li.na").count(), 1);
  await screenshot(page, `pages-dashboard-${lang}`);

  // The review before anything ran warns about every item left.
  await page.click("#review");
  assert.equal(await text(page, "#review-remaining"), t.remaining(PLAN.length));
  await page.click("#back");

  // Run the whole plan: not-applicable first, then by group. The USB port
  // check is skipped at its introduction.
  await page.click("#run");
  // The keyboard test waits for the owner's keys: skip it.
  await page.click("#kb-skip");
  await page.click("#opt-skip");
  // The cosmetic item is graded on its own page, after the other tests.
  await page.click('[data-code="COSMETIC_DESKTOP_CHASSIS"] [data-grade="LIGHT_WEAR"]');
  await page.click("#cosmetic-save");
  await page.waitForSelector("#review.primary");
  assert.equal(await page.locator("#run").count(), 0);
  assert.deepEqual(
    backend.results.map((r) => [r.testCode, r.status, r.reasonCode ?? null]),
    [
      ["BIOMETRIC_AUTH", "UNSUPPORTED", "CAPABILITY_ABSENT"],
      ["IDENTITY_MODEL", "PASS", null],
      ["DESKTOP_CPU", "PASS", null],
      ["DESKTOP_SYSTEM", "PASS", null],
      ["DESKTOP_KEYBOARD", "NOT_TESTED", "SKIPPED_BY_USER"],
      ["DESKTOP_PORT_USB", "NOT_TESTED", "SKIPPED_BY_USER"],
      ["COSMETIC_DESKTOP_CHASSIS", "PASS", null],
    ],
  );
  const system = backend.results.find((r) => r.testCode === "DESKTOP_SYSTEM");
  assert.deepEqual(system.metrics, {
    cpuBrand: "Apple M1 Pro", cpuCores: 8, memoryBytes: 17179869184, gpus: ["Apple M1 Pro"], osName: "macOS", osVersion: "14.5",
  });
  assert.equal(await text(page, ".appprog"), t.v2.progress(PLAN.length, PLAN.length));

  // A not-applicable item offers neither a retry nor a review mark.
  await page.locator('li[data-code="BIOMETRIC_AUTH"] .btn.link').click();
  assert.equal(await page.locator("#retry").count(), 0);
  assert.equal(await page.locator("#mark-review").count(), 0);
  assert.equal(await text(page, ".screen .mono"), "CAPABILITY_ABSENT");
  await page.click("#back");

  // Details of the CPU item, then mark it for review: a second attempt.
  await page.locator('li[data-code="DESKTOP_CPU"] .btn.link').click();
  assert.match(await text(page, ".screen"), new RegExp(`${t.v2.attempt} 1`));
  assert.ok((await page.locator(".kv").count()) >= 5);
  await page.click("#mark-review");
  await page.waitForSelector("text=" + `${t.v2.attempt} 2`);
  assert.equal(await page.locator("#mark-review").count(), 0);
  const marked = backend.results.at(-1);
  assert.deepEqual([marked.testCode, marked.status, marked.reasonCode, marked.attempt], [
    "DESKTOP_CPU", "MANUAL_REVIEW", "MARKED_FOR_REVIEW", 2,
  ]);
  await page.click("#back");

  // The review: one pill per status in order of first occurrence, no warning.
  await page.click("#review");
  const pill = (status, n) => `${t.statuses[status]} ${n}`;
  assert.deepEqual(await page.locator("#review-pills .pill").allInnerTexts(), [
    pill("UNSUPPORTED", 1), pill("PASS", 3), pill("MANUAL_REVIEW", 1), pill("NOT_TESTED", 2),
  ]);
  assert.deepEqual(await page.locator("#review-pills .pill").evaluateAll((els) => els.map((e) => e.className)), [
    "pill s-UNSUPPORTED", "pill s-PASS", "pill s-MANUAL_REVIEW", "pill s-NOT_TESTED",
  ]);
  assert.equal(await page.locator("#review-remaining").count(), 0);
  await screenshot(page, `pages-review-${lang}`);

  // Submit: the result screen with estimate, certificate and contact card.
  await page.click("#submit");
  await page.waitForSelector("#result-code");
  assert.equal(backend.submissions.length, 1);
  assert.match(backend.submissions[0].body.submissionHash, /^[0-9a-f]{64}$/);
  assert.equal(backend.submissions[0].body.variantId, "var-1");
  assert.equal(await text(page, "#result-code"), "MV-SESS-1");
  assert.equal(await text(page, "#result-estimate"), `${t.estimate}: 12.500.000 ₫ – 15.000.000 ₫`);
  assert.equal(await text(page, "#cert-url"), `https://check.example/vi/cert/CERT${"a".repeat(16)}`);
  assert.equal(await text(page, "#request-card h2"), t.request.cardTitle);
  // Two QR codes drawn from their module grids, each with its accessible name.
  assert.deepEqual(await page.locator(".qr").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label"))), [
    t.request.qrCall, t.request.qrZalo,
  ]);
  assert.deepEqual(await decodeQrCodes(page), ["tel:+84912345678", "https://zalo.me/0912345678"]);
  assert.equal(await page.locator(".contact-number").first().innerText(), "0912 345 678");
  await screenshot(page, `pages-result-${lang}`);

  // The certificate button opens through the native side with its token.
  await page.click("#open-certificate");
  await page.waitForFunction(() => true);
  const opened = calls.filter((c) => c.cmd === "open_link").at(-1);
  assert.deepEqual(opened.args, { kind: "certificate", locale: lang, token: `CERT${"a".repeat(16)}` });
  assert.equal(await page.locator("#open-failed").isHidden(), true);
  handlers.open_link = () => false;
  await page.click("#open-zalo");
  await page.locator("#open-failed").waitFor({ state: "visible" });
  assert.deepEqual(calls.filter((c) => c.cmd === "open_link").at(-1).args, { kind: "zalo", locale: lang, token: null });

  // Copy shows "copied" only when the copy went through.
  await page.click("#copy-hotline");
  await page.waitForSelector(`#copy-hotline >> text=${t.request.copied}`);
  await page.evaluate(() => {
    document.execCommand = () => false;
    Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new Error("denied")) } });
  });
  await page.click("#copy-zalo");
  await page.waitForTimeout(150);
  assert.equal(await text(page, "#copy-zalo"), t.request.copyNumber);

  // The sell form: errors on an empty send, the address only on site.
  await page.click("#request-open");
  await page.click("#request-submit");
  assert.equal(await text(page, "#request-name-error"), t.request.errors.NAME_REQUIRED);
  assert.equal(await text(page, "#request-phone-error"), t.request.errors.PHONE_INVALID);
  assert.equal(await text(page, "#request-method-error"), t.request.errors.METHOD_REQUIRED);
  assert.equal(await text(page, "#request-consent-error"), t.request.errors.CONSENT_REQUIRED);
  assert.equal(backend.sellRequests.length, 0);
  await page.fill("#request-name", "  Nguyễn Văn An ");
  await page.fill("#request-phone", " +84 912 345 678 ");
  await page.check("#request-method-ON_SITE");
  assert.equal(await page.locator("#request-address").isVisible(), true);
  await page.fill("#request-address", "ab");
  await page.check("#request-method-IN_STORE");
  assert.equal(await page.locator("#request-address").isVisible(), false);
  await page.fill("#request-note", "   ");
  await page.check("#request-consent");
  await screenshot(page, `pages-sellform-${lang}`);
  await page.evaluate(() => {
    const button = document.getElementById("request-submit");
    button.click();
    button.click();
  });
  await page.waitForSelector("#request-sent");
  assert.equal(backend.sellRequests.length, 1);
  assert.deepEqual(backend.sellRequests[0].body, {
    fullName: "Nguyễn Văn An", phone: "+84 912 345 678", inspectionMethod: "IN_STORE", consent: true, locale: lang,
  });
  assert.deepEqual((await readStoredSession(page)).request, {
    code: "BB-2024-0042", trackingUrl: `https://check.example/vi/sell/request/REQ${"b".repeat(16)}?from=app`,
  });

  // The sent card with the open offer, in money and offer-time form.
  assert.equal(await text(page, "#request-code"), "BB-2024-0042");
  await page.waitForSelector("#request-offer-amount");
  assert.equal(await text(page, "#request-offer-amount"), formatMoney(12000000));
  assert.equal(await text(page, "#request-offer-amount"), "12.000.000 ₫");
  assert.match(await text(page, "#request-offer"), /00:30 02\/05\/2024/);
  assert.equal(await text(page, "#open-tracking"), t.request.answerOnPage);
  const offerCall = backend.calls.filter((c) => c.path.includes("/requests/")).at(-1);
  assert.equal(offerCall.path, `/api/device/diagnostics/requests/REQ${"b".repeat(16)}`);
  assert.equal(offerCall.token, null);
  await screenshot(page, `pages-request-sent-${lang}`);

  // Back in the window after answering in the browser: the line refreshes.
  backend.requestStatus = { remoteOffer: { state: "accepted", amount: 12000000 } };
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await page.waitForSelector(`#request-offer >> text=${t.request.offerAccepted.replace("{amount}", "12.000.000 ₫")}`);
  assert.equal(await text(page, "#open-tracking"), t.request.openTracking);

  // The request stays on every later result screen; a new session clears it.
  await page.click("#new-session");
  assert.equal(await readStoredSession(page), null);
  assert.equal(await page.locator("#start").count(), 1);
  assert.deepEqual(errors, []);
  await page.context().close();
}

test("the whole check in English: welcome to buy-back request", async () => {
  await road("en");
});

test("the whole check in Vietnamese: welcome to buy-back request", async () => {
  await road("vi");
});
