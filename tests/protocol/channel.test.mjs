// The phone control channel of the real program, driven by an independent WebSocket client and
// read back from the trace player: messages become the exact input records in arrival order,
// text and binary frames alike; a newer phone replaces an older one; close codes are echoed;
// protocol violations get 1002; both buttons are released whenever a phone leaves.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import WebSocket from 'ws';

import {
  kTestTimeoutMs, clientFrame, F, kReleaseBoth, keyboard, keyTap, moveTo, mouse, openPhone, rawHandshake,
  readServerFrames, sendFrame, sleep, startTracedProgram, status, stopTracedProgram, traceLines, unitTap,
  upgradeHeaders, waitConnected, waitFor, waitTraceLines, wsURL,
} from './lib/phone.mjs';

let p;
before(async () => { p = await startTracedProgram(); });
after(async () => { await stopTracedProgram(p); });

const VK = { TAB: 9, BACK: 8, CONTROL: 0x11, MENU: 0x12, SHIFT: 0x10, LWIN: 0x5b, D: 68 };
const down = (vk) => keyboard({ vk });
const up = (vk) => keyboard({ vk, flags: F.KEYUP });
const click = [mouse({ flags: F.LEFTDOWN }), mouse({ flags: F.LEFTUP })];

// The trace player's pointer follows the moves, as a real one does: these two moves first put it
// into the top left corner, then at (100, 100), so every connection below starts from there.
const kHome = ['{"t":"move","dx":-1e9,"dy":-1e9}', '{"t":"move","dx":100,"dy":100}'];

/**
 * Opens a phone, puts the pointer at (100, 100), sends `messages` in order (text or binary
 * frames), closes with 1000 and waits until the program shows no phone. Returns the trace lines
 * that the messages added.
 */
async function runPhone(messages, { binary = false } = {}) {
  const start = traceLines(p.trace).length;
  const ws = await openPhone(wsURL(p.port, p.token));
  for (const m of kHome) await sendFrame(ws, m, binary);
  const homed = await waitTraceLines(p.trace, start + kHome.length);
  assert.deepEqual(homed.slice(start), [moveTo(0, 0), moveTo(100, 100)]);
  const before = start + kHome.length;
  for (const m of messages) await sendFrame(ws, m, binary);
  ws.close(1000);
  const { code } = await ws.closed;
  assert.equal(code, 1000);
  assert.deepEqual(ws.received, [], 'the program never sends a data message');
  await waitConnected(p.port, false);
  return traceLines(p.trace).slice(before);
}

