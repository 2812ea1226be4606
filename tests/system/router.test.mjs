// The router of the running program over real HTTP on loopback: every row of the routing table
// with its headers, the not-found form, the Host and Origin rules, keep-alive and bad input.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { exchange, parseResponses, request as plainRequest, requestBytes as plainRequestBytes } from './lib/http.mjs';
import { waitFor } from '../lib/wait.js';
import { closedLoopbackPort, isRunning, kSourceDir, ownerTarget, startProgram, stopProgram } from './lib/program.mjs';

// Every request here is the owner's: host paths carry the owner secret (its absence is the
// owner suite's subject), so each other rule of the router is what a case tests.
const request = (port, opts = {}) => plainRequest(port, { ...opts, target: ownerTarget(port, opts.target || '/') });
const requestBytes = (opts) => plainRequestBytes({ ...opts, target: ownerTarget(opts.port, opts.target || '/') });

const kPngSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** The four web files as stored in the source tree. */
const files = {
  phoneHTML: fs.readFileSync(path.join(kSourceDir, 'web/phone/index.html')),
  phoneCSS: fs.readFileSync(path.join(kSourceDir, 'web/phone/style.css')),
  phoneJS: fs.readFileSync(path.join(kSourceDir, 'web/phone/app.js')),
  hostHTML: fs.readFileSync(path.join(kSourceDir, 'web/host/host.html')),
};

let prog;
before(async () => {
  // Remote mode may be switched by these requests; its relay is a closed loopback port.
  prog = await startProgram(['-relay', `ws://127.0.0.1:${await closedLoopbackPort()}`]);
});
after(async () => {
  await stopProgram(prog);
});

/** Checks that an answer is the router's plain-text not-found answer. */
function assertNotFound(r, what) {
  assert.equal(r.status, 404, what);
  assert.equal(r.body.toString('latin1'), '404 page not found\n', what);
  assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8', what);
  assert.equal(r.headers['x-content-type-options'], 'nosniff', what);
  assert.equal(r.headers['cache-control'], undefined, what);
}

/**
 * The kinds of answer a row can give, each a check of status, headers and body.
 * `file` answers must equal the stored file byte for byte.
 */
const answers = {
  phoneHTML: (r, w) => assertFile(r, files.phoneHTML, 'text/html; charset=utf-8', 'no-store', w),
  phoneCSS: (r, w) => assertFile(r, files.phoneCSS, 'text/css; charset=utf-8', undefined, w),
  phoneJS: (r, w) => assertFile(r, files.phoneJS, 'text/javascript; charset=utf-8', undefined, w),
  hostHTML: (r, w) => assertFile(r, files.hostHTML, 'text/html; charset=utf-8', undefined, w),
  notFound: assertNotFound,
  badToken: (r, w) => {
    assert.equal(r.status, 403, w);
    assert.equal(r.body.toString(), 'bad token\n', w);
    assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8', w);
    assert.equal(r.headers['x-content-type-options'], 'nosniff', w);
  },
  badJSON: (r, w) => {
    assert.equal(r.status, 400, w);
    assert.equal(r.body.toString(), 'bad json\n', w);
  },
  badSens: (r, w) => {
    assert.equal(r.status, 400, w);
    assert.equal(r.body.toString(), 'bad sens\n', w);
  },
  png: (r, w) => {
    assert.equal(r.status, 200, w);
    assert.equal(r.headers['content-type'], 'image/png', w);
    assert.equal(r.headers['cache-control'], 'no-store', w);
    assert.deepEqual(r.body.subarray(0, 8), kPngSignature, w);
  },
  status: (r, w) => {
    assert.equal(r.status, 200, w);
    assert.equal(r.headers['content-type'], 'application/json', w);
    assert.equal(r.headers['cache-control'], undefined, w);
    const doc = JSON.parse(r.body.toString('utf8'));
    assert.equal(doc.token, prog.token, w);
    assert.equal(doc.url, prog.lanURL, w);
  },
  empty200: (r, w) => {
    assert.equal(r.status, 200, w);
    assert.equal(r.body.length, 0, w);
  },
};

