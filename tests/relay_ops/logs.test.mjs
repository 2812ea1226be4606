// verdalo-relay's log lines: one line per event with a UTC timestamp, key=value by default and
// JSON with -log-format json; the start-up line names the version, the addresses, TLS and the
// limits in force; a room event never names a whole room code.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { describe, test } from 'node:test';

import {
  kRelayBinary, kTestTimeoutMs, open, openHost, openPhone, roomEvents, startRelay, stopRelay, waitFor, waitReceived,
} from '../relay_service/lib/relay.mjs';

/** One key=value line as an object: unquoted values as they are, quoted ones unescaped. */
function parseKeyValue(line) {
  const out = {};
  const re = /([a-z_]+)=(?:"((?:[^"\\]|\\.)*)"|(\S*))(?: |$)/gy;
  let m;
  while ((m = re.exec(line)) !== null) {
    out[m[1]] = m[2] !== undefined ? JSON.parse(`"${m[2]}"`) : m[3];
    if (re.lastIndex >= line.length) break;
  }
  assert.equal(re.lastIndex, line.length, `the whole line is key=value pairs: ${line}`);
  return out;
}

const kStamp = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

describe('log lines', { timeout: kTestTimeoutMs }, () => {
  test('key=value: every line parses, the start-up line names what is in force', async () => {
    const relay = await startRelay(['-max-conns', '321', '-max-phones', '3', '-max-new-per-sec', '0',
      '-metrics', '127.0.0.1:0']);
    const host = await openHost(relay, 'LOGLINES23');
    const phone = await openPhone(relay, 'LOGLINES23');
    await waitReceived(host, 1);
    // The phone leaves before its host, so the room's lines come in one order.
    phone.close(1000);
    await waitFor(() => roomEvents(relay).includes('room LOG\u2026 phone left (0 phones)'), 'the phone to leave');
    host.close(1000);
    await waitFor(() => roomEvents(relay).includes('room LOG\u2026 closed'), 'the room to close');
    await stopRelay(relay);
    const lines = relay.log().map(parseKeyValue);
    for (const l of lines) {
      assert.match(l.ts, kStamp);
      assert.ok(['info', 'warn', 'error'].includes(l.level), l.level);
      assert.ok(typeof l.msg === 'string' || typeof l.event === 'string', 'a msg or an event');
    }
    const start = lines[0];
    assert.equal(start.event, 'start');
    assert.match(start.version, /^\d+\.\d+\.\d+$/);
    assert.equal(start.listen, `http://127.0.0.1:${relay.port}`);
    assert.equal(start.tls, 'off');
    assert.match(start.metrics, /^127\.0\.0\.1:\d+$/);
    assert.equal(start.max_conns, '321');
    assert.equal(start.max_phones, '3');
    assert.equal(start.max_new_per_sec, '0');
    assert.equal(start.ping_period, '30000ms');
    assert.equal(start.msg, `verdalo-relay ${start.version} listening on http://127.0.0.1:${relay.port}`);
    assert.deepEqual(lines.slice(1, 4).map((l) => l.msg), ['room LOG\u2026 host joined',
      'room LOG\u2026 phone joined (1 phone)', 'room LOG\u2026 phone left (0 phones)']);
    assert.ok(!relay.stderr.includes('LOGLINES23'));
    const ends = lines.filter((l) => l.event === 'stop' || l.event === 'stopped').map((l) => l.event);
    assert.deepEqual(ends, ['stop', 'stopped']);
  });

  test('-log-format json: one JSON object per line', async () => {
    const relay = await startRelay(['-log-format', 'json']);
    const host = await openHost(relay, 'JSONLOG234');
    host.close(1000);
    await waitFor(() => relay.log().length >= 3, 'the room lines');
    await open(`ws://127.0.0.1:${relay.port}/ws?k=NOHOST2345&role=phone`).then((ws) => ws.close(), () => {});
    await waitFor(() => relay.log().some((l) => l.includes('"refused"')), 'the refusal line');
    await stopRelay(relay);
    const lines = relay.log().map((l) => JSON.parse(l));
    for (const l of lines) assert.match(l.ts, kStamp);
    const start = lines.find((l) => l.event === 'start');
    assert.equal(start.tls, 'off');
    assert.match(start.msg, /listening on http:\/\/127\.0\.0\.1:\d+$/);
    const room = lines.find((l) => /^room /.test(l.msg));
    assert.equal(room.msg, 'room JSO\u2026 host joined');
    assert.equal(room.event, 'room');
    assert.equal(room.room, 'JSO\u2026');
    // A refusal is fields, not key=value text inside msg.
    const { ts, ...refusal } = lines.find((l) => l.event === 'refused');
    assert.deepEqual(refusal, { level: 'info', event: 'refused', reason: 'no_host', peer: '127.0.0.1', room: 'NOH\u2026' });
  });

  test('an unknown -log-format or a bad -metrics address is a usage error', async () => {
    for (const args of [['-log-format', 'text'], ['-metrics', 'nowhere']]) {
      const code = await new Promise((resolve) => {
        execFile(kRelayBinary, args, (e) => resolve(e ? e.code : 0));
      });
      assert.equal(code, 2, args.join(' '));
    }
  });
});
