// The real application window under Xvfb, driven through WebKitWebDriver:
// the embedded page, the IPC channels and their invoke key, the page's
// security policy, the shell's own commands and the window itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { spawnSync } from 'node:child_process';
import { existsSync, writeFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  appBinary, artifactsDir, inPage, launchApp, openLog, removeDir, screenCapture, startXvfb,
  tempHome, waitForReady,
} from './lib/shell-harness.mjs';

const VERSION = '1.0.9';
const PAGE_URL = 'mv://localhost/index.html';

let log;
let xvfb;
let home;
let app;

before(async () => {
  assert.ok(existsSync(appBinary()), `the application is not built: ${appBinary()}`);
  log = openLog('shell-e2e.log');
  xvfb = await startXvfb(log);
  home = tempHome();
  app = await launchApp({ display: xvfb.display, dataHome: home, log });
  await waitForReady(app.driver);
});

after(async () => {
  await app?.close().catch(() => {});
  await xvfb?.stop();
  if (home) removeDir(home);
  log?.end();
});

const invoke = (cmd, args) =>
  inPage(app.driver, 'return globalThis.__MV_IPC__.invoke(args[0], args[1]);', cmd, args);

// The largest request body the shell takes on either channel, in bytes.
const BODY_CAP = 16 * 1024 * 1024;
const TOO_LARGE = { ok: false, error: 'the request body is too large', type: 'string' };

// app_info through the bridge with arguments whose JSON ({"p":"..."}) is
// exactly `bytes` long, made of `unit` (one character of `width` bytes of
// UTF-8) filled up with 'x'; answers the version it returns.
const invokeWithBody = (bytes, unit = 'x', width = 1) =>
  inPage(
    app.driver,
    `const [bytes, unit, width] = args;
     const count = Math.floor((bytes - 8) / width);
     const p = unit.repeat(count) + 'x'.repeat(bytes - 8 - count * width);
     return (await globalThis.__MV_IPC__.invoke('app_info', { p })).version;`,
    bytes, unit, width,
  );

// A command name holding a lone surrogate, made in the page so that no
// JSON on the way to it can mend it.
const invokeUnpaired = (before, surrogate, after) =>
  inPage(app.driver, 'return globalThis.__MV_IPC__.invoke(args[0] + String.fromCharCode(args[1]) + args[2], {});',
    before, surrogate, after);
const BAD_NAME = { ok: false, error: 'invalid command name: it is not well-formed Unicode', type: 'string' };

// Each case [bytes, unit, width, expected answer] through invokeWithBody.
// Large bodies take seconds to build and carry on a loaded machine.
async function checkBodies(cases) {
  await app.driver.manage().setTimeouts({ script: 90000 });
  try {
    for (const [bytes, unit, width, expected] of cases)
      assert.deepEqual(await invokeWithBody(bytes, unit, width), expected, `${bytes} bytes of ${unit}`);
  } finally {
    await app.driver.manage().setTimeouts({ script: 15000 });
  }
}

// A POST on the IPC scheme as another script would make it, with the given
// key header (none when null).
const rawIpc = (cmd, key, body = '{}') =>
  inPage(
    app.driver,
    `const headers = { 'Content-Type': 'application/json' };
     if (args[1] !== null) headers['MV-Invoke-Key'] = args[1];
     const response = await fetch('ipc://localhost/' + encodeURIComponent(args[0]), { method: 'POST', headers, body: args[2] });
     return { status: response.status, text: await response.text() };`,
    cmd, key, body,
  );

test('the page loads from the app scheme and opens on the welcome screen', async () => {
  const { driver } = app;
  assert.equal(await driver.getCurrentUrl(), PAGE_URL);
  assert.equal(await driver.getTitle(), 'Merivolta Diagnostics');
  // The page waits for app_info before it draws anything; with no stored
  // session it then shows the welcome screen with its start button.
  const start = await driver.executeScript(
    "const b = document.querySelector('#app .screen.welcome #start'); return b ? b.textContent : null");
  assert.ok(start, 'the welcome screen with its start button');
  // The bridge is the shell's, fixed, and keeps the key to itself.
  const bridge = await driver.executeScript(`const b = globalThis.__MV_IPC__;
    return { os: b.os, frozen: Object.isFrozen(b), keys: Object.keys(b).sort(),
             replaced: (() => { try { globalThis.__MV_IPC__ = {}; } catch {} return globalThis.__MV_IPC__ === b; })() };`);
  assert.deepEqual(bridge, {
    os: 'macos', frozen: true, keys: ['__dispatch', '__dispatchChannel', 'invoke', 'listen', 'os'], replaced: true,
  });
});

