import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import jsQR from "jsqr";
import { inEveryZone } from "../engine/testing/zones.js";
import {
  apiBasePath,
  chooseLocale,
  contactDetails,
  contactQrBitmaps,
  contactSettings,
  formatOfferTime,
  hotlineQrText,
  normalizePhone,
  offerTimeOffsetMs,
  requestIdFromTrackingUrl,
  requestPath,
  sellRequestBody,
  summarizeOffer,
  validateSellRequest,
  verificationMethod,
} from "./buyback.js";
import { contactQrGrids, qrRows } from "../../tools/contact-qr.mjs";

test("constants", () => {
  assert.equal(apiBasePath, "/api/device/diagnostics");
  assert.equal(offerTimeOffsetMs, 7 * 3600 * 1000);
});

test("normalizePhone", () => {
  const cases = [
    ["+84 912 345 678", "0912345678"],
    ["84912345678", "0912345678"],
    ["8491234567", null], // 10 characters: not rewritten, and not a valid number
    ["(024) 3826-1234", "02438261234"],
    ["0912.345.678", "0912345678"],
    ["0312345678", "0312345678"],
    ["0412345678", null], // 4 is not a mobile prefix
    ["09123456789", null], // eleven digits but not a fixed line
    ["091234567", null],
    ["09123456a8", null],
    ["+840912345678", null],
    ["\t0912 345 678\n", "0912345678"],
    ["", null],
    [null, null],
    [912345678, null],
  ];
  for (const [input, expected] of cases) assert.equal(normalizePhone(input), expected, JSON.stringify(input));
});

test("validateSellRequest collects each field's error independently", () => {
  assert.deepEqual(validateSellRequest({}), {
    fullName: "NAME_REQUIRED",
    phone: "PHONE_INVALID",
    inspectionMethod: "METHOD_REQUIRED",
    consent: "CONSENT_REQUIRED",
  });
  assert.deepEqual(validateSellRequest(undefined), validateSellRequest({}));
  const good = { fullName: "An Nguyen", phone: " +84 912 345 678 ", inspectionMethod: "IN_STORE", consent: true };
  assert.deepEqual(validateSellRequest(good), {});
  assert.deepEqual(validateSellRequest({ ...good, fullName: "  A  " }), { fullName: "NAME_REQUIRED" });
  assert.deepEqual(validateSellRequest({ ...good, inspectionMethod: "ON_SITE", address: "abc" }), { address: "ADDRESS_REQUIRED" });
  assert.deepEqual(validateSellRequest({ ...good, inspectionMethod: "ON_SITE", address: "  12 Le Loi  " }), {});
  assert.deepEqual(validateSellRequest({ ...good, inspectionMethod: "IN_STORE", address: "" }), {});
  assert.deepEqual(validateSellRequest({ ...good, inspectionMethod: "POST" }), { inspectionMethod: "METHOD_REQUIRED" });
  assert.deepEqual(validateSellRequest({ ...good, consent: "yes" }), { consent: "CONSENT_REQUIRED" });
});

test("sellRequestBody keeps the member order and leaves out what does not apply", () => {
  const body = sellRequestBody(
    { fullName: " An ", phone: " 0912 345 678 ", inspectionMethod: "ON_SITE", address: " 12 Le Loi ", note: "  ", consent: true },
    "en",
  );
  assert.deepEqual(Object.entries(body), [
    ["fullName", "An"], ["phone", "0912 345 678"], ["inspectionMethod", "ON_SITE"], ["address", "12 Le Loi"],
    ["consent", true], ["locale", "en"],
  ]);
  const inStore = sellRequestBody({ fullName: "An", phone: "0912345678", inspectionMethod: "IN_STORE", address: "x", note: " hi " }, "vi");
  assert.deepEqual(Object.keys(inStore), ["fullName", "phone", "inspectionMethod", "note", "consent", "locale"]);
  assert.equal(inStore.note, "hi");
});

test("requestPath encodes the identifier", () => {
  assert.equal(requestPath("abc_DEF-123"), "/requests/abc_DEF-123");
  assert.equal(requestPath("a/b?c"), "/requests/a%2Fb%3Fc");
});

