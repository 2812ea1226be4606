// The desktop entry KDE needs: a real KWin (--virtual) with its permission checks on offers
// fake input to the program only when a desktop entry for that very binary lists the interface.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { stopProcess } from '../lib/process.js';
import { skipOption } from '../lib/ci_skip.js';
import { kBinaryPath, kSourceDir, startProgram, stopProgram } from '../system/lib/program.mjs';
import { waitFor } from '../lib/wait.js';
import { kKwin, runtimeDir, startBus, startKwin, assertDisabledButServing } from './desktop_steps.mjs';

// Under CI=true a missing piece fails the file instead of skipping it.
const SKIP = skipOption(!fs.existsSync(kKwin) ? 'kwin_wayland is not installed (scripts/install-deps.sh)' : false);

let dir;
let bus;
let kwin;
let env;

before(async () => {
  if (SKIP) return;
  dir = runtimeDir('verdalo-kde-entry-');
  // The shipped entry, with Exec naming the binary under test, where KWin looks for entries.
  const apps = path.join(dir, 'data', 'applications');
  fs.mkdirSync(apps, { recursive: true });
  const entry = fs.readFileSync(path.join(kSourceDir, 'res/linux/verdalo.desktop'), 'utf8');
  fs.writeFileSync(path.join(apps, 'verdalo.desktop'),
    entry.replace(/^Exec=.*$/m, `Exec=${fs.realpathSync(kBinaryPath)}`));
  for (const d of ['config', 'cache']) fs.mkdirSync(path.join(dir, d));
  bus = await startBus(dir);
  env = { XDG_RUNTIME_DIR: dir, XDG_DATA_HOME: path.join(dir, 'data'), XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_CACHE_HOME: path.join(dir, 'cache'), DBUS_SESSION_BUS_ADDRESS: bus.address,
    WAYLAND_DISPLAY: 'wayland-kde', DISPLAY: undefined, XDG_CURRENT_DESKTOP: 'KDE',
    KWIN_WAYLAND_NO_PERMISSION_CHECKS: undefined };
  kwin = await startKwin(dir, env);
});

after(async () => {
  for (const p of [kwin, bus]) await stopProcess(p);
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test('the binary the desktop entry names gets fake input', { skip: SKIP }, async () => {
  const prog = await startProgram(['-relay', 'ws://127.0.0.1:9'], { env: { ...env, VERDALO_INPUT: 'kde' } });
  try {
    await waitFor(() => prog.stderr.includes('\n'), 'the line on standard error');
    assert.doesNotMatch(prog.stderr, /输入已停用/);
    assert.match(prog.stderr, /^输入：Wayland（KDE/m);
  } finally {
    await stopProgram(prog);
  }
});

test('a copy of the binary that no entry names does not', { skip: SKIP }, async () => {
  const copy = path.join(dir, 'bin', 'verdalo');
  fs.copyFileSync(kBinaryPath, copy);
  fs.chmodSync(copy, 0o755);
  await assertDisabledButServing({ ...env, VERDALO_INPUT: 'kde' }, /org_kde_kwin_fake_input/, copy);
});
