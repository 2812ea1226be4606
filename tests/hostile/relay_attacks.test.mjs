// Attacks on rooms of the real verdalo-relay, with the real program as the host where it
// matters: a second host with the room's code (refused while the PC's link is alive, and the
// phone's text reaches the PC's trace only), a PC whose old link died unnoticed (its room back
// within seconds of its redial), a PC whose relay restarts (its room on the new relay), a guesser asking for many room codes (cooled with 429 while a
// phone waiting for its PC never is), one address opening connections until refused (another
// address still pairs). Default limits, except the new-connection rate, which is off.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { createRequire } from 'node:module';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';

import {
  kJoined, open, openHost, openPhone, refused, roomEvents, roomURL, send, startRelay, stopRelay,
  texts, waitFor, waitReceived,
} from '../relay_service/lib/relay.mjs';

const require = createRequire(import.meta.url);
const { startTracedVerdalo, stopTracedVerdalo, traceLines } = require('../phone/e2e_steps.js');

/** Generous bound of one case: a busy machine must never fail a case by slowness alone. */
const kCaseMs = 180000;
/** The relay's flags in every case: defaults, with the per-second rate of new connections off. */
const kArgs = ['-max-new-per-sec', '0'];

/** A fresh room code of the program's form (10 characters of its alphabet). */
function roomCode() {
  const alphabet = '23456789ABCDEFGHJKLMNPQRSTUVWXYZ';
  return [...crypto.randomBytes(10)].map((b) => alphabet[b % alphabet.length]).join('');
}

/** The relay's log lines about a host taking room k (joining it, or replacing a silent one). */
const hostJoins = (relay, k) => roomEvents(relay)
  .filter((l) => l === `room ${k.slice(0, 3)}\u2026 host joined` || l === `room ${k.slice(0, 3)}\u2026 host replaced`);

/**
 * A TCP forwarder on loopback in front of the relay. `cut()` leaves the newest link half-dead:
 * the program's side is reset (the program sees its link end and redials), while the relay's
 * side stays open and silent, as a connection whose peer vanished without a word.
 */