test("requestIdFromTrackingUrl", () => {
  const id16 = "abcdEFGH1234_-xy";
  const cases = [
    [`https://x.example/vi/sell/request/${id16}?lang=vi`, id16],
    [`https://x.example/sell/request/${id16}`, id16],
    [`https://x.example/sell/request/${id16}#top`, id16],
    [`https://x.example/sell/request/${id16}/status`, id16],
    [`https://x.example/sell/request/${id16.slice(1)}`, null], // 15 characters
    [`https://x.example/sell/request/${"a".repeat(128)}`, "a".repeat(128)],
    [`https://x.example/sell/request/${"a".repeat(129)}`, null],
    [`https://x.example/sell/request/${id16}.html`, null],
    ["https://x.example/other/abcdEFGH1234_-xy", null],
    [null, null],
  ];
  for (const [url, expected] of cases) assert.equal(requestIdFromTrackingUrl(url), expected, String(url));
});

test("summarizeOffer", () => {
  const cases = [
    [{ closed: "REJECTED", remoteOffer: { state: "open", amount: 5, validUntil: "t" } }, { kind: "closed", reason: "REJECTED" }],
    [{ finalOffer: { state: "ready", amount: 9 }, remoteOffer: { state: "open", amount: 5 } }, { kind: "final", amount: 9 }],
    [{ finalOffer: { state: "accepted", amount: 9 } }, { kind: "final", amount: 9 }],
    [{ finalOffer: { state: "draft", amount: 9 }, remoteOffer: { state: "expired", amount: 5 } }, { kind: "expired", amount: 5 }],
    [{ remoteOffer: { state: "open", amount: 12000000, validUntil: "2024-05-01T17:30:00Z" } },
      { kind: "open", amount: 12000000, validUntil: "2024-05-01T17:30:00Z" }],
    [{ remoteOffer: { state: "accepted", amount: 1 } }, { kind: "accepted", amount: 1 }],
    [{ remoteOffer: { state: "declined", amount: 1 } }, { kind: "declined", amount: 1 }],
    [{ remoteOffer: { state: "weird", amount: 1 } }, { kind: "none" }],
    [{}, { kind: "none" }],
    [null, { kind: "none" }],
  ];
  for (const [status, expected] of cases) assert.deepEqual(summarizeOffer(status), expected, JSON.stringify(status));
});

test("formatOfferTime prints UTC+7 whatever the local zone", () => {
  assert.equal(formatOfferTime("2024-05-01T17:30:00Z"), "00:30 02/05/2024");
  assert.equal(formatOfferTime("2024-12-31T16:59:00.000Z"), "23:59 31/12/2024");
  assert.equal(formatOfferTime("2024-12-31T17:05:00+00:00"), "00:05 01/01/2025");
  assert.equal(formatOfferTime("not a time"), "—");
  assert.equal(formatOfferTime(""), "—");
  assert.equal(formatOfferTime(undefined), "—");
});

test("formatOfferTime reads a time without a zone as UTC, and no other text as a time", () => {
  const cases = [
    ["2024-05-01T17:30:00", "00:30 02/05/2024"],
    ["2024-05-01T17:30:00.000", "00:30 02/05/2024"],
    ["2024-05-01T17:30", "00:30 02/05/2024"],
    ["2024-05-02T00:30:00+07:00", "00:30 02/05/2024"],
    ["1", "—"],
    ["2024", "—"],
    ["May 1, 2024 17:30", "—"],
    ["2024-02-30T17:30:00Z", "—"],
  ];
  inEveryZone((zone) => {
    for (const [text, expected] of cases) assert.equal(formatOfferTime(text), expected, `${text} in ${zone}`);
  });
});

test("formatOfferTime does not depend on the process time zone", async () => {
  const { execFileSync } = await import("node:child_process");
  const script = `import("${new URL("./buyback.js", import.meta.url).href}").then((m) => process.stdout.write(m.formatOfferTime("2024-05-01T17:30:00Z")))`;
  for (const tz of ["America/Los_Angeles", "Asia/Tokyo", "UTC"]) {
    const out = execFileSync(process.execPath, ["-e", script], { env: { ...process.env, TZ: tz } }).toString();
    assert.equal(out, "00:30 02/05/2024", tz);
  }
});

test("chooseLocale", () => {
  const cases = [
    [null, "vi-VN", "vi"],
    [null, "vie", "en"],
    [null, "", "vi"],
    [undefined, undefined, "vi"],
    ["en", "vi-VN", "en"],
    ["vi", "en-US", "vi"],
    ["fr", "en-US", "en"],
    ["fr", "vi-VN", "vi"],
    [null, "VI", "vi"],
    [null, "  vi_VN  ", "vi"],
    [null, "en-US", "en"],
    [null, "fr", "en"],
    [null, "   ", "vi"],
  ];
  for (const [stored, tag, expected] of cases) assert.equal(chooseLocale(stored, tag), expected, `${stored} ${tag}`);
});

