// Scale-out behind Debian's nginx: the configuration of docs/relay-scaling.md (hash $arg_k
// consistent over the nodes, WebSocket proxy headers, timeouts) in front of two verdalo-relay
// nodes on loopback. Rooms spread over both nodes, each room's host and phone meet on one node,
// messages and the phone page pass through nginx, and idle links outlive nginx's read timeout
// because the relay pings them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { spawnWatched, stopProcess } from '../lib/process.js';
import {
  kJoined, kSourceDir, kTestTimeoutMs, open, roomEvents, send, sleep, startRelay, stopRelay, texts,
  waitFor, waitReceived,
} from './lib/relay.mjs';

const kNginx = process.env.NGINX || '/usr/sbin/nginx';
/** nginx's read and send timeout in this test, much shorter than the documented one. */
const kProxyTimeoutS = 3;

/** The address nginx connects to the nodes from, given to them as -trusted-proxy. */
const kNginxAddress = '127.0.0.9';
/** Connections one client address may hold on a node in this test. */
const kPerAddress = 40;

let dir;
let nodes = [];
let nginx;
let port;

/** Resolves once no node has written a room line for half a second. */
async function logsSettled() {
  const counts = () => nodes.map((n) => roomEvents(n).length).join();
  for (let last = counts(); ; ) {
    await sleep(500);
    const now = counts();
    if (now === last) return;
    last = now;
  }
}

/** The nginx block of the scaling document. */
function documentedConfig() {
  const doc = fs.readFileSync(path.join(kSourceDir, 'docs', 'relay-scaling.md'), 'utf8');
  const m = /```nginx\n([\s\S]*?)```/.exec(doc);
  assert.ok(m, 'docs/relay-scaling.md holds an nginx block');
  return m[1];
}

/** The documented block, pointed at the test's nodes and port, inside a main configuration. */
function testConfig(block) {
  let servers = 0;
  const body = block
    .replace(/^(\s*)server [^;\s]+:\d+;$/gm, (line, indent) => {
      servers += 1;
      return servers === 1 ? nodes.map((n) => `${indent}server 127.0.0.1:${n.port};`).join('\n') : '';
    })
    .replace(/listen 80;/, `listen 127.0.0.1:${port};`)
    .replace(/proxy_read_timeout \S+;/, `proxy_read_timeout ${kProxyTimeoutS}s;`)
    .replace(/proxy_send_timeout \S+;/, `proxy_send_timeout ${kProxyTimeoutS}s;`)
    // nginx reaches the nodes from an address of its own, the one the nodes trust.
    .replace(/proxy_pass (\S+);/, `proxy_pass $1;\n        proxy_bind ${kNginxAddress};`);
  assert.ok(servers >= 2 && body.includes('hash $arg_k consistent;'));
  const temp = (name) => `${name}_temp_path ${path.join(dir, name)};`;
  return [
    'daemon off;',
    'worker_processes 1;',
    process.getuid && process.getuid() === 0 ? 'user root;' : '',
    `pid ${path.join(dir, 'nginx.pid')};`,
    `error_log ${path.join(dir, 'error.log')} notice;`,
    'events { worker_connections 512; }',
    'http {',
    '  access_log off;',
    `  ${temp('client_body')} ${temp('proxy')} ${temp('fastcgi')} ${temp('uwsgi')} ${temp('scgi')}`,
    body,
    '}',
    '',
  ].join('\n');
}

async function freePort() {
  const srv = net.createServer();
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  const p = srv.address().port;
  await new Promise((r) => srv.close(r));
  return p;
}

function get(target) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: target, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-relay-nginx-'));
  // The per-address limits stay on behind nginx: they count the client nginx names.
  // The guess budget is off: these clients ask for many rooms (the budget is the same rule).
  const nodeArgs = ['-max-new-per-sec', '100', '-max-conns-per-addr', String(kPerAddress), '-guess-budget', '0',
    '-trusted-proxy', kNginxAddress, '-ping-period', '500ms', '-silence-timeout', '5s'];
  nodes = [await startRelay(nodeArgs), await startRelay(nodeArgs)];
  port = await freePort();
  const conf = path.join(dir, 'nginx.conf');
  fs.writeFileSync(conf, testConfig(documentedConfig()));
  nginx = spawnWatched(kNginx, ['-p', dir, '-c', conf, '-e', path.join(dir, 'startup.log')]);
  await waitFor(async () => {
    if (nginx.child.exitCode !== null) {
      const log = (f) => (fs.existsSync(path.join(dir, f)) ? fs.readFileSync(path.join(dir, f), 'utf8') : '');
      throw new Error(`nginx ended: ${nginx.stderr} ${log('startup.log')} ${log('error.log')}`);
    }
    return get('/phone/app.js').then((r) => r.status === 200, () => false);
  }, 'nginx to serve');
});

