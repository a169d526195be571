// The page side of the shell's IPC: `invoke` sends a command and answers a
// promise of its JSON answer; `listen` subscribes to a native event. Both
// come from the shell's initialisation script, which runs before this module.

function bridge() {
  const ipc = globalThis.__MV_IPC__;
  if (!ipc) throw new Error('the native bridge is not available');
  return ipc;
}

export function invoke(cmd, args = {}) {
  try {
    return bridge().invoke(cmd, args);
  } catch (error) {
    return Promise.reject(String(error?.message ?? error));
  }
}

export function listen(event, callback) {
  return bridge().listen(event, callback);
}
