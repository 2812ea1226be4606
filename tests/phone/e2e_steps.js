'use strict';
// The steps both end-to-end suites share (the phone page served by verdalo itself, and the same
// page loaded from verdalo-relay): the real verdalo with its input written by the trace player,
// and the exact records that touches on a fresh phone page produce, fenced by the back button.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Phone, settle, CONNECTED_TEXT } = require('./harness');
const { mouseRecord, keyRecord } = require('./records');
const { sleep, waitFor } = require('../lib/wait');

const ROOT = path.resolve(__dirname, '..', '..');
/** The programs under test. */
const BINARY = process.env.VERDALO_BINARY || path.join(ROOT, 'build', 'verdalo');
const RELAY_BINARY = process.env.VERDALO_RELAY_BINARY || path.join(ROOT, 'build', 'verdalo-relay');

/** Mouse flags of the records the gestures make. */
const MOUSE = {
  LEFTDOWN: 0x0002, LEFTUP: 0x0004, RIGHTUP: 0x0010, WHEEL: 0x0800, HWHEEL: 0x1000,
  MOVE_ABSOLUTE: 0xc001,
};
const CLICK = [mouseRecord(MOUSE.LEFTDOWN), mouseRecord(MOUSE.LEFTUP)];
/** What the end of a control channel leaves: left button up, then right button up. */
const RELEASE = [mouseRecord(MOUSE.LEFTUP), mouseRecord(MOUSE.RIGHTUP)];
// The back button's Backspace: no gesture makes keyboard records, so it closes a batch.
const FENCE = [keyRecord(8, 0), keyRecord(8, 2)];

/** How long the program may take to write what a page sent, ms. */
const kTraceWaitMs = 10000;
/** How long the fence must stay the last thing in the trace, ms. */
const kSettleMs = 100;
/** The desktop and pointer the trace player reports. */
const TRACE_SCREEN = '0,0,1920,1080';
const TRACE_CURSOR = '960,540';

/** Two moves that put the pointer in the top left corner, then at 960,540. */
const HOME = ['{"t":"move","dx":-1e9,"dy":-1e9}', '{"t":"move","dx":960,"dy":540}'];

/** The system suites' program helper (an ES module). */
const programLib = () => import('../system/lib/program.mjs');

/**
 * Starts verdalo with `args` and its input traced to a fresh file, on a 1920×1080 desktop with
 * the pointer at 960,540. Resolves with the program (banner facts included) and `traceFile`.
 */
async function startTracedVerdalo(args = []) {
  const traceFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-e2e-')), 'trace.txt');
  const prog = await (await programLib()).startProgram(args, {
    env: { VERDALO_TRACE: traceFile, VERDALO_TRACE_SCREEN: TRACE_SCREEN, VERDALO_TRACE_CURSOR: TRACE_CURSOR },
  });
  prog.traceFile = traceFile;
  return prog;
}

/** Stops a program from startTracedVerdalo and removes its trace. */
async function stopTracedVerdalo(prog) {
  if (!prog) return;
  await (await programLib()).stopProgram(prog);
  fs.rmSync(path.dirname(prog.traceFile), { recursive: true, force: true });
}

/** The trace's records so far. */
function traceLines(traceFile) {
  if (!fs.existsSync(traceFile)) return [];
  return fs.readFileSync(traceFile, 'utf8').split('\n').filter((l) => l !== '');
}

/**
 * Opens a fresh phone page at `url`, waits until it is connected, runs `touches(phone)`, then
 * presses the back button as a fence and returns the records that the touches produced (the
 * fence's Backspace is checked and removed, and nothing may follow it). The page is closed
 * afterwards, and `afterClose(linesBefore)` waits for what its end leaves in the trace (given
 * the trace's length before the close), so it stays out of the next batch.
 */