after(async () => {
  await stopProcess(nginx, 'SIGTERM');
  for (const n of nodes) await stopRelay(n);
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const url = (k, role) => `ws://127.0.0.1:${port}/ws?k=${k}&role=${role}`;

describe('relay nodes behind nginx', { timeout: kTestTimeoutMs }, () => {
  // Sixteen rooms whose codes differ in their first letter, so each is told apart in the logs.
  const rooms = [...'ABCDEFGHJKLMNPQR'].map((c) => `${c}NGX23456X`);

  test('rooms spread over both nodes; each room\'s host and phone meet on one node', async () => {
    const links = [];
    for (const k of rooms) {
      const host = await open(url(k, 'host'));
      const phone = await open(url(k, 'phone'));
      links.push({ k, host, phone });
    }
    for (const { k, phone } of links) await send(phone, `{"t":"key","text":"${k}"}`);
    for (const { k, host } of links) {
      await waitReceived(host, 2, `the message of ${k}`);
      assert.deepEqual(texts(host), [kJoined, `{"t":"key","text":"${k}"}`]);
    }
    const counts = nodes.map((n) => roomEvents(n).filter((l) => l.endsWith(' host joined')).length);
    assert.equal(counts[0] + counts[1], rooms.length, `host joins per node: ${counts}`);
    assert.ok(counts[0] > 0 && counts[1] > 0, `both nodes hold rooms: ${counts}`);
    for (const k of rooms) {
      const label = `room ${k.slice(0, 3)}\u2026`;
      const owner = nodes.filter((n) => roomEvents(n).includes(`${label} host joined`));
      assert.equal(owner.length, 1, `${k} has its host on one node`);
      assert.ok(roomEvents(owner[0]).includes(`${label} phone joined (1 phone)`), `${k}'s phone is there too`);
    }
    for (const { host, phone } of links) {
      phone.close(1000);
      host.close(1000);
    }
    await Promise.all(links.flatMap(({ host, phone }) => [host.closed, phone.closed]));
  });

  test('the same room always lands on the same node', async () => {
    // The departures of the links just closed may still be on their way to the nodes' logs.
    await logsSettled();
    const k = rooms[0];
    const owner = nodes.findIndex((n) => roomEvents(n).includes(`room ${k.slice(0, 3)}\u2026 host joined`));
    assert.ok(owner >= 0);
    const before = nodes.map((n) => roomEvents(n).length);
    const host = await open(url(k, 'host'));  // a phone finds a room only while it has a host
    for (let i = 0; i < 3; i++) {
      const ws = await open(url(k, 'phone'));
      ws.close(1000);
      await ws.closed;
    }
    await waitFor(() => roomEvents(nodes[owner]).length >= before[owner] + 7, 'the host, and the phone joining and leaving');
    assert.equal(roomEvents(nodes[1 - owner]).length, before[1 - owner], 'the other node saw none of it');
    host.close(1000);
    await host.closed;
  });

  test('the phone page comes through nginx', async () => {
    for (const [target, name] of [['/phone/?k=ANGX23456X', 'index.html'], ['/phone/style.css', 'style.css'],
      ['/phone/app.js', 'app.js']]) {
      const r = await get(target);
      assert.equal(r.status, 200, target);
      assert.ok(r.body.equals(fs.readFileSync(path.join(kSourceDir, 'web', 'phone', name))), target);
    }
    assert.equal((await get('/elsewhere')).status, 404);
  });

  test('a refusal of a node reaches the client through nginx', async () => {
    const e = await open(`ws://127.0.0.1:${port}/ws?k=ANGX23456X&role=admin`).then(() => null, (err) => err);
    assert.equal(e && e.status, 400);
    assert.equal(e.body, 'bad role: want role=host or role=phone\n');
  });

  test('per-address limits count the client nginx names, not nginx', async () => {
    const held = [];
    let refusal = null;
    for (let i = 0; !refusal && i < 2 * kPerAddress + 1; i++) {
      try {
        held.push(await open(url(`CAP${i}X23456`, 'host'), { localAddress: '127.0.0.2' }));
      } catch (e) {
        refusal = e;
      }
    }
    assert.ok(refusal && refusal.status === 429, `refused after ${held.length} hosts: ${refusal}`);
    assert.equal(refusal.body, 'too many connections from this address\n');
    assert.ok(held.length >= kPerAddress, `a node refused after ${held.length} connections`);
    const capLines = () => nodes.flatMap((n) => n.log().filter((l) => l.includes('reason=address_cap')));
    const lines = await waitFor(() => capLines().length > 0 && capLines(), 'the refusal line');
    assert.ok(lines.every((l) => l.endsWith(' peer=127.0.0.2')), `${lines}`);
    // Another client through the same nginx is not affected.
    const host = await open(url('OTHERCLNT2', 'host'), { localAddress: '127.0.0.3' });
    const phone = await open(url('OTHERCLNT2', 'phone'), { localAddress: '127.0.0.3' });
    await send(phone, 'through');
    await waitReceived(host, 2);
    assert.deepEqual(texts(host), [kJoined, 'through']);
    for (const ws of [...held, host, phone]) ws.close(1000);
    await Promise.all([...held, host, phone].map((ws) => ws.closed));
  });

  test('idle links outlive nginx\'s read timeout thanks to the relay\'s pings', async () => {
    const k = 'IDLENGX234';
    const host = await open(url(k, 'host'));
    const phone = await open(url(k, 'phone'));
    await waitReceived(host, 1);
    await sleep((kProxyTimeoutS * 2 + 1) * 1000);
    assert.equal(host.readyState, 1);
    assert.equal(phone.readyState, 1);
    assert.ok(host.pongs > 0, 'unsolicited pongs reach the host through nginx');
    await send(phone, 'still-here');
    await waitReceived(host, 2);
    assert.deepEqual(texts(host), [kJoined, 'still-here']);
    host.close(1000);
    phone.close(1000);
  });
});