function assertFile(r, file, type, cacheControl, what) {
  assert.equal(r.status, 200, what);
  assert.equal(r.headers['content-type'], type, what);
  assert.equal(r.headers['cache-control'], cacheControl, what);
  assert.ok(r.body.equals(file), `${what}: body differs from the stored file ` +
    `(${r.body.length} bytes, file ${file.length})`);
}

describe('routing table from loopback', () => {
  // method, target (the token is filled in for "<token>"), body, expected answer.
  const rows = [
    ['GET', '/', '', 'phoneHTML'],
    ['GET', '/?k=<token>', '', 'phoneHTML'],
    ['GET', '/?k=wrong&x=%zz', '', 'phoneHTML'],
    ['POST', '/', '', 'phoneHTML'],
    ['PUT', '/', '', 'phoneHTML'],
    ['BREW', '/', '', 'phoneHTML'],
    ['GET', '/style.css', '', 'phoneCSS'],
    ['DELETE', '/style.css?v=2', '', 'phoneCSS'],
    ['GET', '/app.js', '', 'phoneJS'],
    ['POST', '/app.js', 'x', 'phoneJS'],
    ['GET', '/ws', '', 'badToken'],
    ['GET', '/ws?k=wrong', '', 'badToken'],
    ['POST', '/ws', '', 'badToken'],
    ['GET', '/host', '', 'hostHTML'],
    ['POST', '/host', '', 'hostHTML'],
    ['BREW', '/host', '', 'hostHTML'],
    ['GET', '/host?k=1', '', 'hostHTML'],
    ['GET', '/host/quit', '', 'notFound'],
    ['GET', '/host/quit?k=<token>', '', 'notFound'],
    ['PUT', '/host/quit?k=<token>', '', 'notFound'],
    ['post', '/host/quit?k=<token>', '', 'notFound'],
    ['Post', '/host/quit?k=<token>', '', 'notFound'],
    ['BREW', '/host/quit?k=<token>', '', 'notFound'],
    ['POST', '/host/quit', '', 'badToken'],
    ['POST', '/host/quit?k=wrong', '', 'badToken'],
    ['GET', '/host/qr.png', '', 'png'],
    ['POST', '/host/qr.png', '', 'png'],
    ['GET', '/host/qr_remote.png', '', 'png'],
    ['POST', '/host/qr_remote.png', '', 'png'],
    ['GET', '/host/remote', '', 'notFound'],
    ['PUT', '/host/remote', '{"enabled":false}', 'notFound'],
    ['POST', '/host/remote', '', 'badJSON'],
    ['POST', '/host/remote', '{"enabled":false}', 'empty200'],
    ['GET', '/host/status', '', 'status'],
    ['POST', '/host/status', '', 'status'],
    ['BREW', '/host/status', '', 'status'],
    ['GET', '/host/settings', '', 'notFound'],
    ['GET', '/host/revoke', '', 'notFound'],
    ['PUT', '/host/revoke', '', 'notFound'],
    ['post', '/host/settings', '{"sens":1}', 'notFound'],
    ['POST', '/host/settings', '', 'badJSON'],
    // Valid JSON is read whole: escapes and numbers in ignored members are no fault.
    ['POST', '/host/settings', '{"sens":2,"x":"\\udc00"}', 'empty200'],
    ['POST', '/host/settings', '{"sens":2,"x":1e9999999999}', 'empty200'],
    ['POST', '/host/settings', '{"sens":1e-9999999999}', 'badSens'],
    ['POST', '/host/settings', '{"sens":1e9999999999}', 'badJSON'],
    ['POST', '/host/settings', '{"sens":1}', 'empty200'],
    // Paths are compared exactly, case and all.
    ['GET', '/index.html', '', 'notFound'],
    ['GET', '/host/', '', 'notFound'],
    ['GET', '/HOST', '', 'notFound'],
    ['GET', '/Host', '', 'notFound'],
    ['GET', '/hostfoo', '', 'notFound'],
    ['GET', '/host/status/', '', 'notFound'],
    ['GET', '/host/Status', '', 'notFound'],
    ['GET', '//host', '', 'notFound'],
    ['GET', '/host/../host', '', 'notFound'],
    ['GET', '/style.css/', '', 'notFound'],
    ['GET', '/ws/', '', 'notFound'],
    ['GET', '/favicon.ico', '', 'notFound'],
    ['POST', '/nothing', 'x', 'notFound'],
    // Characters that a strict URL grammar refuses are no fault: such paths match no route.
    ['GET', '/a|b', '', 'notFound'],
    ['GET', '/{x}', '', 'notFound'],
    ['GET', '/a"b', '', 'notFound'],
    ['GET', '/\xc3\xa9', '', 'notFound'],  // é as raw UTF-8 bytes (the request line is latin1)
    ['GET', '/host|', '', 'notFound'],
    ['GET', '/style.css?x|y"{}', '', 'phoneCSS'],
    // Paths are compared after percent-decoding.
    ['GET', '/%68ost', '', 'hostHTML'],
    ['GET', '/%68%6F%73%74', '', 'hostHTML'],
    ['GET', '/style%2Ecss', '', 'phoneCSS'],
    ['GET', '/host%2Fstatus', '', 'status'],
    ['GET', '/host%3Fx', '', 'notFound'],
    ['GET', '/%2F', '', 'notFound'],
  ];
  for (const [method, target, body, kind] of rows) {
    test(`${method} ${target}${body ? ` ${body}` : ''} → ${kind}`, async () => {
      const t = target.replace('<token>', prog.token);
      const r = await request(prog.port, { method, target: t, body });
      answers[kind](r, `${method} ${ownerTarget(prog.port, t)}`);
      assert.ok(isRunning(prog));
    });
  }

  test('HEAD / has the phone page headers and no body', async () => {
    const r = await request(prog.port, { method: 'HEAD', target: '/' });
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'text/html; charset=utf-8');
    assert.equal(r.headers['cache-control'], 'no-store');
    assert.equal(r.body.length, 0);
  });
});

