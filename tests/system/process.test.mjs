// The real program as a process: its banner, the command line (help, errors, stop at the first
// non-flag), the credentials it makes and the quit flow that ends it.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, describe, test } from 'node:test';

import { exchange, request, requestBytes } from './lib/http.mjs';
import { deleteNamespace, makeNamespace } from '../lib/netns.js';
import { skipOutsideCI } from '../lib/ci_skip.js';
import {
  closedLoopbackPort, defaultRelay, hostTarget, isRunning, kBinary, kRule, ownerTarget, runToExit, startProgram,
  stopProgram, waitExit,
} from './lib/program.mjs';

const kTokenPattern = /^[0-9a-f]{16}$/;
const kRoomCodePattern = /^[2-9A-HJ-NP-Z]{10}$/;
const kRelayUsage = '自定义中继服务器地址，如 ws://服务器IP:端口（该服务器需同时托管手机页）';
const kRemoteUsage = '启动即开启公网远程模式（跨网络控制）';

/** The usage listing for a program invoked as `argv0`, as it must appear byte for byte. */
function usage(argv0) {
  return `Usage of ${argv0}:\n  -relay string\n    \t${kRelayUsage}\n  -remote\n    \t${kRemoteUsage}\n`;
}

/** The seven banner lines without remote mode. */
function lanBanner(port, lanURL, secret) {
  return [kRule, '  Verdalo 已启动', `  电脑控制页: http://127.0.0.1:${port}/host?s=${secret}`,
    `  局域网配对: ${lanURL}`, '  需要跨网络？打开电脑控制页点「开启公网远程」',
    '  提示：保持本窗口开启，关闭窗口即退出', kRule];
}

/** The six banner lines with remote mode. */
function remoteBanner(port, remoteURL, secret) {
  return [kRule, '  Verdalo 已启动', `  电脑控制页: http://127.0.0.1:${port}/host?s=${secret}`,
    `  公网远程（跨网络）: ${remoteURL}`, '  提示：保持本窗口开启，关闭窗口即退出', kRule];
}

/** The web address a relay base turns into, as the remote phone address starts. */
function phoneBase(relayBase) {
  if (relayBase.startsWith('wss://')) return 'https://' + relayBase.slice(6);
  if (relayBase.startsWith('ws://')) return 'http://' + relayBase.slice(5);
  return 'http://' + relayBase;
}

async function status(prog) {
  const r = await request(prog.port, { target: hostTarget(prog.port, '/host/status') });
  assert.equal(r.status, 200);
  return JSON.parse(r.body.toString('utf8'));
}

const running = new Set();
async function start(args, opts) {
  const prog = await startProgram(args, opts);
  running.add(prog);
  return prog;
}
after(async () => {
  for (const p of running) await stopProgram(p);
});

describe('usage listing', () => {
  // Every spelling of help, also after other flags, prints the listing and ends with 0.
  const helpCases = [['-h'], ['-help'], ['--help'], ['--h'], ['-remote', '-h'],
    ['-relay', 'ws://127.0.0.1:9', '--help', '-x']];
  for (const args of helpCases) {
    test(`${args.join(' ')} prints the usage on stderr and exits 0`, async () => {
      const r = await runToExit(args);
      assert.equal(r.code, 0);
      assert.equal(r.stdout, '');
      assert.equal(r.stderr, usage(kBinary));
    });
  }

  test('the listing names the program as it was invoked', async () => {
    const r = await runToExit(['-h'], { argv0: 'some/other-name' });
    assert.equal(r.code, 0);
    assert.equal(r.stderr, usage('some/other-name'));
  });
});

