// Hostile input against the real program on loopback: slow and idle connections, oversized and
// malformed requests and frames, random bytes, a flooding phone, and a trace reader that goes
// away. After each, the program must still serve the host page and a real phone, and it must
// never print the pairing token or the room code in a log line or an error answer.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import {
  clientFrame, F, keyTap, kReleaseBoth, mouse, openPhone, rawHandshake, readServerFrames, sendFrame,
  status, traceLines, upgradeHeaders, waitConnected, waitFor, wsURL,
} from '../protocol/lib/phone.mjs';
import { exchange, requestBytes } from '../system/lib/http.mjs';
import {
  alive, closeCrowd, cpuSeconds, openCrowd, openFds, rssKiB, sleep, startHostile, stopHostile, tempDir,
} from './lib/hostile.mjs';

/** The program's limits, as the README states them. */
const kRequestTimeoutMs = 30000;
const kMaxConnections = 4096;
const kReservedFds = 64;
/** Generous bound of one case: a busy machine must never fail a case by slowness alone. */
const kCaseMs = 180000;

/** A program with its trace in a fresh file and its token; stopped after the describe block. */
async function traced(opts = {}) {
  const dir = tempDir();
  const trace = path.join(dir, 'input.trace');
  const prog = await startHostile({ ...opts, env: { VERDALO_INPUT: 'trace', VERDALO_TRACE: trace, ...(opts.env || {}) } });
  const s = await status(prog.port);
  return { prog, port: prog.port, token: s.token, roomCode: /\/phone\/\?k=(.*)$/.exec(s.remoteURL)[1], trace, dir };
}

/**
 * The program still does its job: the status document answers and a real phone connects, its
 * key press lands in the trace, and it leaves. Resolves with the milliseconds that took.
 */
async function stillServes(p, vk = 65) {
  const t0 = Date.now();
  assert.ok(alive(p.prog), `program alive; stderr: ${p.prog.stderr}`);
  await status(p.port);
  const before = traceLines(p.trace).length;
  const ws = await openPhone(wsURL(p.port, p.token));
  await sendFrame(ws, JSON.stringify({ t: 'vk', code: vk }));
  await waitFor(() => traceLines(p.trace).slice(before).includes(keyTap(vk)[1]), `key ${vk} in the trace`);
  ws.close(1000);
  await ws.closed;
  await waitConnected(p.port, false);
  return Date.now() - t0;
}

/** Neither secret appears in anything the program logged. */
function assertNoSecretLogged(p) {
  assert.ok(!p.prog.stderr.includes(p.token), 'token in the log');
  assert.ok(!p.prog.stderr.includes(p.roomCode), 'room code in the log');
}

describe('slow requests (slowloris)', () => {
  let p;
  before(async () => { p = await traced(); });
  after(async () => { assertNoSecretLogged(p); await stopHostile(p.prog); });

  test('connections that send headers or a body byte by byte are dropped when the request time is up, and the program serves meanwhile',
    { timeout: kCaseMs }, async (t) => {
      const t0 = Date.now();
      const partialHeaders = await openCrowd(p.port, 150, `GET /host/status HTTP/1.1\r\nHost: 127.0.0.1:${p.port}\r\nX-A: `);
      const partialBodies = await openCrowd(p.port, 150,
        `POST /host/settings HTTP/1.1\r\nHost: 127.0.0.1:${p.port}\r\nContent-Length: 1000\r\n\r\n{"se`);
      const crowd = [...partialHeaders, ...partialBodies];
      // Trickle one byte per second on each: progress must not buy more time.
      const trickle = setInterval(() => { for (const s of crowd) if (!s.destroyed) s.write('a'); }, 1000);
      try {
        const ms = await stillServes(p);
        t.diagnostic(`phone and host page served in ${ms} ms with ${crowd.length} slow connections open`);
        await waitFor(() => crowd.every((s) => s.closedAt !== null), 'every slow connection closed',
          kRequestTimeoutMs + 60000);
        const last = Math.max(...crowd.map((s) => s.closedAt)) - t0;
        t.diagnostic(`all ${crowd.length} slow connections closed by the program within ${last} ms`);
        assert.ok(last >= kRequestTimeoutMs - 1000, `not before the request time (${last} ms)`);
        assert.ok(last <= kRequestTimeoutMs + 10000, `soon after the request time (${last} ms)`);
      } finally {
        clearInterval(trickle);
        closeCrowd(crowd);
      }
      await stillServes(p);
    });
});

