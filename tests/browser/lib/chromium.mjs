// Starts Debian's chromium through playwright-core for page tests that need a
// real browser engine. Each launch gets its own throw-away profile directory,
// removed again on close.
//
// A missing browser is an error, never a silent skip: a test run that cannot
// start the browser must show up as failed.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

export const chromiumPath = process.env.CHROMIUM_PATH || "/usr/bin/chromium";

export const chromiumArgs = Object.freeze([
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
]);

// Launches the browser with a fresh profile. `contextOptions` go to the
// browser context (viewport, colorScheme, reducedMotion, ...).
// Answers { context, newPage, close }; always call close().
export async function launchChromium(contextOptions = {}) {
  if (!fs.existsSync(chromiumPath)) {
    throw new Error(
      `chromium not found at ${chromiumPath}: install the Debian package "chromium" or set CHROMIUM_PATH`,
    );
  }
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "mv-chromium-"));
  let context;
  try {
    // playwright refuses --user-data-dir among the arguments; the persistent
    // context passes our fresh directory as exactly that flag.
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: chromiumPath,
      headless: true,
      args: [...chromiumArgs],
      viewport: { width: 1000, height: 720 },
      ...contextOptions,
    });
  } catch (err) {
    fs.rmSync(userDataDir, { recursive: true, force: true });
    throw err;
  }
  let closed = false;
  return {
    context,
    newPage: () => context.newPage(),
    async close() {
      if (closed) return;
      closed = true;
      try {
        await context.close();
      } finally {
        fs.rmSync(userDataDir, { recursive: true, force: true });
      }
    },
  };
}
