// verdalo.exe in remote mode under Wine against the real verdalo-relay: over ws://, and over
// wss:// with a test authority that Windows trusts only once it is in the prefix's ROOT store
// (HKLM\...\SystemCertificates\Root, where the machine's trusted roots live). A phone of the
// room sends through the relay and the exe turns it into records.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startProgram, stopProgram } from '../system/lib/program.mjs';
import { status } from '../protocol/lib/phone.mjs';
import {
  kRoomyArgs, openPhone, roomEvents, send, startRelay, stopRelay, waitFor,
} from '../relay_service/lib/relay.mjs';
import { makeTestCertificates } from '../relay_service/lib/test_ca.mjs';
import { addToStore, removeFromStore } from './lib/root_store.mjs';

const kTestMs = 180000;
/** The longest any awaited event may take on a busy machine, ms. */
const kWaitMs = 30000;

/** Mouse flags of the 40-byte MOUSEINPUT record (dwFlags at byte 20, little-endian). */
const kLeftDown = 0x0002;
const kLeftUp = 0x0004;

/** The dwFlags of every mouse record in the trace so far. */
function mouseFlags(tracePath) {
  if (!fs.existsSync(tracePath)) return [];
  return fs.readFileSync(tracePath, 'utf8').split('\n').filter(Boolean).map((hex) => {
    const b = Buffer.from(hex, 'hex');
    return b.readUInt32LE(0) === 0 ? b.readUInt32LE(20) : null;
  });
}

/**
 * Starts the exe linked to relayURL, waits for the link, then has a phone of the room click
 * through the relay; returns the mouse flags the click produced.
 */
async function clickThroughRelay(relay, relayURL, phoneOptions, dir) {
  const trace = path.join(dir, `trace-${relay.scheme}.txt`);
  const prog = await startProgram(['-remote', '-relay', relayURL], { env: { VERDALO_TRACE: trace } });
  try {
    await waitFor(async () => (await status(prog.port)).remoteConnected, 'the link to come up', kWaitMs);
    const prefix = prog.roomCode.slice(0, 3);
    assert.ok(roomEvents(relay).includes(`room ${prefix}\u2026 host joined`), roomEvents(relay).join('\n'));
    const phone = await openPhone(relay, prog.roomCode, phoneOptions);
    try {
      await send(phone, '{"t":"click"}');
      await waitFor(() => mouseFlags(trace).length >= 2, 'the click records', kWaitMs);
      return mouseFlags(trace);
    } finally {
      phone.close(1000);
    }
  } finally {
    await stopProgram(prog);
  }
}

let dir;
let certs;

before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-wine-relay-'));
  certs = makeTestCertificates(dir);
});
after(() => {
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

describe('verdalo.exe and verdalo-relay', () => {
  test('over ws://: a phone of the room clicks through the relay', { timeout: kTestMs }, async () => {
    const relay = await startRelay(kRoomyArgs);
    try {
      const flags = await clickThroughRelay(relay, `ws://127.0.0.1:${relay.port}`, {}, dir);
      assert.deepEqual(flags, [kLeftDown, kLeftUp]);
    } finally {
      await stopRelay(relay);
    }
  });

  test('over wss://: refused while the authority is unknown, linked once the ROOT store has it', { timeout: kTestMs }, async () => {
    const relay = await startRelay([...kRoomyArgs, '-tls-cert', certs.cert, '-tls-key', certs.key]);
    assert.equal(relay.scheme, 'https');
    // Dials pass through a counting tap, so that a refused handshake shows as a dial that came
    // and went with no host in the relay's log.
    let dials = 0;
    const tap = net.createServer((client) => {
      dials += 1;
      const upstream = net.connect(relay.port, '127.0.0.1');
      client.pipe(upstream).pipe(client);
      const end = () => { client.destroy(); upstream.destroy(); };
      client.on('error', end).on('close', end);
      upstream.on('error', end).on('close', end);
    });
    await new Promise((r) => tap.listen(0, '127.0.0.1', r));
    // The certificate names 127.0.0.1 too, so no name lookup is needed on the way.
    const url = `wss://127.0.0.1:${tap.address().port}`;
    let key;
    try {
      const prog = await startProgram(['-remote', '-relay', url], { env: { VERDALO_TRACE: path.join(dir, 'untrusted.txt') } });
      try {
        // Two dials: the first was refused, and the program came back after its pause.
        await waitFor(() => dials >= 2, 'a second dial', kWaitMs);
        assert.equal((await status(prog.port)).remoteConnected, false);
        assert.deepEqual(roomEvents(relay), []);
      } finally {
        await stopProgram(prog);
      }

      key = addToStore('Root', certs.caDer);
      const ca = fs.readFileSync(certs.caPem);
      const flags = await clickThroughRelay(relay, url, { ca }, dir);
      assert.deepEqual(flags, [kLeftDown, kLeftUp]);
    } finally {
      if (key) removeFromStore(key);
      tap.close();
      await stopRelay(relay);
    }
  });
});
