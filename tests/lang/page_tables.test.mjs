// Both web pages keep one table of texts per language: the same keys in each, every key a page
// uses present, and the Chinese table holding exactly what the document itself says.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { markedPlaces, scriptKeys, tablesOf } from './lib/page_texts.mjs';
import { hasCjk } from './lib/texts.mjs';

for (const page of ['host', 'phone']) {
  describe(`${page} page`, () => {
    const t = tablesOf(page);

    test('zh and en have the same keys, each a text or the same number of lines', () => {
      assert.deepEqual(Object.keys(t.en).sort(), Object.keys(t.zh).sort());
      for (const k of Object.keys(t.zh)) {
        assert.equal(Array.isArray(t.en[k]), Array.isArray(t.zh[k]), k);
        if (Array.isArray(t.zh[k])) assert.equal(t.en[k].length, t.zh[k].length, k);
        assert.ok(String(t.en[k]).length > 0 && String(t.zh[k]).length > 0, k);
      }
    });

    test('English holds no Chinese', () => {
      for (const [k, v] of Object.entries(t.en)) assert.ok(!hasCjk(String(v)), `${k}: ${v}`);
    });

    test('every marked place and every key the script reads is in the tables', () => {
      const places = markedPlaces(page);
      assert.ok(places.length >= 8, `only ${places.length} marked places`);
      for (const { key } of places) assert.ok(key in t.zh, key);
      for (const key of scriptKeys(page)) assert.ok(key in t.zh, key);
    });

    test('the Chinese table says what the document says', () => {
      for (const { key, where, zh } of markedPlaces(page)) assert.deepEqual(t.zh[key], zh, `${key} (${where})`);
    });
  });
}