describe('Host header of host paths', () => {
  // Host header → answer for GET /host; public paths ignore it.
  const cases = () => [
    ['127.0.0.1', 'hostHTML'],
    [`127.0.0.1:${prog.port}`, 'hostHTML'],
    ['localhost', 'hostHTML'],
    [`localhost:${prog.port}`, 'hostHTML'],
    ['[::1]', 'hostHTML'],
    [`[::1]:${prog.port}`, 'hostHTML'],
    ['evil.example', 'notFound'],
    [`evil.example:${prog.port}`, 'notFound'],
    ['127.0.0.1.evil.example', 'notFound'],
    ['localhost.evil.example', 'notFound'],
    ['evil.example:127.0.0.1', 'notFound'],
    ['127.0.0.2', 'notFound'],
    ['[::2]', 'notFound'],
    ['192.168.1.23', 'notFound'],
  ];
  test('loopback names are accepted, every other name gets 404', async () => {
    for (const [host, kind] of cases()) {
      const r = await request(prog.port, { target: '/host', host });
      answers[kind](r, `Host: ${host}`);
    }
  });

  test('a foreign Host gets 404 on every host path and cannot quit', async () => {
    for (const [method, target] of [['GET', '/host/status'], ['GET', '/host/qr.png'],
      ['POST', '/host/settings'], ['POST', `/host/quit?k=${prog.token}`]]) {
      const r = await request(prog.port, { method, target, host: 'evil.example', body: '{"sens":2}' });
      assertNotFound(r, `${method} ${target}`);
    }
    assert.ok(isRunning(prog));
    const s = await request(prog.port, { target: '/host/status' });
    assert.equal(JSON.parse(s.body.toString()).sens, 1, 'the foreign settings request changed nothing');
  });

  test('public paths are served whatever the Host', async () => {
    for (const [target, kind] of [['/', 'phoneHTML'], ['/style.css', 'phoneCSS'], ['/app.js', 'phoneJS']]) {
      for (const host of ['evil.example', '127.0.0.1.evil.example', '192.168.1.23:80']) {
        answers[kind](await request(prog.port, { target, host }), `${target} Host: ${host}`);
      }
    }
  });

  test('a request without a Host header never gets a host page', async () => {
    const r = await exchange(prog.port, [`GET ${ownerTarget(prog.port, '/host')} HTTP/1.1\r\n\r\n`]);
    assert.ok(r.responses.length === 0 || [400, 404].includes(r.responses[0].status),
      r.raw.toString('latin1').slice(0, 200));
    if (r.responses.length) assert.notEqual(r.responses[0].status, 200);
  });
});

