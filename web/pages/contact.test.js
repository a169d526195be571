// The sell form while its request is on the way, under a small stand-in
// document with the native commands answered by the test.
import { test, before, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { register } from "node:module";
import { installFakeDocument } from "../shell/testing/fake-dom.mjs";

register("../shell/testing/png-loader.mjs", import.meta.url);
const { state, applyLocale } = await import("../shell/state.js");
const { buildElement, mountPage } = await import("../shell/dom.js");
const { showSellForm } = await import("./contact.js");
const { setSession, getSession } = await import("../session/backend-session.js");

let document;
let sellCalls;
let releaseReply;
before(() => {
  document = installFakeDocument();
  // The offer line listens for the window regaining focus.
  globalThis.addEventListener ??= () => {};
  globalThis.removeEventListener ??= () => {};
  globalThis.__MV_IPC__ = {
    invoke(cmd, args) {
      if (cmd !== "api_request") return Promise.reject(`Command ${cmd} not found`);
      if (args.path.endsWith("/request")) {
        sellCalls.push(JSON.parse(args.body));
        return new Promise((resolve) => {
          releaseReply = () =>
            resolve({
              status: 200,
              body: JSON.stringify({ requestCode: "BB-1", trackingUrl: `https://check.example/vi/sell/request/REQ${"b".repeat(16)}` }),
            });
        });
      }
      return Promise.resolve({ status: 200, body: "{}" });
    },
    listen: () => Promise.resolve(() => Promise.resolve()),
  };
});
beforeEach(() => {
  applyLocale("en");
  state.bannerText = "";
  state.appRoot = document.createElement("div");
  document.body.replaceChildren(state.appRoot);
  sellCalls = [];
  setSession({
    v: 1,
    sessionId: "sess-sell",
    code: "S1",
    token: "tok-sell",
    mode: "SELF",
    capabilities: [],
    clockOffsetMs: 0,
    expiresAt: new Date(Date.now() + 3600_000).toISOString(),
    engineVersion: "mv-diag-1.4.0",
    plan: [],
    candidates: [],
    variantId: null,
    results: [],
    rejections: [],
    submitted: { code: "MV-1", certificateUrl: "https://check.example/vi/cert/C", request: null },
  });
});
afterEach(() => {
  setSession(null);
});

const byId = (id) => state.appRoot.findAll((el) => el.id === id)[0];
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Fills the form validly and presses send.
function fillAndSend() {
  byId("request-name").value = "Nguyễn Văn An";
  byId("request-phone").value = "0912 345 678";
  byId("request-method-IN_STORE").dispatch("change");
  byId("request-consent").checked = true;
  byId("request-submit").dispatch("click");
}

test("while the request is on its way the form is neither sent again nor left; the reply shows where it was asked", async () => {
  const cases = [
    ["the owner waits on the form", false, "request-sent"],
    ["the page has moved on meanwhile", true, "elsewhere"],
  ];
  for (const [name, moveOn, shownId] of cases) {
    sellCalls = [];
    const reply = getSession().submitted;
    showSellForm(reply);
    fillAndSend();
    await settle();
    assert.equal(sellCalls.length, 1, name);
    assert.equal(byId("request-submit").disabled, true, name);
    assert.equal(byId("request-submit").textContent, state.texts.request.sending, name);
    assert.equal(byId("request-back").disabled, true, name);
    byId("request-submit").dispatch("click");
    await settle();
    assert.equal(sellCalls.length, 1, name);

    if (moveOn) mountPage(buildElement("p", { id: "elsewhere" }, "another screen"));
    releaseReply();
    await settle();
    await settle();
    assert.ok(byId(shownId), `${name}: ${shownId} is shown`);
    // The request belongs to the session wherever the owner is.
    assert.deepEqual(getSession().request, { code: "BB-1", trackingUrl: `https://check.example/vi/sell/request/REQ${"b".repeat(16)}` }, name);
    setSession({ ...getSession(), request: undefined });
  }
});
