// The limits of the real verdalo-relay, each refused with its own answer: a malformed request
// (400 with the reason, before the upgrade), a full room and a full server (503 with
// Retry-After), too many new connections from one address (429), a message over the size limit
// (close 1009), a phone faster than -phone-rate or than its host reads (closed with 1008, the
// host stays), a request or TLS handshake that never completes (dropped within seconds).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { after, describe, test } from 'node:test';

import {
  joined, kRoomyArgs, left, kTestTimeoutMs, open, openHost, openPhone, refusals, roomEvents, send, sleep,
  startRelay, stopRelay, texts, waitFor, waitReceived,
} from './lib/relay.mjs';
import net from 'node:net';

const relays = [];
after(async () => { for (const r of relays) await stopRelay(r); });
async function relayWith(args) {
  const r = await startRelay(args);
  relays.push(r);
  return r;
}

/** Expects the upgrade at url to be refused with status and body (plus the plain-text headers). */
async function expectRefused(url, status, body) {
  const e = await open(url).then(() => null, (err) => err);
  assert.ok(e && e.status, `${url} must be refused before the upgrade, got ${e}`);
  assert.equal(e.status, status, url);
  assert.equal(e.body, `${body}\n`, url);
  assert.equal(e.headers['content-type'], 'text/plain; charset=utf-8');
  assert.equal(e.headers['x-content-type-options'], 'nosniff');
  return e;
}

/** One GET on a fresh connection; resolves with { status, body }. */
function get(port, target) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: target, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    req.end();
  });
}

describe('requests refused before the upgrade', { timeout: kTestTimeoutMs }, () => {
  const missingK = 'missing room code k';
  const malformedK = 'malformed room code k: want 1-64 characters of A-Z a-z 0-9 _ -';
  const missingRole = 'missing role: want role=host or role=phone';
  const badRole = 'bad role: want role=host or role=phone';
  // [query, reason]
  const table = [
    ['', missingK],
    ['role=host', missingK],
    ['k=&role=host', missingK],
    ['k=ab%20cd&role=phone', malformedK],
    ['k=ab.cd&role=phone', malformedK],
    ['k=%E4%BD%A0%E5%A5%BD&role=phone', malformedK],
    [`k=${'A'.repeat(65)}&role=phone`, malformedK],
    ['k=ABCDEF2345', missingRole],
    ['k=ABCDEF2345&role=', missingRole],
    ['k=ABCDEF2345&role=admin', badRole],
    ['k=ABCDEF2345&role=HOST', badRole],
    ['role=guest&k=ABCDEF2345', badRole],
  ];
  test('a wrong or missing role or k gets 400 and the reason', async () => {
    const relay = await relayWith(kRoomyArgs);
    for (const [query, reason] of table) {
      await expectRefused(`ws://127.0.0.1:${relay.port}/ws${query ? `?${query}` : ''}`, 400, reason);
    }
    // The longest and shortest codes, any of the allowed characters, are accepted.
    for (const k of ['A'.repeat(64), 'z', 'a_b-C9']) {
      const ws = await openHost(relay, k);
      ws.close(1000);
      await ws.closed;
    }
    assert.deepEqual(roomEvents(relay).filter((l) => l.endsWith('joined')).length, 3);
  });
});

describe('room full', { timeout: kTestTimeoutMs }, () => {
  test('phones beyond -max-phones get 503 "room full"; hosts do not count; a freed place is reused', async () => {
    const relay = await relayWith([...kRoomyArgs, '-max-phones', '2']);
    const host = await openHost(relay, 'FULLROOM23');
    const a = await openPhone(relay, 'FULLROOM23');
    const b = await openPhone(relay, 'FULLROOM23');
    const full = await expectRefused(`ws://127.0.0.1:${relay.port}/ws?k=FULLROOM23&role=phone`, 503, 'room full');
    assert.equal(full.headers['retry-after'], '10');
    const otherHost = await openHost(relay, 'OTHERROOM2');
    const other = await openPhone(relay, 'OTHERROOM2');  // another room is not affected
    // A host leaving and the next one arriving do not change the count of phones.
    host.close(1000);
    await host.closed;
    await waitFor(() => roomEvents(relay).includes('room FUL\u2026 host left'), 'the host to leave');
    const host2 = await openHost(relay, 'FULLROOM23');
    a.close(1000);
    await a.closed;
    await waitFor(() => roomEvents(relay).includes('room FUL\u2026 phone left (1 phone)'), 'a place to free');
    const c = await openPhone(relay, 'FULLROOM23');
    await waitReceived(host2, 2);
    // The new host heard of the phone that left and of the one that took its place.
    assert.deepEqual(texts(host2), [left(1), joined(2)]);
    for (const ws of [b, c, other, otherHost, host2]) ws.close(1000);
  });
});

