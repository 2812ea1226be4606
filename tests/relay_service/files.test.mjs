// The phone page as served by the real verdalo-relay: the three embedded files byte for byte under
// "/phone/", so the page connects back to the relay; everything else is not found.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { kRoomyArgs, kSourceDir, kTestTimeoutMs, startRelay, stopRelay } from './lib/relay.mjs';

let relay;
before(async () => { relay = await startRelay(kRoomyArgs); });
after(async () => { await stopRelay(relay); });

function request(target, method = 'GET') {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: relay.port, path: target, method, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

const web = (name) => fs.readFileSync(path.join(kSourceDir, 'web', 'phone', name));

describe('phone page', { timeout: kTestTimeoutMs }, () => {
  // [target, file, content type]
  const files = [
    ['/phone/', 'index.html', 'text/html; charset=utf-8'],
    ['/phone/?k=ROOMCODE23', 'index.html', 'text/html; charset=utf-8'],
    ['/phone/style.css', 'style.css', 'text/css; charset=utf-8'],
    ['/phone/app.js', 'app.js', 'text/javascript; charset=utf-8'],
  ];
  for (const [target, name, type] of files) {
    test(`${target} is web/phone/${name} byte for byte`, async () => {
      const r = await request(target);
      assert.equal(r.status, 200);
      assert.equal(r.headers['content-type'], type);
      assert.ok(r.body.equals(web(name)));
      const h = await request(target, 'HEAD');
      assert.equal(h.status, 200);
      assert.equal(h.body.length, 0);
      assert.equal(Number(h.headers['content-length']), web(name).length);
    });
  }

  test('the page names its style sheet and script relatively and builds its channel address from its own host', () => {
    const html = web('index.html').toString('utf8');
    assert.match(html, /href="style\.css"/);
    assert.match(html, /src="app\.js"/);
    assert.match(web('app.js').toString('utf8'), /role=phone/);
  });

  for (const target of ['/', '/phone', '/phone/index.html', '/style.css', '/app.js', '/host', '/ws/',
    '/phone/app.js/', '/phone/../phone/app.js', '/PHONE/']) {
    test(`${target} is not found`, async () => {
      const r = await request(target);
      assert.equal(r.status, 404);
      assert.equal(r.body.toString(), '404 page not found\n');
      assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8');
      assert.equal(r.headers['x-content-type-options'], 'nosniff');
    });
  }

  test('a POST to a page file gets 405', async () => {
    const r = await request('/phone/', 'POST');
    assert.equal(r.status, 405);
    assert.equal(r.headers.allow, 'GET, HEAD');
  });

  test('a plain GET of /ws without an upgrade gets 400', async () => {
    const r = await request('/ws?k=ABCDEF2345&role=phone');
    assert.equal(r.status, 400);
  });
});
