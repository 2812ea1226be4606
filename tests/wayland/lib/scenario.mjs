// What every Wayland player must do under its compositor, as one suite: the real program with a
// phone on /ws drives the observer window, which reports what the compositor delivered.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { status } from '../../protocol/lib/phone.mjs';
import {
  expectPointerAt, openProgramPhone, send, startInputProgram, startObserver, stopInputProgram, stopObserver,
  waitStderrLine,
} from './observer.mjs';

/** Linux input button codes as wl_pointer reports them. */
export const BTN = { LEFT: 272, RIGHT: 273, MIDDLE: 274 };

/**
 * Registers, in the describe block it is called in, the hooks that start the compositor
 * (`startCompositor()`, as inputScenario's), the observer fullscreen on its first output, and the
 * real program with a phone, and stop them after. The result's `comp`, `observer`, `program` and
 * `phone` are set once the hooks have run. `notePattern`, if given, must match the program's line
 * about the player it chose, and `player`, if given, the name the status document gives it.
 */
export function observedDesktop({ startCompositor, programEnv = {}, notePattern, player }) {
  const rig = {};
  before(async () => {
    rig.comp = await startCompositor();
    rig.observer = await startObserver(rig.comp.display);
    assert.deepEqual(rig.observer.events().find((e) => e.event === 'ready'),
      { event: 'ready', width: rig.comp.width, height: rig.comp.height });
    rig.program = await startInputProgram({ WAYLAND_DISPLAY: rig.comp.display, DISPLAY: undefined, ...rig.comp.env,
      ...programEnv });
    if (notePattern) assert.match(await waitStderrLine(rig.program.prog, '输入'), notePattern);
    if (player) assert.deepEqual((await status(rig.program.port)).input, { ok: true, player, reason: '' });
    rig.phone = await openProgramPhone(rig.program);
  });

  after(async () => {
    if (rig.phone) rig.phone.terminate();
    await stopInputProgram(rig.program);
    await stopObserver(rig.observer);
    if (rig.comp) await rig.comp.stop();
  });
  return rig;
}

/**
 * Registers the suite. `startCompositor()` resolves with { display (absolute socket path),
 * env (more environment for the program), width, height, stop() }; `notePattern` matches the
 * line the program prints about the player it chose, `player` the name the status document gives
 * it. `cursorStart` is where the program's pointer starts when the phone connects ({x, y}).
 */
