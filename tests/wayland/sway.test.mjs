// The wlroots player under sway 1.7 running headless as nobody; and what the program does on a
// machine without a Wayland display, and under a compositor that offers no input interface.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { kLShapeMonitors, kLShapeMoves } from './desktop_steps.mjs';
import { inputScenario, observedDesktop } from './lib/scenario.mjs';
import {
  expectPointerAt, openProgramPhone, send, startInputProgram, stopInputProgram, waitStderrLine,
} from './lib/observer.mjs';
import { status } from '../protocol/lib/phone.mjs';
import { isRunning, kStartMs, spawnWatched, startProcess, stopProcess } from '../lib/process.js';
import { waitFor } from '../lib/wait.js';

/** sway refuses to run as root: as root the suite runs it as nobody, otherwise as ourselves. */
const kNobody = 65534;
const kAsRoot = process.getuid() === 0;
/** The one output of the headless compositor. */
const kWidth = 1280;
const kHeight = 800;
/** The bare compositor: BARE_COMPOSITOR (set by CTest), else the default build directory's. */
const kBareCompositor = process.env.BARE_COMPOSITOR || 'build/tests/wayland_bare_compositor';

/** A fresh folder that nobody may enter and read (for sway's config), with a 0700 runtime folder inside. */
function makeDirs() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-sway-'));
  fs.chmodSync(dir, 0o755);
  const runtime = path.join(dir, 'runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  if (kAsRoot) fs.chownSync(runtime, kNobody, kNobody);
  return { dir, runtime };
}

/** The one output of the usual desktop: HEADLESS-1, 1280x800 at (0, 0). */
const kOneOutput = [{ width: kWidth, height: kHeight, x: 0, y: 0 }];

/**
 * Starts sway headless with `outputs` (HEADLESS-1, HEADLESS-2, ... in order: size and layout
 * position); resolves once its Wayland socket is there.
 */
