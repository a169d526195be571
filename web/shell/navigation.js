// The one place the page moves between screens. Every screen module
// registers its screens here by name when it is loaded, and every move to a
// screen of another module goes through `showScreen`, so screen modules
// never import each other. A "screen" here is whatever takes the page to what it
// shows next: a plain screen (the dashboard), or a step that shows several
// in turn (one test, a run of tests).
//
// Runs of tests are started through `startRun`, which lets one run go at a
// time: a run may record and upload its first items, or read the hardware,
// with the pressed screen still up, and a second press must not start a
// second run beside it. A run ends with its screens: when another top-level
// screen takes them away, the lock is free again at once, whatever the run
// was still waiting for.
import { state } from "./state.js";
import { holdScreen } from "./dom.js";

const screens = new Map();

// Registers `show` as the screen `name`; a later registration replaces it.
export function registerScreen(name, show) {
  if (typeof show !== "function") throw new TypeError(`screen ${name} must be a function`);
  screens.set(name, show);
}

// Shows the screen `name` with `args`, and answers what it answers.
export function showScreen(name, ...args) {
  const show = screens.get(name);
  if (!show) throw new Error(`no screen is registered as ${name}`);
  return show(...args);
}

let activeRun = null;

// Whether a run started with `startRun` is still going.
export function runInProgress() {
  return activeRun !== null;
}

// Marks the screen that holds the pressed control as working: every button
// on it is disabled and the pressed button reads the automatic-check text.
// The marks go with the screen when the run shows the next one.
function showWorking(trigger) {
  const screen = typeof trigger?.closest === "function" ? trigger.closest("main") : null;
  if (!screen) return;
  screen.setAttribute("aria-busy", "true");
  for (const button of screen.querySelectorAll("button")) button.disabled = true;
  if (trigger.classList?.contains("btn")) trigger.textContent = state.texts.t.auto;
}

// Starts the run `name` (a registered screen that answers a promise) with
// `args`, from the pressed control `trigger`. While a run is going (its
// report read included) a press does nothing and answers null; otherwise
// answers the run's promise.
export function startRun(trigger, name, ...args) {
  if (activeRun) return null;
  const token = {};
  activeRun = token;
  const hold = holdScreen(() => {
    if (activeRun === token) activeRun = null;
  });
  let run;
  try {
    run = Promise.resolve(showScreen(name, ...args));
  } catch (error) {
    run = Promise.reject(error);
  }
  const tracked = run.finally(() => {
    hold.release();
    if (activeRun === token) activeRun = null;
  });
  showWorking(trigger);
  return tracked;
}
