// Instructions verdalo-relay spends per forwarded message, counted by valgrind's callgrind: the
// relay runs under callgrind, one host and one phone share a room, the phone sends --messages
// messages of --bytes bytes, the host reads them all, and the relay is stopped. Two runs with
// different message counts give the cost of one message apart from start-up and stop.
//
// usage: node bench/relay_counting/forward_ir.mjs --relay build/verdalo-relay
//          [--messages 20000] [--bytes 40] [--runs 3]
// Prints one JSON object: instructions of each run and the per-message figure.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import WebSocket from 'ws';

const args = Object.fromEntries(process.argv.slice(2).reduce((a, v, i, all) => (
  v.startsWith('--') ? [...a, [v.slice(2), all[i + 1]]] : a), []));
const relayBinary = args.relay;
const messages = Number(args.messages || 20000);
const bytes = Number(args.bytes || 40);
const runs = Number(args.runs || 3);
if (!relayBinary) throw new Error('--relay PATH is required');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'relay-ir-'));

function once(emitter, event) { return new Promise((r) => emitter.once(event, r)); }

/** One run: the relay under callgrind forwarding n messages; resolves with its instruction count. */
async function run(n, tag) {
  const out = path.join(dir, `callgrind.${tag}`);
  const child = spawn('valgrind', ['--tool=callgrind', `--callgrind-out-file=${out}`, relayBinary,
    '-listen', '127.0.0.1:0', '-max-new-per-sec', '0'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  const port = await new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      err += d;
      const m = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(err);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', () => reject(new Error(`relay ended: ${err}`)));
  });
  const url = (role) => `ws://127.0.0.1:${port}/ws?k=BENCHROOM2&role=${role}`;
  const host = new WebSocket(url('host'), { perMessageDeflate: false });
  await once(host, 'open');
  let got = 0;
  const all = new Promise((resolve) => host.on('message', () => { got += 1; if (got === n + 1) resolve(); }));
  const phone = new WebSocket(url('phone'), { perMessageDeflate: false });
  await once(phone, 'open');
  const payload = '{"t":"move","dx":1,"dy":1}'.padEnd(bytes, ' ');
  for (let i = 0; i < n; i += 1) phone.send(payload);
  await all;  // the join notice and every message
  phone.close(1000);
  host.close(1000);
  await Promise.all([once(phone, 'close'), once(host, 'close')]);
  child.kill('SIGTERM');
  await once(child, 'exit');
  const text = fs.readFileSync(out, 'utf8');
  const m = /^summary: (\d+)/m.exec(text) || /^totals: (\d+)/m.exec(text);
  return Number(m[1]);
}

const result = { messages, bytes, runs: [] };
for (let r = 0; r < runs; r += 1) {
  const small = await run(0, `${r}.0`);
  const large = await run(messages, `${r}.n`);
  result.runs.push({ idle: small, loaded: large, perMessage: (large - small) / messages });
}
const per = result.runs.map((x) => x.perMessage).sort((a, b) => a - b);
result.medianPerMessage = per[Math.floor(per.length / 2)];
fs.rmSync(dir, { recursive: true, force: true });
console.log(JSON.stringify(result, null, 2));
