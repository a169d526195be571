// Test harness for the real page: builds the page bundle once, serves it from
// a local HTTP server, starts Debian's chromium through playwright-core and
// answers the page's native commands from the test through a fake
// `__MV_IPC__` bridge. `api_request` goes to a scripted backend kept here.
//
// One harness (one browser) per test file; one browser context per page, so
// every page starts with empty storage.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { chromiumPath, chromiumArgs } from "./chromium.mjs";

const root = fileURLToPath(new URL("../../../", import.meta.url));
export const artifactsDir = path.join(root, "test-artifacts");

export function readFixture(name) {
  return JSON.parse(fs.readFileSync(path.join(root, "tests/fixtures/page", name), "utf8"));
}

const MIME = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

function buildPage() {
  const outDir = fs.mkdtempSync(path.join(os.tmpdir(), "mv-page-"));
  execFileSync(process.execPath, [path.join(root, "tools/build-web.mjs"), "--out", outDir], {
    cwd: root,
    env: { ...process.env, MV_CONTACT_PHONE: "0912 345 678", MV_CONTACT_LINK: "https://zalo.me/0912345678" },
    stdio: ["ignore", "ignore", "inherit"],
  });
  return outDir;
}

function serve(dir) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    let file = url.pathname === "/" ? "/index.html" : url.pathname;
    if (file === "/seed") {
      res.writeHead(200, { "content-type": "text/html" });
      res.end("<!doctype html><title>seed</title>");
      return;
    }
    const full = path.join(dir, path.normalize(file));
    if (!full.startsWith(dir) || !fs.existsSync(full) || fs.statSync(full).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "content-type": MIME[path.extname(full)] ?? "application/octet-stream" });
    fs.createReadStream(full).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const API = "/api/device/diagnostics";

// A scripted backend that speaks the page's API: sessions, results,
// submission, buy-back request and request state. Switches let a test take
// it offline, lock or expire the session, slow the submission or change
// the replies.
export class FakeBackend {
  constructor(options = {}) {
    this.plan = options.plan ?? [];
    this.offline = false;
    this.lockResults = null; // "SESSION_LOCKED" or "SESSION_EXPIRED"
    this.submitDelayMs = 0;
    this.submitReply = options.submitReply ?? null;
    this.requestStatus = options.requestStatus ?? {};
    this.sessions = [];
    this.results = [];
    this.submissions = [];
    this.sellRequests = [];
    this.calls = [];
    this.counter = 0;
  }

  async handle({ method, path: p, token, body }) {
    this.calls.push({ method, path: p, token, body });
    if (this.offline) throw "NETWORK";
    const json = body ? JSON.parse(body) : null;
    const answer = (status, value) => ({ status, body: JSON.stringify(value) });
    if (method === "GET" && p === "/api/health/live") return answer(200, { ok: true });
    if (method === "POST" && p === `${API}/sessions`) {
      this.counter += 1;
      const id = `sess-${this.counter}`;
      const session = {
        serverTime: new Date().toISOString(),
        sessionId: id,
        code: `K7Q${this.counter}`,
        sessionToken: `tok-${this.counter}-${"x".repeat(20)}`,
        nonce: `nonce-${this.counter}`,
        mode: json.pairingCode ? "STAFF_ASSISTED" : "SELF",
        expiresAt: new Date(Date.now() + 3600_000).toISOString(),
        engineVersion: json.engineVersion,
        plan: this.plan,
        candidates: [{ variants: [{ id: "var-1" }] }],
        variantId: null,
      };
      this.sessions.push({ request: json, reply: session });
      return answer(200, session);
    }
    let m = p.match(/^\/api\/device\/diagnostics\/sessions\/([^/]+)\/(results|submit|request)$/);
    if (method === "POST" && m) {
      const [, id, what] = m;
      if (what === "results") {
        if (this.lockResults) return answer(409, { ok: false, code: this.lockResults, error: "closed" });
        this.results.push(...json.results);
        return answer(200, { ok: true, accepted: json.results.map((r) => r.clientResultId), duplicates: [] });
      }
      if (what === "submit") {
        this.submissions.push({ id, body: json });
        if (this.submitDelayMs) await new Promise((r) => setTimeout(r, this.submitDelayMs));
        return answer(200, this.submitReply ?? {
          code: `MV-${id.toUpperCase()}`,
          estimate: { min: 12500000, max: 15000000, withheld: false },
          certificateUrl: `https://check.example/vi/cert/CERT${"a".repeat(16)}`,
          request: null,
          integrity: "self-reported",
          summary: {},
        });
      }
      this.sellRequests.push({ id, body: json });
      return answer(200, {
        requestCode: "BB-2024-0042",
        trackingUrl: `https://check.example/vi/sell/request/REQ${"b".repeat(16)}?from=app`,
      });
    }
    m = p.match(/^\/api\/device\/diagnostics\/requests\/([^/]+)$/);
    if (method === "GET" && m) return answer(200, this.requestStatus);
    return answer(404, { ok: false, code: "NOT_FOUND", error: "no such path" });
  }
}

