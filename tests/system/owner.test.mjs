// Only the PC's owner reaches the host paths: the owner secret of the banner's host-page line,
// checked on every host path and refused to another account of the same PC; the framing headers
// of every host answer and of the phone page; the relay addresses the command line accepts.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { request } from './lib/http.mjs';
import { skipOutsideCI } from '../lib/ci_skip.js';
import { closedLoopbackPort, hostTarget, isRunning, kRule, kSourceDir, runToExit, startProgram, stopProgram }
  from './lib/program.mjs';

const kOtherUid = 65534;
const kSecretPattern = /^[A-Za-z0-9_-]{22,}$/;
const kNotFound = '404 page not found\n';
const kHostPolicy = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src 'self'; " +
  "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
const kPhonePolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; " +
  "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

let prog;
let trace;
let dir;
before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-owner-'));
  trace = path.join(dir, 'input.trace');
  prog = await startProgram(['-relay', `ws://127.0.0.1:${await closedLoopbackPort()}`],
    { env: { VERDALO_TRACE: trace } });
});
after(async () => {
  await stopProgram(prog);
  fs.rmSync(dir, { recursive: true, force: true });
});

/** The status document, read with the owner secret. */
async function ownerStatus() {
  const r = await request(prog.port, { target: hostTarget(prog.port, '/host/status') });
  assert.equal(r.status, 200);
  return JSON.parse(r.body.toString('utf8'));
}

/** Whether a uid change works here (root with setpriv), else why not. */
function otherAccountProblem() {
  if (process.getuid() !== 0) return 'the suite does not run as root, so it cannot act as another account';
  const r = spawnSync('setpriv', [`--reuid=${kOtherUid}`, `--regid=${kOtherUid}`, '--clear-groups', process.execPath,
    '-e', 'process.stdout.write(String(process.getuid()))'], { encoding: 'utf8' });
  if (r.error || r.stdout !== String(kOtherUid)) return `setpriv cannot run node as uid ${kOtherUid}`;
  return '';
}

describe('another account of this PC', () => {
  test('reads nothing, changes nothing and cannot type into the owner\'s session', async (t) => {
    const problem = otherAccountProblem();
    if (problem) return skipOutsideCI(t, problem);
    // The script must be readable by the other account: a world-readable copy in a fresh folder.
    const scriptDir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-other-'));
    fs.chmodSync(scriptDir, 0o755);
    const script = path.join(scriptDir, 'other_account.mjs');
    fs.copyFileSync(path.join(kSourceDir, 'tests/system/lib/other_account.mjs'), script);
    fs.chmodSync(script, 0o644);
    const r = spawnSync('setpriv', [`--reuid=${kOtherUid}`, `--regid=${kOtherUid}`, '--clear-groups', process.execPath,
      script, String(prog.port)], { encoding: 'utf8', timeout: 30000 });
    fs.rmSync(scriptDir, { recursive: true, force: true });
    assert.equal(r.status, 0, r.stderr);
    const got = JSON.parse(r.stdout);
    assert.equal(got.uid, kOtherUid);
    for (const [method, target, status] of got.answers) assert.equal(status, 404, `${method} ${target}`);
    assert.equal(got.token, '', 'the other account found the pairing token');
    assert.equal(got.typed, false);
    const lines = fs.existsSync(trace) ? fs.readFileSync(trace, 'latin1').split('\n').filter(Boolean) : [];
    assert.deepEqual(lines, [], 'input records in the trace');
    const s = await ownerStatus();
    assert.deepEqual([s.remote, s.sens, isRunning(prog)], [false, 1, true]);
  });
});

