// The page's one element builder and the three ways of putting something on
// screen (a screen, a plain page, an overlay), with the clean-up registry that
// screens and test pages use to undo their listeners and timers.
//
// Every screen is built from these; data never goes in as markup: texts are
// appended as text nodes and attributes are set as text.
import { state, stopBusyTimer } from "./state.js";
import { markUrl } from "./images.js";
import { remainingCodes } from "../session/store.js";
import { labelOrCode } from "../texts/index.js";
import { openRunScope, runLeft } from "./run-scope.js";

function doc() {
  return globalThis.document;
}

function appendChildren(element, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) {
      appendChildren(element, child);
    } else if (typeof child === "object") {
      element.append(child);
    } else {
      element.append(doc().createTextNode(String(child)));
    }
  }
}

// A new element of `tag`. Attribute keys "onXxx" with a function listen to
// "xxx"; "class" sets the class name; other keys are skipped for undefined,
// false and null, set empty for true and set as text otherwise.
export function buildElement(tag, attrs = {}, ...children) {
  const element = doc().createElement(tag);
  for (const [key, value] of Object.entries(attrs ?? {})) {
    if (key.startsWith("on") && typeof value === "function") {
      element.addEventListener(key.slice(2).toLowerCase(), value);
    } else if (key === "class") {
      element.className = String(value);
    } else if (value === undefined || value === false || value === null) {
      continue;
    } else if (value === true) {
      element.setAttribute(key, "");
    } else {
      element.setAttribute(key, String(value));
    }
  }
  appendChildren(element, children);
  return element;
}

export function buildButton(label, onClick, variant = "primary", id) {
  return buildElement("button", { class: `btn ${variant}`, type: "button", id, onClick }, label);
}

// How far the session's plan has got: done counts every planned item with any
// result (all of them once submitted).
export function planProgress(session) {
  const total = Array.isArray(session?.plan) ? session.plan.length : 0;
  const done = session?.submitted ? total : total - remainingCodes(session).length;
  const percent = total === 0 ? 0 : Math.round((done * 100) / total);
  return { done, total, percent };
}

export function buildAppBar() {
  const session = state.currentSession;
  const texts = state.texts;
  const progress = session ? planProgress(session) : null;
  const withPlan = progress !== null && progress.total > 0;
  const inner = buildElement(
    "div",
    { class: "appbar-in" },
    buildElement("span", { class: "appmark" }, buildElement("img", { src: markUrl, alt: "" })),
    buildElement("span", { class: "appname" }, texts.appName),
    buildElement("span", { class: "appbar-spacer" }),
    withPlan ? buildElement("span", { class: "appprog" }, texts.v2.progress(progress.done, progress.total)) : null,
    session ? buildElement("span", { class: "mono appcode" }, String(session.code ?? "")) : null,
  );
  const bar = withPlan
    ? buildElement(
        "div",
        {
          class: "appbar-progress",
          role: "progressbar",
          "aria-valuenow": progress.percent,
          "aria-valuemin": 0,
          "aria-valuemax": 100,
        },
        buildElement("div", { class: "appbar-fill", style: `width:${progress.percent}%` }),
      )
    : null;
  return buildElement("header", { class: "appbar" }, inner, bar);
}

// Shows a screen of `kind` ("welcome", "page", "test"). The clean-up registry
// is left alone: top-level screens run it themselves before they mount.
export function mountScreen(kind, ...children) {
  stopBusyTimer();
  const main = buildElement(
    "main",
    { class: `screen ${kind}` },
    state.bannerText ? buildElement("div", { class: "banner" }, state.bannerText) : null,
    ...children,
  );
  state.appRoot.replaceChildren(...(kind === "welcome" ? [main] : [buildAppBar(), main]));
  return main;
}

export function mountPage(...children) {
  return mountScreen("page", ...children);
}

// Puts `element` on top of whatever is shown, outside the root; its owner
// removes it again (normally through a clean-up). An overlay of a run whose
// screens another screen has taken is not put up.
export function mountOverlay(element) {
  if (runLeft()) return element;
  stopBusyTimer();
  doc().body.append(element);
  return element;
}

export function onCleanup(fn) {
  state.cleanupList.push(fn);
}

// Whether `screen` (what `mountScreen` answered) is still the screen shown.
// A screen that redraws itself after a wait asks this first.
export function isShown(screen) {
  return Boolean(screen) && Boolean(state.appRoot) && screen.parentNode === state.appRoot;
}

// Holds the screens a step shows from now on (a run, one test, a choice):
// once another top-level screen takes them away (it runs the clean-up
// registry), `left` turns true and `onLeave` runs, unless the step has let
// go of them with `release` first.
export function holdScreen(onLeave) {
  const hold = {
    left: false,
    released: false,
    release() {
      hold.released = true;
    },
  };
  onCleanup(() => {
    if (hold.released || hold.left) return;
    hold.left = true;
    onLeave?.();
  });
  return hold;
}

// Holds the screens of a run of tests, as `holdScreen` does, and opens the
// run's scope (run-scope.js): once another screen takes them away, the shell
// draws and sends nothing more for the run's pages and ends their waits.
// `release` ends the scope with the run.
export function holdRun(onLeave) {
  const scope = openRunScope();
  const hold = holdScreen(() => {
    scope.leave();
    onLeave?.();
  });
  const release = hold.release;
  hold.release = () => {
    release();
    scope.close();
  };
  return hold;
}

// Runs every registered clean-up in registration order. One that throws does
// not keep the others from running.
export function runCleanups() {
  const list = state.cleanupList.splice(0, state.cleanupList.length);
  for (const fn of list) {
    try {
      fn();
    } catch {
      // A failed clean-up must not stop the next screen.
    }
  }
}

export function statusPill(status) {
  return buildElement("span", { class: `pill s-${status}` }, labelOrCode(state.texts.statuses, status));
}
