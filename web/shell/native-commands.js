// The page's one way to call the program's native commands. Each method sends
// one command with its arguments object and answers a promise of the
// command's JSON answer. Five best-effort actions turn a failure into a fixed
// answer so the calling page carries on as if nothing had happened; every
// other failure reaches the caller as the command's rejection text. No
// time-outs, retries or caching here: those belong to the callers.
//
// A command that takes a test a step further belongs to the run in progress:
// once another screen has taken that run's screens away it is not sent, and
// one still on its way ends at once with the run's `leftRun` rejection, the
// best-effort ones too (see run-scope.js).
import { invoke } from './ipc.js';
import { whileRunShown } from './run-scope.js';

// Commands that go out whatever became of the run: reading the application
// and the machine, a link the owner opened, and the background load, which
// the run queue starts and stops by its own hold on the run's screens.
const freeCommands = new Set([
  'app_info',
  'hardware_report',
  'open_link',
  'autopilot_report',
  'stress_start',
  'stress_status',
  'stress_pause',
  'stress_stop',
]);
// Switches whose "off" puts the native side at rest, which is always let out.
const switches = new Set(['set_fullscreen', 'keyboard_capture', 'pointer_confine']);

// Whether `command` with `args` takes a test a step further.
export function isTestStep(command, args) {
  if (switches.has(command)) return args?.on !== false;
  return !freeCommands.has(command);
}

// Builds the facade over an `invoke(command, args)` that answers a promise
// (the shell's own by default; tests pass their own).
export function createNativeCommands(call = invoke) {
  const raw = (command, args) => new Promise((resolve) => resolve(call(command, args)));
  // The run's rule comes first, so that a fixed answer on failure never
  // lets the page of a run that is over carry on.
  const gated = (command, args, go) => (isTestStep(command, args) ? whileRunShown(go) : go());
  const send = (command, args = {}) => gated(command, args, () => raw(command, args));
  const orElse = (command, args, fallback) =>
    gated(command, args, () => raw(command, args).catch(() => fallback));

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
    setFullscreen: (on) => orElse('set_fullscreen', { on }, undefined),
    appInfo: () => send('app_info'),
  });
}

export const nativeCommands = createNativeCommands();
