// The style sheet in a real browser engine: tokens in the light and the dark
// appearance, the hidden attribute against display classes, reduced motion,
// text case and text selection, and that every class the pages set has a rule
// (the classes collected from the pages' sources and from the real page on
// its screens). Screenshots of both appearances go to test-artifacts/ for a
// human look.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";

import { launchChromium } from "./lib/chromium.mjs";
import { startHarness, FakeBackend, readFixture, storedSession, sessionKey } from "./lib/page-harness.mjs";
import { localizedTexts } from "../../web/texts/index.js";
import { resultStatuses, testCatalogue } from "../../web/engine/catalogue.js";
import { dashboardGroup } from "../../web/engine/ports.js";

const styleEntry = fileURLToPath(new URL("../../web/style/index.css", import.meta.url));
const artifactsDir = fileURLToPath(new URL("../../test-artifacts/", import.meta.url));

// A few classes only name what an element is and take their look from the
// classes they come with (`screen page`, `tpad fpad`) or have no rule at all
// (`vlabel`).
const WITHOUT_OWN_RULE = ["page", "fpad", "vlabel"];
// The classes the style sheet is written for, by area.
const CLASS_VOCABULARY = [
  "screen", "welcome", "page", "test", "appbar", "appbar-in", "appmark", "appname", "appbar-spacer",
  "appprog", "appcode", "appbar-progress", "appbar-fill",
  "card", "hero", "lead", "muted", "small", "big", "mono", "strong", "warn", "banner", "hint", "kv",
  "row", "between", "wrap", "col", "actions", "linkrow",
  "testcard", "runcard",
  "btn", "primary", "secondary", "danger", "link", "sm", "selected",
  "input", "field", "err", "choice",
  "group", "list", "item", "item-main", "na",
  "pill", "s-PASS", "s-FAIL", "s-MANUAL_REVIEW", "s-INCONCLUSIVE", "s-PERMISSION_DENIED", "s-UNSUPPORTED",
  "s-NOT_TESTED",
  "chip", "on",
  "specs", "specsec", "specrow", "speck", "specv", "verdicts", "verdict", "vdetail",
  "busy", "spinner",
  "overlay", "whiteoverlay", "gridoverlay", "gridpad", "gcell", "gridpanel", "split", "padarea", "surface",
  "gesturepad", "sidepanel", "checks", "ok",
  "tpad", "tpgrid", "tpcell", "tpdots", "tpdot",
  "fpad", "fcorner", "tl", "tr", "bl", "br", "active", "click", "force", "forcebar", "forcefill", "forcetarget",
  "gesture",
  "preview", "camstage", "countdown", "tick", "meter", "meter-fill", "gpustage", "gpucanvas",
  "keyboard", "mac", "full", "fn-held", "krow", "frow", "kstack", "half", "key", "down", "inert", "optional",
  "spacer", "confirmed", "lg-media", "lg-fn", "corner", "right",
  "contact", "sentbox", "offerline", "offer-amount", "contact-or", "contact-grid", "contact-tile", "contact-body",
  "contact-title", "contact-number", "qr", "contactline",
  "brandlogo",
];

const LIGHT = {
  "--bg": "#f8fafc", "--card": "#fff", "--ink": "#0f172a", "--muted": "#64748b", "--line": "#e5e7eb",
  "--line-soft": "#f1f5f9", "--teal": "#0f9d9a", "--brand": "#0b7c7a", "--brand-fill": "#0b7c7a",
  "--brand-strong": "#0a6361", "--brand-soft": "#d3f0ef", "--navy": "#0f172a", "--pass": "#138a4b",
  "--pass-bg": "#e3f4ea", "--fail": "#c62828", "--fail-bg": "#fce8e8", "--warn": "#b26a00", "--warn-bg": "#fff2dc",
};
const DARK = {
  ...LIGHT,
  "--bg": "#0f172a", "--card": "#1e293b", "--ink": "#f8fafc", "--muted": "#b4bfcd", "--line": "#334155",
  "--line-soft": "#283548", "--brand": "#6ccbc8", "--brand-soft": "#0a4f4e", "--navy": "#f8fafc",
  "--pass": "#4cc487", "--pass-bg": "#12301f", "--fail": "#ff6b6b", "--fail-bg": "#3a1616", "--warn": "#ffb547",
  "--warn-bg": "#3a2a0e",
};

