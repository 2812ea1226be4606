'use strict';
// Runs the real verdalo program for browser tests and reads its console banner.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const kBinary = process.env.VERDALO_BINARY ||
  path.join(__dirname, '..', '..', '..', 'build', 'verdalo');
const kBannerTimeoutMs = 10000;

/** A loopback port that nothing listens on (bound, then released). */
async function closedLoopbackPort() {
  const srv = net.createServer();
  await new Promise((resolve) => srv.listen(0, '127.0.0.1', resolve));
  const { port } = srv.address();
  await new Promise((resolve) => srv.close(resolve));
  return port;
}

/** True when the program binary exists. */
function binaryExists() {
  return fs.existsSync(kBinary);
}

/**
 * Starts the program with the browser launch switched off and input going to a trace, its relay
 * pointed at a closed loopback port so remote mode never reaches beyond this machine.
 * Resolves once the banner has named the host page. `launcher` runs the binary another way
 * (inside a network namespace); the relay port is then closed in that namespace too.
 */
async function startProgram({ launcher } = {}) {
  const relayPort = await closedLoopbackPort();
  const args = ['-relay', `ws://127.0.0.1:${relayPort}`];
  const child = spawn(launcher || kBinary, args, {
    env: { ...process.env, OVELIN_NO_OPEN: '1', VERDALO_INPUT: 'trace', VERDALO_TRACE: '/dev/null' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const prog = { child, stdout: '', stderr: '', relayPort };
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => { prog.stderr += d; });
  // 'close' comes after the output streams have ended, so stdout is complete by then.
  prog.exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  prog.hostUrl = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no banner; stdout: ' + prog.stdout +
      ' stderr: ' + prog.stderr)), kBannerTimeoutMs);
    child.stdout.on('data', (d) => {
      prog.stdout += d;
      const m = /^ {2}电脑控制页: (http:\/\/127\.0\.0\.1:\d+\/host)$/m.exec(prog.stdout);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`program ended with ${code} before its banner: ${prog.stderr}`));
    });
  });
  prog.origin = prog.hostUrl.replace(/\/host$/, '');
  return prog;
}

/** Stops a program that is still running (by its own pid) and waits for it to end. */
async function stopProgram(prog) {
  if (!prog) return;
  if (prog.child.exitCode === null && prog.child.signalCode === null) prog.child.kill('SIGKILL');
  await prog.exited;
}

/** Reads the status document straight from the program. */
async function readStatus(prog) {
  const r = await fetch(prog.origin + '/host/status');
  if (r.status !== 200) throw new Error(`/host/status answered ${r.status}`);
  return r.json();
}

module.exports = { kBinary, binaryExists, startProgram, stopProgram, readStatus };
