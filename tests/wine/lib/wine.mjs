// The Wine environment of a test run (tests/wine/wine-env.sh up) as seen from node.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

/** The run's state folder and the cross build, as CTest hands them over. */
export const kState = process.env.VERDALO_WINE_STATE;
export const kWinBuild = process.env.VERDALO_WIN_BUILD;
if (!kState || !kWinBuild) throw new Error('VERDALO_WINE_STATE and VERDALO_WIN_BUILD must be set');

/** The launcher that runs a Windows program inside the run's Wine. */
export const kWineEnv = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', 'wine-env.sh');

/** The variables of the run's env file (DISPLAY, WINEPREFIX, ...). */
export function wineVariables() {
  const out = {};
  for (const line of fs.readFileSync(path.join(kState, 'env'), 'utf8').split('\n')) {
    const m = /^export ([A-Z_]+)='?([^']*)'?$/.exec(line);
    if (m) out[m[1]] = m[2];
  }
  return out;
}

/** A Linux path as Wine names it on its Z: drive. */
export function windowsPath(p) {
  return 'Z:' + path.resolve(p).replaceAll('/', '\\');
}

/**
 * Starts a Windows program of the cross build under the run's Wine; `cwd` is its current folder
 * (a Linux path), `stdin` 'pipe' to write to it.
 */
export function spawnWine(exe, args = [], env = {}, { cwd, stdin = 'ignore' } = {}) {
  return spawn(kWineEnv, ['wine', kState, exe, ...args], {
    env: { ...process.env, ...env }, stdio: [stdin, 'pipe', 'pipe'], cwd,
  });
}

/** Where the X pointer of the run's display is, as xdotool reads it. */
export function pointer() {
  const out = execFileSync('xdotool', ['getmouselocation', '--shell'],
    { env: { ...process.env, DISPLAY: wineVariables().DISPLAY }, encoding: 'utf8' });
  return { x: Number(/X=(-?\d+)/.exec(out)[1]), y: Number(/Y=(-?\d+)/.exec(out)[1]) };
}

/** Moves the X pointer of the run's display with xdotool. */
export function movePointer(x, y) {
  execFileSync('xdotool', ['mousemove', String(x), String(y)],
    { env: { ...process.env, DISPLAY: wineVariables().DISPLAY } });
}
