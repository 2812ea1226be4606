// The observer window (wayland_observer) on a compositor, read as JSON events, and the real
// verdalo driven by a phone on /ws while the observer watches: shared by the compositor suites.
import assert from 'node:assert/strict';

import { openPhone, sendFrame, status, waitConnected, wsURL } from '../../protocol/lib/phone.mjs';
import { startProgram, stopProgram } from '../../system/lib/program.mjs';
import { startProcess, stopProcess } from '../../lib/process.js';
import { waitFor } from '../../lib/wait.js';

/** The observer binary: WAYLAND_OBSERVER (set by CTest), else the default build directory's. */
export const kObserver = process.env.WAYLAND_OBSERVER || 'build/tests/wayland_observer';

/** How long one expected event may take to arrive, ms. */
export const kEventWaitMs = 10000;

/** The events the observer has printed so far, parsed. */
function events(proc) {
  const lines = proc.stdout.split('\n');
  lines.pop();  // the part behind the last line break is not a complete line
  return lines.map((l) => JSON.parse(l));
}

/**
 * Starts the observer on `display` (an absolute socket path) and resolves once it is shown
 * fullscreen. The result has `events()`, `mark()` (the count so far) and `take(from, pred, what)`.
 */
export async function startObserver(display, env = {}) {
  const proc = await startProcess(kObserver, [], {
    env: { WAYLAND_DISPLAY: display, ...env },
    ready: (p) => events(p).find((e) => e.event === 'ready'),
    what: 'the observer window to be shown',
  });
  proc.events = () => events(proc);
  proc.mark = () => events(proc).length;
  /**
   * Waits until the events after index `from` hold `count` that match `pred`; returns them.
   */
  proc.take = (from, pred, what, count = 1) => waitFor(() => {
    const found = events(proc).slice(from).filter(pred);
    return found.length >= count ? found : null;
  }, () => `${what}; events after ${from}: ${JSON.stringify(events(proc).slice(from))}`, kEventWaitMs);
  return proc;
}

/** Stops the observer by its own pid. */
export const stopObserver = (proc) => stopProcess(proc);

/**
 * Starts verdalo with the environment `env` (a Wayland or X display, VERDALO_INPUT) and a relay
 * where nothing listens; resolves with the program, its port and token.
 */
export async function startInputProgram(env) {
  const prog = await startProgram(['-relay', 'ws://127.0.0.1:9'], {
    env: { VERDALO_TRACE: undefined, ...env },
  });
  const s = await status(prog.port);
  return { prog, port: prog.port, token: s.token };
}

/** Waits until the program's stderr holds a line starting with `prefix`; returns that line. */
export function waitStderrLine(prog, prefix) {
  return waitFor(() => prog.stderr.split('\n').find((l) => l.startsWith(prefix)),
    () => `a stderr line starting with ${prefix}; stderr: ${JSON.stringify(prog.stderr)}`);
}

/** Opens a phone on the program's /ws and waits until the program counts it as connected. */
export async function openProgramPhone(p) {
  const ws = await openPhone(wsURL(p.port, p.token));
  await waitConnected(p.port, true);
  return ws;
}

/** Sends one control message as a text frame. */
export const send = (ws, msg) => sendFrame(ws, JSON.stringify(msg), false);

/** Stops a program from startInputProgram. */
export const stopInputProgram = (p) => (p ? stopProgram(p.prog) : undefined);

/** Asserts that the pointer events after `from` end at (x, y): an enter or motion there. */
export async function expectPointerAt(observer, from, x, y) {
  const at = (e) => (e.event === 'motion' || e.event === 'enter') && e.x === x && e.y === y;
  await observer.take(from, at, `the pointer at (${x}, ${y})`);
  const moves = observer.events().slice(from).filter((e) => e.event === 'motion' || e.event === 'enter');
  assert.deepEqual([moves.at(-1).x, moves.at(-1).y], [x, y]);
}
