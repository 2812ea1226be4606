'use strict';
// Skips for what a machine lacks (network namespaces, a tool, a built program). Outside CI such a
// test skips with its reason; under CI=true, where the machine has everything the install script
// provides and runs as root, the same reason fails the test, so nothing passes unseen.

/** True when the run is CI's own (the environment says CI=true). */
const inCI = () => process.env.CI === 'true';

/** Skips test `t` for `reason`; under CI=true throws an error that names the reason instead. */
function skipOutsideCI(t, reason) {
  if (inCI()) throw new Error(`cannot run under CI=true: ${reason}`);
  t.skip(reason);
}

/**
 * The `skip` option of a describe or test: `reason` (a string, or false when nothing is missing);
 * under CI=true a reason throws instead, which fails the whole file with it.
 */
function skipOption(reason) {
  if (reason && inCI()) throw new Error(`cannot run under CI=true: ${reason}`);
  return reason;
}

module.exports = { inCI, skipOutsideCI, skipOption };
