// The language of the page and the welcome screen from which a check is
// started, resumed or joined by code.
import { state, applyLocale } from "../shell/state.js";
import { buildElement, buildButton, mountScreen, runCleanups } from "../shell/dom.js";
import { registerScreen, showScreen } from "../shell/navigation.js";
import { logoFullUrl } from "../shell/images.js";
import { isSessionStale } from "../session/store.js";
import { engineVersionTag } from "../engine/catalogue.js";
import { createSession } from "../session/backend-session.js";
import { currentPlatform, loadReport } from "../shell/helpers.js";

export const localeStorageKey = "mv.locale";
// A pairing code's length. Only the code's own characters count: a code
// pasted from a message often comes with blanks around it.
export const pairingCodeLength = 8;

// The stored language, or null when there is none or storage fails.
export function readStoredLocale() {
  try {
    const value = globalThis.localStorage?.getItem(localeStorageKey);
    return typeof value === "string" ? value : null;
  } catch {
    return null;
  }
}

export function setLocale(locale) {
  applyLocale(locale);
  try {
    globalThis.localStorage?.setItem(localeStorageKey, state.currentLocale);
  } catch {
    // The switch then holds for the running page only.
  }
  showWelcome();
}

function canResume(session) {
  return Boolean(session) && !session.submitted && !isSessionStale(session, engineVersionTag);
}

export function showWelcome() {
  runCleanups();
  const texts = state.texts;
  const other = state.currentLocale === "vi" ? "en" : "vi";
  const session = state.currentSession;
  const pair = () => {
    const code = pairing.value.trim();
    if (code === "") return;
    createSession(code.toUpperCase());
  };
  const pairing = buildElement("input", {
    class: "input",
    id: "pairing",
    placeholder: "ABCD2345",
    autocapitalize: "characters",
    autocomplete: "off",
    spellcheck: "false",
    // The limit is kept here rather than by the field's own maximum length,
    // which would count the blanks and cut a pasted code short.
    onInput: () => {
      const code = pairing.value.trim();
      if (code.length > pairingCodeLength) pairing.value = code.slice(0, pairingCodeLength);
    },
    onKeydown: (event) => {
      if (event.key !== "Enter" || event.isComposing) return;
      event.preventDefault();
      pair();
    },
  });
  mountScreen(
    "welcome",
    buildElement(
      "div",
      { class: "row between" },
      buildElement("span"),
      buildButton(other === "en" ? "English" : "Tiếng Việt", () => setLocale(other), "link", "locale"),
    ),
    buildElement(
      "section",
      { class: "card hero" },
      buildElement("img", { class: "brandlogo", src: logoFullUrl, alt: "Merivolta" }),
      buildElement("h1", {}, texts.appName),
      buildElement("p", { class: "lead" }, texts.tagline),
      buildButton(texts.start, () => createSession(), "primary", "start"),
      canResume(session)
        ? buildButton(`${texts.resume} · ${session.code}`, () => showScreen("dashboard"), "secondary", "resume")
        : null,
    ),
    buildElement(
      "div",
      { class: "card" },
      buildElement("label", { class: "small muted", for: "pairing" }, texts.pairing),
      buildElement("div", { class: "row" }, pairing, buildButton(texts.pair, pair, "secondary", "pair")),
    ),
    buildElement("p", { class: "small muted" }, texts.privacy),
  );
  // Reading the hardware takes long on Windows; start it while the owner reads.
  if (currentPlatform() === "WINDOWS") loadReport().catch(() => null);
}

registerScreen("welcome", showWelcome);
