// The pure rules of the page's screens: the text of the estimate, status
// counts, queue order, result fields of the runner's own items, QR path data
// and link tokens. Kept apart from the DOM code so that they can be checked
// without a page.
import { formatMoney } from "../texts/index.js";
import { dashboardGroup } from "../engine/ports.js";

export const dashboardGroups = Object.freeze(["AUTO", "GUIDED", "PORTS", "COSMETIC"]);

// How long the load test keeps the processor and memory busy.
export const loadTestDurationMs = 65_000;

// The text of any failure, as a result or a banner shows it.
export function errorText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

// The result fields a page hands over, in the order of a test result.
export function resultOf(code, startedAt, completedAt, fields) {
  const result = { testCode: code, startedAt, completedAt, status: fields.status };
  if (fields.reasonCode !== undefined && fields.reasonCode !== null) result.reasonCode = fields.reasonCode;
  if (fields.confirmedBy !== undefined && fields.confirmedBy !== null) result.confirmedBy = fields.confirmedBy;
  if (fields.permissionState !== undefined && fields.permissionState !== null) {
    result.permissionState = fields.permissionState;
  }
  result.metrics = fields.metrics ?? {};
  return result;
}

export function bluetoothFields(scan) {
  const metrics = {
    poweredOn: scan.error !== "POWERED_OFF",
    devicesFound: scan.devicesFound,
    source: "LE_SCAN",
    scanMs: scan.durationMs,
    scanError: scan.error,
  };
  switch (scan.error) {
    case "UNAUTHORIZED":
      return {
        status: "PERMISSION_DENIED",
        reasonCode: "BLUETOOTH_PERMISSION_DENIED",
        permissionState: "DENIED",
        metrics,
      };
    case "POWERED_OFF":
      return { status: "INCONCLUSIVE", reasonCode: "BLUETOOTH_OFF", metrics };
    case "NO_STATE":
      return { status: "INCONCLUSIVE", reasonCode: "BLUETOOTH_PERMISSION_NOT_ANSWERED", metrics };
    default:
      return scan.devicesFound >= 1
        ? { status: "PASS", metrics }
        : { status: "INCONCLUSIVE", reasonCode: "NO_BLE_DEVICE_FOUND", metrics };
  }
}

export function systemFields(report) {
  const cpu = report?.cpu?.value;
  const memory = report?.memory?.value;
  if (!cpu || !memory) return { status: "INCONCLUSIVE", reasonCode: "NOT_READ", metrics: {} };
  const gpus = Array.isArray(report?.gpu?.value) ? report.gpu.value : [];
  const identity = report?.identity?.value;
  return {
    status: "PASS",
    metrics: {
      cpuBrand: cpu.brand,
      cpuCores: cpu.logicalCores,
      memoryBytes: memory.totalBytes,
      gpus: gpus.slice(0, 4).map((gpu) => gpu.name),
      osName: identity?.osName ?? "",
      osVersion: identity?.osVersion ?? "",
    },
  };
}

// Not-applicable items first (they are recorded at once), then the groups in
// dashboard order; the given order holds among equals.
export function orderCodes(codes, isApplicable) {
  const rank = (code) => (isApplicable(code) ? dashboardGroups.indexOf(dashboardGroup(code)) + 1 : 0);
  return codes
    .map((code, index) => ({ code, index, rank: rank(code) }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.code);
}

// The remaining seconds shown while the load runs: at least 1.
export function loadSecondsLeft(activeMs, durationMs) {
  return Math.max(1, Math.ceil((durationMs - activeMs) / 1000));
}

// How many latest results hold each status, in the order each status first
// occurs along the ledger.
export function countByStatus(latest) {
  const counts = new Map();
  for (const record of latest.values()) counts.set(record.status, (counts.get(record.status) ?? 0) + 1);
  return counts;
}

// The estimate line of a submit reply, or the staff-inspection note.
export function estimateText(reply, texts) {
  const estimate = reply?.estimate;
  if (!estimate || estimate.withheld || estimate.min === null || estimate.min === undefined ||
      estimate.max === null || estimate.max === undefined) {
    return texts.needsInspection;
  }
  return `${texts.estimate}: ${formatMoney(estimate.min)} – ${formatMoney(estimate.max)}`;
}

// The path of the dark modules of a module grid, each a 1 x 1 square moved
// in by the 3-module quiet zone.
export function qrPathData(rows) {
  let d = "";
  rows.forEach((row, y) => {
    for (let x = 0; x < row.length; x += 1) {
      if (row[x] === "1") d += `M${x + 3} ${y + 3}h1v1h-1z`;
    }
  });
  return d;
}

// The token the native side builds the address from: the URL's last path
// segment, without query or fragment.
export function linkToken(url) {
  if (typeof url !== "string" || url === "") return null;
  const path = url.split(/[?#]/)[0];
  const token = path.slice(path.lastIndexOf("/") + 1);
  return token === "" ? null : token;
}
