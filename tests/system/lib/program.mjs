// Starts the real verdalo binary, reads its console banner and stops it again by its own pid.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { isRunning, runToExit as runProcessToExit, spawnWatched, startProcess, stopProcess, waitExit }
  from '../../lib/process.js';

export { isRunning, waitExit };

const here = path.dirname(fileURLToPath(import.meta.url));

/** The source tree's root (the suites run with it as working directory under CTest). */
export const kSourceDir = path.resolve(here, '..', '..', '..');

/**
 * The binary under test: VERDALO_BINARY, else the default build directory's. VERDALO_BINARY may
 * also be a command line whose words are separated by spaces and whose last word is the binary
 * (`wine build-win/verdalo.exe`); a path holding spaces can then not be named.
 */
export const kBinary = process.env.VERDALO_BINARY || path.join(kSourceDir, 'build', 'verdalo');

/** The words that start the binary: a launcher's words (if any), then the binary's path. */
export const kCommand = splitCommand(kBinary);

/** The binary's own path, the last word of the command. */
export const kBinaryPath = kCommand[kCommand.length - 1];

/** A single existing path is one word even with spaces; anything else splits on whitespace. */
export function splitCommand(text) {
  if (fs.existsSync(text)) return [text];
  const words = text.trim().split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) throw new Error('VERDALO_BINARY is empty');
  return words;
}

/** How long the program may take to print its banner. */
export const kStartTimeoutMs = 10000;

/** The line of 47 equals signs that opens and closes the banner. */
export const kRule = '='.repeat(47);

/**
 * Environment every run gets: no browser, input written to a trace that goes nowhere, and the
 * Chinese texts the suites read (a run may ask for English with VERDALO_LANG: 'en').
 */
export const kQuietEnv = { OVELIN_NO_OPEN: '1', VERDALO_INPUT: 'trace', VERDALO_TRACE: '/dev/null', VERDALO_LANG: 'zh' };

/**
 * The relay endpoint compiled in when -relay is empty: VERDALO_DEFAULT_RELAY, else the value in
 * the CMake cache of the binary's build directory.
 */
export function defaultRelay() {
  if (process.env.VERDALO_DEFAULT_RELAY) return process.env.VERDALO_DEFAULT_RELAY;
  const cache = path.join(path.dirname(kBinaryPath), 'CMakeCache.txt');
  const m = /^VERDALO_DEFAULT_RELAY:STRING=(.*)$/m.exec(fs.readFileSync(cache, 'utf8'));
  if (!m) throw new Error(`VERDALO_DEFAULT_RELAY not found in ${cache}`);
  return m[1];
}

/** A loopback port that nothing listens on (bound, then released). */
export async function closedLoopbackPort() {
  const srv = net.createServer();
  await new Promise((resolve) => srv.listen(0, '127.0.0.1', resolve));
  const { port } = srv.address();
  await new Promise((resolve) => srv.close(resolve));
  return port;
}

/** The command and arguments that start the program with `args`, and its environment. */
function programCommand(args, { netns, env = {} } = {}) {
  const quiet = { ...kQuietEnv, ...env };
  if (netns) {
    // "ip netns exec" and "env" both exec in place, so the child's pid is the program's own.
    const pairs = Object.entries(quiet).filter(([, v]) => v !== undefined).map(([k, v]) => `${k}=${v}`);
    return ['ip', ['netns', 'exec', netns, 'env', ...pairs, ...kCommand, ...args], quiet];
  }
  // A launcher (wine, through a shell script that execs it) keeps the pid: every step execs in
  // place, so killing the child ends the program itself.
  return [kCommand[0], [...kCommand.slice(1), ...args], quiet];
}

/**
 * Runs the program with `args` and waits for it to end by itself (help, bad flags).
 * Resolves with { code, signal, stdout, stderr }.
 */
export function runToExit(args, opts = {}) {
  const [command, words, env] = programCommand(args, opts);
  return runProcessToExit(command, words, { env, argv0: opts.argv0 });
}

/**
 * Splits a complete banner, Chinese or English, into its facts: the port and token (from the
 * host-page and pairing lines), the pairing or remote address as printed.
 */
export function parseBanner(lines) {
  const local = /^ {2}(?:电脑控制页|Control page on this PC): (http:\/\/127\.0\.0\.1:(\d+)\/host(?:\?s=([A-Za-z0-9_-]*))?)$/
    .exec(lines[2] || '');
  if (!local) throw new Error(`banner line 3 is not the host page line: ${JSON.stringify(lines[2])}`);
  const facts = { port: Number(local[2]), localURL: local[1], secret: local[3] || '' };
  ownerSecrets.set(facts.port, facts.secret);
  const lan = /^ {2}(?:局域网配对|Pair a phone on this network): (http:\/\/([^/:]+):(\d+)\/\?k=(.*))$/.exec(lines[3] || '');
  if (lan) Object.assign(facts, { lanURL: lan[1], lanHost: lan[2], lanPort: Number(lan[3]), token: lan[4] });
  const remote = /^ {2}(?:公网远程（跨网络）|Remote \(any network\)): (.*\/phone\/\?k=(.*))$/.exec(lines[3] || '');
  if (remote) Object.assign(facts, { remoteURL: remote[1], roomCode: remote[2] });
  return facts;
}

/** The owner secret of each program whose banner was read here, by its port. */
const ownerSecrets = new Map();

/**
 * A host path on the program listening on `port` with its owner secret (read from its banner) as
 * the query parameter s, then `more` (further "&name=value" pairs).
 */
export function hostTarget(port, path, more = '') {
  const secret = ownerSecrets.get(port);
  if (secret === undefined) throw new Error(`no banner read for a program on port ${port}`);
  return `${path}?s=${secret}${more}`;
}

/**
 * `target` (origin or absolute form) as the owner sends it: a host path (after percent-decoding)
 * gets the owner secret of the program on `port` as its first query pair; others stay as they are.
 */
export function ownerTarget(port, target) {
  const m = /^([a-z]+:\/\/[^/]*)?(\/[^?]*)(\?.*)?$/s.exec(target);
  if (!m) return target;
  let decoded = m[2];
  try { decoded = decodeURIComponent(m[2]); } catch { /* kept as written */ }
  if (!decoded.startsWith('/host')) return target;
  return hostTarget(port, `${m[1] || ''}${m[2]}`, m[3] ? `&${m[3].slice(1)}` : '');
}

/** True once stdout holds a whole banner: both rule lines, the last one ended. */
export function bannerComplete(stdout) {
  return stdout.split('\n').indexOf(kRule, 1) > 0 && stdout.endsWith('\n');
}

/**
 * Starts the program and resolves once its whole banner (both rule lines) is on stdout.
 * The result holds the child, its texts so far, `lines` (the banner lines) and the banner facts.
 * `netns` runs it inside that network namespace; `wrap` (a function of the command's words)
 * starts it through another program that execs it in place.
 */
export async function startProgram(args = [], opts = {}) {
  let [command, words, env] = programCommand(args, opts);
  if (opts.wrap) [command, ...words] = opts.wrap([command, ...words]);
  const prog = await startProcess(command, words, {
    env, argv0: opts.argv0, ready: (p) => bannerComplete(p.stdout), what: 'a complete banner',
    ms: kStartTimeoutMs,
  });
  prog.banner = prog.stdout;
  prog.lines = prog.stdout.slice(0, -1).split('\n');
  Object.assign(prog, parseBanner(prog.lines));
  return prog;
}

/** Ends a program that is still running (SIGKILL to its own pid) and waits for it. */
export const stopProgram = (prog) => stopProcess(prog);