function rgb(hex) {
  let h = hex.slice(1);
  if (h.length === 3) h = [...h].map((c) => c + c).join("");
  const n = parseInt(h, 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
}

function fixture(css, tx) {
  const pill = (s) => `<span class="pill s-${s}">${tx.statuses[s]}</span>`;
  const keys = ["Q", "W", "E", "R", "T", "Y"];
  return `<!doctype html><html lang="vi"><head><meta charset="utf-8"><style>${css}</style></head><body>
<div id="app">
  <header class="appbar"><div class="appbar-in">
    <span class="appmark"></span><span class="appname">${tx.appName}</span><span class="appbar-spacer"></span>
    <span class="appprog">${tx.v2.progress(3, 12)}</span><span class="mono appcode">AB12CD34</span>
  </div><div class="appbar-progress" role="progressbar"><div class="appbar-fill" style="width:25%"></div></div></header>
  <main class="screen page">
    <div class="banner">${tx.offline}</div>
    <h1>${tx.dashboard}</h1>
    <section class="card runcard" id="runcard">
      <p class="muted small">${tx.v2.progress(3, 12)} · ${tx.v2.elapsed(125)}</p>
      <div class="row wrap">
        <button class="btn primary" id="run">${tx.continueRun}</button>
        <button class="btn secondary">${tx.review}</button>
        <button class="btn link" id="refresh">${tx.v2.refresh}</button>
        <button class="btn danger">${tx.problem}</button>
        <button class="btn primary" disabled>${tx.submit}</button>
      </div>
    </section>
    <div class="card specs">
      <section class="specsec"><h3>${tx.v2.spec.machine}</h3>
        <div class="specrow"><span class="speck">${tx.v2.spec.model}</span><div class="specv" id="specv"><div>MacBook Pro MacBookPro18,3</div><div class="small muted">${tx.v2.spec.cores(8, 10)}</div></div></div>
        <div class="specrow"><span class="speck">${tx.v2.spec.wifi}</span><div class="specv"><div>802.11ax · -52 dBm</div></div></div>
      </section>
    </div>
    <div class="card verdicts"><h3>${tx.v2.verdict.title}</h3>
      <div class="verdict"><span class="vlabel">${tx.v2.verdict.ram}</span>${pill("PASS")}<span class="small muted vdetail">${tx.v2.verdict.ramDetail(6144, 2, 0)}</span></div>
      <div class="verdict"><span class="vlabel">${tx.v2.verdict.thermal}</span><span class="pill">${tx.v2.verdict.notRun}</span><span class="small muted vdetail"></span></div>
    </div>
    <h3 class="group">${tx.v2.groups.GUIDED}</h3>
    <ul class="list">
      <li><div class="item"><button class="item-main"><span>Loa</span></button><span class="row">${pill("FAIL")}</span></div></li>
      <li class="na"><div class="item"><button class="item-main"><span id="na-title">Touch ID</span><span class="muted small">${tx.v2.notApplicable}</span></button><span class="row">${pill("UNSUPPORTED")}</span></div></li>
    </ul>
    <div class="row wrap">${["PASS", "FAIL", "MANUAL_REVIEW", "INCONCLUSIVE", "PERMISSION_DENIED", "UNSUPPORTED", "NOT_TESTED"].map(pill).join("")}</div>
    <div class="card"><label class="small muted" for="pairing">${tx.pairing}</label>
      <div class="row"><input class="input" id="pairing" maxlength="8" value="ab12cd34"><button class="btn secondary">${tx.pair}</button></div></div>
    <div class="card"><label class="field"><span>${tx.request.fullName}</span><input class="input" id="fullname" value="Nguyễn Văn An"><span class="err">${tx.request.errors.NAME_REQUIRED}</span></label>
      <label class="choice"><input type="radio" name="m" checked><span>${tx.request.methods.IN_STORE}</span></label>
      <div class="row wrap"><button class="chip on">${tx.v2.grades.PRISTINE}</button><button class="chip">${tx.v2.grades.LIGHT_WEAR}</button></div></div>
    <div class="busy"><span class="spinner" id="spinner"></span><p class="muted">${tx.v2.reading}</p></div>
    <ul class="checks"><li class="ok">${tx.v2.pLeft}</li><li>${tx.v2.pRight}</li></ul>
    <div class="keyboard mac" id="kb"><div class="krow">${keys
      .map((k, i) => `<div class="key${i === 0 ? " on" : i === 1 ? " down" : i === 2 ? " inert" : ""}" style="flex:1">${k}</div>`)
      .join("")}</div></div>
    <div class="card contact"><div class="sentbox"><h2>✓ ${tx.request.sentTitle}</h2><p class="small muted">${tx.request.requestCode}</p><p class="mono big">RQ-7F3K2</p></div>
      <p class="small muted mono contactline" id="contactline">https://example.invalid/track/abc</p></div>
    <section class="card" id="hidden-card" hidden><p>hidden card</p></section>
    <div class="row" id="hidden-row" hidden><span>hidden row</span></div>
    <section class="card" id="shown-card"><p id="plain-text">${tx.privacy}</p></section>
  </main>
</div></body></html>`;
}

let browser;
let css;

before(async () => {
  const built = await esbuild.build({ entryPoints: [styleEntry], bundle: true, write: false, logLevel: "silent" });
  css = built.outputFiles[0].text;
  browser = await launchChromium();
  fs.mkdirSync(artifactsDir, { recursive: true });
});

after(async () => {
  await browser?.close();
});

for (const [scheme, tokens] of [["light", LIGHT], ["dark", DARK]]) {
  test(`${scheme} appearance: tokens, hidden elements and a screenshot`, async () => {
    const page = await browser.newPage();
    try {
      await page.emulateMedia({ colorScheme: scheme, reducedMotion: "no-preference" });
      await page.setContent(fixture(css, scheme === "light" ? localizedTexts.vi : localizedTexts.en));

      const seen = await page.evaluate((names) => {
        const probe = document.createElement("div");
        document.body.append(probe);
        const out = {};
        for (const name of names) {
          probe.style.color = `var(${name})`;
          out[name] = getComputedStyle(probe).color;
        }
        probe.remove();
        return out;
      }, Object.keys(tokens));
      for (const [name, hex] of Object.entries(tokens)) {
        assert.equal(seen[name], rgb(hex), `${scheme} ${name}`);
      }

      const look = await page.evaluate(() => {
        const cs = (sel) => getComputedStyle(document.querySelector(sel));
        return {
          body: cs("body").backgroundColor,
          ink: cs("body").color,
          primary: cs("#run").backgroundColor,
          link: cs("#refresh").color,
          pass: cs(".pill.s-PASS").color,
          neutral: cs(".pill.s-NOT_TESTED").backgroundColor,
          shadow: cs("#shown-card").boxShadow,
          kbPanel: cs("#kb").backgroundColor,
          kbOn: cs("#kb .key.on").backgroundColor,
          fill: cs(".appbar-fill").backgroundColor,
          colorScheme: cs(":root").colorScheme,
        };
      });
      assert.equal(look.body, rgb(tokens["--bg"]));
      assert.equal(look.ink, rgb(tokens["--ink"]));
      assert.equal(look.primary, rgb("#0b7c7a"), "primary buttons keep the light fill in both");
      assert.equal(look.fill, rgb("#0f9d9a"));
      assert.equal(look.link, rgb(tokens["--brand"]));
      assert.equal(look.pass, rgb(tokens["--pass"]));
      assert.equal(look.neutral, rgb(tokens["--line-soft"]));
      assert.equal(look.kbPanel, rgb(scheme === "light" ? "#dfe1e6" : "#1d1d1f"));
      assert.equal(look.kbOn, rgb(scheme === "light" ? "#cfeedd" : "#1f6b45"));
      assert.equal(look.colorScheme, "light dark");
      if (scheme === "dark") assert.equal(look.shadow, "none");
      else assert.notEqual(look.shadow, "none");

      const hidden = await page.evaluate(() =>
        ["#hidden-card", "#hidden-row", "#shown-card"].map((sel) => {
          const el = document.querySelector(sel);
          return [getComputedStyle(el).display, el.getBoundingClientRect().height];
        }),
      );
      assert.deepEqual(hidden[0], ["none", 0], ".card with hidden");
      assert.deepEqual(hidden[1], ["none", 0], ".row with hidden");
      assert.equal(hidden[2][0], "flex");
      assert.ok(hidden[2][1] > 0);

      await page.screenshot({ path: `${artifactsDir}style-${scheme}.png`, fullPage: true });
      assert.ok(fs.statSync(`${artifactsDir}style-${scheme}.png`).size > 1000);
    } finally {
      await page.close();
    }
  });
}

test("the spinner turns in 0.9 s, and still turns (in 2.4 s) with reduced motion", async () => {
  const page = await browser.newPage();
  try {
    await page.setContent(fixture(css, localizedTexts.en));
    const spin = () =>
      page.evaluate(() => {
        const s = getComputedStyle(document.querySelector("#spinner"));
        return [s.animationName, s.animationDuration, s.animationIterationCount, s.animationTimingFunction];
      });
    await page.emulateMedia({ reducedMotion: "no-preference" });
    assert.deepEqual(await spin(), ["mvspin", "0.9s", "infinite", "linear"]);
    await page.emulateMedia({ reducedMotion: "reduce" });
    assert.deepEqual(await spin(), ["mvspin", "2.4s", "infinite", "linear"]);
  } finally {
    await page.close();
  }
});

test("text case of inputs and where text can be selected", async () => {
  const page = await browser.newPage();
  try {
    await page.setContent(fixture(css, localizedTexts.vi));
    const r = await page.evaluate(() => {
      const cs = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        pairing: cs("#pairing").textTransform,
        field: cs("#fullname").textTransform,
        body: cs("body").userSelect,
        plain: cs("#plain-text").userSelect,
        mono: cs(".mono.appcode").userSelect,
        specv: cs("#specv").userSelect,
        contactline: cs("#contactline").userSelect,
        input: cs("#fullname").userSelect,
        naTitle: cs("#na-title").color,
        muted: cs(".muted").color,
        choiceBorder: cs(".choice").borderTopColor,
        brand: (() => {
          const p = document.createElement("i");
          p.style.color = "var(--brand)";
          document.body.append(p);
          return getComputedStyle(p).color;
        })(),
      };
    });
    assert.equal(r.pairing, "uppercase");
    assert.equal(r.field, "none");
    assert.equal(r.body, "none");
    assert.equal(r.plain, "none");
    for (const key of ["mono", "specv", "contactline", "input"]) assert.equal(r[key], "text", key);
    assert.equal(r.naTitle, r.muted, "a not-applicable entry shows its title muted");
    assert.equal(r.choiceBorder, r.brand, "a checked choice row gets the brand border");
  } finally {
    await page.close();
  }
});