test("verificationMethod", () => {
  const cases = [
    [{ testCode: "COSMETIC_DESKTOP_HINGE", status: "PASS" }, "MANUAL_CONFIRMED"],
    [{ testCode: "DISPLAY_COLORS", status: "FAIL" }, "ASSISTED_VERIFIED"],
    [{ testCode: "DESKTOP_KEYBOARD", status: "PASS" }, "AUTO_VERIFIED"],
    [{ testCode: "DESKTOP_KEYBOARD", status: "PASS", confirmedBy: "NONE" }, "AUTO_VERIFIED"],
    [{ testCode: "DESKTOP_KEYBOARD", status: "PASS", confirmedBy: "USER" }, "ASSISTED_VERIFIED"],
    [{ testCode: "DESKTOP_KEYBOARD", status: "FAIL", confirmedBy: "STAFF" }, "ASSISTED_VERIFIED"],
    [{ testCode: "DESKTOP_CPU", status: "PASS" }, "AUTO_VERIFIED"],
    [{ testCode: "DESKTOP_CPU", status: "INCONCLUSIVE" }, null],
    [{ testCode: "NO_SUCH", status: "PASS" }, null],
    [null, null],
  ];
  for (const [result, expected] of cases) assert.equal(verificationMethod(result), expected, JSON.stringify(result));
});

test("contactSettings derives the display and international forms", () => {
  assert.deepEqual({ ...contactSettings("0909 000 000", " https://zalo.me/0909000000 ") }, {
    hotlineDisplay: "0909 000 000",
    hotlineTel: "+84909000000",
    zaloUrl: "https://zalo.me/0909000000",
  });
  assert.equal(contactSettings("+84 28 3822 1234", "").hotlineDisplay, "028 3822 1234");
  assert.equal(contactSettings("+84 28 3822 1234", "").hotlineTel, "+842838221234");
  assert.equal(contactSettings("12345", "x").hotlineDisplay, "");
  assert.equal(hotlineQrText(contactSettings("0909000000", "")), "tel:+84909000000");
  // Under node the build settings are absent: empty details and no grids.
  assert.equal(contactDetails.hotlineDisplay, "");
  assert.deepEqual(contactQrBitmaps.hotline.rows, []);
});

// Renders a grid with a quiet zone into RGBA pixels and reads it back.
function decode(rows) {
  const scale = 4;
  const quiet = 4;
  const n = rows.length + 2 * quiet;
  const size = n * scale;
  const data = new Uint8ClampedArray(size * size * 4).fill(255);
  rows.forEach((row, y) => {
    for (let x = 0; x < row.length; x += 1) {
      if (row[x] !== "1") continue;
      for (let dy = 0; dy < scale; dy += 1) {
        for (let dx = 0; dx < scale; dx += 1) {
          const i = (((y + quiet) * scale + dy) * size + (x + quiet) * scale + dx) * 4;
          data[i] = data[i + 1] = data[i + 2] = 0;
        }
      }
    }
  });
  return jsQR(data, size, size)?.data ?? null;
}

test("the build's QR grids have the fixed sizes and encode the settings exactly", () => {
  for (const [phone, link] of [
    ["0909 000 000", "https://zalo.me/0909000000"],
    ["+84 28 3822 1234", "https://zalo.me/g/abcdef1234"],
  ]) {
    const details = contactSettings(phone, link);
    const grids = contactQrGrids(details);
    assert.equal(grids.hotline.rows.length, 21);
    assert.ok(grids.hotline.rows.every((row) => /^[01]{21}$/.test(row)));
    assert.equal(grids.zalo.rows.length, 25);
    assert.ok(grids.zalo.rows.every((row) => /^[01]{25}$/.test(row)));
    assert.equal(decode(grids.hotline.rows), "tel:" + details.hotlineTel);
    assert.equal(decode(grids.zalo.rows), link);
  }
});

test("a payload too long for its QR size stops the build", () => {
  assert.throws(() => qrRows("https://zalo.me/" + "x".repeat(40), 2), /does not fit a version 2 QR code/);
  assert.throws(() => qrRows("", 1), /non-empty/);
});