export function inputScenario({ name, startCompositor, programEnv = {}, notePattern, player, cursorStart }) {
  describe(`${name}: a phone drives the observer through the real program`, { timeout: 180000 }, () => {
    const rig = observedDesktop({ startCompositor, programEnv, notePattern, player });
    let comp;
    let observer;
    let phone;
    before(() => { ({ comp, observer, phone } = rig); });

    it('moves land at the expected points, clamped at the edges', async () => {
      // The phone's virtual cursor starts where the program says the pointer is and stays on
      // the desktop: a move past an edge stops there, and the next move leaves it at once.
      const cases = [
        { dx: 100 - cursorStart.x, dy: 200 - cursorStart.y, at: [100, 200] },  // to (100, 200)
        { dx: 5000, dy: -5000, at: [comp.width - 1, 0] },                      // top-right corner
        { dx: -10000, dy: 10000, at: [0, comp.height - 1] },                    // bottom-left corner
        { dx: -10000, dy: -10000, at: [0, 0] },                                 // top-left corner
        { dx: 321, dy: 123, at: [321, 123] },                                   // back inside
      ];
      for (const c of cases) {
        const from = observer.mark();
        await send(phone, { t: 'move', dx: c.dx, dy: c.dy });
        await expectPointerAt(observer, from, c.at[0], c.at[1]);
      }
      // Fractions add up in the virtual cursor: two half pixels make one, and only then it moves.
      const from = observer.mark();
      await send(phone, { t: 'move', dx: 0.5, dy: 0.5 });
      await send(phone, { t: 'move', dx: 0.5, dy: 0.5 });
      await expectPointerAt(observer, from, 322, 124);
      const moves = observer.events().slice(from).filter((e) => e.event === 'motion');
      assert.deepEqual(moves.map((e) => [e.x, e.y]), [[322, 124]]);
    });

    it('left, right and middle clicks arrive as button presses and releases', async () => {
      for (const [t, button] of [['click', BTN.LEFT], ['rclick', BTN.RIGHT], ['mclick', BTN.MIDDLE]]) {
        const from = observer.mark();
        await send(phone, { t });
        const got = await observer.take(from, (e) => e.event === 'button', `${t}'s two button events`, 2);
        assert.deepEqual(got.map((e) => [e.button, e.state]), [[button, 'pressed'], [button, 'released']], t);
      }
    });

    it('the wheel turns both ways on both axes in discrete steps', async () => {
      // dy -40 is Wheel(240): two notches forward, which Wayland counts as -2 (up).
      const cases = [
        { msg: { t: 'wheel', dy: -40 }, axis: 'vertical', steps: -2 },
        { msg: { t: 'wheel', dy: 20 }, axis: 'vertical', steps: 1 },
        { msg: { t: 'wheel', dx: 20 }, axis: 'horizontal', steps: 1 },
        { msg: { t: 'wheel', dx: -40 }, axis: 'horizontal', steps: -2 },
      ];
      for (const c of cases) {
        const from = observer.mark();
        await send(phone, c.msg);
        const [got] = await observer.take(from, (e) => e.event === 'axis_discrete', `${JSON.stringify(c.msg)} as steps`);
        assert.deepEqual(got, { event: 'axis_discrete', axis: c.axis, steps: c.steps }, JSON.stringify(c.msg));
        const [value] = await observer.take(from, (e) => e.event === 'axis', 'the axis value');
        assert.equal(Math.sign(value.value), Math.sign(c.steps));
      }
    });

    it('a key combination holds its modifiers around the key', async () => {
      // "prevapp" is Alt+Shift+Tab: Alt and Shift held (Mod1 8 | Shift 1), Tab typed, both let go.
      const from = observer.mark();
      await send(phone, { t: 'combo', name: 'prevapp' });
      await observer.take(from, (e) => e.event === 'modifiers' && e.depressed === 0, 'the modifiers let go');
      const seen = observer.events().slice(from).filter((e) => e.event === 'key' || e.event === 'modifiers');
      const tab = seen.find((e) => e.event === 'key' && (e.keysym === 'Tab' || e.keysym === 'ISO_Left_Tab'));
      assert.ok(tab, JSON.stringify(seen));
      const before = seen.slice(0, seen.indexOf(tab)).filter((e) => e.event === 'modifiers').at(-1);
      assert.equal(before.depressed, 9, JSON.stringify(seen));
      assert.deepEqual(seen.filter((e) => e.event === 'key' && e.state === 'pressed').map((e) => e.keysym).sort(),
        ['Alt_L', 'Shift_L', tab.keysym].sort());
      // Zoom is Ctrl held around one wheel notch.
      const zoomFrom = observer.mark();
      await send(phone, { t: 'zoom', dx: 1 });
      await observer.take(zoomFrom, (e) => e.event === 'modifiers' && e.depressed === 0, 'Ctrl let go after zoom');
      const zoom = observer.events().slice(zoomFrom).filter((e) => ['modifiers', 'axis_discrete'].includes(e.event));
      const step = zoom.findIndex((e) => e.event === 'axis_discrete');
      assert.equal(zoom[step].steps, -1, JSON.stringify(zoom));
      assert.equal(zoom.slice(0, step).filter((e) => e.event === 'modifiers').at(-1).depressed, 4, JSON.stringify(zoom));
    });

    it('text arrives as the characters typed, any Unicode character included', async () => {
      const from = observer.mark();
      await send(phone, { t: 'key', text: 'héllo😀\n' });
      const pressed = await observer.take(from, (e) => e.event === 'key' && e.state === 'pressed', 'seven key presses', 7);
      assert.deepEqual(pressed.map((e) => e.text), ['h', 'é', 'l', 'l', 'o', '😀', '\r']);
      assert.equal(pressed[6].keysym, 'Return');
      // Backspace from the phone's button.
      const bsFrom = observer.mark();
      await send(phone, { t: 'vk', code: 8 });
      const [bs] = await observer.take(bsFrom, (e) => e.event === 'key' && e.state === 'pressed', 'BackSpace');
      assert.equal(bs.keysym, 'BackSpace');
    });
  });
}