describe('server full', { timeout: kTestTimeoutMs }, () => {
  test('connections beyond -max-conns get 503 "server full" until one leaves', async () => {
    const relay = await relayWith([...kRoomyArgs, '-max-conns', '3']);
    const open3 = [await openHost(relay, 'SRVFULL234'), await openPhone(relay, 'SRVFULL234'),
      await openPhone(relay, 'SRVFULL234')];
    const e = await expectRefused(`ws://127.0.0.1:${relay.port}/ws?k=SRVFULL234&role=phone`, 503, 'server full');
    assert.equal(e.headers['retry-after'], '10', 'a full node says when to come back');
    assert.deepEqual(await get(relay.port, '/phone/'), { status: 503, body: 'server full\n' });
    open3[2].close(1000);
    await open3[2].closed;
    // Once the count has dropped a new connection is served again.
    await waitFor(async () => (await get(relay.port, '/phone/')).status === 200, 'a free connection');
    for (const ws of open3.slice(0, 2)) ws.close(1000);
  });
});

describe('new connections per second', { timeout: kTestTimeoutMs }, () => {
  test('a burst from one address beyond -max-new-per-sec gets 429', async () => {
    const relay = await relayWith(['-max-new-per-sec', '2']);
    const answers = [];
    for (let i = 0; i < 30; i++) answers.push(get(relay.port, '/phone/'));
    const got = await Promise.all(answers);
    const refused = got.filter((a) => a.status === 429);
    assert.ok(got.filter((a) => a.status === 200).length >= 2, 'the first ones are served');
    assert.ok(refused.length >= 1, `some of a burst of 30 are refused: ${got.map((a) => a.status)}`);
    assert.equal(refused[0].body, 'too many new connections from this address\n');
    assert.equal(got.filter((a) => a.status !== 200 && a.status !== 429).length, 0);
    // The upgrade is refused the same way.
    let e = null;
    for (let i = 0; i < 10 && !e; i++) {
      e = await open(`ws://127.0.0.1:${relay.port}/ws?k=RATE234567&role=phone`).then((ws) => { ws.close(); return null; }, (err) => err);
    }
    assert.equal(e && e.status, 429);
  });
});

describe('message size', { timeout: kTestTimeoutMs }, () => {
  test('a phone message over -max-message closes the phone with 1009; the host is untouched', async () => {
    const relay = await relayWith([...kRoomyArgs, '-max-message', '1024']);
    const host = await openHost(relay, 'BIGMSG2345');
    const phone = await openPhone(relay, 'BIGMSG2345');
    await send(phone, 'x'.repeat(1024));
    await waitReceived(host, 2);
    assert.equal(host.received[1].data.length, 1024);
    phone.send('y'.repeat(1025));
    const { code } = await phone.closed;
    assert.equal(code, 1009);
    await waitFor(() => roomEvents(relay).includes('room BIG\u2026 phone left (0 phones)'), 'the phone to leave');
    await waitReceived(host, 3);
    assert.deepEqual(texts(host).slice(2), [left(0)], 'only the notice that the phone left');
    assert.equal(host.readyState, 1);
    host.close(1000);
  });
});

/** Resident memory of a process in KiB. */
function rssKiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]);
}

