// Hostile load against the real relay service (verdalo-relay) on loopback: a phone must only
// ever get control frames, a flood of rooms must leave it responsive, a host that never reads
// must not make it hold unbounded memory nor lose its room to its phones' flood, and no log line
// may carry a whole room code; a flood of rooms writes a few room lines, not one per event.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';

import {
  kJoined, kRoomyArgs, openHost, openPhone, roomEvents, send, sleep, startRelay, stopRelay, texts,
  waitFor, waitReceived,
} from '../relay_service/lib/relay.mjs';
import { get, metricsAddress, sample } from '../relay_ops/lib/ops.mjs';
import { rssKiB } from './lib/hostile.mjs';

/** Generous bound of one case: a busy machine must never fail a case by slowness alone. */
const kCaseMs = 180000;

/** A fresh room code of the program's form (10 characters of its alphabet). */
function roomCode() {
  const alphabet = '23456789ABCDEFGHJKLMNPQRSTUVWXYZ';
  return [...crypto.randomBytes(10)].map((b) => alphabet[b % alphabet.length]).join('');
}

/** No line the relay wrote carries a whole room code of `codes`; only short prefixes. */
function assertNoRoomCodeLogged(relay, codes) {
  const out = relay.stderr + relay.stdout;
  for (const k of codes) assert.ok(!out.includes(k), `room code ${k.slice(0, 3)}… in the relay's log`);
}

/**
 * A phone on a raw TCP socket: the upgrade by hand, then every frame the relay sends, parsed
 * from the bytes (opcode and length), so nothing a WebSocket client would hide goes unseen.
 */
function rawPhone(port, k) {
  return new Promise((resolve, reject) => {
    const s = net.connect({ host: '127.0.0.1', port }, () => {
      s.write(`GET /ws?k=${k}&role=phone HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\n` +
        `Connection: Upgrade\r\nSec-WebSocket-Key: ${crypto.randomBytes(16).toString('base64')}\r\n` +
        'Sec-WebSocket-Version: 13\r\n\r\n');
    });
    const phone = { socket: s, frames: [], ended: false, status: 0 };
    let buf = Buffer.alloc(0);
    let upgraded = false;
    const parse = () => {
      for (;;) {
        if (buf.length < 2) return;
        let len = buf[1] & 0x7f;
        let off = 2;
        if (len === 126) { if (buf.length < 4) return; len = buf.readUInt16BE(2); off = 4; }
        if (len === 127) { if (buf.length < 10) return; len = Number(buf.readBigUInt64BE(2)); off = 10; }
        if (buf.length < off + len) return;
        phone.frames.push({ opcode: buf[0] & 0x0f, masked: !!(buf[1] & 0x80), length: len });
        buf = buf.subarray(off + len);
      }
    };
    s.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      if (!upgraded) {
        const end = buf.indexOf('\r\n\r\n');
        if (end < 0) return;
        phone.status = Number(/^HTTP\/1\.1 (\d+)/.exec(buf.subarray(0, end).toString('latin1'))?.[1]);
        if (phone.status !== 101) { reject(new Error(`upgrade answered ${phone.status}`)); s.destroy(); return; }
        upgraded = true;
        buf = buf.subarray(end + 4);
        resolve(phone);
      }
      parse();
    });
    s.on('close', () => { phone.ended = true; });
    s.on('error', (e) => { phone.ended = true; if (!upgraded) reject(e); });
  });
}

