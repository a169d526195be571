// The style sheet in a real browser engine: tokens in the light and the dark
// appearance, the hidden attribute against display classes, reduced motion,
// text case and text selection, and that every class the pages set has a rule.
// Screenshots of both appearances go to test-artifacts/ for a human look.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";

import { launchChromium } from "./lib/chromium.mjs";
import { localizedTexts } from "../../web/texts/index.js";

const styleEntry = fileURLToPath(new URL("../../web/style/index.css", import.meta.url));
const artifactsDir = fileURLToPath(new URL("../../test-artifacts/", import.meta.url));

// Every class the pages set. A few only name what an element is and take
// their look from the classes they come with (`screen page`, `tpad fpad`) or
// have no rule at all (`vlabel`).
const WITHOUT_OWN_RULE = ["page", "fpad", "vlabel"];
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

test("every class the pages set has a rule in the sheet", async () => {
  const page = await browser.newPage();
  try {
    await page.setContent(`<!doctype html><style>${css}</style>`);
    const classes = await page.evaluate(() => {
      const found = new Set();
      const visit = (rules) => {
        for (const rule of rules) {
          if (rule.selectorText) for (const m of rule.selectorText.matchAll(/\.([A-Za-z_][\w-]*)/g)) found.add(m[1]);
          if (rule.cssRules) visit(rule.cssRules);
        }
      };
      for (const sheet of document.styleSheets) visit(sheet.cssRules);
      return [...found];
    });
    const missing = CLASS_VOCABULARY.filter((c) => !classes.includes(c) && !WITHOUT_OWN_RULE.includes(c));
    assert.deepEqual(missing, []);
  } finally {
    await page.close();
  }
});
