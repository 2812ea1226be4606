// Tools of the hostile-input suite: starting the program under a descriptor limit, reading its
// memory, descriptors and CPU time from /proc, and crowds of raw loopback connections.
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { isRunning, startProgram, stopProgram } from '../../system/lib/program.mjs';

export { sleep } from '../../lib/wait.js';

/**
 * Starts the program (through prlimit when `nofile` is given, which execs in place so the pid is
 * the program's own) and resolves once its banner is out. `env` is added to the quiet defaults.
 */
export function startHostile({ nofile, env = {}, args = ['-relay', 'ws://127.0.0.1:9'] } = {}) {
  const wrap = nofile ? (words) => ['prlimit', `--nofile=${nofile}:${nofile}`, '--', ...words] : undefined;
  return startProgram(args, { env, wrap });
}

/** Whether the program is still running. */
export const alive = isRunning;

/** Ends the program by its own pid and waits for it. */
export const stopHostile = stopProgram;

/** Resident memory of a process in KiB. */
export function rssKiB(pid) {
  const m = /^VmRSS:\s+(\d+) kB$/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : NaN;
}

/** Open descriptors of a process. */
export const openFds = (pid) => fs.readdirSync(`/proc/${pid}/fd`).length;

/** User plus system CPU time of a process, in seconds. */
export function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(f[11]) + Number(f[12])) / 100;  // utime, stime in clock ticks (100 Hz)
}

/**
 * Opens `n` raw connections to the port (in batches, so the backlog never overflows) and
 * writes `first` on each when given. Each socket records `closedAt` when the program ends it.
 */
export async function openCrowd(port, n, first) {
  const socks = [];
  for (let i = 0; i < n; i += 200) {
    const batch = [];
    for (let j = i; j < Math.min(n, i + 200); ++j) {
      batch.push(new Promise((resolve) => {
        const s = net.connect({ host: '127.0.0.1', port });
        s.closedAt = null;
        s.on('error', () => {});
        s.on('close', () => { s.closedAt = Date.now(); });
        // A connect that the kernel still queues counts too; resolve on connect or failure.
        s.once('connect', () => { if (first) s.write(first); resolve(s); });
        s.once('error', () => resolve(s));
        setTimeout(() => resolve(s), 5000);
        socks.push(s);
      }));
    }
    await Promise.all(batch);
  }
  return socks;
}

/** Closes every socket of a crowd. */
export const closeCrowd = (socks) => { for (const s of socks) s.destroy(); };

/** A fresh temporary directory. */
export const tempDir = () => fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-hostile-'));
