// The port pages' own rules: baseline retries, the polling loop on a
// simulated clock (attach, replug, stray readings, skipped readings, the
// owner's buttons, the deadline) and the countdown text. Every result is
// also put through the result validator's evidence rules.
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { register } from "node:module";
import { installFakeDocument } from "../shell/testing/fake-dom.mjs";

register("../shell/testing/png-loader.mjs", import.meta.url);
let ports;
let evidenceFailure;
before(async () => {
  installFakeDocument();
  ports = await import("./ports.js");
  ({ evidenceFailure } = await import("../engine/evidence.js"));
});

const snap = (counts = {}) => ({
  usbDevices: 0, externalDisplays: 0, sdMedia: 0, headphones: 0, ethernetLinksUp: 0, ...counts,
});

test("baseline read: up to the given tries, 400 ms apart, failures and empty answers cost a try", async () => {
  const cases = [
    { answers: [snap({ usbDevices: 1 })], tries: 3, calls: 1, waits: [], got: 1 },
    { answers: ["REJECT", null, snap({ usbDevices: 2 })], tries: 3, calls: 3, waits: [400, 400], got: 2 },
    { answers: ["REJECT", "REJECT", "REJECT"], tries: 3, calls: 3, waits: [400, 400], got: null },
    { answers: ["REJECT", snap()], tries: 1, calls: 1, waits: [], got: null },
    { answers: [[], snap({ usbDevices: 4 })], tries: 2, calls: 2, waits: [400], got: 4 },
  ];
  for (const { answers, tries, calls, waits, got } of cases) {
    const kinds = [];
    const waited = [];
    const read = async (kind) => {
      kinds.push(kind);
      const answer = answers[kinds.length - 1];
      if (answer === "REJECT") throw "COMMAND_FAILED";
      return answer;
    };
    const result = await ports.snapshotWithRetries("usb", tries, { read, wait: async (ms) => waited.push(ms) });
    assert.equal(kinds.length, calls);
    assert.ok(kinds.every((k) => k === "usb"));
    assert.deepEqual(waited, waits);
    assert.equal(result === null ? null : result.usbDevices, got);
  }
});

test("three tries by default", async () => {
  let calls = 0;
  const result = await ports.snapshotWithRetries("sdcard", undefined, {
    read: async () => {
      calls += 1;
      throw "PANICKED";
    },
    wait: async () => {},
  });
  assert.equal(result, null);
  assert.equal(calls, 3);
});

// A clock that only moves when the loop waits or a reading takes time.
function simulation(code, baselineCounts, readings, { readMs = 0 } = {}) {
  let t = 1_000;
  let i = 0;
  const reads = [];
  let release;
  const owner = { choice: null, pressed: new Promise((resolve) => (release = resolve)) };
  const press = (choice) => {
    owner.choice = choice;
    release(choice);
  };
  const read = async () => {
    reads.push(t);
    const next = typeof readings === "function" ? readings(i, t) : readings[Math.min(i, readings.length - 1)];
    i += 1;
    t += readMs;
    if (next === "REJECT") throw "COMMAND_FAILED";
    if (next instanceof Promise) return next;
    return next === null || next === undefined ? next : snap(next);
  };
  const run = () =>
    ports.pollForAttach({
      code,
      baseline: snap(baselineCounts),
      read,
      owner,
      now: () => t,
      wait: async (ms) => {
        t += ms;
      },
    });
  return { run, reads, press, owner };
}

test("polling: attach, replug and stray readings", async () => {
  const cases = [
    {
      name: "a rise over the baseline passes",
      code: "DESKTOP_PORT_USB", base: { usbDevices: 2 }, readings: [{ usbDevices: 2 }, { usbDevices: 3 }],
      want: { status: "PASS", metrics: { attachObserved: true, countBefore: 2, countAfter: 3, waitedMs: 700 } },
    },
    {
      name: "a stick already in, pulled (two low readings) and plugged back",
      code: "DESKTOP_PORT_USB", base: { usbDevices: 2 },
      readings: [{ usbDevices: 1 }, { usbDevices: 1 }, { usbDevices: 2 }],
      want: {
        status: "PASS",
        metrics: { attachObserved: true, countBefore: 1, countAfter: 2, waitedMs: 1400, countFirst: 2, replugged: true },
      },
    },
    {
      name: "headphones over the built-in speaker output",
      code: "DESKTOP_PORT_AUDIO", base: { headphones: 1 }, readings: [{ headphones: 1 }, { headphones: 1 }, { headphones: 2 }],
      want: { status: "PASS", metrics: { attachObserved: true, countBefore: 1, countAfter: 2, waitedMs: 1400 } },
    },
    {
      name: "an external display",
      code: "DESKTOP_PORT_DISPLAY", base: {}, readings: [{ externalDisplays: 1 }],
      want: { status: "PASS", metrics: { attachObserved: true, countBefore: 0, countAfter: 1, waitedMs: 0 } },
    },
    {
      name: "an Ethernet link already up passes on the first reading",
      code: "NET_ETHERNET", base: { ethernetLinksUp: 1 }, readings: [{ ethernetLinksUp: 1 }],
      want: { status: "PASS", metrics: { sawLinkUp: true, linksUp: 1, waitedMs: 0 } },
    },
    {
      name: "rejected and empty readings are skipped",
      code: "DESKTOP_PORT_SDCARD", base: { sdMedia: 0 }, readings: ["REJECT", null, { sdMedia: 1 }],
      want: { status: "PASS", metrics: { attachObserved: true, countBefore: 0, countAfter: 1, waitedMs: 1400 } },
    },
  ];
  for (const { name, code, base, readings, want } of cases) {
    const sim = simulation(code, base, readings);
    const fields = await sim.run();
    assert.deepEqual(fields, want, name);
    assert.equal(evidenceFailure(code, fields.metrics), null, name);
  }
});

