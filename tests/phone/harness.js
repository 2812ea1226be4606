'use strict';
// Drives the phone page in Debian's Chromium: a phone-sized touch context, a frozen page clock,
// real multi-touch through the DevTools protocol, and a fence that collects what the page sent.

const assert = require('node:assert/strict');
const { chromium } = require('playwright-core');
const { waitFor } = require('../lib/wait');

const CHROMIUM = process.env.VERDALO_CHROMIUM || '/usr/bin/chromium';
const LAUNCH_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const PHONE_VIEWPORT = { width: 390, height: 844 };
const CLOCK_ORIGIN_MS = 1_700_000_000_000;   // page clock at install
const CLOCK_START_MS = CLOCK_ORIGIN_MS + 60_000; // page clock once paused
const FENCE = '{"t":"dbl"}';                 // the double-click button's message closes a batch
const CONNECTED_TEXT = '已连接，触控板就绪';

/** Launches headless Chromium from the system, never a downloaded one. */
function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: LAUNCH_ARGS });
}

/** Real-time pause, for checking that something does NOT happen. */
function settle(ms = 150) {
  return new Promise((r) => setTimeout(r, ms));
}

/** One phone: a page in its own context with touch, a paused clock and the fingers on the glass. */
class Phone {
  constructor(context, page, cdp) {
    this.context = context;
    this.page = page;
    this.cdp = cdp;
    this.fingers = new Map(); // id -> {x, y} as the browser believes them
    this.sentFrames = [];     // every text frame the page sent, from the browser's side
    this.wsUrls = [];         // every WebSocket the page opened
  }

  /**
   * Opens url in a fresh phone context. opts.storage: localStorage entries set before the page
   * runs; opts.origin: the origin they belong to (defaults to url's); opts.before(page): extra
   * set-up such as routes.
   */
  static async open(browser, url, opts = {}) {
    const context = await browser.newContext({
      locale: 'zh-CN',
      viewport: PHONE_VIEWPORT, isMobile: true, hasTouch: true, deviceScaleFactor: 1,
      ignoreHTTPSErrors: true,
    });
    const page = await context.newPage();
    const phone = new Phone(context, page, null);
    page.on('websocket', (ws) => {
      phone.wsUrls.push(ws.url());
      ws.on('framesent', (f) => phone.sentFrames.push(f.payload.toString()));
    });
    // Counts socket constructions in the page: the browser may hold a handshake back, and
    // then neither the server nor the network events see it yet.
    await context.addInitScript(() => {
      const Native = window.WebSocket;
      window.__socketsMade = [];
      window.WebSocket = function WebSocket(url, protocols) {
        window.__socketsMade.push(String(url));
        window.__lastSocket = protocols === undefined ? new Native(url) : new Native(url, protocols);
        return window.__lastSocket;
      };
      window.WebSocket.prototype = Native.prototype;
      Object.assign(window.WebSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
    });
    if (opts.storage) {
      await context.addInitScript((entries) => {
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      }, opts.storage);
    }
    if (opts.before) await opts.before(page);
    await page.clock.install({ time: CLOCK_ORIGIN_MS });
    await page.clock.pauseAt(CLOCK_START_MS); // frozen before the script runs: every timer is ours
    phone.cdp = await context.newCDPSession(page);
    await phone.cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    await page.goto(url);
    return phone;
  }

  async close() {
    await this.context.close();
  }

  /** Advances the page clock by ms, firing due timers. */
  async wait(ms) {
    await this.page.clock.runFor(ms);
  }

  /** Page clock reading in ms since it was paused. */
  async elapsed() {
    return (await this.page.evaluate(() => Date.now())) - CLOCK_START_MS;
  }

  /** URLs of every WebSocket the page constructed. */
  socketsMade() {
    return this.page.evaluate(() => window.__socketsMade);
  }

  text(id) {
    return this.page.evaluate((i) => document.getElementById(i).textContent, id);
  }

  className(id) {
    return this.page.evaluate((i) => document.getElementById(i).className, id);
  }

  click(id) {
    return this.page.evaluate((i) => document.getElementById(i).click(), id);
  }

  /** Waits until the status line says the channel is up. */
  waitConnected() {
    return waitFor(async () => (await this.text('statText')) === CONNECTED_TEXT, 'page connected');
  }

  touchPoints() {
    return [...this.fingers].map(([id, p]) => ({ id, x: p.x, y: p.y }));
  }

  /** A finger lands at (x, y) in viewport px. */
  async down(id, x, y) {
    this.fingers.set(id, { x, y });
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: this.touchPoints() });
  }

  /** Moves fingers in one event: moves = {id: [x, y]}. */
  async move(moves) {
    for (const [id, [x, y]] of Object.entries(moves)) this.fingers.set(Number(id), { x, y });
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: this.touchPoints() });
  }

  /** One finger lifts (its own touchend). */
  async up(id) {
    const p = this.fingers.get(id);
    this.fingers.delete(id);
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [{ id, x: p.x, y: p.y }] });
  }

  /**
   * All remaining fingers lift in ONE touchend event. The protocol lifts one finger per event,
   * so the event is built in the page; the browser's own touch state is then cleared with a
   * cancel, which the page sees after the gesture has already ended.
   */
  async liftTogether() {
    const pts = this.touchPoints();
    await this.page.evaluate((list) => {
      const pad = document.getElementById('pad');
      const touches = list.map((p) => new Touch({ identifier: p.id, target: pad, clientX: p.x, clientY: p.y }));
      pad.dispatchEvent(new TouchEvent('touchend', {
        bubbles: true, cancelable: true, changedTouches: touches, touches: [], targetTouches: [],
      }));
    }, pts);
    this.fingers.clear();
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] });
  }

  /** The browser cancels every finger on the glass in one touchcancel. */
  async cancel() {
    this.fingers.clear();
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] });
  }

  /** The marker's display and its centre relative to the pad, in px. */
  marker() {
    return this.page.evaluate(() => {
      const m = document.getElementById('cursorDot');
      return { display: getComputedStyle(m).display, left: parseFloat(m.style.left), top: parseFloat(m.style.top) };
    });
  }

  /** The pad's top-left corner in viewport px. */
  padOrigin() {
    return this.page.evaluate(() => {
      const r = document.getElementById('pad').getBoundingClientRect();
      return { x: r.left, y: r.top };
    });
  }

  isDragging() {
    return this.page.evaluate(() => document.getElementById('pad').classList.contains('dragging'));
  }
}

