// verdalo-relay on signals: SIGHUP loads a renewed certificate for new handshakes (seen with
// openssl s_client) while an open room keeps forwarding, and keeps the old one when the new file
// is bad; SIGTERM and SIGINT close every WebSocket with 1001 and exit 0 within the stop deadline;
// the real program in remote mode links to a new node on the same address after its redial pause.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  kRoomyArgs, kTestTimeoutMs, openHost, openPhone, roomEvents, send, startRelay, stopRelay, texts, waitFor,
  waitReceived,
} from '../relay_service/lib/relay.mjs';
import { makeTestCertificates } from '../relay_service/lib/test_ca.mjs';
import { fingerprintOf, freePort, presentedFingerprint } from './lib/ops.mjs';

const { waitExit } = await import('../lib/process.js').then((m) => m.default ?? m);
const { startProgram, stopProgram } = await import('../system/lib/program.mjs');

/** The relay's stop deadline (5 s) and some room for a loaded machine. */
const kStopBoundMs = 12000;

let dir;

before(() => { dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-relay-ops-')); });
after(() => fs.rmSync(dir, { recursive: true, force: true }));

/** The relay's log lines with a given msg text, however they are framed. */
const logged = (relay, text) => relay.stderr.split('\n').filter((l) => l.includes(text));

describe('SIGHUP reloads the certificate', { timeout: kTestTimeoutMs }, () => {
  test('new handshakes get the new certificate, the open room forwards, a bad file keeps the old one', async () => {
    const first = makeTestCertificates(fs.mkdtempSync(path.join(dir, 'a-')));
    const second = makeTestCertificates(fs.mkdtempSync(path.join(dir, 'b-')));
    const cert = path.join(dir, 'live.pem');
    const key = path.join(dir, 'live.key');
    fs.copyFileSync(first.cert, cert);
    fs.copyFileSync(first.key, key);
    const relay = await startRelay([...kRoomyArgs, '-tls-cert', cert, '-tls-key', key]);
    try {
      const oldPrint = fingerprintOf(fs.readFileSync(first.cert, 'utf8'));
      const newPrint = fingerprintOf(fs.readFileSync(second.cert, 'utf8'));
      assert.notEqual(oldPrint, newPrint);
      assert.equal(presentedFingerprint(relay.port), oldPrint);

      const ca = fs.readFileSync(first.caPem);
      const host = await openHost(relay, 'RELOAD2345', { ca });
      const phone = await openPhone(relay, 'RELOAD2345', { ca });
      await send(phone, 'before');
      await waitReceived(host, 2);

      fs.copyFileSync(second.cert, cert);
      fs.copyFileSync(second.key, key);
      relay.child.kill('SIGHUP');
      await waitFor(() => logged(relay, 'certificate reloaded').length === 1, 'the reload line');
      assert.equal(presentedFingerprint(relay.port), newPrint);
      await send(phone, 'after');
      await waitReceived(host, 3);
      assert.deepEqual(texts(host).slice(1), ['before', 'after']);

      // A broken certificate file: the line says so and handshakes keep the last good pair.
      fs.writeFileSync(cert, 'not a certificate\n');
      relay.child.kill('SIGHUP');
      await waitFor(() => logged(relay, 'certificate reload failed').length === 1, 'the failed reload line');
      assert.equal(presentedFingerprint(relay.port), newPrint);
      // A key that is not the certificate's is refused too.
      fs.copyFileSync(second.cert, cert);
      fs.copyFileSync(first.key, key);
      relay.child.kill('SIGHUP');
      await waitFor(() => logged(relay, 'certificate reload failed').length === 2, 'the second failed reload line');
      assert.equal(presentedFingerprint(relay.port), newPrint);
      await send(phone, 'still');
      await waitReceived(host, 4);
      host.close(1000);
      phone.close(1000);
    } finally {
      await stopRelay(relay);
    }
  });
});

describe('SIGTERM and SIGINT stop the relay', { timeout: kTestTimeoutMs }, () => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    test(`${signal}: every WebSocket gets 1001, the port closes, the exit status is 0`, async () => {
      const relay = await startRelay(kRoomyArgs);
      const host = await openHost(relay, 'STOPROOM23');
      const phone = await openPhone(relay, 'STOPROOM23');
      await waitReceived(host, 1);
      relay.child.kill(signal);
      const [hostClose, phoneClose] = await Promise.all([host.closed, phone.closed]);
      assert.deepEqual([hostClose.code, phoneClose.code], [1001, 1001]);
      const exit = await waitExit(relay, kStopBoundMs);
      assert.deepEqual(exit, { code: 0, signal: null });
      assert.equal(logged(relay, 'stopping').length, 1);
      await assert.rejects(new Promise((resolve, reject) => {
        const s = net.connect(relay.port, '127.0.0.1', () => { s.destroy(); resolve(); });
        s.on('error', reject);
      }));
    });
  }

  test('a peer that never answers the close does not hold the stop past its deadline', async () => {
    const relay = await startRelay(kRoomyArgs);
    // A host that upgrades by hand and then reads nothing and answers nothing.
    const raw = net.connect(relay.port, '127.0.0.1');
    await new Promise((r) => raw.on('connect', r));
    raw.write('GET /ws?k=DEAFHOST23&role=host HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n'
      + 'Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n');
    await waitFor(() => roomEvents(relay).some((l) => l.includes('host joined')), 'the deaf host to join');
    raw.pause();
    relay.child.kill('SIGTERM');
    const exit = await waitExit(relay, kStopBoundMs);
    assert.deepEqual(exit, { code: 0, signal: null });
    raw.destroy();
  });
});

describe('the real program moves to a new node', { timeout: kTestTimeoutMs }, () => {
  test('after a stop, verdalo -remote links to the node that replaced it', async () => {
    const port = await freePort();
    const listen = `127.0.0.1:${port}`;
    const first = await startRelay(kRoomyArgs, { listen });
    const prog = await startProgram(['-remote', '-relay', `ws://127.0.0.1:${port}`]);
    let second;
    try {
      await waitFor(() => roomEvents(first).some((l) => / host joined$/.test(l)), 'the program to link');
      first.child.kill('SIGTERM');
      assert.deepEqual(await waitExit(first, kStopBoundMs), { code: 0, signal: null });
      second = await startRelay(kRoomyArgs, { listen });
      // Stamped once the new relay listens, so that its own start-up (slow under a sanitizer on a
      // loaded machine) is not counted against the program.
      const backAt = Date.now();
      // The program dials again 3 s after its link ends; a few seconds more for a loaded machine.
      await waitFor(() => roomEvents(second).some((l) => / host joined$/.test(l)), 'the program to link again', 10000);
      const room = (r) => roomEvents(r).find((l) => / host joined$/.test(l)).split(' ')[1];
      assert.equal(room(second), room(first), 'the same room code');
      assert.ok(Date.now() - backAt < 10000);
    } finally {
      await stopProgram(prog);
      if (second) await stopRelay(second);
    }
  });
});
