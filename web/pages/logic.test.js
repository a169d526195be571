// The pure rules behind the screens.
import { test } from "node:test";
import assert from "node:assert/strict";
import { localizedTexts } from "../texts/index.js";
import {
  errorText,
  resultOf,
  bluetoothFields,
  systemFields,
  orderCodes,
  loadSecondsLeft,
  countByStatus,
  estimateText,
  qrPathData,
  linkToken,
} from "./logic.js";

const en = localizedTexts.en;

test("error text of rejection texts and errors", () => {
  assert.equal(errorText("TIMEOUT"), "TIMEOUT");
  assert.equal(errorText(new Error("boom")), "boom");
  assert.equal(errorText(42), "42");
});

test("result fields keep the result order and leave unset optional members out", () => {
  const r = resultOf("X", "s", "c", { metrics: { a: 1 }, status: "PASS", reasonCode: undefined, confirmedBy: "USER" });
  assert.deepEqual(Object.keys(r), ["testCode", "startedAt", "completedAt", "status", "confirmedBy", "metrics"]);
  assert.deepEqual(resultOf("X", "s", "c", { status: "NOT_TESTED" }).metrics, {});
});

test("Bluetooth scan outcomes", () => {
  const scan = (error, devicesFound = 0) => ({ supported: true, devicesFound, durationMs: 6000, error });
  const cases = [
    [scan(null, 1), "PASS", undefined, undefined, true],
    [scan(null, 0), "INCONCLUSIVE", "NO_BLE_DEVICE_FOUND", undefined, true],
    [scan("UNAUTHORIZED", 3), "PERMISSION_DENIED", "BLUETOOTH_PERMISSION_DENIED", "DENIED", true],
    [scan("POWERED_OFF"), "INCONCLUSIVE", "BLUETOOTH_OFF", undefined, false],
    [scan("NO_STATE"), "INCONCLUSIVE", "BLUETOOTH_PERMISSION_NOT_ANSWERED", undefined, true],
  ];
  for (const [input, status, reason, permission, poweredOn] of cases) {
    const f = bluetoothFields(input);
    assert.equal(f.status, status);
    assert.equal(f.reasonCode, reason);
    assert.equal(f.permissionState, permission);
    assert.deepEqual(f.metrics, {
      poweredOn,
      devicesFound: input.devicesFound,
      source: "LE_SCAN",
      scanMs: 6000,
      scanError: input.error,
    });
  }
});

test("system item: read from the report, at most four GPU names", () => {
  const report = {
    identity: { value: { osName: "macOS", osVersion: "14.5" }, error: null },
    cpu: { value: { brand: "Apple M2", logicalCores: 8 }, error: null },
    memory: { value: { totalBytes: 17179869184 }, error: null },
    gpu: { value: ["a", "b", "c", "d", "e"].map((name) => ({ name })), error: null },
  };
  assert.deepEqual(systemFields(report), {
    status: "PASS",
    metrics: {
      cpuBrand: "Apple M2",
      cpuCores: 8,
      memoryBytes: 17179869184,
      gpus: ["a", "b", "c", "d"],
      osName: "macOS",
      osVersion: "14.5",
    },
  });
  const noIdentity = { ...report, identity: { value: null, error: "TIMEOUT" }, gpu: { value: null, error: "TIMEOUT" } };
  assert.deepEqual(systemFields(noIdentity).metrics.gpus, []);
  assert.equal(systemFields(noIdentity).metrics.osName, "");
  assert.deepEqual(systemFields({ ...report, memory: { value: null, error: "TIMEOUT" } }), {
    status: "INCONCLUSIVE",
    reasonCode: "NOT_READ",
    metrics: {},
  });
});

test("queue order: not applicable first, then AUTO, GUIDED, PORTS, COSMETIC, stable among equals", () => {
  const codes = [
    "COSMETIC_DESKTOP_CHASSIS",
    "DESKTOP_PORT_USB",
    "DESKTOP_KEYBOARD",
    "DESKTOP_CPU",
    "AUDIO_MICROPHONE",
    "BIOMETRIC_AUTH",
    "DESKTOP_MEMORY",
    "DESKTOP_STRESS",
  ];
  const applicable = (code) => code !== "BIOMETRIC_AUTH";
  assert.deepEqual(orderCodes(codes, applicable), [
    "BIOMETRIC_AUTH",
    "DESKTOP_CPU",
    "DESKTOP_MEMORY",
    "DESKTOP_STRESS",
    "DESKTOP_KEYBOARD",
    "AUDIO_MICROPHONE",
    "DESKTOP_PORT_USB",
    "COSMETIC_DESKTOP_CHASSIS",
  ]);
});

test("load seconds left round up and never drop below 1", () => {
  assert.equal(loadSecondsLeft(0, 65000), 65);
  assert.equal(loadSecondsLeft(20001, 65000), 45);
  assert.equal(loadSecondsLeft(64999, 65000), 1);
  assert.equal(loadSecondsLeft(70000, 65000), 1);
});

test("status counts follow the first occurrence along the ledger", () => {
  const latest = new Map([
    ["A", { status: "PASS" }],
    ["B", { status: "FAIL" }],
    ["C", { status: "PASS" }],
    ["D", { status: "NOT_TESTED" }],
  ]);
  assert.deepEqual([...countByStatus(latest)], [
    ["PASS", 2],
    ["FAIL", 1],
    ["NOT_TESTED", 1],
  ]);
});

test("estimate: both bounds as money, else the inspection note", () => {
  assert.equal(
    estimateText({ estimate: { min: 12500000, max: 15000000, withheld: false } }, en),
    "Estimated price: 12.500.000 ₫ – 15.000.000 ₫",
  );
  for (const reply of [{}, { estimate: { min: 1, max: 2, withheld: true } }, { estimate: { min: null, max: 2 } }, null]) {
    assert.equal(estimateText(reply, en), "Staff inspection needed");
  }
});

test("QR path: one unit square per dark module inside the quiet zone", () => {
  assert.equal(qrPathData(["10", "01"]), "M3 3h1v1h-1zM4 4h1v1h-1z");
  assert.equal(qrPathData([]), "");
});

test("link token: last path segment without query or fragment", () => {
  const id = "AbCdEfGh12345678";
  assert.equal(linkToken(`https://x.example/vi/sell/request/${id}?from=app`), id);
  assert.equal(linkToken(`https://x.example/cert/${id}#top`), id);
  assert.equal(linkToken("https://x.example/cert/"), null);
  assert.equal(linkToken(null), null);
  assert.equal(linkToken(""), null);
});
