'use strict';
// Gesture recognizer of the phone page, driven with real multi-touch in Chromium against a
// recording WebSocket server. Every row: touch steps on a frozen clock -> exact messages.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startPhoneServer } = require('./phone_server');
const { launchBrowser, Phone, drain, assertMessages } = require('./harness');

// Steps.
const D = (id, x, y) => ['down', id, x, y];
const M = (moves) => ['move', moves];
const U = (id) => ['up', id];
const L = () => ['lift'];
const C = () => ['cancel'];
const W = (ms) => ['wait', ms];
const E = (msgs) => ['expect', msgs];      // messages since the previous expect
const S = (state) => ['state', state];     // {dragging: bool, marker: 'none' | [x, y]}

// Messages.
const click = { t: 'click' };
const rclick = { t: 'rclick' };
const mclick = { t: 'mclick' };
const down = { t: 'down' };
const up = { t: 'up' };
const mv = (dx, dy) => ({ t: 'move', dx, dy });
const wh = (dy, dx) => ({ t: 'wheel', dy, dx });
const zoom = (dx) => ({ t: 'zoom', dx });
const combo = (name) => ({ t: 'combo', name });

/** Inertia series: first step (vy, vx) * 16 ms, each next one 0.9 of the last. */
function inertia(count, firstDy, firstDx) {
  const out = [];
  let dy = firstDy, dx = firstDx;
  for (let i = 0; i < count; i++) {
    out.push(wh(dy, dx));
    dy *= 0.9;
    dx *= 0.9;
  }
  return out;
}

// Two fingers at (100,300) and (200,300), then a downward scroll of 10 px per 10 ms, twice:
// two wheel messages and a last scroll speed of 1 px/ms.
const SCROLL_1 = [
  D(1, 100, 300), D(2, 200, 300),
  W(10), M({ 1: [100, 310], 2: [200, 310] }),
  W(10), M({ 1: [100, 320], 2: [200, 320] }),
];
const THREE = [D(1, 100, 400), D(2, 150, 400), D(3, 200, 400)];
const swipe = (dx, dy) => [
  ...THREE,
  W(20), M({ 1: [100 + dx / 2, 400 + dy / 2], 2: [150 + dx / 2, 400 + dy / 2], 3: [200 + dx / 2, 400 + dy / 2] }),
  W(20), M({ 1: [100 + dx, 400 + dy], 2: [150 + dx, 400 + dy], 3: [200 + dx, 400 + dy] }),
];

