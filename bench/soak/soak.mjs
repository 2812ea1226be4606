// Bounded soak of the real program on loopback: a phone that sends 500 messages per second and
// reconnects every 2 seconds (each time in the middle of a drag), the host page polling, and at
// the end a table of memory, descriptors, messages sent against records traced, and the button
// state after every reconnect. Stops by itself after --minutes (default 10, or SOAK_MINUTES).
//
//   node bench/soak/soak.mjs [--minutes 2] [--out report.md]
//
// Remote mode is one more part with the same shape (see `parts` below): a relay node started and
// killed every 20 s, a phone on the relay, and the same counts for the relay link.
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

import WebSocket from 'ws';

import { F, keyTap, mouse, status } from '../../tests/protocol/lib/phone.mjs';
import { request } from '../../tests/system/lib/http.mjs';
import { openFds, rssKiB, sleep, startHostile, stopHostile, tempDir } from '../../tests/hostile/lib/hostile.mjs';

const { values: opts } = parseArgs({
  options: {
    minutes: { type: 'string', default: process.env.SOAK_MINUTES || '10' },
    rate: { type: 'string', default: '500' },          // messages per second from the phone
    reconnect: { type: 'string', default: '2000' },    // ms between reconnects
    poll: { type: 'string', default: '1500' },         // ms between host page polls
    out: { type: 'string' },
  },
});
const kMinutes = Number(opts.minutes);
const kRate = Number(opts.rate);
const kReconnectMs = Number(opts.reconnect);
const kPollMs = Number(opts.poll);
const kTick = 10;  // ms between two bursts of messages

const kLeftDown = mouse({ flags: F.LEFTDOWN });
const kLeftUp = mouse({ flags: F.LEFTUP });
const kRightDown = mouse({ flags: F.RIGHTDOWN });
const kRightUp = mouse({ flags: F.RIGHTUP });

/** Reads the trace as it grows, keeping the button state and counting key presses per code. */
class TraceReader {
  constructor(file) {
    this.file = file;
    this.offset = 0;
    this.rest = '';
    this.records = 0;
    this.keyDowns = [];   // virtual-key codes of key presses, in trace order
    this.left = false;
    this.right = false;
  }

  poll() {
    const fd = fs.openSync(this.file, 'r');
    try {
      const size = fs.fstatSync(fd).size;
      if (size <= this.offset) return;
      const buf = Buffer.alloc(size - this.offset);
      fs.readSync(fd, buf, 0, buf.length, this.offset);
      this.offset = size;
      const lines = (this.rest + buf.toString('latin1')).split('\n');
      this.rest = lines.pop();
      for (const l of lines) this.take(l);
    } finally {
      fs.closeSync(fd);
    }
  }

  take(line) {
    this.records++;
    if (line === kLeftDown) this.left = true;
    else if (line === kLeftUp) this.left = false;
    else if (line === kRightDown) this.right = true;
    else if (line === kRightUp) this.right = false;
    else if (line.startsWith('01000000') && line.slice(24, 32) === '00000000') {
      this.keyDowns.push(Buffer.from(line.slice(16, 20), 'hex').readUInt16LE(0));
    }
  }
}

