// The opening of the phone control channel on the real program: the pairing token is checked
// before anything else, refused handshakes get their exact HTTP answers, and acceptable ones are
// upgraded without subprotocol or compression, whatever the Origin.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  kTestTimeoutMs, acceptOf, kSampleAccept, kSampleKey, rawHandshake, startTracedProgram, status, stopTracedProgram,
  traceLines, upgradeHeaders, waitConnected,
} from './lib/phone.mjs';

let p;
before(async () => { p = await startTracedProgram(); });
after(async () => { await stopTracedProgram(p); });

/** A wrong token of the right form: the real one with its first digit changed. */
function wrongToken(token) {
  return (token[0] === '0' ? '1' : '0') + token.slice(1);
}

/** Checks the plain-text error form: status, body, content type and nosniff. */
function assertTextError(r, status, body, what) {
  assert.equal(r.status, status, what);
  assert.equal(r.body.toString('latin1'), body, what);
  assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8', what);
  assert.equal(r.headers['x-content-type-options'], 'nosniff', what);
}

describe('refused openings', () => {
  const noUpgrade = [];
  const full = upgradeHeaders();
  const without = (name) => full.filter(([n]) => n !== name);
  const replace = (name, value) => full.map(([n, v]) => [n, n === name ? value : v]);
  // [what, method, target (TOKEN and WRONG stand for the right and a wrong token), headers,
  //  status, body]. A 403 comes before any WebSocket header is looked at; 400 and 405 are the
  // handshake's own answers and carry Sec-Websocket-Version: 13.
  const rows = [
    ['no k', 'GET', '/ws', full, 403, 'bad token\n'],
    ['empty k', 'GET', '/ws?k=', full, 403, 'bad token\n'],
    ['wrong k', 'GET', '/ws?k=WRONG', full, 403, 'bad token\n'],
    ['wrong k, then the right one', 'GET', '/ws?k=WRONG&k=TOKEN', full, 403, 'bad token\n'],
    ['right k with a character more', 'GET', '/ws?k=TOKEN0', full, 403, 'bad token\n'],
    ['right k without its last character', 'GET', '/ws?k=TOKEN_SHORT', full, 403, 'bad token\n'],
    ['k named in upper case', 'GET', '/ws?K=TOKEN', full, 403, 'bad token\n'],
    ['wrong k on a POST', 'POST', '/ws?k=WRONG', full, 403, 'bad token\n'],
    ['wrong k on a plain GET', 'GET', '/ws?k=WRONG', noUpgrade, 403, 'bad token\n'],
    ['right k on a plain GET', 'GET', '/ws?k=TOKEN', noUpgrade, 400, 'Bad Request\n'],
    ['right k, POST with upgrade headers', 'POST', '/ws?k=TOKEN', full, 405, 'Method Not Allowed\n'],
    ['right k, PUT with upgrade headers', 'PUT', '/ws?k=TOKEN', full, 405, 'Method Not Allowed\n'],
    ['right k, POST without upgrade headers', 'POST', '/ws?k=TOKEN', noUpgrade, 400, 'Bad Request\n'],
    ['right k, Connection without upgrade', 'GET', '/ws?k=TOKEN', replace('Connection', 'keep-alive'), 400, 'Bad Request\n'],
    ['right k, no Upgrade header', 'GET', '/ws?k=TOKEN', without('Upgrade'), 400, 'Bad Request\n'],
    ['right k, Upgrade to another protocol', 'GET', '/ws?k=TOKEN', replace('Upgrade', 'h2c'), 400, 'Bad Request\n'],
    ['right k, version 8', 'GET', '/ws?k=TOKEN', replace('Sec-WebSocket-Version', '8'), 400, 'Bad Request\n'],
    ['right k, no version', 'GET', '/ws?k=TOKEN', without('Sec-WebSocket-Version'), 400, 'Bad Request\n'],
    ['right k, no key', 'GET', '/ws?k=TOKEN', without('Sec-WebSocket-Key'), 400, 'Bad Request\n'],
    ['right k, key of 15 bytes', 'GET', '/ws?k=TOKEN', replace('Sec-WebSocket-Key', 'AAAAAAAAAAAAAAAAAAAA'), 400, 'Bad Request\n'],
    ['right k, key of 17 bytes', 'GET', '/ws?k=TOKEN', replace('Sec-WebSocket-Key', 'AAAAAAAAAAAAAAAAAAAAAAA='), 400, 'Bad Request\n'],
    ['right k, key not Base64', 'GET', '/ws?k=TOKEN', replace('Sec-WebSocket-Key', '!!!!!!!!!!!!!!!!!!!!!!=='), 400, 'Bad Request\n'],
  ];
  for (const [what, method, target, headers, code, body] of rows) {
    test(what, { timeout: kTestTimeoutMs }, async () => {
      const t = target.replace('TOKEN_SHORT', p.token.slice(0, -1)).replace('TOKEN', p.token)
        .replace('WRONG', wrongToken(p.token));
      const r = await rawHandshake(p.port, { method, target: t, headers });
      assertTextError(r, code, body, what);
      const version = Object.entries(r.headers).find(([n]) => n === 'sec-websocket-version');
      if (code === 403) {
        assert.equal(version, undefined, 'a 403 is answered before any WebSocket header');
      } else {
        assert.deepEqual(version, ['sec-websocket-version', '13']);
      }
      assert.equal(r.headers.upgrade, undefined);
      assert.equal(r.headers.server, undefined, 'no Server header');
    });
  }

  test('refused openings leave no phone connected and no input', { timeout: kTestTimeoutMs }, async () => {
    assert.equal((await status(p.port)).connected, false);
    assert.deepEqual(traceLines(p.trace), []);
  });
});