describe('thousands of idle connections', () => {
  test(`past ${kMaxConnections} open connections the oldest idle ones give way; the phone and host page get through`,
    { timeout: kCaseMs }, async (t) => {
      const p = await traced();
      let crowd = [];
      try {
        const n = kMaxConnections + 600;
        crowd = await openCrowd(p.port, n);
        // The program has taken the whole crowd once it has closed the oldest idle ones past its limit.
        await waitFor(() => crowd.filter((s) => s.closedAt !== null).length >= n - kMaxConnections,
          `at least ${n - kMaxConnections} of the oldest idle connections closed`);
        const fds = openFds(p.prog.child.pid);
        t.diagnostic(`${n} idle connections offered; program holds ${fds} descriptors`);
        assert.ok(fds <= kMaxConnections + kReservedFds, `descriptors bounded (${fds})`);
        const ms = await stillServes(p);
        t.diagnostic(`phone and host page served in ${ms} ms among them`);
        const closed = crowd.filter((s) => s.closedAt !== null).length;
        t.diagnostic(`${closed} of the oldest idle connections closed to make room`);
        assert.ok(closed >= n - kMaxConnections, `at least ${n - kMaxConnections} closed (${closed})`);
      } finally {
        closeCrowd(crowd);
        assertNoSecretLogged(p);
        await stopHostile(p.prog);
      }
    });

  test('under a descriptor limit of 256 the connection limit follows it, and the program stays responsive', { timeout: kCaseMs }, async (t) => {
    const p = await traced({ nofile: 256 });
    let crowd = [];
    try {
      crowd = await openCrowd(p.port, 1000);
      // Holding fewer than 256 descriptors, the program must close at least 744 of the 1000.
      await waitFor(() => crowd.filter((s) => s.closedAt !== null).length >= 1000 - 256,
        'at least 744 of the idle connections closed');
      const fds = openFds(p.prog.child.pid);
      t.diagnostic(`1000 idle connections offered under nofile=256; program holds ${fds} descriptors`);
      assert.ok(fds < 256, `below the limit (${fds})`);
      const cpu0 = cpuSeconds(p.prog.child.pid);
      const ms = await stillServes(p);
      await sleep(2000);
      const cpu = cpuSeconds(p.prog.child.pid) - cpu0;
      t.diagnostic(`phone and host page served in ${ms} ms; program used ${cpu.toFixed(2)} s CPU over those seconds`);
      assert.ok(cpu < 1.5, `the program idles among the crowd (${cpu} s CPU while serving and 2 s after)`);
    } finally {
      closeCrowd(crowd);
      await stopHostile(p.prog);
    }
  });

  test('when descriptors run out, accepting pauses instead of spinning or ending, and resumes',
    { timeout: kCaseMs }, async (t) => {
    const p = await traced();
    let crowd = [];
    try {
      // Lower the limit of the running program below what its connection limit assumes.
      const base = openFds(p.prog.child.pid);
      execFileSync('prlimit', ['--pid', String(p.prog.child.pid), `--nofile=${base + 40}:${base + 40}`]);
      crowd = await openCrowd(p.port, 300);
      // The limit is reached once the program holds every descriptor it may open.
      await waitFor(() => openFds(p.prog.child.pid) >= base + 40, `descriptors at the limit of ${base + 40}`);
      const cpu0 = cpuSeconds(p.prog.child.pid);
      await sleep(3000);
      const cpu = cpuSeconds(p.prog.child.pid) - cpu0;
      t.diagnostic(`out of descriptors with 300 connections waiting: ${cpu.toFixed(2)} s CPU in 3 s`);
      assert.ok(cpu < 1.5, `accept does not spin (${cpu} s CPU in 3 s)`);
      assert.ok(alive(p.prog));
      closeCrowd(crowd);
      crowd = [];
      const ms = await stillServes(p);
      t.diagnostic(`served again ${ms} ms after the crowd left`);
    } finally {
      closeCrowd(crowd);
      await stopHostile(p.prog);
    }
  });
});