test('a command round trip answers JSON, rejections arrive as texts', async () => {
  const info = await invoke('app_info', {});
  assert.equal(info.ok, true);
  assert.deepEqual(Object.keys(info.value).sort(), ['apiBase', 'autopilot', 'autopilotBle', 'debug', 'version']);
  assert.equal(info.value.version, VERSION);
  assert.equal(info.value.debug, false);

  // Synchronous argument error, answered inside the request.
  const sync = await invoke('set_fullscreen', { on: 'yes' });
  assert.deepEqual([sync.ok, sync.type], [false, 'string']);
  assert.match(sync.error, /^invalid args `on` for command `set_fullscreen`: invalid type: string "yes"/);

  // Asynchronous command: its task answers from a worker thread.
  const task = await invoke('peripheral_snapshot', { kind: 5 });
  assert.deepEqual([task.ok, task.type], [false, 'string']);
  assert.match(task.error, /^invalid args `kind` for command `peripheral_snapshot`/);

  // Arguments that are not an object never leave the page.
  const bad = await invoke('app_info', [1, 2]);
  assert.deepEqual([bad.ok, bad.error], [false, 'invalid args: the arguments must be an object']);
});

test('a request without the launch key is refused and does not run', async () => {
  const heard = await inPage(app.driver, `
    globalThis.__e2eHeard = [];
    await globalThis.__MV_IPC__.listen('e2e-guard', (e) => globalThis.__e2eHeard.push(e.payload));
    return true;`);
  assert.equal(heard.ok, true);

  const emit = JSON.stringify({ event: 'e2e-guard', payload: 'forged' });
  for (const key of ['wrong-key-wrong-key!', null, '']) {
    const reply = await rawIpc('plugin:event|emit', key, emit);
    assert.deepEqual(reply, { ok: true, value: { status: 403, text: 'invalid invoke key' } }, `key ${key}`);
  }
  const app403 = await rawIpc('app_info', 'nope');
  assert.equal(app403.value.status, 403);

  // The fallback channel checks the key as well.
  const viaMessage = await inPage(app.driver,
    "return await window.webkit.messageHandlers.mvIpc.postMessage({ cmd: 'plugin:event|emit', key: 'nope', body: args[0] });",
    emit);
  assert.deepEqual(viaMessage.value, { ok: false, error: 'invalid invoke key' });

  // Only the real bridge's emit reaches the listener.
  await invoke('plugin:event|emit', { event: 'e2e-guard', payload: 'real' });
  await app.driver.sleep(300);
  assert.deepEqual(await app.driver.executeScript('return globalThis.__e2eHeard'), ['real']);
});