// ---- the classes the pages set ----------------------------------------------

const webDir = fileURLToPath(new URL("../../web/", import.meta.url));

// The texts of the page's script modules (not its tests or test helpers).
function pageSources(dir = webDir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = `${dir}${entry.name}`;
    if (entry.isDirectory()) {
      if (entry.name !== "testing") out.push(...pageSources(`${full}/`));
    } else if (entry.name.endsWith(".js") && !entry.name.endsWith(".test.js")) {
      out.push(fs.readFileSync(full, "utf8"));
    }
  }
  return out;
}

// The end of the expression that starts at `from`: the first `,`, `;` or
// closing bracket outside brackets, strings and template literals (a line
// break too, when `lineEnds`).
function expressionEnd(text, from, lineEnds = false) {
  let depth = 0;
  for (let i = from; i < text.length; i += 1) {
    const c = text[i];
    if (c === '"' || c === "'" || c === "`") {
      i = literalEnd(text, i);
    } else if ("([{".includes(c)) {
      depth += 1;
    } else if (")]}".includes(c)) {
      if (depth === 0) return i;
      depth -= 1;
    } else if (depth === 0 && (c === "," || c === ";" || (lineEnds && c === "\n"))) {
      return i;
    }
  }
  return text.length;
}

// The index of the quote that closes the literal opened at `from`.
function literalEnd(text, from) {
  const quote = text[from];
  for (let i = from + 1; i < text.length; i += 1) {
    if (text[i] === "\\") i += 1;
    else if (text[i] === quote) return i;
    else if (quote === "`" && text[i] === "$" && text[i + 1] === "{") i = expressionEnd(text, i + 2);
  }
  return text.length;
}

