// What the GNOME and KDE suites share: the observer window, the real verdalo with a phone on /ws,
// and the phone steps with what the observer must see for each.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { openPhone, sendFrame, status, waitConnected, wsURL } from '../protocol/lib/phone.mjs';
import { startProgram, stopProgram } from '../system/lib/program.mjs';
import { isRunning, spawnWatched, startProcess, stopProcess } from '../lib/process.js';
import { waitFor } from '../lib/wait.js';

/** The observer program (CMake passes its path). */
export const kObserver = process.env.WAYLAND_OBSERVER || '';
/** The size of the one virtual monitor the compositors are started with. */
export const kScreen = { width: 1280, height: 800 };
/** Linux button codes as the observer reports them. */
export const BTN = { LEFT: 0x110, RIGHT: 0x111, MIDDLE: 0x112 };

/** A fresh 0700 folder for a compositor's runtime files; removed by the caller. */
export function runtimeDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.chmodSync(dir, 0o700);
  return dir;
}

/**
 * Starts a process and resolves with it once `probe()` holds (polled, for programs that say
 * nothing when ready); if it ends first or `ms` pass, it is stopped and the promise rejects.
 */
export async function startUntil(command, args, env, probe, what, ms = 30000) {
  const proc = spawnWatched(command, args, { env });
  try {
    await waitFor(() => {
      if (!isRunning(proc)) throw new Error(`${command} ended before ${what}: ${proc.stderr}`);
      return probe(proc);
    }, what, ms);
  } catch (e) {
    if (isRunning(proc)) proc.child.kill('SIGKILL');
    await proc.exited;
    throw e;
  }
  return proc;
}

/** Starts a D-Bus session bus of the test's own, listening in `dir`; its address is `address`. */
export async function startBus(dir) {
  const bus = await startProcess('dbus-daemon', ['--session', '--nofork', '--print-address=1',
    `--address=unix:path=${dir}/bus`], { what: 'the bus address', ready: (p) => p.stdout.includes('\n') });
  bus.address = bus.stdout.trim();
  return bus;
}

/** Where KWin is installed; its file capability keeps it from starting here. */
export const kKwin = '/usr/bin/kwin_wayland';

/**
 * Starts KWin headless (--virtual, one kScreen output, socket `wayland-kde` in `dir`) from a
 * plain copy of the binary in `dir`, which carries no file capability; the name must stay
 * kwin_wayland.
 */
export async function startKwin(dir, env) {
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  fs.copyFileSync(kKwin, path.join(bin, 'kwin_wayland'));
  fs.chmodSync(path.join(bin, 'kwin_wayland'), 0o755);
  return startUntil(path.join(bin, 'kwin_wayland'), ['--virtual', '--no-lockscreen', '--width',
    String(kScreen.width), '--height', String(kScreen.height), '--socket', 'wayland-kde'], env,
  () => fs.existsSync(path.join(dir, 'wayland-kde')), 'the Wayland socket');
}

/** The observer's JSON lines so far. */
export function events(obs) {
  return obs.stdout.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
}

/**
 * Starts the observer on the compositor of `env` and resolves once its fullscreen window is
 * configured (its "ready" line).
 */
export function startObserver(env) {
  return startProcess(kObserver, [], {
    env, what: 'the observer window', ready: (p) => p.stdout.includes('"event":"ready"'), ms: 20000,
  });
}

/**
 * Starts verdalo with the named player in `env` (relay on a loopback port where nothing listens)
 * and a phone connected to /ws. Resolves with { prog, token, phone }.
 */
export async function startProgramWithPhone(env) {
  const prog = await startProgram(['-relay', 'ws://127.0.0.1:9'], { env });
  const { token } = await status(prog.port);
  const phone = await openPhone(wsURL(prog.port, token));
  return { prog, token, phone };
}

/** Ends the channel of `phone` and waits until the program has let it go. */
async function endChannel(sut, phone) {
  phone.terminate();
  await waitConnected(sut.prog.port, false);
}

