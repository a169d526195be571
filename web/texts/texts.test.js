import { test } from "node:test";
import assert from "node:assert/strict";

import {
  localizedTexts,
  supportedLocales,
  textsFor,
  labelOrCode,
  labelOrEmpty,
  formatMoney,
  fillPlaceholders,
  groupNumber,
} from "./index.js";

const { vi, en } = localizedTexts;

// Every leaf of a table as [dotted path, value], in the table's own order.
function leaves(node, prefix = "") {
  const out = [];
  for (const [key, value] of Object.entries(node)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (value !== null && typeof value === "object") out.push(...leaves(value, path));
    else out.push([path, value]);
  }
  return out;
}

function at(table, path) {
  return path.split(".").reduce((node, key) => node?.[key], table);
}

// Leaves that sit directly in a group (nested groups are counted apart).
function ownLeafCount(table, group) {
  const node = group === "" ? table : at(table, group);
  return Object.values(node).filter((v) => v === null || typeof v !== "object").length;
}

const FUNCTION_PATHS = [
  "sessionEnded",
  "remaining",
  "v2.progress",
  "v2.elapsed",
  "v2.busyElapsed",
  "v2.loadProgress",
  "v2.keyboardOptionalCount",
  "v2.keyboardFnAsk",
  "v2.fingersNow",
  "v2.forceAt",
  "v2.verdict.loadDetail",
  "v2.verdict.ioDetail",
  "v2.verdict.ramDetail",
  "v2.verdict.gpuDetail",
  "v2.verdict.devices",
  "v2.verdict.speedLimit",
  "v2.spec.cores",
  "v2.spec.slot",
  "v2.spec.batteryHours",
  "v2.spec.batteryMade",
  "t.chargingLeft",
].sort();

test("both languages hold the same key paths in the same order, with the same kind of leaf", () => {
  const viLeaves = leaves(vi);
  const enLeaves = leaves(en);
  assert.deepEqual(
    enLeaves.map(([p, v]) => [p, typeof v]),
    viLeaves.map(([p, v]) => [p, typeof v]),
  );
  assert.deepEqual(supportedLocales, ["vi", "en"]);
  assert.deepEqual(Object.keys(localizedTexts), ["vi", "en"]);
});

test("each table has 330 leaves: 309 texts and 21 formatting functions", () => {
  for (const table of [vi, en]) {
    const all = leaves(table);
    assert.equal(all.length, 330);
    assert.equal(all.filter(([, v]) => typeof v === "string").length, 309);
    const fns = all.filter(([, v]) => typeof v === "function").map(([p]) => p);
    assert.deepEqual(fns.sort(), FUNCTION_PATHS);
    // nothing but texts and functions
    assert.equal(all.filter(([, v]) => typeof v !== "string" && typeof v !== "function").length, 0);
  }
});

test("group sizes", () => {
  const expected = {
    "": 37,
    request: 47,
    "request.methods": 2,
    "request.errors": 5,
    "request.offerClosed": 2,
    statuses: 7,
    v2: 126,
    "v2.verdict": 21,
    "v2.spec": 32,
    "v2.groups": 4,
    "v2.methods": 4,
    "v2.portIntro": 5,
    "v2.grades": 6,
    "v2.forceCorner": 4,
    t: 28,
  };
  for (const table of [vi, en]) {
    for (const [group, count] of Object.entries(expected)) {
      assert.equal(ownLeafCount(table, group), count, `group "${group}"`);
    }
  }
});

