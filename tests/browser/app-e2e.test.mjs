// A whole check with the real executable: the development build (pointed at
// the stand-in backend, trusting its CA, answering the inventory from a
// recorded machine) under Xvfb, driven through WebKitWebDriver. The
// stand-in runs in this process, on the port and with the certificate dir
// that the build was configured with, so its state can be read directly.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { By } from 'selenium-webdriver';
import {
  appBinary, artifactsDir, launchApp, openLog, removeDir, repoRoot, startXvfb, tempHome, waitForReady,
} from './lib/shell-harness.mjs';
import { startStandInBackend, defaultPlan } from '../backend/stand-in-backend.mjs';
import { engineVersionTag } from '../../web/engine/catalogue.js';
import { dashboardGroup } from '../../web/engine/ports.js';
import { textsFor } from '../../web/texts/index.js';

const devBuildDir = resolve(repoRoot, process.env.MV_DEV_BUILD_DIR ?? 'build-dev');
const devBinary = join(devBuildDir, 'merivolta-diagnostics');

// The settings a build was configured with, from its CMake cache.
function buildSettings(dir) {
  const text = readFileSync(join(dir, 'CMakeCache.txt'), 'utf8');
  const value = (name) => text.match(new RegExp(`^${name}:[A-Z]+=(.*)$`, 'm'))?.[1] ?? '';
  return {
    apiBaseUrl: value('MV_API_BASE_URL'),
    caFile: value('MV_TEST_CA_FILE'),
    replayDir: value('MV_DEV_REPLAY_DIR'),
  };
}

// The automatic items of the Mac's plan, without the deep tests (memory,
// graphics, load, disk speed), which run long native work of their own:
// these are judged from the hardware report and the network reading, so
// the run needs no one at the keyboard.
const deepTests = new Set(['DESKTOP_MEMORY_TEST', 'DESKTOP_GPU_RENDER', 'DESKTOP_STRESS', 'DESKTOP_STORAGE_IO']);
const plan = defaultPlan.filter((code) => dashboardGroup(code) === 'AUTO' && !deepTests.has(code));

let settings;
let recordedModel;
let backend;
let log;
let xvfb;
let home;
let app;

before(async () => {
  assert.ok(existsSync(devBinary), `the development build is missing: ${devBinary} (bash scripts/build-dev.sh)`);
  settings = buildSettings(devBuildDir);
  const url = new URL(settings.apiBaseUrl);
  assert.equal(url.protocol, 'https:', 'the development build talks HTTPS to the stand-in');
  assert.ok(url.port, `the development build names no port: ${settings.apiBaseUrl}`);
  assert.ok(settings.caFile.endsWith('/ca.pem'), `the development build trusts no stand-in CA: ${settings.caFile}`);
  assert.ok(settings.replayDir, 'the development build names no recorded machine');
  recordedModel = JSON.parse(readFileSync(join(settings.replayDir, 'sp_hardware.json'), 'utf8'))
    .SPHardwareDataType[0].machine_model;

  // The CA the build trusts is made (or kept) here, before the application
  // reads it on its first request.
  backend = await startStandInBackend({ port: Number(url.port), certDir: dirname(settings.caFile), plan })
    .catch((error) => {
      throw new Error(`the stand-in cannot listen on ${url.port}, the development build's port: ${error.message}`);
    });
  assert.equal(backend.caFile, settings.caFile);
  assert.equal(backend.url, settings.apiBaseUrl);

  log = openLog('app-e2e.log');
  xvfb = await startXvfb(log);
  home = tempHome();
  app = await launchApp({ display: xvfb.display, dataHome: home, log, binary: devBinary });
  await waitForReady(app.driver);
});

after(async () => {
  await app?.close().catch(() => {});
  await xvfb?.stop();
  await backend?.stop();
  if (home) removeDir(home);
  log?.end();
});

function invokeWith(buildDir, name) {
  try {
    return { ok: true, value: JSON.parse(execFileSync(join(buildDir, 'mv-invoke'), [name, '{}'], { encoding: 'utf8', timeout: 60000 })) };
  } catch (error) {
    return { ok: false, error: String(error.stdout ?? error.message).trim() };
  }
}