/** Opens a new phone on the program of `sut` and waits until the program has it. */
async function newPhone(sut) {
  const phone = await openPhone(wsURL(sut.prog.port, sut.token));
  await waitConnected(sut.prog.port, true);
  return phone;
}

/** Closes the phone and stops the program. */
export async function stopProgramWithPhone(p) {
  if (!p) return;
  p.phone?.terminate();
  await stopProgram(p.prog);
}

/**
 * Sends phone messages, then waits until the observer's events after them satisfy `check`
 * (which returns a truthy value when they do); resolves with those events.
 */
export async function drive(obs, phone, messages, check, what) {
  const from = events(obs).length;
  for (const m of messages) await sendFrame(phone, m, false);
  return waitFor(() => {
    const got = events(obs).slice(from);
    return check(got) ? got : null;
  }, () => `${what}; observer saw ${JSON.stringify(events(obs).slice(from))}`);
}

/** The last pointer position the observer reported (enter or motion). */
export function lastPosition(evs) {
  const p = evs.filter((e) => e.event === 'motion' || e.event === 'enter').pop();
  return p && { x: p.x, y: p.y };
}

/** The button events (code and state) among `evs`. */
export const buttons = (evs) => evs.filter((e) => e.event === 'button').map((e) => [e.button, e.state]);

/** The signs of the axis events of one axis. */
export const axisSigns = (evs, axis) => evs.filter((e) => e.event === 'axis' && e.axis === axis)
  .map((e) => Math.sign(e.value));

/** How long a test waits for events that must not come, in milliseconds. */
const kSettleMs = 300;

/** The scroll distance of one wheel click, as libinput reports it (KWin's axis events carry it). */
const kNotchValue = 15;

/**
 * The wheel steps of one axis among `evs` (Wayland: positive is down or right): the discrete
 * steps where the compositor sends them (mutter), else the distance in wheel clicks (KWin).
 */
export function wheelSteps(evs, axis) {
  const discrete = evs.filter((e) => e.event === 'axis_discrete' && e.axis === axis);
  if (discrete.length) return discrete.reduce((sum, e) => sum + e.steps, 0);
  return evs.filter((e) => e.event === 'axis' && e.axis === axis).reduce((sum, e) => sum + e.value, 0) / kNotchValue;
}

/** Keysym names of the key events, with "+" for a press and "-" for a release. */
export const keys = (evs) => evs.filter((e) => e.event === 'key')
  .map((e) => `${e.state === 'pressed' ? '+' : '-'}${e.keysym}`);

/** The text the pressed keys typed, as the observer's xkbcommon state made it. */
export const typed = (evs) => evs.filter((e) => e.event === 'key' && e.state === 'pressed')
  .map((e) => e.text).join('');

/**
 * Moves, clamped at the edges. The virtual cursor starts where the player says the pointer is
 * (the centre of the screen, 640, 400), one pixel further right after the first move that brings
 * the pointer into the window, and is not clamped itself.
 */
export const kMoves = [
  ['to (100, 100)', { dx: -541, dy: -300 }, { x: 100, y: 100 }],
  ['past the bottom-right corner', { dx: 5000, dy: 5000 }, { x: 1279, y: 799 }],
  ['past the top-left corner', { dx: -10000, dy: -10000 }, { x: 0, y: 0 }],
  // The corner holds the pointer: the first move back leaves it at once (no overshoot to undo).
  ['back inside from the corner', { dx: 640, dy: 300 }, { x: 640, y: 300 }],
];

/** Clicks: the message and the buttons the observer must see. */
export const kClicks = [
  ['click', 'click', [[BTN.LEFT, 'pressed'], [BTN.LEFT, 'released']]],
  ['right click', 'rclick', [[BTN.RIGHT, 'pressed'], [BTN.RIGHT, 'released']]],
  ['middle click', 'mclick', [[BTN.MIDDLE, 'pressed'], [BTN.MIDDLE, 'released']]],
];

/**
 * Wheel turns: the message, the axis and the steps (Wayland: positive is down or right); the
 * phone's 20 is one notch (120 wheel units).
 */
