'use strict';
// Phone page shell in Chromium: the document and its style, page parameters and the channel
// address, connection states and reconnects, toolbar, text panel and the stored sensitivity.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startPhoneServer } = require('./phone_server');
const { launchBrowser, Phone, drain, assertMessages, settle, PHONE_VIEWPORT } = require('./harness');
const { waitFor } = require('../lib/wait');

const WEB_DIR = process.env.VERDALO_PHONE_WEB_DIR || path.resolve(__dirname, '..', '..', 'web', 'phone');
const NO_CODE_TEXT = '缺少配对码，请扫描电脑屏幕上显示的二维码进入';
const CONNECTING_TEXT = '连接中…';
const CONNECTED_TEXT = '已连接，触控板就绪';
const LOST_TEXT = '连接断开，正在重连…';

let server;
let browser;

before(async () => {
  server = await startPhoneServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

/** Resets the server's switches, opens the page and (unless told not to) waits for its channel. */
async function openPhone(query, opts = {}) {
  server.refuse = !!opts.refuse;
  server.hold = !!opts.hold;
  const seenChannels = server.channels.length;
  const seenAttempts = server.attempts.length;
  const phone = await Phone.open(browser, `${opts.origin || server.origin}${opts.path || '/'}${query}`, opts);
  phone.attemptsBefore = seenAttempts;
  phone.attempts = () => server.attempts.slice(seenAttempts);
  if (opts.noWait) return { phone };
  const ch = await server.waitForChannel((c) => server.channels.indexOf(c) >= seenChannels);
  await phone.waitConnected();
  return { phone, ch };
}

/** Runs body with the phone and always closes it. */
async function withPhone(query, opts, body) {
  const { phone, ch } = await openPhone(query, opts);
  try {
    await body(phone, ch);
  } finally {
    await phone.close();
  }
}

// ---- The document ------------------------------------------------------------------------

test('document: head, elements in body order, texts, classes and attributes', async () => {
  const context = await browser.newContext({ locale: 'zh-CN', javaScriptEnabled: false, viewport: PHONE_VIEWPORT });
  try {
    const page = await context.newPage();
    await page.goto(`${server.origin}/?k=abc`);
    const doc = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      title: document.title,
      metas: [...document.querySelectorAll('meta[name]')].map((m) => [m.name, m.content]),
      css: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
      body: [...document.body.children].map((e) => e.id || e.tagName.toLowerCase()),
      lastScript: document.body.lastElementChild.tagName + ' ' + document.body.lastElementChild.getAttribute('src'),
      scripts: document.scripts.length,
    }));
    assert.deepEqual(doc, {
      lang: 'zh-CN', charset: 'UTF-8', title: 'Verdalo',
      metas: [
        ['viewport', 'width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no, viewport-fit=cover'],
        ['apple-mobile-web-app-capable', 'yes'],
        ['mobile-web-app-capable', 'yes'],
      ],
      css: ['style.css'],
      body: ['statusbar', 'pad', 'bar', 'kbd', 'script'],
      lastScript: 'SCRIPT app.js',
      scripts: 1,
    });
    // id -> [tag, class attribute, parent id, text]
    const ELEMENTS = {
      dot: ['SPAN', 'dot', 'statusbar', ''],
      statText: ['SPAN', null, 'statusbar', '加载中…'],
      retry: ['BUTTON', 'btn small', 'statusbar', '重连'],
      cursorDot: ['DIV', null, 'pad', ''],
      hint: ['DIV', null, 'pad', '单指：移动 / 点按 / 长按拖拽\n双指：滚动 / 点按=右键 / 捏合=缩放\n三指：点按=中键 / 上下滑 / 左右滑切应用'],
      btnL: ['BUTTON', 'btn', 'bar', '左键'],
      btnDbl: ['BUTTON', 'btn', 'bar', '双击'],
      btnR: ['BUTTON', 'btn', 'bar', '右键'],
      btnKey: ['BUTTON', 'btn', 'bar', '键盘'],
      sens: ['INPUT', null, '', ''],
      sensVal: ['SPAN', null, '', '1.0x'],
      keyText: ['INPUT', null, 'kbd', ''],
      btnSend: ['BUTTON', 'btn', 'kbd', '发送'],
      btnBack: ['BUTTON', 'btn', 'kbd', '退格'],
      btnKeyClose: ['BUTTON', 'btn', 'kbd', '收起'],
    };
    for (const [id, want] of Object.entries(ELEMENTS)) {
      const got = await page.evaluate((i) => {
        const e = document.getElementById(i);
        return [e.tagName, e.getAttribute('class'), e.parentElement.id, e.innerText];
      }, id);
      assert.deepEqual(got, want, id);
    }
    // The slider group: caption, slider, value, in a sens-wrap inside the toolbar.
    const group = await page.evaluate(() => {
      const g = document.getElementById('sens').parentElement;
      return [g.className, g.parentElement.id, [...g.children].map((e) => e.id || e.className), g.children[0].textContent];
    });
    assert.deepEqual(group, ['sens-wrap', 'bar', ['sens-label', 'sens', 'sensVal'], '灵敏度']);
    const inputs = await page.evaluate(() => {
      const a = (id, names) => names.map((n) => document.getElementById(id).getAttribute(n));
      return {
        sens: a('sens', ['type', 'min', 'max', 'step', 'value']),
        keyText: a('keyText', ['type', 'placeholder', 'autocomplete', 'autocorrect', 'autocapitalize']),
      };
    });
    assert.deepEqual(inputs, {
      sens: ['range', '0.2', '5', '0.1', '1'],
      keyText: ['text', '输入文字，回车发送到电脑', 'off', 'off', 'off'],
    });
  } finally {
    await context.close();
  }
});

