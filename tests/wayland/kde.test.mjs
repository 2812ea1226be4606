// The KDE player against a real KWin running headless (--virtual): a private D-Bus session bus,
// a copy of kwin_wayland (the copy loses the file capability that stops it running here), our
// observer window fullscreen on it, and the real verdalo driven by a phone on /ws. The whole
// suite runs on a French layout; a second KWin with a Russian layout checks Cyrillic text, a third
// with the US layout the text its layout lacks.
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';

import { stopProcess } from '../lib/process.js';
import { skipOption } from '../lib/ci_skip.js';
import {
  kKwin, kObserver, runtimeDir, startBus, startKwin, startObserver, startProgramWithPhone, stopProgramWithPhone,
  inputTests, assertDisabledButServing, channelEndTests, firstKeyTest, textTest, entryTest, frenchClipboardTests,
  usLayoutEntrySuite,
} from './desktop_steps.mjs';

// Under CI=true a missing piece fails the file instead of skipping it.
const SKIP = skipOption(!kObserver ? 'no observer (set WAYLAND_OBSERVER)'
  : !fs.existsSync(kKwin) ? 'kwin_wayland is not installed (scripts/install-deps.sh)' : false);

/**
 * Starts a bus, KWin with the one keyboard layout `layout`, the observer and the program with its
 * phone, filling `ctx` (`obs`, `sut`, `env`) and `ctx.stop()`.
 */
async function startDesktop(ctx, layout) {
  const dir = runtimeDir(`verdalo-kde-${layout}-`);
  const config = path.join(dir, 'config');
  fs.mkdirSync(config);
  fs.writeFileSync(path.join(config, 'kxkbrc'), `[Layout]\nLayoutList=${layout}\nUse=true\n`);
  const bus = await startBus(dir);
  const env = { XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: config, DBUS_SESSION_BUS_ADDRESS: bus.address,
    WAYLAND_DISPLAY: 'wayland-kde', DISPLAY: undefined, XDG_CURRENT_DESKTOP: 'KDE',
    // Without a desktop entry for the test's program, KWin offers fake input only with this.
    KWIN_WAYLAND_NO_PERMISSION_CHECKS: '1' };
  let kwin;
  ctx.stop = async () => {
    await stopProgramWithPhone(ctx.sut);
    for (const p of [ctx.obs, kwin, bus]) await stopProcess(p);
    fs.rmSync(dir, { recursive: true, force: true });
  };
  kwin = await startKwin(dir, env);
  ctx.obs = await startObserver(env);
  ctx.sut = await startProgramWithPhone({ ...env, VERDALO_INPUT: 'auto' });
  ctx.env = env;
}

describe('French layout', () => {
  /** The observer and the program with its phone, once started. */
  const ctx = {};
  before(async () => { if (!SKIP) await startDesktop(ctx, 'fr'); });
  after(async () => { await ctx.stop?.(); });

  inputTests(ctx, SKIP, {
    chosen: /^输入：Wayland（KDE/m,
    player: 'kde',
    // KWin binds Meta+D (show desktop) itself.
    superD: 'shortcut',
    // Fake input sends keys of the active layout (French here); the emoji, which no layout has, is
    // pasted: the observer, which reads no clipboard, sees Ctrl+V.
    text: 'héllo\u0016\r',
    // The euro sign is AltGr+E on the French layout, listed there as the keysym EuroSign; ù, à and
    // ç have keys of their own, the digits need Shift.
    layoutTexts: [['€ ùàç 42\n', '€ ùàç 42\r']],
  });

  // KWin hands a release it did not see pressed to the focused window: the observer sees it.
  channelEndTests(ctx, SKIP);

  test('VERDALO_INPUT=gnome on KWin: one line says mutter\'s interface is missing, the program serves',
    { skip: SKIP }, () => assertDisabledButServing({ ...ctx.env, VERDALO_INPUT: 'gnome' }, /mutter/));

  // A real GTK 3 entry reads the clipboard: ж and the emoji, which the French layout lacks, are pasted.
  frenchClipboardTests(ctx, SKIP);
});

usLayoutEntrySuite(startDesktop, SKIP);

describe('Russian layout', () => {
  const ctx = {};
  before(async () => { if (!SKIP) await startDesktop(ctx, 'ru'); });
  after(async () => { await ctx.stop?.(); });

  firstKeyTest(ctx, SKIP);
  // The Cyrillic letters are listed under their named keysyms (Cyrillic_pe, ...); capitals on Shift.
  textTest(ctx, SKIP, 'привет Мир\n', 'привет Мир\r');
  // Everything but ж is pasted; the layout has no v, so with Shift+Insert.
  entryTest(ctx, SKIP);
});