// The arguments of the call whose opening bracket is at `open`.
function callArguments(text, open) {
  const args = [];
  let start = open + 1;
  for (;;) {
    const end = expressionEnd(text, start);
    args.push(text.slice(start, end));
    if (end >= text.length || text[end] !== ",") return args;
    start = end + 1;
  }
}

// The class names written as literals inside an expression. A name glued to
// a `${...}` part of a template literal (`s-${status}`) is a pattern; a part
// that is a whole name (`btn ${variant}`) is left to where the value is
// written.
function literalClassNames(expression, names, patterns) {
  for (let i = 0; i < expression.length; i += 1) {
    const quote = expression[i];
    if (quote !== '"' && quote !== "'" && quote !== "`") continue;
    const end = literalEnd(expression, i);
    const body = expression.slice(i + 1, end);
    i = end;
    const pieces = quote === "`" ? body.split(/\$\{[^}]*\}/) : [body];
    pieces.forEach((piece, index) => {
      const tokens = piece.split(/\s+/);
      tokens.forEach((token, t) => {
        if (token === "") return;
        const gluedAfter = t === tokens.length - 1 && index < pieces.length - 1;
        const gluedBefore = t === 0 && index > 0;
        if (gluedAfter || gluedBefore) patterns.add(gluedAfter ? `${token}*` : `*${token}`);
        else names.add(token);
      });
    });
  }
}

