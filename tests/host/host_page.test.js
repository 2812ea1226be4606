'use strict';
// The host page in Chromium against a scripted stand-in for the program's host endpoints.
// A fake clock makes the page's 1500 ms poll and 600 ms follow-up poll exact.
const { test, describe, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { FakeHost } = require('./lib/fake_host');
const { launchChromium } = require('./lib/browser');
const { probeScript, waitUntil, started, handled, view } = require('./lib/page_probe');

const kStart = new Date('2031-03-04T05:06:07Z').getTime();
const kPollMs = 1500;
const kAfterSwitchMs = 600;

const GREEN = 'rgb(52, 211, 153)';
const RED = 'rgb(248, 113, 113)';
const BLUE_BTN = 'rgb(37, 99, 235)';
const RED_BTN = 'rgb(220, 38, 38)';

const TOKEN = '0123456789abcdef';
const LAN1 = `http://192.168.1.20:50000/?k=${TOKEN}`;
const LAN2 = `http://10.0.0.7:50000/?k=${TOKEN}`;
const LAN3 = `http://172.16.5.9:50000/?k=${TOKEN}`;
const REMOTE = 'http://relay.test/phone/?k=ABCDEFGHJK';

const UNREADABLE = '状态读取失败（程序可能已退出）';
const WAITING = '等待手机扫描连接…';
const CONNECTED = '已连接：Verdalo在线';
const RELAY_DOWN = '正在连接中继…（请确认电脑能访问外网）';
const RELAY_UP = '远程已连接：手机可从任何网络扫码';

const PLAIN_RELAY = '中继未加密（ws://）：手机输入的内容会以明文经过网络，请改用 wss:// 地址的中继。';

const LOADING_VIEW = {
  url: '读取中…',
  status: ['off status', '等待手机连接…', RED],
  alts: null,
  toggle: ['btn-toggle', '开启远程', BLUE_BTN],
  remote: null,
};

/** A status document as the program writes it. */
function statusDoc(over = {}) {
  return {
    connected: false, remote: false, remoteConnected: false, remoteURL: REMOTE, sens: 1,
    token: TOKEN, url: LAN1, urls: [LAN1], ...over,
  };
}

const link = (u) => ['A', u, u, '_blank'];

let browser;
let fake;
let page;
let dialogs;
let confirmAnswer;

before(async () => { browser = await launchChromium(); });
after(async () => { await browser.close(); });

beforeEach(async () => {
  fake = new FakeHost();
  fake.status = statusDoc();
  dialogs = [];
  confirmAnswer = false;
});

afterEach(async () => {
  // Whatever a test did, the page only ever asks for its own endpoints, never for settings.
  const allowed = new Set(['/host', '/host/status', '/host/qr.png', '/host/qr_remote.png',
    '/host/remote', '/host/quit', '/host/revoke', '/favicon.ico']);
  const odd = fake.requests.filter((r) => !allowed.has(r.url.split('?')[0]));
  assert.deepEqual(odd.map((r) => r.url), []);
  for (const r of fake.seen('/host/status')) assert.equal(r.method, 'GET');
  if (page) await page.context().close();
  page = undefined;
  await fake.stop().catch(() => {});
});

/** Opens the page under a paused fake clock; waits for the first poll unless told to hold it. */
async function open({ hold = false, viewport = { width: 900, height: 1300 } } = {}) {
  const address = await fake.start();
  const context = await browser.newContext({ locale: 'zh-CN', viewport });
  page = await context.newPage();
  page.on('dialog', (d) => {
    dialogs.push([d.type(), d.message()]);
    if (confirmAnswer) d.accept(); else d.dismiss();
  });
  await page.clock.install({ time: kStart });
  await page.clock.pauseAt(kStart + 1000);
  await page.addInitScript(probeScript);
  if (hold) fake.statusMode = 'hold';
  await page.goto(address);
  if (!hold) await handled(page, '/host/status', 1);
  return page;
}

/** Clicks an element and moves the mouse away so no hover colour stays. */
async function press(selector) {
  await page.click(selector);
  await page.mouse.move(1, 1);
}

/** Lets `ms` of page time pass and waits until every poll it started has been handled. */
async function advance(ms) {
  await page.clock.runFor(ms);
  const n = await started(page, '/host/status');
  await handled(page, '/host/status', n);
}

/** Changes the stand-in's status and lets one regular poll pick it up. */
async function nextPoll(over) {
  fake.status = statusDoc(over);
  const before = await started(page, '/host/status');
  await advance(kPollMs);
  assert.equal(await started(page, '/host/status'), before + 1, 'one poll per 1500 ms');
}

describe('document', () => {
  test('head, card contents and texts are in place before any status answer', async () => {
    await open({ hold: true });
    await waitUntil(page, () => (window.__started['/host/status'] || 0) === 1);
    const head = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      metaCharset: document.querySelector('meta[charset]').getAttribute('charset').toLowerCase(),
      viewport: document.querySelector('meta[name=viewport]').content,
      title: document.title,
      cards: document.querySelectorAll('body > .card').length,
    }));
    assert.deepEqual(head, {
      lang: 'zh-CN', charset: 'UTF-8', metaCharset: 'utf-8',
      viewport: 'width=device-width, initial-scale=1', title: 'Verdalo · 电脑端', cards: 1,
    });

    // The card's children in order: tag, id, classes, hidden, own text.
    const outline = await page.evaluate(() => [...document.querySelector('.card').children].map((el) => [
      el.tagName, el.id, [...el.classList].sort().join(' '), el.hidden,
      el.children.length && el.tagName !== 'P' ? '' : el.textContent,
    ]));
    assert.deepEqual(outline, [
      ['H1', '', '', false, 'Verdalo'],
      ['P', '', 'tip', false, '用手机浏览器扫描下方二维码，手机即成为电脑触控板'],
      ['DIV', '', 'qr', false, ''],
      ['P', 'url', 'url', false, '读取中…'],
      ['DIV', 'alts', 'alt', true, ''],
      ['DIV', 'status', 'off status', false, '等待手机连接…'],
      ['P', 'inputOff', 'warn', true, ''],
      ['BUTTON', 'revoke', 'btn-revoke', false, '更换配对码（旧二维码立即失效）'],
      ['HR', '', 'divider', false, ''],
      ['DIV', '', 'remote-head', false, ''],
      ['P', '', 'tip', false, '手机在别的 Wi-Fi / 4G 也能连。开启后扫下面的码，无需同一局域网。'],
      ['DIV', 'remoteBox', '', true, ''],
      ['BUTTON', 'quit', '', false, '退出程序'],
      ['P', '', 'foot', false,
        '使用提示：1. 手机与电脑需处于同一 Wi-Fi / 局域网。2. 首次运行如弹出「Windows 防火墙」提示，请勾选允许访问。' +
        '3. 手机上：单指=移动/点按/长按拖拽，双指=滚动/右键/捏合缩放，三指=中键/切换应用。4. 关闭黑色控制台窗口同样可退出程序。'],
    ]);

    const inner = await page.evaluate(() => {
      const q = (s) => document.querySelector(s);
      const img = q('.card > .qr > img');
      const alts = q('#alts');
      const head = q('.remote-head');
      const box = q('#remoteBox');
      return {
        pairingImg: [img.getAttribute('src'), img.alt, q('.card > .qr').children.length],
        alts: [...alts.children].map((c) => [c.id, c.className, c.textContent]),
        head: [...head.children].map((c) => [c.tagName, c.id, c.className, c.textContent]),
        box: [...box.children].map((c) => [c.tagName, c.id, [...c.classList].sort().join(' '), c.textContent]),
        remoteImg: [q('#qrRemote').tagName, q('#qrRemote').getAttribute('src'), q('#qrRemote').alt,
          [...q('#qrRemote').parentElement.classList].sort().join(' ')],
        footLines: q('.foot').innerHTML.split(/<br\s*\/?>/).map((s) => s.trim()),
      };
    });
    assert.deepEqual(inner, {
      pairingImg: [`/host/qr.png?s=${fake.secret}`, '配对二维码', 1],
      alts: [['', 'alt-title', '若手机扫码打不开，可手动输入以下任一地址：'], ['altList', '', '']],
      head: [['SPAN', '', 'remote-title', '公网远程（跨网络控制）'],
        ['BUTTON', 'remoteToggle', 'btn-toggle', '开启远程']],
      box: [['DIV', '', 'qr small', ''], ['P', 'remoteUrl', 'url', ''],
        ['DIV', 'remoteStatus', 'off status', '连接中…'], ['P', 'remotePhones', 'phones', ''],
        ['P', 'plainRelay', 'warn', PLAIN_RELAY]],
      remoteImg: ['IMG', `/host/qr_remote.png?s=${fake.secret}`, '公网二维码', 'qr small'],
      footLines: ['使用提示：', '1. 手机与电脑需处于同一 Wi-Fi / 局域网。',
        '2. 首次运行如弹出「Windows 防火墙」提示，请勾选允许访问。',
        '3. 手机上：单指=移动/点按/长按拖拽，双指=滚动/右键/捏合缩放，三指=中键/切换应用。',
        '4. 关闭黑色控制台窗口同样可退出程序。'],
    });
    assert.deepEqual(await page.evaluate(view), LOADING_VIEW);
  });

  test('both QR images load once, the remote one while its box is hidden', async () => {
    await open();
    await waitUntil(page, () => [...document.images].every((i) => i.complete && i.naturalWidth > 0));
    assert.equal(await page.evaluate(() => document.getElementById('remoteBox').hidden), true);
    await nextPoll({ remote: true });
    await nextPoll({ remote: false });
    await nextPoll({ remote: true });
    assert.equal(fake.seen('/host/qr.png').length, 1);
    assert.equal(fake.seen('/host/qr_remote.png').length, 1);
    for (const r of [...fake.seen('/host/qr.png'), ...fake.seen('/host/qr_remote.png')]) {
      assert.equal(r.method, 'GET');
    }
  });
});