describe('command-line errors', () => {
  // The parser's message, then the usage listing, on stderr; exit 2; nothing on stdout.
  const errorCases = [
    [['-x'], '未定义的参数: -x'],
    [['--x=1'], '未定义的参数: -x'],
    [['-H'], '未定义的参数: -H'],
    [['-Remote'], '未定义的参数: -Remote'],
    [['-remote', '-y'], '未定义的参数: -y'],
    [['-relay'], '参数 -relay 需要一个值'],
    [['--relay'], '参数 -relay 需要一个值'],
    [['-remote=maybe'], '参数 -remote 的布尔值 "maybe" 无效'],
    [['-remote='], '参数 -remote 的布尔值 "" 无效'],
    [['---x'], '参数格式错误: ---x'],
    [['-=x'], '参数格式错误: -=x'],
  ];
  for (const [args, message] of errorCases) {
    test(`${args.join(' ')} → "${message}", usage, exit 2`, async () => {
      const r = await runToExit(args);
      assert.equal(r.code, 2);
      assert.equal(r.stdout, '');
      assert.equal(r.stderr, `${message}\n${usage(kBinary)}`);
    });
  }
});

describe('banner', () => {
  test('without -remote: seven lines with the LAN pairing address and the tip', async () => {
    const prog = await start([]);
    assert.ok(prog.lanURL, `no pairing line in ${JSON.stringify(prog.banner)}`);
    assert.deepEqual(prog.lines, lanBanner(prog.port, prog.lanURL, prog.secret));
    assert.equal(prog.banner, prog.lines.join('\n') + '\n');
    assert.ok(prog.port > 0 && prog.port < 65536);
    assert.equal(prog.lanPort, prog.port, 'the pairing address carries the listening port');
    assert.match(prog.lanHost, /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/);
    assert.match(prog.token, kTokenPattern);
    const s = await status(prog);
    assert.equal(s.token, prog.token);
    assert.equal(s.url, prog.lanURL);
    assert.equal(s.remote, false);
    await stopProgram(prog);
  });

  // Remote banners whose relay is a loopback address: the six lines name the remote phone address.
  const remoteCases = [
    [['-remote', '-relay', 'ws://127.0.0.1:9/'], 'http://127.0.0.1:9'],
    [['--remote', '--relay=ws://127.0.0.1:9///'], 'http://127.0.0.1:9'],
    [['-relay=wss://127.0.0.1:9', '-remote=true'], 'https://127.0.0.1:9'],
    [['-remote=1', '-relay', 'ws://127.0.0.1:9/x/'], 'http://127.0.0.1:9/x'],
    [['-relay', 'ws://127.0.0.1:9', '-remote', '--', '-x', '-remote=false'], 'http://127.0.0.1:9'],
  ];
  for (const [args, base] of remoteCases) {
    test(`${args.join(' ')}: six lines with ${base}/phone/?k=<room code>`, async () => {
      const prog = await start(args);
      assert.ok(prog.roomCode, `no remote line in ${JSON.stringify(prog.banner)}`);
      assert.match(prog.roomCode, kRoomCodePattern);
      assert.deepEqual(prog.lines, remoteBanner(prog.port, `${base}/phone/?k=${prog.roomCode}`, prog.secret));
      const s = await status(prog);
      assert.equal(s.remote, true);
      assert.equal(s.remoteURL, prog.remoteURL);
      await stopProgram(prog);
    });
  }

  // Runs that stay in LAN mode although remote appears somewhere on the command line.
  const lanCases = [
    ['-remote=false'],
    ['-remote', '-remote=0'],
    ['-relay', 'ws://127.0.0.1:9', 'foo', '-x'],
    ['foo', '-x'],
    ['foo', '-remote'],
    // "-relay -remote" takes "-remote" as the relay value, which is no relay address: see the
    // owner suite's usage errors.
    ['--relay=ws://127.0.0.1:9', 'x', '-remote'],
  ];
  for (const args of lanCases) {
    test(`${args.join(' ')}: runs with the seven-line banner`, async () => {
      const prog = await start(args);
      assert.deepEqual(prog.lines, lanBanner(prog.port, prog.lanURL, prog.secret));
      assert.equal((await status(prog)).remote, false);
      await stopProgram(prog);
    });
  }
});

