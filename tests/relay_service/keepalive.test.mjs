// Keep-alive of the real verdalo-relay with a shortened period: every connection is pinged; a
// host also gets unsolicited pongs, so a host that sends no pings keeps its link; pings are
// answered with pongs; a connection that stays silent is dropped.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  kRoomyArgs, kTestTimeoutMs, openHost, openPhone, roomEvents, sleep, startRelay, stopRelay, waitFor,
} from './lib/relay.mjs';

const kPeriodMs = 200;
const kSilenceMs = 1500;

let relay;
before(async () => {
  relay = await startRelay([...kRoomyArgs, '-ping-period', `${kPeriodMs}ms`,
    '-silence-timeout', `${kSilenceMs}ms`]);
});
after(async () => { await stopRelay(relay); });

describe('keep-alive', { timeout: kTestTimeoutMs }, () => {
  test('a host that answers pings but never pings stays, and gets pings and pongs', async () => {
    const host = await openHost(relay, 'KEEPHOST23');
    const phone = await openPhone(relay, 'KEEPHOST23');
    await sleep(4 * kSilenceMs);
    assert.equal(host.readyState, 1, 'the host is still connected');
    assert.equal(phone.readyState, 1, 'the phone is still connected');
    assert.ok(host.pings >= 3, `host pings: ${host.pings}`);
    assert.ok(host.pongs >= 3, `unsolicited host pongs: ${host.pongs}`);
    assert.ok(phone.pings >= 3, `phone pings: ${phone.pings}`);
    assert.equal(phone.pongs, 0, 'a phone gets no unsolicited pong');
    assert.equal(phone.received.length, 0, 'a phone gets no data message');
    host.close(1000);
    phone.close(1000);
  });

  test('a ping is answered with a pong carrying the same payload', async () => {
    const host = await openHost(relay, 'PINGPONG23');  // a phone finds a room only while it has a host
    const phone = await openPhone(relay, 'PINGPONG23');
    const payload = await new Promise((resolve) => {
      phone.once('pong', (data) => resolve(data.toString()));
      phone.ping('are-you-there');
    });
    assert.equal(payload, 'are-you-there');
    phone.close(1000);
    host.close(1000);
  });

  for (const role of ['host', 'phone']) {
    test(`a ${role} that stays silent (no pongs) is dropped`, async () => {
      const k = role === 'host' ? 'MUTEHOST23' : 'MUTEPHONE2';
      const opener = role === 'host' ? openHost : openPhone;
      const host = role === 'phone' ? await openHost(relay, k) : null;
      const ws = await opener(relay, k, { autoPong: false });
      const { code } = await ws.closed;
      assert.equal(code, 1006, 'cut without a close frame');
      assert.ok(ws.pings >= 1);
      if (role === 'host') {
        await waitFor(() => roomEvents(relay).includes('room MUT\u2026 host dropped: silent'), 'the log line');
      }
      host?.close(1000);
    });
  }
});
