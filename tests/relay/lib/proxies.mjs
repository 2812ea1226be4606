// Real proxies from Debian on loopback for the relay link's proxy suites: tinyproxy (HTTP
// CONNECT), stunnel in front of it (an https:// proxy), microsocks (SOCKS5), a counting tap,
// relay stand-ins for ws:// and wss://, and a test authority whose certificates name
// relay.example.test and 127.0.0.1. Programs that must resolve test names run in a private
// mount namespace with their own /etc/hosts (tests/relay/with_hosts.sh).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';
import { WebSocketServer } from 'ws';
import { waitFor } from '../../lib/wait.js';
import { spawnWatched, stopProcess } from '../../lib/process.js';
import { makeTestCertificates } from '../../relay_service/lib/test_ca.mjs';

/** The relay's host name: 127.0.0.1 in the hosts files given to the program and the proxies. */
export const kRelayHost = 'relay.example.test';
/** A host name only the SOCKS proxy's hosts file knows. */
export const kProxyOnlyHost = 'relay-at-proxy.example.test';
/** The longest a helper process may take to listen, ms. */
const kListenMs = 10000;

const kWithHosts = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', 'with_hosts.sh');

/** Whether this machine can give a process its own /etc/hosts (root and mount namespaces). */
export function canUseOwnHosts() {
  try {
    execFileSync('unshare', ['-m', 'true'], { stdio: 'ignore' });
    return fs.existsSync('/etc/hosts');
  } catch {
    return false;
  }
}

/** Writes a hosts file mapping localhost and names to 127.0.0.1; returns its path. */
export function hostsFile(dir, file, names) {
  const p = path.join(dir, file);
  fs.writeFileSync(p, ['localhost', ...names].map((n) => `127.0.0.1 ${n}\n`).join(''));
  return p;
}

/** A startProgram `wrap` (or spawn words) that runs the command with the given hosts file. */
export function withHosts(hosts) {
  return (words) => ['sh', kWithHosts, hosts, ...words];
}

/** A loopback port that nothing listens on right now. */
export async function freePort() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

function accepts(port) {
  return new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1');
    c.on('connect', () => { c.destroy(); resolve(true); });
    c.on('error', () => resolve(false));
  });
}

/** Spawns a helper and waits until its port accepts; stop() ends it. */
async function startListening(words, port, what) {
  const proc = spawnWatched(words[0], words.slice(1));
  try {
    await waitFor(() => accepts(port), () => `${what} to listen (${proc.stderr}${proc.stdout})`, kListenMs);
  } catch (e) {
    await stopProcess(proc, 'SIGTERM');
    throw e;
  }
  return proc;
}

/** The test authority and one server certificate for kRelayHost, localhost and 127.0.0.1. */
export function makePki(dir) {
  return makeTestCertificates(dir, [`DNS:${kRelayHost}`, `DNS:${kProxyOnlyHost}`, 'DNS:localhost', 'IP:127.0.0.1']);
}

/**
 * tinyproxy on loopback with its own configuration and log; `basicAuth` is "user password".
 * connectsTo(authority) counts the CONNECT requests it logged for that host:port.
 */
export async function startTinyproxy(dir, name, { basicAuth = '', hosts } = {}) {
  const port = await freePort();
  const own = path.join(dir, name);
  fs.mkdirSync(own, { recursive: true });
  const log = path.join(own, 'tinyproxy.log');
  const conf = path.join(own, 'tinyproxy.conf');
  fs.writeFileSync(conf, `Port ${port}\nListen 127.0.0.1\nTimeout 30\nLogFile "${log}"\nLogLevel Connect\n` +
    `MaxClients 20\nAllow 127.0.0.1\n${basicAuth ? `BasicAuth ${basicAuth}\n` : ''}`);
  const words = ['tinyproxy', '-d', '-c', conf];
  const proc = await startListening(hosts ? withHosts(hosts)(words) : words, port, 'tinyproxy');
  return {
    port,
    connectsTo(authority) {
      const text = fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '';
      return text.split(`CONNECT ${authority} HTTP/1.1`).length - 1;
    },
    stop: () => stopProcess(proc, 'SIGTERM'),
  };
}

/** stunnel taking TLS on a loopback port (the test certificate) and passing it on to `target`. */
export async function startStunnel(dir, name, pki, target) {
  const port = await freePort();
  const conf = path.join(dir, `${name}-stunnel.conf`);
  fs.writeFileSync(conf, `foreground = yes\npid =\n[proxy]\naccept = 127.0.0.1:${port}\n` +
    `connect = 127.0.0.1:${target}\ncert = ${pki.cert}\nkey = ${pki.key}\n`);
  const proc = await startListening(['stunnel4', conf], port, 'stunnel');
  return { port, stop: () => stopProcess(proc, 'SIGTERM') };
}

/** microsocks on loopback, with a user and password when given. */
export async function startMicrosocks({ user, password, hosts } = {}) {
  const port = await freePort();
  const words = ['microsocks', '-i', '127.0.0.1', '-p', String(port),
    ...(user ? ['-u', user, '-P', password] : [])];
  const proc = await startListening(hosts ? withHosts(hosts)(words) : words, port, 'microsocks');
  return { port, stop: () => stopProcess(proc, 'SIGTERM') };
}

/** A TCP tap on loopback that counts the connections it passes on to `target`. */
export async function startTap(target) {
  const tap = { connections: 0 };
  const server = net.createServer((client) => {
    tap.connections += 1;
    const upstream = net.connect(target, '127.0.0.1');
    client.pipe(upstream).pipe(client);
    const end = () => { client.destroy(); upstream.destroy(); };
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  tap.port = server.address().port;
  tap.stop = () => new Promise((r) => server.close(r));
  return tap;
}

/** A relay stand-in on 127.0.0.1 (wss:// with the test certificate when pki is given) that keeps its links. */
export async function startRelay(pki) {
  const relay = { links: [] };
  let wss;
  if (pki) {
    relay.server = https.createServer({ cert: fs.readFileSync(pki.cert), key: fs.readFileSync(pki.key) });
    wss = new WebSocketServer({ server: relay.server });
    await new Promise((r) => relay.server.listen(0, '127.0.0.1', r));
    relay.port = relay.server.address().port;
  } else {
    wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
    await new Promise((r) => wss.on('listening', r));
    relay.port = wss.address().port;
  }
  relay.scheme = pki ? 'wss' : 'ws';
  wss.on('connection', (ws, req) => relay.links.push({ ws, url: req.url }));
  relay.stop = async () => {
    for (const l of relay.links) l.ws.terminate();
    await new Promise((r) => wss.close(r));
    if (relay.server) await new Promise((r) => relay.server.close(r));
  };
  return relay;
}