describe('relay setting in the remote phone address', () => {
  // Checked through the status document without switching remote mode on, so nothing dials.
  const code = '<code>';
  const cases = [
    [[], () => phoneBase(defaultRelay().replace(/\/+$/, '')) + `/phone/?k=${code}`],
    [['-relay='], () => phoneBase(defaultRelay().replace(/\/+$/, '')) + `/phone/?k=${code}`],
    [['-relay', ''], () => phoneBase(defaultRelay().replace(/\/+$/, '')) + `/phone/?k=${code}`],
    [['--relay=wss://example.invalid///'], () => `https://example.invalid/phone/?k=${code}`],
    [['-relay', 'ws://10.0.0.1:7000/'], () => `http://10.0.0.1:7000/phone/?k=${code}`],
    [['-relay', 'WSS://host.invalid'], () => `https://host.invalid/phone/?k=${code}`],
    [['-relay', 'Ws://host.invalid:81'], () => `http://host.invalid:81/phone/?k=${code}`],
  ];
  for (const [args, expected] of cases) {
    test(`${JSON.stringify(args)} → ${expected()}`, async () => {
      const prog = await start(args);
      const s = await status(prog);
      const m = /^(.*\/phone\/\?k=)([^/]*)$/.exec(s.remoteURL);
      assert.ok(m, s.remoteURL);
      assert.match(m[2], kRoomCodePattern);
      assert.equal(s.remoteURL, expected().replace(code, m[2]));
      assert.equal(s.remote, false);
      await stopProgram(prog);
    });
  }

  test('the default relay endpoint is a ws:// URL with an IPv4 host and no port or path', () => {
    assert.match(defaultRelay(), /^ws:\/\/\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/);
  });

  // With remote mode on, a relay that is not on loopback is only ever run inside a namespace of
  // its own with no route out, so no dial can leave the machine.
  const isolatedCases = [
    [['-remote'], () => phoneBase(defaultRelay())],
    [['-remote', '-relay='], () => phoneBase(defaultRelay())],
    [['-remote', '--relay=wss://example.invalid///'], () => 'https://example.invalid'],
  ];
  for (const [args, base] of isolatedCases) {
    test(`${args.join(' ')} in an isolated namespace: remote banner line`, async (t) => {
      const ns = makeNamespace('relay');
      if (ns.error) return skipOutsideCI(t, ns.error);
      try {
        const prog = await start(args, { netns: ns.name });
        assert.match(prog.roomCode || '', kRoomCodePattern);
        assert.deepEqual(prog.lines, remoteBanner(prog.port, `${base()}/phone/?k=${prog.roomCode}`, prog.secret));
        await stopProgram(prog);
      } finally {
        deleteNamespace(ns.name);
      }
    });
  }
});

describe('credentials', () => {
  test('two runs have different tokens and room codes, each of the right form', async () => {
    const relay = `ws://127.0.0.1:${await closedLoopbackPort()}`;
    const a = await start(['-relay', relay]);
    const b = await start(['-relay', relay]);
    const sa = await status(a);
    const sb = await status(b);
    const codeOf = (s) => /\/phone\/\?k=(.*)$/.exec(s.remoteURL)[1];
    for (const [prog, s] of [[a, sa], [b, sb]]) {
      assert.match(prog.token, kTokenPattern);
      assert.match(codeOf(s), kRoomCodePattern);
      assert.equal(s.token, prog.token);
    }
    assert.notEqual(a.token, b.token);
    assert.notEqual(codeOf(sa), codeOf(sb));
    assert.notEqual(a.port, b.port);
    await stopProgram(a);
    await stopProgram(b);
  });
});

/** True when something accepts TCP connections on 127.0.0.1:port. */
function accepts(port) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port });
    s.on('connect', () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
  });
}

