// Rules behind the end of a check and the buy-back request: the backend path
// prefix, how a result was verified, the maker's contact settings and their
// QR codes, the phone check and sell-form validation, the offer summary and
// its time format, the tracking identifier, and the page language at start.
// Pure functions and constants, usable without a page.

import { catalogueItem } from "../engine/catalogue.js";
import { parseIsoTime } from "../engine/iso-time.js";

/** Prefix of every backend path that is not the health probe. */
export const apiBasePath = "/api/device/diagnostics";

/** Offers are shown in Vietnam's time (UTC+7) whatever the computer's zone. */
export const offerTimeOffsetMs = 25_200_000;

/** Sell-form error codes by field. */
export const sellFormErrors = Object.freeze({
  fullName: "NAME_REQUIRED",
  phone: "PHONE_INVALID",
  inspectionMethod: "METHOD_REQUIRED",
  address: "ADDRESS_REQUIRED",
  consent: "CONSENT_REQUIRED",
});

export const inspectionMethods = Object.freeze(["IN_STORE", "ON_SITE"]);

// ---- verification label ----------------------------------------------------

/**
 * How a PASS or FAIL was verified: "MANUAL_CONFIRMED", "ASSISTED_VERIFIED"
 * or "AUTO_VERIFIED"; null for other statuses and unknown codes.
 */
export function verificationMethod(result) {
  if (!result || (result.status !== "PASS" && result.status !== "FAIL")) return null;
  const item = catalogueItem(result.testCode);
  if (!item) return null;
  switch (item.method) {
    case "MANUAL":
      return "MANUAL_CONFIRMED";
    case "ASSISTED":
      return "ASSISTED_VERIFIED";
    case "INTERACTIVE":
      return result.confirmedBy === "STAFF" || result.confirmedBy === "USER" ? "ASSISTED_VERIFIED" : "AUTO_VERIFIED";
    case "AUTOMATIC":
      return "AUTO_VERIFIED";
    default:
      return null;
  }
}

// ---- phone numbers ---------------------------------------------------------

const MOBILE = /^0[35789][0-9]{8}$/;
const FIXED_LINE = /^02[0-9]{9}$/;

/**
 * The national form of a Vietnamese phone number ("0" and 9 or 10 digits),
 * or null when the text is not a valid mobile or fixed-line number.
 */
export function normalizePhone(text) {
  if (typeof text !== "string") return null;
  let digits = text.replace(/[\s.\-()]/g, "");
  if (digits.startsWith("+84")) digits = "0" + digits.slice(3);
  else if (digits.startsWith("84") && digits.length >= 11) digits = "0" + digits.slice(2);
  return MOBILE.test(digits) || FIXED_LINE.test(digits) ? digits : null;
}

function trimmed(value) {
  return typeof value === "string" ? value.trim() : "";
}

/** Field → error code for the sell form; empty when the form is valid. */
export function validateSellRequest(fields) {
  const f = fields ?? {};
  const errors = {};
  if (trimmed(f.fullName).length < 2) errors.fullName = sellFormErrors.fullName;
  if (normalizePhone(trimmed(f.phone)) === null) errors.phone = sellFormErrors.phone;
  if (!inspectionMethods.includes(f.inspectionMethod)) errors.inspectionMethod = sellFormErrors.inspectionMethod;
  if (f.inspectionMethod === "ON_SITE" && trimmed(f.address).length < 5) errors.address = sellFormErrors.address;
  if (f.consent !== true) errors.consent = sellFormErrors.consent;
  return errors;
}

/**
 * The body posted for a buy-back request, members in the order the backend
 * expects: the phone goes as typed (trimmed); the backend normalises it.
 */
export function sellRequestBody(fields, locale) {
  const f = fields ?? {};
  const body = {
    fullName: trimmed(f.fullName),
    phone: trimmed(f.phone),
    inspectionMethod: f.inspectionMethod,
  };
  if (f.inspectionMethod === "ON_SITE") body.address = trimmed(f.address);
  const note = trimmed(f.note);
  if (note !== "") body.note = note;
  body.consent = true;
  body.locale = locale === "en" ? "en" : "vi";
  return body;
}

// ---- request state -----------------------------------------------------------

/** Path (below the API prefix) of a request's state. */
export function requestPath(id) {
  return "/requests/" + encodeURIComponent(String(id));
}