export const kWheels = [
  ['forward (up) two notches', { dy: -40 }, 'vertical', -2],
  ['backward (down) one notch', { dy: 20 }, 'vertical', 1],
  ['right one notch', { dx: 20 }, 'horizontal', 1],
  ['left three notches', { dx: -60 }, 'horizontal', -3],
];

/** The Mod4 (Super) bit of the modifier masks in the compositors' keymaps. */
const kMod4 = 0x40;

/** The text typed by a "key" message and what the observer's keyboard state must make of it. */
export const kText = { sent: 'héllo😀\n', seen: 'héllo😀\r' };

/** Asserts a position equals the expected one. */
export function assertAt(evs, want) {
  assert.deepEqual(lastPosition(evs), want);
}

/**
 * The tests every desktop's suite runs: `ctx` is filled by the suite's `before` with the observer
 * (`obs`) and the program with its phone (`sut`); `text` is what the observer must see typed;
 * `chosen` matches the line saying which player auto chose;
 * `superD` is 'window' when Super+D reaches the window, 'shortcut' when the compositor takes it;
 * `layoutTexts` are more [sent, seen] texts, for characters the desktop's layout has under a key;
 * `told` are the code points (U+XXXX) of kText the program must say it did not type; `player` is
 * the name the status document gives the player auto chose.
 */
export function inputTests(ctx, skip, { chosen, player, text = kText.seen, superD = 'window', layoutTexts = [],
  told = [] }) {
  test('auto picks the desktop\'s player and says so in one line and in the status document', { skip }, async () => {
    // The line follows the banner on standard error.
    await waitFor(() => ctx.sut.prog.stderr.includes('\n'), 'the line on standard error');
    assert.doesNotMatch(ctx.sut.prog.stdout + ctx.sut.prog.stderr, /输入已停用/);
    assert.deepEqual(ctx.sut.prog.stderr.split('\n').filter((l) => l.startsWith('输入：')).length, 1);
    assert.match(ctx.sut.prog.stderr, chosen);
    assert.deepEqual((await status(ctx.sut.prog.port)).input, { ok: true, player, reason: '' });
  });

  // A headless compositor gives the seat its pointer and keyboard with the first virtual event, and
  // the window learns of them only then: the first move and the first key bring them in.
  test('the first move reaches the window', { skip }, async () => {
    await drive(ctx.obs, ctx.sut.phone, ['{"t":"move","dx":1,"dy":0}'],
      (evs) => lastPosition(evs), 'the pointer in the window');
  });

  for (const [what, delta, want] of kMoves) {
    test(`move ${what} lands at (${want.x}, ${want.y})`, { skip }, async () => {
      await drive(ctx.obs, ctx.sut.phone, [JSON.stringify({ t: 'move', ...delta })],
        (evs) => { const p = lastPosition(evs); return p && p.x === want.x && p.y === want.y; },
        `the pointer at (${want.x}, ${want.y})`);
    });
  }

  for (const [what, t, want] of kClicks) {
    test(what, { skip }, async () => {
      const evs = await drive(ctx.obs, ctx.sut.phone, [JSON.stringify({ t })], (e) => buttons(e).length >= 2, what);
      assert.deepEqual(buttons(evs), want);
    });
  }

  for (const [what, delta, axis, steps] of kWheels) {
    test(`wheel ${what}: ${steps} steps`, { skip }, async () => {
      // Too few steps never reach the count (every step has the same sign): the wait ends with the
      // observer's events in its error. Too many pass through it: what arrives after is counted too.
      const from = events(ctx.obs).length;
      const evs = await drive(ctx.obs, ctx.sut.phone, [JSON.stringify({ t: 'wheel', ...delta })],
        (e) => wheelSteps(e, axis) === steps, `${steps} ${axis} steps`);
      assert.deepEqual([...new Set(axisSigns(evs, axis))], [Math.sign(steps)]);
      await new Promise((resolve) => { setTimeout(resolve, kSettleMs); });
      assert.equal(wheelSteps(events(ctx.obs).slice(from), axis), steps);
    });
  }

  firstKeyTest(ctx, skip);

  test('a key combination: Ctrl held around a wheel notch (zoom)', { skip }, async () => {
    const evs = await drive(ctx.obs, ctx.sut.phone, ['{"t":"zoom","dx":1}'],
      (e) => keys(e).includes('-Control_L'), 'Ctrl released');
    assert.deepEqual(keys(evs), ['+Control_L', '-Control_L']);
    const at = (pred) => evs.findIndex(pred);
    const ctrlDown = at((e) => e.event === 'key' && e.state === 'pressed');
    const wheel = at((e) => e.event === 'axis' && e.axis === 'vertical');
    const ctrlUp = at((e) => e.event === 'key' && e.state === 'released');
    assert.ok(ctrlDown < wheel && wheel < ctrlUp, 'the wheel turns while Ctrl is held');
    assert.equal(Math.sign(evs[wheel].value), -1);
  });

  if (superD === 'window') {
    test('a key combination: Super+D reaches the window, D pressed while Super is held', { skip }, async () => {
      const evs = await drive(ctx.obs, ctx.sut.phone, ['{"t":"combo","name":"showdesktop"}'],
        (e) => keys(e).includes('-Super_L'), 'Super released');
      // A compositor may keep the Super press to itself (mutter's overlay key); the window then
      // learns of it from the modifiers event.
      assert.deepEqual(keys(evs).filter((k) => k !== '+Super_L'), ['+d', '-d', '-Super_L']);
      const dDown = evs.findIndex((e) => e.event === 'key' && e.keysym === 'd');
      const mods = evs.slice(0, dDown).filter((e) => e.event === 'modifiers').pop();
      assert.ok(mods && (mods.depressed & kMod4), `Super held when D went down: ${JSON.stringify(mods)}`);
    });
  } else {
    test('a key combination: Super+D is taken by the compositor as its shortcut', { skip }, async () => {
      const evs = await drive(ctx.obs, ctx.sut.phone, ['{"t":"combo","name":"showdesktop"}'],
        (e) => keys(e).includes('-Super_L'), 'Super released');
      // The window sees Super go down and both releases, but not the D press the shortcut took.
      assert.deepEqual(keys(evs), ['+Super_L', '-d', '-Super_L']);
    });
  }

  textTest(ctx, skip, kText.sent, text);
  if (told.length) {
    test(`a line tells that ${told.join(', ')} was not typed`, { skip }, async () => {
      for (const cp of told) {
        await waitFor(() => ctx.sut.prog.stderr.split('\n').some((l) => l.includes(`输入：字符 ${cp} 未能键入：`)),
          () => `the line about ${cp}; stderr: ${ctx.sut.prog.stderr}`);
      }
    });
  }
  for (const [sent, seen] of layoutTexts) textTest(ctx, skip, sent, seen);
}

