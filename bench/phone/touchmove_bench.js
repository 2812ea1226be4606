'use strict';
// Cost of one touchmove on the phone page's pad, measured inside Chromium.
//
//   node bench/phone/touchmove_bench.js [events-per-run] [runs] [--throttle N] [--json FILE]
//
// --throttle N slows Chromium's CPU N times (DevTools Emulation.setCPUThrottlingRate), to stand
// in for a slower phone; --json writes the figures to FILE as well as printing them.
//
// The page is served by the loopback test server and connected, so reported moves really go
// through JSON and the WebSocket. Each case dispatches touchmove events on the pad in a tight
// loop and reports the median cost per event over the runs; "baseline" is the same dispatch
// on an element with no listener, i.e. the browser's own share.

const path = require('node:path');
const { startPhoneServer } = require(path.resolve(__dirname, '..', '..', 'tests', 'phone', 'phone_server'));
const { launchBrowser, PHONE_VIEWPORT, until } = require(path.resolve(__dirname, '..', '..', 'tests', 'phone', 'harness'));

const fs = require('node:fs');

const positional = [];
const options = {};
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a.startsWith('--')) options[a.slice(2)] = process.argv[++i];
  else positional.push(a);
}
const EVENTS = Number(positional[0] || 20000);
const RUNS = Number(positional[1] || 7);
const THROTTLE = Number(options.throttle || 1);

// name -> fingers at start, and the positions of each event (alternating so every step counts)
const CASES = {
  'one finger, reported move (10 px steps)': { fingers: 1, step: 10, axis: 'x' },
  'one finger, below the 2 px threshold': { fingers: 1, step: 1, axis: 'x' },
  'two fingers, wheel on every event (10 px steps)': { fingers: 2, step: 10, axis: 'y' },
  'three fingers, swipe accumulation': { fingers: 3, step: 10, axis: 'x' },
};

async function main() {
  const server = await startPhoneServer();
  const browser = await launchBrowser();
  const context = await browser.newContext({ viewport: PHONE_VIEWPORT, isMobile: true, hasTouch: true });
  const page = await context.newPage();
  if (THROTTLE !== 1) {
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: THROTTLE });
  }
  await page.goto(`${server.origin}/?k=bench`);
  const ch = await server.waitForChannel();
  await until(async () => (await page.textContent('#statText')) === '已连接，触控板就绪', 'connected');

  const results = {};
  for (const [name, c] of Object.entries(CASES)) {
    const perRun = [];
    for (let r = 0; r < RUNS; r++) {
      perRun.push(await page.evaluate(([c, n]) => {
        const pad = document.getElementById('pad');
        const quiet = document.createElement('div');
        document.body.appendChild(quiet);
        const make = (target, off) => Array.from({ length: c.fingers }, (_, i) => new Touch({
          identifier: i + 1, target,
          clientX: 100 + 50 * i + (c.axis === 'x' ? off : 0),
          clientY: 300 + (c.axis === 'y' ? off : 0),
        }));
        const ev = (type, target, off) => {
          const t = make(target, off);
          return new TouchEvent(type, { bubbles: true, cancelable: true, touches: t, targetTouches: t, changedTouches: t });
        };
        const time = (target) => {
          // Events are built before timing so that only dispatch and handling are measured.
          const events = Array.from({ length: n }, (_, k) => ev('touchmove', target, (k % 2 ? c.step : 0)));
          const t0 = performance.now();
          for (const e of events) target.dispatchEvent(e);
          return (performance.now() - t0) / n;
        };
        pad.dispatchEvent(ev('touchstart', pad, 0));
        const handled = time(pad);
        pad.dispatchEvent(ev('touchcancel', pad, 0));
        const baseline = time(quiet);
        quiet.remove();
        return { handled, baseline };
      }, [c, EVENTS]));
    }
    const med = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    results[name] = {
      'µs per event (median)': +(med(perRun.map((p) => p.handled)) * 1000).toFixed(2),
      'baseline µs (no listener)': +(med(perRun.map((p) => p.baseline)) * 1000).toFixed(2),
    };
  }
  const version = browser.version();
  await context.close();
  await browser.close();
  await server.stop();
  console.log(`Chromium ${version}, CPU throttled ${THROTTLE}x, ${EVENTS} events x ${RUNS} runs, ` +
    `${ch.messages.length} messages received`);
  console.table(results);
  if (options.json) {
    const cases = Object.entries(results).map(([name, r]) => ({
      name,
      us_per_event: r['µs per event (median)'],
      baseline_us: r['baseline µs (no listener)'],
    }));
    fs.writeFileSync(options.json, JSON.stringify({
      chromium: version, throttle: THROTTLE, events: EVENTS, runs: RUNS,
      messages_received: ch.messages.length, cases,
    }, null, 2) + '\n');
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