// [what, messages sent on one connection, records they must give]. The trace reports the pointer
// at (100, 100) on a 1920 x 1080 desktop, so every connection starts its virtual cursor there.
const kCases = [
  // 110 * 65535 / 1920 = 3754.6 and 100 * 65535 / 1080 = 6068.05, truncated.
  ['move (10, 0)', ['{"t":"move","dx":10,"dy":0}'],
    ['0000000000000000aa0e0000b417000000000000' + '01c00000' + '0'.repeat(32)]],
  ['move (10, -5)', ['{"t":"move","dx":10,"dy":-5}'], [moveTo(110, 95)]],
  ['four half-pixel moves accumulate', Array(4).fill('{"t":"move","dx":0.5}'),
    [moveTo(100, 100), moveTo(101, 100), moveTo(101, 100), moveTo(102, 100)]],
  ['a move past the edge stops the virtual cursor at the edge', ['{"t":"move","dx":5000,"dy":-500}',
    '{"t":"move","dx":-100}'], [moveTo(1919, 0), moveTo(1819, 0)]],
  ['three slides 1900 px past the left edge, then 100 px right in ten steps: the pointer moves at once',
    ['{"t":"move","dx":-700}', '{"t":"move","dx":-700}', '{"t":"move","dx":-600}',
      ...Array(10).fill('{"t":"move","dx":10}')],
    [moveTo(0, 100), moveTo(0, 100), moveTo(0, 100),
      ...Array.from({ length: 10 }, (_, i) => moveTo(10 * (i + 1), 100))]],
  ['a move without deltas', ['{"t":"move"}'], [moveTo(100, 100)]],
  ['fractional moves truncate toward zero', ['{"t":"move","dx":-100.5,"dy":3.99}'], [moveTo(0, 103)]],
  ['click', ['{"t":"click"}'], click],
  ['rclick', ['{"t":"rclick"}'], [mouse({ flags: F.RIGHTDOWN }), mouse({ flags: F.RIGHTUP })]],
  ['dbl', ['{"t":"dbl"}'], [...click, ...click]],
  ['mclick', ['{"t":"mclick"}'], [mouse({ flags: F.MIDDLEDOWN }), mouse({ flags: F.MIDDLEUP })]],
  ['down, move, up: a drag in order', ['{"t":"down"}', '{"t":"move","dx":3,"dy":4}', '{"t":"up"}'],
    [mouse({ flags: F.LEFTDOWN }), moveTo(103, 104), mouse({ flags: F.LEFTUP })]],
  ['rdown, then rup', ['{"t":"rdown"}', '{"t":"rup"}'],
    [mouse({ flags: F.RIGHTDOWN }), mouse({ flags: F.RIGHTUP })]],
  // -60 in two's complement is c4ffffff.
  ['wheel dy 10', ['{"t":"wheel","dy":10}'],
    ['0000000000000000' + '00000000' + '00000000' + 'c4ffffff' + '00080000' + '0'.repeat(32)]],
  ['wheel dy -10 dx 3: vertical, then horizontal', ['{"t":"wheel","dy":-10,"dx":3}'],
    [mouse({ flags: F.WHEEL, data: 60 }), mouse({ flags: F.HWHEEL, data: 18 })]],
  ['wheel dy 1000 is bounded', ['{"t":"wheel","dy":1000}'], [mouse({ flags: F.WHEEL, data: -2000 })]],
  ['wheel without deltas', ['{"t":"wheel"}'], []],
  ['zoom dx 1', ['{"t":"zoom","dx":1}'],
    [down(VK.CONTROL), mouse({ flags: F.WHEEL, data: 120 }), up(VK.CONTROL)]],
  ['zoom dx -1', ['{"t":"zoom","dx":-1}'],
    [down(VK.CONTROL), mouse({ flags: F.WHEEL, data: -120 }), up(VK.CONTROL)]],
  ['key text with an accent and an emoji', ['{"t":"key","text":"hé😀"}'],
    [...unitTap(0x68), ...unitTap(0xe9), keyboard({ scan: 0xd83d, flags: F.UNICODE }),
      keyboard({ scan: 0xde00, flags: F.UNICODE }), keyboard({ scan: 0xd83d, flags: F.UNICODE | F.KEYUP }),
      keyboard({ scan: 0xde00, flags: F.UNICODE | F.KEYUP })]],
  ['key text with escapes', ['{"t":"key","text":"a\\n\\u00e9"}'],
    [...unitTap(0x61), ...unitTap(0x0a), ...unitTap(0xe9)]],
  ['key with empty text', ['{"t":"key","text":""}'], []],
  ['vk 8', ['{"t":"vk","code":8}'], keyTap(VK.BACK)],
  ['vk 0', ['{"t":"vk","code":0}'], []],
  ['combo nextapp', ['{"t":"combo","name":"nextapp"}'],
    [down(VK.MENU), ...keyTap(VK.TAB), up(VK.MENU)]],
  ['combo prevapp', ['{"t":"combo","name":"prevapp"}'],
    [down(VK.MENU), down(VK.SHIFT), ...keyTap(VK.TAB), up(VK.MENU), up(VK.SHIFT)]],
  ['combo taskview', ['{"t":"combo","name":"taskview"}'], [down(VK.LWIN), ...keyTap(VK.TAB), up(VK.LWIN)]],
  ['combo showdesktop', ['{"t":"combo","name":"showdesktop"}'], [down(VK.LWIN), ...keyTap(VK.D), up(VK.LWIN)]],
  ['combo names are case-sensitive', ['{"t":"combo","name":"NextApp"}'], []],
  ['key T in upper case', ['{"T":"click"}'], click],
  ['unknown keys are ignored', ['{"t":"click","extra":[1,{"a":null}]}'], click],
  ['a null after a value changes nothing', ['{"t":"click","T":null}', '{"t":"move","dx":5,"dx":null}'],
    [...click, moveTo(105, 100)]],
  ['phone_joined moves nothing', ['{"t":"phone_joined"}'], []],
  ['white space around the value', [' \n{"t":"click"}\t '], click],
  // Invalid messages are dropped whole; the valid one behind them still counts.
  ['invalid messages give nothing', ['{"t":"click","dx":"1"}', '[{"t":"click"}]', '{"t":"click"}x',
    '\ufeff{"t":"click"}', '{"t":"vk","code":8.0}', '{"t":"vk","code":8e0}', '{"t":"vk","code":65536}',
    '{"t":"vk","code":-1}', '{"t":"click"', 'click', '', 'null', '{"t":"Move","dx":5}',
    '{"t":"move ","dx":5}', '{"t":"key","text":7}', '{"t":"mclick"}'],
  [mouse({ flags: F.MIDDLEDOWN }), mouse({ flags: F.MIDDLEUP })]],
];

