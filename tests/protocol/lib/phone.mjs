// A running verdalo whose input goes to a trace file, and the tools to drive its control channel:
// the pairing token, the status flag, WebSocket phones, raw handshakes and the expected records.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import WebSocket from 'ws';

import { request } from '../../system/lib/http.mjs';
import { hostTarget, startProgram, stopProgram } from '../../system/lib/program.mjs';
import { kWaitMs, waitFor } from '../../lib/wait.js';

/**
 * How long a wait for the program (a trace line, a status change, an answer) may take; a pause;
 * a probe polled until it holds.
 */
export { kWaitMs, sleep, waitFor } from '../../lib/wait.js';
/** The longest one test may take; a fault that leaves an await pending fails only its test. */
export const kTestTimeoutMs = 60000;
/** The desktop and pointer that the trace player reports to the program. */
export const kScreen = { left: 0, top: 0, width: 1920, height: 1080 };
export const kCursor = { x: 100, y: 100 };

/** The handshake key of RFC 6455's example and the answer it must get. */
export const kSampleKey = 'dGhlIHNhbXBsZSBub25jZQ==';
export const kSampleAccept = 's3pPLMBiTxaQ9kYGzzhZRbK+xOo=';

/**
 * Starts verdalo with the trace player writing to a fresh file, the relay on a loopback port
 * where nothing listens, and the browser left closed. Resolves with the program, its port, its
 * token (read from the status document) and the trace file's path.
 */
export async function startTracedProgram() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-protocol-'));
  const trace = path.join(dir, 'input.trace');
  const prog = await startProgram(['-relay', 'ws://127.0.0.1:9'], {
    env: {
      VERDALO_INPUT: 'trace',
      VERDALO_TRACE: trace,
      VERDALO_TRACE_SCREEN: `${kScreen.left},${kScreen.top},${kScreen.width},${kScreen.height}`,
      VERDALO_TRACE_CURSOR: `${kCursor.x},${kCursor.y}`,
    },
  });
  const s = await status(prog.port);
  assert.match(s.token, /^[0-9a-f]{16}$/);
  return { prog, port: prog.port, token: s.token, trace, dir };
}

/** Stops a program from startTracedProgram and removes its trace. */
export async function stopTracedProgram(p) {
  if (!p) return;
  await stopProgram(p.prog);
  fs.rmSync(p.dir, { recursive: true, force: true });
}

/** The status document of the program on `port`. */
export async function status(port) {
  const r = await request(port, { target: hostTarget(port, '/host/status') });
  assert.equal(r.status, 200);
  return JSON.parse(r.body.toString('utf8'));
}

/** Waits until the status document shows `connected` equal to `want`. */
export function waitConnected(port, want) {
  return waitFor(async () => (await status(port)).connected === want, `connected=${want}`);
}

/** The trace file's complete lines so far. */
export function traceLines(file) {
  const text = fs.existsSync(file) ? fs.readFileSync(file, 'latin1') : '';
  const lines = text.split('\n');
  lines.pop();  // the part behind the last line break is not a complete line
  return lines;
}

/** Waits until the trace holds at least `n` lines and returns them all. */
export function waitTraceLines(file, n) {
  return waitFor(() => {
    const lines = traceLines(file);
    return lines.length >= n ? lines : null;
  }, `${n} trace lines`);
}

/** Four bytes little-endian, as hex; negative values in two's complement. */
function le32(v) {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(v >>> 0);
  return b.toString('hex');
}

function le16(v) {
  const b = Buffer.alloc(2);
  b.writeUInt16LE(v);
  return b.toString('hex');
}

/**
 * One mouse INPUT record as a trace line: type 0, padding, dx, dy, mouseData, dwFlags, then time,
 * padding and dwExtraInfo, all zero.
 */
export function mouse({ flags, dx = 0, dy = 0, data = 0 }) {
  return '00000000' + '00000000' + le32(dx) + le32(dy) + le32(data) + le32(flags) + '0'.repeat(32);
}

/**
 * One keyboard INPUT record as a trace line: type 1, padding, wVk, wScan, dwFlags, then time,
 * padding, dwExtraInfo and the rest of the event area, all zero.
 */