describe('layout', () => {
  // Computed style of a selector: [property, value] pairs the style sheet must give.
  const kStyles = [
    ['body', { marginTop: '0px', marginLeft: '0px', minHeight: '1300px', display: 'flex',
      alignItems: 'center', justifyContent: 'center', backgroundColor: 'rgb(18, 21, 27)',
      color: 'rgb(232, 234, 240)',
      fontFamily: 'system-ui, -apple-system, "Segoe UI", "Microsoft YaHei", sans-serif' }],
    ['.card', { width: '440px', paddingTop: '32px', paddingLeft: '32px', borderTopLeftRadius: '16px',
      borderTopWidth: '1px', borderTopStyle: 'solid', borderTopColor: 'rgb(42, 46, 55)',
      backgroundColor: 'rgb(29, 34, 43)', boxShadow: 'rgba(0, 0, 0, 0.4) 0px 12px 40px 0px',
      textAlign: 'center', boxSizing: 'border-box' }],
    ['h1', { fontSize: '20px', marginBottom: '6px' }],
    ['.tip', { fontSize: '13px', textAlign: 'left', marginBottom: '12px', color: 'rgb(139, 147, 163)' }],
    ['.qr', { backgroundColor: 'rgb(255, 255, 255)', borderTopLeftRadius: '12px', paddingTop: '14px',
      paddingLeft: '14px', width: '320px', height: '320px', marginBottom: '14px' }],
    ['.qr.small', { width: '240px', height: '240px' }],
    ['.qr img', { width: '292px', height: '292px', imageRendering: 'pixelated' }],
    ['.url', { fontSize: '12px', wordBreak: 'break-all', marginBottom: '8px', color: 'rgb(91, 99, 114)' }],
    ['.alt', { textAlign: 'left', marginBottom: '14px' }],
    ['.alt-title', { fontSize: '12px', marginBottom: '6px', color: 'rgb(91, 99, 114)' }],
    ['hr.divider', { borderTopWidth: '1px', borderTopStyle: 'solid', borderTopColor: 'rgb(42, 46, 55)',
      borderBottomStyle: 'none', borderLeftStyle: 'none', borderRightStyle: 'none',
      marginTop: '20px', marginBottom: '20px' }],
    ['.remote-head', { display: 'flex', justifyContent: 'space-between', columnGap: '10px',
      marginBottom: '6px' }],
    ['.remote-title', { fontSize: '15px', fontWeight: '600' }],
    ['#status', { fontSize: '15px', fontWeight: '600', marginBottom: '18px' }],
    ['#quit', { borderTopStyle: 'none', color: 'rgb(255, 255, 255)', cursor: 'pointer',
      backgroundColor: RED_BTN, borderTopLeftRadius: '10px', paddingTop: '12px', paddingLeft: '26px',
      fontSize: '15px' }],
    ['#remoteToggle', { borderTopStyle: 'none', color: 'rgb(255, 255, 255)', cursor: 'pointer',
      backgroundColor: BLUE_BTN, borderTopLeftRadius: '8px', paddingTop: '8px', paddingLeft: '16px',
      fontSize: '13px' }],
    ['.foot', { fontSize: '12px', lineHeight: '21.6px', textAlign: 'left', marginTop: '18px',
      color: 'rgb(91, 99, 114)' }],
  ];

  test('style sheet gives the sizes and colours of each part', async () => {
    await open();
    for (const [selector, want] of kStyles) {
      const got = await page.evaluate(([s, keys]) => {
        const cs = getComputedStyle(document.querySelector(s));
        return Object.fromEntries(keys.map((k) => [k, cs[k]]));
      }, [selector, Object.keys(want)]);
      assert.deepEqual(got, want, selector);
    }
  });

  test('card is centred in the window and shrinks to 94 % on a narrow one', async () => {
    await open({ viewport: { width: 400, height: 1400 } });
    const box = await page.evaluate(() => {
      const r = document.querySelector('.card').getBoundingClientRect();
      return { width: r.width, centreX: r.left + r.width / 2, centreY: r.top + r.height / 2 };
    });
    assert.equal(box.width, 376);
    assert.equal(box.centreX, 200);
    assert.ok(Math.abs(box.centreY - 700) <= 1, `vertical centre ${box.centreY}`);
  });

  test('links, buttons and remote box follow state and hover', async () => {
    await open();
    await nextPoll({ remote: true, urls: [LAN1, LAN2] });
    const colour = async (sel, prop) => page.evaluate(([s, p]) =>
      getComputedStyle(document.querySelector(s))[p], [sel, prop]);
    // Hovered colours and underline.
    const hovers = [
      ['#quit', 'backgroundColor', 'rgb(239, 68, 68)'],
      ['#remoteToggle', 'backgroundColor', 'rgb(239, 68, 68)'],
      ['#altList a', 'textDecorationLine', 'underline'],
    ];
    assert.equal(await colour('#altList a', 'textDecorationLine'), 'none');
    assert.equal(await colour('#altList a', 'color'), 'rgb(59, 130, 246)');
    assert.deepEqual(await page.evaluate(() => {
      const cs = getComputedStyle(document.querySelector('#altList a'));
      return [cs.display, cs.fontSize, cs.lineHeight, cs.wordBreak];
    }), ['block', '12px', '21.6px', 'break-all']);
    assert.equal(await colour('#remoteToggle', 'backgroundColor'), RED_BTN);
    for (const [sel, prop, want] of hovers) {
      await page.hover(sel);
      assert.equal(await colour(sel, prop), want, sel);
    }
    await page.mouse.move(1, 1);
    await nextPoll({ remote: false });
    await page.hover('#remoteToggle');
    assert.equal(await colour('#remoteToggle', 'backgroundColor'), 'rgb(59, 130, 246)');
    await page.mouse.move(1, 1);
    // The small remote QR box and its image when shown.
    await nextPoll({ remote: true });
    const sizes = await page.evaluate(() => {
      const r = (el) => { const b = el.getBoundingClientRect(); return [b.width, b.height]; };
      const img = document.getElementById('qrRemote');
      return [r(img.parentElement), r(img), getComputedStyle(img).imageRendering];
    });
    assert.deepEqual(sizes, [[240, 240], [212, 212], 'pixelated']);
  });
});

