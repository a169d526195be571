// Reading ISO 8601 date-times.
//
// Every time the page reads (the server's clock, expiry and offer times,
// result times) is an ISO 8601 text. The engine's own `Date.parse` is not
// used for them: it reads a date-time without a zone in the computer's zone,
// and it accepts texts that are no date-time at all ("1" is the year 2001).
// Here a text without a zone is a time in UTC, and anything that is not an
// ISO 8601 calendar date, optionally followed by a time of day, is no time.

// Date "YYYY-MM-DD"; then "T" (or a blank) and "hh:mm", optional ":ss" with
// an optional decimal fraction; then an optional zone "Z" or "±hh[:mm]".
const ISO_TIME =
  /^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?([Zz]|[+-]\d{2}(?::?\d{2})?)?)?$/;

function daysInMonth(year, month) {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

// Minutes east of UTC of a zone designator, or NaN when it is out of range.
function zoneMinutes(zone) {
  if (zone === undefined || zone === "Z" || zone === "z") return 0;
  const digits = zone.slice(1).replace(":", "");
  const hours = Number(digits.slice(0, 2));
  const minutes = digits.length > 2 ? Number(digits.slice(2)) : 0;
  if (hours > 23 || minutes > 59) return NaN;
  return (zone[0] === "-" ? -1 : 1) * (hours * 60 + minutes);
}

/**
 * Milliseconds since the epoch of an ISO 8601 date-time text, or NaN when
 * the value is not one. A time without a zone is read as UTC; a date alone
 * is its midnight in UTC; fractions of a second beyond milliseconds are cut.
 * "24:00" (with zero seconds) is the midnight that ends the day.
 */
export function parseIsoTime(value) {
  if (typeof value !== "string") return NaN;
  const m = ISO_TIME.exec(value);
  if (!m) return NaN;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  const hour = m[4] === undefined ? 0 : Number(m[4]);
  const minute = m[5] === undefined ? 0 : Number(m[5]);
  const second = m[6] === undefined ? 0 : Number(m[6]);
  const millis = m[7] === undefined ? 0 : Number(m[7].slice(0, 3).padEnd(3, "0"));
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return NaN;
  if (minute > 59 || second > 59) return NaN;
  if (hour > 24 || (hour === 24 && (minute !== 0 || second !== 0 || millis !== 0))) return NaN;
  const offset = zoneMinutes(m[8]);
  if (Number.isNaN(offset)) return NaN;
  // setUTCFullYear keeps the years 0-99 as they are (Date.UTC would add 1900).
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, millis);
  return date.getTime() - offset * 60_000;
}
