'use strict';
// Remote mode end to end: the phone page loaded from the real verdalo-relay drives the real
// verdalo, which dialled the relay as the room's host; input is read back from the trace player,
// and the host page shows the relay link come and go.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { launchBrowser } = require('./harness');
const {
  BINARY, RELAY_BINARY, MOUSE, CLICK, startTracedVerdalo, stopTracedVerdalo, traceLines,
  recordsOf: recordsOn, waitReleased, twoPagesTakeBack,
} = require('./e2e_steps');
const { stopProcess } = require('../lib/process');
const { waitFor } = require('../lib/wait');
const { skipOption } = require('../lib/ci_skip');

const SKIP = skipOption([BINARY, RELAY_BINARY].every((f) => fs.existsSync(f))
  ? false : `needs ${BINARY} and ${RELAY_BINARY} (set VERDALO_BINARY, VERDALO_RELAY_BINARY)`);

/** The relay suites' helper (an ES module). */
const relayLib = () => import('../relay_service/lib/relay.mjs');

let relay;
let relayPort;
let prog;
let browser;
let hostURL;
let remoteURL;

/** Starts verdalo-relay on 127.0.0.1 (port 0: any free port) and resolves with its port. */
async function startRelay(port = 0) {
  relay = await (await relayLib()).startRelay([], { listen: `127.0.0.1:${port}` });
  return relay.port;
}

/** Ends the relay at once, as a crash would: its links drop without a close. */
const stopRelay = () => stopProcess(relay);

/** How many phones have left a room so far, by the relay's log. */
async function phonesLeft() {
  return (await relayLib()).roomEvents(relay).filter((l) => / phone left /.test(l)).length;
}

before(async () => {
  if (SKIP) return;
  relayPort = await startRelay();
  prog = await startTracedVerdalo(['-remote', '-relay', `ws://127.0.0.1:${relayPort}`]);
  hostURL = prog.localURL;
  remoteURL = prog.remoteURL;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stopTracedVerdalo(prog);
  await stopRelay();
});

/**
 * The records that touches on a fresh phone page produce, fenced by the back button. A phone
 * leaving the room does not end the relay link, so its end releases nothing: once the relay has
 * seen it leave, the trace must still be as it was.
 */
async function recordsOf(touches) {
  const left = await phonesLeft();
  return recordsOn(browser, remoteURL, prog.traceFile, touches, async (before) => {
    await waitFor(async () => (await phonesLeft()) > left, 'the relay to see the phone leave', 10000);
    assert.equal(traceLines(prog.traceFile).length, before, 'nothing at a phone\'s end');
  });
}

/** One slide of 10 CSS px to the right: a single relative move. */
async function slide(phone) {
  await phone.down(1, 100, 300);
  await phone.wait(20);
  await phone.move({ 1: [110, 300] });
  await phone.up(1);
}

test('the remote pairing address is the relay\'s phone page for this room', { skip: SKIP }, () => {
  assert.match(remoteURL, new RegExp(`^http://127\\.0\\.0\\.1:${relayPort}/phone/\\?k=[2-9A-HJ-NP-Z]{10}$`));
});

test('a phone on the relay taps and slides; each new phone re-reads the pointer', { skip: SKIP }, async () => {
  // The link is up before any phone: the host page says so.
  const host = await browser.newPage({ locale: 'zh-CN' });
  await host.goto(hostURL);
  await waitFor(async () => (await host.textContent('#remoteStatus')).startsWith('远程已连接'),
    'host page showing the relay link', 10000);
  await host.close();

  const tap = await recordsOf(async (phone) => {
    await phone.down(1, 100, 300);
    await phone.wait(100);
    await phone.up(1);
  });
  assert.deepEqual(tap, CLICK);

  // Two phones one after the other make the same slide. The trace's pointer stays at 960,540, so
  // the second phone's records equal the first's only if its phone_joined re-read the pointer;
  // without the re-read its virtual cursor would go on from where the first one left it.
  const first = await recordsOf(slide);
  const second = await recordsOf(slide);
  assert.equal(first.length, 1);
  const rec = Buffer.from(first[0], 'hex');
  assert.equal(rec.readUInt32LE(20), MOUSE.MOVE_ABSOLUTE);
  assert.ok(rec.readInt32LE(8) > Math.floor(960 * 65535 / 1920), 'moved right of the pointer');
  assert.deepEqual(second, first);
});

test('two pages on the relay: the newer keeps the PC, the older waits for take-back, and take-back works both ways', { skip: SKIP }, async () => {
  await twoPagesTakeBack(browser, remoteURL, async (pages) => {
    await pages();
    // Every page's channel has left the room: the relay's last word on it is its last phone leaving.
    const lastEvent = async () => (await relayLib()).roomEvents(relay).at(-1);
    await waitFor(async () => (await lastEvent())?.endsWith(' phone left (0 phones)'), 'the room to be left by every page', 10000);
  });
});

test('the host page follows the relay link going down and coming back', { skip: SKIP }, async () => {
  const host = await browser.newPage({ locale: 'zh-CN' });
  await host.goto(hostURL);
  const state = async () => (await host.getAttribute('#remoteStatus', 'class')) || '';
  await waitFor(async () => (await state()) === 'status on', 'link up on the host page', 10000);

  const before = traceLines(prog.traceFile).length;
  await stopRelay();
  await waitFor(async () => (await state()) === 'status off', 'link down on the host page', 10000);
  // The link's end releases both buttons.
  await waitReleased(prog.traceFile, before, 'buttons released when the link ended');

  // The relay comes back on the same port; the program dials again after its pause.
  await startRelay(relayPort);
  await waitFor(async () => (await state()) === 'status on', 'link up again on the host page', 15000);
  const tap = await recordsOf(async (phone) => {
    await phone.down(1, 100, 300);
    await phone.wait(100);
    await phone.up(1);
  });
  assert.deepEqual(tap, CLICK);
  await host.close();
});