describe('quit flow', () => {
  test('wrong tokens get 403 "bad token" and change nothing; the right one ends the program', async () => {
    const prog = await start([]);
    const tok = prog.token;
    const rejected = ['', '?k=', '?k=wrong', `?k=${tok.toUpperCase()}`, `?k=${tok}x`,
      `?k=${tok.slice(0, -1)}`, `?K=${tok}`, `?k=wrong&k=${tok}`, `?k=%20${tok}`, `?kk=${tok}`];
    for (const query of rejected) {
      const r = await request(prog.port, { method: 'POST', target: ownerTarget(prog.port, `/host/quit${query}`) });
      assert.equal(r.status, 403, query);
      assert.equal(r.body.toString(), 'bad token\n', query);
      assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8');
      assert.equal(r.headers['x-content-type-options'], 'nosniff');
      assert.ok(isRunning(prog), `ended after ${query}`);
    }
    // GET with the right token is not the quit route at all.
    const get = await request(prog.port, { target: ownerTarget(prog.port, `/host/quit?k=${tok}`) });
    assert.equal(get.status, 404);
    assert.equal(get.body.toString(), '404 page not found\n');
    assert.equal((await status(prog)).token, tok, 'still serving');
    assert.ok(isRunning(prog));

    const ok = await request(prog.port, { method: 'POST', target: ownerTarget(prog.port, `/host/quit?x=1&k=${tok}&k=zz`) });
    assert.equal(ok.status, 200);
    assert.equal(ok.body.length, 0);
    const { code, signal } = await waitExit(prog);
    assert.equal(signal, null);
    assert.equal(code, 0);
    assert.equal(prog.stdout, prog.banner + '已退出。\n');
    assert.equal(prog.stderr, '');
    assert.equal(await accepts(prog.port), false, 'the listener is closed');
  });

  test('two concurrent quit requests: 200 or a cut connection each, one farewell, exit 0', async () => {
    // The process ends as soon as serving has stopped and does not wait for requests still in
    // progress, so the later of two simultaneous quits may be cut off instead of answered; it
    // must never get another answer, and the program must stop exactly once.
    const prog = await start([]);
    const bytes = requestBytes({ method: 'POST', target: ownerTarget(prog.port, `/host/quit?k=${prog.token}`), port: prog.port });
    // Both connections are open before either request is written.
    let connected = 0;
    let release;
    const bothOpen = new Promise((resolve) => { release = resolve; });
    const arrive = () => {
      connected += 1;
      if (connected === 2) release();
      return bothOpen;
    };
    const results = await Promise.all([
      exchange(prog.port, [arrive, bytes]),
      exchange(prog.port, [arrive, bytes]),
    ]);
    const raw = results.map((r) => r.raw.toString('latin1')).join(' | ');
    for (const r of results) {
      assert.equal(r.timedOut, false, raw);
      if (r.responses.length === 0) {
        assert.ok(r.closed, raw);
      } else {
        assert.equal(r.responses[0].status, 200, raw);
        assert.equal(r.responses[0].body.length, 0, raw);
      }
    }
    assert.ok(results.some((r) => r.responses.length === 1), `no quit was answered: ${raw}`);
    const { code, signal } = await waitExit(prog);
    assert.equal(signal, null);
    assert.equal(code, 0);
    assert.equal(prog.stdout, prog.banner + '已退出。\n');
    assert.equal(prog.stderr, '');
  });

  test('a quit request with a foreign Origin is refused and the program keeps running', async () => {
    const prog = await start([]);
    const r = await request(prog.port, {
      method: 'POST', target: ownerTarget(prog.port, `/host/quit?k=${prog.token}`), headers: [['Origin', 'http://evil.example']],
    });
    assert.equal(r.status, 404);
    assert.equal(r.body.toString(), '404 page not found\n');
    assert.ok(isRunning(prog));
    assert.equal((await status(prog)).token, prog.token);
    await stopProgram(prog);
  });
});