// Where the page's code gives an element its classes: the `class` member of
// the element builder's attributes, `className`, `classList`, and the
// values that end up in a class: a button's variant (third argument of the
// button builder, `variant` of a choice) and a screen's kind.
function sourceClassNames() {
  const names = new Set();
  const patterns = new Set();
  for (const text of pageSources()) {
    for (const m of text.matchAll(/(?<![\w.$])(?:class|variant)\s*:/g)) {
      literalClassNames(text.slice(m.index + m[0].length, expressionEnd(text, m.index + m[0].length)), names, patterns);
    }
    for (const m of text.matchAll(/\.className\s*=(?!=)/g)) {
      literalClassNames(text.slice(m.index + m[0].length, expressionEnd(text, m.index + m[0].length, true)), names, patterns);
    }
    for (const m of text.matchAll(/\.classList\.(add|remove|toggle|replace)\s*\(/g)) {
      const args = callArguments(text, m.index + m[0].length - 1);
      for (const arg of m[1] === "toggle" ? args.slice(0, 1) : args) literalClassNames(arg, names, patterns);
    }
    for (const m of text.matchAll(/\bbuildButton\s*\(/g)) {
      const variant = callArguments(text, m.index + m[0].length - 1)[2];
      if (variant !== undefined) literalClassNames(variant, names, patterns);
    }
    for (const m of text.matchAll(/\bmountScreen\s*\(/g)) {
      literalClassNames(callArguments(text, m.index + m[0].length - 1)[0], names, patterns);
    }
  }
  return { names, patterns };
}

// The values a class pattern takes.
const PATTERN_VALUES = { "s-*": resultStatuses.map((status) => `s-${status}`) };

// Notes every class the page puts on an element (also one that is taken off
// again) from the moment the document exists; run before the page's script.
function watchClasses() {
  const seen = new Set();
  window.__classesSeen = seen;
  const note = (text) => {
    for (const name of String(text ?? "").split(/\s+/)) if (name) seen.add(name);
  };
  const walk = (node) => {
    if (node.nodeType !== 1) return;
    note(node.getAttribute("class"));
    for (const el of node.querySelectorAll("[class]")) note(el.getAttribute("class"));
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === "attributes") {
        note(record.oldValue);
        note(record.target.getAttribute("class"));
      } else {
        for (const node of record.addedNodes) walk(node);
      }
    }
  }).observe(document, {
    subtree: true, childList: true, attributes: true, attributeOldValue: true, attributeFilter: ["class"],
  });
}