/** One LAN phone session: open, send at the rate for kReconnectMs with a drag begun, close. */
async function phoneSession(port, token, counter) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/ws?k=${token}`);
  ws.on('error', () => {});
  await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
  const closed = new Promise((r) => ws.once('close', r));
  const begun = Date.now();
  const until = begun + kReconnectMs;
  let sent = 0;
  let dragged = false;
  while (Date.now() < until) {
    // Paced by the clock, so a late timer is made up in the next burst.
    const due = Math.floor((kRate * (Date.now() - begun)) / 1000) - sent;
    for (let i = 0; i < due; ++i) {
      // Half-way, a drag begins that the reconnect cuts off: the program must let go.
      if (!dragged && Date.now() > until - kReconnectMs / 2) {
        ws.send('{"t":"down"}');
        dragged = true;
      }
      ws.send(JSON.stringify({ t: 'vk', code: 1 + (counter.next++ % 250) }));
      sent++;
    }
    await sleep(kTick);
  }
  ws.close(1000);
  await closed;
  return sent;
}

/** The LAN part: phone sessions back to back until the end; returns its rows of the table. */
async function lanPart(p, endAt, log) {
  const counter = { next: 0 };
  let sent = 0;
  let sessions = 0;
  let stuck = 0;
  let failedSessions = 0;
  while (Date.now() < endAt) {
    try {
      sent += await phoneSession(p.port, p.token, counter);
      sessions++;
    } catch (e) {
      failedSessions++;
      log(`phone session failed: ${e.message}`);
      await sleep(200);
      continue;
    }
    // Wait until the channel has ended in the program, then look at the buttons it left.
    for (let i = 0; i < 500 && (await status(p.port)).connected; ++i) await sleep(10);
    await sleep(50);
    p.reader.poll();
    if (p.reader.left || p.reader.right) stuck++;
  }
  p.reader.poll();
  const keys = p.reader.keyDowns;
  let outOfOrder = 0;
  for (let i = 0; i < keys.length; ++i) if (keys[i] !== 1 + (i % 250)) outOfOrder++;
  const connectedSeconds = (sessions * kReconnectMs) / 1000;
  return [
    ['LAN phone sessions (reconnect every ' + kReconnectMs + ' ms)', String(sessions)],
    ['message rate while connected', `${Math.round(sent / connectedSeconds)} msg/s (asked ${kRate})`],
    ['LAN phone sessions that failed to open', String(failedSessions)],
    ['messages sent while connected (vk)', String(sent)],
    ['key presses traced', String(keys.length)],
    ['messages lost', String(sent - keys.length)],
    ['key presses out of order', String(outOfOrder)],
    ['reconnects that left a button down', `${stuck} of ${sessions}`],
  ];
}

/** The host page: polls the status document (and the QR image every tenth time) until the end. */
async function hostPart(p, endAt) {
  let ok = 0;
  let failed = 0;
  for (let i = 0; Date.now() < endAt; ++i) {
    try {
      const r = await request(p.port, { target: i % 10 === 9 ? '/host/qr.png' : '/host/status' });
      if (r.status === 200) ok++; else failed++;
    } catch {
      failed++;
    }
    await sleep(kPollMs);
  }
  return [['host page polls answered 200', `${ok} of ${ok + failed}`]];
}

async function main() {
  const dir = tempDir();
  const trace = path.join(dir, 'input.trace');
  const log = (m) => process.stderr.write(`[soak] ${m}\n`);
  const prog = await startHostile({ env: { VERDALO_INPUT: 'trace', VERDALO_TRACE: trace } });
  const { token } = await status(prog.port);
  const p = { prog, port: prog.port, token, reader: new TraceReader(trace) };
  const pid = prog.child.pid;
  const start = { rss: rssKiB(pid), fds: openFds(pid) };
  log(`program ${pid} on port ${prog.port}; running ${kMinutes} min at ${kRate} msg/s`);
  const endAt = Date.now() + kMinutes * 60000;
  // Each part runs until endAt and returns rows of the table. The relay part joins this list.
  const parts = [lanPart(p, endAt, log), hostPart(p, endAt)];
  const rows = (await Promise.all(parts)).flat();
  await sleep(500);
  const end = { rss: rssKiB(pid), fds: openFds(pid) };
  const aliveAtEnd = prog.child.exitCode === null && prog.child.signalCode === null;
  await stopHostile(prog);
  fs.rmSync(dir, { recursive: true, force: true });

  const table = [
    ['duration', `${kMinutes} min`],
    ['program alive at the end', aliveAtEnd ? 'yes' : `no (${prog.child.exitCode ?? prog.child.signalCode})`],
    ['RSS at start / end', `${start.rss} KiB / ${end.rss} KiB`],
    ['open descriptors at start / end', `${start.fds} / ${end.fds}`],
    ['trace records', String(p.reader.records)],
    ...rows,
  ];
  const text = ['| measure | value |', '|---|---|', ...table.map(([k, v]) => `| ${k} | ${v} |`)].join('\n') + '\n';
  process.stdout.write(text);
  if (opts.out) fs.writeFileSync(opts.out, text);
  const lost = Number(rows.find(([k]) => k === 'messages lost')[1]);
  const stuck = rows.find(([k]) => k.startsWith('reconnects that left'))[1];
  process.exitCode = aliveAtEnd && lost === 0 && stuck.startsWith('0 ') ? 0 : 1;
}

main().catch((e) => { console.error(e); process.exit(1); });