const SCENARIOS = [
  // One finger: taps, long press, drag.
  { name: 'tap lifted at 299 ms clicks', steps: [D(1, 100, 300), W(299), U(1)], want: [click] },
  { name: 'lift at 300 ms is no tap', steps: [D(1, 100, 300), W(300), U(1)], want: [] },
  { name: 'lift between 300 and 400 ms sends nothing', steps: [D(1, 100, 300), W(350), U(1)], want: [] },
  {
    name: 'long press: down at 400 ms with dragging colour, up at the lift',
    steps: [D(1, 100, 300), W(399), S({ dragging: false }), W(1), S({ dragging: true }), E([down]),
      U(1), S({ dragging: false, marker: 'none' })],
    want: [up],
  },
  {
    name: 'drag: down, moves, up',
    steps: [D(1, 100, 300), W(400), M({ 1: [110, 300] }), W(20), M({ 1: [130, 300] }), U(1)],
    // 10 px in 400 ms: boost 0.6458333; 20 px in 20 ms: 1 px/ms, boost 2.4333333
    want: [down, mv(6.4583333, 0), mv(48.666667, 0), up],
  },
  {
    name: 'creeping finger is reported past 2 px and disarms the long press',
    steps: [D(1, 100, 300), S({ marker: [100, 300] }),
      W(10), M({ 1: [100.6, 300] }), W(10), M({ 1: [101.2, 300] }), W(10), M({ 1: [101.8, 300] }), E([]),
      W(10), M({ 1: [102.4, 300] }), S({ marker: [102.4, 300] }),
      W(400), S({ dragging: false }), U(1)],
    // 2.4 px in 40 ms: speed 0.06, boost 0.71
    want: [mv(1.704, 0)],
  },
  {
    name: 'acceleration follows the speed since the last report',
    steps: [D(1, 100, 300),
      W(20), M({ 1: [105, 300] }),     // 0.25 px/ms: boost 1.0583333
      W(5), M({ 1: [115, 300] }),      // dt raised to 8 ms: 1.25 px/ms, boost 2.8
      W(100), M({ 1: [118, 300] }),    // 0.03 px/ms: boost 0.655
      W(50), M({ 1: [121, 304] }),     // 5 px in 50 ms: boost 0.7833333
      W(10), M({ 1: [109, 304] }),     // 1.2 px/ms: boost 2.8
      U(1)],
    want: [mv(5.2916667, 0), mv(28, 0), mv(1.965, 0), mv(2.35, 3.1333333), mv(-33.6, 0)],
  },
  {
    name: 'stored sensitivity multiplies pointer motion',
    storage: { ovelin_sens: '2.25' },
    steps: [D(1, 100, 300), W(20), M({ 1: [105, 300] }), W(5), M({ 1: [115, 300] }), U(1)],
    want: [mv(11.90625, 0), mv(63, 0)],
  },
  {
    name: 'wheel amounts ignore the sensitivity',
    storage: { ovelin_sens: '3' },
    steps: [...SCROLL_1, W(400), C(), W(1000)],
    want: [wh(10, 0), wh(10, 0), ...inertia(23, 16, 0)],
  },

  // Two fingers: taps.
  { name: 'two-finger tap lifted together', steps: [D(1, 100, 300), D(2, 200, 300), S({ marker: 'none' }), W(100), L()], want: [rclick] },
  {
    name: 'two-finger tap lifted one by one within the grace window',
    steps: [D(1, 100, 300), D(2, 200, 300), W(100), U(1), W(149), U(2)],
    want: [rclick],
  },
  {
    name: 'finger left past the grace window becomes a one-finger tap',
    steps: [D(1, 100, 300), D(2, 200, 300), W(100), U(1), W(160), S({ marker: 'none' }), U(2)],
    want: [click],
  },
  {
    name: 'finger left past the grace window arms a fresh long press',
    steps: [D(1, 100, 300), D(2, 200, 300), W(100), U(1), W(150), E([]), W(399), E([]), W(1), S({ dragging: true }), U(2)],
    want: [down, up],
  },
  { name: 'two fingers held 350 ms send nothing', steps: [D(1, 100, 300), D(2, 200, 300), W(350), L(), W(600)], want: [] },
  {
    name: 'drift of 6 px in steps of 2.5 px scrolls and still taps',
    steps: [D(1, 100, 300), D(2, 200, 300),
      W(20), M({ 1: [100, 302.5], 2: [200, 302.5] }), W(20), M({ 1: [100, 305], 2: [200, 305] }),
      W(20), M({ 1: [100, 307.5], 2: [200, 307.5] }), W(40), L()],
    want: [wh(7.5, 0), rclick],
  },

  // Two fingers: scroll, inertia, pinch.
  {
    name: 'scroll then lift together: inertia 16 ms later, 23 decaying steps',
    steps: [...SCROLL_1, W(300), L(), E([wh(10, 0), wh(10, 0)]), W(15), E([]), W(1), E(inertia(1, 16, 0)), W(1000)],
    want: inertia(23, 16, 0).slice(1),
  },
  {
    name: 'fast diagonal fling stops after 500 ms: 31 steps',
    steps: [D(1, 100, 300), D(2, 200, 300), W(10), M({ 1: [70, 312], 2: [170, 312] }), L(), W(1000)],
    want: [wh(12, -30), ...inertia(31, 19.2, -48)],
  },
  {
    name: 'slowest fling that coasts: 12 steps',
    steps: [D(1, 100, 300), D(2, 200, 300), W(20), M({ 1: [100, 306.4], 2: [200, 306.4] }), L(), W(1000)],
    want: [wh(6.4, 0), ...inertia(12, 5.12, 0)],
  },
  {
    name: 'slow lift gets no inertia',
    steps: [D(1, 100, 300), D(2, 200, 300), W(40), M({ 1: [100, 306.4], 2: [200, 306.4] }), L(), W(1000)],
    want: [wh(6.4, 0)],
  },
  {
    name: 'pinch step drops the excess beyond 6 px',
    steps: [D(1, 100, 300), D(2, 200, 300),
      W(10), M({ 1: [95, 300], 2: [205, 300] }),   // +10: zoom in, 4 px dropped
      W(10), M({ 1: [93, 300], 2: [207, 300] }),   // +4: not enough alone
      W(10), M({ 1: [99, 300], 2: [201, 300] }),   // -12: -8 in all, zoom out
      L(), W(600)],
    want: [zoom(1), zoom(-1)],
  },
  {
    name: 'scroll and zoom in one event: wheel first',
    steps: [D(1, 100, 300), D(2, 200, 300), W(100), M({ 1: [100, 308], 2: [208, 308] }), W(300), L(), W(600)],
    want: [wh(8, 4), zoom(1)],
  },

  // Three fingers.
  { name: 'three-finger tap lifted together', steps: [...THREE, S({ marker: 'none' }), W(100), L()], want: [mclick] },
  { name: 'three-finger tap lifted one by one', steps: [...THREE, W(100), U(1), W(100), U(2), W(100), U(3)], want: [mclick] },
  { name: 'three fingers held 350 ms send nothing', steps: [...THREE, W(350), L()], want: [] },
  { name: 'three-finger travel of 20 px is still a tap', steps: [...swipe(20, 0), L()], want: [mclick] },
  { name: 'swipe up', steps: [...swipe(0, -40), L()], want: [combo('taskview')] },
  { name: 'swipe down', steps: [...swipe(0, 40), L()], want: [combo('showdesktop')] },
  { name: 'swipe left', steps: [...swipe(-40, 0), L()], want: [combo('prevapp')] },
  { name: 'swipe right', steps: [...swipe(40, 0), L()], want: [combo('nextapp')] },
  { name: 'tie up-right goes vertical', steps: [...swipe(30, -30), L()], want: [combo('taskview')] },
  { name: 'tie down-left goes vertical', steps: [...swipe(-30, 30), L()], want: [combo('showdesktop')] },
  {
    name: 'swipe out and back sends showdesktop',
    steps: [...swipe(0, 40), W(20), M({ 1: [100, 400], 2: [150, 400], 3: [200, 400] }), L()],
    want: [combo('showdesktop')],
  },
  {
    name: 'moved three-finger gesture with one early lift continues as a two-finger tap',
    steps: [...swipe(40, 0), U(3), W(50), L()],
    want: [rclick],
  },
  {
    name: 'fourth finger restarts the three-finger travel',
    steps: [...THREE, W(20), M({ 1: [120, 400], 2: [170, 400], 3: [220, 400] }),
      D(4, 250, 400), W(20), M({ 1: [140, 400], 2: [190, 400], 3: [240, 400], 4: [270, 400] }), L()],
    want: [mclick],
  },
  {
    name: 'four fingers, one lifted past the grace window: three-finger tap',
    steps: [...THREE, D(4, 250, 400), W(50), U(4), W(160), W(200), L()],
    want: [mclick],
  },

  // Lifting phase and downgrades.
  {
    name: 'a 5 px step of the remaining finger hands over to one finger at once',
    steps: [D(1, 100, 300), D(2, 200, 300), W(50), U(1), W(20), M({ 2: [205, 300] }), W(30), U(2)],
    want: [click],
  },
  {
    name: 'a 3 px step of the remaining finger keeps the two-finger tap',
    steps: [D(1, 100, 300), D(2, 200, 300), W(50), U(1), W(20), M({ 2: [203, 300] }), W(30), U(2)],
    want: [rclick],
  },
  {
    name: 'scroll ended by one lift continues as pointer motion without inertia',
    steps: [D(1, 100, 300), D(2, 200, 300), W(10), M({ 1: [100, 310], 2: [200, 310] }),
      U(2), S({ marker: 'none' }), W(20), M({ 1: [110, 310] }), S({ marker: [110, 310] }), W(500), U(1), W(600)],
    // 10 px in 20 ms: 0.5 px/ms, boost 1.5166667
    want: [wh(10, 0), mv(15.166667, 0)],
  },
  {
    name: 'scroll ended by one lift, last finger lifted still: click',
    steps: [D(1, 100, 300), D(2, 200, 300), W(10), M({ 1: [100, 310], 2: [200, 310] }), U(2), W(100), U(1), W(600)],
    want: [wh(10, 0), click],
  },

  // Cancel.
  { name: 'cancel of a still finger is no click', steps: [D(1, 100, 300), W(100), C()], want: [] },
  { name: 'cancel during a drag ends it with up', steps: [D(1, 100, 300), W(400), C(), S({ dragging: false })], want: [down, up] },
  { name: 'cancel of a two-finger tap is no rclick', steps: [D(1, 100, 300), D(2, 200, 300), W(100), C()], want: [] },
  { name: 'cancel after a scroll still coasts', steps: [...SCROLL_1, C(), W(1000)], want: [wh(10, 0), wh(10, 0), ...inertia(23, 16, 0)] },
  { name: 'cancel of a still three-finger tap sends nothing', steps: [...THREE, W(100), C()], want: [] },
  { name: 'cancel of a moved three-finger gesture still swipes', steps: [...swipe(40, 0), C()], want: [combo('nextapp')] },

  // Interplay.
  {
    name: 'a finger landing during a drag sends up and starts a two-finger gesture',
    steps: [D(1, 100, 300), W(400), E([down]), D(2, 200, 300), S({ dragging: false, marker: 'none' }), W(50), L()],
    want: [up, rclick],
  },
  {
    name: 'a touch during inertia stops it at the next tick',
    steps: [...SCROLL_1, L(), W(16), E([wh(10, 0), wh(10, 0), ...inertia(1, 16, 0)]), D(5, 100, 300), W(100), U(5), W(600)],
    want: [click],
  },
  {
    name: 'inertia goes on when the new gesture ended before the next tick',
    steps: [...SCROLL_1, L(), W(16), E([wh(10, 0), wh(10, 0), ...inertia(1, 16, 0)]), D(5, 100, 300), W(5), U(5), W(1000)],
    want: [click, ...inertia(23, 16, 0).slice(1)],
  },
];

