// verdalo.exe under Wine follows Windows' own proxy settings for the current user when no proxy
// variable is set: the settings are written into the prefix's registry the way Windows keeps
// them (HKCU\...\Internet Settings\Connections, value DefaultConnectionSettings, the binary
// record that WinHTTP reads), with Debian's tinyproxy as the proxy and a relay stand-in at
// relay.example.test (127.0.0.1 in the /etc/hosts that the exe and the proxy are given).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { waitFor } from '../lib/wait.js';
import { skipOption } from '../lib/ci_skip.js';
import { startProgram, stopProgram } from '../system/lib/program.mjs';
import { status } from '../protocol/lib/phone.mjs';
import {
  canUseOwnHosts, hostsFile, kRelayHost, startRelay, startTinyproxy, withHosts,
} from '../relay/lib/proxies.mjs';
import { kState, kWineEnv } from './lib/wine.mjs';

const kTestMs = 300000;
/** The longest any awaited event may take on a busy machine, ms. */
const kWaitMs = 30000;
/** Every variable the program reads for its proxy: unset, so Windows' settings apply. */
const kProxyVars = ['HTTP_PROXY', 'http_proxy', 'HTTPS_PROXY', 'https_proxy', 'ALL_PROXY', 'all_proxy',
  'NO_PROXY', 'no_proxy'];

/** Where Windows keeps the current user's connection settings. */
const kInternetSettings = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings';
const kConnections = `${kInternetSettings}\\Connections`;

/** Flags of the connection settings record. */
const kDirect = 0x1;
const kFixedProxy = 0x2;
const kScript = 0x4;

// Under CI=true a machine without a private mount namespace fails the file instead of skipping it.
const skip = skipOption(canUseOwnHosts() ? false : 'no private mount namespace here for the test /etc/hosts');

function reg(...args) {
  return execFileSync(kWineEnv, ['wine', kState, 'reg', ...args], { encoding: 'utf8', stdio: 'pipe' });
}

/**
 * The DefaultConnectionSettings record as Windows writes it: version 0x46, a change counter,
 * the flags, then the proxy list, the bypass list and the setup script's address, each as a
 * 32-bit length and its bytes, then the fields WinHTTP does not read.
 */
function connectionSettings({ flags, proxy = '', bypass = '', script = '' }) {
  const dword = (n) => {
    const b = Buffer.alloc(4);
    b.writeUInt32LE(n);
    return b;
  };
  const text = (s) => Buffer.concat([dword(Buffer.byteLength(s, 'latin1')), Buffer.from(s, 'latin1')]);
  return Buffer.concat([dword(0x46), dword(1), dword(flags), text(proxy), text(bypass), text(script),
    Buffer.alloc(32)]).toString('hex').toUpperCase();
}

/** Writes the current user's proxy settings as the settings pages of Windows do. */
function setWindowsProxy(settings) {
  reg('add', kConnections, '/v', 'DefaultConnectionSettings', '/t', 'REG_BINARY', '/d',
    connectionSettings(settings), '/f');
}

function clearWindowsProxy() {
  try {
    reg('delete', kConnections, '/v', 'DefaultConnectionSettings', '/f');
  } catch {
    // not there
  }
}

let dir;
let programHosts;
let proxyHosts;
let tiny;
let envTiny;
let relay;
let pacServer;
let pacPort;

before(async () => {
  if (skip) return;
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-wine-proxy-'));
  programHosts = hostsFile(dir, 'program-hosts', [kRelayHost]);
  proxyHosts = hostsFile(dir, 'proxy-hosts', [kRelayHost]);
  tiny = await startTinyproxy(dir, 'windows', { hosts: proxyHosts });
  envTiny = await startTinyproxy(dir, 'variables', { hosts: proxyHosts });
  relay = await startRelay();
  pacServer = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/x-ns-proxy-autoconfig' });
    res.end(`function FindProxyForURL(url, host) { return "PROXY 127.0.0.1:${tiny.port}"; }\n`);
  });
  await new Promise((r) => pacServer.listen(0, '127.0.0.1', r));
  pacPort = pacServer.address().port;
});

