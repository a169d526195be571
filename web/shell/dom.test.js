// The element builder, the app bar, the screen mounts and the clean-up
// registry, under a small stand-in document.
import { test, before, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { register } from "node:module";
import { installFakeDocument } from "./testing/fake-dom.mjs";

register("./testing/png-loader.mjs", import.meta.url);
const { state, applyLocale } = await import("./state.js");
const dom = await import("./dom.js");
const { setSession } = await import("../session/backend-session.js");

let document;
before(() => {
  document = installFakeDocument();
});
beforeEach(() => {
  applyLocale("en");
  setSession(null);
  state.bannerText = "";
  state.cleanupList.length = 0;
  state.appRoot = document.createElement("div");
});

function session(plan, results = [], extra = {}) {
  return { v: 1, code: "K7Q2", plan, results, ...extra };
}
const record = (testCode, status = "PASS") => ({ testCode, status, attempt: 1 });

test("buildElement sets attributes by their value and skips empty children", () => {
  const clicks = [];
  const el = dom.buildElement(
    "input",
    { maxlength: 8, disabled: false, hidden: true, placeholder: null, title: undefined, class: "input big", onClick: () => clicks.push(1) },
    "a",
    null,
    false,
    undefined,
    0,
  );
  assert.equal(el.getAttribute("maxlength"), "8");
  assert.equal(el.hasAttribute("disabled"), false);
  assert.equal(el.getAttribute("hidden"), "");
  assert.equal(el.hasAttribute("placeholder"), false);
  assert.equal(el.hasAttribute("title"), false);
  assert.equal(el.className, "input big");
  assert.equal(el.hasAttribute("onClick"), false);
  el.dispatch("click");
  assert.deepEqual(clicks, [1]);
  // "a" and the number 0 are kept as text nodes, in order.
  assert.equal(el.textContent, "a0");
});

test("markup-looking data stays text", () => {
  const el = dom.buildElement("p", {}, "<img src=x onerror=alert(1)>");
  assert.equal(el.children.length, 0);
  assert.equal(el.textContent, "<img src=x onerror=alert(1)>");
});

test("buildButton has the variant class, the listener and the id", () => {
  let pressed = 0;
  const primary = dom.buildButton("Go", () => (pressed += 1));
  assert.equal(primary.className, "btn primary");
  assert.equal(primary.hasAttribute("id"), false);
  primary.dispatch("click");
  assert.equal(pressed, 1);
  const link = dom.buildButton("Back", () => {}, "link", "back");
  assert.equal(link.className, "btn link");
  assert.equal(link.id, "back");
});

test("app bar progress: none without a plan, partial, and full once submitted", () => {
  const cases = [
    { s: session([]), prog: null, percent: null },
    { s: session(["A", "B", "C"], [record("A"), record("A"), record("C", "FAIL")]), prog: "2/3 done", percent: "67" },
    { s: session(["A", "B", "C"], [record("A")], { submitted: { code: "R1" } }), prog: "3/3 done", percent: "100" },
  ];
  for (const { s, prog, percent } of cases) {
    setSession(s);
    const bar = dom.buildAppBar();
    assert.equal(bar.tagName, "HEADER");
    assert.equal(bar.byClass("appname")[0].textContent, "Merivolta Diagnostics");
    assert.equal(bar.byClass("appcode")[0].textContent, "K7Q2");
    const progText = bar.byClass("appprog")[0];
    const track = bar.byClass("appbar-progress")[0];
    if (prog === null) {
      assert.equal(progText, undefined);
      assert.equal(track, undefined);
    } else {
      assert.equal(progText.textContent, prog);
      assert.equal(track.getAttribute("aria-valuenow"), percent);
      assert.equal(track.getAttribute("role"), "progressbar");
      assert.equal(track.byClass("appbar-fill")[0].getAttribute("style"), `width:${percent}%`);
    }
  }
  setSession(null);
  const bare = dom.buildAppBar();
  assert.equal(bare.byClass("appcode").length, 0);
  assert.equal(bare.byClass("appprog").length, 0);
});

test("mountScreen: welcome has no bar, other kinds do, the banner leads every kind", () => {
  state.bannerText = "Offline";
  dom.mountScreen("welcome", dom.buildElement("p", {}, "hello"));
  assert.equal(state.appRoot.children.length, 1);
  const main = state.appRoot.children[0];
  assert.equal(main.className, "screen welcome");
  assert.equal(main.children[0].className, "banner");
  assert.equal(main.children[0].textContent, "Offline");

  dom.mountScreen("test", dom.buildElement("p", {}, "x"));
  assert.deepEqual(state.appRoot.children.map((c) => c.className), ["appbar", "screen test"]);
  assert.equal(state.appRoot.children[1].children[0].textContent, "Offline");

  state.bannerText = "";
  dom.mountPage(dom.buildElement("p", {}, "y"));
  const page = state.appRoot.children[1];
  assert.equal(page.className, "screen page");
  assert.equal(page.byClass("banner").length, 0);
});

test("mounting stops the busy interval; overlays go on the body", () => {
  state.busyTimer = setInterval(() => assert.fail("busy tick after mount"), 5);
  dom.mountPage();
  assert.equal(state.busyTimer, null);
  state.busyTimer = setInterval(() => assert.fail("busy tick after overlay"), 5);
  const overlay = dom.mountOverlay(dom.buildElement("div", { class: "overlay" }));
  assert.equal(state.busyTimer, null);
  assert.equal(overlay.parentNode, document.body);
  overlay.remove();
});

test("runCleanups runs in registration order once, even past a failing one", () => {
  const calls = [];
  dom.onCleanup(() => calls.push(1));
  dom.onCleanup(() => {
    throw new Error("boom");
  });
  dom.onCleanup(() => calls.push(3));
  dom.runCleanups();
  assert.deepEqual(calls, [1, 3]);
  assert.equal(state.cleanupList.length, 0);
  dom.runCleanups();
  assert.deepEqual(calls, [1, 3]);
});

test("statusPill labels the status in the current language, or shows the code", () => {
  const pass = dom.statusPill("PASS");
  assert.equal(pass.className, "pill s-PASS");
  assert.equal(pass.textContent, "Pass");
  applyLocale("vi");
  assert.notEqual(dom.statusPill("PASS").textContent, "Pass");
  assert.equal(dom.statusPill("NEW_CODE").textContent, "NEW_CODE");
});
