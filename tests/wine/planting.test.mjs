// Nothing planted where a user can write is ever loaded by verdalo.exe: no DLL beside the exe or
// in its current folder (a download folder holds whatever a browser saved there), and no OpenSSL
// configuration at the folder compiled into the library. Each planted DLL leaves a marker file
// "<dll>.loaded" when any process loads it (tests/wine/planted_dll.c).
//
// Wine prefers its built-in DLLs, so a planted DLL would be ignored anyway; with the override
// "n,b" for the planted names Wine searches as Windows does: the exe's folder first for a static
// import or a LoadLibrary by bare name.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import tls from 'node:tls';
import { after, before, describe, test } from 'node:test';

import {
  kCursor, kScreen, moveTo, openPhone, sendFrame, status, waitFor, waitTraceLines, wsURL,
} from '../protocol/lib/phone.mjs';
import { kRule, parseBanner } from '../system/lib/program.mjs';
import { startProcess, stopProcess } from '../lib/process.js';
import { makeTestCertificates } from '../relay_service/lib/test_ca.mjs';
import { kState, kWinBuild, kWineEnv, wineVariables, windowsPath } from './lib/wine.mjs';

const kTestMs = 180000;
/** The longest any awaited event may take on a busy machine, ms. */
const kWaitMs = 30000;

/** The one list of DLLs the exe binds on first use, which the stubs and the import check read too. */
const kLazyDllList = new URL('../../src/windows/lazy_dlls.txt', import.meta.url);

/**
 * The names on a list of lazily bound DLLs that are not KnownDLLs: each line holds a name,
 * "known" after it marks a KnownDLL; "#" starts a comment line.
 */
function plantedNamesOf(text) {
  return text.split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#'))
    .map((l) => l.split(/\s+/)).filter((words) => words[1] !== 'known').map((words) => words[0]);
}

/** The system DLLs the exe uses that are not KnownDLLs, as built into <build>/planted. */
const kPlantedDir = path.join(kWinBuild, 'planted');
const kPlantedNames = plantedNamesOf(fs.readFileSync(kLazyDllList, 'utf8'));

/** Marker files left by planted DLLs under `dir`. */
function markersIn(dir) {
  return fs.readdirSync(dir).filter((f) => f.endsWith('.loaded')).sort();
}

/**
 * A TLS server on loopback with a certificate the prefix does not trust, counting the dials that
 * reach it: a second dial shows that the program finished its first (trust store read, handshake
 * refused) and came back.
 */
async function startTlsServer(certs) {
  const server = tls.createServer({ cert: fs.readFileSync(certs.cert), key: fs.readFileSync(certs.key) });
  const counted = { dials: 0, server, sockets: new Set() };
  server.on('connection', (socket) => {
    counted.dials += 1;
    counted.sockets.add(socket);
    socket.on('close', () => counted.sockets.delete(socket));
  });
  server.on('tlsClientError', () => {});
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  counted.url = `wss://127.0.0.1:${server.address().port}`;
  return counted;
}

/** Stops the server and ends the connections still open to it, so none keeps the run alive. */
function closeServer(counted) {
  counted.server.close();
  for (const socket of counted.sockets) socket.destroy();
}

/** Starts an exe under Wine in `cwd` and resolves once its whole banner is out. */
async function startExe(exe, args, env, cwd) {
  const prog = await startProcess(kWineEnv, ['wine', kState, exe, ...args], {
    env: { OVELIN_NO_OPEN: '1', VERDALO_INPUT: 'trace', VERDALO_TRACE: '/dev/null', ...env },
    cwd,
    ready: (p) => p.stdout.split('\n').filter((l) => l === kRule).length === 2,
    what: 'the banner',
    ms: kWaitMs,
  });
  return Object.assign(prog, parseBanner(prog.stdout.split('\n')));
}