test('the page policy refuses a connection to another origin', async (t) => {
  let hits = 0;
  const server = createServer((req, res) => {
    hits += 1;
    res.writeHead(200, { 'Access-Control-Allow-Origin': '*' });
    res.end('reachable');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => server.close());
  const url = `http://127.0.0.1:${server.address().port}/probe`;

  const result = await inPage(app.driver, `
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
    let outcome;
    try { outcome = 'fetched ' + (await (await fetch(args[0])).text()); } catch (e) { outcome = 'refused ' + e.name; }
    await new Promise((r) => setTimeout(r, 100));
    return { outcome, violations };`, url);
  assert.equal(result.ok, true);
  assert.equal(result.value.outcome, 'refused TypeError');
  assert.deepEqual(result.value.violations, [`connect-src ${url}`]);
  assert.equal(hits, 0);
});

test('a name outside the command table gives "Command <name> not found"', async () => {
  for (const name of ['x', 'App_info', 'app_info ', 'plugin']) {
    const reply = await invoke(name, {});
    assert.deepEqual(reply, { ok: false, error: `Command ${name} not found`, type: 'string' });
  }
});

test('a name that cannot be encoded is refused alone; the POST channel caps bodies at 16 MiB', async () => {
  assert.deepEqual(await invokeUnpaired('', 0xd800, ''), BAD_NAME);
  assert.deepEqual(await invokeUnpaired('app_info', 0xdc00, ''), BAD_NAME);
  // Bodies over the cap in UTF-8 are answered 413 with the shell's text,
  // whatever the characters.
  await checkBodies([
    [BODY_CAP, 'x', 1, { ok: true, value: VERSION }],
    [BODY_CAP + 1, 'x', 1, TOO_LARGE],
    [BODY_CAP + 1, '\u00e9', 2, TOO_LARGE],
  ]);
  assert.equal((await invoke('app_info', {})).value?.version, VERSION);
});

test('window setters are refused, event subscription works', async () => {
  for (const cmd of ['plugin:window|set_size', 'plugin:window|set_fullscreen', 'plugin:window|close', 'plugin:shell|open']) {
    const reply = await invoke(cmd, { value: { width: 200, height: 200 } });
    assert.deepEqual(reply, { ok: false, error: `${cmd} not allowed`, type: 'string' });
  }
  const big = 'x'.repeat(100 * 1024);
  const heard = await inPage(app.driver, `
    const ipc = globalThis.__MV_IPC__;
    const got = [];
    const unlisten = await ipc.listen('e2e-event', (e) => got.push(e.payload));
    await ipc.invoke('plugin:event|emit', { event: 'e2e-event', payload: { n: 1 } });
    await ipc.invoke('plugin:event|emit', { event: 'e2e-event', payload: args[0] });
    await ipc.invoke('plugin:event|emit', { event: 'e2e-event', payload: { n: 3 } });
    await new Promise((r) => setTimeout(r, 300));
    await unlisten();
    await ipc.invoke('plugin:event|emit', { event: 'e2e-event', payload: { n: 4 } });
    await new Promise((r) => setTimeout(r, 200));
    return got.map((p) => (typeof p === 'string' ? 'big:' + p.length + ':' + (p === args[0]) : p));`, big);
  assert.equal(heard.ok, true, heard.error);
  // In order, the large one through the channel, nothing after unlisten.
  assert.deepEqual(heard.value, [{ n: 1 }, `big:${big.length}:true`, { n: 3 }]);
  const size = await app.driver.manage().window().getRect();
  assert.deepEqual([size.width, size.height], [1000, 720]);
});

test('the view stays on the app page: other origins and new windows are refused', async () => {
  const opened = await app.driver.executeScript("return window.open('mv://localhost/index.html') === null");
  assert.equal(opened, true);
  await app.driver.executeScript("location.href = 'file:///etc/hostname'");
  await app.driver.sleep(400);
  assert.equal(await app.driver.getCurrentUrl(), PAGE_URL);
  const missing = await inPage(app.driver, "const r = await fetch('/assets/none.js'); return r.status;");
  assert.deepEqual(missing, { ok: true, value: 404 });
});

test('the window opens at 1000 x 720 with a minimum of 760 x 560; screenshots', async () => {
  const { driver } = app;
  const rect = await driver.manage().window().getRect();
  assert.deepEqual([rect.width, rect.height], [1000, 720]);
  const inner = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
  assert.deepEqual(inner, [1000, 720]);
  writeFileSync(join(artifactsDir, 'shell-page.png'), await driver.takeScreenshot(), 'base64');
  await screenCapture(xvfb.display, join(artifactsDir, 'shell-window.png'));
  assert.ok(existsSync(join(artifactsDir, 'shell-window.png')));

  // The window queries of the shell report the content area's corner in
  // physical pixels.
  assert.deepEqual(await invoke('plugin:window|scale_factor', {}), { ok: true, value: 1 });
  await driver.manage().window().setRect({ x: 40, y: 30 });
  await driver.sleep(200);
  assert.deepEqual(await invoke('plugin:window|inner_position', {}), { ok: true, value: { x: 40, y: 30 } });

  // It cannot be made smaller than 760 x 560, and grows again.
  await driver.manage().window().setRect({ width: 500, height: 400 });
  await driver.sleep(200);
  const small = await driver.manage().window().getRect();
  assert.deepEqual([small.width, small.height], [760, 560]);
  await driver.manage().window().setRect({ width: 1000, height: 720 });
  await driver.sleep(200);
  const back = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
  assert.deepEqual(back, [1000, 720]);
});

// Presses a key in the application's window through the X server, as a
// keyboard would.
function pressKey(key) {
  const run = spawnSync('xdotool',
    ['search', '--sync', '--onlyvisible', '--name', 'Merivolta Diagnostics', 'windowfocus', '--sync', 'key', key],
    { env: { ...process.env, DISPLAY: xvfb.display }, encoding: 'utf8', timeout: 15000 });
  assert.equal(run.status, 0, `xdotool: ${run.stderr}`);
}

const keysHeard = async () => (await app.driver.executeScript('return globalThis.__e2eKeys ?? []'));

// Payloads are compared as written, key order included.
async function waitForKey(expected) {
  await app.driver.wait(async () => (await keysHeard()).some((k) => JSON.stringify(k) === JSON.stringify(expected)),
    10000, `the page never heard ${JSON.stringify(expected)}`);
}

test('keys pressed in the window reach the page as native key events; F11 is the hot key while captured', async () => {
  const subscribed = await inPage(app.driver, `
    globalThis.__e2eKeys = [];
    await globalThis.__MV_IPC__.listen('mv-top-key', (e) => globalThis.__e2eKeys.push(e.payload));
    return true;`);
  assert.deepEqual(subscribed, { ok: true, value: true });

  pressKey('F5');
  await waitForKey({ down: true, key: 'F5' });
  await waitForKey({ down: false, key: 'F5' });

  assert.deepEqual(await invoke('keyboard_capture', { on: true }), { ok: true, value: true });
  pressKey('F11');
  await waitForKey({ down: true, key: 'F11', hotKey: true });
  assert.deepEqual(await invoke('keyboard_capture', { on: false }), { ok: true, value: true });
  // Released: F11 is an ordinary top-row key again.
  pressKey('F11');
  await waitForKey({ down: false, key: 'F11' });
});

test('local storage survives a relaunch; the message channel carries commands', async () => {
  const stored = await inPage(app.driver, "localStorage.setItem('mv.e2e', 'kept'); return localStorage.getItem('mv.e2e');");
  assert.deepEqual(stored, { ok: true, value: 'kept' });
  await app.close();

  // Second launch, same user folder, with the IPC scheme switched off so
  // the bridge has to fall back to the message handler.
  app = await launchApp({ display: xvfb.display, dataHome: home, env: { MV_TEST_IPC_TRANSPORT: 'message' }, log });
  await waitForReady(app.driver);
  const again = await app.driver.executeScript("return localStorage.getItem('mv.e2e')");
  assert.equal(again, 'kept');
  assert.ok(readdirSync(join(home, 'data')).includes('vn.merivolta.diagnostics.desktop'));

  const info = await invoke('app_info', {});
  assert.equal(info.value?.version, VERSION);
  assert.deepEqual(await invoke('y', {}), { ok: false, error: 'Command y not found', type: 'string' });
  assert.deepEqual(await invoke('plugin:window|set_size', {}),
    { ok: false, error: 'plugin:window|set_size not allowed', type: 'string' });
  const task = await invoke('peripheral_snapshot', { kind: 5 });
  assert.match(task.error, /^invalid args `kind` for command `peripheral_snapshot`/);
  const heard = await inPage(app.driver, `
    const got = [];
    await globalThis.__MV_IPC__.listen('e2e-message', (e) => got.push(e.payload));
    await globalThis.__MV_IPC__.invoke('plugin:event|emit', { event: 'e2e-message', payload: [1, 'two'] });
    await new Promise((r) => setTimeout(r, 200));
    return got;`);
  assert.deepEqual(heard, { ok: true, value: [[1, 'two']] });
});

test('the message channel caps bodies at 16 MiB and refuses larger ones before reading them', async () => {
  // Still the launch with the IPC scheme switched off.
  assert.deepEqual(await invokeUnpaired('app_', 0xd800, 'info'), BAD_NAME);
  await checkBodies([
    [BODY_CAP, 'x', 1, { ok: true, value: VERSION }],
    [BODY_CAP, '\u00e9', 2, { ok: true, value: VERSION }],
    [BODY_CAP + 1, 'x', 1, TOO_LARGE],
    // Fewer UTF-16 units than the cap, one byte over it in UTF-8.
    [BODY_CAP + 1, '\u00e9', 2, TOO_LARGE],
    [64 * 1024 * 1024, 'x', 1, TOO_LARGE],
  ]);
  // Another script's message over the cap is refused for its size before
  // its key or anything else is read.
  const raw = await inPage(app.driver,
    "return await window.webkit.messageHandlers.mvIpc.postMessage({ cmd: 'app_info', key: 'nope', body: 'x'.repeat(args[0]) });",
    BODY_CAP + 1);
  assert.deepEqual(raw, { ok: true, value: { ok: false, error: 'the request body is too large' } });
  assert.equal((await invoke('app_info', {})).value?.version, VERSION);
});

test('without a display the application is not built: status 101 and the reason', () => {
  // A data folder of its own: on the running copy's (or the user's real
  // one while a copy runs there) it would only be a second copy.
  const own = tempHome();
  const env = { ...process.env, XDG_DATA_HOME: join(own, 'data'), XDG_CACHE_HOME: join(own, 'cache') };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(appBinary(), [], { env, encoding: 'utf8', timeout: 10000 });
  removeDir(own);
  assert.equal(run.status, 101);
  assert.match(run.stderr, /^error while running Merivolta Diagnostics: failed to initialize GTK: cannot open display/m);
});