describe('status polling', () => {
  test('polls at load and then every 1500 ms, not sooner', async () => {
    await open();
    assert.equal(await started(page, '/host/status'), 1);
    await advance(kPollMs - 1);
    assert.equal(await started(page, '/host/status'), 1);
    await advance(1);
    assert.equal(await started(page, '/host/status'), 2);
    await advance(kPollMs - 1);
    assert.equal(await started(page, '/host/status'), 2);
    await advance(1);
    assert.equal(await started(page, '/host/status'), 3);
    await advance(3 * kPollMs);
    assert.equal(await started(page, '/host/status'), 6);
  });

  // Each row is the next poll's status document and everything the page then shows.
  const kSteps = [
    ['one address, no phone', {},
      { url: LAN1, status: ['off status', WAITING, RED], alts: null,
        toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null }],
    ['a phone connects', { connected: true },
      { url: LAN1, status: ['on status', CONNECTED, GREEN], alts: null,
        toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null }],
    ['three addresses are listed in order', { connected: true, url: LAN2, urls: [LAN2, LAN1, LAN3] },
      { url: LAN2, status: ['on status', CONNECTED, GREEN], alts: [link(LAN2), link(LAN1), link(LAN3)],
        toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null }],
    ['the list is rebuilt, not appended to', { url: LAN2, urls: [LAN2, LAN1, LAN3] },
      { url: LAN2, status: ['off status', WAITING, RED], alts: [link(LAN2), link(LAN1), link(LAN3)],
        toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null }],
    ['two addresses', { urls: [LAN1, LAN2] },
      { url: LAN1, status: ['off status', WAITING, RED], alts: [link(LAN1), link(LAN2)],
        toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null }],
    ['one address hides the list', { urls: [LAN1] },
      { url: LAN1, status: ['off status', WAITING, RED], alts: null,
        toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null }],
    ['back to two', { urls: [LAN3, LAN1] },
      { url: LAN1, status: ['off status', WAITING, RED], alts: [link(LAN3), link(LAN1)],
        toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null }],
    ['null urls hide the list', { urls: null },
      { url: LAN1, status: ['off status', WAITING, RED], alts: null,
        toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null }],
    ['empty urls', { urls: [] },
      { url: LAN1, status: ['off status', WAITING, RED], alts: null,
        toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null }],
    ['two again, then missing urls and url', { urls: [LAN1, LAN2] },
      { url: LAN1, status: ['off status', WAITING, RED], alts: [link(LAN1), link(LAN2)],
        toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null }],
    ['missing urls and url', { urls: undefined, url: undefined },
      { url: '', status: ['off status', WAITING, RED], alts: null,
        toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null }],
    ['remote on, relay not up', { remote: true },
      { url: LAN1, status: ['off status', WAITING, RED], alts: null,
        toggle: ['btn-toggle on', '关闭远程', RED_BTN], remote: [REMOTE, 'off status', RELAY_DOWN, RED] }],
    ['relay up, phone on the LAN too', { remote: true, remoteConnected: true, connected: true },
      { url: LAN1, status: ['on status', CONNECTED, GREEN], alts: null,
        toggle: ['btn-toggle on', '关闭远程', RED_BTN], remote: [REMOTE, 'on status', RELAY_UP, GREEN] }],
    ['relay drops', { remote: true, remoteConnected: false, remoteURL: REMOTE + 'X' },
      { url: LAN1, status: ['off status', WAITING, RED], alts: null,
        toggle: ['btn-toggle on', '关闭远程', RED_BTN], remote: [REMOTE + 'X', 'off status', RELAY_DOWN, RED] }],
    ['remote off hides the details', { remote: false, remoteConnected: true },
      { url: LAN1, status: ['off status', WAITING, RED], alts: null,
        toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null }],
    ['remote on without a remote address', { remote: true, remoteURL: undefined },
      { url: LAN1, status: ['off status', WAITING, RED], alts: null,
        toggle: ['btn-toggle on', '关闭远程', RED_BTN], remote: ['', 'off status', RELAY_DOWN, RED] }],
  ];

  test('each poll brings the page up to the status document', async () => {
    await open();
    for (const [name, over, want] of kSteps) {
      await nextPoll(over);
      assert.deepEqual(await page.evaluate(view), want, name);
    }
  });

  test('remote details are left alone while remote mode is off', async () => {
    await open();
    await nextPoll({ remote: true, remoteConnected: true });
    const hidden = () => page.evaluate(() => {
      const rs = document.getElementById('remoteStatus');
      return [document.getElementById('remoteUrl').textContent, rs.className, rs.textContent];
    });
    const shownBefore = await hidden();
    assert.deepEqual(shownBefore, [REMOTE, 'status on', '远程已连接：手机可从任何网络扫码']);
    await nextPoll({ remote: false, remoteConnected: false, remoteURL: 'http://other.test/phone/?k=X' });
    assert.equal(await page.evaluate(() => document.getElementById('remoteBox').hidden), true);
    assert.deepEqual(await hidden(), shownBefore);
  });

  // Failure kinds: how the stand-in fails one poll, and whether it comes back afterwards.
  const kFailures = [
    ['answer is not JSON', (f) => { f.statusMode = 'raw'; f.statusRaw = '<html>oops</html>'; }, true],
    ['answer is truncated JSON', (f) => { f.statusMode = 'raw'; f.statusRaw = '{"connected":tr'; }, true],
    ['answer is JSON null', (f) => { f.statusMode = 'raw'; f.statusRaw = 'null\n'; }, true],
    ['connection dropped', (f) => { f.statusMode = 'drop'; }, true],
    ['program gone', async (f) => { await f.stop(); }, false],
  ];

  for (const [name, breakIt, recovers] of kFailures) {
    test(`status unreadable when the ${name}, last values kept`, async () => {
      await open();
      await nextPoll({ connected: true, remote: true, urls: [LAN1, LAN2] });
      const live = await page.evaluate(view);
      await breakIt(fake);
      await advance(kPollMs);
      const got = await page.evaluate(view);
      assert.deepEqual(got, { ...live, status: ['on status', UNREADABLE, GREEN] });
      if (recovers) {
        fake.statusMode = 'json';
        await nextPoll({});
        assert.deepEqual(await page.evaluate(view), {
          url: LAN1, status: ['off status', WAITING, RED], alts: null,
          toggle: ['btn-toggle', '开启远程', BLUE_BTN], remote: null,
        });
      } else {
        await advance(kPollMs);
        assert.equal((await page.evaluate(view)).status[1], UNREADABLE);
      }
    });
  }
});

