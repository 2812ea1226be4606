'use strict';
// A network namespace made by the test, with two LAN-like interfaces of its own, so the program
// inside sees several pairing addresses. Nothing leaves the namespace.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

/** The two addresses the namespace gives its interfaces, in interface order. */
const kNamespaceAddresses = ['192.168.77.5', '10.77.0.5'];

function ip(...args) {
  execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

/**
 * Makes namespace `name` with loopback up and a veth pair "eth1"/"wlan0" holding the two private
 * addresses. Returns null (with the reason) when namespaces cannot be made here.
 */
function makeLanNamespace(name) {
  try {
    ip('netns', 'add', name);
  } catch (e) {
    return { error: `cannot make a network namespace: ${String(e.stderr || e.message).trim()}` };
  }
  const ns = {
    name,
    dir: fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-netns-')),
    destroy() {
      try { ip('netns', 'del', name); } catch (e) { /* already gone */ }
      fs.rmSync(ns.dir, { recursive: true, force: true });
    },
  };
  try {
    const inNs = (...args) => ip('netns', 'exec', name, 'ip', ...args);
    inNs('link', 'set', 'lo', 'up');
    inNs('link', 'add', 'eth1', 'type', 'veth', 'peer', 'name', 'wlan0');
    inNs('addr', 'add', `${kNamespaceAddresses[0]}/24`, 'dev', 'eth1');
    inNs('addr', 'add', `${kNamespaceAddresses[1]}/24`, 'dev', 'wlan0');
    inNs('link', 'set', 'eth1', 'up');
    inNs('link', 'set', 'wlan0', 'up');
  } catch (e) {
    ns.destroy();
    return { error: `cannot set up the namespace: ${String(e.stderr || e.message).trim()}` };
  }
  return ns;
}

/** Writes a launcher that runs `target` inside the namespace; returns its path. */
function launcherIn(ns, target) {
  const file = path.join(ns.dir, path.basename(target) + '-in-netns');
  fs.writeFileSync(file, `#!/bin/sh\nexec ip netns exec ${ns.name} ${target} "$@"\n`, { mode: 0o755 });
  return file;
}

module.exports = { kNamespaceAddresses, makeLanNamespace, launcherIn };