test("code-keyed groups carry exactly the system's codes", () => {
  for (const table of [vi, en]) {
    assert.deepEqual(Object.keys(table.statuses), [
      "PASS", "FAIL", "MANUAL_REVIEW", "UNSUPPORTED", "PERMISSION_DENIED", "NOT_TESTED", "INCONCLUSIVE",
    ]);
    assert.deepEqual(Object.keys(table.v2.groups), ["AUTO", "GUIDED", "PORTS", "COSMETIC"]);
    assert.deepEqual(Object.keys(table.v2.methods), [
      "AUTO_VERIFIED", "ASSISTED_VERIFIED", "MANUAL_CONFIRMED", "SERVER_VERIFIED",
    ]);
    assert.deepEqual(Object.keys(table.v2.grades), [
      "PRISTINE", "LIGHT_WEAR", "MODERATE_WEAR", "HEAVY_WEAR", "CRACKED", "DAMAGED",
    ]);
    assert.deepEqual(Object.keys(table.v2.forceCorner), ["TL", "TR", "BL", "BR"]);
    assert.deepEqual(Object.keys(table.v2.portIntro).sort(), [
      "DESKTOP_PORT_AUDIO", "DESKTOP_PORT_DISPLAY", "DESKTOP_PORT_SDCARD", "DESKTOP_PORT_USB", "NET_ETHERNET",
    ]);
    assert.deepEqual(Object.keys(table.request.methods), ["IN_STORE", "ON_SITE"]);
    assert.deepEqual(Object.keys(table.request.errors), [
      "NAME_REQUIRED", "PHONE_INVALID", "METHOD_REQUIRED", "ADDRESS_REQUIRED", "CONSENT_REQUIRED",
    ]);
    assert.deepEqual(Object.keys(table.request.offerClosed), ["CANCELLED", "REJECTED"]);
  }
});

test("every text is non-empty and trimmed; only the four offer texts carry {placeholders}", () => {
  for (const table of [vi, en]) {
    const withBraces = [];
    for (const [path, value] of leaves(table)) {
      if (typeof value !== "string") continue;
      assert.ok(value.length > 0, `${path} is empty`);
      assert.equal(value, value.trim(), `${path} has outer blanks`);
      assert.ok(!value.includes("undefined"), `${path}`);
      if (/\{[A-Za-z]+\}/.test(value)) withBraces.push(`${path}:${value.match(/\{[A-Za-z]+\}/g).join("")}`);
    }
    assert.deepEqual(withBraces, [
      "request.offerValid:{time}",
      "request.offerAccepted:{amount}",
      "request.offerExpired:{amount}",
      "request.offerDeclined:{amount}",
    ]);
  }
});

test("fixed wording: labels, diacritics and the non-breaking hyphen", () => {
  assert.equal(vi.v2.spec.wifi, "Wi\u2011Fi");
  assert.equal(en.v2.spec.wifi, "Wi\u2011Fi");
  assert.deepEqual(Object.values(vi.statuses), [
    "Đạt", "Lỗi", "Cần xem lại", "Không hỗ trợ", "Không cấp quyền", "Bỏ qua", "Chưa kết luận",
  ]);
  assert.equal(vi.v2.spec.findMyOn, "Find My (Khoá kích hoạt) ĐANG BẬT");
  assert.equal(en.needsInspection, "Staff inspection needed");
  assert.equal(vi.error, "Đã có lỗi");
  assert.equal(en.v2.busySlow, "The computer is answering slowly — the app is still working, please wait.");
  // the unread banner names the refresh button and the inconclusive label as shown elsewhere
  for (const table of [vi, en]) {
    assert.ok(table.v2.unread.includes(`"${table.v2.refresh}"`));
    assert.ok(table.v2.unread.includes(`"${table.statuses.INCONCLUSIVE}"`));
    assert.ok(table.sessionEnded("X").includes(`"${table.start}"`));
    assert.match(table.request.phoneHint, /^(Ví dụ|For example): 0\d{3} \d{3} \d{3}$/);
  }
});

