'use strict';
// Small loopback server for the phone page tests: serves web/phone at "/" and under "/phone/",
// accepts control channels at "/ws" and records every message each channel receives.

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const { EventEmitter } = require('node:events');
const { WebSocketServer } = require('ws');

// VERDALO_PHONE_WEB_DIR serves another copy of the page (used to check that the tests catch faults).
const WEB_DIR = process.env.VERDALO_PHONE_WEB_DIR || path.resolve(__dirname, '..', '..', 'web', 'phone');
const FILES = {
  'index.html': 'text/html; charset=utf-8',
  'style.css': 'text/css; charset=utf-8',
  'app.js': 'text/javascript; charset=utf-8',
};

/** Maps a request path to one of the page's files, or null. */
function pageFileFor(pathname) {
  const rest = pathname.startsWith('/phone/') ? pathname.slice('/phone'.length) : pathname;
  if (rest === '/') return 'index.html';
  const name = rest.slice(1);
  return Object.prototype.hasOwnProperty.call(FILES, name) ? name : null;
}

/** One accepted control channel and what arrived on it. */
class Channel {
  constructor(url, socket) {
    this.url = url;
    this.socket = socket;
    this.messages = [];
    this.closed = false;
  }
}

/**
 * The running server. `refuse` makes /ws answer 403 instead of upgrading; `hold` leaves the
 * upgrade request unanswered, so the page stays connecting.
 */
class PhoneServer extends EventEmitter {
  constructor() {
    super();
    this.channels = [];
    this.attempts = [];   // every /ws request URL, accepted or refused
    this.refuse = false;
    this.hold = false;
    this.held = [];
    this.http = http.createServer((req, res) => this.onRequest(req, res));
    this.wss = new WebSocketServer({ noServer: true });
    this.http.on('upgrade', (req, sock, head) => this.onUpgrade(req, sock, head));
  }

  /** Listens on an OS-chosen loopback port. */
  async start() {
    await new Promise((resolve) => this.http.listen(0, '127.0.0.1', resolve));
    this.port = this.http.address().port;
    this.origin = `http://127.0.0.1:${this.port}`;
    return this;
  }

  onRequest(req, res) {
    const name = pageFileFor(new URL(req.url, 'http://x').pathname);
    if (name === null) {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('404 page not found\n');
      return;
    }
    res.writeHead(200, { 'Content-Type': FILES[name], 'Cache-Control': 'no-store' });
    res.end(fs.readFileSync(path.join(WEB_DIR, name)));
  }

  onUpgrade(req, sock, head) {
    // An upgrade socket has no error listener of its own: a page that goes away while its refused
    // or held socket is still open resets it, and that must not end the test process.
    sock.on('error', () => {});
    this.attempts.push(req.url);
    this.emit('attempt', req.url);
    if (this.hold) {
      this.held.push(sock);
      return;
    }
    if (new URL(req.url, 'http://x').pathname !== '/ws' || this.refuse) {
      sock.end('HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 10\r\n\r\nbad token\n');
      return;
    }
    this.wss.handleUpgrade(req, sock, head, (ws) => {
      const ch = new Channel(req.url, ws);
      this.channels.push(ch);
      ws.on('message', (data, isBinary) => {
        const text = data.toString('utf8');
        ch.messages.push({ text, isBinary });
        this.emit('message', ch, text);
      });
      ws.on('close', () => {
        ch.closed = true;
        this.emit('closed', ch);
      });
      this.emit('channel', ch);
    });
  }

  /** The newest channel, or undefined. */
  get latest() {
    return this.channels[this.channels.length - 1];
  }

  /** Resolves with the first channel for which pred holds (now or later). */
  waitForChannel(pred = () => true, timeoutMs = 5000) {
    const found = this.channels.find(pred);
    if (found) return Promise.resolve(found);
    return this.waitFor('channel', pred, timeoutMs);
  }

  /** Resolves once an event whose argument satisfies pred is emitted. */
  waitFor(event, pred, timeoutMs = 5000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.off(event, on);
        reject(new Error(`timed out waiting for ${event}`));
      }, timeoutMs);
      const on = (arg) => {
        if (!pred(arg)) return;
        clearTimeout(timer);
        this.off(event, on);
        resolve(arg);
      };
      this.on(event, on);
    });
  }

  /** Resolves when channel ch has received a message whose text equals text. */
  waitForMessage(ch, text, timeoutMs = 5000) {
    if (ch.messages.some((m) => m.text === text)) return Promise.resolve();
    return this.waitFor('message', (c) => c === ch && c.messages.some((m) => m.text === text), timeoutMs);
  }

  /** Stops listening and drops every open channel. */
  async stop() {
    for (const ch of this.channels) ch.socket.terminate();
    for (const sock of this.held) sock.destroy();
    const closed = new Promise((resolve) => this.http.close(resolve));
    this.http.closeAllConnections();
    await closed;
  }
}

/** Starts a server on loopback. */
async function startPhoneServer() {
  return new PhoneServer().start();
}

module.exports = { startPhoneServer, pageFileFor };