describe('verdalo-relay: what a phone receives', () => {
  let relay;
  const codes = [];
  before(async () => { relay = await startRelay([...kRoomyArgs, '-ping-period', '200ms']); });
  after(async () => { await stopRelay(relay); assertNoRoomCodeLogged(relay, codes); });

  test('a phone gets only control frames while its host sends data and other phones join, send and leave',
    { timeout: kCaseMs }, async (t) => {
      const k = roomCode();
      codes.push(k);
      const host = await openHost(relay, k);
      const watcher = await rawPhone(relay.port, k);
      await waitReceived(host, 1, 'the raw phone joined');
      let hostSent = 0;
      let phoneSent = 0;
      for (let round = 0; round < 20; round++) {
        // The host sends data of every kind: text, binary, and the forms phones send.
        await send(host, JSON.stringify({ t: 'move', dx: round, dy: 1 }));
        await send(host, Buffer.alloc(200 + round * 100, round), true);
        await send(host, kJoined);
        hostSent += 3;
        const other = await openPhone(relay, k);
        await send(other, JSON.stringify({ t: 'vk', code: 65 + round }));
        phoneSent += 1;
        other.close(1000);
        await other.closed;
      }
      // What the other phones sent reached the host (the room worked all along) ...
      await waitFor(() => texts(host).filter((m) => m.startsWith('{"t":"vk"')).length === phoneSent,
        'every phone message at the host');
      await sleep(1000);  // a few ping periods more
      // ... and the watching phone got pings (so the reading works) and nothing else.
      const opcodes = watcher.frames.map((f) => f.opcode);
      t.diagnostic(`host sent ${hostSent} data messages; the phone got ${watcher.frames.length} frames, opcodes ${[...new Set(opcodes)].join(',')}`);
      assert.ok(opcodes.includes(0x9), 'the phone got pings');
      assert.deepEqual(opcodes.filter((o) => o !== 0x9 && o !== 0xa), [], 'only ping and pong frames reach a phone');
      assert.ok(watcher.frames.every((f) => !f.masked && f.length <= 125), 'control frames are unmasked and short');
      assert.ok(!watcher.ended, 'the phone is still connected');
      watcher.socket.destroy();
      host.close(1000);
      await host.closed;
    });
});

describe('verdalo-relay: a flood of rooms', () => {
  let relay;
  const codes = [];
  before(async () => { relay = await startRelay([...kRoomyArgs, '-metrics', '127.0.0.1:0']); });
  after(async () => { await stopRelay(relay); assertNoRoomCodeLogged(relay, codes); });

  /** Open rooms as the relay's metrics count them. */
  const openRooms = async () => sample((await get(metricsAddress(relay), '/metrics')).body, 'verdalo_relay_rooms');

  test('2000 rooms opened and closed in waves of 200 (host and phone each, all forwarding), with a few room lines of each kind per 10 s; then a fresh room forwards',
    { timeout: kCaseMs }, async (t) => {
      const kRooms = 2000;
      const kWave = 200;
      const rssBefore = rssKiB(relay.child.pid);
      const t0 = Date.now();
      let peakKiB = rssBefore;
      for (let w = 0; w < kRooms; w += kWave) {
        const pairs = await Promise.all(Array.from({ length: kWave }, async () => {
          const k = roomCode();
          codes.push(k);
          const host = await openHost(relay, k);
          const phone = await openPhone(relay, k);
          await send(phone, k);
          return { k, host, phone };
        }));
        // Every host gets its own phone's message and no other room's.
        await waitFor(() => pairs.every((p) => p.host.received.length >= 2), 'every host has its message', 60000);
        for (const p of pairs) assert.deepEqual(texts(p.host), [kJoined, p.k], 'rooms stay apart');
        peakKiB = Math.max(peakKiB, rssKiB(relay.child.pid));
        for (const p of pairs) { p.phone.close(1000); p.host.close(1000); }
        await Promise.all(pairs.flatMap((p) => [p.phone.closed, p.host.closed]));
      }
      await waitFor(async () => (await openRooms()) === 0, 'every room closed', 60000);
      const floodMs = Date.now() - t0;
      // Each kind of room line is written at most 30 times in each 10 s.
      const allowance = 30 * (Math.ceil(floodMs / 10000) + 1);
      for (const kind of [' host joined', ' phone joined (1 phone)', ' phone left (0 phones)', ' host left', ' closed']) {
        const n = roomEvents(relay).filter((l) => l.endsWith(kind) || l.includes(`${kind} (`)).length;
        t.diagnostic(`room lines "${kind.trim()}": ${n} for ${kRooms} rooms in ${floodMs} ms`);
        assert.ok(n >= 1 && n <= allowance, `${n} room lines "${kind.trim()}" (at most ${allowance})`);
      }

      // A fresh room still forwards, both ways it may.
      const k = roomCode();
      codes.push(k);
      const t1 = Date.now();
      const host = await openHost(relay, k);
      const phone = await openPhone(relay, k);
      await send(phone, 'after the flood');
      await waitReceived(host, 2);
      const freshMs = Date.now() - t1;
      assert.deepEqual(texts(host), [kJoined, 'after the flood']);
      const rssAfter = rssKiB(relay.child.pid);
      t.diagnostic(`${kRooms} rooms in ${floodMs} ms; RSS ${rssBefore} KiB before, peak ${peakKiB}, after ${rssAfter}; fresh room forwarded in ${freshMs} ms`);
      phone.close(1000);
      host.close(1000);
      await Promise.all([phone.closed, host.closed]);
    });
});

