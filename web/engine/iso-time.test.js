import { test } from "node:test";
import assert from "node:assert/strict";
import { parseIsoTime } from "./iso-time.js";
import { inEveryZone } from "./testing/zones.js";

const utc = (text) => new Date(text).getTime(); // texts with "Z" only

const cases = [
  // With a zone.
  ["2024-05-01T10:00:00Z", utc("2024-05-01T10:00:00.000Z")],
  ["2024-05-01T10:00:00.123Z", utc("2024-05-01T10:00:00.123Z")],
  ["2024-05-01T17:00:00+07:00", utc("2024-05-01T10:00:00.000Z")],
  ["2024-05-01T17:00:00+0700", utc("2024-05-01T10:00:00.000Z")],
  ["2024-05-01T17:00:00+07", utc("2024-05-01T10:00:00.000Z")],
  ["2024-05-01T05:30:00-04:30", utc("2024-05-01T10:00:00.000Z")],
  ["2024-05-01t10:00:00z", utc("2024-05-01T10:00:00.000Z")],
  // Without a zone: UTC.
  ["2024-05-01T10:00:00", utc("2024-05-01T10:00:00.000Z")],
  ["2024-05-01T10:00:00.5", utc("2024-05-01T10:00:00.500Z")],
  ["2024-05-01T10:00:00,25", utc("2024-05-01T10:00:00.250Z")],
  ["2024-05-01T10:00:00.123999", utc("2024-05-01T10:00:00.123Z")],
  ["2024-05-01T10:00", utc("2024-05-01T10:00:00.000Z")],
  ["2024-05-01 10:00:00", utc("2024-05-01T10:00:00.000Z")],
  ["2024-05-01", utc("2024-05-01T00:00:00.000Z")],
  ["2024-02-29T23:59:59.999", utc("2024-02-29T23:59:59.999Z")],
  ["2024-05-01T24:00:00", utc("2024-05-02T00:00:00.000Z")],
  // Not a time.
  ["1", NaN],
  ["2024", NaN],
  ["2024-05", NaN],
  ["soon", NaN],
  ["", NaN],
  [" 2024-05-01T10:00:00Z", NaN],
  ["2024-05-01T10:00:00Z ", NaN],
  ["May 1, 2024 10:00:00", NaN],
  ["Wed, 01 May 2024 10:00:00 GMT", NaN],
  ["2024-5-1T10:00:00Z", NaN],
  ["20240501T100000Z", NaN],
  ["2024-13-01T00:00:00Z", NaN],
  ["2024-00-10T00:00:00Z", NaN],
  ["2023-02-29T00:00:00Z", NaN],
  ["2024-04-31T00:00:00Z", NaN],
  ["2024-05-00T00:00:00Z", NaN],
  ["2024-05-01T25:00:00Z", NaN],
  ["2024-05-01T24:00:01Z", NaN],
  ["2024-05-01T10:60:00Z", NaN],
  ["2024-05-01T10:00:60Z", NaN],
  ["2024-05-01T10:00:00+24:00", NaN],
  ["2024-05-01T10:00:00+07:60", NaN],
  ["2024-05-01Z", NaN],
  ["2024-05-01T10Z", NaN],
  ["2024-05-01T10:00:00.Z", NaN],
  [null, NaN],
  [undefined, NaN],
  [1714557600000, NaN],
  [new Date(0), NaN],
];

// Every case is read under zones on both sides of UTC: the computer's zone
// must not matter.
test("parseIsoTime: ISO 8601 texts, a missing zone read as UTC, anything else no time", () => {
  inEveryZone((zone) => {
    for (const [text, expected] of cases) {
      assert.deepEqual(parseIsoTime(text), expected, `${JSON.stringify(text)} in ${zone}`);
    }
  });
});

test("parseIsoTime: years below 100 stay as written", () => {
  const expected = new Date(0);
  expected.setUTCFullYear(50, 0, 1);
  expected.setUTCHours(0, 0, 0, 0);
  assert.equal(parseIsoTime("0050-01-01T00:00:00Z"), expected.getTime());
  assert.equal(new Date(parseIsoTime("0050-01-01T00:00:00Z")).getUTCFullYear(), 50);
});

test("parseIsoTime agrees with the engine on every text the page itself writes", () => {
  for (const ms of [0, 1_714_557_600_123, 1_735_689_599_999, 4_102_444_800_000]) {
    const text = new Date(ms).toISOString();
    assert.equal(parseIsoTime(text), ms, text);
    assert.equal(parseIsoTime(text), Date.parse(text), text);
  }
});