test("formatting functions: the rules at their edges", () => {
  const cases = [
    // [table, path, args, expected]
    [en, "v2.verdict.ramDetail", [1024, 3, 0], "1.0 GB · 3 write/verify passes · 0 errors"],
    [en, "v2.verdict.ramDetail", [1023, 1, 2], "1023 MB · 1 write/verify passes · 2 errors"],
    [vi, "v2.verdict.ramDetail", [6144, 2, 0], "6.0 GB · 2 lượt ghi/đọc · 0 lỗi"],
    [vi, "v2.verdict.ramDetail", [1536, 2, 0], "1.5 GB · 2 lượt ghi/đọc · 0 lỗi"],
    [en, "v2.spec.batteryHours", [12345, null], "battery in use for 12,345 h"],
    [vi, "v2.spec.batteryHours", [12345, undefined], "pin đã hoạt động 12.345 giờ"],
    [en, "v2.spec.batteryHours", [8766, { years: 1, months: 0 }], "battery in use for 8,766 h (≈ 1 y 0 m)"],
    [vi, "v2.spec.batteryHours", [3000, { years: 0, months: 4 }], "pin đã hoạt động 3.000 giờ (≈ 4 tháng)"],
    [vi, "v2.spec.batteryHours", [20000, { years: 2, months: 3 }], "pin đã hoạt động 20.000 giờ (≈ 2 năm 3 tháng)"],
    [en, "v2.fingersNow", [1], "The trackpad sees 1 finger — exactly 2 are needed"],
    [en, "v2.fingersNow", [3], "The trackpad sees 3 fingers — exactly 2 are needed"],
    [en, "v2.fingersNow", [2], "The trackpad sees 2 fingers — pinch / spread or swipe sideways"],
    [en, "v2.fingersNow", [0], "Put TWO fingers on the trackpad"],
    [vi, "v2.fingersNow", [0], "Đặt HAI ngón tay lên trackpad"],
    [vi, "v2.fingersNow", [1], "Trackpad đang thấy 1 ngón — cần đúng 2 ngón"],
    [vi, "v2.fingersNow", [2], "Trackpad đang thấy 2 ngón — chụm / mở hoặc vuốt ngang"],
    [en, "v2.verdict.speedLimit", [100], "CPU not throttled for heat"],
    [en, "v2.verdict.speedLimit", [99], "CPU limited to 99%"],
    [vi, "v2.verdict.speedLimit", [100], "CPU không bị giảm tốc vì nhiệt"],
    [vi, "v2.verdict.speedLimit", [99], "CPU bị giảm tốc còn 99%"],
    [en, "v2.elapsed", [125], "tested for 2 min 5 s"],
    [vi, "v2.elapsed", [125], "đã kiểm tra 2 phút 5 giây"],
    [en, "v2.elapsed", [59], "tested for 0 min 59 s"],
    [en, "v2.elapsed", [3600], "tested for 60 min 0 s"],
    [en, "v2.verdict.loadDetail", [8, 65, 0, null], "8 threads · 65 s · 0 errors"],
    [en, "v2.verdict.loadDetail", [8, 65, 1, 0], "8 threads · 65 s · 1 errors · work rate down 0%"],
    [vi, "v2.verdict.loadDetail", [6, 65, 0, 12.5], "6 luồng · 65 giây · 0 lỗi · hiệu năng giảm 12.5%"],
    [en, "v2.verdict.ioDetail", [256, 1834.6, 2410.2], "256 MB identical · write 1835 · read 2410 MB/s"],
    [en, "v2.verdict.ioDetail", [256, 1834.6, null], "256 MB identical"],
    [vi, "v2.verdict.ioDetail", [64, 512.4, 700.5], "64 MB khớp · ghi 512 · đọc 701 MB/s"],
    [en, "v2.verdict.gpuDetail", ["Apple M1", 240, 0], "Apple M1 · 240 frames · 0 pixel errors"],
    [vi, "v2.verdict.devices", [3], "thấy 3 thiết bị"],
    [en, "v2.spec.cores", [4, 8], "4 cores / 8 threads"],
    [en, "v2.spec.cores", [0, 8], "8 threads"],
    [vi, "v2.spec.cores", [undefined, 8], "8 luồng"],
    [vi, "v2.spec.slot", [2], "Thanh 2"],
    [en, "v2.spec.slot", [1], "Module 1"],
    [en, "v2.spec.batteryMade", ["2021-03-14"], "made 2021-03-14"],
    [en, "v2.progress", [3, 12], "3/12 done"],
    [vi, "v2.progress", [3, 12], "Đã xong 3/12"],
    [en, "v2.busyElapsed", [3], "Waited 3 s."],
    [en, "v2.keyboardOptionalCount", [1, 4], "extra keys 1/4"],
    [en, "v2.loadProgress", [42, 6, 0], "42 s left · 6 threads running · 0 errors"],
    [en, "v2.forceAt", ["Top left"], "Click, then force click at: Top left"],
    [vi, "t.chargingLeft", [12], "còn 12 giây"],
    [en, "remaining", [3], "3 test(s) left"],
    [vi, "remaining", [3], "Còn 3 bài chưa làm"],
    [
      en,
      "v2.keyboardFnAsk",
      ["F5, F11"],
      "Do F5, F11 do their macOS function (e.g. F11 shows the desktop, F1/F2 change brightness, F10–F12 change volume)?",
    ],
    [
      en,
      "sessionEnded",
      ["AB12CD34"],
      'Session AB12CD34 has ended (expired, or created by an older version of the app). Press "Check my computer" to start a new session.',
    ],
    [
      vi,
      "sessionEnded",
      ["AB12CD34"],
      'Phiên AB12CD34 đã kết thúc (hết hạn, hoặc được tạo bằng bản ứng dụng cũ). Hãy bấm "Tự kiểm tra máy của tôi" để bắt đầu phiên mới.',
    ],
  ];
  for (const [table, path, args, expected] of cases) {
    assert.equal(at(table, path)(...args), expected, `${table === vi ? "vi" : "en"} ${path}(${JSON.stringify(args)})`);
  }
});

