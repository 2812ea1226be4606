'use strict';
// Remote mode end to end: the phone page loaded from the real verdalo-relay drives the real
// verdalo, which dialled the relay as the room's host; input is read back from the trace player,
// and the host page shows the relay link come and go.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { launchBrowser, Phone, until } = require('./harness');
const { mouseRecord, keyRecord } = require('./records');

const ROOT = path.resolve(__dirname, '..', '..');
const BINARY = process.env.VERDALO_BINARY || path.join(ROOT, 'build', 'verdalo');
const RELAY = process.env.VERDALO_RELAY_BINARY || path.join(ROOT, 'build', 'verdalo-relay');
const SKIP = [BINARY, RELAY].every((f) => fs.existsSync(f))
  ? false : `needs ${BINARY} and ${RELAY} (set VERDALO_BINARY, VERDALO_RELAY_BINARY)`;

const LEFTDOWN = 0x0002;
const LEFTUP = 0x0004;
const RIGHTUP = 0x0010;
const MOVE_ABSOLUTE = 0xc001;
const CLICK = [mouseRecord(LEFTDOWN), mouseRecord(LEFTUP)];
const RELEASE = [mouseRecord(LEFTUP), mouseRecord(RIGHTUP)];
// The back button's Backspace: no gesture makes keyboard records, so it closes a batch.
const FENCE = [keyRecord(8, 0), keyRecord(8, 2)];

let relay;
let relayPort;
let proc;
let browser;
let traceFile;
let hostURL;
let remoteURL;

/** Resolves with the first match of re in the child's stream, or rejects after 15 s. */
function waitFor(stream, re, what) {
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no ${what} in: ${out}`)), 15000);
    stream.on('data', (d) => {
      out += d.toString('utf8');
      const m = re.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m);
      }
    });
  });
}

/** Starts verdalo-relay on 127.0.0.1 (port 0: any free port) and resolves with its port. */
async function startRelay(port = 0) {
  relay = spawn(RELAY, ['-listen', `127.0.0.1:${port}`], { stdio: ['ignore', 'pipe', 'pipe'] });
  const both = new (require('node:stream').PassThrough)();
  relay.stdout.pipe(both);
  relay.stderr.pipe(both);
  const m = await waitFor(both, /listening on http:\/\/127\.0\.0\.1:(\d+)/, 'relay start line');
  return Number(m[1]);
}

function stopRelay() {
  return new Promise((resolve) => {
    if (!relay || relay.exitCode !== null) return resolve();
    relay.once('exit', resolve);
    relay.kill('SIGKILL');
  });
}

before(async () => {
  if (SKIP) return;
  relayPort = await startRelay();
  traceFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-remote-')), 'trace.txt');
  proc = spawn(BINARY, ['-remote', '-relay', `ws://127.0.0.1:${relayPort}`], {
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
  const m = await waitFor(proc.stdout,
    /电脑控制页: (http:\/\/127\.0\.0\.1:\d+\/host)[\s\S]*公网远程（跨网络）: (\S+)/, 'banner');
  hostURL = m[1];
  remoteURL = m[2];
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (proc && proc.exitCode === null) proc.kill('SIGTERM');
  await stopRelay();
});

function traceLines() {
  if (!fs.existsSync(traceFile)) return [];
  return fs.readFileSync(traceFile, 'utf8').split('\n').filter((l) => l !== '');
}

/** The records that touches on a fresh phone page produce, fenced by the back button. */
async function recordsOf(touches) {
  const phone = await Phone.open(browser, remoteURL);
  try {
    await phone.waitConnected();
    const start = traceLines().length;
    await touches(phone);
    await phone.click('btnBack');
    const lines = await until(() => {
      const l = traceLines().slice(start);
      return l.length >= 2 && l[l.length - 2] === FENCE[0] && l[l.length - 1] === FENCE[1] ? l : null;
    }, 'fence Backspace in the trace', 10000);
    return lines.slice(0, -2);
  } finally {
    await phone.close();
  }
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
  const host = await browser.newPage();
  await host.goto(hostURL);
  await until(async () => (await host.textContent('#remoteStatus')).startsWith('远程已连接'),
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
  assert.equal(rec.readUInt32LE(20), MOVE_ABSOLUTE);
  assert.ok(rec.readInt32LE(8) > Math.floor(960 * 65535 / 1920), 'moved right of the pointer');
  assert.deepEqual(second, first);
});

test('the host page follows the relay link going down and coming back', { skip: SKIP }, async () => {
  const host = await browser.newPage();
  await host.goto(hostURL);
  const state = async () => (await host.getAttribute('#remoteStatus', 'class')) || '';
  await until(async () => (await state()) === 'status on', 'link up on the host page', 10000);

  const before = traceLines().length;
  await stopRelay();
  await until(async () => (await state()) === 'status off', 'link down on the host page', 10000);
  // The link's end releases both buttons.
  await until(() => {
    const l = traceLines().slice(before);
    return l.length >= 2 && l[0] === RELEASE[0] && l[1] === RELEASE[1];
  }, 'buttons released when the link ended', 10000);

  // The relay comes back on the same port; the program dials again after its pause.
  await startRelay(relayPort);
  await until(async () => (await state()) === 'status on', 'link up again on the host page', 15000);
  const tap = await recordsOf(async (phone) => {
    await phone.down(1, 100, 300);
    await phone.wait(100);
    await phone.up(1);
  });
  assert.deepEqual(tap, CLICK);
  await host.close();
});
