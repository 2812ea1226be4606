// The banner on a real console: verdalo.exe under Wine inside a tmux pane, so standard output is
// a console and the text goes through WriteConsoleW; the pane shows the Chinese text.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { waitFor } from '../lib/wait.js';
import { kRule } from '../system/lib/program.mjs';
import { kState, kWinBuild, kWineEnv, windowsPath } from './lib/wine.mjs';

const kTestMs = 120000;
const kWaitMs = 30000;
const kSocket = `verdalo-wine-${process.pid}`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const tmux = (...args) => execFileSync('tmux', ['-L', kSocket, ...args], { encoding: 'utf8' });

/**
 * Runs a command in a fresh tmux session and returns the pane's text once `done` accepts it; with
 * `command` null, watches the session `name` that runs already.
 */
async function paneOf(name, command, done) {
  if (command !== null) {
    tmux('new-session', '-d', '-x', '120', '-y', '30', '-s', name,
      `env LANG=C.UTF-8 VERDALO_LANG=zh OVELIN_NO_OPEN=1 ${command}; sleep 600`);
  }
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

  // [how the program is started, whether its console is its own]: a double click gives the
  // program a console of its own; a command prompt shares its console with the program.
  const kFatalCases = [
    ['alone in its console', (probe) => `${kWineEnv} wine ${kState} ${probe} fatal`, true],
    ['from a command prompt',
      (probe) => `${kWineEnv} wine ${kState} cmd /c '${windowsPath(probe)}' fatal`, false],
  ];
  for (const [how, command, own] of kFatalCases) {
    test(`a fatal start-up line ${own ? 'waits for a key' : 'does not wait'} when started ${how}`, { timeout: kTestMs }, async () => {
      const probe = path.join(kWinBuild, 'tests/wine/console_probe.exe');
      const name = own ? 'fatal-own' : 'fatal-shared';
      // "ended" follows once the program has exited.
      let text = await paneOf(name, `${command(probe)}; echo ended $?`,
        (t) => t.includes('启动失败: probe') && (t.includes('按任意键') || t.includes('ended')));
      if (own) {
        assert.ok(text.includes('按任意键关闭窗口。'), text);
        await sleep(1000);
        assert.ok(!tmux('capture-pane', '-p', '-t', name).includes('ended'), 'ended without a key');
        tmux('send-keys', '-t', name, 'x');
        text = await paneOf(name, null, (t) => t.includes('ended'));
      } else {
        assert.ok(!text.includes('按任意键'), text);
      }
      assert.match(text, /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d 启动失败: probe$/m);
      assert.match(text, /^ended 1$/m);
    });
  }

  // A shortcut with a bad flag: the usage listing stays on screen until a key, in the program's
  // language; from a command prompt the prompt comes back at once.
  // [how, the command of the exe's path, whether the console is its own, language, key line]
  const kUsageCases = [
    ['alone in its console', (exe) => `${kWineEnv} wine ${kState} ${exe} -nope`, true, 'zh', '按任意键关闭窗口。'],
    ['alone in its console, in English', (exe) => `env VERDALO_LANG=en ${kWineEnv} wine ${kState} ${exe} -nope`,
      true, 'en', 'Press any key to close this window.'],
    ['from a command prompt', (exe) => `${kWineEnv} wine ${kState} cmd /c '${windowsPath(exe)}' -nope`,
      false, 'zh', '按任意键关闭窗口。'],
  ];
  for (const [how, command, own, lang, keyLine] of kUsageCases) {
    test(`a usage error ${own ? 'waits for a key' : 'does not wait'} when started ${how}`, { timeout: kTestMs }, async () => {
      const exe = path.join(kWinBuild, 'verdalo.exe');
      const name = `usage-${kUsageCases.findIndex((c) => c[0] === how)}`;
      const complaint = lang === 'zh' ? '未定义的参数: -nope' : 'flag provided but not defined: -nope';
      let text = await paneOf(name, `${command(exe)}; echo ended $?`,
        (t) => t.includes(complaint) && (t.includes(keyLine) || t.includes('ended')));
      if (own) {
        assert.ok(text.includes(keyLine), text);
        await sleep(1000);
        assert.ok(!tmux('capture-pane', '-p', '-t', name).includes('ended'), 'ended without a key');
        tmux('send-keys', '-t', name, 'x');
        text = await paneOf(name, null, (t) => t.includes('ended'));
      } else {
        assert.ok(!text.includes(keyLine), text);
      }
      assert.ok(text.includes('  -remote'), text);
      assert.match(text, /^ended 2$/m);
    });
  }

  test('the banner of verdalo.exe shows whole in the pane', { timeout: kTestMs }, async () => {
    const exe = path.join(kWinBuild, 'verdalo.exe');
    const text = await paneOf('banner', `${kWineEnv} wine ${kState} ${exe} -relay ws://127.0.0.1:9`,
      (t) => t.split('\n').filter((l) => l === kRule).length === 2);
    const lines = text.split('\n');
    const first = lines.indexOf(kRule);
    assert.equal(lines[first + 1], '  Verdalo 已启动');
    assert.match(lines[first + 2], /^ {2}电脑控制页: http:\/\/127\.0\.0\.1:\d+\/host\?s=[A-Za-z0-9_-]{22}$/);
    assert.match(lines[first + 3], /^ {2}局域网配对: http:\/\/[0-9.]+:\d+\/\?k=[0-9a-f]{16}$/);
    assert.equal(lines[first + 4], '  需要跨网络？打开电脑控制页点「开启公网远程」');
    assert.equal(lines[first + 5], '  提示：保持本窗口开启，关闭窗口即退出');
    assert.equal(lines[first + 6], kRule);
  });
});
