// Both pages in Debian's Chromium, served by the real program: with the browser's locale en-US
// no Chinese anywhere a person can see it (texts, labels, placeholders, titles, aria-labels, the
// dialog); with zh-CN the texts the pages have always had.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';

import { closedLoopbackPort, startProgram, stopProgram, waitExit } from '../system/lib/program.mjs';
import { waitFor } from '../lib/wait.js';
import { markedPlaces, tablesOf } from './lib/page_texts.mjs';
import { farewell, hasCjk } from './lib/texts.mjs';

const require = createRequire(import.meta.url);
const { launchChromium } = require('../host/lib/browser.js');

/** Everything on the page a person may see or hear read out, hidden parts included. */
function shownTexts(page) {
  return page.evaluate(() => {
    const out = [document.title];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.parentElement.closest('script, style')) out.push(n.textContent);
    }
    for (const el of document.querySelectorAll('*')) {
      for (const a of ['alt', 'placeholder', 'title', 'aria-label', 'value']) {
        if (el.hasAttribute(a) && el.tagName !== 'SCRIPT') out.push(el.getAttribute(a));
      }
    }
    return out.filter((s) => s.trim() !== '');
  });
}

async function assertNoCjk(page, when) {
  const texts = await shownTexts(page);
  const bad = texts.filter(hasCjk);
  assert.deepEqual(bad, [], `Chinese on the English page ${when}`);
}

/** Each marked place of the document as the page shows it now. */
function placesNow(page, places) {
  return page.evaluate((ps) => ps.map(({ key, where }) => {
    const el = document.querySelector(where === 'text' ? `[data-t="${key}"]` : `[data-t-${where}="${key}"]`);
    if (where !== 'text') return el.getAttribute(where);
    const lines = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent);
    return lines.length > 1 ? lines : el.textContent;
  }), places);
}

const text = (page, sel) => page.evaluate((s) => document.querySelector(s).textContent, sel);

let browser;
before(async () => { browser = await launchChromium(); });
after(async () => { await browser?.close(); });

/** A fresh program and a page of the given locale; the program is stopped after fn. */
async function withProgram(locale, fn, { viewport = { width: 900, height: 1300 }, phone = false } = {}) {
  const relayPort = await closedLoopbackPort();
  const prog = await startProgram(['-relay', `ws://127.0.0.1:${relayPort}`], { env: { VERDALO_LANG: 'en' } });
  const context = await browser.newContext({ locale, viewport, isMobile: phone, hasTouch: phone });
  try {
    await fn(await context.newPage(), prog);
  } finally {
    await context.close();
    await stopProgram(prog);
  }
}

describe('host page', () => {
  const en = tablesOf('host').en;

  test('en-US: English everywhere, through a poll, remote mode on, and quit', async () => {
    await withProgram('en-US', async (page, prog) => {
      await page.goto(prog.localURL);
      await waitFor(async () => (await text(page, '#status')) === en.waitingScan, 'the first poll');
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
      assert.equal(await page.title(), 'Verdalo · PC');
      assert.equal(await text(page, '#remoteToggle'), 'Turn on remote');
      await assertNoCjk(page, 'after the first poll');

      await page.click('#remoteToggle');
      await waitFor(async () => (await text(page, '#remoteToggle')) === 'Turn off remote', 'remote mode on');
      assert.equal(await text(page, '#remoteStatus'), en.remoteWaiting);
      await assertNoCjk(page, 'with remote mode on');

      let question = '';
      page.once('dialog', (d) => { question = d.message(); d.accept(); });
      await page.click('#quit');
      await waitFor(async () => (await page.evaluate(() => document.body.textContent.trim())) === en.ended, 'the ended page');
      assert.equal(question, 'Quit Verdalo?');
      await assertNoCjk(page, 'after quitting');
      await waitExit(prog);
      assert.ok(prog.stdout.endsWith(farewell('en')), prog.stdout);
    });
  });

  test('zh-CN: the document\'s own Chinese, lang zh-CN', async () => {
    await withProgram('zh-CN', async (page, prog) => {
      await page.goto(prog.localURL);
      await waitFor(async () => (await text(page, '#status')) === '等待手机扫描连接…', 'the first poll');
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
      assert.equal(await page.title(), 'Verdalo · 电脑端');
      // Places the poll rewrites are left out: the status and the address.
      const places = markedPlaces('host').filter((p) => !['waiting', 'reading'].includes(p.key));
      assert.deepEqual(await placesNow(page, places), places.map((p) => p.zh));
      assert.equal(await text(page, '#remoteToggle'), '开启远程');
    });
  });
});

describe('phone page', () => {
  const en = tablesOf('phone').en;
  const phoneOpts = { viewport: { width: 390, height: 844 }, phone: true };

  for (const [locale, lang] of [['en-US', 'en'], ['zh-CN', 'zh']]) {
    test(`${locale}: connected, and without a pairing code`, async () => {
      const want = tablesOf('phone')[lang];
      await withProgram(locale, async (page, prog) => {
        await page.goto(`http://127.0.0.1:${prog.port}/?k=${prog.token}`);
        await waitFor(async () => (await text(page, '#statText')) === want.connected, 'connected');
        assert.equal(await page.evaluate(() => document.documentElement.lang), lang === 'zh' ? 'zh-CN' : 'en');
        await page.click('#btnKey');
        if (lang === 'en') {
          await assertNoCjk(page, 'connected');
          assert.equal(await page.getAttribute('#keyText', 'placeholder'), en.keyText);
        } else {
          const places = markedPlaces('phone').filter((p) => p.key !== 'loading');
          assert.deepEqual(await placesNow(page, places), places.map((p) => p.zh));
        }
        await page.goto(`http://127.0.0.1:${prog.port}/`);
        assert.equal(await text(page, '#statText'), want.noToken);
        if (lang === 'en') await assertNoCjk(page, 'without a pairing code');
      }, phoneOpts);
    });
  }

  test('the first of zh and en in the browser\'s languages decides', async () => {
    const cases = [['fr-FR,zh-TW,en', 'zh-CN'], ['ja,en-GB,zh-CN', 'en'], ['de', 'en'], ['zh', 'zh-CN']];
    for (const [languages, wantLang] of cases) {
      await withProgram(languages.split(',')[0], async (page, prog) => {
        await page.addInitScript((list) => {
          Object.defineProperty(navigator, 'languages', { get: () => list });
        }, languages.split(','));
        await page.goto(`http://127.0.0.1:${prog.port}/?k=${prog.token}`);
        assert.equal(await page.evaluate(() => document.documentElement.lang), wantLang, languages);
      }, phoneOpts);
    }
  });
});