/**
 * Tests that a phone's channel end releases only the buttons that phone left down: the
 * observer sees no button event from a channel that pressed none, and exactly one release after
 * a press. `compositorLog()` is what the compositor has written so far (its warnings), or null.
 * The suite's phone is replaced by a new one at the end.
 */
export function channelEndTests(ctx, skip, compositorLog = null) {
  // Runs `steps(phone)` on a phone of its own between the suite's phone leaving and a new one
  // coming; a move of the new phone marks the end, so every event of the channel ends before it.
  async function aroundChannel(steps) {
    const from = events(ctx.obs).length;
    const logFrom = compositorLog ? compositorLog().length : 0;
    await endChannel(ctx.sut, ctx.sut.phone);
    const phone = await newPhone(ctx.sut);
    await steps(phone);
    await endChannel(ctx.sut, phone);
    ctx.sut.phone = await newPhone(ctx.sut);
    const marker = events(ctx.obs).length;
    await drive(ctx.obs, ctx.sut.phone, ['{"t":"move","dx":3,"dy":0}'], (evs) => lastPosition(evs), 'the marker move');
    await new Promise((resolve) => { setTimeout(resolve, kSettleMs); });
    return { evs: events(ctx.obs).slice(from, marker), log: compositorLog ? compositorLog().slice(logFrom) : '' };
  }

  test('a phone that moves and leaves with no button down makes no button event', { skip }, async () => {
    const { evs, log } = await aroundChannel(async (phone) => {
      await drive(ctx.obs, phone, ['{"t":"move","dx":-7,"dy":5}'], (e) => lastPosition(e), 'the phone\'s move');
    });
    assert.deepEqual(buttons(evs), []);
    assert.doesNotMatch(log, /button release/i);
  });

  test('a phone that leaves with the left button down releases it once', { skip }, async () => {
    const { evs, log } = await aroundChannel(async (phone) => {
      await drive(ctx.obs, phone, ['{"t":"down"}'], (e) => buttons(e).length >= 1, 'the press');
    });
    assert.deepEqual(buttons(evs), [[BTN.LEFT, 'pressed'], [BTN.LEFT, 'released']]);
    assert.doesNotMatch(log, /button release/i);
  });
}