test('style sheet: layout and colours as computed by the browser', async () => {
  await withPhone('?k=abc', {}, async (phone) => {
    const style = (sel, props) => phone.page.evaluate(([s, p]) => {
      const cs = getComputedStyle(document.querySelector(s));
      return Object.fromEntries(p.map((k) => [k, cs.getPropertyValue(k)]));
    }, [sel, props]);
    const TABLE = [
      ['html', { overflow: 'hidden', margin: '0px' }],
      ['body', { display: 'flex', 'flex-direction': 'column', 'background-color': 'rgb(26, 29, 35)', color: 'rgb(232, 234, 240)', margin: '0px', overflow: 'hidden' }],
      ['#statusbar', { display: 'flex', 'align-items': 'center', gap: '8px', padding: '8px 12px', 'font-size': '13px', 'border-bottom': '1px solid rgb(42, 46, 55)', 'background-color': 'rgb(34, 38, 46)', 'flex-grow': '0' }],
      ['#dot', { width: '10px', height: '10px', 'flex-shrink': '0', 'background-color': 'rgb(52, 211, 153)', 'box-shadow': 'rgb(52, 211, 153) 0px 0px 6px 0px' }],
      ['#statText', { 'white-space': 'nowrap', 'text-overflow': 'ellipsis', overflow: 'hidden', 'flex-grow': '1' }],
      ['#pad', { position: 'relative', 'flex-grow': '1', 'touch-action': 'none', 'user-select': 'none', overflow: 'hidden', 'border-bottom': '1px solid rgb(42, 46, 55)', 'background-color': 'rgb(26, 29, 35)' }],
      ['#cursorDot', { position: 'absolute', width: '16px', height: '16px', display: 'none', 'z-index': '5', 'pointer-events': 'none', 'border-top': '2px solid rgba(255, 255, 255, 0.5)', 'background-color': 'rgba(59, 130, 246, 0.75)', 'box-sizing': 'border-box' }],
      ['#hint', { position: 'absolute', 'font-size': '14px', 'text-align': 'center', 'white-space': 'nowrap', 'pointer-events': 'none', color: 'rgb(90, 97, 112)', left: '195px' }],
      ['#bar', { display: 'flex', 'flex-wrap': 'wrap', gap: '8px', padding: '10px', 'background-color': 'rgb(34, 38, 46)', 'flex-grow': '0' }],
      ['#btnL', { 'border-top-style': 'none', 'border-top-left-radius': '8px', padding: '10px 12px', 'font-size': '14px', 'min-width': '52px', 'background-color': 'rgb(51, 58, 70)' }],
      ['#retry', { padding: '6px 10px', 'font-size': '12px', 'min-width': '0px' }],
      ['.sens-wrap', { display: 'flex', gap: '6px', 'flex-grow': '2', 'min-width': '130px' }],
      ['.sens-label', { 'font-size': '12px', 'white-space': 'nowrap', color: 'rgb(139, 147, 163)' }],
      ['#sens', { 'flex-grow': '1', 'accent-color': 'rgb(59, 130, 246)' }],
      ['#kbd', { display: 'none' }],
      ['#keyText', { 'font-size': '16px', padding: '10px 12px', 'border-top': '1px solid rgb(51, 58, 70)', 'border-top-left-radius': '8px', 'background-color': 'rgb(17, 20, 26)', color: 'rgb(255, 255, 255)', 'min-width': '0px', 'flex-grow': '1' }],
    ];
    for (const [sel, want] of TABLE) assert.deepEqual(await style(sel, Object.keys(want)), want, sel);
    // The legend's centre sits at 46 % of the pad's height; the pad takes the height left over.
    const geo = await phone.page.evaluate(() => {
      const r = (id) => document.getElementById(id).getBoundingClientRect();
      const pad = r('pad'), hint = r('hint'), bar = r('bar'), sb = r('statusbar');
      return {
        hintCentreY: (hint.top + hint.height / 2 - pad.top) / pad.height,
        filled: sb.height + pad.height + bar.height,
        viewport: innerHeight,
      };
    });
    assert.ok(Math.abs(geo.hintCentreY - 0.46) < 0.01, `legend centre at ${geo.hintCentreY}`);
    assert.ok(Math.abs(geo.filled - geo.viewport) < 1, `rows fill the viewport: ${geo.filled}`);
    // State classes.
    await phone.page.evaluate(() => {
      document.getElementById('pad').classList.add('dragging');
      document.getElementById('kbd').classList.add('open');
      document.getElementById('dot').className = 'dot off';
    });
    assert.deepEqual(await style('#pad', ['background-color', 'background-image']), { 'background-color': 'rgb(32, 36, 44)', 'background-image': 'none' });
    assert.deepEqual(await style('#kbd', ['display', 'gap', 'padding', 'border-top', 'align-items']),
      { display: 'flex', gap: '8px', padding: '10px', 'border-top': '1px solid rgb(42, 46, 55)', 'align-items': 'center' });
    assert.deepEqual(await style('#dot', ['background-color']), { 'background-color': 'rgb(248, 113, 113)' });
  });
});