// Answers of the native commands the page calls; a test overrides any of
// them by name. A handler may return a value or throw a rejection text.
export function nativeHandlers(report, backend) {
  return {
    app_info: () => ({ version: "1.0.9", debug: false, apiBase: "https://check.example", autopilot: false, autopilotBle: false }),
    hardware_report: () => report,
    network_status: () => report.network.value,
    battery_status: () => report.battery.value,
    peripheral_snapshot: () => ({ usbDevices: 1, externalDisplays: 0, sdMedia: 0, headphones: 0, ethernetLinksUp: 0 }),
    bluetooth_scan: () => ({ supported: true, devicesFound: 2, durationMs: 6000, error: null }),
    open_link: () => true,
    api_request: (args) => backend.handle(args),
    autopilot_report: () => null,
    set_fullscreen: () => null,
    keyboard_capture: () => false,
  };
}

// The page side of the fake bridge: every call goes to the test through one
// exposed binding and comes back as an answer or a rejection text. Native
// events come from the test through `emitNative`; `listen` answers a promise
// of an unlisten function, as the real bridge does.
const bridgeScript = `
  (() => {
    const listeners = new Map();
    let nextId = 1;
    window.__mvListeners = listeners;
    window.__mvEmit = (event, payload) => {
      let heard = 0;
      for (const [id, entry] of [...listeners]) {
        if (entry.event !== event) continue;
        heard += 1;
        entry.callback({ event, id, payload });
      }
      return heard;
    };
    // The names of the commands answered so far, in the order their answers
    // reached the page: a test waits on it to know that the page has taken
    // an answer in.
    window.__mvAnswered = [];
    window.__MV_IPC__ = {
      invoke(cmd, args) {
        return window.__mvNative(cmd, args ?? {}).then((r) => {
          window.__mvAnswered.push(cmd);
          return r.ok ? r.value : Promise.reject(r.error);
        });
      },
      listen(event, callback) {
        const id = nextId++;
        listeners.set(id, { event, callback });
        return Promise.resolve(() => {
          listeners.delete(id);
          return Promise.resolve();
        });
      },
    };
  })();
`;

// Sends a native event to the page's listeners of `event`; answers how many
// listeners heard it.
export function emitNative(page, event, payload) {
  return page.evaluate(([e, p]) => window.__mvEmit(e, p), [event, payload]);
}

// Waits until the page has taken in `count` answers of the command `cmd`
// (since it was loaded). The page's own steps that follow an answer without
// waiting for anything else have run by the time this returns.
export function waitForAnswers(page, cmd, count) {
  return page.waitForFunction(([c, n]) => window.__mvAnswered.filter((x) => x === c).length >= n, [cmd, count]);
}

// How many answers of `cmd` the page has taken in since it was loaded.
export function answerCount(page, cmd) {
  return page.evaluate((c) => window.__mvAnswered.filter((x) => x === c).length, cmd);
}

// How many listeners the page holds for `event`.
export function nativeListenerCount(page, event) {
  return page.evaluate((e) => [...window.__mvListeners.values()].filter((l) => l.event === e).length, event);
}

// The calls that put the native side at rest.
function isRestingCall(cmd, args) {
  if (cmd === "set_fullscreen" || cmd === "keyboard_capture") return args?.on === false;
  return cmd === "stress_stop";
}

