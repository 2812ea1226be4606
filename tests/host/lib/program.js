'use strict';
// Runs the real verdalo program for browser tests, through the system suites' program helper.
const fs = require('node:fs');
const path = require('node:path');

const kBinary = process.env.VERDALO_BINARY ||
  path.join(__dirname, '..', '..', '..', 'build', 'verdalo');

/** The system suites' program helper (an ES module). */
const programLib = () => import('../../system/lib/program.mjs');

/** True when the program binary exists. */
function binaryExists() {
  return fs.existsSync(kBinary);
}

/**
 * Starts the program with the browser launch switched off and input going to a trace, its relay
 * pointed at a closed loopback port so remote mode never reaches beyond this machine.
 * Resolves once the banner is out. `launcher` runs the binary another way (inside a network
 * namespace, execing it in place); the relay port is then closed in that namespace too. `env`
 * adds to or replaces the program's environment.
 */
async function startProgram({ launcher, env } = {}) {
  const lib = await programLib();
  const relayPort = await lib.closedLoopbackPort();
  const wrap = launcher ? (words) => [launcher, ...words.slice(lib.kCommand.length)] : undefined;
  const prog = await lib.startProgram(['-relay', `ws://127.0.0.1:${relayPort}`], { wrap, env });
  prog.relayPort = relayPort;
  prog.hostUrl = prog.localURL;
  prog.origin = `http://127.0.0.1:${prog.port}`;
  prog.hostTarget = (p, more) => lib.hostTarget(prog.port, p, more);
  return prog;
}

/** Stops a program that is still running (by its own pid) and waits for it to end. */
async function stopProgram(prog) {
  await (await programLib()).stopProgram(prog);
}

/** Reads the status document straight from the program. */
async function readStatus(prog) {
  const r = await fetch(prog.origin + prog.hostTarget('/host/status'));
  if (r.status !== 200) throw new Error(`/host/status answered ${r.status}`);
  return r.json();
}

module.exports = { kBinary, binaryExists, startProgram, stopProgram, readStatus };
