// One copy per data folder, with the real executable under Xvfb: a second
// copy started on the folder of a running one says so, brings the running
// copy's window forward and ends, even when nothing reads what it says; a
// copy killed outright does not keep the next one from starting.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { closeSync, constants, existsSync, openSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { appBinary, openLog, removeDir, startXvfb, tempHome } from './lib/shell-harness.mjs';

const TITLE = 'Merivolta Diagnostics';
const ALREADY_RUNNING = 'Merivolta Diagnostics is already running';

let log;
let xvfb;
let home;
const copies = [];

before(async () => {
  assert.ok(existsSync(appBinary()), `the application is not built: ${appBinary()}`);
  log = openLog('one-copy-e2e.log');
  xvfb = await startXvfb(log);
  home = tempHome();
});

after(async () => {
  for (const copy of copies) if (copy.child.exitCode === null && copy.child.signalCode === null) copy.child.kill('SIGKILL');
  await Promise.all(copies.map((copy) => copy.ended));
  await xvfb?.stop();
  if (home) removeDir(home);
  log?.end();
});

// Starts the executable on the test's data folder, as a double-click would
// (no automation). `ended` answers its exit status, the time from start to
// exit, and everything it wrote. `stderr`, a descriptor, takes the place of
// the pipe that the test reads the copy's standard error from.
function start({ stderr = 'pipe' } = {}) {
  const child = spawn(appBinary(), [], {
    env: {
      ...process.env,
      DISPLAY: xvfb.display,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      NO_AT_BRIDGE: '1',
    },
    stdio: ['ignore', 'pipe', stderr],
  });
  const startedAt = performance.now();
  const copy = { child, pid: child.pid, stdout: '', stderr: '' };
  child.stdout.on('data', (chunk) => { copy.stdout += chunk; });
  child.stderr?.on('data', (chunk) => {
    copy.stderr += chunk;
    log.write(chunk);
  });
  let ms;
  child.once('exit', () => { ms = performance.now() - startedAt; });
  copy.ended = new Promise((done) => {
    child.once('close', (code, signal) => done({ code, signal, ms, stdout: copy.stdout, stderr: copy.stderr }));
  });
  copies.push(copy);
  return copy;
}

const xdotool = (...args) =>
  spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: xvfb.display }, encoding: 'utf8', timeout: 10000 });

// The process whose window has the keyboard focus; null when no window has
// it (the pointer's, as after the X server starts).
function focusedPid() {
  const run = xdotool('getwindowfocus', 'getwindowpid');
  return run.status === 0 ? Number(run.stdout.trim()) : null;
}

async function waitFor(what, check, ms = 60000) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Whether process `pid` shows a window with the application's title. Every
// condition must hold (--all): by default xdotool takes a window that meets
// any one of them, so another copy's window would count too.
function showsWindow(pid) {
  const run = xdotool('search', '--all', '--onlyvisible', '--pid', String(pid), '--name', TITLE);
  return run.status === 0 && run.stdout.trim() !== '';
}

// Waits until the copy shows its window.
async function windowShown(copy) {
  await waitFor(`the window of copy ${copy.pid}`, () => {
    if (copy.child.exitCode !== null || copy.child.signalCode !== null) {
      throw new Error(`copy ${copy.pid} ended before it showed a window:\n${copy.stderr}`);
    }
    return showsWindow(copy.pid);
  });
}

// The writing end of a pipe that nobody reads, as a launcher that closed its
// end leaves it: a FIFO opened for reading (without waiting for a writer),
// then for writing, whereupon the reading end is closed again.
function pipeNobodyReads(name) {
  const fifo = join(home, name);
  const made = spawnSync('mkfifo', [fifo], { encoding: 'utf8' });
  assert.equal(made.status, 0, `mkfifo: ${made.stderr}`);
  const reader = openSync(fifo, constants.O_RDONLY | constants.O_NONBLOCK);
  const writer = openSync(fifo, constants.O_WRONLY);
  closeSync(reader);
  return writer;
}

