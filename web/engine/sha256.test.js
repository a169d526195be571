import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { sha256Hex, utf8Bytes } from "./sha256.js";

// Published SHA-256 examples (FIPS 180-4 / NIST CSRC example values).
const vectors = [
  ["empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"],
  ["abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],
  [
    "448-bit two-block message",
    "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
    "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
  ],
  [
    "896-bit message",
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
    "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
  ],
  ["one million a", "a".repeat(1_000_000), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"],
];

for (const [name, input, expected] of vectors) {
  test(`sha256Hex vector: ${name}`, () => {
    assert.equal(sha256Hex(input), expected);
    assert.equal(sha256Hex(new TextEncoder().encode(input)), expected);
  });
}

test("sha256Hex: padding boundaries agree with node's SHA-256", () => {
  // 55/56 and 63/64/65 bytes are where the length field spills into a new block.
  for (const length of [1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000]) {
    const bytes = new Uint8Array(length).map((_, i) => (i * 31 + 7) & 0xff);
    assert.equal(sha256Hex(bytes), createHash("sha256").update(bytes).digest("hex"), `length ${length}`);
  }
});

test("sha256Hex: accepts ArrayBuffer and other typed views of the same bytes", () => {
  const bytes = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]);
  const expected = createHash("sha256").update(bytes).digest("hex");
  assert.equal(sha256Hex(bytes.buffer), expected);
  assert.equal(sha256Hex(new Uint16Array(bytes.buffer)), expected);
  assert.equal(sha256Hex(new DataView(bytes.buffer, 2, 4)), createHash("sha256").update(bytes.subarray(2, 6)).digest("hex"));
});

test("sha256Hex: refuses input that is neither text nor bytes", () => {
  for (const bad of [null, undefined, 12, {}, [1, 2]]) {
    assert.throws(() => sha256Hex(bad), TypeError);
  }
});

const utf8Cases = [
  ["ASCII", "A/z", [0x41, 0x2f, 0x7a]],
  ["two-byte", "é", [0xc3, 0xa9]],
  ["three-byte", "₫", [0xe2, 0x82, 0xab]],
  ["surrogate pair as four bytes", "😀", [0xf0, 0x9f, 0x98, 0x80]],
  ["lone high surrogate as its three-byte form", "\ud800", [0xed, 0xa0, 0x80]],
  ["lone low surrogate as its three-byte form", "\udfff", [0xed, 0xbf, 0xbf]],
  ["high surrogate followed by a non-surrogate", "\ud83dA", [0xed, 0xa0, 0xbd, 0x41]],
  ["reversed pair", "\ude00\ud83d", [0xed, 0xb8, 0x80, 0xed, 0xa0, 0xbd]],
  ["pair then a lone surrogate", "😀a\ud800", [0xf0, 0x9f, 0x98, 0x80, 0x61, 0xed, 0xa0, 0x80]],
  ["lone surrogate then a pair", "\udc00😀", [0xed, 0xb0, 0x80, 0xf0, 0x9f, 0x98, 0x80]],
];

for (const [name, text, bytes] of utf8Cases) {
  test(`utf8Bytes: ${name}`, () => {
    assert.deepEqual([...utf8Bytes(text)], bytes);
    assert.equal(sha256Hex(text), createHash("sha256").update(Uint8Array.from(bytes)).digest("hex"));
  });
}

test("sha256Hex of well-formed text equals the hash of its standard UTF-8", () => {
  const text = "Màn hình: điểm chết — 😀 ₫";
  assert.equal(sha256Hex(text), createHash("sha256").update(text, "utf8").digest("hex"));
});