const classesSeen = (page) => page.evaluate(() => [...window.__classesSeen]);

// Opens the page with the class watch on from its first screen.
async function openWatched(harness, options) {
  const opened = await harness.open(options);
  await opened.context.addInitScript(watchClasses);
  await harness.load(opened.page, options.storage);
  return opened;
}

// Waits until `selector` is on screen; answers whether it came in time.
const appears = (page, selector, timeout) =>
  page.waitForSelector(selector, { timeout }).then(() => true, () => false);

// The whole road of a check in the real page: welcome, busy, dashboard with
// automatic items (the Bluetooth scan card among them), details, the
// cosmetic page, review, submission, result, contact card, the sell form with
// its errors, and the sent request with its offer line.
async function roadClasses(harness, report) {
  const backend = new FakeBackend({
    plan: ["IDENTITY_MODEL", "DESKTOP_CPU", "NET_WIFI", "NET_BLUETOOTH", "DESKTOP_MEMORY_TEST", "BIOMETRIC_AUTH",
      "COSMETIC_DESKTOP_CHASSIS"],
    requestStatus: { remoteOffer: { state: "open", amount: 12000000, validUntil: "2024-05-01T17:30:00Z" } },
  });
  const native = { bluetooth_scan: () => ({ supported: true, devicesFound: 0, durationMs: 6000, error: null }) };
  const { page, context } = await openWatched(harness, { report, backend, native, storage: { "mv.locale": "en" } });
  try {
    await page.click("#start");
    await page.waitForSelector("#run");
    await page.click("#run");
    await page.click('[data-code="COSMETIC_DESKTOP_CHASSIS"] [data-grade="LIGHT_WEAR"]');
    await page.click("#cosmetic-save");
    await page.waitForSelector("#review.primary");
    await page.locator('li[data-code="DESKTOP_CPU"] .btn.link').click();
    await page.click("#back");
    await page.click("#review");
    await page.click("#submit");
    await page.waitForSelector("#request-open");
    await page.click("#request-open");
    await page.click("#request-submit");
    await page.fill("#request-name", "Nguyễn Văn An");
    await page.fill("#request-phone", "0912 345 678");
    await page.check("#request-method-ON_SITE");
    await page.fill("#request-address", "12 Lê Lợi, Quận 1");
    await page.check("#request-consent");
    await page.click("#request-submit");
    await page.waitForSelector("#request-offer-amount");
    return await classesSeen(page);
  } finally {
    await context.close();
  }
}

