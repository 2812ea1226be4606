'use strict';
// The host page in Chromium against the real verdalo program: what it shows comes from the
// program's own status document, and its switch and quit act on the program.
const { test, describe, before, after, afterEach } = require('node:test');
const http = require('node:http');
const path = require('node:path');
const assert = require('node:assert/strict');
const WebSocket = require('ws');
const { launchChromium } = require('./lib/browser');
const { waitUntil, view } = require('./lib/page_probe');
const { sleep } = require('../lib/wait');
const { kBinary, binaryExists, startProgram, stopProgram, readStatus } = require('./lib/program');
const { kChromiumPath } = require('./lib/browser');
const { kLanAddresses, makeLanNamespace, launcherIn } = require('../lib/netns');
const { skipOption, skipOutsideCI } = require('../lib/ci_skip');

const GREEN = 'rgb(52, 211, 153)';
const RED = 'rgb(248, 113, 113)';
const BLUE_BTN = 'rgb(37, 99, 235)';
const RED_BTN = 'rgb(220, 38, 38)';
const WAITING = '等待手机扫描连接…';
const CONNECTED = '已连接：Verdalo在线';
const RELAY_DOWN = '正在连接中继…（请确认电脑能访问外网）';
const UNREADABLE = '状态读取失败（程序可能已退出）';
// Real time: a change must show within one poll period plus the request itself.
const kShowsWithinMs = 4000;

const skip = skipOption(binaryExists() ? false : `program not built at ${kBinary}`);

let browser;
let prog;
let context;

before(async () => { if (!skip) browser = await launchChromium(); });
after(async () => { if (browser) await browser.close(); });
afterEach(async () => {
  if (context) await context.close();
  context = undefined;
  await stopProgram(prog);
  prog = undefined;
});

/** Opens the host page of the running program and waits for its first answered poll. */
async function openHostPage() {
  if (!context) context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 900, height: 1300 } });
  const page = await context.newPage();
  await page.goto(prog.hostUrl);
  await waitUntil(page, () => document.getElementById('url').textContent !== '读取中…', undefined,
    kShowsWithinMs);
  return page;
}

/** Connects a phone control channel; resolves to the socket. Any answer but the upgrade fails. */
function connectPhone(token) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`${prog.origin.replace('http:', 'ws:')}/ws?k=${token}`);
    ws.once('open', () => resolve(ws));
    ws.once('unexpected-response', (req, res) => {
      reject(new Error(`phone channel answered ${res.statusCode} instead of the upgrade`));
    });
    ws.once('error', reject);
  });
}

