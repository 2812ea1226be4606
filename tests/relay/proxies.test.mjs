// The relay link of the real program through every common proxy form named in the proxy
// variables, each a real proxy from Debian on loopback: http:// (tinyproxy), https:// (stunnel
// in front of tinyproxy: TLS to the proxy itself, then CONNECT, also with wss:// inside it),
// socks5:// and socks5h:// (microsocks), with and without a user and password, and ALL_PROXY
// for both schemes. The program and the proxies get their own /etc/hosts, where
// relay.example.test is 127.0.0.1 (loopback itself is never proxied); only the SOCKS proxy's
// also knows relay-at-proxy.example.test, which shows where each SOCKS form resolves the name.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { sleep, waitFor } from '../lib/wait.js';
import { skipOption } from '../lib/ci_skip.js';
import { startProgram, stopProgram } from '../system/lib/program.mjs';
import { status } from '../protocol/lib/phone.mjs';
import {
  canUseOwnHosts, hostsFile, kProxyOnlyHost, kRelayHost, makePki, startMicrosocks, startRelay,
  startStunnel, startTap, startTinyproxy, withHosts,
} from './lib/proxies.mjs';

/** The pause the program waits before every new dial, ms. */
const kRedialPauseMs = 3000;
/** The longest any awaited event may take on a busy machine, ms. */
const kWaitMs = 20000;
/** Every variable the program reads for its proxy: unset unless a case sets it. */
const kProxyVars = ['HTTP_PROXY', 'http_proxy', 'HTTPS_PROXY', 'https_proxy', 'ALL_PROXY', 'all_proxy',
  'NO_PROXY', 'no_proxy', 'REQUEST_METHOD'];
/** The credentials the proxies that ask for them accept. */
const kUser = 'verdalo';
const kPassword = 's3cr3t';

// Under CI=true a machine without a private mount namespace fails the file instead of skipping it.
const skip = skipOption(canUseOwnHosts() ? false : 'no private mount namespace here for the test /etc/hosts');

function proxyEnv(vars) {
  const env = {};
  for (const k of kProxyVars) env[k] = undefined;
  return { ...env, ...vars };
}

function traceLines(trace) {
  return fs.existsSync(trace) ? fs.readFileSync(trace, 'utf8').split('\n').filter(Boolean) : [];
}

let dir;
let pki;
let programHosts;
let proxyHosts;
const stops = [];
let tiny;
let tinyAuth;
let tls;
let tlsAuth;
let socksTap;
let socksAuthTap;

before(async () => {
  if (skip) return;
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-proxies-'));
  pki = makePki(dir);
  programHosts = hostsFile(dir, 'program-hosts', [kRelayHost]);
  proxyHosts = hostsFile(dir, 'proxy-hosts', [kRelayHost, kProxyOnlyHost]);
  tiny = await startTinyproxy(dir, 'plain', { hosts: proxyHosts });
  tinyAuth = await startTinyproxy(dir, 'auth', { basicAuth: `${kUser} ${kPassword}`, hosts: proxyHosts });
  tls = await startStunnel(dir, 'plain', pki, tiny.port);
  tlsAuth = await startStunnel(dir, 'auth', pki, tinyAuth.port);
  const socks = await startMicrosocks({ hosts: proxyHosts });
  const socksAuth = await startMicrosocks({ user: kUser, password: kPassword, hosts: proxyHosts });
  socksTap = await startTap(socks.port);
  socksAuthTap = await startTap(socksAuth.port);
  stops.push(tiny, tinyAuth, tls, tlsAuth, socks, socksAuth, socksTap, socksAuthTap);
});

