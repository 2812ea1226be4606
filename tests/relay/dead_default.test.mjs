// The built-in relay of this build is a documentation address (ws://203.0.113.80): remote mode
// switched on without -relay says once in the log that a relay must be given with -relay, and
// says nothing when a relay was given. Every run is inside a network namespace the test makes,
// with loopback only, so the dials to the reserved address never leave it.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';

import { deleteNamespace, makeNamespace, nodeInNamespace } from '../lib/netns.js';
import { defaultRelay, ownerTarget, startProgram, stopProgram } from '../system/lib/program.mjs';
import { sleep, waitFor } from '../lib/wait.js';
import { skipOutsideCI } from '../lib/ci_skip.js';

const kRequestScript = new URL('../system/lib/ns_request.mjs', import.meta.url).pathname;

/** The built-in relay this suite is about (CMake's VERDALO_DEFAULT_RELAY as shipped). */
const kReservedDefault = 'ws://203.0.113.80';

/** The whole notice as logged, after the date and time. */
const kNotice = '中继服务器: 内置的默认中继地址 203.0.113.80 是保留地址，无法连接；' +
  '请用 -relay 指定你自己运行或别人提供给你的中继服务器地址';

/** A log line: date and time, then the text. */
const kLogLine = /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d (.*)$/;

/** The program's log lines that are about the relay address (not the dial failures). */
function notices(stderr) {
  return stderr.split('\n').map((l) => kLogLine.exec(l)?.[1]).filter((t) => t?.startsWith('中继服务器: '));
}

/** Switches remote mode from the host page, from inside the namespace. */
function setRemote(ns, port, enabled) {
  const [a] = nodeInNamespace(ns, kRequestScript, ['127.0.0.1', String(port), JSON.stringify([{
    method: 'POST', target: ownerTarget(port, '/host/remote'), headers: [['Content-Type', 'application/json']],
    body: JSON.stringify({ enabled }),
  }])]);
  assert.equal(a.status, 200, JSON.stringify(a));
}

/** How long the program is watched for a line that must not come, ms. */
const kQuietMs = 1500;

describe('the built-in relay is a reserved address', () => {
  let ns;
  after(() => deleteNamespace(ns));

  test('-remote without -relay: said once, in the log, and still once after off and on', async (t) => {
    if (defaultRelay() !== kReservedDefault) return t.skip(`this build's default relay is ${defaultRelay()}`);
    const made = makeNamespace('deadrelay');
    if (made.error) return skipOutsideCI(t, made.error);
    ns = made.name;
    let prog;
    try {
      prog = await startProgram(['-remote'], { netns: ns });
      // The banner keeps its exact lines: the remote address on the relay as before.
      assert.equal(prog.lines[3], `  公网远程（跨网络）: http://203.0.113.80/phone/?k=${prog.roomCode}`);
      await waitFor(() => notices(prog.stderr).length > 0, () => `the notice (stderr: ${prog.stderr})`);
      assert.deepEqual(notices(prog.stderr), [kNotice]);
      assert.ok(!prog.stderr.includes(prog.roomCode), 'the room code is never logged');
      setRemote(ns, prog.port, false);
      setRemote(ns, prog.port, true);
      await sleep(kQuietMs);
      assert.deepEqual(notices(prog.stderr), [kNotice]);
    } finally {
      if (prog) await stopProgram(prog);
    }
  });

  test('switched on from the host page without -relay: said when it goes on, not at start', async (t) => {
    if (defaultRelay() !== kReservedDefault) return t.skip(`this build's default relay is ${defaultRelay()}`);
    if (!ns) return skipOutsideCI(t, 'no network namespace could be made');
    let prog;
    try {
      prog = await startProgram([], { netns: ns });
      await sleep(kQuietMs);
      assert.deepEqual(notices(prog.stderr), []);
      setRemote(ns, prog.port, true);
      await waitFor(() => notices(prog.stderr).length > 0, () => `the notice (stderr: ${prog.stderr})`);
      assert.deepEqual(notices(prog.stderr), [kNotice]);
    } finally {
      if (prog) await stopProgram(prog);
    }
  });

  test('a relay given with -relay, even a reserved one: nothing said about it', async (t) => {
    if (defaultRelay() !== kReservedDefault) return t.skip(`this build's default relay is ${defaultRelay()}`);
    if (!ns) return skipOutsideCI(t, 'no network namespace could be made');
    let prog;
    try {
      prog = await startProgram(['-remote', '-relay', 'ws://203.0.113.80'], { netns: ns });
      // The dial fails in the namespace and is logged; the relay address is not questioned.
      await waitFor(() => prog.stderr.includes('中继连接失败'), () => `the failed dial (stderr: ${prog.stderr})`);
      assert.deepEqual(notices(prog.stderr), []);
    } finally {
      if (prog) await stopProgram(prog);
    }
  });
});
