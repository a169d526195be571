// Drives the real application window for the shell's browser tests: a
// private Xvfb display, WebKitWebDriver launching the executable with
// --automation, and selenium-webdriver talking to it.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdtempSync, rmSync, createWriteStream, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const artifactsDir = join(repoRoot, 'test-artifacts');

export function appBinary() {
  const buildDir = resolve(repoRoot, process.env.MV_BUILD_DIR ?? 'build');
  return join(buildDir, 'merivolta-diagnostics');
}

function waitForExit(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(done, ms);
    child.once('exit', () => {
      clearTimeout(timer);
      done();
    });
  });
}

async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await waitForExit(child, 3000);
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
}

// The processes whose parent is `pid`.
function childrenOf(pid) {
  const children = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      // pid (comm) state ppid ...: comm may hold blanks and parentheses.
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) children.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return children;
}

// Whether a process has ended: gone, or a zombie that nobody reaped yet.
function hasEnded(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return 'ZX'.includes(stat.slice(stat.lastIndexOf(')') + 2)[0]);
  } catch {
    return true;
  }
}

async function waitForEnd(pids, ms = 10000) {
  const deadline = Date.now() + ms;
  while (!pids.every(hasEnded) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
}

// Ends what is left of `pids` after a while.
async function endProcesses(pids) {
  await waitForEnd(pids);
  for (const pid of pids) {
    try {
      if (!hasEnded(pid)) process.kill(pid, 'SIGKILL');
    } catch {
      // ended meanwhile
    }
  }
  await waitForEnd(pids);
}

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// Starts Xvfb on a display number it picks itself (-displayfd).
export async function startXvfb(log) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  xvfb.stderr.pipe(log, { end: false });
  const display = await new Promise((done, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error('Xvfb did not report a display within 10 s')), 10000);
    xvfb.once('error', (error) => {
      clearTimeout(timer);
      fail(new Error(`Xvfb could not be started: ${error.message}`));
    });
    xvfb.once('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`Xvfb ended early (status ${code})`));
    });
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        done(`:${text.trim()}`);
      }
    });
  });
  return { process: xvfb, display, stop: () => stop(xvfb) };
}

async function waitForDriver(port, child) {
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended (status ${child.exitCode})`);
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not answer within 10 s');
}

// One launch of the application under WebKitWebDriver. `env` adds to the
// environment the application inherits; `binary` is another build's
// executable (the release build's by default).
export async function launchApp({ display, dataHome, env = {}, log, binary = appBinary() }) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: {
      ...process.env,
      DISPLAY: display,
      XDG_DATA_HOME: join(dataHome, 'data'),
      XDG_CACHE_HOME: join(dataHome, 'cache'),
      NO_AT_BRIDGE: '1',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  driverProcess.stdout.pipe(log, { end: false });
  driverProcess.stderr.pipe(log, { end: false });
  let driver;
  try {
    await waitForDriver(port, driverProcess);
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'merivolta-diagnostics',
        'webkitgtk:browserOptions': { binary, args: ['--automation'] },
      })
      .build();
    await driver.manage().setTimeouts({ script: 15000 });
  } catch (error) {
    await stop(driverProcess);
    throw error;
  }
  // The application that the driver started for the session.
  const appPids = childrenOf(driverProcess.pid);
  let closed = false;
  return {
    driver,
    async close() {
      if (closed) return;
      closed = true;
      try {
        await driver.quit();
      } finally {
        await stop(driverProcess);
        // A copy of the application keeps its data folder to itself until
        // it has ended: the next launch on the folder must not come sooner.
        await endProcesses(appPids);
      }
    },
  };
}

// Runs `body` (the text of an async function body) in the page; answers
// {ok: true, value} or {ok: false, error, type} with the rejection as given.
export async function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     (async (...args) => { ${body} })(...args).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error), type: typeof error }));`,
    ...args,
  );
}

// Generous: a loaded machine can take a long while to start the web process.
export async function waitForReady(driver, ms = 40000) {
  await driver.wait(
    async () => (await driver.executeScript('return document.documentElement.dataset.ready')) === 'true',
    ms,
    'the page did not become ready',
  );
}

export function tempHome() {
  return mkdtempSync(join(tmpdir(), 'mv-shell-e2e-'));
}

// The web processes may still be writing their caches for a moment after the
// window closed; retry, and never let the clean-up fail a test.
export function removeDir(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (error) {
    process.stderr.write(`could not remove ${dir}: ${error.message}\n`);
  }
}

export function openLog(name) {
  mkdirSync(artifactsDir, { recursive: true });
  return createWriteStream(join(artifactsDir, name));
}

// Captures the whole Xvfb screen (the window as X draws it) as a PNG.
export function screenCapture(display, file) {
  return new Promise((done, fail) => {
    const child = spawn('import', ['-display', display, '-window', 'root', file], { stdio: 'ignore' });
    child.once('error', fail);
    child.once('exit', (code) => (code === 0 ? done() : fail(new Error(`import ended with ${code}`))));
  });
}
