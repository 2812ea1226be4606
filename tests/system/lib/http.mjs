// Raw HTTP/1.1 over a plain TCP socket: the tests write the exact bytes of a request (odd methods,
// absolute targets, chosen Host and Origin headers, broken syntax) and read back every answer the
// server sends on that connection, with its headers as sent.
import net from 'node:net';

/** How long an exchange waits for the answers it expects before it gives up. */
export const kExchangeTimeoutMs = 5000;

/**
 * Builds the bytes of one request. `headers` is a list of [name, value] pairs written in order;
 * unless it names Host itself, "Host: 127.0.0.1:<port>" is written first (pass host: null to
 * leave it out).
 */
export function requestBytes({ method = 'GET', target = '/', port, host, headers = [], body = '',
  version = 'HTTP/1.1' }) {
  const lines = [`${method} ${target} ${version}`];
  const hostValue = host === undefined ? `127.0.0.1:${port}` : host;
  if (hostValue !== null) lines.push(`Host: ${hostValue}`);
  for (const [name, value] of headers) lines.push(`${name}: ${value}`);
  const bodyBuf = Buffer.from(body);
  if (bodyBuf.length > 0 || method === 'POST') lines.push(`Content-Length: ${bodyBuf.length}`);
  return Buffer.concat([Buffer.from(lines.join('\r\n') + '\r\n\r\n', 'latin1'), bodyBuf]);
}

/**
 * Parses as many complete answers as `buf` holds. An answer without Content-Length is complete
 * only when the connection has closed (`ended`). `headRequests` tells, per answer, whether it
 * answers a HEAD request (no body follows then).
 */
export function parseResponses(buf, ended, headRequests = []) {
  const out = [];
  let pos = 0;
  while (pos < buf.length) {
    const end = buf.indexOf('\r\n\r\n', pos, 'latin1');
    if (end < 0) break;
    const head = buf.subarray(pos, end).toString('latin1').split('\r\n');
    const m = /^HTTP\/(\d\.\d) (\d{3})(?: (.*))?$/.exec(head[0]);
    if (!m) throw new Error(`not an HTTP status line: ${JSON.stringify(head[0])}`);
    const rawHeaders = head.slice(1).map((line) => {
      const colon = line.indexOf(':');
      return [line.slice(0, colon), line.slice(colon + 1).trim()];
    });
    const headers = {};
    for (const [name, value] of rawHeaders) {
      const key = name.toLowerCase();
      headers[key] = key in headers ? `${headers[key]}, ${value}` : value;
    }
    const bodyStart = end + 4;
    let bodyEnd;
    if (headRequests[out.length]) {
      bodyEnd = bodyStart;
    } else if ('content-length' in headers) {
      bodyEnd = bodyStart + Number(headers['content-length']);
      if (bodyEnd > buf.length) break;
    } else if (ended) {
      bodyEnd = buf.length;
    } else {
      break;
    }
    out.push({
      version: m[1],
      status: Number(m[2]),
      reason: m[3] || '',
      rawHeaders,
      headers,
      body: Buffer.from(buf.subarray(bodyStart, bodyEnd)),
    });
    pos = bodyEnd;
  }
  return out;
}

/**
 * Opens a connection to host:port, writes each chunk of `chunks` in turn (a Buffer or string; a
 * number instead means "pause that many milliseconds", a function "await what it returns"), and collects answers until `expect` of
 * them have arrived, the server closes, or the time runs out. Resolves with
 * { responses, closed, timedOut, raw }: `closed` is true when the server ended the connection.
 */
export function exchange(port, chunks, { host = '127.0.0.1', expect = 1, timeoutMs = kExchangeTimeoutMs,
  headRequests = [], keepOpen = false } = {}) {
  return new Promise((resolve, reject) => {
    const sock = net.connect({ host, port });
    let raw = Buffer.alloc(0);
    let closed = false;
    let settled = false;
    const finish = (timedOut) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      let responses;
      try {
        responses = parseResponses(raw, closed, headRequests);
      } catch (e) {
        sock.destroy();
        reject(e);
        return;
      }
      if (!keepOpen || closed) sock.destroy();
      resolve({ responses, closed, timedOut, raw, socket: sock });
    };
    const timer = setTimeout(() => finish(true), timeoutMs);
    sock.on('data', (d) => {
      raw = Buffer.concat([raw, d]);
      let n = 0;
      try { n = parseResponses(raw, false, headRequests).length; } catch { n = 0; }
      if (n >= expect) finish(false);
    });
    // A reset counts as a close: the server dropped the connection.
    sock.on('error', () => { closed = true; finish(false); });
    sock.on('close', () => { closed = true; finish(false); });
    sock.on('connect', async () => {
      for (const c of chunks) {
        if (typeof c === 'number') {
          await new Promise((r) => setTimeout(r, c));
        } else if (typeof c === 'function') {
          await c();
        } else if (!sock.destroyed) {
          sock.write(c);
        }
      }
    });
  });
}

/** Sends one request (see requestBytes) and resolves with its single answer, or throws. */
export async function request(port, opts = {}) {
  const { connectHost, ...req } = opts;
  const r = await exchange(port, [requestBytes({ port, ...req })], {
    host: connectHost || '127.0.0.1',
    headRequests: [req.method === 'HEAD'],
  });
  if (r.responses.length !== 1) {
    throw new Error(`expected one answer to ${req.method || 'GET'} ${req.target}, got ` +
      `${r.responses.length} (closed=${r.closed}, raw=${JSON.stringify(r.raw.toString('latin1'))})`);
  }
  return r.responses[0];
}
