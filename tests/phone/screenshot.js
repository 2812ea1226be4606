'use strict';
// Saves docs/phone-page.png: the phone page, connected, on a phone viewport, with a finger on
// the pad and the text panel open; and docs/phone-keyboard.png: the toolbar and the text panel
// with its key row.   node tests/phone/screenshot.js

const path = require('node:path');
const { startPhoneServer } = require('./phone_server');
const { launchBrowser, PHONE_VIEWPORT } = require('./harness');
const { waitFor } = require('../lib/wait');

const OUT = path.resolve(__dirname, '..', '..', 'docs', 'phone-page.png');
const OUT_KEYBOARD = path.resolve(__dirname, '..', '..', 'docs', 'phone-keyboard.png');

async function main() {
  const server = await startPhoneServer();
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ locale: 'zh-CN', viewport: PHONE_VIEWPORT, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    await page.goto(`${server.origin}/?k=0123456789abcdef`);
    await waitFor(async () => (await page.textContent('#statText')) === '已连接，触控板就绪', 'connected');
    await page.click('#btnKey');
    await page.fill('#keyText', '你好，Verdalo');
    await page.evaluate(() => document.activeElement.blur());
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ id: 1, x: 250, y: 520 }] });
    await page.screenshot({ path: OUT });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] });
    console.log(`wrote ${OUT}`);
    const bar = await page.locator('#bar').boundingBox();
    const kbd = await page.locator('#kbd').boundingBox();
    await page.screenshot({
      path: OUT_KEYBOARD,
      clip: { x: 0, y: bar.y, width: PHONE_VIEWPORT.width, height: kbd.y + kbd.height - bar.y },
    });
    console.log(`wrote ${OUT_KEYBOARD}`);
  } finally {
    await browser.close();
    await server.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
