// Attacks on who may claim a room and on the relay's memory and descriptors, from outside as an
// attacker on the internet would: host sockets used as an oracle of live room codes (with the
// real program as the PC), a page on another origin opening sockets from its visitors' browsers
// (real Chromium), messages left unfinished to pin memory, and half-sent requests from one
// address to hold the node. Each case stops by itself.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';

import { chromium } from 'playwright-core';

import {
  kRelayBinary, open, openHost, openPhone, roomEvents, roomURL, send, sleep, startRelay, stopRelay,
  texts, waitFor,
} from '../relay_service/lib/relay.mjs';

const require = createRequire(import.meta.url);
const { startTracedVerdalo, stopTracedVerdalo, traceLines } = require('../phone/e2e_steps.js');

/** Generous bound of one case: a busy machine must never fail a case by slowness alone. */
const kCaseMs = 240000;
const kChromium = process.env.VERDALO_CHROMIUM || '/usr/bin/chromium';
const MiB = 1024 * 1024;

/** A fresh room code of the program's form (10 characters of its alphabet). */
function roomCode() {
  const alphabet = '23456789ABCDEFGHJKLMNPQRSTUVWXYZ';
  return [...crypto.randomBytes(10)].map((b) => alphabet[b % alphabet.length]).join('');
}

/** The status a WebSocket request gets: 101 when upgraded (the socket is closed at once). */
async function statusOf(url, options) {
  try {
    const ws = await open(url, options);
    ws.close(1000);
    return 101;
  } catch (e) {
    if (!e.status) throw e;
    return e.status;
  }
}

/** Whether the relay under test is a sanitizer build, whose allocator keeps freed memory. */
const kSanitized = fs.readFileSync(kRelayBinary).includes('AddressSanitizer');

/** The relay process's resident memory, bytes. */
function rssOf(relay) {
  const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${relay.child.pid}/status`, 'utf8'));
  return Number(m[1]) * 1024;
}

describe('an address asking for room codes as a host, with the real program as the PC', () => {
  let relay;
  let prog;
  before(async () => {
    relay = await startRelay(['-max-new-per-sec', '0']);
    prog = await startTracedVerdalo(['-remote', '-relay', `ws://127.0.0.1:${relay.port}`]);
  });
  after(async () => {
    await stopTracedVerdalo(prog);
    await stopRelay(relay);
  });

  test('is cooled with 429 before it can tell the live code; the phone\'s text reaches the PC only',
    { timeout: kCaseMs }, async (t) => {
      const k = prog.roomCode;
      await waitFor(() => roomEvents(relay).includes(`room ${k.slice(0, 3)}\u2026 host joined`),
        'the program to take its room', 20000);
      const attacker = { localAddress: '127.0.0.2' };
      const answers = [];
      for (let i = 0; i < 40; i++) {
        const code = i === 25 ? k : roomCode();
        answers.push({ live: i === 25, status: await statusOf(roomURL(relay, code, 'host'), attacker) });
      }
      t.diagnostic(`answers: ${answers.map((a) => a.status).join(' ')}`);
      const live = answers.find((a) => a.live);
      assert.equal(live.status, 429, 'the live code is answered as any other past the budget');
      // The budget of ten distinct codes: ten new rooms, then 429 to every request, either role.
      assert.deepEqual(answers.slice(0, 10).map((a) => a.status), Array(10).fill(101));
      assert.ok(answers.slice(10).every((a) => a.status === 429), 'every answer past the budget is 429');
      assert.equal(await statusOf(roomURL(relay, k, 'phone'), attacker), 429);
      // A phone of another address reaches the PC.
      const phone = await openPhone(relay, k, { localAddress: '127.0.0.3' });
      const linesBefore = traceLines(prog.traceFile).length;
      await send(phone, JSON.stringify({ t: 'key', text: 'pw' }));
      await waitFor(() => traceLines(prog.traceFile).length >= linesBefore + 4, 'the typed text in the PC\'s trace');
      assert.ok(!roomEvents(relay).some((l) => /host (replaced|dropped|left)/.test(l) && l.includes(k.slice(0, 3))),
        'the PC kept its link');
      phone.close(1000);
      await phone.closed;
    });
});

describe('a page on another origin in Chromium', () => {
  let relay;
  let browser;
  let page;
  let server;
  before(async () => {
    relay = await startRelay(['-max-new-per-sec', '0', '-guess-budget', '0']);
    // The hostile page is served from another port: another origin than the relay's.
    server = http.createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><title>elsewhere</title>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    browser = await chromium.launch({
      executablePath: kChromium, headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    });
    page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
  });
  after(async () => {
    if (browser) await browser.close();
    server?.close();
    await stopRelay(relay);
  });

  /** Whether a WebSocket the page opens to url comes up. */
  const pageOpens = (url) => page.evaluate((u) => new Promise((resolve) => {
    const ws = new WebSocket(u);
    ws.onopen = () => { ws.close(); resolve(true); };
    ws.onerror = () => resolve(false);
  }), url);

  test('can open neither a host socket nor a phone socket; the relay\'s own page and plain clients can',
    { timeout: kCaseMs }, async () => {
      const k = roomCode();
      assert.equal(await pageOpens(roomURL(relay, roomCode(), 'host')), false, 'a host socket from a page');
      const host = await openHost(relay, k);
      assert.equal(await pageOpens(roomURL(relay, k, 'phone')), false, 'a phone socket from another origin');
      const origin = `http://127.0.0.1:${relay.port}`;
      const table = [
        { role: 'host', origin, want: 403 },
        { role: 'phone', origin: 'http://127.0.0.1:1', want: 403 },
        { role: 'phone', origin: 'null', want: 403 },
        { role: 'phone', origin, want: 101 },
        { role: 'phone', origin: undefined, want: 101 },
      ];
      for (const row of table) {
        const got = await statusOf(roomURL(relay, k, row.role), row.origin ? { origin: row.origin } : {});
        assert.equal(got, row.want, `${row.role} with Origin ${row.origin}`);
      }
      host.close(1000);
    });
});

