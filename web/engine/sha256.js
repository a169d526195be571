// Synchronous SHA-256 (FIPS 180-4).
//
// The web view's crypto.subtle digest is asynchronous and unavailable on
// insecure origins; the ledger digests are needed synchronously, so the page
// carries its own implementation.

// Int32Array (not Uint32Array) keeps every word a small integer for the JIT;
// values above 2^31 would otherwise be boxed as doubles.
const K = new Int32Array([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]);

const H0 = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];

/**
 * UTF-8 bytes of a text read as UTF-16 code units. A surrogate pair becomes
 * one four-byte code point; an unpaired surrogate is written as the
 * three-byte form of its own value (unlike TextEncoder, which would replace
 * it with U+FFFD).
 */
export function utf8Bytes(text) {
  const len = text.length;
  // Worst case three bytes per code unit (a pair takes 4 bytes for 2 units).
  const out = new Uint8Array(len * 3);
  let p = 0;
  for (let i = 0; i < len; i++) {
    let c = text.charCodeAt(i);
    if (c < 0x80) {
      out[p++] = c;
    } else if (c < 0x800) {
      out[p++] = 0xc0 | (c >> 6);
      out[p++] = 0x80 | (c & 0x3f);
    } else {
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < len) {
        const d = text.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) {
          c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00);
          i++;
          out[p++] = 0xf0 | (c >> 18);
          out[p++] = 0x80 | ((c >> 12) & 0x3f);
          out[p++] = 0x80 | ((c >> 6) & 0x3f);
          out[p++] = 0x80 | (c & 0x3f);
          continue;
        }
      }
      out[p++] = 0xe0 | (c >> 12);
      out[p++] = 0x80 | ((c >> 6) & 0x3f);
      out[p++] = 0x80 | (c & 0x3f);
    }
  }
  return out.subarray(0, p);
}

const encoder = typeof TextEncoder === "function" ? new TextEncoder() : null;
const SURROGATE = /[\ud800-\udfff]/;

// TextEncoder is native and fast but replaces an unpaired surrogate with
// U+FFFD, so it is only used when the text has none.
function textBytes(text) {
  if (encoder && (!SURROGATE.test(text) || isWellFormed(text))) return encoder.encode(text);
  return utf8Bytes(text);
}

// Whether every surrogate in the text is part of a well-formed pair.
function isWellFormed(text) {
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0xd800 || c > 0xdfff) continue;
    if (c > 0xdbff) return false; // a low surrogate without its high half
    const d = text.charCodeAt(++i); // NaN past the end
    if (!(d >= 0xdc00 && d <= 0xdfff)) return false;
  }
  return true;
}

function toBytes(input) {
  if (typeof input === "string") return textBytes(input);
  if (input instanceof Uint8Array) return input;
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  throw new TypeError("sha256Hex: expected a text or a byte sequence");
}

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, "0"));

// Runs the compression function over every 64-byte block of `bytes` (whose
// length is a multiple of 64), updating the state `v` in place. Every sum is
// truncated to 32 bits pairwise ("| 0") so the JIT keeps all arithmetic in
// int32 registers; one long unparenthesised sum would spill into doubles and
// run about three times slower.
function compress(v, w, bytes, end) {
  let a, b, c, d, e, f, g, h, u, t1, t2;
  for (let pos = 0; pos < end; pos += 64) {
    a = v[0]; b = v[1]; c = v[2]; d = v[3]; e = v[4]; f = v[5]; g = v[6]; h = v[7];
    for (let i = 0, j = pos; i < 16; i++, j += 4) {
      w[i] = (bytes[j] << 24) | (bytes[j + 1] << 16) | (bytes[j + 2] << 8) | bytes[j + 3];
    }
    for (let i = 16; i < 64; i++) {
      u = w[i - 2];
      t1 = ((u >>> 17) | (u << 15)) ^ ((u >>> 19) | (u << 13)) ^ (u >>> 10);
      u = w[i - 15];
      t2 = ((u >>> 7) | (u << 25)) ^ ((u >>> 18) | (u << 14)) ^ (u >>> 3);
      w[i] = (((t1 + w[i - 7]) | 0) + ((t2 + w[i - 16]) | 0)) | 0;
    }
    for (let i = 0; i < 64; i++) {
      t1 =
        ((((((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7))) + ((e & f) ^ (~e & g))) | 0) +
          ((h + ((K[i] + w[i]) | 0)) | 0)) |
        0;
      t2 = ((((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10))) + ((a & b) ^ (a & c) ^ (b & c))) | 0;
      h = g;
      g = f;
      f = e;
      e = (d + t1) | 0;
      d = c;
      c = b;
      b = a;
      a = (t1 + t2) | 0;
    }
    v[0] += a; v[1] += b; v[2] += c; v[3] += d; v[4] += e; v[5] += f; v[6] += g; v[7] += h;
  }
}

// Scratch buffers, reused: the page is single-threaded and sha256Hex never
// re-enters itself.
const state = new Int32Array(8);
const schedule = new Int32Array(64);
const tail = new Uint8Array(128);

/** SHA-256 of a text (as UTF-8) or of bytes, as 64 lower-case hex digits. */
export function sha256Hex(input) {
  const data = toBytes(input);
  const length = data.length;
  state.set(H0);

  // Whole blocks straight from the input, then the last partial block with
  // 0x80, zero padding and the 64-bit big-endian bit length (one or two blocks).
  const whole = length - (length % 64);
  compress(state, schedule, data, whole);

  const rest = length - whole;
  const tailLength = rest + 9 > 64 ? 128 : 64;
  tail.fill(0);
  tail.set(data.subarray(whole));
  tail[rest] = 0x80;
  const bitLenHi = Math.floor(length / 0x20000000); // length * 8 / 2^32
  const bitLenLo = (length * 8) >>> 0;
  tail[tailLength - 8] = bitLenHi >>> 24;
  tail[tailLength - 7] = bitLenHi >>> 16;
  tail[tailLength - 6] = bitLenHi >>> 8;
  tail[tailLength - 5] = bitLenHi;
  tail[tailLength - 4] = bitLenLo >>> 24;
  tail[tailLength - 3] = bitLenLo >>> 16;
  tail[tailLength - 2] = bitLenLo >>> 8;
  tail[tailLength - 1] = bitLenLo;
  compress(state, schedule, tail, tailLength);

  let hex = "";
  for (let i = 0; i < 8; i++) hex += hexWord(state[i]);
  return hex;
}

function hexWord(word) {
  return HEX[(word >>> 24) & 0xff] + HEX[(word >>> 16) & 0xff] + HEX[(word >>> 8) & 0xff] + HEX[word & 0xff];
}