after(async () => {
  if (skip) return;
  clearWindowsProxy();
  await relay?.stop();
  await tiny?.stop();
  await envTiny?.stop();
  if (pacServer) await new Promise((r) => pacServer.close(r));
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

/** Starts the exe for the relay stand-in with env and waits for the link; returns the program. */
async function linkedProgram(env = {}) {
  const unset = Object.fromEntries(kProxyVars.map((k) => [k, undefined]));
  const links = relay.links.length;
  const prog = await startProgram(['-remote', '-relay', `ws://${kRelayHost}:${relay.port}/`], {
    env: { ...unset, ...env }, wrap: withHosts(programHosts),
  });
  try {
    await waitFor(async () => relay.links.length > links && (await status(prog.port)).remoteConnected,
      () => `the link (${prog.stderr.trim()})`, kWaitMs);
  } catch (e) {
    await stopProgram(prog);
    throw e;
  }
  return prog;
}

describe("Windows' proxy settings", { skip }, () => {
  const authority = () => `${kRelayHost}:${relay.port}`;

  test('the per-scheme proxy carries the link; a bypassed host goes direct; the variables still win', { timeout: kTestMs }, async () => {
    const cases = [
      { name: 'per-scheme list, the http= entry for ws://',
        settings: { flags: kDirect | kFixedProxy, proxy: `http=127.0.0.1:${tiny.port};https=127.0.0.1:9`, bypass: '<local>' },
        viaWindows: 1, viaVariables: 0 },
      { name: 'one proxy for every scheme',
        settings: { flags: kDirect | kFixedProxy, proxy: `127.0.0.1:${tiny.port}`, bypass: '' },
        viaWindows: 1, viaVariables: 0 },
      { name: 'the relay on the bypass list',
        settings: { flags: kDirect | kFixedProxy, proxy: `127.0.0.1:${tiny.port}`, bypass: '<local>;*.example.test' },
        viaWindows: 0, viaVariables: 0 },
      { name: 'only https= named: a ws:// relay goes direct',
        settings: { flags: kDirect | kFixedProxy, proxy: `https=127.0.0.1:${tiny.port}`, bypass: '' },
        viaWindows: 0, viaVariables: 0 },
      { name: 'HTTP_PROXY set: the variable wins',
        settings: { flags: kDirect | kFixedProxy, proxy: `127.0.0.1:${tiny.port}`, bypass: '' },
        env: { HTTP_PROXY: `http://127.0.0.1:${envTiny.port}` }, viaWindows: 0, viaVariables: 1 },
    ];
    const failures = [];
    for (const c of cases) {
      setWindowsProxy(c.settings);
      const before = [tiny.connectsTo(authority()), envTiny.connectsTo(authority())];
      let prog;
      try {
        prog = await linkedProgram(c.env);
        assert.deepEqual([tiny.connectsTo(authority()) - before[0], envTiny.connectsTo(authority()) - before[1]],
          [c.viaWindows, c.viaVariables], 'CONNECTs through [Windows\' proxy, the variable\'s proxy]');
      } catch (e) {
        failures.push(`${c.name}: ${e.message}`);
      } finally {
        if (prog) await stopProgram(prog);
        clearWindowsProxy();
      }
    }
    assert.deepEqual(failures, []);
  });

  test('a setup script (automatic configuration) is asked about the relay', { timeout: kTestMs }, async () => {
    setWindowsProxy({ flags: kDirect | kScript, script: `http://127.0.0.1:${pacPort}/proxy.pac` });
    const before = tiny.connectsTo(authority());
    let prog;
    try {
      prog = await linkedProgram();
      assert.equal(tiny.connectsTo(authority()) - before, 1, prog.stderr);
    } finally {
      if (prog) await stopProgram(prog);
      clearWindowsProxy();
    }
  });
});
