// verdalo-relay serving https and wss itself with -tls-cert and -tls-key: a certificate for
// localhost and 127.0.0.1, signed by a test authority that the clients trust, made here with the
// openssl command; forwarding and the phone page work over TLS, and an untrusting client refuses.
// Its TLS policy, probed with `openssl s_client`: TLS 1.3, and TLS 1.2 with ECDHE and AEAD
// suites only; no TLS 1.1, no suite without forward secrecy, no CBC; no session tickets.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  kJoined, kRoomyArgs, kSourceDir, kTestTimeoutMs, open, openHost, openPhone, send, startRelay,
  stopRelay, texts, waitReceived,
} from './lib/relay.mjs';
import { get as getHttp, metricsAddress } from '../relay_ops/lib/ops.mjs';
import { makeTestCertificates } from './lib/test_ca.mjs';

let dir;
let relay;
let ca;
let certPem;

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-relay-tls-'));
  const files = makeTestCertificates(dir);
  ca = fs.readFileSync(files.caPem);
  certPem = fs.readFileSync(files.cert);
  relay = await startRelay([...kRoomyArgs, '-tls-cert', files.cert, '-tls-key', files.key, '-metrics', '127.0.0.1:0']);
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

  test('the metrics give the time the served certificate expires', async () => {
    const { body } = await getHttp(metricsAddress(relay), '/metrics');
    const m = /^verdalo_relay_tls_certificate_expiry_timestamp_seconds (\d+)$/m.exec(body);
    assert.ok(m, 'the expiry gauge');
    const notAfter = Date.parse(new crypto.X509Certificate(certPem).validTo) / 1000;
    assert.equal(Number(m[1]), notAfter);
  });

  test('plain ws to the TLS port gets no upgrade', async () => {
    const plain = `ws://127.0.0.1:${relay.port}/ws?k=TLSROOM234&role=host`;
    await assert.rejects(open(plain), (e) => !e.status || e.status !== 101);
  });
});

describe('tls policy', { timeout: kTestTimeoutMs }, () => {
  let rsaRelay;
  before(async () => {
    // An RSA certificate too, so that suites with RSA key exchange (no forward secrecy) can be
    // offered at all.
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'rsa.key',
      '-out', 'rsa.pem', '-days', '2', '-subj', '/CN=localhost'], { cwd: dir, stdio: 'pipe' });
    rsaRelay = await startRelay([...kRoomyArgs, '-tls-cert', path.join(dir, 'rsa.pem'),
      '-tls-key', path.join(dir, 'rsa.key')]);
  });
  after(async () => { await stopRelay(rsaRelay); });

  /** One handshake by openssl s_client with args; { ok, out } where out is its output. */
  function handshake(port, args) {
    const r = spawnSync('openssl', ['s_client', '-connect', `127.0.0.1:${port}`, '-servername', 'localhost', ...args],
      { input: '', encoding: 'utf8', timeout: 20000 });
    const out = `${r.stdout}\n${r.stderr}`;
    const m = /Cipher is (\S+)/.exec(out);
    return { ok: r.status === 0 && !!m && m[1] !== '(NONE)', cipher: m && m[1], out };
  }

  test('only TLS 1.3 and TLS 1.2 with ECDHE and AEAD are accepted', () => {
    // [relay, s_client arguments, accepted]
    const table = [
      ['rsa', ['-tls1_3'], true],
      ['ec', ['-tls1_3'], true],
      ['rsa', ['-tls1_2', '-cipher', 'ECDHE-RSA-AES128-GCM-SHA256'], true],
      ['rsa', ['-tls1_2', '-cipher', 'ECDHE-RSA-CHACHA20-POLY1305'], true],
      ['ec', ['-tls1_2', '-cipher', 'ECDHE-ECDSA-AES256-GCM-SHA384'], true],
      ['rsa', ['-tls1_2', '-cipher', 'AES128-GCM-SHA256'], false],       // RSA key exchange
      ['rsa', ['-tls1_2', '-cipher', 'DHE-RSA-AES128-GCM-SHA256'], false],  // not ECDHE
      ['rsa', ['-tls1_2', '-cipher', 'ECDHE-RSA-AES128-SHA'], false],     // CBC
      ['rsa', ['-tls1_2', '-cipher', 'ECDHE-RSA-AES256-SHA384'], false],  // CBC
      ['ec', ['-tls1_2', '-cipher', 'ECDHE-ECDSA-AES128-SHA256'], false],  // CBC
      ['rsa', ['-tls1_1', '-cipher', 'DEFAULT:@SECLEVEL=0'], false],
      ['rsa', ['-tls1', '-cipher', 'DEFAULT:@SECLEVEL=0'], false],
    ];
    for (const [which, args, accepted] of table) {
      const r = handshake(which === 'rsa' ? rsaRelay.port : relay.port, args);
      assert.equal(r.ok, accepted, `${which} ${args.join(' ')}: cipher ${r.cipher}`);
    }
  });

  test('no session tickets are issued', () => {
    for (const version of ['-tls1_2', '-tls1_3']) {
      const r = handshake(rsaRelay.port, [version, '-msg']);
      assert.ok(r.ok, version);
      assert.ok(!/TLS session ticket/.test(r.out), `${version}: a session ticket was issued`);
      assert.ok(!/NewSessionTicket/.test(r.out), `${version}: a NewSessionTicket message was sent`);
    }
  });

  test('a client asking to renegotiate is refused', () => {
    const r = spawnSync('openssl', ['s_client', '-connect', `127.0.0.1:${rsaRelay.port}`, '-tls1_2'],
      { input: 'R\n', encoding: 'utf8', timeout: 20000 });
    const out = `${r.stdout}\n${r.stderr}`;
    assert.match(out, /RENEGOTIATING/);
    assert.match(out, /no renegotiation/, out.slice(-600));
  });
});
