'use strict';
// Waiting in the node suites: a condition polled in real time until it holds or time runs out.

/** How long a wait may take unless the caller says otherwise, ms. */
const kWaitMs = 10000;
/** Pause between two looks at the condition, ms. */
const kPollMs = 20;

/** Resolves after `ms` milliseconds. */
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Polls `probe` (sync or async) until it returns a truthy value, which is returned. After `ms`
 * it throws "timed out waiting for <what>"; `what` may be a function, called then, so the
 * message can show the state that was found.
 */
async function waitFor(probe, what, ms = kWaitMs, pollMs = kPollMs) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    }
    await sleep(pollMs);
  }
}

module.exports = { kWaitMs, sleep, waitFor };
