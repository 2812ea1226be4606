// verdalo.exe under Wine picks its language from the Windows UI language, which Wine takes from
// the Unix locale, but only from a locale that exists: the suite compiles zh_CN.UTF-8 and
// en_US.UTF-8 into a folder of its own and names it by LOCPATH for each run.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { runToExit, startProgram, stopProgram } from '../system/lib/program.mjs';
import { hasCjk, languageEnv, lanBanner, undefinedFlag } from './lib/texts.mjs';

let locales;
before(() => {
  locales = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-locales-'));
  for (const [source, name] of [['zh_CN', 'zh_CN.UTF-8'], ['en_US', 'en_US.UTF-8']]) {
    execFileSync('localedef', ['-c', '-i', source, '-f', 'UTF-8', path.join(locales, name)]);
  }
});
after(() => { if (locales) fs.rmSync(locales, { recursive: true, force: true }); });

// [what, the language variables, the language verdalo.exe must speak]
const kCases = [
  ['LANG=en_US.UTF-8', { LANG: 'en_US.UTF-8' }, 'en'],
  ['LANG=zh_CN.UTF-8', { LANG: 'zh_CN.UTF-8' }, 'zh'],
  ['VERDALO_LANG=en over LANG=zh_CN.UTF-8', { LANG: 'zh_CN.UTF-8', VERDALO_LANG: 'en' }, 'en'],
  ['VERDALO_LANG=zh over LANG=en_US.UTF-8', { LANG: 'en_US.UTF-8', VERDALO_LANG: 'zh' }, 'zh'],
];

/** The usage listing's text lines after "Usage of <path>:", in lang. */
function usageBody(lang) {
  return lang === 'zh'
    ? ['  -relay string', '    \t自定义中继服务器地址，如 ws://服务器IP:端口（该服务器需同时托管手机页）',
      '  -remote', '    \t启动即开启公网远程模式（跨网络控制）']
    : ['  -relay string',
      '    \taddress of your own relay server, e.g. ws://server-IP:port (that server must also host the phone page)',
      '  -remote', '    \tturn remote mode on at start (control across networks)'];
}

/** Checks a usage listing, whatever path Wine reports for the program. */
function assertUsage(lang, text) {
  const lines = text.split('\n');
  assert.match(lines[0], /^Usage of .*verdalo\.exe:$/i);
  assert.deepEqual(lines.slice(1), [...usageBody(lang), '']);
}

describe('verdalo.exe under Wine', () => {
  for (const [what, vars, lang] of kCases) {
    test(`${what} → ${lang}: banner, -h, /? and a flag error`, { timeout: 120000 }, async () => {
      const env = languageEnv({ ...vars, LOCPATH: locales });
      const prog = await startProgram(['-relay', 'ws://127.0.0.1:9'], { env });
      try {
        assert.deepEqual(prog.lines, lanBanner(lang, prog.port, prog.lanURL, prog.secret));
        assert.equal(hasCjk(prog.stdout), lang === 'zh');
      } finally {
        await stopProgram(prog);
      }
      for (const flag of ['-h', '/?']) {
        const r = await runToExit([flag], { env });
        assert.equal(r.code, 0, flag);
        assertUsage(lang, r.stderr);
      }
      const r = await runToExit(['-nope'], { env });
      assert.equal(r.code, 2);
      const [first, ...rest] = r.stderr.split('\n');
      assert.equal(first, undefinedFlag(lang, 'nope'));
      assertUsage(lang, rest.join('\n'));
      if (lang === 'en') assert.ok(!hasCjk(r.stderr), r.stderr);
    });
  }

  test('without the Chinese locale on the machine, LANG=zh_CN.UTF-8 gives English', { timeout: 120000 }, async () => {
    // What Wine does with a locale that does not exist: the reason the suite compiles its own.
    const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-nolocales-'));
    try {
      const r = await runToExit(['-h'], { env: languageEnv({ LANG: 'zh_CN.UTF-8', LOCPATH: empty }) });
      assertUsage('en', r.stderr);
    } finally {
      fs.rmSync(empty, { recursive: true, force: true });
    }
  });
});