test("the page build defines the contact grids that the page reads", async () => {
  const { build } = await import("esbuild");
  const { contactQrGrids: grids } = await import("../../tools/contact-qr.mjs");
  const details = contactSettings("0909 000 000", "https://zalo.me/0909000000");
  const built = grids(details);
  // Bundle this module alone with the same defines the page build sets and
  // read the exported grids back.
  const out = await build({
    entryPoints: [new URL("./buyback.js", import.meta.url).pathname],
    bundle: true,
    write: false,
    format: "esm",
    platform: "neutral",
    define: {
      __MV_CONTACT_PHONE__: JSON.stringify("0909 000 000"),
      __MV_CONTACT_LINK__: JSON.stringify("https://zalo.me/0909000000"),
      __MV_CONTACT_QR__: JSON.stringify(built),
    },
  });
  const code = out.outputFiles[0].text;
  const mod = await import("data:text/javascript;base64," + Buffer.from(code).toString("base64"));
  assert.equal(mod.contactDetails.hotlineTel, "+84909000000");
  assert.deepEqual([...mod.contactQrBitmaps.hotline.rows], built.hotline.rows);
  assert.deepEqual([...mod.contactQrBitmaps.zalo.rows], built.zalo.rows);
  assert.equal(mod.contactQrBitmaps.zalo.text, "https://zalo.me/0909000000");
});

// ---- the contact phone setting ------------------------------------------------

const root = new URL("../../", import.meta.url).pathname;
const buildWeb = new URL("../../tools/build-web.mjs", import.meta.url).pathname;

function runTool(command, args, env = {}) {
  return new Promise((resolve) => {
    execFile(command, args, { cwd: root, env: { ...process.env, ...env } }, (error, stdout, stderr) =>
      resolve({ code: error ? error.code ?? 1 : 0, stderr: String(stderr) }),
    );
  });
}

const phoneMessage = (phone) => `MV_CONTACT_PHONE must be a Vietnamese mobile or fixed-line number (such as 0909 000 000 or +84 28 3822 1234): '${phone}'`;

const phoneSettings = [
  ["0909 000 000", true],
  ["+84 909 000 000", true],
  ["84909000000", true],
  ["(028) 3822-1234", true],
  ["+84 28 3822 1234", true],
  ["", false],
  ["12345", false],
  ["0409 000 000", false],
  ["8490900000", false],
  ["+1 650 555 0100", false],
  ["0909 000 000 ext 1", false],
];

test("the page build's phone check takes exactly the numbers the contact card can call", async () => {
  const { checkContactPhone } = await import("../../tools/build-web.mjs");
  for (const [phone, valid] of phoneSettings) {
    assert.equal(contactSettings(phone, "").hotlineTel !== "", valid, phone);
    if (valid) assert.doesNotThrow(() => checkContactPhone(phone), phone);
    else assert.throws(() => checkContactPhone(phone), { message: phoneMessage(phone) }, phone);
  }
  // The check as CMake runs it: the exit status says it.
  const [good, bad] = await Promise.all(["+84 28 3822 1234", "0409 000 000"].map((phone) =>
    runTool(process.execPath, [buildWeb, "--check-phone", phone])));
  assert.equal(good.code, 0, good.stderr);
  assert.notEqual(bad.code, 0);
  assert.equal(bad.stderr.trim(), `build-web: ${phoneMessage("0409 000 000")}`);
});

test("the page build stops on a contact phone it cannot call, before writing anything", async () => {
  const out = path.join(os.tmpdir(), `mv-page-phone-${process.pid}`);
  try {
    const run = await runTool(process.execPath, [buildWeb, "--out", out], { MV_CONTACT_PHONE: "12345" });
    assert.notEqual(run.code, 0);
    assert.match(run.stderr, new RegExp(phoneMessage("12345").replace(/[()+.]/g, "\\$&")));
    assert.equal(fs.existsSync(out), false);
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});

test("configuring the build stops on a contact phone the contact card cannot call", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mv-configure-"));
  try {
    const run = await runTool("cmake", ["-S", root, "-B", dir, "-G", "Ninja", "-DMV_CONTACT_PHONE=12345"]);
    assert.notEqual(run.code, 0);
    const said = run.stderr.replace(/\s+/g, " ");
    assert.ok(said.includes(phoneMessage("12345")), said);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
