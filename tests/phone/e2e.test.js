'use strict';
// End to end: the phone page served by the real verdalo, driven by real touches in Chromium,
// with input recorded by the trace player as the exact Windows INPUT records.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { launchBrowser, Phone, until } = require('./harness');
const { mouseRecord, keyRecord } = require('./records');

const BINARY = process.env.VERDALO_BINARY || path.resolve(__dirname, '..', '..', 'build', 'verdalo');
const HAVE_BINARY = fs.existsSync(BINARY);
const SKIP = HAVE_BINARY ? false : `no verdalo binary at ${BINARY} (set VERDALO_BINARY)`;

const MOUSE_LEFTDOWN = 0x0002;
const MOUSE_LEFTUP = 0x0004;
const MOUSE_WHEEL = 0x0800;
const MOUSE_HWHEEL = 0x1000;
const MOUSE_MOVE_ABSOLUTE = 0xc001;

const MOUSE_RIGHTUP = 0x0010;
const CLICK = [mouseRecord(MOUSE_LEFTDOWN), mouseRecord(MOUSE_LEFTUP)];
const RELEASE = [mouseRecord(MOUSE_LEFTUP), mouseRecord(MOUSE_RIGHTUP)];

// The back button's Backspace: no gesture makes keyboard records, so it closes a batch.
const FENCE = [keyRecord(8, 0), keyRecord(8, 2)];

let proc;
let browser;
let traceFile;
let pageURL;

/** Reads stdout until both banner URLs are there; returns [host URL, pairing URL]. */
function readBanner(child) {
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no banner in: ${out}`)), 15000);
    child.stdout.on('data', (d) => {
      out += d.toString('utf8');
      const host = /电脑控制页: (http:\/\/127\.0\.0\.1:(\d+)\/host)/.exec(out);
      const lan = /局域网配对: (http:\/\/\S+\/\?k=([0-9a-f]{16}))/.exec(out);
      if (host && lan) {
        clearTimeout(timer);
        resolve({ port: Number(host[2]), token: lan[2] });
      }
    });
    child.on('exit', (code) => reject(new Error(`verdalo exited with ${code}: ${out}`)));
  });
}

before(async () => {
  if (!HAVE_BINARY) return;
  traceFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-phone-')), 'trace.txt');
  proc = spawn(BINARY, [], {
    env: {
      ...process.env,
      VERDALO_INPUT: 'trace',
      VERDALO_TRACE: traceFile,
      VERDALO_TRACE_SCREEN: '0,0,1920,1080',
      VERDALO_TRACE_CURSOR: '960,540',
      OVELIN_NO_OPEN: '1',
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const { port, token } = await readBanner(proc);
  // The pairing URL names a LAN address; the same page is reached on loopback.
  pageURL = `http://127.0.0.1:${port}/?k=${token}`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (proc && proc.exitCode === null) proc.kill('SIGTERM');
});

function traceLines() {
  if (!fs.existsSync(traceFile)) return [];
  return fs.readFileSync(traceFile, 'utf8').split('\n').filter((l) => l !== '');
}

/**
 * Runs touches on a connected page, then presses the back button as a fence, and returns the
 * records that the touches produced (the fence's Backspace is checked and removed).
 */
async function recordsOf(touches) {
  const phone = await Phone.open(browser, pageURL);
  try {
    await phone.waitConnected();
    const start = traceLines().length;
    await touches(phone);
    await phone.click('btnBack');
    const endsWithFence = () => {
      const l = traceLines().slice(start);
      return l.length >= 2 && l[l.length - 2] === FENCE[0] && l[l.length - 1] === FENCE[1] ? l : null;
    };
    const lines = await until(endsWithFence, 'fence Backspace in the trace');
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(traceLines().slice(start), lines, 'nothing after the fence');
    lines.forEach((l) => assert.match(l, /^[0-9a-f]{80}$/));
    return lines.slice(0, -2);
  } finally {
    // The channel's end releases both buttons; wait for that so it stays out of the next test.
    const before = traceLines().length;
    await phone.close();
    await until(() => {
      const l = traceLines().slice(before);
      return l.length >= 2 && l[0] === RELEASE[0] && l[1] === RELEASE[1];
    }, 'buttons released at the channel end');
  }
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
    mouseRecord(MOUSE_MOVE_ABSOLUTE, 32938, 32767),
    mouseRecord(MOUSE_MOVE_ABSOLUTE, 33893, 32767),
    mouseRecord(MOUSE_MOVE_ABSOLUTE, 33893, 34769),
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
    mouseRecord(MOUSE_WHEEL, 0, 0, -60),
    mouseRecord(MOUSE_WHEEL, 0, 0, 48),
    mouseRecord(MOUSE_HWHEEL, 0, 0, 36),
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
    mouseRecord(MOUSE_LEFTDOWN),
    mouseRecord(MOUSE_MOVE_ABSOLUTE, 32972, 32767),
    mouseRecord(MOUSE_LEFTUP),
  ]);
});
