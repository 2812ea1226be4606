// verdalo-relay serving https and wss itself with -tls-cert and -tls-key: a certificate for
// localhost and 127.0.0.1, signed by a test authority that the clients trust, made here with the
// openssl command; forwarding and the phone page work over TLS, and an untrusting client refuses.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  kJoined, kRoomyArgs, kSourceDir, kTestTimeoutMs, open, openHost, openPhone, send, startRelay,
  stopRelay, texts, waitReceived,
} from './lib/relay.mjs';
import { makeTestCertificates } from './lib/test_ca.mjs';

let dir;
let relay;
let ca;

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-relay-tls-'));
  const files = makeTestCertificates(dir);
  ca = fs.readFileSync(files.caPem);
  relay = await startRelay([...kRoomyArgs, '-tls-cert', files.cert, '-tls-key', files.key]);
});
after(async () => {
  await stopRelay(relay);
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

function get(target, options) {
  return new Promise((resolve, reject) => {
    const req = https.request({ host: '127.0.0.1', servername: 'localhost', port: relay.port,
      path: target, agent: false, ...options }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

describe('tls', { timeout: kTestTimeoutMs }, () => {
  test('the relay announces https and forwards over wss to a client that trusts its authority', async () => {
    assert.equal(relay.scheme, 'https');
    const host = await openHost(relay, 'TLSROOM234', { ca });
    const phone = await openPhone(relay, 'TLSROOM234', { ca });
    await send(phone, '{"t":"click"}');
    await send(phone, Buffer.from([1, 2, 3]), true);
    await waitReceived(host, 3);
    assert.deepEqual(texts(host).slice(0, 2), [kJoined, '{"t":"click"}']);
    assert.equal(host.received[2].binary, true);
    host.close(1000);
    phone.close(1000);
  });

  test('the phone page is served over https', async () => {
    const r = await get('/phone/?k=TLSROOM234', { ca });
    assert.equal(r.status, 200);
    assert.ok(r.body.equals(fs.readFileSync(path.join(kSourceDir, 'web', 'phone', 'index.html'))));
  });

  test('the host name is checked: localhost and 127.0.0.1 pass', async () => {
    // The name is looked up here rather than in /etc/hosts, which a bare system may lack.
    const lookup = (host, opts, cb) => (opts && opts.all
      ? cb(null, [{ address: '127.0.0.1', family: 4 }]) : cb(null, '127.0.0.1', 4));
    const ws = await open(`wss://localhost:${relay.port}/ws?k=TLSNAME234&role=host`, { ca, lookup });
    ws.close(1000);
    await ws.closed;
  });

  test('a client without the test authority refuses the certificate', async () => {
    await assert.rejects(get('/phone/', {}), (e) => /self[- ]signed|unable to (get|verify)/i.test(e.message));
    await assert.rejects(openHost(relay, 'TLSROOM234'), (e) => !e.status);
  });

  test('plain ws to the TLS port gets no upgrade', async () => {
    const plain = `ws://127.0.0.1:${relay.port}/ws?k=TLSROOM234&role=host`;
    await assert.rejects(open(plain), (e) => !e.status || e.status !== 101);
  });
});