// Each item that shows a page of its own, run alone from a stored session
// that has every capability: its test card and, after the introduction, the
// page itself.
async function itemClasses(harness, report, codes) {
  const capabilities = [...new Set([
    ...report.capabilities,
    ...testCatalogue.flatMap((item) => [item.capability, item.desktopCapability]).filter(Boolean),
  ])];
  const { page, context } = await openWatched(harness, { report, backend: new FakeBackend(), storage: { "mv.locale": "en" } });
  const seen = new Set();
  try {
    for (const code of codes) {
      // The previous item's page may still be at work and save its session
      // at any moment, so it is left before this item's session is stored.
      const stored = JSON.stringify(storedSession({ plan: [code], capabilities }));
      await harness.load(page, { "mv.locale": "en", [sessionKey]: stored });
      // The dashboard follows the report read, which a busy machine may take a while over.
      await page.waitForSelector("#run", { timeout: 30000 });
      await page.click("#run", { noWaitAfter: true });
      if (await appears(page, "#opt-go", 1500)) await page.click("#opt-go", { noWaitAfter: true });
      await page.waitForTimeout(700);
      for (const name of await classesSeen(page)) seen.add(name);
    }
    return [...seen];
  } finally {
    await context.close();
  }
}

async function pageClasses() {
  const report = readFixture("macbook-pro-m1pro.json");
  const harness = await startHarness();
  try {
    const own = ["DESKTOP_GPU_RENDER", "DESKTOP_STRESS"];
    const codes = testCatalogue
      .filter((item) => item.platforms.includes("MACOS"))
      .map((item) => item.code)
      .filter((code) => own.includes(code) || !["AUTO", "COSMETIC"].includes(dashboardGroup(code)));
    const half = Math.ceil(codes.length / 2);
    const found = await Promise.all([
      roadClasses(harness, report),
      itemClasses(harness, report, codes.slice(0, half)),
      itemClasses(harness, report, codes.slice(half)),
    ]);
    return new Set(found.flat());
  } finally {
    await harness.close();
  }
}

async function sheetClasses() {
  const page = await browser.newPage();
  try {
    await page.setContent(`<!doctype html><style>${css}</style>`);
    return new Set(await page.evaluate(() => {
      const found = new Set();
      const visit = (rules) => {
        for (const rule of rules) {
          if (rule.selectorText) for (const m of rule.selectorText.matchAll(/\.([A-Za-z_][\w-]*)/g)) found.add(m[1]);
          if (rule.cssRules) visit(rule.cssRules);
        }
      };
      for (const sheet of document.styleSheets) visit(sheet.cssRules);
      return [...found];
    }));
  } finally {
    await page.close();
  }
}

test("every class the pages set has a rule in the sheet", async () => {
  const ruled = await sheetClasses();
  const withoutRule = (names) => [...names].filter((c) => !ruled.has(c) && !WITHOUT_OWN_RULE.includes(c)).sort();

  // From the sources: every literal class name, and the values of patterns.
  const source = sourceClassNames();
  assert.deepEqual([...source.patterns].filter((p) => !PATTERN_VALUES[p]), [], "a class made from a value: list its values");
  const fromSource = new Set([...source.names, ...[...source.patterns].flatMap((p) => PATTERN_VALUES[p])]);
  // The scan reads the element builder, class lists, button variants and screen kinds.
  for (const name of ["hero", "chip", "on", "tick", "danger", "link", "welcome", "test", "gpucanvas", "s-NOT_TESTED"]) {
    assert.ok(fromSource.has(name), `the source scan finds ${name}`);
  }
  assert.deepEqual(withoutRule(fromSource), [], "classes in the page sources without a rule");

  // From the real page on its screens: also the classes made at run time.
  const seen = await pageClasses();
  for (const name of ["hero", "busy", "runcard", "item-main", "kv", "testcard", "chip", "sentbox", "offerline",
    "contact-tile", "err", "key", "krow", "fcorner", "tpad", "gridpanel"]) {
    assert.ok(seen.has(name), `the walk over the screens reached ${name}`);
  }
  assert.deepEqual(withoutRule(seen), [], "classes set on screen without a rule");
});

test("the sheet has a rule for every class it is written for", async () => {
  const ruled = await sheetClasses();
  const missing = CLASS_VOCABULARY.filter((c) => !ruled.has(c) && !WITHOUT_OWN_RULE.includes(c));
  assert.deepEqual(missing, []);
});
