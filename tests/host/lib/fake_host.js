'use strict';
// A stand-in for the program's host endpoints: serves the real host page file and answers
// the status, QR, remote and quit requests from a script the test controls.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');
const { crc32 } = require('./crc32');
const { waitFor } = require('../../lib/wait');

// VERDALO_HOST_PAGE serves another copy of the page (for trying a changed page against the suite).
const kHostPagePath = process.env.VERDALO_HOST_PAGE ||
  path.join(__dirname, '..', '..', '..', 'web', 'host', 'host.html');

/** Builds a small 1-bit palette PNG (white, black) with a checkered pattern. */
function checkerPng(size) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(td));
    return Buffer.concat([len, td, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 1; // bit depth
  ihdr[9] = 3; // palette
  const rowBytes = Math.ceil(size / 8);
  const raw = Buffer.alloc((rowBytes + 1) * size);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      if ((x + y) % 2) raw[y * (rowBytes + 1) + 1 + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('PLTE', Buffer.from([255, 255, 255, 0, 0, 0])),
    chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Writes the program's plain-text error form. */
function plainError(res, code, msg) {
  res.writeHead(code, {
    'Content-Type': 'text/plain; charset=utf-8',
    'X-Content-Type-Options': 'nosniff',
  });
  res.end(msg + '\n');
}

/** A scripted host endpoint server on a loopback port. */
class FakeHost {
  constructor() {
    this.status = {
      connected: false, remote: false, remoteConnected: false,
      remoteURL: 'http://relay.test/phone/?k=ABCDEFGHJK', sens: 1,
      token: '0123456789abcdef', url: 'http://192.168.1.20:50000/?k=0123456789abcdef',
      urls: ['http://192.168.1.20:50000/?k=0123456789abcdef'],
    };
    this.secret = 'fakeOwnerSecret_0123-xyz'; // host paths without it get 404, as from the program
    this.statusMode = 'json'; // json | raw | drop | hold
    this.statusRaw = '';
    this.remoteMode = 200;    // an HTTP status, or 'drop'
    this.quitMode = 'check';  // check (200 with the right k, else 403) or an HTTP status
    this.requests = [];       // {method, url, headers, body}
    this.held = [];           // status answers waiting for release()
    this.png = checkerPng(29);
    this.sockets = new Set();
    this.server = http.createServer((req, res) => this.handle(req, res));
    this.server.on('connection', (s) => {
      this.sockets.add(s);
      s.on('close', () => this.sockets.delete(s));
    });
  }

  /** Starts listening on 127.0.0.1 and resolves to the page address. */
  async start() {
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.origin = `http://127.0.0.1:${this.server.address().port}`;
    return this.origin + '/host?s=' + this.secret;
  }

  /** Stops the server and cuts every open connection, as a program that has exited. */
  async stop() {
    for (const s of this.sockets) s.destroy();
    await new Promise((resolve) => this.server.close(resolve));
  }

  /** Requests seen so far on one path (query string ignored). */
  seen(pathname) {
    return this.requests.filter((r) => r.url.split('?')[0] === pathname);
  }

  /** Answers every status request held while statusMode was 'hold'. */
  release() {
    const held = this.held;
    this.held = [];
    for (const res of held) this.answerStatus(res);
  }

  /** Resolves once `count` requests to `pathname` have arrived (real time, bounded). */
  async waitFor(pathname, count, timeoutMs = 5000) {
    await waitFor(() => this.seen(pathname).length >= count,
      () => `${count} requests to ${pathname}, saw ${this.seen(pathname).length}`, timeoutMs, 10);
  }

  answerStatus(res) {
    if (this.statusMode === 'raw') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(this.statusRaw);
      return;
    }
    if (this.statusMode === 'drop') {
      res.socket.destroy();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(this.status) + '\n');
  }

  handle(req, res) {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      this.requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      const url = new URL(req.url, 'http://127.0.0.1');
      if (url.pathname.startsWith('/host') && url.searchParams.get('s') !== this.secret) {
        return plainError(res, 404, '404 page not found');
      }
      switch (url.pathname) {
        case '/host':
          res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
          res.end(fs.readFileSync(kHostPagePath));
          return;
        case '/host/status':
          if (this.statusMode === 'hold') this.held.push(res);
          else this.answerStatus(res);
          return;
        case '/host/qr.png':
        case '/host/qr_remote.png':
          res.writeHead(200, { 'Content-Type': 'image/png', 'Cache-Control': 'no-store' });
          res.end(this.png);
          return;
        case '/host/remote':
          if (req.method !== 'POST') return plainError(res, 404, '404 page not found');
          if (this.remoteMode === 'drop') {
            res.socket.destroy();
            return;
          }
          try {
            const v = JSON.parse(body);
            if (this.remoteMode === 200) this.status.remote = v.enabled === true;
          } catch (e) {
            return plainError(res, 400, 'bad json');
          }
          if (this.remoteMode !== 200) return plainError(res, this.remoteMode, 'refused');
          res.writeHead(200);
          res.end();
          return;
        case '/host/quit': {
          if (req.method !== 'POST') return plainError(res, 404, '404 page not found');
          const k = url.searchParams.get('k') || '';
          const code = this.quitMode === 'check' ? (k === this.status.token ? 200 : 403) : this.quitMode;
          if (code !== 200) return plainError(res, code, 'bad token');
          res.writeHead(200);
          res.end();
          return;
        }
        default:
          plainError(res, 404, '404 page not found');
      }
    });
  }
}

module.exports = { FakeHost, checkerPng };
