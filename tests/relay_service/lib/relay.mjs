// A running verdalo-relay on loopback, and WebSocket hosts and phones that talk to it.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import WebSocket from 'ws';

import { startProcess, stopProcess } from '../../lib/process.js';
import { waitFor as pollUntil } from '../../lib/wait.js';

const here = path.dirname(fileURLToPath(import.meta.url));

/** The source tree's root (the suites run with it as working directory under CTest). */
export const kSourceDir = path.resolve(here, '..', '..', '..');

/** The binary under test: VERDALO_RELAY_BINARY, else the default build directory's. */
export const kRelayBinary =
  process.env.VERDALO_RELAY_BINARY || path.join(kSourceDir, 'build', 'verdalo-relay');

/** How long a wait for the relay (a start, a message, a close, a log line) may take. */
export const kWaitMs = 15000;
/** The longest one test may take. */
export const kTestTimeoutMs = 90000;

export { sleep } from '../../lib/wait.js';

/** Polls `probe` until it returns a truthy value, which is returned (within kWaitMs by default). */
export const waitFor = (probe, what, ms = kWaitMs) => pollUntil(probe, what, ms);

/** Settings that keep the limits out of the way of tests that are not about them. */
export const kRoomyArgs = ['-max-new-per-sec', '0', '-phone-rate', '0', '-max-conns-per-addr', '0', '-guess-budget', '0'];

/** The refusal lines of the log (everything after the timestamp and level). */
export function refusals(relay) {
  return relay.log().map((l) => l.replace(/^ts=\S+ level=\w+ /, ''))
    .filter((l) => l.startsWith('event=refused '));
}

/** Opens a WebSocket expected to be refused before the upgrade; resolves with the error. */
export async function refused(url, options) {
  const e = await open(url, options).then((ws) => { ws.close(); return null; }, (err) => err);
  if (!e || !e.status) throw new Error(`${url} must be refused before the upgrade, got ${e}`);
  return e;
}

/**
 * Starts verdalo-relay on `listen` (loopback, a port of the system's choice by default) with the
 * extra flags. Resolves with { child, port, scheme, log(), exited } once it has logged its address.
 */
export async function startRelay(args = [], { binary = kRelayBinary, listen = '127.0.0.1:0' } = {}) {
  const relay = await startProcess(binary, ['-listen', listen, ...args], {
    ready: (p) => /listening on (https?):\/\/(?:127\.0\.0\.1|\[::1\]):(\d+)"?}?\n/.exec(p.stderr),
    what: 'the relay to listen', ms: kWaitMs,
  });
  relay.log = () => relay.stderr.split('\n').filter((l) => l !== '');
  relay.scheme = relay.ready[1];
  relay.port = Number(relay.ready[2]);
  return relay;
}

/** Stops a relay by its own pid (SIGTERM) and waits for it. */
export const stopRelay = (relay) => stopProcess(relay, 'SIGTERM');

/** The text of a log line: its msg="…" value (key=value lines), unescaped. */
export function logMessage(line) {
  const m = / msg="((?:[^"\\]|\\.)*)"$/.exec(line);
  return m ? JSON.parse(`"${m[1]}"`) : line;
}

/** The log lines that mention a room event (their msg text). */
export function roomEvents(relay) {
  return relay.log().map(logMessage).filter((l) => l.startsWith('room '));
}

/** The ws:// (or wss://) address of a room for a role. */
export function roomURL(relay, k, role, host = '127.0.0.1') {
  const ws = relay.scheme === 'https' ? 'wss' : 'ws';
  return `${ws}://${host}:${relay.port}/ws?k=${encodeURIComponent(k)}&role=${role}`;
}

/**
 * Opens a WebSocket. Resolves with the socket, which also carries `received` (every data
 * message as { data: Buffer, binary }), `pings`, `pongs` and `closed` (a promise of
 * { code, reason }). Rejects with { status, body } when the upgrade is refused.
 */
export function open(url, options = {}) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, { perMessageDeflate: false, ...options });
    ws.received = [];
    ws.pings = 0;
    ws.pongs = 0;
    ws.closed = new Promise((done) => ws.on('close', (code, reason) => done({ code, reason: reason.toString() })));
    ws.on('message', (data, binary) => ws.received.push({ data: Buffer.from(data), binary }));
    ws.on('ping', () => { ws.pings += 1; });
    ws.on('pong', () => { ws.pongs += 1; });
    ws.on('open', () => resolve(ws));
    ws.on('unexpected-response', (req, res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const e = new Error(`upgrade refused with ${res.statusCode}`);
        e.status = res.statusCode;
        e.headers = res.headers;
        e.body = Buffer.concat(chunks).toString('utf8');
        reject(e);
        req.destroy();
      });
    });
    ws.on('error', (e) => reject(e));
  });
}

/** Opens a host of room k. */
export const openHost = (relay, k, options) => open(roomURL(relay, k, 'host'), options);
/** Opens a phone of room k. */
export const openPhone = (relay, k, options) => open(roomURL(relay, k, 'phone'), options);

/** The received data messages of a socket as text. */
export const texts = (ws) => ws.received.map((m) => m.data.toString('utf8'));

/** The notice a host gets when a phone joins its room, with the phones in the room after it. */
export const joined = (phones) => `{"t":"phone_joined","phones":${phones}}`;
/** The notice a host gets when a phone leaves its room, with the phones left in it. */
export const left = (phones) => `{"t":"phone_left","phones":${phones}}`;
/** The join notice of a room's first phone. */
export const kJoined = joined(1);

/** Waits until the socket has received n data messages. */
export const waitReceived = (ws, n, what = `${n} messages`) =>
  waitFor(() => ws.received.length >= n, what);

/** Sends one message and resolves once ws has handed it to the socket. */
export const send = (ws, data, binary = false) =>
  new Promise((resolve, reject) => ws.send(data, { binary }, (e) => (e ? reject(e) : resolve())));