test("polling: one stray low reading then the old count never passes; the deadline ends it", async () => {
  const sim = simulation("DESKTOP_PORT_USB", { usbDevices: 2 }, (i) => ({ usbDevices: i === 3 ? 1 : 2 }));
  const fields = await sim.run();
  assert.deepEqual(fields, {
    status: "INCONCLUSIVE",
    reasonCode: "NO_ATTACH_OBSERVED",
    metrics: { attachObserved: false, countBefore: 2, countLast: 2, countLow: 2 },
  });
  // One reading at once, then one every 700 ms while the minute lasts.
  assert.equal(sim.reads.length, 86);
  assert.equal(sim.reads[0], 1_000);
  assert.equal(sim.reads.at(-1), 1_000 + 85 * 700);
  assert.equal(evidenceFailure("DESKTOP_PORT_USB", fields.metrics), "NO_ATTACH_OBSERVED");
});

test("polling: the low mark reported when a pulled accessory never comes back", async () => {
  const sim = simulation("DESKTOP_PORT_USB", { usbDevices: 2 }, (i) => ({ usbDevices: i < 2 ? 1 : 0 }));
  const fields = await sim.run();
  assert.deepEqual(fields.metrics, { attachObserved: false, countBefore: 2, countLast: 0, countLow: 0 });
});

test("polling: Ethernet without a link until the deadline", async () => {
  const sim = simulation("NET_ETHERNET", {}, [{ ethernetLinksUp: 0 }]);
  assert.deepEqual(await sim.run(), { status: "INCONCLUSIVE", reasonCode: "NO_ATTACH_OBSERVED", metrics: { sawLinkUp: false } });
});

test("polling: a reading still out at the deadline is awaited and judged", async () => {
  // Readings take 3.7 s each; the one started at 57.2 s into the minute
  // answers after the deadline, with a rise.
  const sim = simulation("DESKTOP_PORT_USB", { usbDevices: 0 }, (i, t) => ({ usbDevices: t >= 1_000 + 56_000 ? 1 : 0 }), {
    readMs: 3_700,
  });
  const fields = await sim.run();
  assert.equal(fields.status, "PASS");
  assert.ok(fields.metrics.waitedMs > 60_000);
});

test("polling: the owner's buttons end it at once, even during a slow reading", async () => {
  for (const [choice, want] of [
    ["none", { status: "NOT_TESTED", reasonCode: "NO_TEST_ACCESSORY" }],
    ["missing", { status: "MANUAL_REVIEW", reasonCode: "NOT_DETECTED_AFTER_PLUG", confirmedBy: "USER" }],
  ]) {
    // The second reading never answers.
    const never = new Promise(() => {});
    const sim = simulation("DESKTOP_PORT_USB", { usbDevices: 1 }, (i) => (i === 0 ? { usbDevices: 1 } : never));
    const running = sim.run();
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(sim.reads.length, 2);
    sim.press(choice);
    const fields = await running;
    assert.deepEqual(fields, {
      ...want,
      metrics: { attachObserved: false, countBefore: 1, countLast: 1, countLow: 1 },
    });
    assert.equal(sim.reads.length, 2);
  }
});

test("polling: a press during the pause ends it without another reading", async () => {
  let release;
  const owner = { choice: null, pressed: new Promise((resolve) => (release = resolve)) };
  let reads = 0;
  const fields = await ports.pollForAttach({
    code: "NET_ETHERNET",
    baseline: snap(),
    owner,
    read: async () => {
      reads += 1;
      return snap();
    },
    now: () => 0,
    wait: () => {
      owner.choice = "none";
      release("none");
      return new Promise(() => {});
    },
  });
  assert.equal(reads, 1);
  assert.deepEqual(fields, { status: "NOT_TESTED", reasonCode: "NO_TEST_ACCESSORY", metrics: { sawLinkUp: false } });
});

test("countdown: whole seconds left, rounded up, never below zero", () => {
  for (const [left, shown] of [[60_000, "60"], [59_001, "60"], [59_000, "59"], [1, "1"], [0, "0"], [-500, "0"]]) {
    assert.equal(ports.countdownText("Waiting…", 100_000 + left, 100_000), `Waiting… ${shown}s`);
  }
});