async function startSway(outputs = kOneOutput) {
  const { dir, runtime } = makeDirs();
  const config = path.join(dir, 'config');
  // No bindings, so every key reaches the focused window; no borders, so fullscreen is exact.
  const lines = outputs.map((o, i) =>
    `output HEADLESS-${i + 1} resolution ${o.width}x${o.height} position ${o.x} ${o.y}`);
  fs.writeFileSync(config, `${lines.join('\n')}\ndefault_border none\n`, { mode: 0o644 });
  // setpriv and env exec in place: the pid we hold is sway's own.
  const asNobody = kAsRoot ? ['setpriv', `--reuid=${kNobody}`, `--regid=${kNobody}`, '--clear-groups'] : [];
  const [command, ...args] = [...asNobody, 'env', '-i', `PATH=${process.env.PATH}`, `XDG_RUNTIME_DIR=${runtime}`,
    'WLR_BACKENDS=headless', `WLR_HEADLESS_OUTPUTS=${outputs.length}`, 'WLR_LIBINPUT_NO_DEVICES=1',
    'WLR_RENDERER=pixman', 'sway', '-c', config];
  const proc = spawnWatched(command, args);
  // sway prints nothing when its socket appears: look for it until it is there.
  let socket;
  try {
    socket = await waitFor(() => {
      if (!isRunning(proc)) throw new Error(`sway ended; stderr: ${JSON.stringify(proc.stderr)}`);
      return fs.readdirSync(runtime).find((f) => /^wayland-\d+$/.test(f));
    }, () => `sway's Wayland socket; stderr: ${JSON.stringify(proc.stderr)}`, kStartMs);
  } catch (e) {
    await stopProcess(proc);
    throw e;
  }
  const display = path.join(runtime, socket);
  return {
    display, width: kWidth, height: kHeight, env: { XDG_CURRENT_DESKTOP: 'sway' },
    stop: async () => {
      await stopProcess(proc, 'SIGTERM');
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

inputScenario({
  name: 'sway (wlroots)',
  startCompositor: startSway,
  programEnv: { VERDALO_INPUT: 'auto' },
  notePattern: /^输入：Wayland（wlroots 虚拟指针与虚拟键盘）；合成器不报告指针位置/,
  player: 'wlroots',
  // wlroots does not tell the pointer position; the player's own starts at the layout's centre.
  cursorStart: { x: kWidth / 2, y: kHeight / 2 },
});

describe('sway with two outputs of different sizes: the phone\'s pointer stays on an output',
  { timeout: 120000 }, () => {
  // HEADLESS-2 on the right of HEADLESS-1, tops aligned; the observer is fullscreen on HEADLESS-1.
  const outputs = kLShapeMonitors.map((m, i) => ({ width: m.width, height: m.height, x: i ? kWidth : 0, y: 0 }));
  // startSway answers the first output's size, which the observer fills.
  const rig = observedDesktop({ startCompositor: () => startSway(outputs), programEnv: { VERDALO_INPUT: 'wlroots' } });

  it('a move into the uncovered corner ends on the nearest output, and the next move leaves its edge', async () => {
    // The player's pointer starts at the layout's centre (960, 400).
    for (const c of kLShapeMoves) {
      const from = rig.observer.mark();
      await send(rig.phone, { t: 'move', dx: c.dx, dy: c.dy });
      if (c.then) await send(rig.phone, { t: 'move', dx: c.then[0], dy: c.then[1] });
      await expectPointerAt(rig.observer, from, c.at[0], c.at[1]);
    }
  });
});

describe('without a usable Wayland player the program says why in one line and keeps serving',
  { timeout: 120000 }, () => {
    let xvfb;
    let bare;
    let bareDir;

    before(async () => {
      // An X server for the fallback case; -displayfd prints the display number it took.
      xvfb = await startProcess('Xvfb', ['-displayfd', '1', '-nolisten', 'tcp', '-screen', '0', '1024x768x24'], {
        ready: (p) => /^\d+\n/.test(p.stdout) && p.stdout.trim(),
        what: 'Xvfb\'s display number',
      });
      bareDir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-bare-'));
      fs.chmodSync(bareDir, 0o700);
      bare = await startProcess(kBareCompositor, [], {
        env: { XDG_RUNTIME_DIR: bareDir },
        ready: (p) => /^wayland-\d+\n/.test(p.stdout) && p.stdout.trim(),
        what: 'the bare compositor\'s socket',
      });
    });

    after(async () => {
      await stopProcess(xvfb);
      await stopProcess(bare);
      if (bareDir) fs.rmSync(bareDir, { recursive: true, force: true });
    });

    // Each case: the environment, the line's start and what it must say.
    const cases = () => [
      { name: 'no Wayland display, an X display: X11 as before',
        env: { VERDALO_INPUT: 'auto', WAYLAND_DISPLAY: undefined, DISPLAY: `:${xvfb.ready}` },
        line: /^输入：没有 Wayland 显示（WAYLAND_DISPLAY 未设置），使用 X11（XTest）$/, screen: 1024 },
      { name: 'no Wayland display and no X display: disabled',
        env: { VERDALO_INPUT: 'auto', WAYLAND_DISPLAY: undefined, DISPLAY: undefined },
        line: /^输入已停用：没有 Wayland 显示（WAYLAND_DISPLAY 未设置），也没有 X 显示（DISPLAY 未设置）$/ },
      { name: 'a compositor without any input interface: disabled',
        env: { VERDALO_INPUT: 'auto', WAYLAND_DISPLAY: path.join(bareDir, bare.ready), DISPLAY: `:${xvfb.ready}` },
        line: /^输入已停用：Wayland 合成器（WAYLAND_DISPLAY=.*wayland-\d+）不提供本程序认识的任何输入接口/ },
      { name: 'wlroots asked for on a compositor without it: disabled',
        env: { VERDALO_INPUT: 'wlroots', WAYLAND_DISPLAY: path.join(bareDir, bare.ready) },
        line: /^输入已停用：Wayland 合成器不提供 wlroots 虚拟输入接口（zwlr_virtual_pointer_manager_v1、zwp_virtual_keyboard_manager_v1）$/ },
      { name: 'wlroots asked for without a Wayland display: disabled',
        env: { VERDALO_INPUT: 'wlroots', WAYLAND_DISPLAY: undefined },
        line: /^输入已停用：没有 Wayland 显示（WAYLAND_DISPLAY 未设置）$/ },
    ];

    it('says which player it took, or why none, and a phone can still connect and send', async () => {
      for (const c of cases()) {
        const p = await startInputProgram(c.env);
        try {
          const line = await waitStderrLine(p.prog, '输入');
          assert.match(line, c.line, c.name);
          assert.equal(p.prog.stderr.split('\n').filter((l) => l.startsWith('输入')).length, 1, c.name);
          const phone = await openProgramPhone(p);
          await send(phone, { t: 'move', dx: 10, dy: 10 });
          await send(phone, { t: 'key', text: 'x' });
          phone.terminate();
          await waitFor(async () => (await status(p.port)).connected === false, 'the phone gone');
          assert.equal(p.prog.child.exitCode, null, `${c.name}: still running`);
        } finally {
          await stopInputProgram(p);
        }
      }
    });
  });

describe('when sway goes away the program keeps serving', { timeout: 60000 }, () => {
  it('input stops without an error and a phone can still connect', async () => {
    const comp = await startSway();
    let p;
    try {
      p = await startInputProgram({ VERDALO_INPUT: 'wlroots', WAYLAND_DISPLAY: comp.display, DISPLAY: undefined });
      const phone = await openProgramPhone(p);
      await send(phone, { t: 'move', dx: 5, dy: 5 });
      await comp.stop();
      for (const msg of [{ t: 'move', dx: 5, dy: 5 }, { t: 'click' }, { t: 'key', text: 'é😀' }, { t: 'wheel', dy: 30 }]) {
        await send(phone, msg);
      }
      phone.terminate();
      await waitFor(async () => (await status(p.port)).connected === false, 'the phone gone');
      const again = await openProgramPhone(p);
      await send(again, { t: 'move', dx: 1, dy: 1 });
      again.terminate();
      assert.equal((await status(p.port)).token, p.token, 'still serving');
      assert.equal(p.prog.child.exitCode, null, 'still running');
    } finally {
      await stopInputProgram(p);
      await comp.stop();
    }
  });
});