export function keyboard({ vk = 0, scan = 0, flags = 0 }) {
  return '01000000' + '00000000' + le16(vk) + le16(scan) + le32(flags) + '0'.repeat(48);
}

/** Mouse flags and key codes as Windows names them. */
export const F = {
  LEFTDOWN: 0x2, LEFTUP: 0x4, RIGHTDOWN: 0x8, RIGHTUP: 0x10, MIDDLEDOWN: 0x20, MIDDLEUP: 0x40,
  WHEEL: 0x800, HWHEEL: 0x1000, MOVE_ABS_VIRTUALDESK: 0xc001,
  KEYUP: 0x2, UNICODE: 0x4,
};

/** The absolute move record for pixel (x, y) on kScreen (clamped, scaled, truncated). */
export function moveTo(x, y) {
  const cx = Math.min(Math.max(x, kScreen.left), kScreen.left + kScreen.width - 1);
  const cy = Math.min(Math.max(y, kScreen.top), kScreen.top + kScreen.height - 1);
  return mouse({
    flags: F.MOVE_ABS_VIRTUALDESK,
    dx: Math.trunc(((cx - kScreen.left) * 65535) / kScreen.width),
    dy: Math.trunc(((cy - kScreen.top) * 65535) / kScreen.height),
  });
}

/** Press and release of one virtual key. */
export const keyTap = (vk) => [keyboard({ vk }), keyboard({ vk, flags: F.KEYUP })];
/** Press and release of one UTF-16 unit typed as text. */
export const unitTap = (unit) => [keyboard({ scan: unit, flags: F.UNICODE }),
  keyboard({ scan: unit, flags: F.UNICODE | F.KEYUP })];
/** The two records every channel end leaves: left button up, then right button up. */
export const kReleaseBoth = [mouse({ flags: F.LEFTUP }), mouse({ flags: F.RIGHTUP })];

/** The channel's address for a token and an optional rest of the query. */
export function wsURL(port, token, extra = '') {
  return `ws://127.0.0.1:${port}/ws?k=${token}${extra}`;
}

/**
 * Opens a phone connection with the `ws` client and resolves once it is open. The returned
 * socket carries `received` (data messages the server sent; there must be none), `errors` and
 * `closed`, a promise of { code, reason } from the close event.
 */
export function openPhone(url, options = {}) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, options);
    ws.received = [];
    ws.errors = [];
    ws.on('message', (data, isBinary) => ws.received.push({ data, isBinary }));
    // A transport the program drops may also report a reset; the close event still follows.
    ws.on('error', (e) => ws.errors.push(e));
    ws.closed = new Promise((r) => ws.on('close', (code, reason) => r({ code, reason })));
    ws.once('open', () => resolve(ws));
    ws.once('error', reject);
    ws.once('unexpected-response', (req, res) => reject(new Error(`handshake answered ${res.statusCode}`)));
  });
}

/** Sends one message as a text or binary frame and waits until it has been written. */
export function sendFrame(ws, data, binary) {
  return new Promise((resolve, reject) => {
    ws.send(binary ? Buffer.from(data) : data, { binary }, (err) => (err ? reject(err) : resolve()));
  });
}

/** The accept value a server must answer for a handshake key. */
export function acceptOf(key) {
  return crypto.createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
}

/** The headers of a complete, acceptable opening handshake (Host is added by rawHandshake). */
export function upgradeHeaders(key = kSampleKey) {
  return [['Connection', 'Upgrade'], ['Upgrade', 'websocket'], ['Sec-WebSocket-Version', '13'],
    ['Sec-WebSocket-Key', key]];
}

/**
 * Writes one raw request and reads the answer's head (and body, when it has a Content-Length).
 * Resolves with { status, version, headers (lower-case names), rawHeaders, body, socket, rest }:
 * for a 101 the socket stays open and `rest` holds any bytes behind the head. `host: null`
 * leaves the Host header out; `version` is the request line's HTTP version.
 */
