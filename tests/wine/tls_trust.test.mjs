// verdalo.exe's wss:// relay link checked by Windows' own chain engine, under Wine: a relay
// stand-in on loopback (node's https server with a WebSocket server on it) shows one certificate
// per case. A test authority placed in the prefix's ROOT store links; a wrong host name, an
// expired certificate and an unknown authority are refused, each for its own reason (the dial
// failure the program logs), while the relay sees TCP connections come and go and never an
// upgrade. Wine's chain engine keeps no Disallowed
// store and fetches no revocation list here, so distrust and revocation are not shown.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { WebSocketServer } from 'ws';

import { startProgram, stopProgram } from '../system/lib/program.mjs';
import { status } from '../protocol/lib/phone.mjs';
import { waitFor } from '../lib/wait.js';
import { addToStore, removeFromStore } from './lib/root_store.mjs';

const kTestMs = 120000;
/** The longest any awaited event may take on a busy machine, ms. */
const kWaitMs = 30000;

/** Makes the authorities and the relay certificates of every case in dir. */
function makeCertificates(dir) {
  const ossl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  const authority = (name, cn) => {
    ossl('req', '-x509', ...ec, '-keyout', `${name}.key`, '-out', `${name}.pem`, '-days', '2',
      '-subj', `/CN=${cn}`, '-addext', 'basicConstraints=critical,CA:TRUE',
      '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
    ossl('x509', '-in', `${name}.pem`, '-outform', 'der', '-out', `${name}.der`);
    fs.writeFileSync(path.join(dir, `${name}.serial`), '1000\n');
    fs.writeFileSync(path.join(dir, `${name}.index`), '');
    // `openssl ca` is the one that takes any validity period, past ones included.
    fs.writeFileSync(path.join(dir, `${name}.cnf`), [
      '[ca]', 'default_ca = this', '[this]', `database = ${name}.index`, 'new_certs_dir = .',
      `certificate = ${name}.pem`, `private_key = ${name}.key`, `serial = ${name}.serial`,
      'default_md = sha256', 'policy = any', 'unique_subject = no', '[any]', 'commonName = supplied', '',
    ].join('\n'));
  };
  // A relay certificate: names as subjectAltName entries, validity as `openssl ca` dates.
  const leaf = (name, ca, sans, start, end) => {
    ossl('req', ...ec, '-keyout', `${name}.key`, '-out', `${name}.csr`, '-subj', `/CN=${sans[0].slice(sans[0].indexOf(':') + 1)}`);
    fs.writeFileSync(path.join(dir, `${name}.ext`),
      `subjectAltName=${sans.join(',')}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n`);
    ossl('ca', '-batch', '-notext', '-config', `${ca}.cnf`, '-in', `${name}.csr`, '-out', `${name}.pem`,
      '-extfile', `${name}.ext`, '-startdate', start, '-enddate', end);
    ossl('x509', '-in', `${name}.pem`, '-outform', 'der', '-out', `${name}.der`);
  };
  const stamp = (d) => d.toISOString().replace(/[-:T]/g, '').slice(2, 14) + 'Z';
  const now = Date.now();
  const from = stamp(new Date(now - 3600e3));
  const to = stamp(new Date(now + 2 * 86400e3));
  authority('trusted', 'Verdalo Trusted Test CA');
  authority('unknown', 'Verdalo Unknown Test CA');
  leaf('good', 'trusted', ['DNS:localhost'], from, to);
  leaf('goodip', 'trusted', ['IP:127.0.0.1'], from, to);
  leaf('othername', 'trusted', ['DNS:relay.example.test'], from, to);
  leaf('expired', 'trusted', ['DNS:localhost'], stamp(new Date(now - 30 * 86400e3)), stamp(new Date(now - 86400e3)));
  leaf('stranger', 'unknown', ['DNS:localhost'], from, to);
  return (name) => path.join(dir, name);
}

/** A wss:// relay stand-in: counts TCP connections and WebSocket upgrades. */
async function startRelay(certPath, keyPath) {
  const server = https.createServer({ cert: fs.readFileSync(certPath), key: fs.readFileSync(keyPath) });
  const relay = { server, tcp: 0, upgrades: [], sockets: new Set() };
  server.on('connection', (socket) => {
    relay.tcp += 1;
    relay.sockets.add(socket);
    socket.on('close', () => relay.sockets.delete(socket));
  });
  server.on('tlsClientError', () => {});
  const wss = new WebSocketServer({ server });
  wss.on('connection', (ws, req) => relay.upgrades.push({ ws, url: req.url }));
  relay.wss = wss;
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  relay.port = server.address().port;
  return relay;
}

async function stopRelay(relay) {
  for (const u of relay.upgrades) u.ws.terminate();
  relay.wss.close();
  // Connections still in their TLS handshake are not the HTTP server's to close: end them too.
  for (const socket of relay.sockets) socket.destroy();
  await new Promise((r) => relay.server.close(r));
}

/** The reasons of the program's failed dials so far. */
function dialFailures(stderr) {
  return stderr.split('\n').map((l) => /中继连接失败: (.*)$/.exec(l)?.[1]).filter(Boolean);
}

let dir;
let file;
let trustedKey;

before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-wine-trust-'));
  file = makeCertificates(dir);
  trustedKey = addToStore('Root', file('trusted.der'));
});
after(() => {
  if (trustedKey) removeFromStore(trustedKey);
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

/**
 * Starts the exe linked to the stand-in showing certificate `name` at `host`; runs `check` with
 * the program and the relay, then stops both.
 */
async function withLink(name, host, check) {
  const relay = await startRelay(file(`${name}.pem`), file(`${name}.key`));
  let prog;
  try {
    prog = await startProgram(['-remote', '-relay', `wss://${host}:${relay.port}`]);
    await check(prog, relay);
  } finally {
    if (prog) await stopProgram(prog);
    await stopRelay(relay);
  }
}

/** The stand-in is dialled twice (refused, then again after the pause) and never upgraded. */
async function assertRefused(name, host, reason) {
  await withLink(name, host, async (prog, relay) => {
    await waitFor(() => relay.tcp >= 2 && dialFailures(prog.stderr).length > 0,
      () => `a refused dial and the next one (tcp ${relay.tcp}, stderr ${prog.stderr})`, kWaitMs);
    assert.deepEqual(relay.upgrades, []);
    assert.equal((await status(prog.port)).remoteConnected, false);
    const failures = dialFailures(prog.stderr);
    assert.equal(failures.length, 1, failures.join('\n'));
    assert.match(failures[0], /^tls: /);
    assert.ok(failures[0].endsWith(`(${reason})`), failures[0]);
  });
}

describe('the relay certificate, checked by Windows', () => {
  test('issued by the authority in the ROOT store for the dialled name: linked', { timeout: kTestMs }, async () => {
    await withLink('good', 'localhost', async (prog, relay) => {
      await waitFor(async () => (await status(prog.port)).remoteConnected, () => `the link (stderr ${prog.stderr})`, kWaitMs);
      assert.equal(relay.upgrades.length, 1);
      assert.equal(relay.upgrades[0].url, `/ws?k=${prog.roomCode}&role=host`);
    });
  });

  test('an address literal named in the certificate: linked', { timeout: kTestMs }, async () => {
    await withLink('goodip', '127.0.0.1', async (prog) => {
      await waitFor(async () => (await status(prog.port)).remoteConnected, () => `the link (stderr ${prog.stderr})`, kWaitMs);
    });
  });

  const refusals = [
    ['another host name', 'othername', 'localhost', 'hostname mismatch'],
    ['an address literal the certificate does not name', 'good', '127.0.0.1', 'IP address mismatch'],
    ['an expired certificate', 'expired', 'localhost', 'certificate has expired'],
    ['an unknown authority', 'stranger', 'localhost', 'unable to get local issuer certificate'],
  ];
  for (const [what, name, host, reason] of refusals) {
    test(`${what}: refused`, { timeout: kTestMs }, async () => {
      await assertRefused(name, host, reason);
    });
  }
});
