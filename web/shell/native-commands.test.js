import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createNativeCommands, nativeCommands } from './native-commands.js';

// An invoke that records each call and answers from `answer(command, args)`.
function recorder(answer = () => Promise.resolve('answer')) {
  const calls = [];
  const call = (command, args) => {
    calls.push({ command, args });
    return answer(command, args);
  };
  return { calls, commands: createNativeCommands(call) };
}

// method, parameters, command, the arguments object it must send
const table = [
  ['hardwareReport', [], 'hardware_report', {}],
  ['memoryTest', [], 'memory_test', {}],
  ['stressStart', [], 'stress_start', {}],
  ['stressStatus', [], 'stress_status', {}],
  ['stressPause', [true], 'stress_pause', { paused: true }],
  ['stressPause', [false], 'stress_pause', { paused: false }],
  ['stressStop', [], 'stress_stop', {}],
  ['storageIoTest', [], 'storage_io_test', {}],
  ['touchpadStart', [], 'touchpad_start', {}],
  ['touchpadPoll', [], 'touchpad_poll', {}],
  ['bluetoothScan', [], 'bluetooth_scan', {}],
  ['peripheralSnapshot', ['usb'], 'peripheral_snapshot', { kind: 'usb' }],
  ['peripheralSnapshot', [], 'peripheral_snapshot', { kind: null }],
  ['peripheralSnapshot', [null], 'peripheral_snapshot', { kind: null }],
  ['pointerConfine', [true, { x: 10, y: 20, w: 300, h: 200 }], 'pointer_confine',
    { on: true, x: 10, y: 20, w: 300, h: 200 }],
  ['pointerConfine', [true], 'pointer_confine', { on: true, x: null, y: null, w: null, h: null }],
  ['pointerConfine', [false, null], 'pointer_confine',
    { on: false, x: null, y: null, w: null, h: null }],
  // A zero is a coordinate, not a missing member.
  ['pointerConfine', [true, { x: 0, y: 0, w: 50 }], 'pointer_confine',
    { on: true, x: 0, y: 0, w: 50, h: null }],
  ['pointerWarp', [-1, 20000], 'pointer_warp', { x: -1, y: 20000 }],
  ['batteryStatus', [], 'battery_status', {}],
  ['networkStatus', [], 'network_status', {}],
  ['authenticateBiometric', ['vi'], 'authenticate_biometric', { locale: 'vi' }],
  ['openBiometricSettings', [], 'open_biometric_settings', {}],
  ['openLink', ['certificate', 'en', 'AB-cd_1234'], 'open_link',
    { kind: 'certificate', locale: 'en', token: 'AB-cd_1234' }],
  ['openLink', ['zalo', 'vi'], 'open_link', { kind: 'zalo', locale: 'vi', token: null }],
  ['keyboardCapture', [true], 'keyboard_capture', { on: true }],
  ['setFullscreen', [false], 'set_fullscreen', { on: false }],
  ['appInfo', [], 'app_info', {}],
];

test('each method sends one command with its arguments object', async () => {
  for (const [method, params, command, args] of table) {
    const { calls, commands } = recorder();
    const answer = await commands[method](...params);
    assert.equal(answer, 'answer', method);
    assert.equal(calls.length, 1, method);
    assert.equal(calls[0].command, command, method);
    assert.deepStrictEqual(calls[0].args, args, `${method}(${JSON.stringify(params)})`);
  }
});

test('the facade has exactly the documented methods', () => {
  const expected = [...new Set(table.map(([method]) => method))].sort();
  assert.deepStrictEqual(Object.keys(createNativeCommands(() => Promise.resolve())).sort(), expected);
  assert.equal(expected.length, 21);
  assert.equal(nativeCommands.apiRequest, undefined);
  assert.equal(nativeCommands.autopilotReport, undefined);
});

// method, parameters, the fixed answer on failure (absent: the rejection text
// is passed on)
const failures = [
  ['pointerConfine', [true, { x: 1, y: 2, w: 3, h: 4 }], { answer: 'NONE' }],
  ['pointerWarp', [5, 5], { answer: false }],
  ['openLink', ['tracking', 'en', 'AB-cd_1234'], { answer: false }],
  ['keyboardCapture', [true], { answer: false }],
  ['setFullscreen', [true], { answer: undefined }],
  ['hardwareReport', [], {}],
  ['stressPause', [true], {}],
  ['peripheralSnapshot', [], {}],
  ['authenticateBiometric', ['en'], {}],
  ['openBiometricSettings', [], {}],
  ['appInfo', [], {}],
  ['touchpadStart', [], {}],
];

test('five best-effort methods answer a fixed value on failure, the rest pass the rejection on', async () => {
  for (const [method, params, expectation] of failures) {
    const { calls, commands } = recorder(() => Promise.reject('PANICKED'));
    const result = commands[method](...params);
    if ('answer' in expectation) {
      assert.strictEqual(await result, expectation.answer, method);
    } else {
      await assert.rejects(result, (reason) => reason === 'PANICKED', method);
    }
    assert.equal(calls.length, 1, `${method} is not retried`);
  }
});

test('fixed answers are only for failures: successful answers pass through', async () => {
  const { commands } = recorder((command) =>
    Promise.resolve({ pointer_confine: 'WARP', pointer_warp: true, open_link: true,
      keyboard_capture: true, set_fullscreen: null }[command]));
  assert.equal(await commands.pointerConfine(true), 'WARP');
  assert.equal(await commands.pointerWarp(1, 2), true);
  assert.equal(await commands.openLink('zalo'), true);
  assert.equal(await commands.keyboardCapture(true), true);
  assert.equal(await commands.setFullscreen(true), null);
});

test('an invoke that throws becomes a rejection, or the fixed answer', async () => {
  const { commands } = recorder(() => {
    throw 'the native bridge is not available';
  });
  await assert.rejects(commands.appInfo(), (reason) => reason === 'the native bridge is not available');
  assert.equal(await commands.openLink('zalo'), false);
});

test('the default facade calls the shell bridge', async () => {
  const seen = [];
  globalThis.__MV_IPC__ = {
    invoke: (command, args) => {
      seen.push([command, args]);
      return Promise.resolve(command === 'app_info' ? { version: '1.0.9' } : null);
    },
    listen: () => () => {},
  };
  try {
    assert.deepStrictEqual(await nativeCommands.appInfo(), { version: '1.0.9' });
    assert.deepStrictEqual(seen, [['app_info', {}]]);
  } finally {
    delete globalThis.__MV_IPC__;
  }
  // Without the bridge the call fails with ipc's text; openLink still answers.
  await assert.rejects(nativeCommands.appInfo(), (r) => r === 'the native bridge is not available');
  assert.equal(await nativeCommands.openLink('zalo'), false);
});
