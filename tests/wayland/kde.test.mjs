// The KDE player against a real KWin running headless (--virtual): a private D-Bus session bus,
// a copy of kwin_wayland (the copy loses the file capability that stops it running here), our
// observer window fullscreen on it, and the real verdalo driven by a phone on /ws.
import { before, after, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';

import { stopProcess } from '../lib/process.js';
import { skipOption } from '../lib/ci_skip.js';
import {
  kKwin, kObserver, runtimeDir, startBus, startKwin, startObserver, startProgramWithPhone, stopProgramWithPhone,
  inputTests, assertDisabledButServing,
} from './desktop_steps.mjs';

// Under CI=true a missing piece fails the file instead of skipping it.
const SKIP = skipOption(!kObserver ? 'no observer (set WAYLAND_OBSERVER)'
  : !fs.existsSync(kKwin) ? 'kwin_wayland is not installed (scripts/install-deps.sh)' : false);

let dir;
let bus;
let kwin;
/** The observer and the program with its phone, once started. */
const ctx = {};

before(async () => {
  if (SKIP) return;
  dir = runtimeDir('verdalo-kde-');
  const config = path.join(dir, 'config');
  fs.mkdirSync(config);
  // A French layout: é has a key of its own there, the emoji has none.
  fs.writeFileSync(path.join(config, 'kxkbrc'), '[Layout]\nLayoutList=fr\nUse=true\n');
  bus = await startBus(dir);
  const env = { XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: config, DBUS_SESSION_BUS_ADDRESS: bus.address,
    WAYLAND_DISPLAY: 'wayland-kde', DISPLAY: undefined, XDG_CURRENT_DESKTOP: 'KDE',
    // Without a desktop entry for the test's program, KWin offers fake input only with this.
    KWIN_WAYLAND_NO_PERMISSION_CHECKS: '1' };
  kwin = await startKwin(dir, env);
  ctx.obs = await startObserver(env);
  ctx.sut = await startProgramWithPhone({ ...env, VERDALO_INPUT: 'auto' });
  ctx.env = env;
});

after(async () => {
  await stopProgramWithPhone(ctx.sut);
  for (const p of [ctx.obs, kwin, bus]) await stopProcess(p);
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

inputTests(ctx, SKIP, {
  chosen: /^输入：Wayland（KDE/m,
  // KWin binds Meta+D (show desktop) itself.
  superD: 'shortcut',
  // Fake input sends keys of the active layout (French here): characters it lacks are not typed.
  text: 'héllo\r',
});

test('VERDALO_INPUT=gnome on KWin: one line says mutter\'s interface is missing, the program serves', { skip: SKIP },
  () => assertDisabledButServing({ ...ctx.env, VERDALO_INPUT: 'gnome' }, /mutter/));