describe('oversized and malformed input', () => {
  let p;
  before(async () => { p = await traced(); });
  after(async () => { assertNoSecretLogged(p); await stopHostile(p.prog); });

  const rows = [
    ['headers above 8 KiB', requestBytes({ target: '/', headers: [['X-Big', 'a'.repeat(9000)]] }), 431],
    ['a body above 64 KiB', requestBytes({ method: 'POST', target: '/host/settings', body: 'x'.repeat(70000) }), 413],
    ['ten thousand small headers', requestBytes({ target: '/', headers: Array.from({ length: 10000 }, (_, i) => [`X${i}`, 'v']) }), 431],
    ['a chunked body above 64 KiB', Buffer.concat([Buffer.from('POST /host/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n'),
      ...Array.from({ length: 80 }, () => Buffer.from('400\r\n' + 'x'.repeat(1024) + '\r\n')), Buffer.from('0\r\n\r\n')]), 413],
    ['a negative Content-Length', Buffer.from('POST /host/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -1\r\n\r\n'), 400],
    ['a request line of garbage', Buffer.from('\x00\x01\x02 / HTTP/1.1\r\n\r\n', 'latin1'), 400],
  ];
  for (const [what, bytes, want] of rows) {
    test(`${what}: ${want}, then the program serves`, { timeout: kCaseMs }, async () => {
      const r = await exchange(p.port, [bytes], { timeoutMs: 15000 });
      assert.equal(r.responses[0]?.status, want, `answer to ${what}`);
      assert.ok(!r.raw.toString('latin1').includes(p.token));
      await stillServes(p);
    });
  }

  test('a WebSocket message above 1 MiB ends the channel with 1009, then the program serves', { timeout: kCaseMs }, async () => {
    const ws = await openPhone(wsURL(p.port, p.token));
    ws.send(Buffer.alloc(1024 * 1024 + 1, 0x20));
    const { code } = await ws.closed;
    // The program answers with a 1009 close frame and closes; when the client is still writing
    // the rest of the message then, its kernel may see a reset first and report 1006 without
    // the close frame (the slower sanitizer builds show this). Either way the channel ended.
    assert.ok([1009, 1006].includes(code), `close code ${code}`);
    await waitConnected(p.port, false);
    await stillServes(p);
  });

  const frames = [
    ['fragments of a ping', clientFrame({ opcode: 0x9, payload: Buffer.from('x'), fin: false })],
    ['an unmasked frame', clientFrame({ opcode: 0x1, payload: Buffer.from('{"t":"click"}'), masked: false })],
    ['reserved bits 2 and 3', clientFrame({ opcode: 0x1, payload: Buffer.from('{"t":"click"}'), rsv: 3 })],
    ['a text frame of invalid UTF-8', clientFrame({ opcode: 0x1, payload: Buffer.from([0xff, 0xfe, 0x7b]) })],
    ['a frame claiming 2^63 bytes', Buffer.from([0x81, 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4])],
  ];
  for (const [what, bytes] of frames) {
    test(`${what}: the channel ends with the buttons released, then the program serves`, { timeout: kCaseMs }, async (t) => {
      const before = traceLines(p.trace).length;
      const r = await rawHandshake(p.port, { target: `/ws?k=${p.token}`, headers: upgradeHeaders() });
      assert.equal(r.status, 101);
      await waitConnected(p.port, true);
      const read = readServerFrames(r.socket, r.rest);
      r.socket.write(bytes);
      const { frames: got } = await read;
      r.socket.destroy();
      const close = got.find((f) => f.opcode === 0x8);
      if (close) assert.ok([1002, 1007, 1009].includes(close.payload.readUInt16BE(0)), `close code ${close.payload.readUInt16BE(0)}`);
      t.diagnostic(close ? `close frame ${close.payload.readUInt16BE(0)}` : 'transport closed without a close frame');
      await waitConnected(p.port, false);
      const added = traceLines(p.trace).slice(before);
      // A text frame of invalid UTF-8 may be dispatched (and dropped as bad JSON) before the end.
      assert.deepEqual(added.slice(-2), kReleaseBoth);
      await stillServes(p);
    });
  }

  test('random bytes to the port from 300 connections: answered 400 or closed, never a crash', { timeout: kCaseMs }, async (t) => {
    let rng = 12345;
    const rand = () => { rng = (rng * 1103515245 + 12345) & 0x7fffffff; return rng; };
    const answers = {};
    for (let i = 0; i < 300; i += 30) {
      await Promise.all(Array.from({ length: 30 }, async (_, j) => {
        const bytes = Buffer.from(Array.from({ length: 64 + (rand() % 4000) }, () => rand() & 0xff));
        // Half start like a request so the parser goes deeper before it meets the noise.
        const chunk = (i + j) % 2 ? Buffer.concat([Buffer.from('GET / HTTP/1.1\r\nHost: x\r\n'), bytes]) : bytes;
        const r = await exchange(p.port, [chunk], { timeoutMs: 3000 });
        const k = r.responses[0] ? String(r.responses[0].status) : (r.closed ? 'closed' : 'still open');
        answers[k] = (answers[k] || 0) + 1;
      }));
    }
    t.diagnostic(`answers: ${JSON.stringify(answers)}`);
    for (const k of Object.keys(answers)) assert.ok(['400', '431', 'closed', 'still open'].includes(k), `answer ${k}`);
    await stillServes(p);
  });
});