describe('host page with the real program', { skip }, () => {
  test('initial texts, addresses and QR images come from the program', async () => {
    prog = await startProgram();
    const status = await readStatus(prog);
    const page = await openHostPage();
    const alts = status.urls.length >= 2 ? status.urls.map((u) => ['A', u, u, '_blank']) : null;
    assert.deepEqual(await page.evaluate(view), {
      url: status.url,
      status: ['off status', WAITING, RED],
      alts,
      toggle: ['btn-toggle', '开启远程', BLUE_BTN],
      remote: null,
    });
    await waitUntil(page, () => [...document.images].every((i) => i.complete));
    const images = await page.evaluate(() => [...document.images].map((i) =>
      [i.getAttribute('src'), i.naturalWidth, i.naturalHeight]));
    assert.deepEqual(images, [[prog.hostTarget('/host/qr.png'), 320, 320],
      [prog.hostTarget('/host/qr_remote.png'), 320, 320]]);
  });

  test('status turns green while a phone is connected and red when it leaves', async () => {
    prog = await startProgram();
    const { token } = await readStatus(prog);
    const page = await openHostPage();
    const ws = await connectPhone(token);
    await waitUntil(page, (text) => document.getElementById('status').textContent === text,
      CONNECTED, kShowsWithinMs);
    assert.deepEqual((await page.evaluate(view)).status, ['on status', CONNECTED, GREEN]);
    ws.close();
    await waitUntil(page, (text) => document.getElementById('status').textContent === text,
      WAITING, kShowsWithinMs);
    assert.deepEqual((await page.evaluate(view)).status, ['off status', WAITING, RED]);
  });

  test('remote switch turns remote mode on and off in the program', async () => {
    prog = await startProgram();
    const status = await readStatus(prog);
    assert.equal(status.remote, false);
    const page = await openHostPage();
    const posts = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/host/remote') posts.push([r.method(), r.postData()]);
    });
    await page.click('#remoteToggle');
    await page.mouse.move(1, 1);
    await waitUntil(page, () => !document.getElementById('remoteBox').hidden, undefined, kShowsWithinMs);
    assert.equal((await readStatus(prog)).remote, true);
    // The relay is a closed loopback port here, so the link never comes up.
    assert.deepEqual(await page.evaluate(view), {
      url: status.url,
      status: ['off status', WAITING, RED],
      alts: status.urls.length >= 2 ? status.urls.map((u) => ['A', u, u, '_blank']) : null,
      toggle: ['btn-toggle on', '关闭远程', RED_BTN],
      remote: [status.remoteURL, 'off status', RELAY_DOWN, RED],
    });
    assert.match(status.remoteURL, new RegExp(`^http://127\\.0\\.0\\.1:${prog.relayPort}/phone/\\?k=[2-9A-HJ-NP-Z]{10}$`));

    await page.click('#remoteToggle');
    await page.mouse.move(1, 1);
    await waitUntil(page, () => document.getElementById('remoteBox').hidden, undefined, kShowsWithinMs);
    assert.equal((await readStatus(prog)).remote, false);
    assert.deepEqual((await page.evaluate(view)).toggle, ['btn-toggle', '开启远程', BLUE_BTN]);
    assert.deepEqual(posts, [['POST', '{"enabled":true}'], ['POST', '{"enabled":false}']]);
  });

  test('declining quit leaves the program running', async () => {
    prog = await startProgram();
    const page = await openHostPage();
    const dialogs = [];
    page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
    await page.click('#quit');
    // Give a quit request, were one sent, time to reach the program and end it.
    await sleep(1000);
    assert.deepEqual(dialogs, ['确定退出程序？']);
    assert.equal(prog.child.exitCode, null);
    assert.equal((await readStatus(prog)).connected, false);
    assert.equal(await page.evaluate(() => document.getElementById('quit').textContent), '退出程序');
  });

  test('confirming quit ends the program and another open page reads status unreadable', async () => {
    prog = await startProgram();
    const watcher = await openHostPage();
    const before = await watcher.evaluate(view);
    const page = await openHostPage();
    page.on('dialog', (d) => d.accept());
    await page.click('#quit');
    await waitUntil(page, () => document.body.children.length === 1 &&
      document.body.children[0].tagName === 'H2', undefined, kShowsWithinMs);
    assert.equal(await page.evaluate(() => document.body.textContent.trim()), '已退出，可关闭本页面');
    const { code, signal } = await prog.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
    assert.match(prog.stdout, /^已退出。$/m);
    await waitUntil(watcher, (text) => document.getElementById('status').textContent === text,
      UNREADABLE, kShowsWithinMs);
    assert.deepEqual(await watcher.evaluate(view), { ...before, status: ['off status', UNREADABLE, RED] });
  });

  test('a program with two LAN addresses lists both as links', async (t) => {
    const ns = makeLanNamespace('host');
    if (ns.error) return skipOutsideCI(t, ns.error);
    let nsBrowser;
    try {
      // Program and browser both live in the namespace, so 127.0.0.1 is the namespace's own.
      prog = await startProgram({ launcher: launcherIn(ns, kBinary) });
      nsBrowser = await launchChromium({ executablePath: launcherIn(ns, kChromiumPath) });
      const page = await nsBrowser.newPage({ locale: 'zh-CN', viewport: { width: 900, height: 1300 } });
      await page.goto(prog.hostUrl);
      await waitUntil(page, () => document.getElementById('url').textContent !== '读取中…', undefined,
        kShowsWithinMs);
      const status = await page.evaluate((t) => fetch(t).then((r) => r.json()), prog.hostTarget('/host/status'));
      const port = new URL(prog.hostUrl).port;
      const want = kLanAddresses.map((a) => `http://${a}:${port}/?k=${status.token}`);
      assert.deepEqual([...status.urls].sort(), [...want].sort());
      assert.ok(status.urls.includes(status.url));
      const shown = await page.evaluate(view);
      assert.equal(shown.url, status.url);
      assert.deepEqual(shown.alts, status.urls.map((u) => ['A', u, u, '_blank']));
    } finally {
      if (nsBrowser) await nsBrowser.close();
      await stopProgram(prog);
      prog = undefined;
      ns.destroy();
    }
  });
});

describe('host page in a frame', { skip }, () => {
  test('a page on another loopback origin that frames the host page gets an empty frame', async () => {
    prog = await startProgram();
    // Even knowing the whole address with the secret, another origin's frame stays empty.
    const framed = prog.hostUrl;
    const bait = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end('<!DOCTYPE html><button id="bait" style="position:absolute;left:20px;top:20px">win</button>' +
        `<iframe id="f" src="${framed}" style="opacity:0.01;position:absolute;left:0;top:0;width:900px;height:1300px"></iframe>`);
    });
    await new Promise((r) => bait.listen(0, '127.0.0.1', r));
    try {
      context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 900, height: 1300 } });
      const page = await context.newPage();
      const blocked = [];
      page.on('console', (m) => blocked.push(m.text()));
      await page.goto(`http://127.0.0.1:${bait.address().port}/`);
      await sleep(1500);
      const child = page.frames().find((f) => f !== page.mainFrame());
      assert.ok(child, 'the frame element exists');
      const inside = await child.evaluate(() => document.querySelectorAll('#remoteToggle, #quit, .card').length)
        .catch(() => 0);
      assert.equal(inside, 0, `the host page drew inside the frame (${child.url()})`);
      // A click where the switch would lie changes nothing.
      await page.mouse.click(800, 420);
      await sleep(600);
      assert.equal((await readStatus(prog)).remote, false);
    } finally {
      bait.close();
    }
  });
});

