// Small number and text helpers shared by both language tables and by the
// pages that show money or fill the offer texts.

const groupers = new Map();

function grouper(locale) {
  let fmt = groupers.get(locale);
  if (!fmt) {
    fmt = new Intl.NumberFormat(locale, { useGrouping: true, maximumFractionDigits: 20 });
    groupers.set(locale, fmt);
  }
  return fmt;
}

// Groups the thousands of a number by the rules of the given number locale
// ("vi-VN" writes 12.345, "en-US" writes 12,345). Anything that is not a
// finite number is shown as it came.
export function groupNumber(value, numberLocale) {
  if (typeof value !== "number" || !Number.isFinite(value)) return String(value);
  return grouper(numberLocale).format(value);
}

// Money is always written the Vietnamese way, whatever the page language:
// the amount grouped by "vi-VN", a plain space and the dong sign.
export function formatMoney(amount) {
  const n = typeof amount === "string" && amount.trim() !== "" ? Number(amount) : amount;
  if (typeof n !== "number" || !Number.isFinite(n)) return "—";
  return `${grouper("vi-VN").format(n)} ₫`;
}

// Replaces every {name} in a text by the value of that name; a name without
// a value (missing, null or undefined) is replaced by nothing.
export function fillPlaceholders(text, values = {}) {
  return String(text).replace(/\{([A-Za-z0-9_]+)\}/g, (_, name) => {
    const v = values != null && Object.hasOwn(values, name) ? values[name] : undefined;
    return v === undefined || v === null ? "" : String(v);
  });
}