test('served under /phone/ the page finds its style sheet and script and calls back its own host', async () => {
  await withPhone('?k=ROOM234567', { path: '/phone/' }, async (phone, ch) => {
    assert.equal(ch.url, '/ws?k=ROOM234567&role=phone');
    const bg = await phone.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(bg, 'rgb(26, 29, 35)');
  });
});

// ---- Page parameters ----------------------------------------------------------------------

for (const query of ['', '?k=', '?r=127.0.0.1:1&x=1', '?k=&k=abc']) {
  test(`no pairing code (${query || 'no query'}): red lamp, message, nothing starts`, async () => {
    const { phone } = await openPhone(query, { noWait: true, storage: { ovelin_sens: '2.25' } });
    try {
      assert.equal(await phone.className('dot'), 'dot off');
      assert.equal(await phone.text('statText'), NO_CODE_TEXT);
      assert.equal(await phone.text('sensVal'), '1.0x');
      assert.equal(await phone.page.evaluate(() => document.getElementById('sens').value), '1');
      for (const id of ['btnL', 'btnKey', 'retry']) await phone.click(id);
      await phone.down(1, 100, 300);
      await phone.wait(500);
      await phone.up(1);
      await phone.wait(5000);
      await settle();
      assert.equal(await phone.className('kbd'), '');
      assert.equal(await phone.isDragging(), false);
      assert.deepEqual(phone.attempts(), []);
      assert.deepEqual(await phone.socketsMade(), []);
      assert.equal(await phone.text('statText'), NO_CODE_TEXT);
    } finally {
      await phone.close();
    }
  });
}

// k as the user has it -> as it must appear in the channel address
const TOKENS = [
  ['0123456789abcdef', '0123456789abcdef'],
  ['a&b=c', 'a%26b%3Dc'],
  ['x+y/z', 'x%2By%2Fz'],
  ['a b', 'a%20b'],
  ['配对', '%E9%85%8D%E5%AF%B9'],
  ["-_.!~*()", "-_.!~*()"],
  ["it's", 'it%27s'], // the browser's URL parser escapes the apostrophe that the page leaves
  ['?#%', '%3F%23%25'],
];
for (const [raw, encoded] of TOKENS) {
  test(`k ${JSON.stringify(raw)} reaches the channel address as ${encoded}`, async () => {
    await withPhone(`?k=${encodeURIComponent(raw)}`, {}, async (phone, ch) => {
      assert.equal(ch.url, `/ws?k=${encoded}&role=phone`);
    });
  });
}