// `args` are extra browser flags for this harness's browser (fake media
// devices, for instance).
export async function startHarness({ args = [] } = {}) {
  const outDir = buildPage();
  const server = await serve(outDir);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [...chromiumArgs, ...args],
  });
  fs.mkdirSync(artifactsDir, { recursive: true });

  // Loads the page in `page` with local storage holding just `storage`.
  // Whatever `page` shows is left for the blank seed page before anything
  // is stored: a page still at work (a test running, results on their way)
  // saves its session whenever it changes, and would write over what was
  // stored if it were still there between the store and the load.
  async function load(page, storage = {}) {
    await page.goto(`${origin}/seed`);
    await page.evaluate((entries) => {
      localStorage.clear();
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
    await page.goto(`${origin}/index.html`);
    await page.waitForSelector("html[data-ready=true]");
  }

  // Opens the page in a fresh context. `storage` is put into local storage
  // before the page loads; `native` overrides command handlers.
  //
  // `calls` records every command call, except that the calls with which
  // the page puts the native side at rest as it first starts (out of full
  // screen, keys not captured, no stress run left over) are kept apart in
  // `startCalls`; calls of a reload go to `calls`.
  async function open({ report, backend, storage = {}, native = {}, locale = "vi-VN", viewport } = {}) {
    const context = await browser.newContext({ locale, viewport: viewport ?? { width: 1000, height: 760 } });
    const calls = [];
    const startCalls = [];
    let started = false;
    const handlers = { ...nativeHandlers(report, backend), ...native };
    await context.exposeBinding("__mvNative", async (_source, cmd, args) => {
      (!started && isRestingCall(cmd, args) ? startCalls : calls).push({ cmd, args });
      const handler = handlers[cmd];
      if (!handler) return { ok: false, error: `Command ${cmd} not found` };
      try {
        return { ok: true, value: (await handler(args)) ?? null };
      } catch (error) {
        return { ok: false, error: typeof error === "string" ? error : String(error?.message ?? error) };
      }
    });
    await context.addInitScript(bridgeScript);
    const page = await context.newPage();
    page.setDefaultTimeout(8000);
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    await load(page, storage);
    started = true;
    return { page, context, calls, startCalls, errors, handlers };
  }

  // The page in English: the stored language "en" and an English browser.
  function openEnglish(options = {}) {
    return open({ locale: "en-US", ...options, storage: { "mv.locale": "en", ...options.storage } });
  }

  async function close() {
    await browser.close().catch(() => {});
    await new Promise((resolve) => server.close(resolve));
    fs.rmSync(outDir, { recursive: true, force: true });
  }

  return { open, openEnglish, load, close, origin };
}

export async function screenshot(page, name) {
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`), fullPage: true });
}

export const sessionKey = "mv.diag.desktop.session.v1";

// A stored session record as the page keeps it, for tests that start the
// page with a check already under way (or ended, or submitted).
export function storedSession(overrides = {}) {
  return {
    v: 1,
    capabilities: ["battery", "wifi", "bluetooth", "portable"],
    clockOffsetMs: 0,
    sessionId: "sess-stored",
    code: "S7R1",
    token: `tok-stored-${"y".repeat(20)}`,
    nonce: "nonce-stored",
    mode: "SELF",
    expiresAt: new Date(Date.now() + 3600_000).toISOString(),
    engineVersion: "mv-diag-1.4.0",
    plan: ["IDENTITY_MODEL", "DESKTOP_CPU"],
    candidates: [],
    variantId: null,
    results: [],
    rejections: [],
    ...overrides,
  };
}

// The session the page has stored right now, or null.
export function readStoredSession(page) {
  return page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "null"), sessionKey);
}

// The QR codes on screen, read back as a phone camera would: each drawing is
// rendered onto a canvas at 8 pixels per unit and decoded.
export async function decodeQrCodes(page) {
  const { default: jsQR } = await import("jsqr");
  const images = await page.locator(".qr svg").evaluateAll(async (svgs) => {
    const out = [];
    for (const svg of svgs) {
      const size = svg.viewBox.baseVal.width * 8;
      const clone = svg.cloneNode(true);
      clone.setAttribute("width", size);
      clone.setAttribute("height", size);
      const url = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(new XMLSerializer().serializeToString(clone));
      const img = new Image();
      img.src = url;
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = size;
      canvas.height = size;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(img, 0, 0);
      out.push({ size, data: Array.from(ctx.getImageData(0, 0, size, size).data) });
    }
    return out;
  });
  return images.map(({ size, data }) => jsQR(Uint8ClampedArray.from(data), size, size)?.data ?? null);
}

// Carries the page's `api_request` calls to the stand-in backend over HTTPS,
// as the native command would; `offline` makes every call fail as when the
// network is gone.
export async function standInBridge(options = {}) {
  const { startStandInBackend, nodeTransport } = await import("../../backend/stand-in-backend.mjs");
  const standIn = await startStandInBackend(options);
  const transport = nodeTransport(standIn.url, standIn.caFile);
  const bridge = {
    standIn,
    offline: false,
    calls: [],
    handle(args) {
      bridge.calls.push(args);
      if (bridge.offline) return Promise.reject("NETWORK");
      return transport(args);
    },
    stop: () => standIn.stop(),
  };
  return bridge;
}
