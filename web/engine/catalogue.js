// Result vocabulary and the test catalogue.
//
// Constant data shared by every rule of the check: the result statuses, the
// fingerprint outcomes, the cosmetic grades, the engine tag and the catalogue
// of test codes. Nothing here keeps state or can fail.

/** Result statuses, in their fixed order. */
export const resultStatuses = Object.freeze([
  "PASS",
  "FAIL",
  "MANUAL_REVIEW",
  "UNSUPPORTED",
  "PERMISSION_DENIED",
  "NOT_TESTED",
  "INCONCLUSIVE",
]);

/** Values the metric `outcome` of BIOMETRIC_AUTH may take. */
export const biometricOutcomes = Object.freeze([
  "SUPPORTED",
  "AUTH_SUCCESS",
  "AUTH_FAILED",
  "NOT_ENROLLED",
  "LOCKED_OUT",
  "UNAVAILABLE",
  "CANCELLED",
]);

/** Cosmetic grades, best first (also the order of the grade buttons). */
export const cosmeticGrades = Object.freeze([
  "PRISTINE",
  "LIGHT_WEAR",
  "MODERATE_WEAR",
  "HEAVY_WEAR",
  "CRACKED",
  "DAMAGED",
]);

/**
 * Version of the check rules. Sent when a session is created and compared by
 * the session store: a stored session with another version is stale. Every
 * place that sends or compares the tag must use this one constant.
 */
export const engineVersionTag = "mv-diag-1.4.0";

export const platformNames = Object.freeze(["IOS", "ANDROID", "MACOS", "WINDOWS"]);

export const sectionNames = Object.freeze([
  "IDENTITY",
  "COSMETIC",
  "CONNECTIVITY",
  "BUTTONS",
  "POWER",
  "SENSORS",
  "CAMERA",
  "DISPLAY",
  "AUDIO",
  "BIOMETRIC",
  "HAPTICS",
]);

export const methodNames = Object.freeze(["AUTOMATIC", "INTERACTIVE", "ASSISTED", "MANUAL"]);

export const permissionNames = Object.freeze([
  "CAMERA",
  "MICROPHONE",
  "MOTION",
  "BLUETOOTH",
  "LOCATION",
  "BIOMETRIC",
]);

const ALL = Object.freeze(["IOS", "ANDROID", "MACOS", "WINDOWS"]);
const MOBILE = Object.freeze(["IOS", "ANDROID"]);
const ANDROID_ONLY = Object.freeze(["ANDROID"]);
const DESKTOP = Object.freeze(["MACOS", "WINDOWS"]);
const MACOS_ONLY = Object.freeze(["MACOS"]);
const WINDOWS_ONLY = Object.freeze(["WINDOWS"]);

// Builds one CatalogueItem with its members in the fixed order; optional
// members that are not given are left out of the record altogether.
function item(code, section, method, platforms, opts, standard, seconds, en, vi) {
  const row = { code, section, method, platforms };
  if (opts.capability) row.capability = opts.capability;
  if (opts.desktopCapability) row.desktopCapability = opts.desktopCapability;
  if (opts.permission) row.permission = opts.permission;
  row.standard = standard;
  row.seconds = seconds;
  row.title = Object.freeze({ vi, en });
  return Object.freeze(row);
}

// Items of the other platforms. No screen of this application runs them; the
// catalogue keeps them so the same rules can describe those plans. They carry
// what the validator and the dashboard read (section, method, permission) and
// show their code as title.
function foreign(code, section, method, platforms, opts = {}) {
  return item(code, section, method, platforms, opts, false, 0, code, code);
}

const NONE = {};
const dc = (desktopCapability) => ({ desktopCapability });