let server;
let browser;

before(async () => {
  server = await startPhoneServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

/** Checks the pad's dragging class and the marker. */
async function checkState(phone, state, label) {
  if ('dragging' in state) assert.equal(await phone.isDragging(), state.dragging, `${label}: dragging`);
  if ('marker' in state) {
    const m = await phone.marker();
    if (state.marker === 'none') {
      assert.equal(m.display, 'none', `${label}: marker hidden`);
    } else {
      const o = await phone.padOrigin();
      assert.equal(m.display, 'block', `${label}: marker shown`);
      assert.ok(Math.abs(m.left - (state.marker[0] - o.x)) < 1e-3 && Math.abs(m.top - (state.marker[1] - o.y)) < 1e-3,
        `${label}: marker at ${m.left},${m.top}`);
    }
  }
}

for (const sc of SCENARIOS) {
  test(sc.name, async () => {
    const seen = server.channels.length;
    const phone = await Phone.open(browser, `${server.origin}/?k=tok`, { storage: sc.storage });
    try {
      const ch = await server.waitForChannel((c) => server.channels.indexOf(c) >= seen);
      await phone.waitConnected();
      for (const [i, step] of sc.steps.entries()) {
        const label = `${sc.name} step ${i} ${step[0]}`;
        switch (step[0]) {
          case 'down': await phone.down(step[1], step[2], step[3]); break;
          case 'move': await phone.move(step[1]); break;
          case 'up': await phone.up(step[1]); break;
          case 'lift': await phone.liftTogether(); break;
          case 'cancel': await phone.cancel(); break;
          case 'wait': await phone.wait(step[1]); break;
          case 'expect': assertMessages(await drain(server, ch, phone), step[1], label); break;
          case 'state': await checkState(phone, step[1], label); break;
          default: throw new Error(`unknown step ${step[0]}`);
        }
      }
      assertMessages(await drain(server, ch, phone), sc.want, sc.name);
    } finally {
      await phone.close();
    }
  });
}
