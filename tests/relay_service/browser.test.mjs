// The phone page loaded from verdalo-relay in Debian's Chromium: it connects back to the relay
// that served it, joins the room named by k, and its buttons' messages reach the room's host; a
// page opened while its PC is away is refused (no host) and connects by itself once the PC is back.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { chromium } from 'playwright-core';

import {
  kJoined, kRoomyArgs, kTestTimeoutMs, openHost, refusals, startRelay, stopRelay, texts, waitFor,
  waitReceived,
} from './lib/relay.mjs';

const kChromium = process.env.VERDALO_CHROMIUM || '/usr/bin/chromium';
const kConnected = '已连接，触控板就绪';
const kReconnecting = '连接断开，正在重连…';

let relay;
let browser;
before(async () => {
  relay = await startRelay(kRoomyArgs);
  browser = await chromium.launch({
    executablePath: kChromium, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
});
after(async () => {
  if (browser) await browser.close();
  await stopRelay(relay);
});

describe('phone page through the relay', { timeout: kTestTimeoutMs }, () => {
  test('the page joins its room and its button messages reach the host', async () => {
    const host = await openHost(relay, 'BROWSER234');
    const context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    const page = await context.newPage();
    const sockets = [];
    page.on('websocket', (ws) => sockets.push(ws.url()));
    await page.goto(`http://127.0.0.1:${relay.port}/phone/?k=BROWSER234`);
    await page.waitForFunction((text) => document.getElementById('statText').textContent === text,
      kConnected, { timeout: 15000 });
    assert.deepEqual(sockets, [`ws://127.0.0.1:${relay.port}/ws?k=BROWSER234&role=phone`]);
    await waitReceived(host, 1, 'the join notice');
    await page.tap('#btnL');
    await page.tap('#btnR');
    await waitReceived(host, 3, 'the button messages');
    assert.deepEqual(texts(host), [kJoined, '{"t":"click"}', '{"t":"rclick"}']);
    await context.close();
    host.close(1000);
  });

  test('a page opened while its PC is away connects by itself once the PC is back', async (t) => {
    const context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    const page = await context.newPage();
    const status = () => page.evaluate(() => document.getElementById('statText').textContent);
    await page.goto(`http://127.0.0.1:${relay.port}/phone/?k=WAITPC2345`);
    // Refused while the room has no host: the page says it reconnects, and asks again.
    await waitFor(async () => (await status()) === kReconnecting, 'the page to be refused');
    const noHost = () => refusals(relay).filter((l) => l.includes('reason=no_host')).length;
    await waitFor(() => noHost() >= 2, 'a second attempt of the page');
    const hostAt = Date.now();
    const host = await openHost(relay, 'WAITPC2345');
    await page.waitForFunction((text) => document.getElementById('statText').textContent === text,
      kConnected, { timeout: 15000 });
    t.diagnostic(`the page connected ${Date.now() - hostAt} ms after its PC came back`);
    await waitReceived(host, 1, 'the join notice');
    await page.tap('#btnL');
    await waitReceived(host, 2, 'the click');
    assert.deepEqual(texts(host), [kJoined, '{"t":"click"}']);
    await context.close();
    host.close(1000);
  });
});