describe('Origin of host POSTs', () => {
  // Origin header → answer for POST /host/settings {"sens":1}; Host is 127.0.0.1:<port>.
  const cases = () => [
    [`http://127.0.0.1:${prog.port}`, 'empty200'],
    ['http://evil.example', 'notFound'],
    ['null', 'notFound'],
    [`http://localhost:${prog.port}`, 'notFound'],
    [`https://127.0.0.1:${prog.port}`, 'notFound'],
    ['http://127.0.0.1:1', 'notFound'],
    ['http://127.0.0.1', 'notFound'],
    [`http://127.0.0.1:${prog.port}.evil.example`, 'notFound'],
    ['', 'notFound'],
  ];
  test('only the page\'s own origin may POST', async () => {
    for (const [origin, kind] of cases()) {
      const r = await request(prog.port, {
        method: 'POST', target: '/host/settings', body: '{"sens":1}', headers: [['Origin', origin]],
      });
      answers[kind](r, `Origin: ${origin}`);
    }
  });

  test('the same origin under the localhost name is answered', async () => {
    const r = await request(prog.port, {
      method: 'POST', target: '/host/settings', body: '{"sens":1}', host: `localhost:${prog.port}`,
      headers: [['Origin', `http://localhost:${prog.port}`]],
    });
    answers.empty200(r, 'localhost origin');
  });

  test('a foreign Origin gets 404 on every host POST and changes nothing', async () => {
    for (const [target, body] of [['/host/settings', '{"sens":3}'], ['/host/remote', '{"enabled":true}'],
      ['/host/status', ''], ['/host', ''], ['/host/qr.png', '']]) {
      const r = await request(prog.port, {
        method: 'POST', target, body, headers: [['Origin', 'http://evil.example']],
      });
      assertNotFound(r, `POST ${target}`);
    }
    const s = JSON.parse((await request(prog.port, { target: '/host/status' })).body.toString());
    assert.equal(s.sens, 1);
    assert.equal(s.remote, false);
  });

  test('an Origin on public paths changes nothing', async () => {
    const r = await request(prog.port, { method: 'POST', target: '/', headers: [['Origin', 'http://evil.example']] });
    answers.phoneHTML(r, 'POST / with a foreign Origin');
  });
});

describe('absolute-form targets', () => {
  test('the authority of an absolute target counts as the host', async () => {
    const p = prog.port;
    const cases = [
      [`http://127.0.0.1:${p}/host`, `127.0.0.1:${p}`, 'hostHTML'],
      [`http://localhost:${p}/host?x=1`, `127.0.0.1:${p}`, 'hostHTML'],
      [`http://127.0.0.1:${p}/`, `127.0.0.1:${p}`, 'phoneHTML'],
      [`http://127.0.0.1:${p}/%68ost`, `127.0.0.1:${p}`, 'hostHTML'],
      [`http://evil.example/host`, `127.0.0.1:${p}`, 'notFound'],
      [`http://evil.example/style.css`, `127.0.0.1:${p}`, 'phoneCSS'],
      [`http://127.0.0.1:${p}/hostfoo`, `127.0.0.1:${p}`, 'notFound'],
    ];
    for (const [target, host, kind] of cases) {
      answers[kind](await request(prog.port, { target, host }), target);
    }
  });
});