let dir;
let certs;
before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-wine-planting-'));
  certs = makeTestCertificates(dir);
});
after(() => {
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

describe('verdalo.exe loads nothing planted', () => {
  test('no DLL beside the exe through start-up, a phone\'s moves and a wss:// dial', { timeout: kTestMs }, async () => {
    const folder = fs.mkdtempSync(path.join(dir, 'downloads-'));
    const exe = path.join(folder, 'verdalo.exe');
    fs.copyFileSync(path.join(kWinBuild, 'verdalo.exe'), exe);
    for (const name of kPlantedNames) {
      fs.copyFileSync(path.join(kPlantedDir, `${name}.dll`), path.join(folder, `${name}.dll`));
    }
    const trace = path.join(folder, 'input.trace');
    const relay = await startTlsServer(certs);
    let prog;
    let failure;
    try {
      prog = await startExe(exe, ['-remote', '-relay', relay.url], {
        VERDALO_WINE_DLL_OVERRIDES: `${kPlantedNames.join(',')}=n,b`,
        VERDALO_TRACE: trace,
        VERDALO_TRACE_SCREEN: `${kScreen.left},${kScreen.top},${kScreen.width},${kScreen.height}`,
        VERDALO_TRACE_CURSOR: `${kCursor.x},${kCursor.y}`,
      }, folder);
      // A phone on the LAN moves the pointer (the interface list, the listener, the trace).
      const { token } = await status(prog.port);
      const phone = await openPhone(wsURL(prog.port, token));
      await sendFrame(phone, '{"t":"move","dx":10,"dy":-5}');
      assert.deepEqual(await waitTraceLines(trace, 1), [moveTo(kCursor.x + 10, kCursor.y - 5)]);
      phone.close(1000);
      // The wss:// dial: the trust store is read, the handshake refused, and the link redials.
      await waitFor(() => relay.dials >= 2, 'a second wss:// dial', kWaitMs);
    } catch (e) {
      failure = e;
    } finally {
      await stopProcess(prog);
      closeServer(relay);
    }
    assert.deepEqual(markersIn(folder), [], 'DLLs loaded from the exe\'s folder');
    if (failure) throw failure;
  });

  test('no OpenSSL configuration from the folder compiled into the library', { timeout: kTestMs }, async () => {
    // The library's folders as the exe holds them: configuration ("<dir>/cert.pem" beside it),
    // provider modules and engines.
    const bytes = fs.readFileSync(path.join(kWinBuild, 'verdalo.exe')).toString('latin1');
    const folders = {
      OPENSSLDIR: /\0([^\0]+)\/cert\.pem\0/.exec(bytes)?.[1],
      MODULESDIR: /\0([^\0]+\/ossl-modules)\0/.exec(bytes)?.[1],
      ENGINESDIR: /\0([^\0]+\/engines-3)\0/.exec(bytes)?.[1],
    };
    // A path without a drive is read from the root of the current drive (a USB stick, or C:
    // where any user may create a folder); Program Files needs an administrator.
    for (const [name, folder] of Object.entries(folders)) {
      assert.match(folder ?? '(none)', /^C:[\\/]Program Files[\\/]/i, `${name} lies where any user can create it`);
    }
    const sslDir = folders.OPENSSLDIR;
    const driveC = path.join(wineVariables().WINEPREFIX, 'drive_c');
    const planted = path.join(driveC, ...sslDir.slice(3).split(/[\\/]/));
    const created = fs.mkdirSync(planted, { recursive: true });
    const moduleDir = fs.mkdtempSync(path.join(dir, 'module-'));
    const module = path.join(moduleDir, 'planted_provider.dll');
    fs.copyFileSync(path.join(kPlantedDir, 'planted_provider.dll'), module);
    // Read, this configuration would load the planted DLL as a provider module.
    fs.writeFileSync(path.join(planted, 'openssl.cnf'), [
      'openssl_conf = planted_init',
      '[planted_init]',
      'providers = planted_providers',
      '[planted_providers]',
      'planted = planted_provider',
      '[planted_provider]',
      `module = ${windowsPath(module).replaceAll('\\', '/')}`,
      'activate = 1',
      '',
    ].join('\n'));
    const relay = await startTlsServer(certs);
    let prog;
    try {
      prog = await startExe(path.join(kWinBuild, 'verdalo.exe'), ['-remote', '-relay', relay.url],
        { VERDALO_TRACE: windowsPath(path.join(moduleDir, 'input.trace')) }, driveC);
      await waitFor(() => relay.dials >= 2 || markersIn(moduleDir).length > 0, 'a second wss:// dial', kWaitMs);
    } finally {
      await stopProcess(prog);
      closeServer(relay);
      if (created) fs.rmSync(created, { recursive: true, force: true });
    }
    assert.deepEqual(markersIn(moduleDir), [], `the configuration in ${sslDir} was read`);
  });
});
