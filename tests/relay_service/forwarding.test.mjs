// Rooms of the real verdalo-relay: every phone message reaches the room's host unchanged, with
// its frame type, in order; a phone's arrival is announced to the host; a newer host replaces an
// older one; messages while no host is present are dropped; phones get nothing but control
// frames; rooms end with their last connection; the log tells room events and nothing more.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  kJoined, kRoomyArgs, kTestTimeoutMs, openHost, openPhone, roomEvents, send, sleep, startRelay,
  stopRelay, texts, waitFor, waitReceived,
} from './lib/relay.mjs';

let relay;
before(async () => { relay = await startRelay(kRoomyArgs); });
after(async () => { await stopRelay(relay); });

/** 3000 messages from one phone, sent without waiting, reach the host whole and in order. */
async function burstArrivesInOrder(relay, room) {
  const host = await openHost(relay, room);
  const phone = await openPhone(relay, room);
  await waitReceived(host, 1, 'the join notice');
  assert.deepEqual(texts(host), [kJoined]);
  assert.equal(host.received[0].binary, false);

  // 3000 messages sent without waiting, every third binary, some with bytes that are not UTF-8.
  const sent = [];
  for (let i = 0; i < 3000; i++) {
    const binary = i % 3 === 2;
    const data = binary ? Buffer.from([0xff, 0x00, i & 0xff, (i >> 8) & 0xff, 0xfe])
      : Buffer.from(JSON.stringify({ t: 'move', dx: i, dy: -i, s: 'é<>&'.repeat(i % 7) }));
    sent.push({ data, binary });
    phone.send(data, { binary });
  }
  await waitReceived(host, 1 + sent.length, 'every message of the burst');
  const got = host.received.slice(1);
  assert.equal(got.length, sent.length);
  for (let i = 0; i < sent.length; i++) {
    assert.equal(got[i].binary, sent[i].binary, `frame type of message ${i}`);
    assert.ok(got[i].data.equals(sent[i].data), `bytes of message ${i}`);
  }
  assert.equal(phone.received.length, 0, 'the phone gets no data message');
  phone.close(1000);
  host.close(1000);
  await Promise.all([phone.closed, host.closed]);
}

/** Two phones of one room, sending at once: each one's messages keep their order. */
async function twoPhonesKeepTheirOrder(relay, room) {
  const host = await openHost(relay, room);
  const a = await openPhone(relay, room);
  const b = await openPhone(relay, room);
  await waitReceived(host, 2, 'two join notices');
  for (let i = 0; i < 500; i++) {
    a.send(`a${i}`);
    b.send(`b${i}`);
  }
  await waitReceived(host, 1002, 'both phones\' messages');
  const t = texts(host);
  assert.deepEqual(t.slice(0, 2), [kJoined, kJoined]);
  assert.deepEqual(t.filter((s) => s.startsWith('a')), [...Array(500).keys()].map((i) => `a${i}`));
  assert.deepEqual(t.filter((s) => s.startsWith('b')), [...Array(500).keys()].map((i) => `b${i}`));
  for (const ws of [a, b, host]) ws.close(1000);
}

describe('forwarding', { timeout: kTestTimeoutMs }, () => {
  test('a burst of text and binary messages arrives complete, unchanged and in order', async () => {
    await burstArrivesInOrder(relay, 'BURST23456');
  });

  test('two phones interleave, each in its own order, each announced once', async () => {
    await twoPhonesKeepTheirOrder(relay, 'TWOPHONES2');
  });

  test('rooms are kept apart by k', async () => {
    const h1 = await openHost(relay, 'ROOMONE234');
    const h2 = await openHost(relay, 'ROOMTWO234');
    const p1 = await openPhone(relay, 'ROOMONE234');
    const p2 = await openPhone(relay, 'ROOMTWO234');
    await send(p1, 'one');
    await send(p2, 'two');
    await waitReceived(h1, 2);
    await waitReceived(h2, 2);
    await sleep(200);
    assert.deepEqual(texts(h1), [kJoined, 'one']);
    assert.deepEqual(texts(h2), [kJoined, 'two']);
    for (const ws of [h1, h2, p1, p2]) ws.close(1000);
  });
});

// Several threads hand messages between a phone's thread and its host's: order must hold there too.
describe('forwarding with -threads 2', { timeout: kTestTimeoutMs }, () => {
  let busy;
  before(async () => { busy = await startRelay([...kRoomyArgs, '-threads', '2']); });
  after(async () => { await stopRelay(busy); });

  test('a burst arrives complete, unchanged and in order', async () => {
    await burstArrivesInOrder(busy, 'THREADS234');
  });

  test('two phones interleave, each in its own order', async () => {
    await twoPhonesKeepTheirOrder(busy, 'THREADSTWO');
  });
});