describe('a phone that floods', () => {
  test('20000 messages as fast as the socket takes them arrive complete and in order; memory stays bounded', { timeout: kCaseMs }, async (t) => {
    const p = await traced();
    try {
      await stillServes(p);
      const rss0 = rssKiB(p.prog.child.pid);
      const before = traceLines(p.trace).length;
      const n = 20000;
      const ws = await openPhone(wsURL(p.port, p.token));
      for (let i = 0; i < n; ++i) ws.send(JSON.stringify({ t: 'vk', code: 1 + (i % 65000) }));
      // A slow (sanitized, busy) build may take a while: wait as long as the trace keeps growing.
      let lines = traceLines(p.trace);
      for (let last = lines.length, still = 0; lines.length < before + 2 * n; lines = traceLines(p.trace)) {
        await sleep(200);
        still = lines.length === last ? still + 200 : 0;
        last = lines.length;
        assert.ok(still < 20000, `trace stopped growing at ${lines.length - before} of ${2 * n} records`);
      }
      const rssPeak = rssKiB(p.prog.child.pid);
      ws.close(1000);
      await ws.closed;
      const got = lines.slice(before, before + 2 * n);
      for (let i = 0; i < n; ++i) {
        const [down, up] = keyTap(1 + (i % 65000));
        if (got[2 * i] !== down || got[2 * i + 1] !== up) assert.fail(`message ${i} out of order or lost`);
      }
      t.diagnostic(`${n} messages in order; RSS ${rss0} KiB before, ${rssPeak} KiB after`);
      assert.ok(rssPeak - rss0 < 64 * 1024, `RSS grew by ${rssPeak - rss0} KiB`);
      assertNoSecretLogged(p);
    } finally {
      await stopHostile(p.prog);
    }
  });
});

describe('a trace reader that goes away', () => {
  test('the trace stops with one line saying why, and the program keeps serving (no SIGPIPE death)', { timeout: kCaseMs }, async (t) => {
    const dir = tempDir();
    const fifo = path.join(dir, 'trace.fifo');
    execFileSync('mkfifo', [fifo]);
    // The reader takes the first two records (160 bytes and their line breaks), then exits.
    const reader = spawn('head', ['-c', '162', fifo], { stdio: ['ignore', 'pipe', 'inherit'] });
    let taken = '';
    reader.stdout.on('data', (d) => { taken += d; });
    const readerDone = new Promise((r) => reader.on('close', r));
    const prog = await startHostile({ env: { VERDALO_INPUT: 'trace', VERDALO_TRACE: fifo } });
    try {
      const { token } = await status(prog.port);
      const ws = await openPhone(wsURL(prog.port, token));
      await sendFrame(ws, JSON.stringify({ t: 'click' }));
      await readerDone;
      assert.equal(taken.split('\n').length, 3, 'the reader took two lines');
      // Each of these writes meets a pipe with no reader.
      for (let i = 0; i < 5; ++i) await sendFrame(ws, JSON.stringify({ t: 'click' }));
      await waitFor(() => prog.stderr.includes('输入已停用：'), 'the line saying the trace stopped');
      await sleep(300);
      assert.ok(alive(prog), `program alive (exit: ${prog.child.exitCode ?? prog.child.signalCode})`);
      const stopLines = prog.stderr.split('\n').filter((l) => l.startsWith('输入已停用：'));
      t.diagnostic(stopLines[0]);
      assert.equal(stopLines.length, 1);
      assert.ok(ws.readyState === ws.OPEN, 'the phone keeps its channel');
      ws.close(1000);
      await ws.closed;
      // A new phone still connects and the host page still answers.
      const ws2 = await openPhone(wsURL(prog.port, token));
      await sendFrame(ws2, JSON.stringify({ t: 'click' }));
      ws2.close(1000);
      await ws2.closed;
      assert.equal((await status(prog.port)).token, token);
      assert.ok(alive(prog));
      assert.ok(!prog.stderr.includes(token));
    } finally {
      await stopHostile(prog);
      reader.kill();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
