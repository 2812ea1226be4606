// The relay link of the real program: `verdalo -remote -relay ws://127.0.0.1:<port>/base/`
// against a WebSocket relay stand-in on loopback. What the relay receives, what the host page's
// status shows, the input records that relayed messages produce (trace player), the release of
// both buttons and the redial when the link is lost, and switching remote mode off.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import { WebSocketServer } from 'ws';
import { sleep, waitFor } from '../lib/wait.js';
import { ownerTarget, startProgram, stopProgram } from '../system/lib/program.mjs';

/** The pause the program waits before every new dial, ms. */
const kRedialPauseMs = 3000;
/** Scheduling slack below a lower bound, ms. */
const kSlackMs = 100;
/** The longest any awaited event may take on a busy machine, ms. */
const kWaitMs = 20000;

/** Mouse flags of the 40-byte MOUSEINPUT record (dwFlags at byte 20, little-endian). */
const kLeftDown = 0x0002;
const kLeftUp = 0x0004;
const kRightUp = 0x0010;

/** A WebSocket relay stand-in that keeps every host connection and its upgrade request. */
async function startRelay() {
  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => wss.on('listening', resolve));
  const relay = { wss, port: wss.address().port, links: [] };
  wss.on('connection', (ws, req) => {
    const link = { ws, url: req.url, headers: req.headers, openedAt: Date.now(), closed: null };
    ws.on('close', (code) => { link.closed = { code, at: Date.now() }; });
    relay.links.push(link);
  });
  return relay;
}

/** One request to the program's host endpoints, as the host page makes it. */
function hostRequest(port, method, p, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: ownerTarget(port, p),
      headers: body ? { 'Content-Type': 'application/json' } : {} }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { data += d; });
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

async function status(port) {
  const r = await hostRequest(port, 'GET', '/host/status');
  assert.equal(r.status, 200);
  return JSON.parse(r.body);
}

/** The dwFlags of every mouse record in the trace so far. */
function mouseFlags(tracePath) {
  return fs.readFileSync(tracePath, 'utf8').split('\n').filter(Boolean).map((hex) => {
    const b = Buffer.from(hex, 'hex');
    return b.readUInt32LE(0) === 0 ? b.readUInt32LE(20) : null;
  });
}

test('the relay link: dialled, shown, dispatched, lost and redialled, switched off', { timeout: 120000 }, async () => {
  const relay = await startRelay();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-relay-link-'));
  const trace = path.join(dir, 'trace.txt');
  let prog;
  try {
    prog = await startProgram(['-remote', '-relay', `ws://127.0.0.1:${relay.port}/base/`], {
      env: { VERDALO_TRACE: trace, VERDALO_TRACE_CURSOR: '500,400', HTTP_PROXY: 'http://127.0.0.1:9' },
    });
    assert.equal(prog.remoteURL, `http://127.0.0.1:${relay.port}/base/phone/?k=${prog.roomCode}`);

    // The link comes up: the relay sees the host role of this room, with no Origin, no
    // subprotocol and no extension; loopback never goes through the proxy.
    await waitFor(() => relay.links.length >= 1, 'the first link', kWaitMs);
    const first = relay.links[0];
    assert.equal(first.url, `/base/ws?k=${prog.roomCode}&role=host`);
    assert.equal(first.headers.host, `127.0.0.1:${relay.port}`);
    assert.equal(first.headers.origin, undefined);
    assert.equal(first.headers['x-verdalo-one-phone'], '1', 'one phone at a time, as on the LAN');
    assert.equal(first.headers['sec-websocket-protocol'], undefined);
    assert.equal(first.headers['sec-websocket-extensions'], undefined);
    await waitFor(async () => (await status(prog.port)).remoteConnected, 'status remoteConnected', kWaitMs);
    assert.equal((await status(prog.port)).remote, true);

    // A relayed press is played; the link is then lost without a close frame.
    first.ws.send('{"t":"down"}');
    await waitFor(() => mouseFlags(trace).includes(kLeftDown), 'the press', kWaitMs);
    const before = mouseFlags(trace).length;
    const lostAt = Date.now();
    first.ws.terminate();
    await waitFor(async () => !(await status(prog.port)).remoteConnected, 'status after the loss', kWaitMs);
    assert.equal((await status(prog.port)).remote, true);
    await waitFor(() => mouseFlags(trace).length >= before + 2, 'both buttons released', kWaitMs);
    assert.deepEqual(mouseFlags(trace).slice(before, before + 2), [kLeftUp, kRightUp]);

    // Redialled after the pause; the relay's join notice and messages work on the new link.
    await waitFor(() => relay.links.length >= 2, 'the second link', kWaitMs);
    const second = relay.links[1];
    assert.ok(second.openedAt - lostAt >= kRedialPauseMs - kSlackMs,
      `redialled after ${second.openedAt - lostAt} ms`);
    await waitFor(async () => (await status(prog.port)).remoteConnected, 'status linked again', kWaitMs);
    second.ws.send('{"t":"phone_joined"}');
    second.ws.send(Buffer.from('{"t":"click"}'));  // binary: handled the same
    await waitFor(() => mouseFlags(trace).length >= before + 4, 'the click', kWaitMs);
    assert.deepEqual(mouseFlags(trace).slice(before + 2, before + 4), [kLeftDown, kLeftUp]);

    // Switched off from the host page: the link is closed without a close frame, at once.
    const off = await hostRequest(prog.port, 'POST', '/host/remote', '{"enabled":false}');
    assert.equal(off.status, 200);
    const s = await status(prog.port);
    assert.equal(s.remote, false);
    assert.equal(s.remoteConnected, false);
    await waitFor(() => second.closed, 'the link closed', kWaitMs);
    assert.equal(second.closed.code, 1006);
    await sleep(kRedialPauseMs + 1000);
    assert.equal(relay.links.length, 2, 'no dial after switching off');

    // And on again: a new link.
    const on = await hostRequest(prog.port, 'POST', '/host/remote', '{"enabled":true}');
    assert.equal(on.status, 200);
    await waitFor(() => relay.links.length >= 3, 'the third link', kWaitMs);
    await waitFor(async () => (await status(prog.port)).remoteConnected, 'status linked once more', kWaitMs);
  } finally {
    await stopProgram(prog);
    relay.wss.close();
    for (const l of relay.links) l.ws.terminate();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('an unreachable relay: remote on, never connected, the program stays up', { timeout: 60000 }, async () => {
  const relay = await startRelay();
  const port = relay.port;
  await new Promise((r) => relay.wss.close(r));
  let prog;
  try {
    prog = await startProgram(['-remote', '-relay', `ws://127.0.0.1:${port}`]);
    for (let i = 0; i < 4; i++) {
      const s = await status(prog.port);
      assert.equal(s.remote, true);
      assert.equal(s.remoteConnected, false);
      await sleep(1000);
    }
  } finally {
    await stopProgram(prog);
  }
});