/**
 * Returns the messages channel ch received since the previous drain, parsed, after pressing the
 * double-click button as a fence (TCP keeps order, so everything sent before it has arrived).
 * Checks that every message is compact JSON.
 */
async function drain(server, ch, phone) {
  const fences = () => ch.messages.filter((m) => m.text === FENCE).length;
  const want = fences() + 1;
  await phone.click('btnDbl');
  await waitFor(() => fences() >= want, 'fence message');
  const start = ch.drained || 0;
  const fresh = ch.messages.slice(start).filter((m) => m.text !== FENCE);
  ch.drained = ch.messages.length;
  return fresh.map((m) => {
    assert.equal(m.isBinary, false, 'messages go in text frames');
    const v = JSON.parse(m.text);
    assert.equal(m.text, JSON.stringify(v), `compact JSON: ${m.text}`);
    return { text: m.text, v };
  });
}

/**
 * Compares received messages with expected ones: same types, same key order, numbers within
 * 1e-3 (touch coordinates reach the page with float rounding).
 */
function assertMessages(got, expected, label) {
  const show = got.map((m) => m.text).join(' ');
  assert.equal(got.length, expected.length, `${label}: got ${got.length} messages: ${show}`);
  expected.forEach((exp, i) => {
    const v = got[i].v;
    assert.deepEqual(Object.keys(v), Object.keys(exp), `${label} #${i} keys: ${got[i].text}`);
    for (const [k, e] of Object.entries(exp)) {
      if (typeof e === 'number') {
        assert.ok(typeof v[k] === 'number' && Math.abs(v[k] - e) < 1e-3, `${label} #${i}.${k}: ${v[k]} != ${e}`);
      } else {
        assert.equal(v[k], e, `${label} #${i}.${k}: ${got[i].text}`);
      }
    }
  });
}

module.exports = {
  launchBrowser, settle, Phone, drain, assertMessages, CONNECTED_TEXT, PHONE_VIEWPORT,
  CLOCK_START_MS, LAUNCH_ARGS, CHROMIUM,
};
