// verdalo.exe under Wine, driven from Linux: banner, host page, status, quit flow, and the
// browser launch through cmd's start (the prefix's browser is record-url.sh).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import { waitFor } from '../lib/wait.js';
import { openPhone, sendFrame, waitConnected, wsURL } from '../protocol/lib/phone.mjs';
import { request } from '../system/lib/http.mjs';
import { kRule, kSourceDir, ownerTarget, startProgram, stopProgram, waitExit } from '../system/lib/program.mjs';
import { kWinBuild, spawnWine } from './lib/wine.mjs';

const kTestMs = 120000;
const kWaitMs = 20000;

/** Polls a file until `probe` accepts its lines; returns them. */
async function waitLines(file, probe, what) {
  let lines = [];
  const accepted = () => {
    lines = fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
    return probe(lines);
  };
  await waitFor(accepted, () => `${what}; got ${JSON.stringify(lines)}`, kWaitMs, 100);
  return lines;
}

function tempFile(name) {
  return path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-wine-')), name);
}

describe('verdalo.exe under Wine', () => {
  test('banner, host page, status and the quit flow', { timeout: kTestMs }, async () => {
    const prog = await startProgram(['-relay', 'ws://127.0.0.1:9']);
    try {
      assert.equal(prog.lines.length, 7, prog.banner);
      assert.equal(prog.lines[0], kRule);
      assert.equal(prog.lines[1], '  Verdalo 已启动');
      assert.equal(prog.lines[2], `  电脑控制页: http://127.0.0.1:${prog.port}/host?s=${prog.secret}`);
      assert.match(prog.lines[3], /^ {2}局域网配对: http:\/\/[0-9.]+:\d+\/\?k=[0-9a-f]{16}$/);
      assert.equal(prog.lines[4], '  需要跨网络？打开电脑控制页点「开启公网远程」');
      assert.equal(prog.lines[5], '  提示：保持本窗口开启，关闭窗口即退出');
      assert.equal(prog.lines[6], kRule);

      const host = await request(prog.port, { target: ownerTarget(prog.port, '/host') });
      assert.equal(host.status, 200);
      assert.deepEqual(host.body, fs.readFileSync(path.join(kSourceDir, 'web/host/host.html')));

      const status = await request(prog.port, { target: ownerTarget(prog.port, '/host/status') });
      assert.equal(status.status, 200);
      const doc = JSON.parse(status.body.toString('utf8'));
      assert.equal(doc.url, prog.lanURL);
      assert.equal(doc.token, prog.token);
      assert.equal(doc.connected, false);
      assert.ok(doc.urls.includes(prog.lanURL) || doc.urls.length === 0);

      const quit = await request(prog.port, { method: 'POST', target: ownerTarget(prog.port, `/host/quit?k=${prog.token}`) });
      assert.equal(quit.status, 200);
      const { code } = await waitExit(prog, kWaitMs);
      assert.equal(code, 0);
      assert.ok(prog.stdout.endsWith('已退出。\n'), JSON.stringify(prog.stdout));
      assert.equal(prog.stderr, '');
    } finally {
      await stopProgram(prog);
    }
  });

  test('the host page is opened in the browser through cmd start', { timeout: kTestMs }, async () => {
    const log = tempFile('urls.log');
    const prog = await startProgram(['-relay', 'ws://127.0.0.1:9'],
      { env: { OVELIN_NO_OPEN: '0', VERDALO_URL_LOG: log } });
    try {
      const lines = await waitLines(log, (l) => l.length > 0, 'the browser to be asked');
      assert.deepEqual(lines, [prog.localURL]);
    } finally {
      await stopProgram(prog);
    }
  });

  test('a URL with & ^ | and % reaches the browser whole', { timeout: kTestMs }, async () => {
    // Wine's browser launcher normalises the URL on its way (^ and | escaped, %41 read as A);
    // what matters is that nothing after & or | is lost and %PATH% is not replaced.
    const cases = [
      ['http://127.0.0.1:8080/?a=1&b=2|3', 'http://127.0.0.1:8080/?a=1&b=2%7C3'],
      ['http://127.0.0.1:8080/?a=^b', 'http://127.0.0.1:8080/?a=%5Eb'],
      ['http://127.0.0.1:8080/?a=%41%2F&b=%e4', 'http://127.0.0.1:8080/?a=A%2F&b=%e4'],
      ['http://127.0.0.1:8080/?a=%PATH%&b', 'http://127.0.0.1:8080/?a=%25PATH%25&b'],
    ];
    for (const [url, want] of cases) {
      const log = tempFile('urls.log');
      const child = spawnWine(path.join(kWinBuild, 'tests/wine/open_url.exe'), [url], { VERDALO_URL_LOG: log });
      const code = await new Promise((r) => child.on('close', r));
      assert.equal(code, 0);
      const lines = await waitLines(log, (l) => l.length > 0, `the browser to be asked for ${url}`);
      assert.deepEqual(lines, [want], url);
    }
  });

  test('without user32 it says why once and keeps serving', { timeout: kTestMs }, async () => {
    const prog = await startProgram(['-relay', 'ws://127.0.0.1:9'], {
      env: { VERDALO_INPUT: 'win32', VERDALO_TRACE: undefined, VERDALO_WINE_DLL_OVERRIDES: 'user32=d' },
    });
    try {
      for (let phone = 0; phone < 2; ++phone) {
        const ws = await openPhone(wsURL(prog.port, prog.token));
        await waitConnected(prog.port, true);
        for (const msg of [{ t: 'move', dx: 5, dy: 5 }, { t: 'click' }, { t: 'key', text: 'a' }]) {
          await sendFrame(ws, JSON.stringify(msg), false);
        }
        ws.close();
        await ws.closed;
        await waitConnected(prog.port, false);
      }
      const disabled = prog.stderr.split('\n').filter((l) => l.startsWith('输入已停用：'));
      assert.equal(disabled.length, 1, prog.stderr);
      assert.match(disabled[0], /^输入已停用：无法加载 user32\.dll \(错误 \d+\)$/);
      const host = await request(prog.port, { target: ownerTarget(prog.port, '/host') });
      assert.equal(host.status, 200);
      const quit = await request(prog.port, { method: 'POST', target: ownerTarget(prog.port, `/host/quit?k=${prog.token}`) });
      assert.equal(quit.status, 200);
      assert.equal((await waitExit(prog, kWaitMs)).code, 0);
    } finally {
      await stopProgram(prog);
    }
  });
});
