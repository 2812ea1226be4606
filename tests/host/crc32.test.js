'use strict';
// Known answers for the CRC-32 that the host page stand-in writes into its PNG chunks.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { crc32 } = require('./lib/crc32');

test('crc32 gives the known check values', { timeout: 10_000 }, () => {
  const table = [
    ['', 0x00000000],
    ['a', 0xe8b7be43],
    ['123456789', 0xcbf43926],
    ['IEND', 0xae426082],
    ['The quick brown fox jumps over the lazy dog', 0x414fa339],
  ];
  for (const [text, want] of table) {
    assert.equal(crc32(Buffer.from(text, 'latin1')), want, JSON.stringify(text));
  }
});