after(async () => {
  for (const s of stops.reverse()) await s.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

/** Starts the program linked to relay (reached as host) with the proxy variables of env. */
async function startLinked(relay, host, env, name) {
  const trace = path.join(dir, `trace-${name.replace(/[^a-z0-9]+/gi, '-')}.txt`);
  const prog = await startProgram(['-remote', '-relay', `${relay.scheme}://${host}:${relay.port}/`], {
    env: { SSL_CERT_FILE: pki.caPem, ...proxyEnv(env), VERDALO_TRACE: trace },
    wrap: withHosts(programHosts),
  });
  prog.trace = trace;
  return prog;
}

describe('relay link through proxies', { skip }, () => {
  test('every common proxy form carries the link, and messages arrive through it', { timeout: 300000 }, async () => {
    const relays = { ws: await startRelay(), wss: await startRelay(pki) };
    stops.push(relays.ws, relays.wss);
    const authority = (r, host = kRelayHost) => `${host}:${r.port}`;
    const cases = [
      { name: 'http:// for ws://', relay: 'ws', env: () => ({ HTTP_PROXY: `http://127.0.0.1:${tiny.port}` }),
        seen: (r) => tiny.connectsTo(authority(r)) },
      { name: 'https:// for ws://', relay: 'ws', env: () => ({ http_proxy: `https://127.0.0.1:${tls.port}` }),
        seen: (r) => tiny.connectsTo(authority(r)) },
      { name: 'https:// with user and password for wss:// (TLS inside TLS)', relay: 'wss',
        env: () => ({ HTTPS_PROXY: `https://${kUser}:${kPassword}@127.0.0.1:${tlsAuth.port}` }),
        seen: (r) => tinyAuth.connectsTo(authority(r)) },
      { name: 'socks5:// for ws://', relay: 'ws', env: () => ({ HTTP_PROXY: `socks5://127.0.0.1:${socksTap.port}` }),
        seen: () => socksTap.connections },
      { name: 'socks5:// with user and password for wss://', relay: 'wss',
        env: () => ({ https_proxy: `socks5://${kUser}:${kPassword}@127.0.0.1:${socksAuthTap.port}` }),
        seen: () => socksAuthTap.connections },
      { name: 'socks5h:// for wss://, a name only the proxy knows', relay: 'wss', host: kProxyOnlyHost,
        env: () => ({ HTTPS_PROXY: `socks5h://127.0.0.1:${socksTap.port}` }), seen: () => socksTap.connections },
      { name: 'socks5h:// with user and password for ws://, a name only the proxy knows', relay: 'ws', host: kProxyOnlyHost,
        env: () => ({ HTTP_PROXY: `socks5h://${kUser}:${kPassword}@127.0.0.1:${socksAuthTap.port}` }),
        seen: () => socksAuthTap.connections },
      { name: 'ALL_PROXY for ws://', relay: 'ws', env: () => ({ ALL_PROXY: `socks5h://127.0.0.1:${socksTap.port}` }),
        seen: () => socksTap.connections },
      { name: 'all_proxy for wss://, beside an HTTP_PROXY that is only for ws://', relay: 'wss',
        env: () => ({ all_proxy: `http://127.0.0.1:${tiny.port}`, HTTP_PROXY: 'http://127.0.0.1:9' }),
        seen: (r) => tiny.connectsTo(authority(r)) },
    ];
    const failures = [];
    for (const c of cases) {
      const relay = relays[c.relay];
      const before = c.seen(relay);
      const links = relay.links.length;
      const prog = await startLinked(relay, c.host ?? kRelayHost, c.env(), c.name);
      try {
        await waitFor(async () => relay.links.length > links && (await status(prog.port)).remoteConnected,
          () => `the link (${prog.stderr.trim()})`, kWaitMs);
        assert.ok(c.seen(relay) > before, 'the proxy carried it');
        relay.links.at(-1).ws.send('{"t":"click"}');
        await waitFor(() => traceLines(prog.trace).length >= 2, 'the click records', kWaitMs);
        assert.equal(prog.stderr, '', 'nothing to say about a working proxy');
      } catch (e) {
        failures.push(`${c.name}: ${e.message}`);
      } finally {
        await stopProgram(prog);
      }
    }
    assert.deepEqual(failures, []);
  });

  test('socks5:// resolves the relay name here: a name only the proxy knows fails, said once', { timeout: 120000 }, async () => {
    const relay = await startRelay();
    stops.push(relay);
    const dials = socksTap.connections;
    const prog = await startLinked(relay, kProxyOnlyHost, { HTTP_PROXY: `socks5://127.0.0.1:${socksTap.port}` }, 'socks5-local');
    try {
      await waitFor(() => socksTap.connections >= dials + 3, 'three dials through the proxy', kWaitMs + 2 * kRedialPauseMs);
      assert.equal(relay.links.length, 0);
      assert.equal((await status(prog.port)).remoteConnected, false);
      const lines = prog.stderr.split('\n').filter((l) => l.includes('中继连接失败'));
      assert.equal(lines.length, 1, prog.stderr);
      assert.match(lines[0], /中继连接失败: lookup: /);
    } finally {
      await stopProgram(prog);
    }
  });

  test('a proxy the program cannot use is said once, with the reason and without the credentials', { timeout: 180000 }, async () => {
    const relay = await startRelay();
    stops.push(relay);
    const cases = [
      { env: { HTTP_PROXY: `socks4://${kUser}:${kPassword}@127.0.0.1:1080` }, reason: /proxy: unsupported proxy scheme socks4/ },
      { env: { ALL_PROXY: 'http://127.0.0.1:99999' }, reason: /proxy: invalid proxy port/ },
      { env: { HTTP_PROXY: `socks5h://${kUser}:wrong@127.0.0.1:${socksAuthTap.port}` },
        reason: /socks5: proxy refused the user and password/, dials: socksAuthTap },
      // The proxy's own certificate is checked: here no trusted authority signed it.
      { env: { HTTP_PROXY: `https://${kUser}:${kPassword}@127.0.0.1:${tlsAuth.port}`, SSL_CERT_FILE: '/dev/null' },
        reason: /proxy tls: certificate verify failed/, dials: null },
    ];
    for (const c of cases) {
      const from = c.dials ? c.dials.connections : 0;
      const prog = await startLinked(relay, kRelayHost, c.env, 'unusable');
      try {
        if (c.dials) {
          await waitFor(() => c.dials.connections >= from + 3, 'three dials', kWaitMs + 2 * kRedialPauseMs);
        } else {
          await sleep(2 * kRedialPauseMs + 1000);  // the first dial and at least two more
        }
        assert.equal(relay.links.length, 0);
        const lines = prog.stderr.split('\n').filter((l) => l.includes('中继连接失败'));
        assert.equal(lines.length, 1, `${JSON.stringify(c.env)}: ${prog.stderr}`);
        assert.match(lines[0], c.reason);
        assert.ok(!prog.stderr.includes(kPassword), 'the password is never logged');
      } finally {
        await stopProgram(prog);
      }
    }
  });
});