describe('keep-alive', () => {
  test('two requests one after the other on one connection', async () => {
    const r = await exchange(prog.port, [
      requestBytes({ target: '/style.css', port: prog.port }),
      300,
      requestBytes({ target: '/app.js', port: prog.port }),
    ], { expect: 2 });
    assert.equal(r.responses.length, 2);
    answers.phoneCSS(r.responses[0], 'first');
    answers.phoneJS(r.responses[1], 'second');
    assert.equal(r.closed, false, 'the connection stays open');
  });

  test('pipelined requests are answered in order', async () => {
    const bytes = Buffer.concat([
      requestBytes({ target: '/app.js', port: prog.port }),
      requestBytes({ target: '/nothing', port: prog.port }),
      requestBytes({ target: '/host/status', port: prog.port }),
      requestBytes({ target: '/', port: prog.port }),
    ]);
    const r = await exchange(prog.port, [bytes], { expect: 4 });
    assert.equal(r.responses.length, 4);
    answers.phoneJS(r.responses[0], '1');
    answers.notFound(r.responses[1], '2');
    answers.status(r.responses[2], '3');
    answers.phoneHTML(r.responses[3], '4');
  });

  test('a path with odd characters gets 404 and the connection stays open', async () => {
    const bytes = Buffer.concat([
      requestBytes({ target: '/a|b', port: prog.port }),
      requestBytes({ target: '/\xc3\xa9{"}', port: prog.port }),
      requestBytes({ target: '/app.js', port: prog.port }),
    ]);
    const r = await exchange(prog.port, [bytes], { expect: 3 });
    assert.equal(r.responses.length, 3);
    answers.notFound(r.responses[0], '/a|b');
    answers.notFound(r.responses[1], '/é{"}');
    answers.phoneJS(r.responses[2], 'after them');
    assert.equal(r.closed, false, 'the connection stays open');
  });

  test('Connection: close and HTTP/1.0 end the connection after the answer', async () => {
    for (const req of [
      requestBytes({ target: '/app.js', port: prog.port, headers: [['Connection', 'close']] }),
      requestBytes({ target: '/app.js', port: prog.port, version: 'HTTP/1.0' }),
    ]) {
      const r = await exchange(prog.port, [req], { expect: 2 });
      assert.equal(r.responses.length, 1);
      answers.phoneJS(r.responses[0], 'close');
      assert.equal(r.closed, true);
    }
  });
});

/** Asserts that bad input got one of `statuses` or a closed connection, never anything else. */
function assertRefusedOrClosed(r, statuses, what) {
  if (r.responses.length === 0) {
    assert.ok(r.closed, `${what}: neither an answer nor a close`);
    return;
  }
  assert.ok(statuses.includes(r.responses[0].status),
    `${what}: got ${r.responses[0].status}, expected one of ${statuses} or a close`);
}