/**
 * Two monitors of different sizes, tops aligned: the layout's bottom-right corner
 * (1280..1919, 480..799) is on no monitor. The observer is fullscreen on the first.
 */
export const kLShapeMonitors = [kScreen, { width: 640, height: 480 }];

/**
 * Moves on kLShapeMonitors from the layout's centre (960, 400), each from where the last left
 * the pointer: the move (and `then`, a second one at once) and where the observer must see the
 * pointer on the first monitor.
 */
export const kLShapeMoves = [
  { what: 'to (1000, 700)', dx: 40, dy: 300, at: [1000, 700] },
  { what: 'into the uncovered corner: held at the first monitor\'s right edge', dx: 400, dy: 50, at: [1279, 750] },
  { what: 'the first move back leaves that edge', dx: -50, dy: 0, at: [1229, 750] },
  // Far past the bottom right, the second monitor's corner (1919, 479) is nearer than the first's:
  // the pointer leaves the observer, and the move back along that row enters it there.
  { what: 'from the second monitor\'s bottom-right corner back to the left', dx: 5000, dy: 5000, then: [-700, 0],
    at: [1219, 479] },
];

/** A test of kLShapeMoves through the suite's phone; the player's pointer must be at (960, 400). */
export function lShapeTest(ctx, skip) {
  test('on two monitors of different sizes the pointer stays on a monitor', { skip }, async () => {
    for (const c of kLShapeMoves) {
      const msgs = [{ dx: c.dx, dy: c.dy }, ...(c.then ? [{ dx: c.then[0], dy: c.then[1] }] : [])]
        .map((d) => JSON.stringify({ t: 'move', ...d }));
      await drive(ctx.obs, ctx.sut.phone, msgs, (evs) => {
        const p = lastPosition(evs);
        return p && p.x === c.at[0] && p.y === c.at[1];
      }, `${c.what}: the pointer at (${c.at[0]}, ${c.at[1]})`);
    }
  });
}

/** A test that the first key (Shift) brings the keyboard into the window. */
export function firstKeyTest(ctx, skip) {
  test('the first key reaches the window', { skip }, async () => {
    await drive(ctx.obs, ctx.sut.phone, ['{"t":"vk","code":16}'],
      (evs) => evs.some((e) => e.event === 'keyboard_enter' || e.event === 'key'), 'keyboard focus');
  });
}

/**
 * A test that the phone's text `sent` (ending in a line feed) arrives in the observer's window as
 * `seen` (the line feed as "\r").
 */
export function textTest(ctx, skip, sent, seen) {
  test(`text ${JSON.stringify(sent)} arrives as ${JSON.stringify(seen)}`, { skip }, async () => {
    const evs = await drive(ctx.obs, ctx.sut.phone, [JSON.stringify({ t: 'key', text: sent })],
      (e) => typed(e).endsWith('\r'), 'the line feed');
    assert.equal(typed(evs), seen);
  });
}

/**
 * The program started with a player whose interface the running desktop lacks: one line says
 * why input is disabled, and the program keeps serving its pages. `binary` runs another copy.
 */