async function startForwarder(targetPort) {
  const links = [];
  const server = net.createServer((client) => {
    const upstream = net.connect(targetPort, '127.0.0.1');
    const link = { client, upstream, dead: false, sent: '' };
    links.push(link);
    client.on('data', (d) => {
      if (link.sent.length < 4096) link.sent += d.toString('latin1');
      if (!link.dead) upstream.write(d);
    });
    upstream.on('data', (d) => { if (!link.dead) client.write(d); });
    client.on('close', () => { if (!link.dead) upstream.destroy(); });
    upstream.on('close', () => client.destroy());
    client.on('error', () => {});
    upstream.on('error', () => {});
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    port: server.address().port,
    links,
    cut() {
      const link = links.filter((l) => !l.dead && !l.client.destroyed).at(-1);
      link.dead = true;
      link.upstream.pause();  // nothing from the relay is read, nothing goes back
      link.client.resetAndDestroy();
    },
    close() {
      for (const l of links) { l.client.destroy(); l.upstream.destroy(); }
      server.close();
    },
  };
}

/**
 * Registers hooks that start a relay and the real program dialled to it as a room's host, and
 * stop both after; the result's `relay` and `prog` are set once the hooks have run.
 */
function pcOnRelay() {
  const pc = {};
  before(async () => {
    pc.relay = await startRelay(kArgs);
    pc.prog = await startTracedVerdalo(['-remote', '-relay', `ws://127.0.0.1:${pc.relay.port}`]);
  });
  after(async () => {
    await stopTracedVerdalo(pc.prog);
    await stopRelay(pc.relay);
  });
  return pc;
}

describe('a second host with the room code of a live PC', () => {
  const pc = pcOnRelay();

  test('is refused before the upgrade, again and again; the phone\'s text reaches the PC only',
    { timeout: kCaseMs }, async () => {
      const { relay, prog } = pc;
      const k = prog.roomCode;
      await waitFor(() => hostJoins(relay, k).length === 1, 'the program to take its room', 20000);
      const attempts = [];
      for (let i = 0; i < 5; i++) attempts.push(await refused(roomURL(relay, k, 'host')));
      for (const e of attempts) {
        assert.equal(e.status, 409);
        assert.equal(e.body, 'room has a live host\n');
      }
      const phone = await openPhone(relay, k);
      const before = traceLines(prog.traceFile).length;
      await send(phone, JSON.stringify({ t: 'key', text: 'pw' }));
      await waitFor(() => traceLines(prog.traceFile).length >= before + 4, 'the typed text in the PC\'s trace');
      assert.equal(hostJoins(relay, k).length, 1, 'the room never changed hands');
      assert.ok(!roomEvents(relay).some((l) => /host (replaced|dropped|left)/.test(l)), 'the PC kept its link');
      await waitFor(() => relay.log().some((l) => l.includes('reason=takeover')), 'a takeover refusal line');
      const lines = relay.log().filter((l) => l.includes('reason=takeover'));
      assert.ok(lines.length >= 1 && lines.every((l) => / peer=127\.0\.0\.1 room=\S{3}\u2026$/.test(l)),
        `refusal lines name the peer and a room label: ${lines}`);
      assert.ok(!(relay.stderr + relay.stdout).includes(k), 'the whole room code is never logged');
      phone.close(1000);
      await phone.closed;
    });
});

describe('a PC whose old link died unnoticed by the relay, with its host secret', () => {
  let relay;
  let forwarder;
  let prog;
  before(async () => {
    relay = await startRelay(kArgs);
    forwarder = await startForwarder(relay.port);
    prog = await startTracedVerdalo(['-remote', '-relay', `ws://127.0.0.1:${forwarder.port}`]);
  });
  after(async () => {
    await stopTracedVerdalo(prog);
    forwarder.close();
    await stopRelay(relay);
  });

  test('gets its room back at its redial with its host secret; a host without it is refused',
    { timeout: kCaseMs }, async (t) => {
      const k = prog.roomCode;
      await waitFor(() => hostJoins(relay, k).length === 1, 'the program to take its room', 20000);
      // The secret travels in a header of the upgrade request, never in its URL or a log.
      const request = forwarder.links[0].sent;
      const secret = /\r\nX-Verdalo-Host-Secret: ([^\r]*)\r\n/i.exec(request)?.[1];
      assert.match(secret ?? '', /^[0-9a-f]{32,}$/, `a secret of at least 128 bits in ${request.split('\r\n')[0]}`);
      assert.ok(!request.split('\r\n')[0].includes(secret), 'the secret is not in the URL');
      assert.ok(!(relay.stderr + relay.stdout + prog.stdout + prog.stderr).includes(secret), 'the secret is never logged');
      for (const wrong of [undefined, crypto.randomBytes(16).toString('hex')]) {
        const headers = wrong ? { 'X-Verdalo-Host-Secret': wrong } : {};
        const e = await refused(roomURL(relay, k, 'host'), { localAddress: '127.0.0.3', headers });
        assert.equal(e.status, 409, `a host with secret ${wrong}`);
      }
      const phone = await openPhone(relay, k);
      const cutAt = Date.now();
      forwarder.cut();
      await waitFor(() => hostJoins(relay, k).length === 2, 'the program to get its room back', 60000);
      const seconds = (Date.now() - cutAt) / 1000;
      t.diagnostic(`room back ${seconds.toFixed(1)} s after the cut`);
      assert.ok(roomEvents(relay).includes(`room ${k.slice(0, 3)}\u2026 host replaced`), 'the PC took its room at once');
      assert.ok(!roomEvents(relay).some((l) => l.includes('no answer to probe')), 'no probe was needed');
      // The phone that stayed reaches the PC over its new link.
      const before = traceLines(prog.traceFile).length;
      await send(phone, JSON.stringify({ t: 'key', text: 'ok' }));
      await waitFor(() => traceLines(prog.traceFile).length >= before + 4, 'the text in the PC\'s trace');
      phone.close(1000);
      await phone.closed;
    });
});

describe('a PC whose relay restarts', () => {
  const pc = pcOnRelay();

  test('takes its room on the new relay at its redial, and a phone there types into it', { timeout: kCaseMs }, async (t) => {
    const { prog } = pc;
    const k = prog.roomCode;
    await waitFor(() => hostJoins(pc.relay, k).length === 1, 'the program to take its room', 20000);
    const port = pc.relay.port;
    const stoppedAt = Date.now();
    await stopRelay(pc.relay);
    // The new relay is the one the hooks stop.
    const relay = await startRelay(kArgs, { listen: `127.0.0.1:${port}` });
    pc.relay = relay;
    await waitFor(() => hostJoins(relay, k).length === 1, 'the program to take its room on the new relay', 60000);
    t.diagnostic(`room back ${((Date.now() - stoppedAt) / 1000).toFixed(1)} s after the relay stopped`);
    const phone = await openPhone(relay, k);
    const before = traceLines(prog.traceFile).length;
    await send(phone, JSON.stringify({ t: 'key', text: 'ok' }));
    await waitFor(() => traceLines(prog.traceFile).length >= before + 4, 'the text in the PC\'s trace');
    phone.close(1000);
    await phone.closed;
  });
});

describe('a guesser asking for many room codes', () => {
  let relay;
  before(async () => { relay = await startRelay(kArgs); });
  after(async () => { await stopRelay(relay); });

  test('is answered 404 within the budget, then 429 on every request; a phone waiting for its PC and another address are not',
    { timeout: kCaseMs }, async () => {
      const guesser = { localAddress: '127.0.0.2' };
      const waiting = roomCode();
      // A phone waiting for its PC asks for the same code again and again.
      for (let i = 0; i < 30; i++) {
        const e = await refused(roomURL(relay, waiting, 'phone'), guesser);
        assert.equal(e.status, 404, `attempt ${i}`);
        assert.equal(e.body, 'no host in this room\n');
      }
      // Nine more distinct codes fill the budget of ten; the eleventh starts the cooling.
      const guesses = [];
      for (let i = 0; i < 9; i++) {
        const k = roomCode();
        guesses.push(k);
        assert.equal((await refused(roomURL(relay, k, 'phone'), guesser)).status, 404, `guess ${i}`);
      }
      const k11 = roomCode();
      guesses.push(k11);
      const cooled = await refused(roomURL(relay, k11, 'phone'), guesser);
      assert.equal(cooled.status, 429);
      assert.equal(cooled.body, 'too many unknown room codes from this address\n');
      assert.equal(cooled.headers['retry-after'], '3600');
      // Every request from the address is refused now, the phone page's files and a real room too.
      const host = await openHost(relay, waiting, { localAddress: '127.0.0.3' });
      assert.equal((await refused(roomURL(relay, waiting, 'phone'), guesser)).status, 429);
      // Another address pairs and forwards.
      const phone = await openPhone(relay, waiting, { localAddress: '127.0.0.3' });
      await send(phone, 'hello');
      await waitReceived(host, 2);
      assert.deepEqual(texts(host), [kJoined, 'hello']);
      const cooling = () => relay.log().filter((l) => l.includes('reason=guess_budget'));
      await waitFor(() => cooling().length > 0, 'the line that the cooling started');
      const lines = cooling();
      assert.equal(lines.length, 1, `one line when the cooling starts: ${lines}`);
      assert.match(lines[0], / event=refused reason=guess_budget peer=127\.0\.0\.2 detail=cooling$/);
      for (const k of [waiting, ...guesses]) assert.ok(!relay.stderr.includes(k), 'no whole room code is logged');
      phone.close(1000);
      host.close(1000);
    });
});

describe('one address opening connections until refused', () => {
  let relay;
  // Each connection is a host of its own room: the guess budget, which counts them, is off.
  before(async () => { relay = await startRelay([...kArgs, '-guess-budget', '0']); });
  after(async () => { await stopRelay(relay); });

  test('holds at most -max-conns-per-addr (64) and then gets 429; another address still pairs',
    { timeout: kCaseMs }, async (t) => {
      const held = [];
      let refusal = null;
      while (!refusal && held.length < 200) {
        try {
          held.push(await open(roomURL(relay, roomCode(), 'host'), { localAddress: '127.0.0.2' }));
        } catch (e) {
          refusal = e;
        }
      }
      t.diagnostic(`one address held ${held.length} connections`);
      assert.ok(refusal && refusal.status, `refused after ${held.length} connections`);
      assert.equal(refusal.status, 429);
      assert.equal(refusal.body, 'too many connections from this address\n');
      assert.equal(held.length, 64);
      const k = roomCode();
      const host = await openHost(relay, k, { localAddress: '127.0.0.3' });
      const phone = await openPhone(relay, k, { localAddress: '127.0.0.3' });
      await send(phone, 'still-served');
      await waitReceived(host, 2);
      assert.deepEqual(texts(host), [kJoined, 'still-served']);
      // One connection fewer from the first address, and it is served again.
      held.pop().close(1000);
      await waitFor(async () => {
        try {
          held.push(await open(roomURL(relay, roomCode(), 'host'), { localAddress: '127.0.0.2' }));
          return true;
        } catch { return false; }
      }, 'a freed place for the first address');
      for (const ws of [...held, host, phone]) ws.close(1000);
    });
});
