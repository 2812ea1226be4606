'use strict';
// End to end: the phone page served by the real verdalo, driven by real touches in Chromium,
// with input recorded by the trace player as the exact Windows INPUT records.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { skipOption } = require('../lib/ci_skip');
const { launchBrowser, Phone, settle, CONNECTED_TEXT } = require('./harness');
const { waitFor } = require('../lib/wait');
const { mouseRecord } = require('./records');
const {
  BINARY, MOUSE, CLICK, startTracedVerdalo, stopTracedVerdalo, recordsOf: recordsOn, waitReleased, traceLines,
  twoPagesTakeBack,
} = require('./e2e_steps');

const SKIP = skipOption(fs.existsSync(BINARY) ? false : `no verdalo binary at ${BINARY} (set VERDALO_BINARY)`);

let prog;
let browser;
let pageURL;

before(async () => {
  if (SKIP) return;
  prog = await startTracedVerdalo();
  // The pairing URL names a LAN address; the same page is reached on loopback.
  pageURL = `http://127.0.0.1:${prog.port}/?k=${prog.token}`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stopTracedVerdalo(prog);
});

/** The records that touches on a fresh phone page produce, fenced by the back button. */
function recordsOf(touches) {
  // The channel's end releases both buttons; wait for that so it stays out of the next test.
  return recordsOn(browser, pageURL, prog.traceFile, touches,
    (before) => waitReleased(prog.traceFile, before, 'buttons released at the channel end'));
}

test('a one-finger tap becomes a left click', { skip: SKIP }, async () => {
  const recs = await recordsOf(async (phone) => {
    await phone.down(1, 100, 300);
    await phone.wait(100);
    await phone.up(1);
  });
  assert.deepEqual(recs, CLICK);
});

test('a one-finger slide becomes absolute moves from the pointer', { skip: SKIP }, async () => {
  const recs = await recordsOf(async (phone) => {
    await phone.down(1, 100, 300);
    await phone.wait(20);
    await phone.move({ 1: [105, 300] });  // dx 5.29: x 965.29
    await phone.wait(5);
    await phone.move({ 1: [115, 300] });  // dx 28: x 993.29
    await phone.wait(10);
    await phone.move({ 1: [115, 312] });  // dy 33.6: y 573.6
    await phone.up(1);
  });
  // x 965 -> 965 * 65535 / 1920 = 32938; 993 -> 33893; y 540 -> 32767; 573 -> 34769
  assert.deepEqual(recs, [
    mouseRecord(MOUSE.MOVE_ABSOLUTE, 32938, 32767),
    mouseRecord(MOUSE.MOVE_ABSOLUTE, 33893, 32767),
    mouseRecord(MOUSE.MOVE_ABSOLUTE, 33893, 34769),
  ]);
});

test('a two-finger scroll becomes wheel records', { skip: SKIP }, async () => {
  const recs = await recordsOf(async (phone) => {
    await phone.down(1, 100, 300);
    await phone.down(2, 200, 300);
    await phone.wait(100);
    await phone.move({ 1: [100, 310], 2: [200, 310] });  // dy 10: wheel -60
    await phone.wait(100);
    await phone.move({ 1: [106, 302], 2: [206, 302] });  // dy -8, dx 6: wheel 48, hwheel 36
    await phone.wait(300);
    await phone.liftTogether();                          // too slow to coast
    await phone.wait(600);
  });
  assert.deepEqual(recs, [
    mouseRecord(MOUSE.WHEEL, 0, 0, -60),
    mouseRecord(MOUSE.WHEEL, 0, 0, 48),
    mouseRecord(MOUSE.HWHEEL, 0, 0, 36),
  ]);
});

test('a long press and slide drags with the left button held', { skip: SKIP }, async () => {
  const recs = await recordsOf(async (phone) => {
    await phone.down(1, 100, 300);
    await phone.wait(400);                               // down
    await phone.move({ 1: [110, 300] });                 // 10 px in 400 ms: dx 6.458
    await phone.up(1);                                   // up
  });
  // x 960 + 6.458 -> 966 -> 966 * 65535 / 1920 = 32972
  assert.deepEqual(recs, [
    mouseRecord(MOUSE.LEFTDOWN),
    mouseRecord(MOUSE.MOVE_ABSOLUTE, 32972, 32767),
    mouseRecord(MOUSE.LEFTUP),
  ]);
});

test('two pages: the newer keeps the PC, the older waits for take-back, and take-back works both ways', { skip: SKIP }, async () => {
  await twoPagesTakeBack(browser, pageURL, async (pages) => {
    const before = traceLines(prog.traceFile).length;
    await pages();
    await waitReleased(prog.traceFile, before, 'buttons released at the channel end');
  });
});