test("money: the vi-VN grouped amount, a plain space and the dong sign, in both languages", () => {
  assert.equal(formatMoney(12500000), "12.500.000 ₫");
  assert.equal(formatMoney(15000000), "15.000.000 ₫");
  assert.equal(formatMoney(999), "999 ₫");
  assert.equal(formatMoney(0), "0 ₫");
  assert.equal(formatMoney("12000000"), "12.000.000 ₫");
  // a missing or broken amount never prints as "NaN ₫"
  assert.equal(formatMoney(null), "—");
  assert.equal(formatMoney(undefined), "—");
  assert.equal(formatMoney(Number.NaN), "—");
  assert.equal(formatMoney("abc"), "—");
  assert.equal(groupNumber(12345, "vi-VN"), "12.345");
  assert.equal(groupNumber(12345, "en-US"), "12,345");
});

test("placeholders are filled by name, and removed when their value is missing", () => {
  assert.equal(fillPlaceholders(en.request.offerAccepted, { amount: "12.000.000 ₫" }), "You accepted the price of 12.000.000 ₫.");
  assert.equal(fillPlaceholders(vi.request.offerValid, { time: "00:30 02/05/2024" }), "Hiệu lực đến 00:30 02/05/2024");
  assert.equal(fillPlaceholders(en.request.offerExpired, {}), "The offer of  has expired.");
  assert.equal(fillPlaceholders(en.request.offerExpired, { amount: null }), "The offer of  has expired.");
  assert.equal(fillPlaceholders("{a}-{b}-{a}", { a: 0, b: "x" }), "0-x-0");
  // inherited names are not values
  assert.equal(fillPlaceholders("{constructor}", {}), "");
});

test("labels looked up by code fall back to the code, or to nothing where asked", () => {
  assert.equal(labelOrCode(en.statuses, "PASS"), "Pass");
  assert.equal(labelOrCode(vi.v2.groups, "COSMETIC"), "Ngoại hình");
  assert.equal(labelOrCode(en.statuses, "NEW_SERVER_STATUS"), "NEW_SERVER_STATUS");
  assert.equal(labelOrCode(en.v2.methods, "toString"), "toString");
  assert.equal(labelOrCode(en.v2.groups, undefined), "");
  assert.equal(labelOrEmpty(en.v2.portIntro, "DESKTOP_PORT_USB"), en.v2.portIntro.DESKTOP_PORT_USB);
  assert.equal(labelOrEmpty(en.v2.portIntro, "DESKTOP_PORT_FIREWIRE"), "");
  assert.equal(labelOrEmpty(en.v2.portIntro, "hasOwnProperty"), "");
});

test("language choice of the table and read-only tables", () => {
  assert.equal(textsFor("en"), en);
  assert.equal(textsFor("vi"), vi);
  assert.equal(textsFor("fr"), vi);
  assert.equal(textsFor(undefined), vi);
  assert.ok(Object.isFrozen(vi) && Object.isFrozen(en.v2.spec) && Object.isFrozen(localizedTexts));
  // module code is strict, so writing to a frozen table throws
  assert.throws(() => {
    en.statuses.PASS = "x";
  }, TypeError);
});
