// The page side of the shell's IPC. Both functions come from the shell's
// initialisation script (globalThis.__MV_IPC__), which runs before this
// module and keeps the per-launch invoke key to itself.
//
// invoke(cmd, args): a promise of the command's JSON answer; a rejection is
//   always a text ("Command x not found", "PANICKED", an error code, ...).
// listen(event, callback): a promise of an unlisten function (itself
//   answering a promise); the callback gets { event, id, payload } for each
//   native event, in the order the native side sent them.

function bridge() {
  const ipc = globalThis.__MV_IPC__;
  if (!ipc) throw new Error('the native bridge is not available');
  return ipc;
}

function asText(error) {
  return typeof error === 'string' ? error : String(error?.message ?? error);
}

export function invoke(cmd, args = {}) {
  try {
    return bridge().invoke(cmd, args);
  } catch (error) {
    return Promise.reject(asText(error));
  }
}

export function listen(event, callback) {
  try {
    return bridge().listen(event, callback);
  } catch (error) {
    return Promise.reject(asText(error));
  }
}
