// Saves the pictures of the two languages under docs/languages/: the console banner as text and
// both pages in Chromium, each in English (en-US) and Chinese (zh-CN), from a real program.
// Run from the repository root: node tests/lang/screenshot.mjs
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import { closedLoopbackPort, kSourceDir, startProgram, stopProgram } from '../system/lib/program.mjs';
import { waitFor } from '../lib/wait.js';
import { languageEnv } from './lib/texts.mjs';
import { tablesOf } from './lib/page_texts.mjs';

const require = createRequire(import.meta.url);
const { launchChromium } = require('../host/lib/browser.js');

const kOut = path.join(kSourceDir, 'docs', 'languages');
fs.mkdirSync(kOut, { recursive: true });

const browser = await launchChromium();
try {
  for (const [lang, locale, LANG] of [['en', 'en-US', 'en_US.UTF-8'], ['zh', 'zh-CN', 'zh_CN.UTF-8']]) {
    const relay = `ws://127.0.0.1:${await closedLoopbackPort()}`;
    const prog = await startProgram(['-relay', relay], { env: languageEnv({ LANG }) });
    try {
      const shown = prog.banner.replace(/k=[0-9a-f]{16}/, 'k=…').replace(/:\d+\//g, ':<port>/');
      fs.writeFileSync(path.join(kOut, `banner-${lang}.txt`), `$ LANG=${LANG} verdalo\n${shown}`);
      const host = await browser.newPage({ locale, viewport: { width: 760, height: 1000 } });
      await host.goto(prog.localURL);
      const waitingScan = tablesOf('host')[lang].waitingScan;
      await waitFor(async () => (await host.textContent('#status')) === waitingScan, 'the first poll');
      await waitFor(() => host.evaluate(() => [...document.images].every((i) => i.complete)), 'the QR code');
      await host.screenshot({ path: path.join(kOut, `host-${lang}.png`), fullPage: true });
      await host.close();
      const context = await browser.newContext({
        locale, viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 1,
      });
      const phone = await context.newPage();
      await phone.goto(`http://127.0.0.1:${prog.port}/?k=${prog.token}`);
      const connected = tablesOf('phone')[lang].connected;
      await waitFor(async () => (await phone.textContent('#statText')) === connected, 'connected');
      await phone.click('#btnKey');
      await phone.evaluate(() => document.activeElement.blur());
      await phone.screenshot({ path: path.join(kOut, `phone-${lang}.png`) });
      await context.close();
    } finally {
      await stopProgram(prog);
    }
  }
  console.log(`wrote ${kOut}`);
} finally {
  await browser.close();
}