describe('verdalo-relay: a host that never reads', () => {
  let relay;
  const codes = [];
  before(async () => { relay = await startRelay(kRoomyArgs); });  // default -max-host-queue 2 MiB
  after(async () => { await stopRelay(relay); assertNoRoomCodeLogged(relay, codes); });

  test('four phones sending 64 KiB messages to a host that never reads a byte: each phone is closed with 1008 as its message overflows, the host stays, memory stays bounded',
    { timeout: kCaseMs }, async (t) => {
      const k = roomCode();
      codes.push(k);
      // The host on a raw socket: its upgrade is read, then never another byte.
      const host = net.connect({ host: '127.0.0.1', port: relay.port });
      await new Promise((r) => host.on('connect', r));
      host.write(`GET /ws?k=${k}&role=host HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n` +
        `Connection: Upgrade\r\nSec-WebSocket-Key: ${crypto.randomBytes(16).toString('base64')}\r\n` +
        'Sec-WebSocket-Version: 13\r\n\r\n');
      const head = await new Promise((r) => host.once('data', r));
      assert.match(head.toString('latin1'), /^HTTP\/1\.1 101 /);
      host.pause();
      let hostClosed = false;
      host.on('close', () => { hostClosed = true; });
      host.on('error', () => {});

      const phones = await Promise.all([0, 1, 2, 3].map(() => openPhone(relay, k)));
      const closes = [];
      phones.forEach((p, i) => p.closed.then((c) => { closes[i] = c; }));
      const rssBefore = rssKiB(relay.child.pid);
      const chunk = Buffer.alloc(64 * 1024, 0x62);
      const allClosed = () => closes.filter(Boolean).length === phones.length;
      let sentBytes = 0;
      let peakKiB = rssBefore;
      // Bounded: at most 256 MiB in all, whether or not the phones are closed.
      while (!allClosed() && sentBytes < 256 * 1024 * 1024) {
        const open = phones.filter((p) => p.readyState === 1);
        await Promise.all(open.map((p) => send(p, chunk, true).catch(() => {})));
        sentBytes += open.length * chunk.length;
        peakKiB = Math.max(peakKiB, rssKiB(relay.child.pid));
        await sleep(1);  // writes that complete at once never yield: let the closes in
      }
      await waitFor(allClosed, 'every flooding phone to be closed');
      const growthKiB = peakKiB - rssBefore;
      t.diagnostic(`phones closed after ${(sentBytes / 1048576).toFixed(1)} MiB sent; relay RSS ${rssBefore} KiB, peak +${growthKiB} KiB`);
      for (const c of closes) assert.deepEqual(c, { code: 1008, reason: 'flood' });
      assert.ok(growthKiB < 32 * 1024, `relay memory grew by ${growthKiB} KiB toward a host that never read`);
      assert.ok(!hostClosed, 'the host that did not read is not cut for its phones\' flood');
      assert.ok(!roomEvents(relay).some((l) => l.includes('host dropped')), 'no host dropped');

      // The room goes on with its host: a new phone joins and is announced in the host's queue.
      const late = await openPhone(relay, k);
      await waitFor(() => roomEvents(relay).includes(`room ${k.slice(0, 3)}\u2026 phone joined (1 phone)`), 'the late phone');
      late.close(1000);
      host.destroy();
    });
});