export async function assertDisabledButServing(env, why, binary) {
  const prog = await startProgram(['-relay', 'ws://127.0.0.1:9'], { env, wrap: binary && ((words) => [binary, ...words.slice(1)]) });
  try {
    await waitFor(() => prog.stderr.includes('\n'), 'the line on standard error');
    const lines = prog.stderr.split('\n').filter((l) => l.startsWith('输入已停用：'));
    assert.equal(lines.length, 1, prog.stderr);
    assert.match(lines[0], why);
    const s = await status(prog.port);
    assert.match(s.token, /^[0-9a-f]{16}$/);
  } finally {
    await stopProgram(prog);
  }
}

/** The GTK 3 entry window (Debian's own Python, which has the gi bindings). */
const kGtkEntry = path.join(path.dirname(new URL(import.meta.url).pathname), 'gtk_entry.py');
const kSystemPython = '/usr/bin/python3';

/** The text the entry tests type: ASCII, Latin-1, a named keysym (€, ж) and an emoji. */
export const kEntryText = 'aé€ж😀b';
/** What the user's clipboard holds before the program types. */
export const kUserClipboard = 'the user\'s own clipboard 用户剪贴板';

/**
 * Starts the GTK entry on the compositor of `env`; resolves once its window is mapped. The result
 * has `events()`, `command(line)` and `waitEvent(pred, what, from)`.
 */
export async function startGtkEntry(env) {
  const proc = await startProcess(kSystemPython, [kGtkEntry], {
    env: { ...env, GDK_BACKEND: 'wayland', NO_AT_BRIDGE: '1' }, stdin: 'pipe', what: 'the GTK entry to start',
    ready: (p) => p.child.pid, ms: 20000,
  });
  proc.events = () => events(proc);
  proc.command = (line) => proc.child.stdin.write(`${line}\n`);
  proc.waitEvent = (pred, what, from = 0) => waitFor(() => proc.events().slice(from).find(pred),
    () => `${what}; the entry said ${proc.stdout} ${proc.stderr}`);
  return proc;
}

/**
 * Closes the observer's window (its tests are done), so the entry about to open is the only
 * window and the compositor gives it the keyboard focus.
 */
async function closeObserver(ctx) {
  await stopProcess(ctx.obs);
  ctx.obs = undefined;
}

/** Asks the entry for the clipboard's text; resolves with it. */
async function askClipboard(entry) {
  const from = entry.events().length;
  entry.command('clipboard');
  return (await entry.waitEvent((e) => e.event === 'clipboard', 'the clipboard', from)).text;
}

/**
 * Brings the keyboard to the GTK entry (the first key of a headless seat creates its keyboard),
 * offers kUserClipboard from the entry's own program, types `sent` plus Enter from the phone and
 * resolves with what the entry got and the events it printed since.
 */
export async function typeIntoEntry(entry, phone, sent, { offer = true } = {}) {
  await sendFrame(phone, '{"t":"vk","code":16}', false);
  await entry.waitEvent((e) => e.event === 'ready', 'the keyboard focus in the entry');
  if (offer) {
    const from = entry.events().length;
    entry.command(`set-clipboard ${kUserClipboard}`);
    const set = await entry.waitEvent((e) => e.event === 'clipboard', 'the clipboard set', from);
    assert.equal(set.text, kUserClipboard);
  }
  const typedFrom = entry.events().length;
  await sendFrame(phone, JSON.stringify({ t: 'key', text: `${sent}\n` }), false);
  const got = await entry.waitEvent((e) => e.event === 'activate', 'Enter in the entry', typedFrom);
  return { text: got.text, since: () => entry.events().slice(typedFrom) };
}

/**
 * The GTK entry tests of a desktop whose layout lacks some of kEntryText: with the clipboard route
 * the whole text arrives and the user's clipboard is the same before and after.
 */
