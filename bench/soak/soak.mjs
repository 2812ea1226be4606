// Bounded soak of the real program on loopback: a phone that sends 500 messages per second and
// reconnects every 2 seconds (each time in the middle of a drag), the host page polling, and at
// the end a table of memory, descriptors, messages sent against records traced, and the button
// state after every reconnect. Stops by itself after --minutes (default 10, or SOAK_MINUTES).
//
//   node bench/soak/soak.mjs [--minutes 2] [--out report.md]
//
// The relay part runs beside it with a second program in remote mode (`-remote -relay
// ws://127.0.0.1:<port>`, its own trace) and the real verdalo-relay on that port: a phone on the
// relay at the same rate and reconnect period, and the relay node killed and started again on the
// same port every 20 s. See relayPart for what counts as "connected".
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

import WebSocket from 'ws';

import { F, keyTap, mouse, status } from '../../tests/protocol/lib/phone.mjs';
import { request } from '../../tests/system/lib/http.mjs';
import { ownerTarget } from '../../tests/system/lib/program.mjs';
import { openFds, rssKiB, sleep, startHostile, stopHostile, tempDir } from '../../tests/hostile/lib/hostile.mjs';
import { kRelayBinary } from '../../tests/relay_service/lib/relay.mjs';
import { spawn } from 'node:child_process';

const { values: opts } = parseArgs({
  options: {
    minutes: { type: 'string', default: process.env.SOAK_MINUTES || '10' },
    rate: { type: 'string', default: '500' },          // messages per second from the phone
    reconnect: { type: 'string', default: '2000' },    // ms between reconnects
    poll: { type: 'string', default: '1500' },         // ms between host page polls
    cut: { type: 'string', default: '20000' },         // ms between two kills of the relay node
    out: { type: 'string' },
  },
});
const kMinutes = Number(opts.minutes);
const kRate = Number(opts.rate);
const kReconnectMs = Number(opts.reconnect);
const kPollMs = Number(opts.poll);
const kCutMs = Number(opts.cut);
const kTick = 10;  // ms between two bursts of messages
/** The longest a settling wait (a trace catching up, the program noticing a cut) may take, ms. */
const kSettleMs = 15000;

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
    this.leftUps = 0;
    this.rightUps = 0;
    this.last = ['', ''];  // the last two records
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
    this.last = [this.last[1], line];
    if (line === kLeftDown) this.left = true;
    else if (line === kLeftUp) { this.leftWasDown = this.left; this.left = false; this.leftUps++; }
    else if (line === kRightDown) this.right = true;
    else if (line === kRightUp) { this.right = false; this.rightUps++; }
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

/** Polls `probe` (sync or async) until it is truthy; false after `ms`. */
async function until(probe, ms = kSettleMs) {
  const end = Date.now() + ms;
  for (;;) {
    if (await probe()) return true;
    if (Date.now() > end) return false;
    await sleep(20);
  }
}

/** Whether the program's status shows its relay link up (false when the status cannot be read). */
async function linkUp(port) {
  try {
    return (await status(port)).remoteConnected === true;
  } catch {
    return false;
  }
}

/** Starts one verdalo-relay node on 127.0.0.1:port (0: any) and resolves once it listens. */
async function startRelayNode(port) {
  const child = spawn(kRelayBinary, ['-listen', `127.0.0.1:${port}`], { stdio: ['ignore', 'ignore', 'pipe'] });
  const node = { child, log: '' };
  child.stderr.setEncoding('utf8');
  node.exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  const m = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`verdalo-relay did not listen: ${node.log}`)), kSettleMs);
    child.stderr.on('data', (d) => {
      if (node.log.length < 65536) node.log += d;   // the start lines; room events are not kept
      const found = /listening on http:\/\/127\.0\.0\.1:(\d+)"?\n/.exec(node.log);
      if (found) { clearTimeout(timer); resolve(found); }
    });
    // Once it listens this changes nothing; before that, a node that ends (port taken) fails.
    node.exited.then((e) => { clearTimeout(timer); reject(new Error(`verdalo-relay ended (${JSON.stringify(e)}): ${node.log}`)); });
  });
  node.port = Number(m[1]);
  return node;
}

/** Kills a relay node by its own pid and waits for it. */
async function killRelayNode(node, signal = 'SIGKILL') {
  if (node.child.exitCode === null && node.child.signalCode === null) node.child.kill(signal);
  await node.exited;
}

