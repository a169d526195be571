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

// The 40 items that apply on MACOS, in catalogue order: code, section,
// method, platforms (all four, desktop = MACOS and WINDOWS, or MACOS alone),
// capability, desktop capability, permission, standard, seconds and the
// English and Vietnamese titles. Written out by hand: every rule and screen
// reads these rows, so a changed one must show here.
const MACOS_ROWS = [
  ["IDENTITY_MODEL", "IDENTITY", "AUTOMATIC", "all", null, null, null, true, 1,
    "Model identification", "Nhận diện model"],
  ["DISPLAY_COLORS", "DISPLAY", "ASSISTED", "all", null, "display.internal", null, true, 25,
    "Display: dead pixels, lines, discoloration", "Màn hình: điểm chết, sọc, ố màu"],
  ["CAMERA_FRONT", "CAMERA", "ASSISTED", "all", "camera.front", null, "CAMERA", true, 8,
    "Front camera", "Camera trước"],
  ["AUDIO_MICROPHONE", "AUDIO", "AUTOMATIC", "all", null, "audio.input", "MICROPHONE", true, 8,
    "Microphone", "Micro"],
  ["AUDIO_SPEAKER", "AUDIO", "ASSISTED", "all", null, "audio.output", null, true, 10,
    "Loudspeaker", "Loa ngoài"],
  ["NET_WIFI", "CONNECTIVITY", "AUTOMATIC", "all", null, "wifi", null, true, 5,
    "Wi-Fi", "Wi-Fi"],
  ["NET_BLUETOOTH", "CONNECTIVITY", "AUTOMATIC", "all", null, "bluetooth", "BLUETOOTH", true, 10,
    "Bluetooth", "Bluetooth"],
  ["BIOMETRIC_AUTH", "BIOMETRIC", "INTERACTIVE", "all", "biometric", null, "BIOMETRIC", true, 10,
    "Face ID / fingerprint", "Face ID / vân tay"],
  ["BATTERY_STATUS", "POWER", "AUTOMATIC", "all", null, "battery", null, true, 1,
    "Battery (system info)", "Pin (thông tin hệ thống)"],
  ["CHARGING_PORT", "POWER", "INTERACTIVE", "all", null, "battery", null, true, 15,
    "Charging port", "Cổng sạc"],
  ["DESKTOP_SYSTEM", "IDENTITY", "AUTOMATIC", "desktop", null, null, null, false, 3,
    "System (CPU, RAM, GPU)", "Cấu hình hệ thống (CPU, RAM, GPU)"],
  ["DESKTOP_CPU", "IDENTITY", "AUTOMATIC", "desktop", null, null, null, true, 1,
    "Processor (CPU)", "Bộ xử lý (CPU)"],
  ["DESKTOP_MEMORY", "IDENTITY", "AUTOMATIC", "desktop", null, null, null, true, 1,
    "Memory (RAM)", "Bộ nhớ RAM"],
  ["DESKTOP_GPU", "IDENTITY", "AUTOMATIC", "desktop", null, null, null, true, 1,
    "Graphics (GPU)", "Card đồ hoạ (GPU)"],
  ["DESKTOP_MEMORY_TEST", "IDENTITY", "AUTOMATIC", "desktop", null, null, null, true, 40,
    "RAM: write / verify test", "RAM: kiểm tra ghi / đọc"],
  ["DESKTOP_GPU_RENDER", "IDENTITY", "AUTOMATIC", "desktop", null, null, null, true, 15,
    "Graphics: render test", "Card đồ hoạ: kiểm tra dựng hình"],
  ["DESKTOP_STRESS", "IDENTITY", "AUTOMATIC", "desktop", null, null, null, true, 70,
    "Load test: CPU + RAM under sustained load", "Kiểm tra tải: CPU + RAM chạy nặng liên tục"],
  ["DESKTOP_STORAGE_IO", "POWER", "AUTOMATIC", "desktop", null, null, null, true, 6,
    "Storage: write / read-back verification", "Ổ lưu trữ: ghi / đọc kiểm chứng"],
  ["DESKTOP_STORAGE", "POWER", "AUTOMATIC", "desktop", null, null, null, true, 3,
    "Storage", "Ổ lưu trữ"],
  ["DESKTOP_STORAGE_HEALTH", "POWER", "AUTOMATIC", "desktop", null, "storage.health", null, true, 2,
    "Storage health (SMART)", "Sức khoẻ ổ lưu trữ (SMART)"],
  ["DESKTOP_BATTERY_HEALTH", "POWER", "AUTOMATIC", "desktop", null, "battery", null, true, 1,
    "Battery health", "Độ chai pin"],
  ["DESKTOP_THERMAL", "POWER", "AUTOMATIC", "desktop", null, "thermal", null, true, 1,
    "Thermal state", "Nhiệt độ / giới hạn nhiệt"],
  ["DESKTOP_DISPLAY_INFO", "DISPLAY", "AUTOMATIC", "desktop", null, null, null, true, 1,
    "Display information", "Thông tin màn hình"],
  ["DESKTOP_DISPLAY_TRUE_TONE", "DISPLAY", "ASSISTED", "MACOS", null, "display.truetone", null, true, 20,
    "Display: True Tone", "Màn hình: True Tone"],
  ["DESKTOP_PARTS_HISTORY", "IDENTITY", "ASSISTED", "MACOS", null, "parts.history", null, true, 30,
    "Parts & service history (Apple)", "Lịch sử linh kiện & sửa chữa (Apple)"],
  ["DESKTOP_ACCOUNT_LOCK", "IDENTITY", "AUTOMATIC", "MACOS", null, "account.lock", null, true, 1,
    "Account lock & device management (Find My / MDM)", "Khoá tài khoản & quản lý thiết bị (Find My / MDM)"],
  ["DESKTOP_KEYBOARD", "BUTTONS", "INTERACTIVE", "desktop", null, null, null, true, 45,
    "Keyboard", "Bàn phím"],
  ["DESKTOP_TRACKPAD", "BUTTONS", "INTERACTIVE", "desktop", null, null, null, true, 15,
    "Pointer: move, click, scroll", "Chuột / trackpad: di chuyển, nhấp, cuộn"],
  ["DESKTOP_TRACKPAD_GESTURE", "BUTTONS", "INTERACTIVE", "desktop", null, "trackpad", null, true, 15,
    "Trackpad gestures", "Trackpad: thao tác đa điểm"],
  ["DESKTOP_TRACKPAD_FORCE", "BUTTONS", "ASSISTED", "MACOS", null, "trackpad.force", null, true, 15,
    "Trackpad: Force Touch & haptic click", "Trackpad: lực nhấn & phản hồi rung"],
  ["DESKTOP_KEYBOARD_BACKLIGHT", "BUTTONS", "ASSISTED", "MACOS", null, "keyboard.backlight", null, true, 20,
    "Keyboard backlight", "Đèn nền bàn phím"],
  ["DESKTOP_PORT_USB", "CONNECTIVITY", "INTERACTIVE", "desktop", null, "port.usb", null, true, 20,
    "USB ports", "Cổng USB"],
  ["DESKTOP_PORT_DISPLAY", "CONNECTIVITY", "INTERACTIVE", "desktop", null, "port.display", null, false, 30,
    "Display output (HDMI / USB-C / Thunderbolt)", "Cổng xuất hình (HDMI / USB-C / Thunderbolt)"],
  ["DESKTOP_PORT_SDCARD", "CONNECTIVITY", "INTERACTIVE", "desktop", null, "port.sdcard", null, true, 20,
    "SD card slot", "Khe thẻ nhớ SD"],
  ["DESKTOP_PORT_AUDIO", "CONNECTIVITY", "INTERACTIVE", "desktop", null, "port.audio", null, true, 20,
    "Headphone jack", "Cổng tai nghe"],
  ["COSMETIC_DESKTOP_DISPLAY", "COSMETIC", "MANUAL", "desktop", null, "display.internal", null, true, 15,
    "Cosmetic: display glass / coating", "Ngoại hình: kính / lớp phủ màn hình"],
  ["COSMETIC_DESKTOP_CHASSIS", "COSMETIC", "MANUAL", "desktop", null, null, null, true, 15,
    "Cosmetic: chassis, corners, bottom", "Ngoại hình: vỏ, góc, mặt đáy"],
  ["COSMETIC_DESKTOP_KEYBOARD", "COSMETIC", "MANUAL", "desktop", null, "portable", null, true, 15,
    "Cosmetic: keyboard, trackpad, palm rest", "Ngoại hình: bàn phím, trackpad, kê tay"],
  ["COSMETIC_DESKTOP_HINGE", "COSMETIC", "MANUAL", "desktop", null, "portable", null, true, 10,
    "Display hinge", "Bản lề màn hình"],
  ["COSMETIC_DESKTOP_PORTS", "COSMETIC", "MANUAL", "desktop", null, null, null, true, 10,
    "Cosmetic: ports, screws, feet", "Ngoại hình: cổng kết nối, ốc, chân đế"],
];

const PLATFORM_SETS = { all: ["IOS", "ANDROID", "MACOS", "WINDOWS"], desktop: ["MACOS", "WINDOWS"], MACOS: ["MACOS"] };

test("catalogue: the 40 MACOS rows against the fixed table", () => {
  const actual = testCatalogue.filter((item) => item.platforms.includes("MACOS"));
  assert.deepEqual(actual.map((item) => item.code), MACOS_ROWS.map((row) => row[0]), "codes in catalogue order");
  for (const [code, section, method, platforms, capability, desktopCapability, permission, standard, seconds, en, vi] of MACOS_ROWS) {
    const item = catalogueItem(code);
    assert.deepEqual(
      {
        section: item.section,
        method: item.method,
        platforms: item.platforms,
        capability: item.capability ?? null,
        desktopCapability: item.desktopCapability ?? null,
        permission: item.permission ?? null,
        standard: item.standard,
        seconds: item.seconds,
        title: item.title,
      },
      { section, method, platforms: PLATFORM_SETS[platforms], capability, desktopCapability, permission, standard, seconds, title: { vi, en } },
      code,
    );
    assert.equal(itemCapability(item, "MACOS"), capability ?? desktopCapability, code);
  }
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
