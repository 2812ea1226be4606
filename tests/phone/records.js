'use strict';
// Windows INPUT records as the trace player writes them: 40 bytes as 80 lowercase hex digits.

/** One mouse INPUT record. */
function mouseRecord(flags, dx = 0, dy = 0, data = 0) {
  const b = Buffer.alloc(40);
  b.writeUInt32LE(0, 0);       // INPUT_MOUSE
  b.writeInt32LE(dx, 8);
  b.writeInt32LE(dy, 12);
  b.writeInt32LE(data, 16);    // mouseData
  b.writeUInt32LE(flags, 20);  // dwFlags
  return b.toString('hex');
}

/** One keyboard INPUT record: wVk and dwFlags (0 press, 2 release). */
function keyRecord(vk, flags) {
  const b = Buffer.alloc(40);
  b.writeUInt32LE(1, 0);       // INPUT_KEYBOARD
  b.writeUInt16LE(vk, 8);      // wVk
  b.writeUInt32LE(flags, 12);  // dwFlags
  return b.toString('hex');
}

module.exports = { mouseRecord, keyRecord };