/**
 * One phone session on the relay: open the phone's socket on the current node, wait until the
 * program's status shows the link up, send at the rate until kReconnectMs after opening with a
 * drag begun half-way and ended before closing, then close with a close frame. Resolves with
 * the codes sent while connected and whether the session ended by its own close handshake.
 */
async function relayPhoneSession(q, counter) {
  const ws = new WebSocket(`ws://127.0.0.1:${q.relayPort}/ws?k=${q.room}&role=phone`, { perMessageDeflate: false });
  ws.on('error', () => {});
  const closed = new Promise((r) => ws.once('close', (code) => r(code)));
  await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
  const opened = Date.now();
  const end = opened + kReconnectMs;
  const open = () => ws.readyState === WebSocket.OPEN;
  // Connected: this phone's socket is open, and the program's link is up. The link must have been
  // seen down after each cut before the node is started again, so "up" here is the link to the
  // node this phone is on: host and phone are both in the room.
  while (Date.now() < end && open() && !(await linkUp(q.port))) await sleep(20);
  const linked = open() && Date.now() < end;
  const codes = [];
  let dragged = false;
  const begun = Date.now();
  while (linked && Date.now() < end && open()) {
    const due = Math.floor((kRate * (Date.now() - begun)) / 1000) - codes.length;
    for (let i = 0; i < due && open(); ++i) {
      if (!dragged && Date.now() > end - kReconnectMs / 2) {
        ws.send('{"t":"down"}');
        dragged = true;
        q.dragging = true;
      }
      const code = 1 + (counter.next++ % 250);
      ws.send(JSON.stringify({ t: 'vk', code }));
      codes.push(code);
    }
    await sleep(kTick);
  }
  q.dragging = false;
  if (open()) {
    if (dragged) ws.send('{"t":"up"}');
    ws.close(1000);
  }
  const sendingMs = linked ? Math.min(Date.now(), end) - begun : 0;
  const code = await closed;
  return { codes, linked, clean: code === 1000, sendingMs };
}

/**
 * The relay part. Two loops run side by side until the end:
 * - the cutter kills the relay node every kCutMs (at the next moment the phone holds a drag),
 *   waits until the program's status shows the link
 *   down and the trace ends in LeftUp then RightUp (both releases after the cut, none left down),
 *   then starts a node again on the same port; the program redials after its pause;
 * - the phone opens a session on the relay every kReconnectMs (retrying while no node listens).
 * A message counts as sent while connected when its session saw the link up after opening and
 * ended by its own close handshake with no cut from its opening until its messages were traced:
 * every one of those must be traced, in order. A session that a cut ends must have traced exactly
 * the first messages it sent, in order; the rest were in flight into the killed node and are
 * counted apart.
 */
