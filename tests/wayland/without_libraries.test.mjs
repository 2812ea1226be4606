// The program where the desktop libraries are missing (a server, a container, a minimal install):
// stand-ins named like them that fail to load come first through LD_LIBRARY_PATH. The program
// must start and serve, with input disabled and one line naming the module it could not load
// and why; and the program itself must not need any of them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { kBinaryPath, startProgram, stopProgram } from '../system/lib/program.mjs';
import { startProcess, stopProcess } from '../lib/process.js';
import { waitFor } from '../lib/wait.js';
import { assertDisabledButServing } from './desktop_steps.mjs';

/** The desktop libraries, by the names the loader looks for. */
const kLibraries = ['libX11.so.6', 'libXtst.so.6', 'libwayland-client.so.0', 'libxkbcommon.so.0', 'libsystemd.so.0'];

let stubs;

before(() => {
  // Empty files: the loader finds them first and refuses them ("file too short").
  stubs = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-nolibs-'));
  for (const lib of kLibraries) fs.writeFileSync(path.join(stubs, lib), '');
});

after(() => { if (stubs) fs.rmSync(stubs, { recursive: true, force: true }); });

/** Environment of a machine without the libraries, with a display of each kind named. */
const env = () => ({ LD_LIBRARY_PATH: stubs, WAYLAND_DISPLAY: 'wayland-verdalo-none', DISPLAY: undefined,
  XDG_CURRENT_DESKTOP: 'GNOME' });

const kCases = [
  // auto on a Wayland session: the Wayland module does not load, and there is no X display.
  ['auto', {}, /verdalo-input-wayland\.so.*lib(wayland-client|xkbcommon)\.so\.0/],
  ['auto with an X display', { DISPLAY: ':97' }, /verdalo-input-x11\.so.*lib(X11|Xtst)\.so\.6/],
  ['wlroots', {}, /verdalo-input-wayland\.so.*lib(wayland-client|xkbcommon)\.so\.0/],
  ['kde', {}, /verdalo-input-wayland\.so.*lib(wayland-client|xkbcommon)\.so\.0/],
  ['gnome', {}, /verdalo-input-gnome\.so.*libsystemd\.so\.0/],
  ['x11', { DISPLAY: ':97' }, /verdalo-input-x11\.so.*lib(X11|Xtst)\.so\.6/],
];

for (const [what, more, why] of kCases) {
  const kind = what.split(' ')[0];
  test(`VERDALO_INPUT=${what} without the libraries: serves, one line names the module and the library`,
    () => assertDisabledButServing({ ...env(), ...more, VERDALO_INPUT: kind }, why));
}

test('auto where only the Wayland libraries are missing falls back to X11, and says why', async () => {
  // Only the Wayland module's libraries stand in; Xvfb serves the X display.
  const waylandOnly = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-nowayland-'));
  for (const lib of ['libwayland-client.so.0', 'libxkbcommon.so.0']) fs.writeFileSync(path.join(waylandOnly, lib), '');
  const xvfb = await startProcess('Xvfb', ['-displayfd', '1', '-nolisten', 'tcp', '-screen', '0', '640x480x24'],
    { what: 'the display number', ready: (p) => /^\d+\n/.test(p.stdout) });
  let prog;
  try {
    prog = await startProgram(['-relay', 'ws://127.0.0.1:9'], { env: { LD_LIBRARY_PATH: waylandOnly,
      WAYLAND_DISPLAY: 'wayland-verdalo-none', DISPLAY: `:${xvfb.stdout.trim()}`, VERDALO_INPUT: 'auto' } });
    await waitFor(() => prog.stderr.includes('\n'), 'the line on standard error');
    assert.doesNotMatch(prog.stderr, /输入已停用/);
    const lines = prog.stderr.split('\n').filter((l) => l.startsWith('输入：'));
    assert.equal(lines.length, 1, prog.stderr);
    assert.match(lines[0], /verdalo-input-wayland\.so.*lib(wayland-client|xkbcommon)\.so\.0.*X11/);
  } finally {
    if (prog) await stopProgram(prog);
    await stopProcess(xvfb);
    fs.rmSync(waylandOnly, { recursive: true, force: true });
  }
});

test('the program itself needs none of the desktop libraries', () => {
  const needed = execFileSync('readelf', ['-d', kBinaryPath], { encoding: 'utf8' })
    .split('\n').filter((l) => l.includes('(NEEDED)')).map((l) => l.replace(/.*\[(.*)\].*/, '$1'));
  assert.ok(needed.length > 0, 'readelf lists the needed libraries');
  for (const lib of needed) {
    assert.doesNotMatch(lib, /^lib(X11|Xtst|xcb|wayland-|xkbcommon|systemd|gcrypt|lz4|zstd|lzma)/, needed.join(' '));
  }
});
