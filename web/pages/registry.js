// The guided pages that the test runner can start, by test code. Each entry
// is a page function called with (code, finish, handleIntro); it answers
// "done" when a result was recorded or "stop" when the owner left.
//
// Pages register themselves here when their module is loaded. A code that is
// listed in `guidedPageCodes` but whose page has not been registered is
// recorded as not implemented by the runner.

// Every code that has a guided page of its own, with the name of that page.
export const guidedPageCodes = Object.freeze({
  DESKTOP_STRESS: "loadTestPage",
  BIOMETRIC_AUTH: "biometricPage",
  CHARGING_PORT: "chargingPortPage",
  DISPLAY_COLORS: "displayColorsPage",
  AUDIO_SPEAKER: "speakerPage",
  AUDIO_MICROPHONE: "microphonePage",
  CAMERA_FRONT: "frontCameraPage",
  DESKTOP_KEYBOARD: "keyboardPage",
  DESKTOP_TRACKPAD: "pointerPage",
  DESKTOP_TRACKPAD_GESTURE: "gesturePage",
  DESKTOP_TRACKPAD_FORCE: "forceTouchPage",
  DESKTOP_DISPLAY_TRUE_TONE: "trueTonePage",
  DESKTOP_KEYBOARD_BACKLIGHT: "backlightPage",
  DESKTOP_PARTS_HISTORY: "partsHistoryPage",
  NET_ETHERNET: "portPage",
  DESKTOP_PORT_USB: "portPage",
  DESKTOP_PORT_DISPLAY: "portPage",
  DESKTOP_PORT_SDCARD: "portPage",
  DESKTOP_PORT_AUDIO: "portPage",
});

const pages = new Map();
const extras = { cosmeticPage: null, gpuRenderTest: null };

// Registers `page` for every code in `codes` (a code or a list of codes).
export function registerGuidedPage(codes, page) {
  for (const code of [].concat(codes)) {
    if (!Object.hasOwn(guidedPageCodes, code)) throw new Error(`no guided page is planned for ${code}`);
    pages.set(code, page);
  }
}

export function guidedPage(code) {
  return pages.get(code) ?? null;
}

// The cosmetic grading page: (codes or none) => promise of "done" / "stop".
export function registerCosmeticPage(page) {
  extras.cosmeticPage = page;
}

export function cosmeticPageFn() {
  return extras.cosmeticPage;
}

// The GPU render routine: (stage, onProgress) => promise of a render result or null.
export function registerGpuRenderTest(fn) {
  extras.gpuRenderTest = fn;
}

export function gpuRenderTestFn() {
  return extras.gpuRenderTest;
}

// Rules of the test engine that the screens apply but that live with the
// engine: the machine sheet and verdict rows of the dashboard, the Wi-Fi link
// metrics, and the verdicts of the deep tests. The engine registers them at
// start-up; until it has, the dashboard leaves its summaries out and the
// items that need a missing rule are recorded as not implemented.
const ruleNames = Object.freeze([
  "specSheet",
  "verdictRows",
  "wifiLinkMetrics",
  "memoryTestVerdict",
  "storageIoVerdict",
  "gpuRenderVerdict",
  "loadTestVerdict",
]);
const rules = Object.fromEntries(ruleNames.map((name) => [name, null]));

export function registerEngineRules(given) {
  for (const name of ruleNames) {
    if (typeof given?.[name] === "function") rules[name] = given[name];
  }
}

// The registered rule of that name, or null.
export function engineRule(name) {
  return rules[name] ?? null;
}