// A second copy's whole run: the message on standard error, nothing on
// standard output, status 0 soon after its start. It takes well under two
// seconds here (0.5-1.5 s on a loaded machine); the bound below leaves room
// for a slow CI machine, while a copy that opens a window or a dialog stays
// and fails it.
async function endsAsSecondCopy(copy) {
  // Far past the two seconds, so that a copy that stays fails the test
  // rather than holding it.
  let timer;
  const end = await Promise.race([
    copy.ended,
    new Promise((done) => { timer = setTimeout(() => done(null), 30000); }),
  ]);
  clearTimeout(timer);
  assert.ok(end, `the second copy is still running after 30 s:\n${copy.stderr}`);
  assert.equal(end.code, 0, end.stderr);
  assert.match(end.stderr, new RegExp(`^${ALREADY_RUNNING}$`, 'm'));
  assert.equal(end.stdout, '');
  assert.ok(end.ms < 5000, `the second copy took ${Math.round(end.ms)} ms to end`);
}

let first;

test('a second copy on the same data folder brings the first forward and ends', async () => {
  first = start();
  await windowShown(first);
  // The window found is the copy's own, not just any with its title.
  assert.equal(showsWindow(process.pid), false, 'a process without a window shows none');
  // Nothing has given the window the focus yet (there is no window manager).
  assert.notEqual(focusedPid(), first.pid);

  await endsAsSecondCopy(start());
  await waitFor('the first copy\'s window to be brought forward', () => focusedPid() === first.pid, 10000);
  assert.equal(first.child.exitCode, null, 'the first copy keeps running');
  assert.equal(first.child.signalCode, null, 'the first copy keeps running');
});

test('a copy killed outright does not keep the next one from starting', async () => {
  assert.ok(first, 'the first copy was started');
  first.child.kill('SIGKILL');
  const killed = await first.ended;
  assert.equal(killed.signal, 'SIGKILL');
  // It left its lock file and its socket behind.
  const folder = join(home, 'data', 'vn.merivolta.diagnostics.desktop');
  assert.ok(existsSync(join(folder, 'instance.lock')) && existsSync(join(folder, 'instance.sock')));

  const next = start();
  await windowShown(next);
  // And the new copy is the one a further start reaches.
  await endsAsSecondCopy(start());
  await waitFor('the new copy\'s window to be brought forward', () => focusedPid() === next.pid, 10000);
  assert.equal(next.child.exitCode, null, 'the new copy keeps running');

  next.child.kill('SIGTERM');
  const end = await next.ended;
  assert.equal(end.code, 0, end.stderr);
});

test('a second copy whose standard error nobody reads still brings the first forward', async () => {
  const running = start();
  await windowShown(running);
  assert.notEqual(focusedPid(), running.pid);

  // Its message meets a broken pipe: the copy carries on as if it had been
  // read.
  const stderr = pipeNobodyReads('stderr-nobody-reads.fifo');
  let second;
  try {
    second = start({ stderr });
  } finally {
    closeSync(stderr);
  }
  let timer;
  const end = await Promise.race([
    second.ended,
    new Promise((done) => { timer = setTimeout(() => done(null), 30000); }),
  ]);
  clearTimeout(timer);
  assert.ok(end, 'the second copy is still running after 30 s');
  assert.equal(end.signal, null, `the second copy was killed by ${end.signal}`);
  assert.equal(end.code, 0);
  assert.equal(end.stdout, '');
  await waitFor('the running copy\'s window to be brought forward', () => focusedPid() === running.pid, 10000);
  assert.equal(running.child.exitCode, null, 'the running copy keeps running');
  assert.equal(running.child.signalCode, null, 'the running copy keeps running');

  running.child.kill('SIGTERM');
  const ended = await running.ended;
  assert.equal(ended.code, 0, ended.stderr);
});