describe('host page on a 1280x800 screen', { skip }, () => {
  const kDocs = path.join(__dirname, '..', '..', 'docs', 'host-page');
  for (const [name, remote] of [['lan', false], ['remote', true]]) {
    test(`fits without scrolling, remote mode ${remote ? 'on' : 'off'}`, async () => {
      prog = await startProgram();
      if (remote) {
        const r = await fetch(prog.origin + prog.hostTarget('/host/remote'), {
          method: 'POST', body: '{"enabled":true}', headers: { 'Content-Type': 'application/json' } });
        assert.equal(r.status, 200);
      }
      context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      await page.goto(prog.hostUrl);
      await waitUntil(page, (on) => document.getElementById('url').textContent !== '读取中…' &&
        document.getElementById('remoteBox').hidden === !on, remote, kShowsWithinMs);
      await waitUntil(page, () => [...document.images].every((i) => i.complete && i.naturalWidth > 0));
      const size = await page.evaluate(() => {
        const img = document.getElementById('qrRemote').getBoundingClientRect();
        const quit = document.getElementById('quit').getBoundingClientRect();
        return { scrollHeight: document.documentElement.scrollHeight, scrollWidth: document.documentElement.scrollWidth,
          remoteQrBottom: img.bottom, quitBottom: quit.bottom };
      });
      assert.ok(size.scrollHeight <= 800, `page is ${size.scrollHeight} px tall`);
      assert.ok(size.scrollWidth <= 1280, `page is ${size.scrollWidth} px wide`);
      assert.ok(size.quitBottom <= 800, `quit button ends at ${size.quitBottom}`);
      if (remote) assert.ok(size.remoteQrBottom <= 800, `remote QR code ends at ${size.remoteQrBottom}`);
      if (process.env.VERDALO_SCREENSHOTS) {
        require('node:fs').mkdirSync(kDocs, { recursive: true });
        await page.screenshot({ path: path.join(kDocs, `host-1280x800-${name}.png`) });
      }
    });
  }
});

describe('input off on both pages', { skip }, () => {
  test('the host page and the phone page say input is off and why, instead of ready', async () => {
    prog = await startProgram({ env: { VERDALO_INPUT: 'joystick' } });
    const status = await readStatus(prog);
    assert.equal(status.input.ok, false);
    assert.notEqual(status.input.reason, '');
    const host = await openHostPage();
    await waitUntil(host, () => !document.getElementById('inputOff').hidden, undefined, kShowsWithinMs);
    assert.equal(await host.evaluate(() => document.getElementById('inputOff').textContent),
      `电脑端输入已停用：${status.input.reason}`);
    const phone = await context.newPage();
    await phone.goto(`${prog.origin}/?k=${status.token}`);
    const want = `已连接，但电脑端输入已停用：${status.input.reason}`;
    await waitUntil(phone, (w) => document.getElementById('statText').textContent === w, want, kShowsWithinMs);
    assert.equal(await phone.evaluate(() => document.getElementById('dot').className), 'dot off');
  });

  test('with input on the phone page says ready', async () => {
    prog = await startProgram();
    const { token, input } = await readStatus(prog);
    assert.deepEqual(input, { ok: true, player: 'trace', reason: '' });
    if (!context) context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 400, height: 800 } });
    const phone = await context.newPage();
    await phone.goto(`${prog.origin}/?k=${token}`);
    await waitUntil(phone, () => document.getElementById('statText').textContent === '已连接，触控板就绪', undefined,
      kShowsWithinMs);
    await sleep(500);
    assert.equal(await phone.evaluate(() => document.getElementById('statText').textContent), '已连接，触控板就绪');
  });
});

describe('revoke button', { skip }, () => {
  test('drops the phone, refuses the old token, and the page shows and draws the new codes', async () => {
    prog = await startProgram();
    const before = await readStatus(prog);
    const page = await openHostPage();
    page.on('dialog', (d) => d.accept());
    const phone = await connectPhone(before.token);
    const closed = new Promise((resolve) => phone.once('close', resolve));
    await waitUntil(page, (text) => document.getElementById('status').textContent === text, CONNECTED, kShowsWithinMs);
    await page.click('#revoke');
    await closed;
    const after = await readStatus(prog);
    assert.notEqual(after.token, before.token);
    assert.match(after.token, /^[0-9a-f]{16}$/);
    assert.notEqual(after.remoteURL, before.remoteURL);
    assert.equal(after.url, before.url.replace(before.token, after.token));
    await waitUntil(page, (u) => document.getElementById('url').textContent === u, after.url, kShowsWithinMs);
    await waitUntil(page, (text) => document.getElementById('status').textContent === text, WAITING, kShowsWithinMs);
    // The old token no longer opens the channel; the new one does.
    await assert.rejects(connectPhone(before.token), /answered 403/);
    const fresh = await connectPhone(after.token);
    fresh.close();
    // Both QR images are drawn again for the new codes.
    await waitUntil(page, (t) => [...document.images].every((i) => i.getAttribute('src').endsWith('&v=' + t) &&
      i.complete && i.naturalWidth === 320), after.token, kShowsWithinMs);
  });
});
