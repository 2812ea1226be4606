'use strict';
// Processes of the node suites (verdalo, verdalo-relay, helpers): started with their output
// collected, awaited until they say they are ready, and ended by their own pid.
const { spawn } = require('node:child_process');

/** How long a process may take to say it is ready, or to end, ms. */
const kStartMs = 15000;

/**
 * Spawns `command` with `args` (stdin closed, stdout and stderr collected as UTF-8 text) and
 * returns { child, stdout, stderr, exited }, where `exited` resolves with { code, signal } once
 * both output streams have ended. `env` is added to this process's environment; a value of
 * undefined removes that variable; `cwd` is the folder it starts in; `stdin: 'pipe'` keeps its
 * standard input open for `child.stdin.write`.
 */
function spawnWatched(command, args = [], { env = {}, argv0, cwd, stdin = 'ignore' } = {}) {
  const fullEnv = { ...process.env, ...env };
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete fullEnv[k];
  const child = spawn(command, args, { env: fullEnv, argv0, cwd, stdio: [stdin, 'pipe', 'pipe'] });
  const proc = { child, stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (d) => { proc.stdout += d; });
  child.stderr.on('data', (d) => { proc.stderr += d; });
  // 'close' comes after both output streams have ended, so the texts are complete by then.
  proc.exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  return proc;
}

/** True while the process has not ended. */
function isRunning(proc) {
  return proc.child.exitCode === null && proc.child.signalCode === null;
}

/** Ends a process that is still running (`signal` to its own pid) and waits for it. */
async function stopProcess(proc, signal = 'SIGKILL') {
  if (!proc) return;
  if (isRunning(proc)) proc.child.kill(signal);
  await proc.exited;
}

/** Resolves with { code, signal } once the process has ended, or rejects after `ms`. */
function waitExit(proc, ms = kStartMs) {
  let timer;
  return Promise.race([
    proc.exited.finally(() => clearTimeout(timer)),
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`still running after ${ms} ms; stdout: ` +
        `${JSON.stringify(proc.stdout)} stderr: ${JSON.stringify(proc.stderr)}`)), ms);
    }),
  ]);
}

/**
 * Starts a process and resolves with it once `ready(proc)` returns a truthy value, checked on
 * every piece of output; that value is kept as `proc.ready`. When the process ends first, or
 * `ms` pass, it is stopped and the promise rejects with its output so far.
 */
async function startProcess(command, args = [], { ready, what = 'it to start', ms = kStartMs, ...opts } = {}) {
  const proc = spawnWatched(command, args, opts);
  try {
    proc.ready = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}; stdout: ` +
        `${JSON.stringify(proc.stdout)} stderr: ${JSON.stringify(proc.stderr)}`)), ms);
      const check = () => {
        const v = ready(proc);
        if (v) {
          clearTimeout(timer);
          resolve(v);
        }
      };
      // Listeners added after spawnWatched's own run after them: the texts are up to date.
      proc.child.stdout.on('data', check);
      proc.child.stderr.on('data', check);
      proc.exited.then(({ code, signal }) => {
        clearTimeout(timer);
        reject(new Error(`ended (${code ?? signal}) before ${what}; stdout: ` +
          `${JSON.stringify(proc.stdout)} stderr: ${JSON.stringify(proc.stderr)}`));
      });
    });
  } catch (e) {
    await stopProcess(proc);
    throw e;
  }
  return proc;
}

/**
 * Runs a process to its end (help, bad flags) and resolves with { code, signal, stdout, stderr };
 * a process still running after `ms` is stopped and the promise rejects.
 */
async function runToExit(command, args = [], { ms = kStartMs, ...opts } = {}) {
  const proc = spawnWatched(command, args, opts);
  try {
    const { code, signal } = await waitExit(proc, ms);
    return { code, signal, stdout: proc.stdout, stderr: proc.stderr };
  } finally {
    await stopProcess(proc);
  }
}

module.exports = { kStartMs, spawnWatched, isRunning, stopProcess, waitExit, startProcess, runToExit };