for (const binary of [false, true]) {
  describe(`messages in ${binary ? 'binary' : 'text'} frames become input records`, () => {
    for (const [what, messages, records] of kCases) {
      test(what, { timeout: kTestTimeoutMs }, async () => {
        const lines = await runPhone(messages, { binary });
        assert.deepEqual(lines, [...records, ...kReleaseBoth]);
      });
    }
  });
}

describe('message framing and size', () => {
  test('a message in three fragments is dispatched whole', { timeout: kTestTimeoutMs }, async () => {
    const before = traceLines(p.trace).length;
    const ws = await openPhone(wsURL(p.port, p.token));
    const part = (data, fin) => new Promise((resolve, reject) => {
      ws.send(data, { fin, binary: false }, (e) => (e ? reject(e) : resolve()));
    });
    await part('{"t":"wh', false);
    await part('eel","dy"', false);
    await part(':-10}', true);
    ws.close(1000);
    await ws.closed;
    await waitConnected(p.port, false);
    assert.deepEqual(traceLines(p.trace).slice(before),
      [mouse({ flags: F.WHEEL, data: 60 }), ...kReleaseBoth]);
  });

  test('a message of 200 KiB is accepted', { timeout: kTestTimeoutMs }, async () => {
    const pad = 'x'.repeat(200 * 1024);
    const lines = await runPhone([`{"t":"key","pad":"${pad}","text":"ok"}`]);
    assert.deepEqual(lines, [...unitTap(0x6f), ...unitTap(0x6b), ...kReleaseBoth]);
  });

  test('a message above the 1 MiB limit ends the channel with close code 1009', { timeout: kTestTimeoutMs }, async () => {
    // Only the head of the frame is sent: the length alone must be refused, and no unread
    // payload is left behind to turn the program's close into a reset.
    const before = traceLines(p.trace).length;
    const r = await rawHandshake(p.port, { target: `/ws?k=${p.token}`, headers: upgradeHeaders() });
    assert.equal(r.status, 101);
    try {
      const head = Buffer.alloc(14);
      head[0] = 0x81;  // FIN, text
      head[1] = 0x80 | 127;  // masked, 64-bit length follows
      head.writeBigUInt64BE(BigInt(1024 * 1024 + 1), 2);
      head.set([1, 2, 3, 4], 10);  // the mask
      const frames = readServerFrames(r.socket, r.rest);
      r.socket.write(Buffer.concat([head, Buffer.from('{"t"')]));
      const close = (await frames).frames.find((f) => f.opcode === 0x8);
      assert.ok(close, 'a close frame');
      assert.equal(close.payload.readUInt16BE(0), 1009);
    } finally {
      r.socket.destroy();
    }
    await waitConnected(p.port, false);
    assert.deepEqual(traceLines(p.trace).slice(before), kReleaseBoth);
  });

  test('a message of exactly 1 MiB is accepted', { timeout: kTestTimeoutMs }, async () => {
    const text = '{"t":"click","pad":"';
    const message = text + 'x'.repeat(1024 * 1024 - text.length - 2) + '"}';
    assert.equal(message.length, 1024 * 1024);
    const lines = await runPhone([message]);
    assert.deepEqual(lines, [...click, ...kReleaseBoth]);
  });
});