describe('flooding phone', { timeout: 180000 }, () => {
  test('the phone whose message would take a host\'s queue past -max-host-queue is closed with 1008; the host and the other phones stay', async (t) => {
    const queueLimit = 256 * 1024;
    const relay = await relayWith([...kRoomyArgs, '-max-message', String(1 << 20),
      '-max-host-queue', String(queueLimit)]);
    const host = await openHost(relay, 'SLOWHOST23');
    const flooder = await openPhone(relay, 'SLOWHOST23');
    const quiet = await openPhone(relay, 'SLOWHOST23');
    await waitReceived(host, 2);
    host._socket.pause();  // the host stops reading: its TCP window fills, then the relay's queue

    const rssBefore = rssKiB(relay.child.pid);
    const chunk = Buffer.alloc(1 << 20, 0x61);
    let sent = 0;
    let flooderClosed = null;
    flooder.closed.then((c) => { flooderClosed = c; });
    // Kernel buffers on loopback take a few MiB before the relay has to queue anything.
    while (!flooderClosed && sent < 256) {
      await send(flooder, chunk, true).catch(() => {});
      sent += 1;
      await sleep(5);  // pacing of the sender, not a wait for the relay
    }
    const { code, reason } = await flooder.closed;
    assert.equal(code, 1008);
    assert.equal(reason, 'flood');
    const growthKiB = rssKiB(relay.child.pid) - rssBefore;
    t.diagnostic(`flooder closed after ${sent} MiB sent; relay memory grew by ${growthKiB} KiB`);
    assert.ok(growthKiB < 64 * 1024, `relay memory grew by ${growthKiB} KiB`);
    assert.ok(sent >= 2, 'a single message, however large, never closes a phone');
    await waitFor(() => refusals(relay).some((l) => /^event=refused reason=flood peer=127\.0\.0\.1 room=SLO\u2026 detail=host-queue/.test(l)),
      'the refusal line');

    // The host reads again: it was never cut, and the quiet phone still reaches it.
    host._socket.resume();
    await send(quiet, 'fresh');
    await waitFor(() => texts(host).includes('fresh'), () => `the quiet phone's message: host ${host.readyState} quiet ${quiet.readyState} got ${host.received.length} ${relay.log().slice(-6).join(' | ')}`);
    assert.equal(host.readyState, 1, 'the host stays');
    assert.equal(quiet.readyState, 1, 'the other phone stays');
    const notices = [left(1)];  // the flooder's leaving
    for (const m of host.received.slice(2, -1)) {
      if (!notices.includes(m.data.toString())) assert.ok(m.data.equals(chunk), 'what arrived is intact');
    }
    assert.ok(!roomEvents(relay).some((l) => l.includes('host dropped')), 'no host dropped');
    quiet.close(1000);
    host.close(1000);
  });

  test('a phone sending faster than -phone-rate is closed with 1008; a phone within it is not', async () => {
    const relay = await relayWith(['-max-new-per-sec', '0', '-phone-rate', '100']);
    const host = await openHost(relay, 'RATEROOM23');
    const calm = await openPhone(relay, 'RATEROOM23');
    const fast = await openPhone(relay, 'RATEROOM23');
    await waitReceived(host, 2);
    // The burst allowance is one second's worth: 100 at once pass.
    for (let i = 0; i < 100; i++) calm.send(`c${i}`);
    await waitFor(() => texts(host).includes('c99'), 'the calm phone\'s burst');
    for (let i = 0; i < 1000; i++) fast.send(`f${i}`);
    const { code, reason } = await fast.closed;
    assert.equal(code, 1008);
    assert.equal(reason, 'flood');
    await send(calm, 'after');
    await waitFor(() => texts(host).includes('after'), 'the calm phone after the flood');
    assert.equal(calm.readyState, 1);
    assert.equal(host.readyState, 1);
    assert.ok(texts(host).filter((m) => m.startsWith('f')).length < 1000, 'the flood was cut');
    assert.ok(refusals(relay).some((l) => l.includes('reason=flood') && l.includes('detail=rate')));
    calm.close(1000);
    host.close(1000);
  });
});

describe('deadlines', { timeout: kTestTimeoutMs }, () => {
  test('a request that never completes is dropped within a few seconds', async (t) => {
    const relay = await relayWith(kRoomyArgs);
    const socket = net.connect(relay.port, '127.0.0.1');
    await new Promise((resolve) => socket.on('connect', resolve));
    const start = Date.now();
    socket.write('GET /phone/ HTTP/1.1\r\nHost: x\r\n');  // and never the end of the headers
    const ended = new Promise((resolve) => socket.on('close', resolve));
    socket.resume();
    await ended;
    const seconds = (Date.now() - start) / 1000;
    t.diagnostic(`dropped after ${seconds.toFixed(1)} s`);
    assert.ok(seconds < 12, `a trickling request held its connection for ${seconds} s`);
  });
});
