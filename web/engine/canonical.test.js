import { test } from "node:test";
import assert from "node:assert/strict";
import { canonicalJson } from "./canonical.js";

const sparse = [1, , 3]; // eslint-disable-line no-sparse-arrays

const cases = [
  // key order
  ["keys sorted, list order kept", { b: 1, a: [true, null] }, '{"a":[true,null],"b":1}'],
  ["upper case before lower case", { B: 1, a: 2 }, '{"B":1,"a":2}'],
  ["nested objects sorted at every level", { z: { d: 1, c: [{ y: 1, x: 2 }] }, a: {} }, '{"a":{},"z":{"c":[{"x":2,"y":1}],"d":1}}'],
  // UTF-16 code unit order differs from code point order: U+FF61 (one unit
  // 0xFF61) sorts after U+1F600 (units 0xD83D 0xDE00) by units, before it by
  // code points.
  ["keys by UTF-16 code units", { "\uff61": 1, "😀": 2, "é": 3 }, '{"é":3,"😀":2,"\uff61":1}'],
  ["digits and punctuation before letters", { a: 1, _: 2, 1: 3, A: 4 }, '{"1":3,"A":4,"_":2,"a":1}'],
  // absent members
  ["undefined member left out of an object", { a: undefined, b: null }, '{"b":null}'],
  ["undefined in a list becomes null", [undefined, 1], "[null,1]"],
  ["hole in a list becomes null", sparse, "[1,null,3]"],
  ["empty containers", [{}, []], "[{},[]]"],
  // numbers
  ["integer", 1, "1"],
  ["fraction", 1.5, "1.5"],
  ["shortest round-trip form", 0.1 + 0.2, "0.30000000000000004"],
  ["1e21 in exponent form", 1e21, "1e+21"],
  ["just below 1e21 with all digits", 999999999999999900000, "999999999999999900000"],
  ["large whole number with all digits", 123456789012345680000, "123456789012345680000"],
  ["1e-7 in exponent form", 0.0000001, "1e-7"],
  ["1e-6 in decimal form", 0.000001, "0.000001"],
  ["negative zero", -0, "0"],
  ["negative fraction", -2.5e-8, "-2.5e-8"],
  ["max safe integer", Number.MAX_SAFE_INTEGER, "9007199254740991"],
  // texts
  ["line feed", "a\nb", '"a\\nb"'],
  ["short escapes", "\b\f\n\r\t", '"\\b\\f\\n\\r\\t"'],
  ["quote and backslash", 'say "hi" \\', '"say \\"hi\\" \\\\"'],
  ["other control characters", "\u0001\u001f\u0000", '"\\u0001\\u001f\\u0000"'],
  ["DEL is not escaped", "\u007f", '"\u007f"'],
  ["slash and non-ASCII kept", "é/ü", '"é/ü"'],
  ["surrogate pair kept as the character", "😀", '"😀"'],
  ["lone high surrogate escaped", "a\ud800b", '"a\\ud800b"'],
  ["lone low surrogate escaped", "\udc00", '"\\udc00"'],
  ["reversed pair escaped twice", "\udc00\ud800", '"\\udc00\\ud800"'],
  ["high surrogate at the end", "x\udbff", '"x\\udbff"'],
  ["key escaped like a text", { "a\nb": 1 }, '{"a\\nb":1}'],
  // literals
  ["null", null, "null"],
  ["true and false", [true, false], "[true,false]"],
];

for (const [name, value, expected] of cases) {
  test(`canonicalJson: ${name}`, () => {
    assert.equal(canonicalJson(value), expected);
  });
}

test("canonicalJson: texts agree with JSON.stringify for every code unit", () => {
  // The ECMAScript string form is well-formed JSON.stringify; compare on a
  // text containing every BMP code unit, including all surrogates.
  let all = "";
  for (let c = 0; c < 0x10000; c++) all += String.fromCharCode(c);
  assert.equal(canonicalJson(all), JSON.stringify(all));
});

const errors = [
  ["NaN", NaN, "canonicalJson: non-finite number"],
  ["Infinity", Infinity, "canonicalJson: non-finite number"],
  ["-Infinity nested", { a: [1, -Infinity] }, "canonicalJson: non-finite number"],
  ["undefined at top level", undefined, "canonicalJson: unsupported type undefined"],
  ["function", () => 1, "canonicalJson: unsupported type function"],
  ["function member", { f() {} }, "canonicalJson: unsupported type function"],
  ["bigint", 10n, "canonicalJson: unsupported type bigint"],
  ["symbol in a list", [Symbol("s")], "canonicalJson: unsupported type symbol"],
];

for (const [name, value, message] of errors) {
  test(`canonicalJson fails: ${name}`, () => {
    assert.throws(() => canonicalJson(value), { message });
  });
}

test("canonicalJson fails clearly on a cycle", () => {
  const a = { x: 1 };
  a.self = a;
  assert.throws(() => canonicalJson(a), { message: "canonicalJson: cyclic value" });
});

test("canonicalJson allows the same object twice when it is not a cycle", () => {
  const shared = { k: 1 };
  assert.equal(canonicalJson({ a: shared, b: [shared] }), '{"a":{"k":1},"b":[{"k":1}]}');
});
