// The real program inside network namespaces made by the test: a peer on another namespace is
// not the PC itself and gets 404 on host paths; and the pairing address the banner prints is
// chosen from the namespace's own interfaces (names, up/down states, private ranges, route).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';

import {
  addInterface, deleteNamespace, linkNamespaces, makeNamespace, nodeInNamespace, nsIp,
} from '../lib/netns.js';
import { isRunning, kSourceDir, ownerTarget, startProgram, stopProgram } from './lib/program.mjs';
import { skipOutsideCI } from '../lib/ci_skip.js';

const kRequestScript = path.join(path.dirname(fileURLToPath(import.meta.url)), 'lib', 'ns_request.mjs');
const kPhoneHTML = fs.readFileSync(path.join(kSourceDir, 'web/phone/index.html'));
const kHostHTML = fs.readFileSync(path.join(kSourceDir, 'web/host/host.html'));

/** Sends `requests` from inside namespace `ns` to host:port; resolves with their answers. */
/** Host paths carry the owner secret, so a refusal here is the peer or Host rule's doing. */
function requestsFrom(ns, host, port, requests) {
  const owned = requests.map((r) => ({ ...r, target: ownerTarget(port, r.target) }));
  return nodeInNamespace(ns, kRequestScript, [host, String(port), JSON.stringify(owned)])
    .map((a) => (a.body === undefined ? a : { ...a, body: Buffer.from(a.body, 'base64') }));
}

function assertNotFound(a, what) {
  assert.equal(a.status, 404, `${what}: ${JSON.stringify(a)}`);
  assert.equal(a.body.toString(), '404 page not found\n', what);
  assert.equal(a.headers['content-type'], 'text/plain; charset=utf-8', what);
  assert.equal(a.headers['x-content-type-options'], 'nosniff', what);
}

describe('a peer in another namespace', () => {
  test('gets the public files but 404 on every host path', async (t) => {
    const a = makeNamespace('pca');
    if (a.error) return skipOutsideCI(t, a.error);
    const b = makeNamespace('phone');
    if (b.error) {
      deleteNamespace(a.name);
      return skipOutsideCI(t, b.error);
    }
    let prog;
    try {
      linkNamespaces(a.name, 'eth0', '10.213.0.1/24', b.name, 'eth0', '10.213.0.2/24');
      prog = await startProgram([], { netns: a.name });
      assert.equal(prog.lanURL, `http://10.213.0.1:${prog.port}/?k=${prog.token}`);

      const fromPeer = [
        [{ target: '/host' }, 'notFound'],
        [{ target: '/host', host: `127.0.0.1:${prog.port}` }, 'notFound'],
        [{ target: '/host', host: 'localhost' }, 'notFound'],
        [{ target: '/host/status' }, 'notFound'],
        [{ target: '/host/qr.png' }, 'notFound'],
        [{ method: 'POST', target: '/host/settings', body: '{"sens":2}', host: `127.0.0.1:${prog.port}` }, 'notFound'],
        [{ method: 'POST', target: `/host/quit?k=${prog.token}` }, 'notFound'],
        [{ method: 'POST', target: `/host/quit?k=${prog.token}`, host: `127.0.0.1:${prog.port}`,
          headers: [['Origin', `http://127.0.0.1:${prog.port}`]] }, 'notFound'],
        [{ target: '/hostfoo' }, 'notFound'],
        [{ target: `/?k=${prog.token}` }, 'phone'],
        [{ target: '/style.css' }, 200],
        [{ target: '/app.js' }, 200],
        [{ target: '/ws' }, 'badToken'],
      ];
      const answers = requestsFrom(b.name, '10.213.0.1', prog.port, fromPeer.map(([r]) => r));
      fromPeer.forEach(([req, kind], i) => {
        const what = `${req.method || 'GET'} ${req.target} (Host ${req.host || 'default'})`;
        const ans = answers[i];
        if (kind === 'notFound') return assertNotFound(ans, what);
        if (kind === 'phone') {
          assert.equal(ans.status, 200, what);
          assert.equal(ans.headers['cache-control'], 'no-store', what);
          return assert.ok(ans.body.equals(kPhoneHTML), what);
        }
        if (kind === 'badToken') {
          assert.equal(ans.status, 403, what);
          return assert.equal(ans.body.toString(), 'bad token\n', what);
        }
        return assert.equal(ans.status, kind, what);
      });
      assert.ok(isRunning(prog), 'the peer could not quit the program');

      // On the PC itself: loopback is served, the PC's own LAN address is not loopback.
      const [local, viaLan] = requestsFrom(a.name, '127.0.0.1', prog.port, [{ target: '/host' }])
        .concat(requestsFrom(a.name, '10.213.0.1', prog.port,
          [{ target: '/host', host: `127.0.0.1:${prog.port}` }]));
      assert.equal(local.status, 200);
      assert.ok(local.body.equals(kHostHTML));
      assertNotFound(viaLan, 'the PC through its own LAN address');
      const [status] = requestsFrom(a.name, '127.0.0.1', prog.port, [{ target: '/host/status' }]);
      const doc = JSON.parse(status.body.toString());
      assert.equal(doc.sens, 1, 'the peer\'s settings request changed nothing');
      assert.deepEqual(doc.urls, [prog.lanURL]);
    } finally {
      await stopProgram(prog);
      deleteNamespace(a.name);
      deleteNamespace(b.name);
    }
  });
});