/** The 68 catalogue items, in catalogue order. */
export const testCatalogue = Object.freeze([
  item("IDENTITY_MODEL", "IDENTITY", "AUTOMATIC", ALL, NONE, true, 1, "Model identification", "Nhận diện model"),
  foreign("IDENTITY_IMEI", "IDENTITY", "AUTOMATIC", MOBILE),
  item("DISPLAY_COLORS", "DISPLAY", "ASSISTED", ALL, dc("display.internal"), true, 25,
    "Display: dead pixels, lines, discoloration", "Màn hình: điểm chết, sọc, ố màu"),
  foreign("DISPLAY_TOUCH_GRID", "DISPLAY", "INTERACTIVE", MOBILE),
  foreign("DISPLAY_MULTITOUCH", "DISPLAY", "INTERACTIVE", MOBILE),
  item("CAMERA_FRONT", "CAMERA", "ASSISTED", ALL, { capability: "camera.front", permission: "CAMERA" }, true, 8,
    "Front camera", "Camera trước"),
  foreign("CAMERA_REAR_MAIN", "CAMERA", "ASSISTED", MOBILE, { permission: "CAMERA" }),
  foreign("CAMERA_REAR_ULTRAWIDE", "CAMERA", "ASSISTED", MOBILE, { permission: "CAMERA" }),
  foreign("CAMERA_REAR_TELEPHOTO", "CAMERA", "ASSISTED", MOBILE, { permission: "CAMERA" }),
  foreign("CAMERA_FLASH", "CAMERA", "ASSISTED", MOBILE, { permission: "CAMERA" }),
  item("AUDIO_MICROPHONE", "AUDIO", "AUTOMATIC", ALL, { desktopCapability: "audio.input", permission: "MICROPHONE" }, true, 8,
    "Microphone", "Micro"),
  item("AUDIO_SPEAKER", "AUDIO", "ASSISTED", ALL, dc("audio.output"), true, 10, "Loudspeaker", "Loa ngoài"),
  foreign("AUDIO_EARPIECE", "AUDIO", "ASSISTED", MOBILE),
  foreign("HAPTICS_VIBRATION", "HAPTICS", "ASSISTED", MOBILE),
  foreign("SENSOR_ACCELEROMETER", "SENSORS", "INTERACTIVE", MOBILE, { permission: "MOTION" }),
  foreign("SENSOR_GYROSCOPE", "SENSORS", "INTERACTIVE", MOBILE, { permission: "MOTION" }),
  foreign("SENSOR_MAGNETOMETER", "SENSORS", "INTERACTIVE", MOBILE, { permission: "MOTION" }),
  foreign("SENSOR_PROXIMITY", "SENSORS", "INTERACTIVE", MOBILE),
  foreign("SENSOR_BAROMETER", "SENSORS", "AUTOMATIC", MOBILE),
  foreign("SENSOR_LIGHT", "SENSORS", "INTERACTIVE", ANDROID_ONLY),
  item("NET_WIFI", "CONNECTIVITY", "AUTOMATIC", ALL, dc("wifi"), true, 5, "Wi-Fi", "Wi-Fi"),
  item("NET_BLUETOOTH", "CONNECTIVITY", "AUTOMATIC", ALL, { desktopCapability: "bluetooth", permission: "BLUETOOTH" }, true, 10,
    "Bluetooth", "Bluetooth"),
  foreign("NET_CELLULAR", "CONNECTIVITY", "AUTOMATIC", MOBILE),
  foreign("NET_GPS", "CONNECTIVITY", "AUTOMATIC", MOBILE, { permission: "LOCATION" }),
  foreign("NET_NFC", "CONNECTIVITY", "AUTOMATIC", ANDROID_ONLY),
  foreign("NET_ETHERNET", "CONNECTIVITY", "INTERACTIVE", WINDOWS_ONLY, dc("ethernet")),
  item("BIOMETRIC_AUTH", "BIOMETRIC", "INTERACTIVE", ALL, { capability: "biometric", permission: "BIOMETRIC" }, true, 10,
    "Face ID / fingerprint", "Face ID / vân tay"),
  foreign("BUTTON_VOLUME_UP", "BUTTONS", "INTERACTIVE", MOBILE),
  foreign("BUTTON_VOLUME_DOWN", "BUTTONS", "INTERACTIVE", MOBILE),
  foreign("BUTTON_POWER", "BUTTONS", "INTERACTIVE", MOBILE),
  item("BATTERY_STATUS", "POWER", "AUTOMATIC", ALL, dc("battery"), true, 1, "Battery (system info)", "Pin (thông tin hệ thống)"),
  item("CHARGING_PORT", "POWER", "INTERACTIVE", ALL, dc("battery"), true, 15, "Charging port", "Cổng sạc"),
  item("DESKTOP_SYSTEM", "IDENTITY", "AUTOMATIC", DESKTOP, NONE, false, 3,
    "System (CPU, RAM, GPU)", "Cấu hình hệ thống (CPU, RAM, GPU)"),
  item("DESKTOP_CPU", "IDENTITY", "AUTOMATIC", DESKTOP, NONE, true, 1, "Processor (CPU)", "Bộ xử lý (CPU)"),
  item("DESKTOP_MEMORY", "IDENTITY", "AUTOMATIC", DESKTOP, NONE, true, 1, "Memory (RAM)", "Bộ nhớ RAM"),
  item("DESKTOP_GPU", "IDENTITY", "AUTOMATIC", DESKTOP, NONE, true, 1, "Graphics (GPU)", "Card đồ hoạ (GPU)"),
  item("DESKTOP_MEMORY_TEST", "IDENTITY", "AUTOMATIC", DESKTOP, NONE, true, 40,
    "RAM: write / verify test", "RAM: kiểm tra ghi / đọc"),
  item("DESKTOP_GPU_RENDER", "IDENTITY", "AUTOMATIC", DESKTOP, NONE, true, 15,
    "Graphics: render test", "Card đồ hoạ: kiểm tra dựng hình"),
  item("DESKTOP_STRESS", "IDENTITY", "AUTOMATIC", DESKTOP, NONE, true, 70,
    "Load test: CPU + RAM under sustained load", "Kiểm tra tải: CPU + RAM chạy nặng liên tục"),
  item("DESKTOP_STORAGE_IO", "POWER", "AUTOMATIC", DESKTOP, NONE, true, 6,
    "Storage: write / read-back verification", "Ổ lưu trữ: ghi / đọc kiểm chứng"),
  item("DESKTOP_STORAGE", "POWER", "AUTOMATIC", DESKTOP, NONE, true, 3, "Storage", "Ổ lưu trữ"),
  item("DESKTOP_STORAGE_HEALTH", "POWER", "AUTOMATIC", DESKTOP, dc("storage.health"), true, 2,
    "Storage health (SMART)", "Sức khoẻ ổ lưu trữ (SMART)"),
  item("DESKTOP_BATTERY_HEALTH", "POWER", "AUTOMATIC", DESKTOP, dc("battery"), true, 1, "Battery health", "Độ chai pin"),
  item("DESKTOP_THERMAL", "POWER", "AUTOMATIC", DESKTOP, dc("thermal"), true, 1,
    "Thermal state", "Nhiệt độ / giới hạn nhiệt"),
  item("DESKTOP_DISPLAY_INFO", "DISPLAY", "AUTOMATIC", DESKTOP, NONE, true, 1, "Display information", "Thông tin màn hình"),
  item("DESKTOP_DISPLAY_TRUE_TONE", "DISPLAY", "ASSISTED", MACOS_ONLY, dc("display.truetone"), true, 20,
    "Display: True Tone", "Màn hình: True Tone"),
  item("DESKTOP_PARTS_HISTORY", "IDENTITY", "ASSISTED", MACOS_ONLY, dc("parts.history"), true, 30,
    "Parts & service history (Apple)", "Lịch sử linh kiện & sửa chữa (Apple)"),
  item("DESKTOP_ACCOUNT_LOCK", "IDENTITY", "AUTOMATIC", MACOS_ONLY, dc("account.lock"), true, 1,
    "Account lock & device management (Find My / MDM)", "Khoá tài khoản & quản lý thiết bị (Find My / MDM)"),
  item("DESKTOP_KEYBOARD", "BUTTONS", "INTERACTIVE", DESKTOP, NONE, true, 45, "Keyboard", "Bàn phím"),
  item("DESKTOP_TRACKPAD", "BUTTONS", "INTERACTIVE", DESKTOP, NONE, true, 15,
    "Pointer: move, click, scroll", "Chuột / trackpad: di chuyển, nhấp, cuộn"),
  item("DESKTOP_TRACKPAD_GESTURE", "BUTTONS", "INTERACTIVE", DESKTOP, dc("trackpad"), true, 15,
    "Trackpad gestures", "Trackpad: thao tác đa điểm"),
  item("DESKTOP_TRACKPAD_FORCE", "BUTTONS", "ASSISTED", MACOS_ONLY, dc("trackpad.force"), true, 15,
    "Trackpad: Force Touch & haptic click", "Trackpad: lực nhấn & phản hồi rung"),
  item("DESKTOP_KEYBOARD_BACKLIGHT", "BUTTONS", "ASSISTED", MACOS_ONLY, dc("keyboard.backlight"), true, 20,
    "Keyboard backlight", "Đèn nền bàn phím"),
  item("DESKTOP_PORT_USB", "CONNECTIVITY", "INTERACTIVE", DESKTOP, dc("port.usb"), true, 20, "USB ports", "Cổng USB"),
  item("DESKTOP_PORT_DISPLAY", "CONNECTIVITY", "INTERACTIVE", DESKTOP, dc("port.display"), false, 30,
    "Display output (HDMI / USB-C / Thunderbolt)", "Cổng xuất hình (HDMI / USB-C / Thunderbolt)"),
  item("DESKTOP_PORT_SDCARD", "CONNECTIVITY", "INTERACTIVE", DESKTOP, dc("port.sdcard"), true, 20,
    "SD card slot", "Khe thẻ nhớ SD"),
  item("DESKTOP_PORT_AUDIO", "CONNECTIVITY", "INTERACTIVE", DESKTOP, dc("port.audio"), true, 20,
    "Headphone jack", "Cổng tai nghe"),
  foreign("COSMETIC_FRONT_GLASS", "COSMETIC", "MANUAL", MOBILE),
  foreign("COSMETIC_FRAME", "COSMETIC", "MANUAL", MOBILE),
  foreign("COSMETIC_BACK", "COSMETIC", "MANUAL", MOBILE),
  foreign("COSMETIC_CAMERA_LENS", "COSMETIC", "MANUAL", MOBILE),
  foreign("COSMETIC_PORTS_BUTTONS", "COSMETIC", "MANUAL", MOBILE),
  foreign("COSMETIC_LIQUID", "COSMETIC", "MANUAL", MOBILE),
  item("COSMETIC_DESKTOP_DISPLAY", "COSMETIC", "MANUAL", DESKTOP, dc("display.internal"), true, 15,
    "Cosmetic: display glass / coating", "Ngoại hình: kính / lớp phủ màn hình"),
  item("COSMETIC_DESKTOP_CHASSIS", "COSMETIC", "MANUAL", DESKTOP, NONE, true, 15,
    "Cosmetic: chassis, corners, bottom", "Ngoại hình: vỏ, góc, mặt đáy"),
  item("COSMETIC_DESKTOP_KEYBOARD", "COSMETIC", "MANUAL", DESKTOP, dc("portable"), true, 15,
    "Cosmetic: keyboard, trackpad, palm rest", "Ngoại hình: bàn phím, trackpad, kê tay"),
  item("COSMETIC_DESKTOP_HINGE", "COSMETIC", "MANUAL", DESKTOP, dc("portable"), true, 10,
    "Display hinge", "Bản lề màn hình"),
  item("COSMETIC_DESKTOP_PORTS", "COSMETIC", "MANUAL", DESKTOP, NONE, true, 10,
    "Cosmetic: ports, screws, feet", "Ngoại hình: cổng kết nối, ốc, chân đế"),
]);

// Built once; a Map so that codes such as "constructor" or "__proto__" never
// resolve to something inherited.
const byCode = new Map(testCatalogue.map((row) => [row.code, row]));

/** The catalogue item whose code equals `code` exactly, or null. */
export function catalogueItem(code) {
  if (typeof code !== "string") return null;
  return byCode.get(code) ?? null;
}

/**
 * The capability that decides whether `item` applies on `platform`: its own
 * `capability` on every platform, else its `desktopCapability` on the desktop
 * platforms, else null.
 */
export function itemCapability(item, platform) {
  if (!item) return null;
  if (item.capability) return item.capability;
  if (item.desktopCapability && (platform === "MACOS" || platform === "WINDOWS")) {
    return item.desktopCapability;
  }
  return null;
}

/** The item's title in `locale` ("vi" or "en"), or the code itself when the catalogue lacks it. */
export function itemTitle(code, locale) {
  const row = catalogueItem(code);
  if (!row) return String(code);
  return row.title[locale === "en" ? "en" : "vi"];
}
