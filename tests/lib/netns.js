'use strict';
// Network namespaces made by the tests themselves, with interfaces of chosen names, states and
// addresses, and launchers that run a program inside one. Nothing in them is connected to the
// machine's own network.
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

let counter = 0;

/** A namespace name no other run uses: pid, time and a counter. */
function uniqueName(tag) {
  counter += 1;
  return `vsys-${tag}-${process.pid}-${Date.now().toString(36)}-${counter}`;
}

/** Runs `ip` with the arguments; throws with ip's own message on failure. */
function ip(...args) {
  const r = spawnSync('ip', args, { encoding: 'utf8' });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`ip ${args.join(' ')}: ${(r.stderr || '').trim()}`);
  return r.stdout;
}

/** Runs `ip` inside namespace `ns`. */
function nsIp(ns, ...args) {
  return ip('netns', 'exec', ns, 'ip', ...args);
}

/**
 * Makes a namespace with its loopback up. Resolves with { name } or { error } when namespaces
 * cannot be made here (no root, no ip, no kernel support).
 */
function makeNamespace(tag) {
  const name = uniqueName(tag);
  try {
    ip('netns', 'add', name);
  } catch (e) {
    return { error: `network namespaces cannot be made here (${e.message})` };
  }
  try {
    nsIp(name, 'link', 'set', 'lo', 'up');
  } catch (e) {
    deleteNamespace(name);
    return { error: `cannot bring up loopback in a new namespace (${e.message})` };
  }
  return { name };
}

/** Deletes a namespace made here; a missing one is not an error. */
function deleteNamespace(name) {
  if (!name) return;
  try { ip('netns', 'del', name); } catch { /* already gone */ }
}

let dummySupported;

/** True when this kernel makes "dummy" links (tested once, in a throwaway namespace). */
function dummyLinks() {
  if (dummySupported !== undefined) return dummySupported;
  const probe = makeNamespace('probe');
  if (probe.error) return (dummySupported = false);
  try {
    nsIp(probe.name, 'link', 'add', 'probe0', 'type', 'dummy');
    dummySupported = true;
  } catch {
    dummySupported = false;
  } finally {
    deleteNamespace(probe.name);
  }
  return dummySupported;
}

let peerCounter = 0;

/**
 * Adds an interface called `name` to namespace `ns`, with IPv4 addresses `addrs` (CIDR texts),
 * and sets it up or leaves it down. A dummy link where the kernel has them; otherwise one end of
 * a veth pair whose other end ("xp<n>") stays in the namespace, up, with no IPv4 address.
 */
function addInterface(ns, name, { addrs = [], up = true } = {}) {
  if (dummyLinks()) {
    nsIp(ns, 'link', 'add', name, 'type', 'dummy');
  } else {
    peerCounter += 1;
    const peer = `xp${peerCounter}`;
    nsIp(ns, 'link', 'add', name, 'type', 'veth', 'peer', 'name', peer);
    nsIp(ns, 'link', 'set', peer, 'up');
  }
  for (const a of addrs) nsIp(ns, 'addr', 'add', a, 'dev', name);
  if (up) nsIp(ns, 'link', 'set', name, 'up');
}

/**
 * Links namespaces `a` and `b` with a veth pair: `nameA` in `a` holding `addrA`, `nameB` in `b`
 * holding `addrB` (CIDR texts), both up.
 */
function linkNamespaces(a, nameA, addrA, b, nameB, addrB) {
  nsIp(a, 'link', 'add', nameA, 'type', 'veth', 'peer', 'name', nameB, 'netns', b);
  nsIp(a, 'addr', 'add', addrA, 'dev', nameA);
  nsIp(b, 'addr', 'add', addrB, 'dev', nameB);
  nsIp(a, 'link', 'set', nameA, 'up');
  nsIp(b, 'link', 'set', nameB, 'up');
}

/**
 * Runs the node script `script` with `args` inside namespace `ns` and parses its standard output
 * as JSON.
 */
function nodeInNamespace(ns, script, args) {
  const out = execFileSync('ip', ['netns', 'exec', ns, process.execPath, script, ...args], {
    encoding: 'utf8', timeout: 20000,
  });
  return JSON.parse(out);
}

/** The two addresses of the namespace of makeLanNamespace, in interface order. */
const kLanAddresses = ['192.168.77.5', '10.77.0.5'];

/**
 * Makes a namespace like a PC on two LANs: loopback up and a veth pair "eth1"/"wlan0" holding the
 * two addresses of kLanAddresses. Returns { name, dir, destroy() } (dir holds its launchers), or
 * { error } when namespaces cannot be made here.
 */
function makeLanNamespace(tag) {
  const made = makeNamespace(tag);
  if (made.error) return made;
  try {
    nsIp(made.name, 'link', 'add', 'eth1', 'type', 'veth', 'peer', 'name', 'wlan0');
    ['eth1', 'wlan0'].forEach((dev, i) => {
      nsIp(made.name, 'addr', 'add', `${kLanAddresses[i]}/24`, 'dev', dev);
      nsIp(made.name, 'link', 'set', dev, 'up');
    });
  } catch (e) {
    deleteNamespace(made.name);
    return { error: `cannot set up the namespace (${e.message})` };
  }
  const ns = {
    name: made.name,
    dir: fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-netns-')),
    destroy() {
      deleteNamespace(ns.name);
      fs.rmSync(ns.dir, { recursive: true, force: true });
    },
  };
  return ns;
}

/** Writes a launcher that runs `target` inside namespace `ns` (of makeLanNamespace); its path. */
function launcherIn(ns, target) {
  const file = path.join(ns.dir, path.basename(target) + '-in-netns');
  fs.writeFileSync(file, `#!/bin/sh\nexec ip netns exec ${ns.name} ${target} "$@"\n`, { mode: 0o755 });
  return file;
}

module.exports = {
  uniqueName, ip, nsIp, makeNamespace, deleteNamespace, addInterface, linkNamespaces, nodeInNamespace,
  kLanAddresses, makeLanNamespace, launcherIn,
};
