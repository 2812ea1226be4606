// The program's language on Linux: VERDALO_LANG, then LC_ALL, LC_MESSAGES, LANG; the banner, the
// usage listing and a flag error in each case, the real binary on loopback.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { kBinary, runToExit, startProgram, stopProgram } from '../system/lib/program.mjs';
import { hasCjk, languageEnv, lanBanner, undefinedFlag, usage } from './lib/texts.mjs';

// [what, the language variables, the language the program must speak]
const kCases = [
  ['LANG=en_US.UTF-8', { LANG: 'en_US.UTF-8' }, 'en'],
  ['LANG=zh_CN.UTF-8', { LANG: 'zh_CN.UTF-8' }, 'zh'],
  ['LANG=C', { LANG: 'C' }, 'en'],
  ['nothing set', {}, 'en'],
  ['VERDALO_LANG=en over LANG=zh_CN.UTF-8', { LANG: 'zh_CN.UTF-8', VERDALO_LANG: 'en' }, 'en'],
  ['VERDALO_LANG=zh over LANG=C', { LANG: 'C', VERDALO_LANG: 'zh' }, 'zh'],
  ['VERDALO_LANG=zh over LANG=en_US.UTF-8', { LANG: 'en_US.UTF-8', VERDALO_LANG: 'zh' }, 'zh'],
  ['LC_ALL=POSIX over LANG=zh_CN.UTF-8', { LANG: 'zh_CN.UTF-8', LC_ALL: 'POSIX' }, 'en'],
  ['LC_MESSAGES=zh_TW.UTF-8 over LANG=en_US.UTF-8', { LANG: 'en_US.UTF-8', LC_MESSAGES: 'zh_TW.UTF-8' }, 'zh'],
];

/** English output holds no CJK character; Chinese output is checked byte for byte anyway. */
function assertLanguage(lang, text) {
  if (lang === 'en') assert.ok(!hasCjk(text), `CJK in English output: ${JSON.stringify(text)}`);
  else assert.ok(hasCjk(text), `no Chinese in ${JSON.stringify(text)}`);
}

for (const [what, vars, lang] of kCases) {
  describe(`${what} → ${lang}`, () => {
    const env = languageEnv(vars);

    test('banner', async () => {
      const prog = await startProgram(['-relay', 'ws://127.0.0.1:9'], { env });
      try {
        assert.deepEqual(prog.lines, lanBanner(lang, prog.port, prog.lanURL, prog.secret));
        assertLanguage(lang, prog.stdout);
      } finally {
        await stopProgram(prog);
      }
    });

    test('usage listing for -h and for /?', async () => {
      for (const flag of ['-h', '/?']) {
        const r = await runToExit([flag], { env });
        assert.equal(r.code, 0, flag);
        assert.equal(r.stdout, '', flag);
        assert.equal(r.stderr, usage(lang, kBinary), flag);
      }
    });

    test('a flag error', async () => {
      const r = await runToExit(['-nope'], { env });
      assert.equal(r.code, 2);
      assert.equal(r.stdout, '');
      assert.equal(r.stderr, `${undefinedFlag(lang, 'nope')}\n${usage(lang, kBinary)}`);
      assertLanguage(lang, r.stderr);
    });
  });
}