async function waitFor(what, check, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('the development build answers from the recorded machine and the stand-in; the release build does not', () => {
  const releaseDir = dirname(appBinary());
  for (const dir of [releaseDir, devBuildDir]) {
    assert.ok(existsSync(join(dir, 'mv-invoke')), `mv-invoke is not built in ${dir} (bash scripts/test.sh builds it)`);
  }
  const dev = {
    info: invokeWith(devBuildDir, 'app_info'),
    report: invokeWith(devBuildDir, 'hardware_report'),
    battery: invokeWith(devBuildDir, 'battery_status'),
  };
  assert.equal(dev.info.value.apiBase, backend.url);
  assert.equal(dev.report.value.identity.value?.modelIdentifier, recordedModel);
  assert.deepEqual(dev.report.value.unreadCapabilities, []);
  assert.equal(dev.battery.ok, true, dev.battery.error);

  const release = {
    info: invokeWith(releaseDir, 'app_info'),
    report: invokeWith(releaseDir, 'hardware_report'),
  };
  assert.equal(release.info.ok, true);
  assert.notEqual(release.info.value.apiBase, backend.url);
  assert.equal(release.info.value.apiBase, buildSettings(releaseDir).apiBaseUrl);
  // This computer is not the recording: its own tools answer (and fail here).
  assert.notEqual(release.report.value.identity.value?.modelIdentifier, recordedModel);
});

test('a whole check: welcome, start, the dashboard, the automatic results reach the stand-in', async () => {
  const { driver } = app;

  // The welcome screen with its start button.
  const welcome = await driver.executeScript(`
    const screen = document.querySelector('#app main.screen.welcome');
    return screen ? { title: screen.querySelector('h1')?.textContent ?? null,
                      start: Boolean(screen.querySelector('#start')) } : null;`);
  assert.deepEqual(welcome, { title: 'Merivolta Diagnostics', start: true });
  assert.equal(backend.state.sessions.size, 0);

  // Start: the page reads the (recorded) machine and creates a session on
  // the stand-in over HTTPS, trusting only its CA besides the system's.
  await driver.findElement(By.css('#start')).click();
  const session = await waitFor('the session on the stand-in', () => [...backend.state.sessions.values()][0]);
  const created = session.created;
  assert.equal(created.platform, 'MACOS');
  assert.equal(created.appVersion, '1.0.9');
  assert.equal(created.appBuild, 'release');
  assert.equal(created.engineVersion, engineVersionTag);
  assert.equal('pairingCode' in created, false);
  assert.equal(created.device.hardwareModel, recordedModel);
  assert.equal(created.device.manufacturer, 'Apple');
  assert.ok(created.device.capabilities.includes('battery'), 'the recorded notebook has a battery');

  // The dashboard, with the session the page keeps, the recorded machine's
  // specification sheet and the plan handed out.
  const texts = textsFor(created.locale);
  const dashboard = await waitFor('the dashboard', () => driver.executeScript(`
    const main = document.querySelector('#app main.screen.page');
    if (!main || !main.querySelector('.card.runcard #run')) return null;
    const stored = JSON.parse(localStorage.getItem('mv.diag.desktop.session.v1') || 'null');
    return { title: main.querySelector('h1')?.textContent,
             run: main.querySelector('#run').textContent,
             specs: main.querySelector('.card.specs')?.textContent ?? '',
             codes: [...main.querySelectorAll('li[data-code]')].map((li) => li.dataset.code),
             stored: stored && { sessionId: stored.sessionId, code: stored.code } };`));
  assert.equal(dashboard.title, texts.dashboard);
  assert.equal(dashboard.run, texts.runAll);
  assert.match(dashboard.specs, /MacBook Air/);
  assert.deepEqual([...dashboard.codes].sort(), [...plan].sort());
  assert.deepEqual(dashboard.stored, { sessionId: session.sessionId, code: session.code });
  writeFileSync(join(artifactsDir, 'app-e2e-dashboard.png'), await driver.takeScreenshot(), 'base64');

  // Run everything: every automatic item is judged and its result uploaded.
  await driver.findElement(By.css('#run')).click();
  await waitFor('a result for every plan item on the stand-in', () => session.results.size >= plan.length, 60000);
  const records = [...session.results.values()];
  assert.deepEqual(records.map((r) => r.testCode).sort(), [...plan].sort(), 'one result per item');
  for (const record of records) {
    assert.equal(record.attempt, 1, record.testCode);
    assert.equal('synced' in record, false, record.testCode);
  }
  const status = Object.fromEntries(records.map((r) => [r.testCode, r.status]));
  // What the recording holds decides these: its model and processor were
  // read, and it reports a battery.
  assert.equal(status.IDENTITY_MODEL, 'PASS');
  assert.equal(status.DESKTOP_CPU, 'PASS');
  assert.notEqual(status.BATTERY_STATUS, 'UNSUPPORTED');
  assert.ok(backend.state.log.some((entry) => entry.path === '/api/health/live' && entry.status === 200),
    'the Wi-Fi item reached the stand-in\'s health probe');

  // Back on the dashboard: nothing left to run, every item has its pill,
  // and the page holds every result as sent.
  const done = await waitFor('the finished dashboard', () => driver.executeScript(`
    const main = document.querySelector('#app main.screen.page');
    if (!main || !main.querySelector('#review') || main.querySelector('#run')) return null;
    const stored = JSON.parse(localStorage.getItem('mv.diag.desktop.session.v1') || 'null');
    return { pills: main.querySelectorAll('li[data-code] .pill').length,
             review: main.querySelector('#review').className,
             unsynced: (stored?.results ?? []).filter((r) => r.synced !== true).map((r) => r.testCode),
             stored: (stored?.results ?? []).length };`));
  // With nothing left to run the review button is the primary one.
  assert.deepEqual(done, { pills: plan.length, review: 'btn primary', unsynced: [], stored: plan.length });
  assert.match(done.review, /primary/);
  writeFileSync(join(artifactsDir, 'app-e2e-results.png'), await driver.takeScreenshot(), 'base64');
});