async function relayPart(q, endAt, log) {
  const cuts = [];
  const beforeKill = [];  // relay RSS / descriptors just before each kill
  const sessions = { all: 0, clean: 0, cut: 0, noLink: 0, refused: 0, droppedUncut: 0 };
  let sent = 0;
  let traced = 0;
  let sendingMs = 0;
  let cutSent = 0;
  let cutTraced = 0;
  let inFlightMax = 0;
  let orderFaults = 0;

  const cutter = (async () => {
    // The last cut leaves time for the program to link again before the end.
    while (Date.now() + kCutMs < endAt - 8000) {
      await sleep(kCutMs);
      // The cut comes while the program holds the phone's drag (the LeftDown is in the trace),
      // so the release matters.
      await until(() => {
        q.reader.poll();
        return q.dragging && q.reader.left;
      }, 2 * kReconnectMs);
      let settled;
      q.cutting = new Promise((r) => { settled = r; });
      q.cutCount++;
      const node = q.node;
      beforeKill.push({ rss: rssKiB(node.child.pid), fds: openFds(node.child.pid) });
      await killRelayNode(node);
      const cut = { at: Date.now(), rightUps: q.reader.rightUps };
      cut.noticed = await until(async () => !(await linkUp(q.port)));
      cut.released = await until(() => {
        q.reader.poll();
        return q.reader.rightUps > cut.rightUps && q.reader.last[0] === kLeftUp && q.reader.last[1] === kRightUp;
      });
      cut.dragCut = cut.released && q.reader.leftWasDown;
      cut.ok = cut.noticed && cut.released && !q.reader.left && !q.reader.right;
      if (!cut.ok) log(`cut ${cuts.length + 1}: noticed ${cut.noticed}, released ${cut.released}`);
      for (let i = 0; ; ++i) {
        try {
          q.node = await startRelayNode(q.relayPort);
          break;
        } catch (e) {
          if (i === 20) throw e;
          await sleep(250);
        }
      }
      const restarted = Date.now();
      q.cutting = null;
      settled();
      cut.relinked = await until(() => linkUp(q.port), kSettleMs + 3000);
      cut.relinkMs = Date.now() - restarted;
      cuts.push(cut);
    }
  })();

  const counter = { next: 0 };
  while (Date.now() < endAt) {
    if (q.cutting) await q.cutting;
    const cutsAtOpen = q.cutCount;
    const s0 = q.reader.keyDowns.length;
    let r;
    try {
      r = await relayPhoneSession(q, counter);
    } catch {
      sessions.refused++;   // no node listening at that moment
      await sleep(100);
      continue;
    }
    sessions.all++;
    if (!r.linked) sessions.noLink++;
    // Settle: a whole session's messages all arrive; a cut session's arrive up to the cut.
    if (r.clean && q.cutCount === cutsAtOpen) {
      await until(() => { q.reader.poll(); return q.reader.keyDowns.length >= s0 + r.codes.length || q.cutCount !== cutsAtOpen; });
    }
    const wasCut = q.cutCount !== cutsAtOpen;
    if (!r.clean && !wasCut) {
      sessions.droppedUncut++;   // the phone's socket ended with no cut: a fault
      log('relay phone session ended without a close handshake and without a cut');
    }
    if (wasCut && q.cutting) await q.cutting;
    q.reader.poll();
    const got = q.reader.keyDowns.slice(s0);
    const inOrder = got.length <= r.codes.length && got.every((c, i) => c === r.codes[i]);
    if (!inOrder) orderFaults++;
    if (wasCut || !r.clean) {
      sessions.cut++;
      cutSent += r.codes.length;
      cutTraced += got.length;
      inFlightMax = Math.max(inFlightMax, r.codes.length - got.length);
    } else {
      if (r.linked) sessions.clean++;
      sent += r.codes.length;
      traced += got.length;
      sendingMs += r.sendingMs;
      if (got.length !== r.codes.length) log(`relay session lost ${r.codes.length - got.length} of ${r.codes.length}`);
    }
  }
  await cutter;
  q.cuts = cuts;
  q.beforeKill = beforeKill;
  const fine = cuts.filter((c) => c.ok).length;
  const drags = cuts.filter((c) => c.dragCut).length;
  const relink = cuts.map((c) => c.relinkMs);
  const rss = beforeKill.map((b) => b.rss);
  const fds = beforeKill.map((b) => b.fds);
  const span = (v) => (v.length ? `${Math.min(...v)}–${Math.max(...v)}` : '—');
  return [
    ['relay: phone sessions (reconnect every ' + kReconnectMs + ' ms)', String(sessions.all)],
    ['relay: sessions whole (link up, own close, no cut)', String(sessions.clean)],
    ['relay: sessions ended by a cut', String(sessions.cut)],
    ['relay: sessions that never saw the link up (node just restarted)', String(sessions.noLink)],
    ['relay: phone opens refused (no node listening)', String(sessions.refused)],
    ['relay: phone sockets dropped with no cut', String(sessions.droppedUncut)],
    ['relay: message rate while connected', `${Math.round((sent * 1000) / Math.max(1, sendingMs))} msg/s (asked ${kRate})`],
    ['relay: messages sent while connected (vk)', String(sent)],
    ['relay: key presses traced from them', String(traced)],
    ['relay: messages lost', String(sent - traced)],
    ['relay: sessions whose trace was not the sent messages in order', String(orderFaults)],
    ['relay: messages sent in sessions a cut ended / traced (a prefix)', `${cutSent} / ${cutTraced}`],
    ['relay: most messages in flight at one cut', String(inFlightMax)],
    [`relay: node killed (every ${kCutMs / 1000} s, at the next drag)`, String(cuts.length)],
    ['relay: cuts during a drag', String(drags)],
    ['relay: cuts after which both releases were traced, no button down', `${fine} of ${cuts.length}`],
    ['relay: link up again after a restart (ms, min–max)', span(relink)],
    ['relay: verdalo-relay RSS just before each kill (KiB, min–max)', span(rss)],
    ['relay: verdalo-relay descriptors just before each kill (min–max)', span(fds)],
  ];
}

