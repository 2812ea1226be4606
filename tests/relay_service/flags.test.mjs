// The command line of the real verdalo-relay: usage, exit statuses, start-up failures.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { describe, test } from 'node:test';

import { runToExit } from '../lib/process.js';
import { kRelayBinary, kSourceDir, kTestTimeoutMs, startRelay, stopRelay } from './lib/relay.mjs';

/** Runs the relay to its end; resolves with { code, stderr }. */
const run = (args) => runToExit(kRelayBinary, args);

describe('flags', { timeout: kTestTimeoutMs }, () => {
  test('-h and -help print the usage and exit 0', async () => {
    for (const flag of ['-h', '-help', '--help']) {
      const { code, stderr } = await run([flag]);
      assert.equal(code, 0);
      assert.match(stderr, /^Usage of .*verdalo-relay:\n/);
      for (const f of ['-listen string', '-tls-cert string', '-tls-key string', '-max-message int',
        '-max-phones int', '-max-conns int', '-max-new-per-sec int', '-max-host-queue int',
        '-ping-period duration', '-silence-timeout duration', '-threads int', '-max-conns-per-addr int',
        '-guess-budget int', '-guess-window duration', '-guess-cooling duration', '-phone-rate int',
        '-host-liveness duration', '-host-probe-timeout duration', '-trusted-proxy string']) {
        assert.ok(stderr.includes(`  ${f}\n`), f);
      }
      assert.match(stderr, /\(default ":8080"\)/);
    }
  });

  // [arguments, first line of the error]
  const errors = [
    [['-bogus'], 'flag provided but not defined: -bogus'],
    [['-listen'], 'flag needs an argument: -listen'],
    [['-listen', '8080'], 'invalid value "8080" for flag -listen: parse error'],
    [['-listen=127.0.0.1:70000'], 'invalid value "127.0.0.1:70000" for flag -listen: parse error'],
    [['-max-phones', 'many'], 'invalid value "many" for flag -max-phones: parse error'],
    [['-max-phones', '0'], 'invalid value "0" for flag -max-phones: parse error'],
    [['-max-message', '-1'], 'invalid value "-1" for flag -max-message: parse error'],
    [['-ping-period', '30'], 'invalid value "30" for flag -ping-period: parse error'],
    [['-silence-timeout', '0s'], 'invalid value "0s" for flag -silence-timeout: parse error'],
    [['-threads', '0'], 'invalid value "0" for flag -threads: parse error'],
    [['-tls-cert', 'cert.pem'], '-tls-cert and -tls-key must be given together'],
  ];
  for (const [args, first] of errors) {
    test(`${args.join(' ')} exits 2`, async () => {
      const { code, stderr } = await run(args);
      assert.equal(code, 2);
      assert.equal(stderr.split('\n')[0], first);
      assert.match(stderr, /\nUsage of /);
    });
  }

  test('an address in use is a start-up failure with status 1', async () => {
    const blocker = net.createServer();
    await new Promise((r) => blocker.listen(0, '127.0.0.1', r));
    const { code, stderr } = await run(['-listen', `127.0.0.1:${blocker.address().port}`]);
    blocker.close();
    assert.equal(code, 1);
    assert.match(stderr,
      /^ts=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z level=error event=start_failed msg="start-up failed: listen tcp 127\.0\.0\.1:\d+: /);
  });

  test('an unreadable certificate is a start-up failure with status 1', async () => {
    const { code, stderr } = await run(['-listen', '127.0.0.1:0', '-tls-cert', '/nonexistent/cert.pem',
      '-tls-key', '/nonexistent/key.pem']);
    assert.equal(code, 1);
    assert.match(stderr, /start-up failed: certificate \/nonexistent\/cert\.pem: /);
  });

  test('-listen with an IPv6 loopback address in brackets', async () => {
    const relay = await startRelay([], { listen: '[::1]:0' });
    await stopRelay(relay);
    // The start line names the build's version (CMake's project version).
    const cache = fs.readFileSync(path.join(path.dirname(kRelayBinary), 'CMakeCache.txt'), 'utf8');
    const version = /^CMAKE_PROJECT_VERSION:STATIC=(\d+\.\d+\.\d+)$/m.exec(cache)[1];
    const line = new RegExp(`verdalo-relay ${version.replaceAll('.', '\\.')} listening on http://\\[::1\\]:\\d+"?\n`);
    assert.match(relay.stderr, line);
  });

  test('-version prints the version from the build and exits 0', async () => {
    const cache = fs.readFileSync(path.join(path.dirname(kRelayBinary), 'CMakeCache.txt'), 'utf8');
    const version = /^CMAKE_PROJECT_VERSION:STATIC=(\d+\.\d+\.\d+)$/m.exec(cache)[1];
    const { code, stdout, stderr } = await runToExit(kRelayBinary, ['-version']);
    assert.equal(code, 0, stderr);
    assert.equal(stdout, `verdalo-relay ${version}\n`);
  });

  test('the README\'s flag table and the manual page list every flag of -h with its default and text', async () => {
    const { stderr } = await run(['-h']);
    // "  -name type\n    \thelp (default value)\n" for each flag (a switch has no type), in -h's order.
    const flags = [...stderr.matchAll(/^ {2}-(\S+)(?: (\S+))?\n {4}\t(.*?)(?: \(default "?(.*?)"?\))?$/gm)]
      .map(([, name, type, help, def]) => ({ name, type, help, def }));
    assert.ok(flags.length >= 24, `flags in -h: ${flags.map((f) => f.name)}`);
    const readme = fs.readFileSync(path.join(kSourceDir, 'README.md'), 'utf8');
    const start = readme.indexOf('| flag | default | meaning |');
    const table = readme.slice(start, readme.indexOf('\n\n', start)).split('\n').slice(2);
    assert.deepEqual(table, flags.map((f) =>
      `| \`-${f.name}${f.type ? ` ${f.type}` : ''}\` | ${f.def ? `\`${f.def}\`` : 'none'} | ${f.help.replaceAll('|', '\\|')} |`));
    const man = fs.readFileSync(path.join(kSourceDir, 'packaging', 'deb', 'verdalo-relay.8'), 'utf8');
    const options = man.slice(man.indexOf('.SH OPTIONS\n'), man.indexOf('.SH SIGNALS'));
    const entries = [...options.matchAll(/^\.TP\n\.BI? \\-(\S+)(?: " (\S+)")?\n(.*)\n/gm)]
      .map(([, name, type, text]) => ({ name, type, text: text.replaceAll('\\-', '-').replaceAll('\\\\', '\\') }));
    assert.deepEqual(entries, flags.map((f) => ({
      name: f.name, type: f.type, text: `${f.help}${f.def ? ` (default ${f.def})` : ''}.`,
    })));
  });
});
