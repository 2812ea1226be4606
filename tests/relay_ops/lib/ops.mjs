// Helpers of the operator-facing suites: the metrics address a relay logged, a scrape, a free
// loopback port, and the certificate a TLS port presents as openssl s_client sees it.
import { execFileSync, spawnSync } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';

/** The metrics address the relay's start-up line names ("127.0.0.1:PORT"). */
export function metricsAddress(relay) {
  const m = /\bmetrics=(127\.0\.0\.1:\d+)\b/.exec(relay.stderr);
  if (!m) throw new Error(`no metrics address in the relay's log: ${relay.stderr}`);
  return m[1];
}

/** GET http://address/path; resolves with { status, headers, body }. */
export function get(address, path) {
  const [host, port] = address.split(':');
  return new Promise((resolve, reject) => {
    http.get({ host, port: Number(port), path, agent: false }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    }).on('error', reject);
  });
}

/** The value of one sample line ("name{labels}") in a metrics text, or undefined. */
export function sample(text, series) {
  for (const line of text.split('\n')) {
    if (line.startsWith(`${series} `)) return Number(line.slice(series.length + 1));
  }
  return undefined;
}

/** A loopback port that was free a moment ago. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

/** Runs promtool check metrics on text; resolves with { status, output }. */
export function promtoolCheck(text) {
  const r = spawnSync('promtool', ['check', 'metrics'], { input: text, encoding: 'utf8' });
  return { status: r.status, output: `${r.stdout}${r.stderr}` };
}

/** The SHA-256 fingerprint of the certificate a TLS port presents, through openssl s_client. */
export function presentedFingerprint(port) {
  const pem = execFileSync('openssl', ['s_client', '-connect', `127.0.0.1:${port}`, '-servername', 'localhost'],
    { input: '', encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'], timeout: 15000 });
  const cert = /-----BEGIN CERTIFICATE-----[\s\S]*?-----END CERTIFICATE-----/.exec(pem);
  if (!cert) throw new Error(`s_client showed no certificate: ${pem}`);
  return fingerprintOf(cert[0]);
}

/** The SHA-256 fingerprint of a PEM certificate, through openssl x509. */
export function fingerprintOf(pem) {
  return execFileSync('openssl', ['x509', '-noout', '-fingerprint', '-sha256'], { input: pem, encoding: 'utf8' }).trim();
}