describe('one current phone', () => {
  test('a second phone replaces the first, which is closed with 4001 "replaced"', { timeout: kTestTimeoutMs }, async () => {
    const before = traceLines(p.trace).length;
    const first = await openPhone(wsURL(p.port, p.token));
    await waitConnected(p.port, true);
    const second = await openPhone(wsURL(p.port, p.token, '&role=phone'));
    // The program's close frame says why, so the phone page stays away until asked.
    const { code, reason } = await first.closed;
    assert.equal(code, 4001);
    assert.equal(reason.toString(), 'replaced');
    // The first channel's end releases both buttons and must not clear the second phone.
    await waitTraceLines(p.trace, before + 2);
    for (let i = 0; i < 5; i += 1) assert.equal((await status(p.port)).connected, true);
    await sendFrame(second, '{"t":"click"}', false);
    await waitTraceLines(p.trace, before + 4);
    assert.equal((await status(p.port)).connected, true);
    second.close(1000);
    assert.equal((await second.closed).code, 1000);
    await waitConnected(p.port, false);
    assert.deepEqual(traceLines(p.trace).slice(before), [...kReleaseBoth, ...click, ...kReleaseBoth]);
  });

  test('a replaced phone that keeps sending moves nothing once the newer phone is current', { timeout: kTestTimeoutMs }, async () => {
    const before = traceLines(p.trace).length;
    const first = await openPhone(wsURL(p.port, p.token));
    await waitConnected(p.port, true);
    // The first phone sends moves of one pixel right in bursts, without pause, so that many of
    // them are still waiting in the program's buffers when the second phone takes over.
    let sent = 0;
    const pump = (async () => {
      while (first.readyState === WebSocket.OPEN) {
        for (let i = 0; i < 50; i += 1) first.send('{"t":"move","dx":1}');
        sent += 50;
        await (first.bufferedAmount > 64 * 1024 ? sleep(5) : new Promise(setImmediate));
      }
    })();
    await waitTraceLines(p.trace, before + 200);
    // Taking over sets the virtual cursor to the pointer, which is where the first phone's last
    // move put it; the second phone's move of one pixel down is the first record on row 101.
    const second = await openPhone(wsURL(p.port, p.token));
    await sendFrame(second, '{"t":"move","dy":1}', false);
    assert.equal((await first.closed).code, 4001);
    await pump;
    const ours = () => traceLines(p.trace).slice(before);
    const isMove = (l) => l.startsWith('00000000') && l.slice(40, 48) === '01c00000';
    const isSecond = (l) => isMove(l) && l.slice(24, 32) === moveTo(0, 101).slice(24, 32);
    await waitFor(() => ours().some(isSecond), 'the second phone\'s move');
    second.close(1000);
    await second.closed;
    await waitConnected(p.port, false);
    const lines = ours();
    const moved = lines.filter(isMove);
    assert.ok(moved.length >= 200 && sent > moved.length, `${sent} sent, ${moved.length} moved`);
    const at = lines.findIndex(isSecond);
    // No move of the first phone came after the second phone's.
    assert.deepEqual(lines.slice(at + 1).filter(isMove), [], 'moves after the second phone\'s');
    // A move whose dispatch had begun before the takeover may still end after the pointer was
    // read, so the second phone may find the cursor one pixel further right than the last move.
    const pixelX = (l) => Math.ceil((Buffer.from(l.slice(16, 24), 'hex').readInt32LE(0) * 1920) / 65535);
    const lastOfFirst = lines.slice(0, at).filter(isMove).pop();
    const dx = pixelX(lines[at]) - pixelX(lastOfFirst);
    assert.ok(dx === 0 || dx === 1 || dx === -1, `the second phone's move landed ${dx} px from the first phone's last`);
  });

  test('a phone that comes back after being replaced replaces the newer one', { timeout: kTestTimeoutMs }, async () => {
    const before = traceLines(p.trace).length;
    const a = await openPhone(wsURL(p.port, p.token));
    const b = await openPhone(wsURL(p.port, p.token));
    assert.equal((await a.closed).code, 4001);
    const a2 = await openPhone(wsURL(p.port, p.token));
    assert.equal((await b.closed).code, 4001);
    assert.equal((await status(p.port)).connected, true);
    a2.terminate();
    await waitConnected(p.port, false);
    // Each of the three phones released both buttons when it left, and nothing else happened.
    await waitTraceLines(p.trace, before + 6);
    assert.deepEqual(traceLines(p.trace).slice(before), [...kReleaseBoth, ...kReleaseBoth, ...kReleaseBoth]);
  });
});