describe('phones that leave messages unfinished and send only pings', () => {
  /** The node's budget of bytes in unfinished messages in this case. */
  const kBudget = 32 * MiB;
  let relay;
  before(async () => {
    relay = await startRelay(['-max-new-per-sec', '0', '-max-phones', '256', '-guess-budget', '0',
      '-max-unfinished-bytes', String(kBudget)]);
  });
  after(async () => { await stopRelay(relay); });

  test('192 unfinished 1 MiB messages from 3 addresses are all closed with 1008 within the deadline',
    { timeout: kCaseMs }, async (t) => {
      const k = roomCode();
      const host = await openHost(relay, k, { localAddress: '127.0.0.9' });
      const base = rssOf(relay);
      const phones = [];
      for (const a of ['127.0.0.2', '127.0.0.3', '127.0.0.4']) {
        for (let i = 0; i < 64; i++) phones.push(await openPhone(relay, k, { localAddress: a }));
      }
      const started = Date.now();
      const fragment = crypto.randomBytes(MiB - 64);
      let peak = rssOf(relay);
      for (const p of phones) {
        p.send(fragment, { binary: true, fin: false });
        peak = Math.max(peak, rssOf(relay));
      }
      const pinger = setInterval(() => {
        for (const p of phones) if (p.readyState === p.OPEN) p.ping();
        peak = Math.max(peak, rssOf(relay));
      }, 500);
      try {
        const codes = await Promise.race([
          Promise.all(phones.map((p) => p.closed.then((c) => c.code))),
          sleep(25000).then(() => null),
        ]);
        const seconds = (Date.now() - started) / 1000;
        t.diagnostic(`RSS ${Math.round(base / MiB)} MiB before, peak ${Math.round(peak / MiB)} MiB; all closed after ${seconds.toFixed(1)} s`);
        assert.ok(codes, `every phone closed within 25 s (${phones.filter((p) => p.readyState === p.OPEN).length} still open)`);
        assert.ok(codes.every((c) => c === 1008), `closed with 1008: ${[...new Set(codes)]}`);
        // The budget, and what the allocator keeps of the buffers let go (not under a sanitizer,
        // whose allocator keeps every freed block for a while).
        if (!kSanitized) {
          assert.ok(peak - base <= kBudget + 48 * MiB, `RSS grew by ${Math.round((peak - base) / MiB)} MiB`);
        }
      } finally {
        clearInterval(pinger);
      }
      // The host was never touched, and a new phone still forwards to it.
      const phone = await openPhone(relay, k, { localAddress: '127.0.0.5' });
      await send(phone, 'after');
      await waitFor(() => texts(host).includes('after'), 'a message after the attack');
      phone.close(1000);
      host.close(1000);
    });
});

describe('one address sending half a request on thousands of connections', () => {
  let relay;
  before(async () => { relay = await startRelay([]); });
  after(async () => { await stopRelay(relay); });

  test('holds at most -max-conns-per-addr (64) open; another address pairs and forwards',
    { timeout: kCaseMs }, async (t) => {
      const sockets = [];
      const connect = () => new Promise((resolve) => {
        const s = net.connect({ port: relay.port, host: '127.0.0.1', localAddress: '127.0.0.2' });
        s.answer = '';
        s.ended = false;
        s.on('data', (d) => { s.answer += d.toString('latin1'); });
        s.on('close', () => { s.ended = true; });
        s.on('error', () => { s.ended = true; });
        s.on('connect', () => { s.write('GET /ws?k=ABCDEFGHJK&ro'); resolve(); });
        s.on('error', resolve);
        sockets.push(s);
      });
      for (let i = 0; i < 3000; i += 100) {
        await Promise.all(Array.from({ length: 100 }, connect));
      }
      const k = roomCode();
      const host = await openHost(relay, k, { localAddress: '127.0.0.3' });
      const phone = await openPhone(relay, k, { localAddress: '127.0.0.3' });
      await send(phone, 'served');
      await waitFor(() => texts(host).includes('served'), 'the phone\'s message at its host');
      await sleep(1500);  // well within the 5 s a request may take
      const stillOpen = sockets.filter((s) => !s.ended).length;
      const answered429 = sockets.filter((s) => s.answer.startsWith('HTTP/1.1 429')).length;
      t.diagnostic(`${stillOpen} of 3000 half-sent connections open; ${answered429} answered 429`);
      assert.ok(stillOpen <= 64, `${stillOpen} connections of one address open`);
      assert.ok(answered429 > 0, 'the refused ones are answered 429');
      for (const s of sockets) s.destroy();
      phone.close(1000);
      host.close(1000);
    });
});