describe('bad input', () => {
  const malformed = [
    ['garbage request line', 'GARBAGE\r\n\r\n', [400]],
    ['two spaces in the request line', 'GET  /host HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n', [400]],
    ['unknown version', 'GET /host HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n', [400, 505]],
    ['bad percent escape', 'GET /%zz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n', [400]],
    ['truncated percent escape', 'GET /%4 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n', [400]],
    ['bad percent escape in an absolute target', 'GET http://127.0.0.1/%zz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n', [400]],
    ['asterisk target', 'GET * HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n', [400]],
    ['header without a colon', 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nNoColon\r\n\r\n', [400]],
    ['NUL in a header', 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a\0b\r\n\r\n', [400]],
    ['bad Content-Length', 'POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: abc\r\n\r\n', [400]],
    ['binary noise', Buffer.from([0x16, 0x03, 0x01, 0x00, 0xa5, 0x01, 0x00, 0x00, 0xa1, 0x03, 0x03,
      0x0d, 0x0a, 0x0d, 0x0a]), [400]],
  ];
  for (const [name, bytes, statuses] of malformed) {
    test(`${name}: a 4xx answer or a closed connection`, async () => {
      const r = await exchange(prog.port, [bytes], { expect: 1 });
      assert.equal(r.timedOut, false, 'the server neither answered nor closed');
      assertRefusedOrClosed(r, statuses, name);
      assert.ok(isRunning(prog));
    });
  }

  test('a 100 KB header gets 431 or a closed connection', async () => {
    const big = requestBytes({ target: '/host', port: prog.port, headers: [['X-Big', 'a'.repeat(100 * 1024)]] });
    const r = await exchange(prog.port, [big], { expect: 1 });
    assert.equal(r.timedOut, false);
    assertRefusedOrClosed(r, [431], '100 KB header');
    assert.ok(isRunning(prog));
  });

  test('a peer that disconnects mid-request does not stop the server', async () => {
    // Half a request line, half a header block, and a body cut short, each then dropped.
    for (const partial of [
      'GET /ho',
      `GET ${ownerTarget(prog.port, '/host')} HTTP/1.1\r\nHost: 127.0.0.1:${prog.port}\r\nX-A: `,
      `POST ${ownerTarget(prog.port, '/host/settings')} HTTP/1.1\r\nHost: 127.0.0.1:${prog.port}\r\nContent-Length: 1000\r\n\r\n{"sens":`,
    ]) {
      const r = await exchange(prog.port, [partial], { timeoutMs: 300 });
      assert.equal(r.responses.length, 0);
      const next = await request(prog.port, { target: '/host/status' });
      answers.status(next, `after dropping ${JSON.stringify(partial)}`);
    }
    assert.ok(isRunning(prog));
  });

  test('a peer that stalls mid-request does not hold up other clients', async () => {
    // The stalling peer has had one request answered, so the server is reading its connection
    // when only half of the next request arrives; another client is served meanwhile, and the
    // half request is answered once its rest comes.
    const sock = net.connect({ host: '127.0.0.1', port: prog.port });
    let raw = Buffer.alloc(0);
    let closed = false;
    sock.on('data', (d) => { raw = Buffer.concat([raw, d]); });
    sock.on('error', () => { closed = true; });
    sock.on('close', () => { closed = true; });
    const answersSoFar = () => parseResponses(raw, closed);
    const answered = (n, what) => waitFor(() => closed || answersSoFar().length >= n, what);
    try {
      await once(sock, 'connect');
      sock.write(requestBytes({ target: '/host/status', port: prog.port }));
      await answered(1, 'the first answer on the stalling connection');
      await new Promise((r) => sock.write(`GET ${ownerTarget(prog.port, '/host')} HTTP/1.1\r\nHost: 127.0.0.1:${prog.port}\r\n`, r));
      answers.hostHTML(await request(prog.port, { target: '/host' }), 'while another request stalls');
      assert.equal(closed, false, 'the stalling connection is still open');
      assert.equal(answersSoFar().length, 1, 'the unfinished request is not answered');
      sock.write('\r\n');
      await answered(2, 'the answer to the request once finished');
      const r = answersSoFar();
      assert.equal(r.length, 2);
      answers.status(r[0], 'before the stall');
      answers.hostHTML(r[1], 'the stalled request, finished');
    } finally {
      sock.destroy();
    }
  });

  test('after all the bad input the program still serves and has not logged a failure', async () => {
    answers.status(await request(prog.port, { target: '/host/status' }), 'final status');
    assert.ok(isRunning(prog));
    assert.doesNotMatch(prog.stderr, /http server:/);
  });
});