const TRACKING_ID = /\/sell\/request\/([A-Za-z0-9_-]{16,128})(?:[/?#]|$)/;

/** The request identifier inside a tracking URL, or null. */
export function requestIdFromTrackingUrl(url) {
  if (typeof url !== "string") return null;
  const match = TRACKING_ID.exec(url);
  return match ? match[1] : null;
}

const CLOSED_OFFER_KINDS = new Set(["accepted", "expired", "declined"]);

/** The `OfferState` of a request's `RequestStatus`. */
export function summarizeOffer(status) {
  const s = status && typeof status === "object" ? status : {};
  if (s.closed) return { kind: "closed", reason: s.closed };
  const final = s.finalOffer;
  if (final && (final.state === "ready" || final.state === "accepted")) {
    return { kind: "final", amount: final.amount };
  }
  const remote = s.remoteOffer;
  if (remote && remote.state === "open") {
    return { kind: "open", amount: remote.amount, validUntil: remote.validUntil };
  }
  // Only the states the offer line knows how to show; anything else is no offer.
  if (remote && CLOSED_OFFER_KINDS.has(remote.state)) return { kind: remote.state, amount: remote.amount };
  return { kind: "none" };
}

function two(n) {
  return String(n).padStart(2, "0");
}

/** "HH:MM DD/MM/YYYY" in UTC+7, or "—" for a missing or unreadable time. */
export function formatOfferTime(iso) {
  const ms = parseIsoTime(iso);
  if (Number.isNaN(ms)) return "—";
  const t = new Date(ms + offerTimeOffsetMs);
  return `${two(t.getUTCHours())}:${two(t.getUTCMinutes())} ${two(t.getUTCDate())}/${two(t.getUTCMonth() + 1)}/${String(t.getUTCFullYear()).padStart(4, "0")}`;
}

// ---- language ---------------------------------------------------------------

/** The page language at start: a stored "vi" or "en" wins, else the web view's tag. */
export function chooseLocale(stored, tag) {
  if (stored === "vi" || stored === "en") return stored;
  const t = typeof tag === "string" ? tag.trim().toLowerCase() : "";
  if (t === "") return "vi";
  if (t === "vi" || t.startsWith("vi-") || t.startsWith("vi_")) return "vi";
  return "en";
}

// ---- contact settings -------------------------------------------------------

// Digit groups of the national form: 4-3-3 for a mobile number, 3-4-4 for a
// fixed line.
function groupNational(national) {
  if (national.length === 10) return `${national.slice(0, 4)} ${national.slice(4, 7)} ${national.slice(7)}`;
  return `${national.slice(0, 3)} ${national.slice(3, 7)} ${national.slice(7)}`;
}

/**
 * The contact details from the build settings: the phone number (any form
 * that `normalizePhone` accepts) and the messenger link. A phone number that
 * does not normalise leaves the phone details empty.
 */
export function contactSettings(phone, link) {
  const national = normalizePhone(typeof phone === "string" ? phone : "");
  return Object.freeze({
    hotlineDisplay: national ? groupNational(national) : "",
    hotlineTel: national ? "+84" + national.slice(1) : "",
    zaloUrl: typeof link === "string" ? link.trim() : "",
  });
}

// The page build defines these from its settings; under node they are absent.
/* global __MV_CONTACT_PHONE__, __MV_CONTACT_LINK__, __MV_CONTACT_QR__ */
const builtPhone = typeof __MV_CONTACT_PHONE__ !== "undefined" ? __MV_CONTACT_PHONE__ : "";
const builtLink = typeof __MV_CONTACT_LINK__ !== "undefined" ? __MV_CONTACT_LINK__ : "";
const builtQr = typeof __MV_CONTACT_QR__ !== "undefined" ? __MV_CONTACT_QR__ : null;

/** The maker's contact settings, fixed when the page is built. */
export const contactDetails = contactSettings(builtPhone, builtLink);

/** Payload of the call QR code. */
export function hotlineQrText(details = contactDetails) {
  return details.hotlineTel ? "tel:" + details.hotlineTel : "";
}

function bitmap(entry, text) {
  const rows = entry && entry.text === text && Array.isArray(entry.rows) ? entry.rows : [];
  return Object.freeze({ text, rows: Object.freeze([...rows]) });
}

/**
 * The two QR codes drawn on the contact card, rendered when the page was
 * built. A grid whose payload is not that of the settings is dropped (no
 * rows) rather than drawn wrong.
 */
export const contactQrBitmaps = Object.freeze({
  hotline: bitmap(builtQr?.hotline, hotlineQrText(contactDetails)),
  zalo: bitmap(builtQr?.zalo, contactDetails.zaloUrl),
});
