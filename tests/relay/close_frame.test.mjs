// The relay's close frame ends the link at once: the real program, linked to a relay stand-in
// that speaks WebSocket over a raw TCP socket, sends a close frame while a phone holds a drag and
// then keeps TCP open. Both buttons are let go and the host page's status turns as soon as the
// close arrives (not at the 90 s read deadline); the close is answered with the same status code;
// and the program closes TCP itself a short while later instead of waiting for the relay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { waitFor } from '../lib/wait.js';
import { ownerTarget, startProgram, stopProgram } from '../system/lib/program.mjs';

/** The longest any awaited event may take on a busy machine, ms: far below the 90 s deadline. */
const kWaitMs = 20000;
/** How long the program may take to close TCP after answering the close, ms (bound plus slack). */
const kTeardownMs = 15000;

/** Mouse flags of the 40-byte MOUSEINPUT record (dwFlags at byte 20, little-endian). */
const kLeftDown = 0x0002;
const kLeftUp = 0x0004;
const kRightUp = 0x0010;

/** The GUID of the opening handshake's accept key. */
const kWsGuid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

/** One unmasked server frame: FIN, the opcode, a payload under 126 bytes. */
function frame(opcode, payload) {
  assert.ok(payload.length < 126);
  return Buffer.concat([Buffer.from([0x80 | opcode, payload.length]), payload]);
}

/** A close frame with a status code and no reason. */
function closeFrame(code) {
  const body = Buffer.alloc(2);
  body.writeUInt16BE(code, 0);
  return frame(0x8, body);
}

/** The client frames in buf (masked, payload under 126 bytes), unmasked. */
function clientFrames(buf) {
  const out = [];
  let i = 0;
  while (i + 6 <= buf.length) {
    const opcode = buf[i] & 0x0f;
    const len = buf[i + 1] & 0x7f;
    if (len >= 126 || i + 6 + len > buf.length) break;
    const mask = buf.subarray(i + 2, i + 6);
    const payload = Buffer.from(buf.subarray(i + 6, i + 6 + len)).map((b, k) => b ^ mask[k % 4]);
    out.push({ opcode, payload });
    i += 6 + len;
  }
  return out;
}

/**
 * A relay stand-in on a raw TCP socket: answers the upgrade of each host connection with 101
 * and from then on only does what the test tells it. It never closes a socket by itself.
 */
async function startRawRelay() {
  const relay = { links: [] };
  relay.server = net.createServer((socket) => {
    const link = { socket, head: '', upgraded: false, received: Buffer.alloc(0), tcpClosedAt: null };
    relay.links.push(link);
    socket.on('data', (d) => {
      if (link.upgraded) {
        link.received = Buffer.concat([link.received, d]);
        return;
      }
      link.head += d.toString('latin1');
      const end = link.head.indexOf('\r\n\r\n');
      if (end < 0) return;
      const key = /^sec-websocket-key:\s*(\S+)/im.exec(link.head)[1];
      const accept = crypto.createHash('sha1').update(key + kWsGuid).digest('base64');
      socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n' +
        `Connection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
      link.upgraded = true;
      link.received = Buffer.from(link.head.slice(end + 4), 'latin1');
    });
    // The peer's FIN or reset: the program closed its side.
    const closed = () => { link.tcpClosedAt ??= Date.now(); };
    socket.on('end', closed);
    socket.on('close', closed);
    socket.on('error', closed);
  });
  await new Promise((r) => relay.server.listen(0, '127.0.0.1', r));
  relay.port = relay.server.address().port;
  return relay;
}

function status(port) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: ownerTarget(port, '/host/status') }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { data += d; });
      res.on('end', () => resolve(JSON.parse(data)));
    }).on('error', reject);
  });
}

/** The dwFlags of every mouse record in the trace so far. */
function mouseFlags(tracePath) {
  if (!fs.existsSync(tracePath)) return [];
  return fs.readFileSync(tracePath, 'utf8').split('\n').filter(Boolean).map((hex) => {
    const b = Buffer.from(hex, 'hex');
    return b.readUInt32LE(0) === 0 ? b.readUInt32LE(20) : null;
  });
}

test('a close frame from a relay that keeps TCP open: buttons let go and status turned at once, TCP closed soon after',
  { timeout: 120000 }, async () => {
    const relay = await startRawRelay();
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-relay-close-'));
    const trace = path.join(dir, 'trace.txt');
    let prog;
    try {
      prog = await startProgram(['-remote', '-relay', `ws://127.0.0.1:${relay.port}`], {
        env: { VERDALO_TRACE: trace, VERDALO_TRACE_CURSOR: '500,400' },
      });
      await waitFor(async () => (await status(prog.port)).remoteConnected,
        () => `the link to come up (relay saw ${relay.links.map((l) => JSON.stringify(l.head))}; stderr ${prog.stderr})`, kWaitMs);
      const link = relay.links[0];

      // A phone at the relay starts a drag: the left button goes down and stays down.
      link.socket.write(frame(0x1, Buffer.from('{"t":"down"}')));
      await waitFor(() => mouseFlags(trace).includes(kLeftDown), 'the press', kWaitMs);
      const before = mouseFlags(trace).length;

      // The relay closes the WebSocket and keeps TCP open.
      link.socket.write(closeFrame(4001));
      await waitFor(() => mouseFlags(trace).length >= before + 2,
        () => `both buttons released (records after the press: ${mouseFlags(trace).slice(before)})`, kWaitMs);
      assert.deepEqual(mouseFlags(trace).slice(before, before + 2), [kLeftUp, kRightUp]);
      await waitFor(async () => !(await status(prog.port)).remoteConnected, 'the status to turn', kWaitMs);
      assert.equal((await status(prog.port)).remote, true);

      // The close is answered with the same code and no reason.
      const closes = clientFrames(link.received).filter((f) => f.opcode === 0x8);
      assert.equal(closes.length, 1, `client frames: ${JSON.stringify(clientFrames(link.received))}`);
      assert.deepEqual([...closes[0].payload], [4001 >> 8, 4001 & 0xff]);

      // The program does not wait for the relay to close TCP: it closes it itself.
      await waitFor(() => link.tcpClosedAt, 'the program to close TCP', kTeardownMs);

      // And it dials again after its pause.
      await waitFor(() => relay.links.length >= 2, 'the next dial', kWaitMs);
    } finally {
      if (prog) await stopProgram(prog);
      for (const l of relay.links) l.socket.destroy();
      relay.server.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