/** The host page: polls the status document (and the QR image every tenth time) until the end. */
async function hostPart(p, endAt) {
  let ok = 0;
  let failed = 0;
  for (let i = 0; Date.now() < endAt; ++i) {
    try {
      const r = await request(p.port, { target: ownerTarget(p.port, i % 10 === 9 ? '/host/qr.png' : '/host/status') });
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

  // Remote mode: a relay node on a loopback port, and a second program linked to it.
  const remoteTrace = path.join(dir, 'remote.trace');
  const node = await startRelayNode(0);
  const rprog = await startHostile({
    env: { VERDALO_INPUT: 'trace', VERDALO_TRACE: remoteTrace },
    args: ['-remote', '-relay', `ws://127.0.0.1:${node.port}`],
  });
  const rstatus = await status(rprog.port);
  const q = {
    prog: rprog, port: rprog.port, node, relayPort: node.port, cutCount: 0, cutting: null, dragging: false,
    room: new URL(rstatus.remoteURL).searchParams.get('k'), reader: new TraceReader(remoteTrace),
  };
  if (!(await until(() => linkUp(q.port)))) throw new Error('the remote program never linked to the relay');
  const rpid = rprog.child.pid;
  const measure = () => ({
    rss: rssKiB(pid), fds: openFds(pid), rrss: rssKiB(rpid), rfds: openFds(rpid),
    nrss: rssKiB(q.node.child.pid), nfds: openFds(q.node.child.pid),
  });
  // Measured after the last status request's connection has had time to close.
  await sleep(500);
  const start = measure();
  log(`program ${pid} on port ${prog.port}, remote program ${rpid} on port ${rprog.port}, ` +
      `relay on port ${node.port}; running ${kMinutes} min at ${kRate} msg/s`);
  const endAt = Date.now() + kMinutes * 60000;
  // Each part runs until endAt and returns rows of the table.
  const parts = [lanPart(p, endAt, log), hostPart(p, endAt), relayPart(q, endAt, log)];
  const rows = (await Promise.all(parts)).flat();
  await sleep(500);
  const relinked = await until(() => linkUp(q.port));
  await sleep(500);
  const end = measure();
  const aliveAtEnd = prog.child.exitCode === null && prog.child.signalCode === null;
  const remoteAlive = rprog.child.exitCode === null && rprog.child.signalCode === null;
  await stopHostile(prog);
  await stopHostile(rprog);
  await killRelayNode(q.node, 'SIGTERM');
  fs.rmSync(dir, { recursive: true, force: true });

  const table = [
    ['duration', `${kMinutes} min`],
    ['program alive at the end', aliveAtEnd ? 'yes' : `no (${prog.child.exitCode ?? prog.child.signalCode})`],
    ['RSS at start / end', `${start.rss} KiB / ${end.rss} KiB`],
    ['open descriptors at start / end', `${start.fds} / ${end.fds}`],
    ['trace records', String(p.reader.records)],
    ...rows.filter(([k]) => !k.startsWith('relay: ')),
    ['relay: remote program alive at the end, linked', `${remoteAlive ? 'yes' : 'no'}, ${relinked ? 'yes' : 'no'}`],
    ['relay: remote program RSS at start / end (link up, no phone)', `${start.rrss} KiB / ${end.rrss} KiB`],
    ['relay: remote program descriptors at start / end', `${start.rfds} / ${end.rfds}`],
    ['relay: verdalo-relay RSS, first node at start / last node at end', `${start.nrss} KiB / ${end.nrss} KiB`],
    ['relay: verdalo-relay descriptors, first node at start / last node at end', `${start.nfds} / ${end.nfds}`],
    ['relay: remote trace records', String(q.reader.records)],
    ...rows.filter(([k]) => k.startsWith('relay: ')),
  ];
  const text = ['| measure | value |', '|---|---|', ...table.map(([k, v]) => `| ${k} | ${v} |`)].join('\n') + '\n';
  process.stdout.write(text);
  if (opts.out) fs.writeFileSync(opts.out, text);
  const value = (name) => rows.find(([k]) => k.startsWith(name))[1];
  const lost = Number(value('messages lost'));
  const stuck = value('reconnects that left');
  const relayFine = Number(value('relay: messages lost')) === 0 &&
    Number(value('relay: sessions whose trace')) === 0 &&
    Number(value('relay: phone sockets dropped')) === 0 &&
    q.cuts.every((c) => c.ok && c.relinked) && q.cuts.length > 0 && remoteAlive && relinked;
  process.exitCode = aliveAtEnd && lost === 0 && stuck.startsWith('0 ') && relayFine ? 0 : 1;
}

main().catch((e) => { console.error(e); process.exit(1); });