describe('owner secret', () => {
  test('the banner\'s host-page line carries it', () => {
    assert.match(prog.secret, kSecretPattern);
    assert.equal(prog.lines[2], `  电脑控制页: http://127.0.0.1:${prog.port}/host?s=${prog.secret}`);
  });

  test('every host path wants it: missing, empty, wrong, shorter or longer gets 404 without the token', async () => {
    const s = prog.secret;
    const flip = (c) => (c === 'A' ? 'B' : 'A');
    const wrong = [
      ['missing', ''], ['empty', '?s='], ['one character changed', `?s=${flip(s[0])}${s.slice(1)}`],
      ['last character changed', `?s=${s.slice(0, -1)}${flip(s.at(-1))}`], ['shorter', `?s=${s.slice(0, -1)}`],
      ['longer', `?s=${s}A`], ['other name', `?S=${s}`], ['in the path', `/${s}`],
    ];
    const paths = [['GET', '/host'], ['GET', '/host/status'], ['GET', '/host/qr.png'], ['GET', '/host/qr_remote.png'],
      ['POST', '/host/remote', '{"enabled":true}'], ['POST', '/host/settings', '{"sens":7}']];
    for (const [method, p, body] of paths) {
      for (const [name, suffix] of wrong) {
        const r = await request(prog.port, { method, target: p + suffix, body });
        assert.equal(r.status, 404, `${method} ${p} secret ${name}`);
        assert.equal(r.body.toString('latin1'), kNotFound, `${method} ${p} secret ${name}`);
      }
      const ok = await request(prog.port, { method, target: hostTarget(prog.port, p), body: method === 'POST' ? body.replace('true', 'false').replace('7', '1') : '' });
      assert.equal(ok.status, 200, `${method} ${p} with the secret`);
    }
    for (const [name, suffix] of wrong) {
      const q = suffix.startsWith('?') ? `${suffix}&k=${prog.token}` : `${suffix}?k=${prog.token}`;
      const r = await request(prog.port, { method: 'POST', target: `/host/quit${q}` });
      assert.equal(r.status, 404, `quit with secret ${name}`);
    }
    const s2 = await ownerStatus();
    assert.deepEqual([s2.remote, s2.sens, isRunning(prog)], [false, 1, true]);
  });
});

describe('framing', () => {
  test('every host answer and the phone page forbid framing', async () => {
    const cases = [
      ['GET', hostTarget(prog.port, '/host'), 200, kHostPolicy],
      ['GET', hostTarget(prog.port, '/host/status'), 200, kHostPolicy],
      ['GET', hostTarget(prog.port, '/host/qr.png'), 200, kHostPolicy],
      ['GET', hostTarget(prog.port, '/host/qr_remote.png'), 200, kHostPolicy],
      ['POST', hostTarget(prog.port, '/host/settings'), 400, kHostPolicy],
      ['POST', hostTarget(prog.port, '/host/remote'), 400, kHostPolicy],
      ['POST', hostTarget(prog.port, '/host/quit', '&k=wrong'), 403, kHostPolicy],
      ['GET', '/host', 404, kHostPolicy],
      ['GET', '/', 200, kPhonePolicy],
      ['GET', `/?k=${prog.token}`, 200, kPhonePolicy],
    ];
    for (const [method, target, status, policy] of cases) {
      const r = await request(prog.port, { method, target });
      assert.equal(r.status, status, `${method} ${target}`);
      assert.equal(r.headers['x-frame-options'], 'DENY', `${method} ${target}`);
      assert.equal(r.headers['content-security-policy'], policy, `${method} ${target}`);
    }
  });
});

describe('-relay', () => {
  const refused = ['https://localhost:8443', 'http://relay.example', 'localhost:8443', 'relay.example', 'ws://',
    'ws:///room', 'wss://user@relay.example', 'ftp://relay.example', 'ws://relay.example:99999', '//relay.example',
    '/', '-remote', ' ws://a.invalid ', 'host.invalid:81'];
  for (const value of refused) {
    test(`${value} is a usage error of one line`, async () => {
      const r = await runToExit(['-relay', value]);
      assert.equal(r.code, 2);
      assert.equal(r.stdout, '', 'no banner');
      assert.equal(r.stderr,
        `参数 -relay 的值 ${value} 不是中继地址：只接受以 ws:// 或 wss:// 开头、带主机名的地址\n`);
    });
  }

  const warning = (v) => `  注意：中继 ${v} 未加密（ws://），手机输入的内容将以明文经过网络；请改用 wss:// 地址`;
  const accepted = [
    ['ws://198.51.100.7', true], ['ws://relay.example:8080/base', true], ['WS://[2001:db8::1]:81', true],
    ['ws://127.0.0.1:9', false], ['ws://localhost:9', false], ['ws://192.168.1.9', false], ['ws://10.1.2.3', false],
    ['ws://172.20.0.1', false], ['ws://[fd00::1]', false], ['wss://198.51.100.7', false], ['WSS://relay.example', false],
  ];
  for (const [value, warns] of accepted) {
    test(`${value} is accepted${warns ? ' with the unencrypted warning' : ''}`, async () => {
      const p = await startProgram(['-relay', value]);
      try {
        assert.equal(p.lines.includes(warning(value)), warns, p.banner);
        assert.equal(p.lines.at(-1), kRule);
        assert.equal(p.lines.at(-2), '  提示：保持本窗口开启，关闭窗口即退出');
      } finally {
        await stopProgram(p);
      }
    });
  }
});
