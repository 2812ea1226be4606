'use strict';
// Starts Debian's Chromium through playwright-core; no browser is ever downloaded.
const { chromium } = require('playwright-core');

const kChromiumPath = process.env.VERDALO_CHROMIUM || '/usr/bin/chromium';
const kChromiumArgs = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

/** Launches a headless Chromium; `executablePath` may name a launcher that wraps it. */
async function launchChromium({ executablePath = kChromiumPath } = {}) {
  return chromium.launch({ executablePath, headless: true, args: kChromiumArgs });
}

module.exports = { kChromiumPath, launchChromium };
