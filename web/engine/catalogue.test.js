import { test } from "node:test";
import assert from "node:assert/strict";
import {
  catalogueItem,
  cosmeticGrades,
  engineVersionTag,
  itemCapability,
  itemTitle,
  methodNames,
  permissionNames,
  platformNames,
  resultStatuses,
  sectionNames,
  testCatalogue,
} from "./catalogue.js";

test("vocabulary lists in their fixed order", () => {
  assert.deepEqual(resultStatuses, ["PASS", "FAIL", "MANUAL_REVIEW", "UNSUPPORTED", "PERMISSION_DENIED", "NOT_TESTED", "INCONCLUSIVE"]);
  assert.deepEqual(cosmeticGrades, ["PRISTINE", "LIGHT_WEAR", "MODERATE_WEAR", "HEAVY_WEAR", "CRACKED", "DAMAGED"]);
  assert.equal(engineVersionTag, "mv-diag-1.4.0");
});

test("catalogue: 68 unique codes, 40 on MACOS, every field from the vocabulary", () => {
  assert.equal(testCatalogue.length, 68);
  assert.equal(new Set(testCatalogue.map((i) => i.code)).size, 68);
  assert.equal(testCatalogue.filter((i) => i.platforms.includes("MACOS")).length, 40);
  for (const item of testCatalogue) {
    assert.ok(sectionNames.includes(item.section), item.code);
    assert.ok(methodNames.includes(item.method), item.code);
    assert.ok(item.platforms.length > 0 && item.platforms.every((p) => platformNames.includes(p)), item.code);
    assert.ok(item.permission === undefined || permissionNames.includes(item.permission), item.code);
    assert.ok(!(item.capability && item.desktopCapability), `${item.code} has both capabilities`);
    assert.equal(typeof item.title.vi, "string");
    assert.equal(typeof item.title.en, "string");
    assert.ok(Number.isInteger(item.seconds));
  }
});

test("catalogue: field order and a full row", () => {
  assert.deepEqual(Object.keys(catalogueItem("AUDIO_MICROPHONE")), [
    "code", "section", "method", "platforms", "desktopCapability", "permission", "standard", "seconds", "title",
  ]);
  assert.deepEqual(catalogueItem("DESKTOP_PORT_DISPLAY"), {
    code: "DESKTOP_PORT_DISPLAY",
    section: "CONNECTIVITY",
    method: "INTERACTIVE",
    platforms: ["MACOS", "WINDOWS"],
    desktopCapability: "port.display",
    standard: false,
    seconds: 30,
    title: { vi: "Cổng xuất hình (HDMI / USB-C / Thunderbolt)", en: "Display output (HDMI / USB-C / Thunderbolt)" },
  });
});

test("catalogue: the rows the rules read on other platforms", () => {
  assert.equal(catalogueItem("NET_ETHERNET").desktopCapability, "ethernet");
  assert.deepEqual(catalogueItem("NET_ETHERNET").platforms, ["WINDOWS"]);
  assert.deepEqual(catalogueItem("NET_NFC").platforms, ["ANDROID"]);
  assert.equal(catalogueItem("COSMETIC_LIQUID").section, "COSMETIC");
  assert.equal(testCatalogue.filter((i) => i.section === "COSMETIC").length, 11);
});

const lookups = [
  ["DESKTOP_CPU", "DESKTOP_CPU"],
  ["desktop_cpu", null],
  ["", null],
  ["NO_SUCH_CODE", null],
  ["constructor", null],
  ["__proto__", null],
  [undefined, null],
];

for (const [code, expected] of lookups) {
  test(`catalogueItem(${JSON.stringify(code)})`, () => {
    assert.equal(catalogueItem(code)?.code ?? null, expected);
  });
}

const capabilities = [
  ["CAMERA_FRONT", "MACOS", "camera.front"],
  ["CAMERA_FRONT", "IOS", "camera.front"],
  ["DISPLAY_COLORS", "MACOS", "display.internal"],
  ["DISPLAY_COLORS", "WINDOWS", "display.internal"],
  ["DISPLAY_COLORS", "IOS", null],
  ["DESKTOP_CPU", "MACOS", null],
  ["DESKTOP_CPU", "ANDROID", null],
];

for (const [code, platform, expected] of capabilities) {
  test(`itemCapability(${code}, ${platform}) = ${expected}`, () => {
    assert.equal(itemCapability(catalogueItem(code), platform), expected);
  });
}

test("itemTitle: locale member, code when unknown", () => {
  assert.equal(itemTitle("AUDIO_MICROPHONE", "vi"), "Micro");
  assert.equal(itemTitle("AUDIO_MICROPHONE", "en"), "Microphone");
  assert.equal(itemTitle("NOPE", "en"), "NOPE");
});

test("catalogue data cannot be changed by a caller", () => {
  assert.throws(() => {
    catalogueItem("DESKTOP_CPU").method = "MANUAL";
  }, TypeError);
  assert.throws(() => testCatalogue.push({}), TypeError);
});
