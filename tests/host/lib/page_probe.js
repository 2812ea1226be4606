'use strict';
// Helpers that watch the host page from inside the browser without changing what it does.

const { waitFor } = require('../../lib/wait');

/**
 * Init script: counts fetches per path as they start and after the page has handled their
 * outcome (one real macrotask later, so every promise callback of the page has run), and records
 * the delays given to setTimeout. Installed after the fake clock, so it sees the page's timers.
 */
function probeScript() {
  window.__started = {};
  window.__handled = {};
  window.__timeouts = [];
  const bump = (table, key) => { table[key] = (table[key] || 0) + 1; };
  const afterPage = (key) => () => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => bump(window.__handled, key);
    ch.port2.postMessage(0);
  };
  const origTimeout = window.setTimeout;
  window.setTimeout = function (fn, ms, ...rest) {
    window.__timeouts.push(ms);
    return origTimeout.call(window, fn, ms, ...rest);
  };
  const origFetch = window.fetch;
  window.fetch = function (input, init) {
    const key = new URL(String(input), location.href).pathname;
    bump(window.__started, key);
    const p = origFetch.call(window, input, init);
    const done = afterPage(key);
    p.then((r) => {
      if (key !== '/host/status') return done();
      const json = r.json;
      r.json = function () {
        const q = json.call(r);
        q.then(done, done);
        return q;
      };
    }, done);
    return p;
  };
}

/** Polls `fn(arg)` in the page (real time) until it is truthy; throws after `timeoutMs`. */
function waitUntil(page, fn, arg, timeoutMs = 5000) {
  return waitFor(() => page.evaluate(fn, arg), () => fn.toString(), timeoutMs, 15);
}

/** Number of fetches to `path` the page has started. */
async function started(page, path) {
  return page.evaluate((p) => window.__started[p] || 0, path);
}

/** Waits until the page has handled the outcome of `count` fetches to `path`. */
async function handled(page, path, count) {
  await waitUntil(page, ([p, n]) => (window.__handled[p] || 0) >= n, [path, count]);
}

/** What the page shows: addresses, status line, switch and remote details. */
function view() {
  const $ = (id) => document.getElementById(id);
  const shown = (el) => !el.hidden && getComputedStyle(el).display !== 'none';
  const cls = (el) => [...el.classList].sort().join(' ');
  const st = $('status');
  const tg = $('remoteToggle');
  const rs = $('remoteStatus');
  return {
    url: $('url').textContent,
    status: [cls(st), st.textContent, getComputedStyle(st).color],
    alts: shown($('alts'))
      ? [...$('altList').children].map((a) => [a.tagName, a.getAttribute('href'), a.textContent, a.target])
      : null,
    toggle: [cls(tg), tg.textContent, getComputedStyle(tg).backgroundColor],
    remote: shown($('remoteBox'))
      ? [$('remoteUrl').textContent, cls(rs), rs.textContent, getComputedStyle(rs).color]
      : null,
  };
}

module.exports = { probeScript, waitUntil, started, handled, view };