test('r sends the channel to another host whatever host served the page', async () => {
  const other = await startPhoneServer();
  try {
    const url = `http://localhost:${server.port}/?k=abc&r=${encodeURIComponent(`127.0.0.1:${other.port}`)}`;
    server.refuse = false;
    const phone = await Phone.open(browser, url);
    try {
      const ch = await other.waitForChannel();
      await phone.waitConnected();
      assert.equal(ch.url, '/ws?k=abc&role=phone');
      assert.deepEqual(phone.wsUrls, [`ws://127.0.0.1:${other.port}/ws?k=abc&role=phone`]);
      await phone.click('btnL');
      await other.waitForMessage(ch, '{"t":"click"}');
    } finally {
      await phone.close();
    }
  } finally {
    await other.stop();
  }
});

/** Serves the page files for an https origin from the test itself (no TLS server needed). */
async function routeHttps(page, origin) {
  await page.route(`${origin}/**`, async (route) => {
    const name = new URL(route.request().url()).pathname.replace(/^\/(phone\/)?/, '') || 'index.html';
    const types = { 'index.html': 'text/html; charset=utf-8', 'style.css': 'text/css', 'app.js': 'text/javascript' };
    if (!types[name]) return route.fulfill({ status: 404, body: '404 page not found\n' });
    return route.fulfill({ status: 200, contentType: types[name], body: fs.readFileSync(path.join(WEB_DIR, name)) });
  });
}

for (const [query, host] of [['?k=abc', 'SELF'], ['?k=abc&r=127.0.0.1%3A9', '127.0.0.1:9']]) {
  test(`loaded over https the channel uses wss (${query})`, async () => {
    const origin = `https://127.0.0.1:${server.port}`;
    const phone = await Phone.open(browser, `${origin}/${query}`, { before: (page) => routeHttps(page, origin) });
    try {
      await waitFor(() => phone.wsUrls.length > 0, 'websocket created');
      const h = host === 'SELF' ? `127.0.0.1:${server.port}` : host;
      assert.equal(phone.wsUrls[0], `wss://${h}/ws?k=abc&role=phone`);
    } finally {
      await phone.close();
    }
  });
}

// ---- Connection states --------------------------------------------------------------------

test('connecting, then connected; retry while connecting or connected opens no second socket', async () => {
  const { phone } = await openPhone('?k=abc', { hold: true, noWait: true });
  try {
    await waitFor(() => phone.attempts().length === 1, 'first attempt');
    assert.equal(await phone.text('statText'), CONNECTING_TEXT);
    assert.equal(await phone.className('dot'), 'dot off');
    await phone.click('retry');
    await phone.wait(5000);
    await settle();
    // Chromium holds a second handshake to the same host back, so count created sockets too.
    assert.deepEqual(await phone.socketsMade(), [`ws://127.0.0.1:${server.port}/ws?k=abc&role=phone`]);
    assert.equal(phone.attempts().length, 1);
    assert.equal(await phone.text('statText'), CONNECTING_TEXT);
  } finally {
    await phone.close();
  }
  await withPhone('?k=abc', {}, async (phone, ch) => {
    assert.equal(await phone.className('dot'), 'dot on');
    assert.equal(await phone.text('statText'), CONNECTED_TEXT);
    await phone.click('retry');
    await phone.wait(5000);
    await settle();
    assert.equal((await phone.socketsMade()).length, 1);
    assert.equal(phone.attempts().length, 1);
    assert.equal(ch.closed, false);
  });
});

test('after the PC closes the channel the page reconnects exactly 2000 ms later', async () => {
  await withPhone('?k=abc', {}, async (phone, ch) => {
    ch.socket.close(1000);
    await waitFor(async () => (await phone.text('statText')) === LOST_TEXT, 'disconnected text');
    assert.equal(await phone.className('dot'), 'dot off');
    await phone.wait(1999);
    await settle();
    assert.equal(phone.attempts().length, 1);
    await phone.wait(1);
    const again = await server.waitForChannel((c) => c !== ch && server.channels.indexOf(c) > server.channels.indexOf(ch));
    await phone.waitConnected();
    assert.equal(again.url, '/ws?k=abc&role=phone');
    assert.equal(phone.attempts().length, 2);
  });
});

