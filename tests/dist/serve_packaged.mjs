// The program of an unpacked package (VERDALO_BINARY) starts, prints its banner and serves the
// phone page it names and the host page.
import assert from 'node:assert/strict';

import { startProgram, stopProgram } from '../system/lib/program.mjs';

const prog = await startProgram();
try {
  // The phone page at the loopback address, with the token the banner gives.
  const phone = prog.token ? `http://127.0.0.1:${prog.port}/?k=${prog.token}` : null;
  for (const url of [phone, prog.localURL].filter(Boolean)) {
    const res = await fetch(url);
    assert.equal(res.status, 200, url);
    assert.match(await res.text(), /<html/i, url);
    console.log(`served ${url.replace(/k=.*/, 'k=…')}`);
  }
  assert.ok(prog.localURL, 'the banner names the host page');
} finally {
  await stopProgram(prog);
}