describe('remote switch', () => {
  // How the stand-in answers the switch, and whether a poll follows 600 ms later.
  const kAnswers = [[200, true], [400, true], [500, true], ['drop', false]];

  for (const [answer, followUp] of kAnswers) {
    test(`switch answered with ${answer}: ${followUp ? 'extra poll after 600 ms' : 'no extra poll'}`, async () => {
      fake.remoteMode = answer;
      await open();
      await press('#remoteToggle');
      await handled(page, '/host/remote', 1);
      const [post] = fake.seen('/host/remote');
      assert.equal(post.method, 'POST');
      assert.equal(post.headers['content-type'], 'application/json');
      assert.equal(post.body, '{"enabled":true}');
      // The page changes nothing on its own.
      assert.deepEqual((await page.evaluate(view)).toggle, ['btn-toggle', '开启远程', BLUE_BTN]);
      assert.equal(await page.evaluate(() => document.getElementById('remoteBox').hidden), true);

      await advance(kAfterSwitchMs - 1);
      assert.equal(await started(page, '/host/status'), 1);
      await advance(1);
      assert.equal(await started(page, '/host/status'), followUp ? 2 : 1);
      await advance(kPollMs - kAfterSwitchMs);
      assert.equal(await started(page, '/host/status'), followUp ? 3 : 2, 'regular poll unchanged');
    });
  }

  test('switch asks for the opposite state and the section follows the extra poll', async () => {
    await open();
    await press('#remoteToggle');
    await handled(page, '/host/remote', 1);
    assert.deepEqual(await page.evaluate(() => window.__timeouts), [kAfterSwitchMs]);
    await advance(kAfterSwitchMs);
    assert.deepEqual(await page.evaluate(view), {
      url: LAN1, status: ['off status', WAITING, RED], alts: null,
      toggle: ['btn-toggle on', '关闭远程', RED_BTN], remote: [REMOTE, 'off status', RELAY_DOWN, RED],
    });
    await press('#remoteToggle');
    await handled(page, '/host/remote', 2);
    assert.equal(fake.seen('/host/remote')[1].body, '{"enabled":false}');
    await advance(kAfterSwitchMs);
    assert.deepEqual(await page.evaluate(view), { ...LOADING_VIEW, url: LAN1,
      status: ['off status', WAITING, RED] });
    // Pressing twice before any poll sends the same request twice: the state is the polled one.
    await press('#remoteToggle');
    await press('#remoteToggle');
    await handled(page, '/host/remote', 4);
    assert.deepEqual(fake.seen('/host/remote').slice(2).map((r) => r.body),
      ['{"enabled":true}', '{"enabled":true}']);
  });

  test('a regular poll due before the extra one updates the section first', async () => {
    await open();
    await advance(1000);
    await press('#remoteToggle');
    await handled(page, '/host/remote', 1);
    await advance(kPollMs - 1000);
    assert.equal(await started(page, '/host/status'), 2);
    assert.deepEqual((await page.evaluate(view)).toggle, ['btn-toggle on', '关闭远程', RED_BTN]);
    await advance(kAfterSwitchMs - (kPollMs - 1000));
    assert.equal(await started(page, '/host/status'), 3);
  });

  test('the switch uses the state of the last answered poll, not a failed one', async () => {
    await open();
    await nextPoll({ remote: true });
    fake.statusMode = 'drop';
    await advance(kPollMs);
    assert.equal((await page.evaluate(view)).status[1], UNREADABLE);
    await press('#remoteToggle');
    await handled(page, '/host/remote', 1);
    assert.equal(fake.seen('/host/remote')[0].body, '{"enabled":false}');
  });
});

