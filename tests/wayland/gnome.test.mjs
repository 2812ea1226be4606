// The GNOME player against a real mutter running headless: a private D-Bus session bus,
// PipeWire for the screen-cast streams, mutter with one 1280x800 virtual monitor (and again with
// two of different sizes), our observer window fullscreen on the first, and the real verdalo
// driven by a phone on /ws. The suite runs on a French layout; a second mutter with the US layout
// checks the text its layout lacks.
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';

import { stopProcess } from '../lib/process.js';
import { skipOption } from '../lib/ci_skip.js';
import {
  kObserver, kScreen, runtimeDir, startBus, startUntil, startObserver, startProgramWithPhone, stopProgramWithPhone,
  inputTests, assertDisabledButServing, channelEndTests, kLShapeMonitors, lShapeTest, frenchClipboardTests,
  usLayoutEntrySuite,
} from './desktop_steps.mjs';

const kNeeded = ['mutter', 'pipewire', 'dbus-daemon'];
const missing = kNeeded.filter((p) => !process.env.PATH.split(':').some((d) => fs.existsSync(path.join(d, p))));
// Under CI=true a missing piece fails the file instead of skipping it.
const SKIP = skipOption(!kObserver ? 'no observer (set WAYLAND_OBSERVER)'
  : missing.length ? `not installed: ${missing.join(', ')} (scripts/install-deps.sh)` : false);

/**
 * Starts a bus, PipeWire, mutter with the layout `layout` ('fr' or 'us') and one virtual monitor of
 * each size of `monitors` (laid out left to right, tops aligned), the observer and the program
 * with its phone, filling `ctx` (`obs`, `sut`, `env`, `mutter`) and `ctx.stop()`.
 */
async function startDesktop(ctx, layout, monitors = [kScreen]) {
  const dir = runtimeDir(`verdalo-gnome-${layout}-`);
  let bus;
  let pipewire;
  ctx.stop = async () => {
    await stopProgramWithPhone(ctx.sut);
    for (const p of [ctx.obs, ctx.mutter, pipewire, bus]) await stopProcess(p);
    fs.rmSync(dir, { recursive: true, force: true });
  };
  // A bus of our own, so the test's mutter is the only one the player can find.
  bus = await startBus(dir);
  const env = { XDG_RUNTIME_DIR: dir, DBUS_SESSION_BUS_ADDRESS: bus.address, WAYLAND_DISPLAY: 'wayland-gnome',
    DISPLAY: undefined, XDG_CURRENT_DESKTOP: 'GNOME' };
  pipewire = await startUntil('pipewire', [], env, () => fs.existsSync(path.join(dir, 'pipewire-0')),
    'the PipeWire socket');
  // Without gnome-shell, which would set the user's layouts, mutter compiles the US layout;
  // xkbcommon reads the user's own layout files first, so for French "us" there is made French.
  const config = path.join(dir, 'config');
  if (layout === 'fr') {
    const symbols = path.join(config, 'xkb', 'symbols');
    fs.mkdirSync(symbols, { recursive: true });
    fs.writeFileSync(path.join(symbols, 'us'), 'default partial alphanumeric_keys\nxkb_symbols "basic" {\n  include "fr(basic)"\n};\n');
  }
  const virtualMonitors = monitors.flatMap((m) => ['--virtual-monitor', `${m.width}x${m.height}`]);
  ctx.mutter = await startUntil('mutter', ['--headless', '--wayland', '--no-x11', ...virtualMonitors,
    '--wayland-display=wayland-gnome'], { ...env, XDG_CONFIG_HOME: config },
  () => fs.existsSync(path.join(dir, 'wayland-gnome')), 'the Wayland socket');
  ctx.obs = await startObserver(env);
  ctx.sut = await startProgramWithPhone({ ...env, VERDALO_INPUT: 'auto' });
  ctx.env = env;
}

describe('French layout, one monitor', () => {
  /** The observer and the program with its phone, once started. */
  const ctx = {};
  before(async () => { if (!SKIP) await startDesktop(ctx, 'fr'); });
  after(async () => { await ctx.stop?.(); });

  inputTests(ctx, SKIP, {
    chosen: /^输入：Wayland（GNOME/m,
    player: 'gnome',
    // mutter types a keysym only through a key of the active layout (French here); the emoji,
    // which no layout has, is pasted: the observer, which reads no clipboard, sees Ctrl+V.
    text: 'héllo\u0016\r',
    // The euro sign is AltGr+E on the French layout, listed there as the keysym EuroSign; ù, à and
    // ç have keys of their own, the digits need Shift.
    layoutTexts: [['€ ùàç 42\n', '€ ùàç 42\r']],
  });

  // mutter warns of a release it did not see pressed ("multiple virtual button releases").
  channelEndTests(ctx, SKIP, () => ctx.mutter.stderr + ctx.mutter.stdout);

  test('VERDALO_INPUT=kde on mutter: one line says KWin\'s fake input is missing, the program serves',
    { skip: SKIP }, () => assertDisabledButServing({ ...ctx.env, VERDALO_INPUT: 'kde' }, /org_kde_kwin_fake_input/));

  // A real GTK 3 entry reads the clipboard: ж and the emoji, which the French layout lacks, are pasted.
  frenchClipboardTests(ctx, SKIP);
});

describe('two monitors of different sizes', () => {
  const ctx = {};
  before(async () => { if (!SKIP) await startDesktop(ctx, 'fr', kLShapeMonitors); });
  after(async () => { await ctx.stop?.(); });

  lShapeTest(ctx, SKIP);
});

usLayoutEntrySuite(startDesktop, SKIP);