describe('leaving', () => {
  // [what, close arguments, close code the program answers with]
  const rows = [
    ['close 1000', [1000], 1000],
    ['close 1001', [1001], 1001],
    ['close 4001', [4001], 4001],
    ['close 4001 with a reason: the answer has none', [4001, 'going away now'], 4001],
    ['close 3999 with a reason', [3999, 'x'], 3999],
    // An empty close frame (no code) is answered with 1000 Normal Closure, not with an empty frame.
    ['an empty close frame', [], 1000],
  ];
  for (const [what, args, want] of rows) {
    test(`${what} is answered with code ${want} and no reason`, { timeout: kTestTimeoutMs }, async () => {
      const before = traceLines(p.trace).length;
      const ws = await openPhone(wsURL(p.port, p.token));
      ws.close(...args);
      const { code, reason } = await ws.closed;
      assert.equal(code, want);
      assert.equal(reason.length, 0);
      await waitConnected(p.port, false);
      assert.deepEqual(traceLines(p.trace).slice(before), kReleaseBoth);
    });
  }

  test('a phone gone mid-drag leaves with the left button, then the right one, released', { timeout: kTestTimeoutMs }, async () => {
    const before = traceLines(p.trace).length;
    const ws = await openPhone(wsURL(p.port, p.token));
    await sendFrame(ws, '{"t":"down"}', false);
    await sendFrame(ws, '{"t":"rdown"}', false);
    await waitTraceLines(p.trace, before + 2);
    assert.equal((await status(p.port)).connected, true);
    ws.terminate();  // the transport goes away: no close frame
    await waitConnected(p.port, false);
    assert.deepEqual(traceLines(p.trace).slice(before),
      [mouse({ flags: F.LEFTDOWN }), mouse({ flags: F.RIGHTDOWN }), ...kReleaseBoth]);
  });

  test('a ping from the phone is answered with a pong of the same payload', { timeout: kTestTimeoutMs }, async () => {
    const ws = await openPhone(wsURL(p.port, p.token));
    const pong = new Promise((r) => ws.once('pong', r));
    ws.ping(Buffer.from('are you there'));
    assert.equal((await pong).toString(), 'are you there');
    ws.close(1000);
    await ws.closed;
    await waitConnected(p.port, false);
  });
});

describe('invalid UTF-8', () => {
  test('in a text frame: close 1007 and nothing dispatched', { timeout: kTestTimeoutMs }, async () => {
    const before = traceLines(p.trace).length;
    const r = await rawHandshake(p.port, { target: `/ws?k=${p.token}`, headers: upgradeHeaders() });
    assert.equal(r.status, 101);
    try {
      await waitConnected(p.port, true);
      const frames = readServerFrames(r.socket, r.rest);
      const payload = Buffer.concat([Buffer.from('{"t":"key","text":"a'), Buffer.from([0xff]), Buffer.from('"}')]);
      r.socket.write(clientFrame({ opcode: 0x1, payload }));
      const close = (await frames).frames.find((f) => f.opcode === 0x8);
      assert.ok(close, 'a close frame');
      assert.equal(close.payload.readUInt16BE(0), 1007);
    } finally {
      r.socket.destroy();
    }
    await waitConnected(p.port, false);
    assert.deepEqual(traceLines(p.trace).slice(before), kReleaseBoth);
  });

  test('in a binary frame: the bytes become U+FFFD', { timeout: kTestTimeoutMs }, async () => {
    const payload = Buffer.concat([Buffer.from('{"t":"key","text":"a'), Buffer.from([0xff]), Buffer.from('"}')]);
    const lines = await runPhone([payload], { binary: true });
    assert.deepEqual(lines, [...unitTap(0x61), ...unitTap(0xfffd), ...kReleaseBoth]);
  });
});

describe('protocol violations', () => {
  const text = Buffer.from('{"t":"click"}');
  // [what, frame bytes]: each must get a close frame with 1002 and end the channel.
  const rows = [
    ['a frame with RSV1 set and no extension', clientFrame({ opcode: 0x1, payload: text, rsv: 4 })],
    ['an unmasked client frame', clientFrame({ opcode: 0x1, payload: text, masked: false })],
    ['a reserved opcode', clientFrame({ opcode: 0x3, payload: text })],
    ['a fragmented ping', clientFrame({ opcode: 0x9, payload: Buffer.from('p'), fin: false })],
    ['a continuation with no message begun', clientFrame({ opcode: 0x0, payload: text })],
  ];
  for (const [what, bytes] of rows) {
    test(`${what}: close 1002, nothing dispatched, buttons released`, { timeout: kTestTimeoutMs }, async () => {
      const before = traceLines(p.trace).length;
      const r = await rawHandshake(p.port, { target: `/ws?k=${p.token}`, headers: upgradeHeaders() });
      assert.equal(r.status, 101);
      try {
        await waitConnected(p.port, true);
        const frames = readServerFrames(r.socket, r.rest);
        r.socket.write(bytes);
        const { frames: got } = await frames;
        const close = got.find((f) => f.opcode === 0x8);
        assert.ok(close, `a close frame among ${JSON.stringify(got)}`);
        assert.equal(close.payload.readUInt16BE(0), 1002);
        assert.deepEqual(got.filter((f) => f.opcode !== 0x8 && f.opcode !== 0x9), [],
          'nothing but control frames');
      } finally {
        r.socket.destroy();
      }
      await waitConnected(p.port, false);
      assert.deepEqual(traceLines(p.trace).slice(before), kReleaseBoth);
    });
  }
});