export function entryTest(ctx, skip) {
  test(`a GTK 3 entry gets ${JSON.stringify(kEntryText)} exactly, and the user's clipboard back`, { skip },
    async () => {
      await closeObserver(ctx);
      const entry = await startGtkEntry(ctx.env);
      try {
        const got = await typeIntoEntry(entry, ctx.sut.phone, kEntryText);
        assert.equal(got.text, kEntryText);
        assert.match(ctx.sut.prog.stderr.split('\n').find((l) => l.startsWith('输入：')), /经剪贴板粘贴/);
        // The clipboard is given back once the paste has been served: ask until it is.
        let last;
        await waitFor(async () => { last = await askClipboard(entry); return last === kUserClipboard; },
          () => `the user's clipboard back; it holds ${JSON.stringify(last)}; the program said ${ctx.sut.prog.stderr}`);
      } finally {
        await stopProcess(entry);
      }
    });
}

/**
 * A user's clipboard that holds no text before the paste holds none after: the pasted text does
 * not stay behind in it (an empty clipboard may come back as empty text).
 */
export function emptyClipboardTest(ctx, skip) {
  test('an empty clipboard is empty again after the paste, without the pasted text', { skip }, async () => {
    await closeObserver(ctx);
    const entry = await startGtkEntry(ctx.env);
    try {
      assert.equal(await askClipboard(entry), null);
      const got = await typeIntoEntry(entry, ctx.sut.phone, '😀', { offer: false });
      assert.equal(got.text, '😀');
      let last;
      await waitFor(async () => { last = await askClipboard(entry); return !last; },
        () => `the clipboard empty again; it holds ${JSON.stringify(last)}`);
    } finally {
      await stopProcess(entry);
    }
  });
}

/**
 * The test of VERDALO_CLIPBOARD=off: a second program types kEntryText into the GTK entry;
 * what the layout lacks is dropped (`seen` arrives), one start line says the route is off, one
 * line tells of the first drop (the next ones fall within its period), and the clipboard is not
 * touched: it keeps its text and no other client takes it.
 */
export function clipboardOffTest(ctx, skip, seen, firstDropped) {
  test(`VERDALO_CLIPBOARD=off: the entry gets ${JSON.stringify(seen)}, the clipboard is never taken`, { skip },
    async () => {
      await closeObserver(ctx);
      const sut = await startProgramWithPhone({ ...ctx.env, VERDALO_INPUT: 'auto', VERDALO_CLIPBOARD: 'off' });
      const entry = await startGtkEntry(ctx.env);
      try {
        const got = await typeIntoEntry(entry, sut.phone, kEntryText);
        assert.equal(got.text, seen);
        assert.equal(await askClipboard(entry), kUserClipboard);
        assert.deepEqual(got.since().filter((e) => e.event === 'owner-change'), []);
        const lines = sut.prog.stderr.split('\n');
        assert.equal(lines.filter((l) => /^输入：.*剪贴板/.test(l)).length, 1, sut.prog.stderr);
        assert.match(lines.find((l) => /^输入：.*剪贴板/.test(l)), /不经剪贴板/);
        const drops = lines.filter((l) => l.includes('输入：字符 '));
        assert.deepEqual(drops.map((l) => l.match(/U\+[0-9A-F]+/)[0]), [firstDropped], sut.prog.stderr);
      } finally {
        await stopProcess(entry);
        await stopProgramWithPhone(sut);
      }
    });
}

/**
 * The clipboard tests of a French desktop: the entry gets the whole text (ж and the emoji, which
 * the layout lacks, pasted); with the route off they are dropped and told of.
 */
export function frenchClipboardTests(ctx, skip) {
  entryTest(ctx, skip);
  clipboardOffTest(ctx, skip, 'aé€b', 'U+0436');
}

/**
 * A second desktop with the US layout, started by `startDesktop(ctx, 'us')`: the entry gets the
 * whole text (é, ж and the emoji pasted; € typed where the layout's euro key has it, else pasted),
 * and a clipboard empty before is empty after.
 */
export function usLayoutEntrySuite(startDesktop, skip) {
  describe('US layout', () => {
    const ctx = {};
    before(async () => { if (!skip) await startDesktop(ctx, 'us'); });
    after(async () => { await ctx.stop?.(); });
    // First, while the desktop's clipboard has never held anything.
    emptyClipboardTest(ctx, skip);
    entryTest(ctx, skip);
  });
}
