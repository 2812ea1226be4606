'use strict';
// Saves docs/host-page.png: the host page of a freshly started real program, as a user first sees it.
// Run from the repository root: node tests/host/screenshot.js
const path = require('node:path');
const { launchChromium } = require('./lib/browser');
const { waitUntil } = require('./lib/page_probe');
const { startProgram, stopProgram } = require('./lib/program');

const kOut = path.join(__dirname, '..', '..', 'docs', 'host-page.png');

(async () => {
  const prog = await startProgram();
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ locale: 'zh-CN', viewport: { width: 760, height: 1000 } });
    await page.goto(prog.hostUrl);
    await waitUntil(page, () => document.getElementById('url').textContent !== '读取中…' &&
      [...document.images].every((i) => i.complete));
    await page.screenshot({ path: kOut, fullPage: true });
    console.log('wrote ' + kOut);
  } finally {
    await browser.close();
    await stopProgram(prog);
  }
})().catch((e) => { console.error(e); process.exit(1); });
