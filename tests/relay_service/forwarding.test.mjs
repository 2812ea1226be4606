// Rooms of the real verdalo-relay: every phone message reaches the room's host unchanged, with
// its frame type, in order; a phone's arrival is announced to the host; a live host keeps its
// room against a second host, a silent one gives it up; a phone cannot open a room; messages
// while no host is present are dropped; phones get nothing but control frames; rooms end with
// their last connection; the log tells room events and nothing more.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  joined, kJoined, kRoomyArgs, kTestTimeoutMs, open, openHost, openPhone, refused, refusals, roomEvents,
  roomURL, send, startRelay, stopRelay, texts, waitFor, waitReceived,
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
  assert.deepEqual(t.slice(0, 2), [joined(1), joined(2)]);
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
    // A marker from each phone arrives after what it sent before: nothing else came in between.
    await send(p1, 'marker');
    await send(p2, 'marker');
    await waitReceived(h1, 3);
    await waitReceived(h2, 3);
    assert.deepEqual(texts(h1), [kJoined, 'one', 'marker']);
    assert.deepEqual(texts(h2), [kJoined, 'two', 'marker']);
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
  test('a second host of a room whose host is alive is refused with 409; the first keeps the room', async () => {
    const first = await openHost(relay, 'KEEPROOM23');
    const phone = await openPhone(relay, 'KEEPROOM23');
    await waitReceived(first, 1);
    for (let i = 0; i < 3; i++) {
      const e = await refused(roomURL(relay, 'KEEPROOM23', 'host'));
      assert.equal(e.status, 409);
      assert.equal(e.body, 'room has a live host\n');
    }
    await send(phone, 'still-mine');
    await waitReceived(first, 2);
    assert.deepEqual(texts(first), [kJoined, 'still-mine']);
    assert.equal(first.readyState, 1, 'the live host is never closed');
    await waitFor(() => refusals(relay).some((l) => l.startsWith('event=refused reason=takeover peer=127.0.0.1 room=KEE\u2026')),
      'a refusal line naming the peer');

    // Once it has left, the next host takes the room, and the phone that stayed reaches it.
    first.close(1000);
    await first.closed;
    const next = await openHost(relay, 'KEEPROOM23');
    await send(phone, 'to-next');
    await waitReceived(next, 1);
    assert.deepEqual(texts(next), ['to-next'], 'a host that arrives later gets no join notice');
    for (const ws of [phone, next]) ws.close(1000);
  });

  test('a host that answers no ping gives its room up to the next host once probed', async () => {
    const silent = await open(roomURL(relay, 'SILENT2345', 'host'), { autoPong: false });
    const phone = await openPhone(relay, 'SILENT2345');
    await waitReceived(silent, 1);
    // The first attempt finds the host heard from recently: refused, and the host is probed.
    assert.equal((await refused(roomURL(relay, 'SILENT2345', 'host'))).status, 409);
    await waitFor(() => roomEvents(relay).includes('room SIL\u2026 host dropped: no answer to probe'),
      'the silent host to be dropped');
    const { code } = await silent.closed;
    assert.equal(code, 1006, 'a silent host is cut without a close frame');
    const next = await openHost(relay, 'SILENT2345');
    await send(phone, 'to-next');
    await waitReceived(next, 1);
    assert.deepEqual(texts(next), ['to-next']);
    for (const ws of [phone, next]) ws.close(1000);
  });

  test('a phone for a room with no host is refused with 404 and opens no room', async () => {
    const e = await refused(roomURL(relay, 'NOHOST2345', 'phone'));
    assert.equal(e.status, 404);
    assert.equal(e.body, 'no host in this room\n');
    assert.ok(!roomEvents(relay).some((l) => l.startsWith('room NOH')), 'no room was made');
  });

  test('phone messages while the host is away are dropped, not kept for a later host', async () => {
    const host = await openHost(relay, 'AWAYHOST23');
    const phone = await openPhone(relay, 'AWAYHOST23');
    await waitReceived(host, 1);
    // The host leaves; the phone stays connected, and what it sends meanwhile is dropped.
    host.close(1000);
    await host.closed;
    await waitFor(() => roomEvents(relay).includes('room AWA\u2026 host left'), 'the host to leave');
    for (let i = 0; i < 50; i++) await send(phone, `lost${i}`);
    // The relay answers a ping only after it has read what came before: then every lost
    // message has been handled while the room had no host.
    const pongs = phone.pongs;
    phone.ping();
    await waitFor(() => phone.pongs > pongs, 'the relay to read all the phone sent');
    const again = await openHost(relay, 'AWAYHOST23');
    await send(phone, 'kept-again');
    await waitReceived(again, 1);
    // A marker sent after the first message arrives after it: nothing else came in between.
    await send(phone, 'marker');
    await waitReceived(again, 2);
    assert.deepEqual(texts(again), ['kept-again', 'marker']);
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
    await send(phone, 'marker');
    await waitReceived(host, 3);
    assert.equal(phone.received.length, 0);
    assert.deepEqual(texts(host), [kJoined, 'after', 'marker']);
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
    await refused(roomURL(relay, k, 'host'));  // a second host while this one is alive
    host.close(1000);
    await host.closed;
    await waitFor(() => mine().includes('room LOG\u2026 host left'), 'the host to leave');
    const host2 = await openHost(relay, k);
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
      'room LOG\u2026 host left',
      'room LOG\u2026 host joined',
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
    const h = await openHost(relay, 'AGAIN23456');
    h.close(1000);
    await h.closed;
    await waitFor(() => roomEvents(relay).includes('room AGA\u2026 closed'), 'the room to close');
    const host = await openHost(relay, 'AGAIN23456');
    const p2 = await openPhone(relay, 'AGAIN23456');
    await waitReceived(host, 1);
    assert.deepEqual(texts(host), [kJoined]);
    host.close(1000);
    p2.close(1000);
  });
});