describe('pairing address chosen from the interfaces', () => {
  // Interfaces in creation order (name, CIDR addresses, up), an optional default route, and the
  // expected candidate hosts in order with the primary one (null: the loopback fallback).
  const cases = [
    {
      name: 'a real adapter wins over a WSL-named one',
      links: [['wlan0', ['192.168.1.23/24'], true], ['vethwsl', ['172.24.16.1/20'], true]],
      urls: ['192.168.1.23'], primary: '192.168.1.23',
    },
    {
      name: 'both real adapters listed in order, 192.168. preferred',
      links: [['eth0', ['10.0.0.5/24'], true], ['wlan0', ['192.168.0.7/24'], true]],
      urls: ['10.0.0.5', '192.168.0.7'], primary: '192.168.0.7',
    },
    {
      name: 'only a docker-named adapter: the second pass takes it',
      links: [['docker0', ['192.168.56.1/24'], true]],
      urls: ['192.168.56.1'], primary: '192.168.56.1',
    },
    {
      name: 'a non-private address on a real adapter leaves the tunnel to the second pass',
      links: [['ens33', ['100.64.1.1/10'], true], ['tun0', ['10.8.0.2/24'], true]],
      urls: ['10.8.0.2'], primary: '10.8.0.2',
    },
    {
      name: 'interfaces that are down contribute nothing, whatever their names',
      links: [['wlan0', ['192.168.1.23/24'], false], ['docker0', ['192.168.56.1/24'], false],
        ['eth0', ['10.0.0.5/24'], true]],
      urls: ['10.0.0.5'], primary: '10.0.0.5',
    },
    {
      name: 'order kept, duplicates listed once, 192.168. primary',
      links: [['eth0', ['172.20.0.4/16'], true], ['eth1', ['10.1.1.1/24'], true],
        ['eth2', ['192.168.3.3/24', '10.1.1.1/32'], true], ['eth3', ['10.1.1.1/24'], true]],
      urls: ['172.20.0.4', '10.1.1.1', '192.168.3.3'], primary: '192.168.3.3',
    },
    {
      name: 'edges of the private ranges',
      links: [['eth0', ['172.15.255.255/32', '172.16.0.1/32', '172.31.255.254/32', '172.32.0.1/32'], true],
        ['eth1', ['192.169.0.1/32', '169.254.10.20/16', '11.0.0.1/32'], true]],
      urls: ['172.16.0.1', '172.31.255.254'], primary: '172.16.0.1',
    },
    {
      name: 'only non-private addresses and no route: loopback fallback',
      links: [['eth0', ['169.254.10.20/16', '172.32.0.1/24'], true], ['eth1', ['192.169.0.1/24'], true]],
      urls: [], primary: null,
    },
    {
      name: 'only loopback: loopback fallback',
      links: [],
      urls: [], primary: null,
    },
    {
      name: 'a public address with a default route: the route probe finds it',
      links: [['eth0', ['203.0.113.7/24'], true]],
      route: ['default', 'via', '203.0.113.1', 'dev', 'eth0'],
      urls: ['203.0.113.7'], primary: '203.0.113.7',
    },
    {
      name: 'the route probe is used only when no interface has a private address',
      links: [['eth0', ['203.0.113.7/24'], true], ['tap1', ['10.44.0.9/24'], true]],
      route: ['default', 'via', '203.0.113.1', 'dev', 'eth0'],
      urls: ['10.44.0.9'], primary: '10.44.0.9',
    },
  ];

  for (const c of cases) {
    test(c.name, async (t) => {
      const ns = makeNamespace('lan');
      if (ns.error) return skipOutsideCI(t, ns.error);
      let prog;
      try {
        for (const [name, addrs, up] of c.links) addInterface(ns.name, name, { addrs, up });
        if (c.route) nsIp(ns.name, 'route', 'add', ...c.route);
        prog = await startProgram([], { netns: ns.name });
        const url = (host) => `http://${host}:${prog.port}/?k=${prog.token}`;
        assert.match(prog.token || '', /^[0-9a-f]{16}$/, prog.banner);
        assert.equal(prog.lanURL, url(c.primary ?? '127.0.0.1'), 'banner pairing line');
        const [status] = requestsFrom(ns.name, '127.0.0.1', prog.port, [{ target: '/host/status' }]);
        const doc = JSON.parse(status.body.toString());
        assert.deepEqual(doc.urls, c.urls.map(url));
        assert.equal(doc.url, prog.lanURL);
      } finally {
        await stopProgram(prog);
        deleteNamespace(ns.name);
      }
    });
  }

  test('plain IPv6 addresses contribute nothing', async (t) => {
    const ns = makeNamespace('lan6');
    if (ns.error) return skipOutsideCI(t, ns.error);
    let prog;
    try {
      addInterface(ns.name, 'eth0', { addrs: [], up: true });
      try {
        nsIp(ns.name, '-6', 'addr', 'add', 'fd00::5/64', 'dev', 'eth0', 'nodad');
        nsIp(ns.name, '-6', 'addr', 'add', '2001:db8::5/64', 'dev', 'eth0', 'nodad');
      } catch (e) {
        return skipOutsideCI(t, `IPv6 addresses cannot be added here (${e.message})`);
      }
      addInterface(ns.name, 'eth1', { addrs: ['10.2.0.2/24'], up: true });
      prog = await startProgram([], { netns: ns.name });
      assert.equal(prog.lanURL, `http://10.2.0.2:${prog.port}/?k=${prog.token}`);
      const [status] = requestsFrom(ns.name, '127.0.0.1', prog.port, [{ target: '/host/status' }]);
      assert.deepEqual(JSON.parse(status.body.toString()).urls, [prog.lanURL]);
    } finally {
      await stopProgram(prog);
      deleteNamespace(ns.name);
    }
  });
});
