// Real user32 input under Wine, no trace: verdalo.exe (VERDALO_INPUT=win32) moves the Xvfb
// pointer, reads it again when a phone connects, and its clicks, wheel, key combination and
// text reach a Win32 window (input_window.exe) that writes down the messages it receives.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { sleep, waitFor as pollUntil } from '../lib/wait.js';
import { openPhone, sendFrame, waitConnected, wsURL } from '../protocol/lib/phone.mjs';
import { startProgram, stopProgram } from '../system/lib/program.mjs';
import { kWinBuild, movePointer, pointer, spawnWine, windowsPath } from './lib/wine.mjs';

const kTestMs = 120000;
const kWaitMs = 20000;
/** The Xvfb screen that wine-env.sh starts. */
const kScreen = { width: 1280, height: 800 };

/** Polls `probe` until it holds, within kWaitMs unless told otherwise. */
const waitFor = (probe, what, ms = kWaitMs) => pollUntil(probe, what, ms, 50);

/** Where Wine puts the pointer for an absolute move to pixel p: n × extent / 65536, truncated. */
function landing(p, extent) {
  const c = Math.min(Math.max(p, 0), extent - 1);
  const n = Math.trunc((c * 65535) / extent);
  return Math.trunc((n * extent) / 65536);
}

describe('verdalo.exe with real user32 input', () => {
  let prog;
  let windowProc;
  let log;

  const windowLines = () => fs.readFileSync(log, 'utf8').split('\n').filter(Boolean);

  before(async () => {
    log = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-window-')), 'messages.log');
    windowProc = spawnWine(path.join(kWinBuild, 'tests/wine/input_window.exe'), [windowsPath(log)]);
    await waitFor(() => fs.existsSync(log) && windowLines().includes('ready'), 'the input window');
    prog = await startProgram(['-relay', 'ws://127.0.0.1:9'],
      { env: { VERDALO_INPUT: 'win32', VERDALO_TRACE: undefined } });
  });

  after(async () => {
    await stopProgram(prog);
    if (windowProc && windowProc.exitCode === null) windowProc.kill('SIGKILL');
  });

  /** Opens a phone, runs `fn` with it, closes it and waits until the program saw it go. */
  async function withPhone(fn) {
    const ws = await openPhone(wsURL(prog.port, prog.token));
    try {
      await waitConnected(prog.port, true);
      await fn(ws);
    } finally {
      ws.close();
      await ws.closed;
      await waitConnected(prog.port, false);
    }
  }

  const send = (ws, msg) => sendFrame(ws, JSON.stringify(msg), false);

  test('moves land on the X pointer, read again with GetCursorPos when a phone connects',
    { timeout: kTestMs }, async () => {
      // Warm up: the first inputs after start can be lost while Wine brings up its desktop.
      await withPhone(async (ws) => {
        await waitFor(async () => {
          const start = pointer();
          await send(ws, { t: 'move', dx: start.x < 600 ? 40 : -40, dy: 0 });
          await sleep(100);
          return pointer().x !== start.x;
        }, 'the pointer to follow the first moves');
      });

      for (const [x, y, dx, dy] of [[300, 200, 50, 30], [900, 600, -120, 75], [20, 700, -100, 500]]) {
        movePointer(x, y);
        await waitFor(() => pointer().x === x && pointer().y === y, 'xdotool to move the pointer');
        await withPhone(async (ws) => {
          // Relative moves start from where the pointer is when the phone connects.
          await send(ws, { t: 'move', dx, dy });
          const want = { x: landing(x + dx, kScreen.width), y: landing(y + dy, kScreen.height) };
          await waitFor(() => {
            const p = pointer();
            return p.x === want.x && p.y === want.y;
          }, `the pointer at ${JSON.stringify(want)} after (${x},${y}) + (${dx},${dy}); it is at ` +
            JSON.stringify(pointer()));
          // A second move adds to the virtual cursor, not to the landed pixel; the virtual cursor
          // stays on the desktop, so a move back from beyond an edge leaves the edge at once.
          await send(ws, { t: 'move', dx: 10, dy: 10 });
          const onDesktop = (p, extent) => Math.min(Math.max(p, 0), extent - 1e-9);
          const again = {
            x: landing(onDesktop(x + dx, kScreen.width) + 10, kScreen.width),
            y: landing(onDesktop(y + dy, kScreen.height) + 10, kScreen.height),
          };
          await waitFor(() => {
            const p = pointer();
            return p.x === again.x && p.y === again.y;
          }, `the pointer at ${JSON.stringify(again)}`);
        });
      }
    });

  test('a move after a pause continues from where the PC\'s own mouse left the pointer',
    { timeout: kTestMs }, async () => {
      movePointer(400, 300);
      await waitFor(() => pointer().x === 400 && pointer().y === 300, 'xdotool to move the pointer');
      await withPhone(async (ws) => {
        await send(ws, { t: 'move', dx: 20, dy: 10 });
        await waitFor(() => pointer().x === landing(420, kScreen.width), 'the first move');
        // The PC's own mouse moves the pointer; the phone's next move, well after the pause that
        // marks the pointer as idle, starts from there and not from its own virtual cursor.
        for (const [x, y] of [[1000, 150], [60, 700]]) {
          movePointer(x, y);
          await waitFor(() => pointer().x === x && pointer().y === y, 'xdotool to move the pointer');
          await sleep(600);
          await send(ws, { t: 'move', dx: 15, dy: -20 });
          const want = { x: landing(x + 15, kScreen.width), y: landing(y - 20, kScreen.height) };
          await waitFor(() => {
            const p = pointer();
            return p.x === want.x && p.y === want.y;
          }, `the pointer at ${JSON.stringify(want)} after the mouse left it at (${x},${y}); it is at ` +
            JSON.stringify(pointer()));
        }
      });
    });

  test('clicks, wheel, a key combination and text reach the window', { timeout: kTestMs }, async () => {
    movePointer(400, 300);
    await waitFor(() => pointer().x === 400 && pointer().y === 300, 'xdotool to move the pointer');
    const seen = windowLines().length;
    await withPhone(async (ws) => {
      await send(ws, { t: 'click' });
      await send(ws, { t: 'rclick' });
      await send(ws, { t: 'wheel', dx: 0, dy: 20 });
      await send(ws, { t: 'combo', name: 'nextapp' });
      await send(ws, { t: 'key', text: 'héllo😀\n' });
      await waitFor(() => windowLines().slice(seen).filter((l) => l.startsWith('char ')).length >= 8,
        `the typed text in the window; it has ${JSON.stringify(windowLines().slice(seen))}`);
    });
    const got = windowLines().slice(seen);
    assert.ok(got.includes('lbutton 400 300'), JSON.stringify(got));
    assert.ok(got.includes('rbutton 400 300'), JSON.stringify(got));
    assert.ok(got.includes(`wheel ${-6 * 20}`), JSON.stringify(got));
    // Alt+Tab: Alt down, then Tab down while Alt is held.
    const alt = got.indexOf('keydown 12');
    assert.ok(alt >= 0 && got.indexOf('keydown 09') > alt, JSON.stringify(got));
    assert.deepEqual(got.filter((l) => l.startsWith('char ')),
      ['char 0068', 'char 00e9', 'char 006c', 'char 006c', 'char 006f', 'char d83d', 'char de00',
        'char 000a']);
    // The order of kinds is the order of the messages.
    const kinds = got.map((l) => l.split(' ')[0]).filter((k, i, a) => k !== a[i - 1]);
    assert.deepEqual(kinds.slice(0, 4), ['lbutton', 'rbutton', 'wheel', 'keydown']);
  });
});