async function recordsOf(browser, url, traceFile, touches, afterClose) {
  const phone = await Phone.open(browser, url);
  try {
    await phone.waitConnected();
    // The trace player's pointer follows the moves, as a real one does: put it back at the
    // middle of the desktop (through the page's own channel), so every batch starts there.
    const homing = traceLines(traceFile).length;
    await phone.page.evaluate((moves) => moves.forEach((m) => window.__lastSocket.send(m)), HOME);
    await waitFor(() => traceLines(traceFile).length >= homing + HOME.length, 'pointer homed', kTraceWaitMs);
    assert.deepEqual(traceLines(traceFile).slice(homing),
      [mouseRecord(MOUSE.MOVE_ABSOLUTE, 0, 0), mouseRecord(MOUSE.MOVE_ABSOLUTE, 32767, 32767)]);
    const start = homing + HOME.length;
    await touches(phone);
    await phone.click('btnBack');
    const endsWithFence = () => {
      const l = traceLines(traceFile).slice(start);
      return l.length >= 2 && l[l.length - 2] === FENCE[0] && l[l.length - 1] === FENCE[1] ? l : null;
    };
    const lines = await waitFor(endsWithFence, 'fence Backspace in the trace', kTraceWaitMs);
    await sleep(kSettleMs);
    assert.deepEqual(traceLines(traceFile).slice(start), lines, 'nothing after the fence');
    lines.forEach((l) => assert.match(l, /^[0-9a-f]{80}$/));
    return lines.slice(0, -2);
  } finally {
    const before = traceLines(traceFile).length;
    await phone.close();
    await afterClose(before);
  }
}

/** Waits until the trace, from line `from` on, begins with the release of both buttons. */
function waitReleased(traceFile, from, what) {
  return waitFor(() => {
    const l = traceLines(traceFile).slice(from);
    return l.length >= 2 && l[0] === RELEASE[0] && l[1] === RELEASE[1];
  }, what, kTraceWaitMs);
}

/**
 * Two pages of url: the newer keeps the PC; the older says another device took control and
 * opens no socket of its own for 10 s; its take-back button connects it again and replaces the
 * other, both ways. `ending(close)` calls close (which closes both pages) and waits for what the
 * end of their channels leaves.
 */
async function twoPagesTakeBack(browser, url, ending) {
  const REPLACED = '另一台设备已接管控制';
  const takeBackHidden = (phone) => phone.page.evaluate(() => document.querySelector('[data-action="take-back"]').hidden);
  const a = await Phone.open(browser, url);
  let b = null;
  try {
    await a.waitConnected();
    b = await Phone.open(browser, url);
    await b.waitConnected();
    await waitFor(async () => (await a.text('statText')) === REPLACED, 'the older page told it was replaced');
    assert.equal(await takeBackHidden(a), false);
    // Ten seconds later nobody has swapped back: the older page opened no second socket.
    await a.wait(10_000);
    await b.wait(10_000);
    await settle(500);
    assert.equal((await a.socketsMade()).length, 1);
    assert.equal(await b.text('statText'), CONNECTED_TEXT);
    assert.equal(await a.text('statText'), REPLACED);
    // Take-back from the older page, then from the other one.
    await a.page.click('[data-action="take-back"]');
    await a.waitConnected();
    await waitFor(async () => (await b.text('statText')) === REPLACED, 'the other page told it was replaced');
    assert.equal(await takeBackHidden(a), true);
    await b.wait(10_000);
    await settle(500);
    assert.equal((await b.socketsMade()).length, 1);
    assert.equal(await a.text('statText'), CONNECTED_TEXT);
    await b.page.click('[data-action="take-back"]');
    await b.waitConnected();
    await waitFor(async () => (await a.text('statText')) === REPLACED, 'the first page replaced again');
    assert.equal((await a.socketsMade()).length, 2);
    assert.equal((await b.socketsMade()).length, 2);
  } finally {
    await ending(async () => {
      await a.close();
      await b?.close();
    });
  }
}

module.exports = {
  BINARY, RELAY_BINARY, MOUSE, CLICK, RELEASE, FENCE, startTracedVerdalo, stopTracedVerdalo, traceLines, recordsOf,
  waitReleased, twoPagesTakeBack,
};
