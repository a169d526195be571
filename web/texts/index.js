// The page's localised texts: one table per language with the same keys.
// Screens read the table of the current language at the moment they are
// built, so a language switch shows on the next screen drawn.
import { vi } from "./vi.js";
import { en } from "./en.js";

export { formatMoney, fillPlaceholders, groupNumber } from "./format.js";

function deepFreeze(node) {
  for (const value of Object.values(node)) {
    if (value && typeof value === "object") deepFreeze(value);
  }
  return Object.freeze(node);
}

export const localizedTexts = deepFreeze({ vi, en });

// The languages of the page; Vietnamese comes first and is the default.
export const supportedLocales = Object.freeze(["vi", "en"]);

// The table of a language; anything other than "en" gives Vietnamese.
export function textsFor(locale) {
  return locale === "en" ? localizedTexts.en : localizedTexts.vi;
}

function ownText(group, code) {
  if (group === null || typeof group !== "object") return undefined;
  if (typeof code !== "string" || !Object.hasOwn(group, code)) return undefined;
  const value = group[code];
  return typeof value === "string" ? value : undefined;
}

// Label of a system code from a code-keyed group (`statuses`, `v2.groups`,
// `v2.methods`, `v2.grades`, ...): the code itself when the group has no
// label for it, so a new server code still shows something readable.
export function labelOrCode(group, code) {
  const text = ownText(group, code);
  return text === undefined ? String(code ?? "") : text;
}

// Same lookup for groups whose missing entries show nothing (`v2.portIntro`).
export function labelOrEmpty(group, code) {
  return ownText(group, code) ?? "";
}