export function rawHandshake(port, { method = 'GET', target, headers, host = `127.0.0.1:${port}`,
  version = 'HTTP/1.1' }) {
  return new Promise((resolve, reject) => {
    const sock = net.connect({ host: '127.0.0.1', port });
    let buf = Buffer.alloc(0);
    let head = null;
    const timer = setTimeout(() => { sock.destroy(); reject(new Error('no complete answer')); }, kWaitMs);
    const done = (v) => { clearTimeout(timer); resolve(v); };
    const tryParse = (ended) => {
      if (!head) {
        const end = buf.indexOf('\r\n\r\n');
        if (end < 0) return;
        const lines = buf.subarray(0, end).toString('latin1').split('\r\n');
        const m = /^(HTTP\/1\.[01]) (\d{3})/.exec(lines[0]);
        if (!m) { sock.destroy(); reject(new Error(`bad status line ${lines[0]}`)); return; }
        const rawHeaders = lines.slice(1).map((l) => {
          const c = l.indexOf(':');
          return [l.slice(0, c), l.slice(c + 1).trim()];
        });
        const hs = {};
        for (const [n, v] of rawHeaders) hs[n.toLowerCase()] = v;
        head = { status: Number(m[2]), version: m[1], headers: hs, rawHeaders, bodyStart: end + 4 };
      }
      if (head.status === 101) {
        done({ ...head, body: Buffer.alloc(0), socket: sock, rest: buf.subarray(head.bodyStart) });
        return;
      }
      const len = head.headers['content-length'];
      if (len !== undefined && buf.length >= head.bodyStart + Number(len)) {
        sock.destroy();
        done({ ...head, body: buf.subarray(head.bodyStart, head.bodyStart + Number(len)) });
      } else if (ended) {
        done({ ...head, body: buf.subarray(head.bodyStart) });
      }
    };
    sock.on('data', (d) => { buf = Buffer.concat([buf, d]); tryParse(false); });
    sock.on('end', () => tryParse(true));
    sock.on('error', (e) => { if (!head) { clearTimeout(timer); reject(e); } });
    const lines = [`${method} ${target} ${version}`];
    if (host !== null) lines.push(`Host: ${host}`);
    for (const [n, v] of headers) lines.push(`${n}: ${v}`);
    sock.write(lines.join('\r\n') + '\r\n\r\n');
  });
}

/** One masked client frame: opcode, payload and the first byte's high bits (FIN, RSV1-3). */
export function clientFrame({ opcode, payload = Buffer.alloc(0), fin = true, rsv = 0, masked = true }) {
  assert.ok(payload.length < 126);
  const first = (fin ? 0x80 : 0) | (rsv << 4) | opcode;
  const mask = Buffer.from([0x12, 0x34, 0x56, 0x78]);
  const body = Buffer.from(payload.map((b, i) => b ^ mask[i % 4]));
  return masked ? Buffer.concat([Buffer.from([first, 0x80 | payload.length]), mask, body])
    : Buffer.concat([Buffer.from([first, payload.length]), payload]);
}

/**
 * Reads the server's frames from a raw socket until one close frame has come or the socket has
 * ended. Resolves with { frames: [{ opcode, payload }], ended }. Frames are unmasked (server side).
 */
export function readServerFrames(socket, initial = Buffer.alloc(0)) {
  return new Promise((resolve, reject) => {
    let buf = initial;
    const frames = [];
    let finished = false;
    const timer = setTimeout(() => finish(false, new Error('no close frame and no end')), kWaitMs);
    function finish(ended, err) {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      if (err) reject(err); else resolve({ frames, ended });
    }
    function parse() {
      for (;;) {
        if (buf.length < 2) return;
        let len = buf[1] & 0x7f;
        let off = 2;
        if (buf[1] & 0x80) { finish(false, new Error('server frame is masked')); return; }
        if (len === 126) { if (buf.length < 4) return; len = buf.readUInt16BE(2); off = 4; }
        if (len === 127) { if (buf.length < 10) return; len = Number(buf.readBigUInt64BE(2)); off = 10; }
        if (buf.length < off + len) return;
        frames.push({ opcode: buf[0] & 0x0f, fin: !!(buf[0] & 0x80), payload: buf.subarray(off, off + len) });
        buf = buf.subarray(off + len);
        if ((frames.at(-1).opcode) === 0x8) { finish(false); return; }
      }
    }
    socket.on('data', (d) => { buf = Buffer.concat([buf, d]); parse(); });
    socket.on('end', () => finish(true));
    socket.on('close', () => finish(true));
    socket.on('error', () => finish(true));
    parse();
  });
}
