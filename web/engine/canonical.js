// Canonical JSON: one text for one value, whatever order its members were
// written in. The backend recomputes the submission hash from its own copy of
// the results, so both sides must turn the same data into the same bytes.
//
// Rules: object keys sorted by UTF-16 code units; numbers in the ECMAScript
// Number-to-String form; texts in the ECMAScript JSON string form with every
// unpaired surrogate escaped; no white space anywhere. Non-finite numbers and
// values without a JSON form are errors, never silently turned into null.

// Code units that need an escape: the quotation mark, the backslash, the
// control characters and every surrogate (pairs are let through below).
const NEEDS_ESCAPE = /["\\\u0000-\u001f\ud800-\udfff]/;

const SHORT_ESCAPES = {
  0x08: "\\b",
  0x09: "\\t",
  0x0a: "\\n",
  0x0c: "\\f",
  0x0d: "\\r",
  0x22: '\\"',
  0x5c: "\\\\",
};

function unicodeEscape(unit) {
  return "\\u" + unit.toString(16).padStart(4, "0");
}

/** A text in the JSON string form, unpaired surrogates escaped as \udxxx. */
export function quoteJsonString(text) {
  if (!NEEDS_ESCAPE.test(text)) return '"' + text + '"';
  let out = '"';
  let runStart = 0;
  const len = text.length;
  for (let i = 0; i < len; i++) {
    const c = text.charCodeAt(i);
    let replacement;
    if (c < 0x20 || c === 0x22 || c === 0x5c) {
      replacement = SHORT_ESCAPES[c] ?? unicodeEscape(c);
    } else if (c >= 0xd800 && c <= 0xdfff) {
      const next = i + 1 < len ? text.charCodeAt(i + 1) : 0;
      if (c <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
        i++; // a well-formed pair is written as the character itself
        continue;
      }
      replacement = unicodeEscape(c);
    } else {
      continue;
    }
    out += text.slice(runStart, i) + replacement;
    runStart = i + 1;
  }
  return out + text.slice(runStart) + '"';
}

function compareCodeUnits(a, b) {
  // JavaScript's relational operators on strings compare UTF-16 code units.
  return a < b ? -1 : a > b ? 1 : 0;
}

// `stack` holds the containers being written, outermost first: a value that
// is already on it is a cycle. Nesting is shallow in practice, so a linear
// search is cheaper than a Set.
function write(value, stack) {
  switch (typeof value) {
    case "string":
      return quoteJsonString(value);
    case "number":
      if (!Number.isFinite(value)) throw new Error("canonicalJson: non-finite number");
      return String(value); // ECMAScript Number-to-String; -0 becomes "0"
    case "boolean":
      return value ? "true" : "false";
    case "object": {
      if (value === null) return "null";
      if (stack.includes(value)) throw new TypeError("canonicalJson: cyclic value");
      stack.push(value);
      let text;
      if (Array.isArray(value)) {
        text = "[";
        for (let i = 0; i < value.length; i++) {
          if (i > 0) text += ",";
          const member = value[i];
          text += member === undefined ? "null" : write(member, stack); // holes and undefined become null
        }
        text += "]";
      } else {
        const keys = Object.keys(value);
        if (keys.length > 1) keys.sort(compareCodeUnits);
        text = "{";
        let first = true;
        for (let i = 0; i < keys.length; i++) {
          const member = value[keys[i]];
          if (member === undefined) continue; // a member without a value is left out
          if (!first) text += ",";
          first = false;
          text += quoteJsonString(keys[i]) + ":" + write(member, stack);
        }
        text += "}";
      }
      stack.pop();
      return text;
    }
    default:
      throw new TypeError("canonicalJson: unsupported type " + typeof value);
  }
}

/** The canonical JSON text of `value`; throws on non-finite numbers and non-JSON values. */
export function canonicalJson(value) {
  return write(value, []);
}