describe('quit', () => {
  test('declining the confirmation sends nothing and changes nothing', async () => {
    await open();
    const beforeView = await page.evaluate(view);
    confirmAnswer = false;
    await press('#quit');
    await advance(kPollMs);
    assert.deepEqual(dialogs, [['confirm', '确定退出程序？']]);
    assert.equal(fake.seen('/host/quit').length, 0);
    assert.equal(await started(page, '/host/quit'), 0);
    assert.deepEqual(await page.evaluate(view), beforeView);
  });

  test('confirmed quit sends the token percent-encoded and shows the ended heading', async () => {
    const odd = 'a b&c/d?é+%=';
    fake.status = statusDoc({ token: odd });
    await open();
    confirmAnswer = true;
    await press('#quit');
    await handled(page, '/host/quit', 1);
    const [req] = fake.seen('/host/quit');
    assert.equal(req.method, 'POST');
    assert.equal(req.url, `/host/quit?s=${fake.secret}&k=a%20b%26c%2Fd%3F%C3%A9%2B%25%3D`);
    assert.equal(req.body, '');
    const ended = async () => page.evaluate(() => {
      const kids = [...document.body.children];
      const h = kids[0];
      const cs = getComputedStyle(h);
      const r = h.getBoundingClientRect();
      return { kids: kids.map((k) => k.tagName), text: h.textContent, color: cs.color,
        align: cs.textAlign, centre: Math.round(r.left + r.width / 2),
        bodyText: document.body.textContent.trim() };
    });
    const want = { kids: ['H2'], text: '已退出，可关闭本页面', color: 'rgb(255, 255, 255)',
      align: 'center', centre: 450, bodyText: '已退出，可关闭本页面' };
    assert.deepEqual(await ended(), want);
    // Nothing brings the old page back afterwards.
    const polls = fake.seen('/host/status').length;
    await page.clock.runFor(3 * kPollMs);
    assert.deepEqual(await ended(), want);
    assert.equal(fake.seen('/host/status').length, polls);
    assert.deepEqual(dialogs, [['confirm', '确定退出程序？']]);
  });

  // Quit answers other than success leave the page as it was; the user can try again.
  const kRefusals = [[403, 'refused'], [500, 'server error'], ['drop', 'no answer']];
  for (const [answer, name] of kRefusals) {
    test(`quit ${name}: page unchanged and quit can be pressed again`, async () => {
      await open();
      fake.quitMode = answer === 'drop' ? 'check' : answer;
      if (answer === 'drop') fake.status.token = 'changed';
      const beforeView = await page.evaluate(view);
      confirmAnswer = true;
      if (answer === 'drop') {
        // Cut the quit request's connection as it arrives.
        await page.route('**/host/quit*', (route) => route.abort('connectionreset'));
      }
      await press('#quit');
      await handled(page, '/host/quit', 1);
      await advance(kPollMs);
      assert.deepEqual(await page.evaluate(view), beforeView);
      await press('#quit');
      await handled(page, '/host/quit', 2);
      assert.equal(await started(page, '/host/quit'), 2);
      assert.deepEqual(await page.evaluate(view), beforeView);
    });
  }

  test('quit before the first poll sends an empty k and is refused', async () => {
    await open({ hold: true });
    confirmAnswer = true;
    await press('#quit');
    await handled(page, '/host/quit', 1);
    assert.deepEqual(fake.seen('/host/quit').map((r) => r.url), [`/host/quit?s=${fake.secret}&k=`]);
    assert.deepEqual(await page.evaluate(view), LOADING_VIEW);
    // Once the status arrives, quitting works with the token.
    fake.statusMode = 'json';
    fake.release();
    await handled(page, '/host/status', 1);
    await press('#quit');
    await handled(page, '/host/quit', 2);
    assert.equal(fake.seen('/host/quit')[1].url, `/host/quit?s=${fake.secret}&k=${TOKEN}`);
    assert.equal(await page.evaluate(() => document.body.children[0].tagName), 'H2');
  });
});

