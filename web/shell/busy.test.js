// The busy screen and the note that grows under its spinner, under a small
// stand-in document.
import { test, before, afterEach } from "node:test";
import assert from "node:assert/strict";
import { register } from "node:module";
import { installFakeDocument } from "./testing/fake-dom.mjs";
import { localizedTexts } from "../texts/index.js";

register("./testing/png-loader.mjs", import.meta.url);
const { state, applyLocale, stopBusyTimer } = await import("./state.js");
const { busyNote, showBusy } = await import("./busy.js");

const en = localizedTexts.en;

before(() => {
  installFakeDocument();
});
afterEach(() => {
  stopBusyTimer();
});

test("busy note: hint alone first, then waited time, then the slow note from 12 s", () => {
  assert.equal(busyNote("Hint", 1, en), "Hint");
  assert.equal(busyNote("Hint", 2, en), "Hint");
  assert.equal(busyNote("Hint", 3, en), "Hint Waited 3 s.");
  assert.equal(busyNote("Hint", 11, en), "Hint Waited 11 s.");
  assert.equal(busyNote("Hint", 12, en), `Hint Waited 12 s. ${en.v2.busySlow}`);
  assert.equal(busyNote(undefined, 4, en), "Waited 4 s.");
  assert.equal(busyNote(undefined, 1, en), "");
});

test("the busy screen shows the spinner, the message and the hint, and runs its interval", () => {
  applyLocale("en");
  state.appRoot = globalThis.document.createElement("div");
  showBusy("Reading", "Hint");
  const screen = state.appRoot.byClass("screen")[0];
  assert.equal(screen.className, "screen page");
  assert.equal(screen.byClass("spinner").length, 1);
  assert.deepEqual(screen.findAll((el) => el.tagName === "P").map((p) => [p.className, p.textContent]), [
    ["muted", "Reading"],
    ["muted small", "Hint"],
  ]);
  assert.notEqual(state.busyTimer, null);
});
