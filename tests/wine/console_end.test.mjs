// A console control event ends verdalo.exe only after both mouse buttons are released: a phone
// holds a drag (left button down), then console_ctrl_c.exe, which started the exe in a console of
// its own, presses Ctrl+C there (Wine raises no other control event on request; Ctrl+Break, the
// close button, logoff and shutdown reach the same handler on Windows). The trace player shows the
// records Windows would have received.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import {
  F, kCursor, kReleaseBoth, kScreen, moveTo, mouse, openPhone, sendFrame, status, traceLines,
  waitFor, waitTraceLines, wsURL,
} from '../protocol/lib/phone.mjs';
import { request } from '../system/lib/http.mjs';
import { kRule, ownerTarget, parseBanner, startProgram, stopProgram, waitExit } from '../system/lib/program.mjs';
import { kWinBuild, spawnWine } from './lib/wine.mjs';

const kTestMs = 120000;
const kWaitMs = 30000;

describe('console control events under Wine', () => {
  test('Ctrl+C while a phone holds a drag: the trace ends with both buttons released', { timeout: kTestMs }, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-wine-console-end-'));
    const trace = path.join(dir, 'input.trace');
    const child = spawnWine(path.join(kWinBuild, 'tests/wine/console_ctrl_c.exe'),
      [path.join(kWinBuild, 'verdalo.exe'), '-relay', 'ws://127.0.0.1:9'], {
        OVELIN_NO_OPEN: '1',
        VERDALO_INPUT: 'trace',
        VERDALO_TRACE: trace,
        VERDALO_TRACE_SCREEN: `${kScreen.left},${kScreen.top},${kScreen.width},${kScreen.height}`,
        VERDALO_TRACE_CURSOR: `${kCursor.x},${kCursor.y}`,
      }, { stdin: 'pipe' });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (d) => { stdout += d; });
    child.stderr.setEncoding('utf8').on('data', (d) => { stderr += d; });
    const exited = new Promise((r) => child.on('close', (code) => r(code)));
    try {
      await waitFor(() => stdout.split('\n').filter((l) => l === kRule).length === 2,
        'the banner', kWaitMs);
      const { port } = parseBanner(stdout.split('\n'));
      const { token } = await status(port);
      const phone = await openPhone(wsURL(port, token));
      await sendFrame(phone, '{"t":"down"}');
      await sendFrame(phone, '{"t":"move","dx":30,"dy":20}');
      const held = [mouse({ flags: F.LEFTDOWN }), moveTo(kCursor.x + 30, kCursor.y + 20)];
      assert.deepEqual(await waitTraceLines(trace, 2), held);

      child.stdin.end('ctrl-c\n');
      await Promise.race([exited, new Promise((_, reject) => setTimeout(
        () => reject(new Error(`still running after Ctrl+C; stderr: ${stderr}`)), kWaitMs))]);
      // The system's default ending (Windows: STATUS_CONTROL_C_EXIT; Wine: 0).
      assert.match(stderr, /console_ctrl_c: program ended with 0x/, stderr);
      // Nothing but the release of both buttons came after the drag, and no farewell line.
      assert.deepEqual(traceLines(trace), [...held, ...kReleaseBoth]);
      assert.ok(!stdout.includes('已退出'), stdout);
    } finally {
      if (child.exitCode === null) child.kill('SIGKILL');
      await exited;
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('the quit button while a phone holds a drag: both buttons are released before the end', { timeout: kTestMs }, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-wine-quit-'));
    const trace = path.join(dir, 'input.trace');
    const prog = await startProgram(['-relay', 'ws://127.0.0.1:9'], {
      env: {
        VERDALO_TRACE: trace,
        VERDALO_TRACE_SCREEN: `${kScreen.left},${kScreen.top},${kScreen.width},${kScreen.height}`,
        VERDALO_TRACE_CURSOR: `${kCursor.x},${kCursor.y}`,
      },
    });
    try {
      const phone = await openPhone(wsURL(prog.port, prog.token));
      await sendFrame(phone, '{"t":"down"}');
      await waitTraceLines(trace, 1);
      const quit = await request(prog.port, { method: 'POST', target: ownerTarget(prog.port, `/host/quit?k=${prog.token}`) });
      assert.equal(quit.status, 200);
      assert.equal((await waitExit(prog, kWaitMs)).code, 0);
      assert.ok(prog.stdout.endsWith('已退出。\n'), prog.stdout);
      // The phone's channel may see the end first (its own release) or not; either way the
      // trace ends with both buttons released.
      const lines = traceLines(trace);
      assert.deepEqual(lines[0], mouse({ flags: F.LEFTDOWN }));
      assert.deepEqual(lines.slice(-2), kReleaseBoth);
    } finally {
      await stopProgram(prog);
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