describe('what the owner needs to see', () => {
  const shown = () => {
    const el = (id) => document.getElementById(id);
    const vis = (e) => !e.hidden && getComputedStyle(e).display !== 'none';
    return {
      inputOff: vis(el('inputOff')) ? el('inputOff').textContent : null,
      phones: vis(el('remoteBox')) ? el('remotePhones').textContent : null,
      plain: vis(el('remoteBox')) && vis(el('plainRelay')),
    };
  };

  test('every host request carries the owner secret', async () => {
    await open();
    await nextPoll({ remote: true });
    for (const r of fake.requests.filter((q) => q.url.startsWith('/host'))) {
      assert.equal(new URL(r.url, 'http://x').searchParams.get('s'), fake.secret, r.url);
    }
  });

  test('input off with its reason, and on again', async () => {
    await open();
    assert.equal((await page.evaluate(shown)).inputOff, null);
    await nextPoll({ input: { ok: false, player: 'x11', reason: '无法打开 X 显示 ":0"' } });
    assert.equal((await page.evaluate(shown)).inputOff, '电脑端输入已停用：无法打开 X 显示 ":0"');
    await nextPoll({ input: { ok: true, player: 'trace', reason: '' } });
    assert.equal((await page.evaluate(shown)).inputOff, null);
  });

  test('phones on the relay are counted while remote mode is on', async () => {
    await open();
    const steps = [[{ remote: true, remotePhones: 0 }, '暂无手机通过中继连接'],
      [{ remote: true, remoteConnected: true, remotePhones: 1 }, '1 部手机正通过中继连接'],
      [{ remote: true, remoteConnected: true, remotePhones: 3 }, '3 部手机正通过中继连接'],
      [{ remote: false, remotePhones: 0 }, null]];
    for (const [over, want] of steps) {
      await nextPoll(over);
      assert.equal((await page.evaluate(shown)).phones, want, JSON.stringify(over));
    }
  });

  test('an unencrypted relay beyond this network is named, a wss:// or private one is not', async () => {
    await open();
    const cases = [['http://relay.test/phone/?k=ABCDEFGHJK', true], ['http://198.51.100.7:81/phone/?k=A', true],
      ['https://relay.test/phone/?k=A', false], ['http://127.0.0.1:9/phone/?k=A', false],
      ['http://192.168.3.4/phone/?k=A', false], ['http://172.20.1.1/phone/?k=A', false],
      ['http://172.32.1.1/phone/?k=A', true], ['http://[fd00::5]:81/phone/?k=A', false],
      ['http://localhost:81/phone/?k=A', false]];
    for (const [remoteURL, plain] of cases) {
      await nextPoll({ remote: true, remoteURL });
      assert.equal((await page.evaluate(shown)).plain, plain, remoteURL);
    }
  });
});
