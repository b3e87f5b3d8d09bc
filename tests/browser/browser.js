// The system's Chromium, headless, for the page tests. A missing browser fails, never skips.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const { chromium } = require('playwright-core');

const chromiumPath = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

// extraArgs: further switches, e.g. for a server whose certificate names no host.
async function launchBrowser(extraArgs = []) {
  assert.ok(fs.existsSync(chromiumPath), `Chromium not found at ${chromiumPath}`);
  // playwright-core gives the browser a fresh profile folder of its own and removes it afterwards.
  return chromium.launch({
    executablePath: chromiumPath,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--disable-dev-shm-usage', ...extraArgs],
  });
}

module.exports = { launchBrowser };
