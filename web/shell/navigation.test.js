// Moving between screens by name, and the one-run-at-a-time guard.
import { test } from "node:test";
import assert from "node:assert/strict";
import { register } from "node:module";

register("./testing/png-loader.mjs", import.meta.url);
const { applyLocale } = await import("./state.js");
const { registerScreen, showScreen, startRun, runInProgress } = await import("./navigation.js");

test("a registered screen is shown with its arguments and answers its answer; an unknown one throws", () => {
  const shown = [];
  registerScreen("nav-test", (...args) => (shown.push(args), "drawn"));
  assert.equal(showScreen("nav-test", 1, "two"), "drawn");
  assert.deepEqual(shown, [[1, "two"]]);
  assert.throws(() => showScreen("nav-missing"), /no screen is registered as nav-missing/);
  assert.throws(() => registerScreen("nav-bad", null), TypeError);
});

// A stand-in for the pressed control and the screen that holds it.
function pressedOn(className) {
  const buttons = [{ disabled: false }, { disabled: false }];
  const screen = {
    attributes: {},
    setAttribute(name, value) {
      this.attributes[name] = value;
    },
    querySelectorAll: (selector) => (selector === "button" ? buttons : []),
  };
  const trigger = {
    textContent: "Start testing",
    classList: { contains: (name) => className.split(" ").includes(name) },
    closest: (selector) => (selector === "main" ? screen : null),
  };
  buttons.push(trigger);
  return { trigger, screen, buttons };
}

test("one run at a time: presses during a run do nothing, the pressed screen shows the work", async () => {
  applyLocale("en");
  const started = [];
  let finishRun;
  registerScreen("nav-run", (codes) => {
    started.push(codes);
    return new Promise((resolve) => (finishRun = resolve));
  });
  const first = pressedOn("btn primary");
  const run = startRun(first.trigger, "nav-run", ["A", "B"]);
  assert.equal(runInProgress(), true);
  assert.equal(first.screen.attributes["aria-busy"], "true");
  assert.ok(first.buttons.every((button) => button.disabled === true));
  assert.equal(first.trigger.textContent, "Checking automatically…");

  // A second press, on the same screen or another, starts nothing.
  assert.equal(startRun(pressedOn("item-main").trigger, "nav-run", ["B"]), null);
  assert.deepEqual(started, [["A", "B"]]);

  finishRun("done");
  assert.equal(await run, "done");
  assert.equal(runInProgress(), false);
  // An item button keeps its title while its run goes.
  const item = pressedOn("item-main");
  const next = startRun(item.trigger, "nav-run", ["B"]);
  assert.equal(item.trigger.textContent, "Start testing");
  assert.deepEqual(started, [["A", "B"], ["B"]]);
  finishRun("done");
  await next;
});

test("a run that fails, at once or later, ends the run all the same", async () => {
  registerScreen("nav-throws", () => {
    throw new Error("at once");
  });
  registerScreen("nav-rejects", () => Promise.reject(new Error("later")));
  for (const [name, message] of [["nav-throws", "at once"], ["nav-rejects", "later"]]) {
    await assert.rejects(startRun(null, name), { message });
    assert.equal(runInProgress(), false, name);
  }
});

test("a run whose screens another screen takes away frees the lock at once", async () => {
  const { runCleanups } = await import("./dom.js");
  runCleanups();
  let finishRun;
  registerScreen("nav-held", () => new Promise((resolve) => (finishRun = resolve)));
  const run = startRun(null, "nav-held");
  assert.equal(runInProgress(), true);
  // Another top-level screen is shown: the run's screens are gone.
  runCleanups();
  assert.equal(runInProgress(), false);
  // A press starts a run again, and the first run settling late does not
  // touch the lock of the later one.
  registerScreen("nav-later", () => new Promise(() => {}));
  assert.notEqual(startRun(null, "nav-later"), null);
  assert.equal(startRun(null, "nav-later"), null);
  finishRun("stop");
  assert.equal(await run, "stop");
  assert.equal(runInProgress(), true);
  runCleanups();
  assert.equal(runInProgress(), false);
});