describe('accepted openings', () => {
  const full = upgradeHeaders();
  // [what, target, extra or replacing headers, request options]. Every row must be upgraded
  // with status 101. Only the four faults of the refused table stop a handshake: an HTTP/1.0
  // request line or a missing Host header does not.
  const rows = [
    ['right k', '/ws?k=TOKEN', []],
    ['right k and a role', '/ws?k=TOKEN&role=anything', []],
    ['a role, then the right k', '/ws?role=phone&k=TOKEN', []],
    ['right k, then a wrong one', '/ws?k=TOKEN&k=WRONG', []],
    ['right k percent-encoded', '/ws?k=ENCODED', []],
    ['a malformed parameter before the right k', '/ws?x=%zz&y=<&k=TOKEN', []],
    ['an Origin of another site', '/ws?k=TOKEN', [['Origin', 'http://another-site.example']]],
    ['an Origin of the host page', '/ws?k=TOKEN', [['Origin', 'http://127.0.0.1']]],
    ['a subprotocol and compression asked for', '/ws?k=TOKEN',
      [['Sec-WebSocket-Protocol', 'chat, superchat'],
        ['Sec-WebSocket-Extensions', 'permessage-deflate; client_max_window_bits']]],
    ['Connection with several tokens, Upgrade in mixed case', '/ws?k=TOKEN',
      [['Connection', 'keep-alive, Upgrade'], ['Upgrade', 'WebSocket']]],
    ['another valid key', '/ws?k=TOKEN', [['Sec-WebSocket-Key', 'AQIDBAUGBwgJCgsMDQ4PEA==']]],
    ['an absolute-form target', 'http://127.0.0.1:PORT/ws?k=TOKEN', []],
    ['an HTTP/1.0 request', '/ws?k=TOKEN', [], { version: 'HTTP/1.0' }],
    ['no Host header', '/ws?k=TOKEN', [], { host: null }],
    ['HTTP/1.0 and no Host header', '/ws?k=TOKEN', [], { version: 'HTTP/1.0', host: null }],
  ];
  for (const [what, target, extra, options = {}] of rows) {
    test(what, { timeout: kTestTimeoutMs }, async () => {
      const t = target.replace('ENCODED', `%${p.token.charCodeAt(0).toString(16)}${p.token.slice(1)}`)
        .replace('TOKEN', p.token).replace('WRONG', wrongToken(p.token)).replace('PORT', String(p.port));
      const names = new Set(extra.map(([n]) => n.toLowerCase()));
      const headers = [...full.filter(([n]) => !names.has(n.toLowerCase())), ...extra];
      const key = headers.find(([n]) => n === 'Sec-WebSocket-Key')[1];
      const r = await rawHandshake(p.port, { target: t, headers, ...options });
      try {
        assert.equal(r.status, 101, `${what}: ${r.body}`);
        assert.equal(r.version, 'HTTP/1.1');
        assert.equal(r.headers.server, undefined, 'no Server header');
        assert.equal(r.headers['sec-websocket-accept'], acceptOf(key));
        assert.equal(r.headers.upgrade.toLowerCase(), 'websocket');
        assert.equal(r.headers['sec-websocket-protocol'], undefined);
        assert.equal(r.headers['sec-websocket-extensions'], undefined);
        await waitConnected(p.port, true);
      } finally {
        r.socket?.destroy();
      }
      await waitConnected(p.port, false);
    });
  }

  test('the accept value of the sample key is the known one', { timeout: kTestTimeoutMs }, () => {
    // Holds the test's own accept computation to the published example.
    assert.equal(acceptOf(kSampleKey), kSampleAccept);
  });
});

describe('status of the channel', () => {
  test('connected is false, true while a phone is on, and false again after it leaves', { timeout: kTestTimeoutMs }, async () => {
    assert.equal((await status(p.port)).connected, false);
    const r = await rawHandshake(p.port, { target: `/ws?k=${p.token}`, headers: upgradeHeaders() });
    assert.equal(r.status, 101);
    await waitConnected(p.port, true);
    r.socket.destroy();
    await waitConnected(p.port, false);
  });
});