test('a refused channel is retried every 2000 ms without back-off', async () => {
  const { phone } = await openPhone('?k=wrong', { refuse: true, noWait: true });
  try {
    await waitFor(async () => (await phone.text('statText')) === LOST_TEXT, 'disconnected text');
    for (let n = 2; n <= 5; n++) {
      await phone.wait(1990);
      await settle(100);
      assert.equal(phone.attempts().length, n - 1, `before attempt ${n}`);
      await phone.wait(10);
      await waitFor(() => phone.attempts().length === n, `attempt ${n}`);
      await waitFor(async () => (await phone.text('statText')) === LOST_TEXT, 'disconnected again');
    }
    assert.ok(phone.attempts().every((u) => u === '/ws?k=wrong&role=phone'));
  } finally {
    await phone.close();
  }
});

test('retry while disconnected tries at once and leaves one timer', async () => {
  const { phone } = await openPhone('?k=abc', { refuse: true, noWait: true });
  try {
    await waitFor(async () => (await phone.text('statText')) === LOST_TEXT, 'disconnected text');
    await phone.wait(500);
    await phone.click('retry');
    await waitFor(() => phone.attempts().length === 2, 'immediate attempt');
    await waitFor(async () => (await phone.text('statText')) === LOST_TEXT, 'disconnected again');
    await phone.wait(1990); // past the first close's 2000 ms, before the retry's
    await settle();
    assert.equal(phone.attempts().length, 2);
    await phone.wait(10);
    await waitFor(() => phone.attempts().length === 3, 'timer attempt');
  } finally {
    await phone.close();
  }
});

