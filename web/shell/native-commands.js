// The page's one way to call the program's native commands. Each method sends
// one command with its arguments object and answers a promise of the
// command's JSON answer. Five best-effort actions turn a failure into a fixed
// answer so the calling page carries on as if nothing had happened; every
// other failure reaches the caller as the command's rejection text. No
// time-outs, retries or caching here: those belong to the callers.
import { invoke } from './ipc.js';

// Builds the facade over an `invoke(command, args)` that answers a promise
// (the shell's own by default; tests pass their own).
export function createNativeCommands(call = invoke) {
  const send = (command, args = {}) => new Promise((resolve) => resolve(call(command, args)));
  const orElse = (command, args, fallback) => send(command, args).catch(() => fallback);

  return Object.freeze({
    hardwareReport: () => send('hardware_report'),
    memoryTest: () => send('memory_test'),
    stressStart: () => send('stress_start'),
    stressStatus: () => send('stress_status'),
    stressPause: (paused) => send('stress_pause', { paused }),
    stressStop: () => send('stress_stop'),
    storageIoTest: () => send('storage_io_test'),
    touchpadStart: () => send('touchpad_start'),
    touchpadPoll: () => send('touchpad_poll'),
    bluetoothScan: () => send('bluetooth_scan'),
    // No kind asks for every kind of peripheral.
    peripheralSnapshot: (kind) => send('peripheral_snapshot', { kind: kind ?? null }),
    // Answers "NONE" on failure: the pointer page then simply does not confine.
    pointerConfine: (on, rect) =>
      orElse(
        'pointer_confine',
        {
          on,
          x: rect?.x ?? null,
          y: rect?.y ?? null,
          w: rect?.w ?? null,
          h: rect?.h ?? null,
        },
        'NONE',
      ),
    pointerWarp: (x, y) => orElse('pointer_warp', { x, y }, false),
    batteryStatus: () => send('battery_status'),
    networkStatus: () => send('network_status'),
    authenticateBiometric: (locale) => send('authenticate_biometric', { locale }),
    openBiometricSettings: () => send('open_biometric_settings'),
    openLink: (kind, locale, token) =>
      orElse('open_link', { kind, locale, token: token ?? null }, false),
    keyboardCapture: (on) => orElse('keyboard_capture', { on }, false),
    // A failure is dropped: the promise resolves without a value.
    setFullscreen: (on) => send('set_fullscreen', { on }).catch(() => undefined),
    appInfo: () => send('app_info'),
  });
}

export const nativeCommands = createNativeCommands();