describe('hosts', { timeout: kTestTimeoutMs }, () => {
  test('a newer host replaces the older, whose connection is closed; phones stay', async () => {
    const old = await openHost(relay, 'REPLACE234');
    const phone = await openPhone(relay, 'REPLACE234');
    await waitReceived(old, 1);
    await send(phone, 'to-old');
    await waitReceived(old, 2);

    const newer = await openHost(relay, 'REPLACE234');
    const { code, reason } = await old.closed;
    assert.equal(code, 4000);
    assert.equal(reason, 'replaced');
    await send(phone, 'to-new');
    await waitReceived(newer, 1);
    assert.deepEqual(texts(old), [kJoined, 'to-old']);
    assert.deepEqual(texts(newer), ['to-new'], 'a host that arrives later gets no join notice');

    // A second phone is announced to the newer host only.
    const phone2 = await openPhone(relay, 'REPLACE234');
    await waitReceived(newer, 2);
    assert.deepEqual(texts(newer), ['to-new', kJoined]);
    for (const ws of [phone, phone2, newer]) ws.close(1000);
  });

  test('phone messages while no host is present are dropped, not kept for a later host', async () => {
    const phone = await openPhone(relay, 'NOHOST2345');
    for (let i = 0; i < 50; i++) await send(phone, `lost${i}`);
    await sleep(300);
    const host = await openHost(relay, 'NOHOST2345');
    await send(phone, 'kept');
    await waitReceived(host, 1);
    await sleep(300);
    assert.deepEqual(texts(host), ['kept']);

    // The host leaves; the phone stays connected, and what it sends meanwhile is dropped too.
    host.close(1000);
    await host.closed;
    await waitFor(() => roomEvents(relay).includes('room NOH\u2026 host left'), 'the host to leave');
    await send(phone, 'lost-again');
    const again = await openHost(relay, 'NOHOST2345');
    await send(phone, 'kept-again');
    await waitReceived(again, 1);
    await sleep(300);
    assert.deepEqual(texts(again), ['kept-again']);
    assert.equal(phone.readyState, 1, 'the phone was never disconnected');
    phone.close(1000);
    again.close(1000);
  });

  test('a host\'s own data messages go nowhere', async () => {
    const host = await openHost(relay, 'HOSTSAYS23');
    const phone = await openPhone(relay, 'HOSTSAYS23');
    await waitReceived(host, 1);
    await send(host, '{"t":"click"}');
    await send(phone, 'after');
    await waitReceived(host, 2);
    await sleep(300);
    assert.equal(phone.received.length, 0);
    assert.deepEqual(texts(host), [kJoined, 'after']);
    phone.close(1000);
    host.close(1000);
  });
});

describe('room log', { timeout: kTestTimeoutMs }, () => {
  test('one line per room event, with a three-character prefix of the code and no contents', async () => {
    const k = 'LOGROOM7QK';
    const mine = () => roomEvents(relay).filter((l) => l.startsWith('room LOG'));
    const host = await openHost(relay, k);
    const p1 = await openPhone(relay, k);
    const p2 = await openPhone(relay, k);
    await waitReceived(host, 2);
    await send(p1, '{"t":"key","text":"secret-words"}');
    await waitReceived(host, 3);
    const host2 = await openHost(relay, k);
    await host.closed;
    p1.close(1000);
    await p1.closed;
    await waitFor(() => mine().some((l) => l.includes('(1 phone)')), 'phone left');
    p2.close(1000);
    await waitFor(() => mine().some((l) => l.includes('(0 phones)')), 'last phone left');
    host2.close(1000);
    await waitFor(() => mine().includes('room LOG\u2026 closed'), 'room closed');
    assert.deepEqual(mine(), [
      'room LOG\u2026 host joined',
      'room LOG\u2026 phone joined (1 phone)',
      'room LOG\u2026 phone joined (2 phones)',
      'room LOG\u2026 host replaced',
      'room LOG\u2026 phone left (1 phone)',
      'room LOG\u2026 phone left (0 phones)',
      'room LOG\u2026 host left',
      'room LOG\u2026 closed',
    ]);
    assert.ok(!relay.stderr.includes(k), 'the whole room code is never logged');
    assert.ok(!relay.stderr.includes('secret-words'), 'message contents are never logged');
    // Every line starts with its UTC timestamp and level.
    for (const l of relay.log()) assert.match(l, /^ts=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z level=(info|warn|error) /);
  });

  test('a room opened again after it closed starts fresh', async () => {
    const p = await openPhone(relay, 'AGAIN23456');
    p.close(1000);
    await p.closed;
    await waitFor(() => roomEvents(relay).includes('room AGA\u2026 closed'), 'the room to close');
    const host = await openHost(relay, 'AGAIN23456');
    const p2 = await openPhone(relay, 'AGAIN23456');
    await waitReceived(host, 1);
    assert.deepEqual(texts(host), [kJoined]);
    host.close(1000);
    p2.close(1000);
  });
});