/** Fakes the document's visibility and fires the change event. */
function setVisibility(phone, state) {
  return phone.page.evaluate((s) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
}

test('visibility: shown again while disconnected reconnects at once; while connected nothing', async () => {
  await withPhone('?k=abc', {}, async (phone) => {
    await setVisibility(phone, 'hidden');
    await setVisibility(phone, 'visible');
    await settle();
    assert.equal(phone.attempts().length, 1);
  });
  const { phone } = await openPhone('?k=abc', { refuse: true, noWait: true });
  try {
    await waitFor(async () => (await phone.text('statText')) === LOST_TEXT, 'disconnected text');
    await setVisibility(phone, 'hidden');
    await settle();
    assert.equal(phone.attempts().length, 1);
    await setVisibility(phone, 'visible');
    await waitFor(() => phone.attempts().length === 2, 'attempt on becoming visible');
  } finally {
    await phone.close();
  }
});

test('channel lost mid-drag: no up, dragging cleared, old fingers forgotten after reconnect', async () => {
  await withPhone('?k=abc', {}, async (phone, ch) => {
    await phone.down(1, 100, 300);
    await phone.wait(400);
    await server.waitForMessage(ch, '{"t":"down"}');
    assert.equal(await phone.isDragging(), true);
    ch.socket.close(1000);
    await waitFor(async () => (await phone.text('statText')) === LOST_TEXT, 'disconnected text');
    assert.equal(await phone.isDragging(), false);
    assert.equal((await phone.marker()).display, 'none');
    await phone.wait(2000);
    const ch2 = await server.waitForChannel((c) => c !== ch && server.channels.indexOf(c) > server.channels.indexOf(ch));
    await phone.waitConnected();
    await phone.move({ 1: [150, 300] });  // forgotten finger: ignored
    await phone.down(2, 200, 300);        // counts as the only finger
    await phone.wait(100);
    await phone.up(1);                    // forgotten finger lifts: ends nothing
    await phone.up(2);
    assertMessages(await drain(server, ch2, phone), [{ t: 'click' }], 'after reconnect');
    assert.deepEqual(ch.messages.map((m) => m.text), ['{"t":"down"}']);
  });
});

test('messages while disconnected are dropped, not queued', async () => {
  await withPhone('?k=abc', {}, async (phone, ch) => {
    ch.socket.close(1000);
    await waitFor(async () => (await phone.text('statText')) === LOST_TEXT, 'disconnected text');
    await phone.click('btnL');
    await phone.click('btnR');
    await phone.down(1, 100, 300);
    await phone.up(1);
    await phone.wait(2000);
    const ch2 = await server.waitForChannel((c) => c !== ch && server.channels.indexOf(c) > server.channels.indexOf(ch));
    await phone.waitConnected();
    assertMessages(await drain(server, ch2, phone), [], 'after reconnect');
  });
});

// ---- Toolbar and text panel ---------------------------------------------------------------

test('toolbar buttons send their messages as compact text frames', async () => {
  await withPhone('?k=abc', {}, async (phone, ch) => {
    const BUTTONS = [
      ['btnL', '{"t":"click"}'],
      ['btnDbl', '{"t":"dbl"}'],
      ['btnR', '{"t":"rclick"}'],
      ['btnBack', '{"t":"vk","code":8}'],
    ];
    for (const [id] of BUTTONS) await phone.click(id);
    await waitFor(() => ch.messages.length === BUTTONS.length, 'four messages');
    assert.deepEqual(ch.messages.map((m) => [m.text, m.isBinary]), BUTTONS.map(([, t]) => [t, false]));
  });
});

test('keyboard panel opens, focuses the field 50 ms later, and closes', async () => {
  await withPhone('?k=abc', {}, async (phone) => {
    const active = () => phone.page.evaluate(() => document.activeElement && document.activeElement.id);
    await phone.click('btnKey');
    assert.equal(await phone.className('kbd'), 'open');
    assert.equal(await phone.page.evaluate(() => getComputedStyle(document.getElementById('kbd')).display), 'flex');
    await phone.wait(49);
    assert.notEqual(await active(), 'keyText');
    await phone.wait(1);
    assert.equal(await active(), 'keyText');
    await phone.click('btnKeyClose');
    assert.equal(await phone.className('kbd'), '');
  });
});

test('text is sent exactly as typed by Enter or the send button; empty send sends nothing', async () => {
  await withPhone('?k=abc', {}, async (phone, ch) => {
    await phone.click('btnKey');
    await phone.wait(50);
    const field = () => phone.page.evaluate(() => document.getElementById('keyText').value);
    await phone.page.fill('#keyText', ' héllo 世界 😀 ');
    await phone.page.press('#keyText', 'Enter');
    assert.equal(await field(), '');
    await phone.page.fill('#keyText', 'a"b\\c\td');
    await phone.click('btnSend');
    assert.equal(await field(), '');
    await phone.click('btnSend');                                    // empty: nothing
    await phone.click('btnBack');
    await waitFor(() => ch.messages.length === 3, 'three messages');
    assert.deepEqual(ch.messages.map((m) => m.text), [
      '{"t":"key","text":" héllo 世界 😀 "}',
      '{"t":"key","text":"a\\"b\\\\c\\td"}',
      '{"t":"vk","code":8}',
    ]);
    assert.equal(await phone.className('kbd'), 'open');
  });
});

test('text sent while disconnected empties the field and is lost', async () => {
  await withPhone('?k=abc', {}, async (phone, ch) => {
    ch.socket.close(1000);
    await waitFor(async () => (await phone.text('statText')) === LOST_TEXT, 'disconnected text');
    await phone.click('btnKey');
    await phone.page.fill('#keyText', 'lost');
    await phone.page.press('#keyText', 'Enter');
    assert.equal(await phone.page.evaluate(() => document.getElementById('keyText').value), '');
    await phone.wait(2000);
    const ch2 = await server.waitForChannel((c) => c !== ch && server.channels.indexOf(c) > server.channels.indexOf(ch));
    await phone.waitConnected();
    assertMessages(await drain(server, ch2, phone), [], 'after reconnect');
  });
});

// ---- Sensitivity --------------------------------------------------------------------------

// stored "ovelin_sens" -> [factor applied, label, slider value]
const SENS = [
  [null, 1, '1.0x', '1'],
  ['abc', 1, '1.0x', '1'],
  ['0', 1, '1.0x', '1'],
  ['-2', 1, '1.0x', '1'],
  ['Infinity', 1, '1.0x', '1'],
  ['2.25', 2.25, '2.3x', '2.3'],
  ['7.5', 7.5, '7.5x', '5'],
  ['1.7abc', 1.7, '1.7x', '1.7'],
  ['0.05', 0.05, '0.1x', '0.2'],
];
for (const [stored, factor, label, slider] of SENS) {
  test(`stored sensitivity ${JSON.stringify(stored)}: factor ${factor}, label ${label}`, async () => {
    const storage = stored === null ? undefined : { ovelin_sens: stored };
    await withPhone('?k=abc', { storage }, async (phone, ch) => {
      assert.equal(await phone.text('sensVal'), label);
      assert.equal(await phone.page.evaluate(() => document.getElementById('sens').value), slider);
      // A 10 px step 5 ms after landing: the 8 ms floor gives 1.25 px/ms and the top boost 2.8.
      await phone.down(1, 100, 300);
      await phone.wait(5);
      await phone.move({ 1: [110, 300] });
      await phone.up(1);
      assertMessages(await drain(server, ch, phone), [{ t: 'move', dx: 28 * factor, dy: 0 }], 'move');
    });
  });
}

test('slider changes apply to the next move and are stored as text', async () => {
  await withPhone('?k=abc', {}, async (phone, ch) => {
    await phone.page.fill('#sens', '1.7');
    assert.equal(await phone.text('sensVal'), '1.7x');
    assert.equal(await phone.page.evaluate(() => localStorage.getItem('ovelin_sens')), '1.7');
    await phone.down(1, 100, 300);
    await phone.wait(5);
    await phone.move({ 1: [110, 300] });
    await phone.page.fill('#sens', '0.2');
    await phone.wait(5);
    await phone.move({ 1: [120, 300] });
    await phone.up(1);
    assertMessages(await drain(server, ch, phone), [{ t: 'move', dx: 47.6, dy: 0 }, { t: 'move', dx: 5.6, dy: 0 }], 'moves');
    assert.equal(await phone.page.evaluate(() => localStorage.getItem('ovelin_sens')), '0.2');
  });
});

// ---- Key row, Enter on an empty field, take-back, scroll direction -----------------------

// data-key -> Windows virtual-key code
const KEY_ROW = [['Enter', 13], ['Escape', 27], ['Tab', 9], ['ArrowLeft', 37], ['ArrowUp', 38],
  ['ArrowRight', 39], ['ArrowDown', 40]];
const REPLACED_TEXT = '另一台设备已接管控制';

test('key row: every key sends its virtual-key code; Enter in an empty field sends 13', async () => {
  await withPhone('?k=abc', {}, async (phone, ch) => {
    await phone.click('btnKey');
    await phone.wait(50);
    const keys = await phone.page.evaluate(() =>
      [...document.querySelectorAll('#kbd [data-key]')].map((b) => b.dataset.key));
    assert.deepEqual(keys, KEY_ROW.map(([k]) => k));
    for (const [key] of KEY_ROW) await phone.page.click(`#kbd [data-key="${key}"]`);
    await phone.page.press('#keyText', 'Enter');                  // empty: Enter itself
    await phone.page.fill('#keyText', 'ok');
    await phone.page.press('#keyText', 'Enter');                  // text: the text only
    const want = [...KEY_ROW.map(([, code]) => ({ t: 'vk', code })), { t: 'vk', code: 13 }, { t: 'key', text: 'ok' }];
    assertMessages(await drain(server, ch, phone), want, 'key row');
    assert.equal(await phone.className('kbd'), 'open');
  });
});

test('key row: thumb-sized keys on a line of their own; field and buttons stay on the first line', async () => {
  await withPhone('?k=abc', {}, async (phone) => {
    await phone.click('btnKey');
    const boxes = await phone.page.evaluate(() => {
      const box = (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; };
      return {
        first: ['keyText', 'btnSend', 'btnBack', 'btnKeyClose'].map((id) => box(document.getElementById(id))),
        keys: [...document.querySelectorAll('#kbd [data-key]')].map(box),
      };
    });
    assert.equal(boxes.keys.length, KEY_ROW.length, 'the key row is there');
    const row1 = boxes.first.map((b) => b.y + b.h / 2);
    for (const c of row1) assert.ok(Math.abs(c - row1[0]) < 2, `first line centred together: ${row1}`);
    const bottom1 = Math.max(...boxes.first.map((b) => b.y + b.h));
    for (const k of boxes.keys) {
      assert.ok(k.y >= bottom1, `key below the first line: ${JSON.stringify(k)}`);
      assert.ok(k.h >= 44 && k.w >= 44, `key large enough for a thumb: ${JSON.stringify(k)}`);
      assert.equal(k.y, boxes.keys[0].y, 'keys on one line');
    }
  });
});

test('replaced (4001): no reconnect, take-back shown; other closes still reconnect', async () => {
  await withPhone('?k=abc', {}, async (phone, ch) => {
    assert.equal(await phone.page.evaluate(() => document.querySelector('[data-action="take-back"]').hidden), true);
    ch.socket.close(4001, 'replaced');
    await waitFor(async () => (await phone.text('statText')) === REPLACED_TEXT, 'replaced text');
    assert.equal(await phone.className('dot'), 'dot off');
    assert.equal(await phone.page.evaluate(() => document.querySelector('[data-action="take-back"]').hidden), false);
    await phone.wait(10_000);
    await phone.page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await settle(300);
    assert.equal(phone.attempts().length, 1, 'no attempt after a replacement');
    await phone.page.click('[data-action="take-back"]');
    const again = await server.waitForChannel((c) => server.channels.indexOf(c) > server.channels.indexOf(ch));
    await phone.waitConnected();
    assert.equal(await phone.page.evaluate(() => document.querySelector('[data-action="take-back"]').hidden), true);
    again.socket.close(1000);
    await waitFor(async () => (await phone.text('statText')) === LOST_TEXT, 'disconnected text');
    await phone.wait(2000);
    await server.waitForChannel((c) => server.channels.indexOf(c) > server.channels.indexOf(again));
    await phone.waitConnected();
  });
});

// Two fingers slide 12 px up in one slow step and lift together (too slow for inertia): as a
// mouse wheel that is dy -12 (wheel forward).
async function twoFingerSlideUp(phone) {
  await phone.down(1, 150, 400);
  await phone.down(2, 250, 400);
  await phone.wait(400);
  await phone.move({ 1: [150, 388], 2: [250, 388] });
  await phone.liftTogether();
}

test('scroll direction: as today by default; natural turns wheel and inertia round and is kept', async () => {
  const { phone, ch } = await openPhone('?k=abc');
  try {
    assert.equal(await phone.page.evaluate(() => document.getElementById('scrollDir').getAttribute('aria-pressed')), 'false');
    await twoFingerSlideUp(phone);
    assertMessages(await drain(server, ch, phone), [{ t: 'wheel', dy: -12, dx: 0 }], 'default');
    await phone.click('scrollDir');
    assert.equal(await phone.page.evaluate(() => localStorage.getItem('ovelin_scroll')), 'natural');
    await twoFingerSlideUp(phone);
    assertMessages(await drain(server, ch, phone), [{ t: 'wheel', dy: 12, dx: 0 }], 'natural');
    // Kept across a reload.
    await phone.page.reload();
    const ch2 = await server.waitForChannel((c) => server.channels.indexOf(c) > server.channels.indexOf(ch));
    await phone.waitConnected();
    assert.equal(await phone.className('scrollDir'), 'btn small btn-toggle on');
    await twoFingerSlideUp(phone);
    assertMessages(await drain(server, ch2, phone), [{ t: 'wheel', dy: 12, dx: 0 }], 'after reload');
    // Inertia follows the setting: a fast lift of both fingers together.
    await phone.down(1, 150, 400);
    await phone.down(2, 250, 400);
    await phone.wait(10);
    await phone.move({ 1: [150, 380], 2: [250, 380] });
    await phone.liftTogether();
    await phone.wait(16);
    const got = await drain(server, ch2, phone);
    assert.ok(got.length >= 2, `scroll and inertia: ${got.map((m) => m.text)}`);
    for (const m of got) assert.ok(m.v.t === 'wheel' && m.v.dy > 0, `natural: ${m.text}`);
    // And back: stored as classic, wheel forward again.
    await phone.click('scrollDir');
    assert.equal(await phone.page.evaluate(() => localStorage.getItem('ovelin_scroll')), 'classic');
    await twoFingerSlideUp(phone);
    assertMessages(await drain(server, ch2, phone), [{ t: 'wheel', dy: -12, dx: 0 }], 'classic again');
  } finally {
    await phone.close();
  }
});
