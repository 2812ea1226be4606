// The banner on a real console: verdalo.exe under Wine inside a tmux pane, so standard output is
// a console and the text goes through WriteConsoleW; the pane shows the Chinese text.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { waitFor } from '../lib/wait.js';
import { kRule } from '../system/lib/program.mjs';
import { kState, kWinBuild, kWineEnv } from './lib/wine.mjs';

const kTestMs = 120000;
const kWaitMs = 30000;
const kSocket = `verdalo-wine-${process.pid}`;

const tmux = (...args) => execFileSync('tmux', ['-L', kSocket, ...args], { encoding: 'utf8' });

/** Runs a command in a fresh tmux session and returns the pane's text once `done` accepts it. */
async function paneOf(name, command, done) {
  tmux('new-session', '-d', '-x', '120', '-y', '30', '-s', name,
    `env LANG=C.UTF-8 OVELIN_NO_OPEN=1 ${command}; sleep 600`);
  let text = '';
  const shown = () => {
    text = tmux('capture-pane', '-p', '-t', name);
    return done(text) ? text : null;
  };
  return waitFor(shown, () => `the pane to show the text: ${JSON.stringify(text)}`, kWaitMs, 200);
}

describe('console output under Wine', () => {
  after(() => {
    try { tmux('kill-server'); } catch { /* no session left */ }
  });

  test('the console layer writes Chinese text to a console', { timeout: kTestMs }, async () => {
    const probe = path.join(kWinBuild, 'tests/wine/console_probe.exe');
    const text = await paneOf('probe', `${kWineEnv} wine ${kState} ${probe}`, (t) => t.includes('已退出'));
    const lines = text.split('\n');
    assert.ok(lines.includes('console: yes'), text);
    assert.ok(lines.includes('  电脑控制页 「开启公网远程」 已退出。'), text);
    assert.ok(!text.includes('WriteConsoleW'), text);  // no refusal notice
  });

  test('the banner of verdalo.exe shows whole in the pane', { timeout: kTestMs }, async () => {
    const exe = path.join(kWinBuild, 'verdalo.exe');
    const text = await paneOf('banner', `${kWineEnv} wine ${kState} ${exe} -relay ws://127.0.0.1:9`,
      (t) => t.split('\n').filter((l) => l === kRule).length === 2);
    const lines = text.split('\n');
    const first = lines.indexOf(kRule);
    assert.equal(lines[first + 1], '  Verdalo 已启动');
    assert.match(lines[first + 2], /^ {2}电脑控制页: http:\/\/127\.0\.0\.1:\d+\/host$/);
    assert.match(lines[first + 3], /^ {2}局域网配对: http:\/\/[0-9.]+:\d+\/\?k=[0-9a-f]{16}$/);
    assert.equal(lines[first + 4], '  需要跨网络？打开电脑控制页点「开启公网远程」');
    assert.equal(lines[first + 5], '  提示：保持本窗口开启，关闭窗口即退出');
    assert.equal(lines[first + 6], kRule);
  });
});
