// What the status document tells the owner beyond the original members: whether input reaches
// the desktop (and through which player, or why not), and how many phones the relay room holds
// as the relay reports them (with counts, and as an older relay that only says a phone joined).
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { WebSocketServer } from 'ws';

import { request } from './lib/http.mjs';
import { waitFor } from '../lib/wait.js';
import { hostTarget, startProgram, stopProgram } from './lib/program.mjs';

const running = new Set();
async function start(args, opts) {
  const p = await startProgram(args, opts);
  running.add(p);
  return p;
}
after(async () => {
  for (const p of running) await stopProgram(p);
});

async function statusText(prog) {
  const r = await request(prog.port, { target: hostTarget(prog.port, '/host/status') });
  assert.equal(r.status, 200);
  return r.body.toString('utf8');
}

/** The document's bytes from its start up to "remoteURL", where the fixed members begin. */
const head = (text) => text.slice(0, text.indexOf(',"remoteURL":'));

describe('input', () => {
  test('on with the trace player', async () => {
    const p = await start([], { env: { VERDALO_INPUT: 'trace' } });
    assert.equal(head(await statusText(p)),
      '{"connected":false,"input":{"ok":true,"player":"trace","reason":""},"remote":false,' +
      '"remoteConnected":false,"remotePhones":0');
  });

  test('off with its reason', async () => {
    const p = await start([], { env: { VERDALO_INPUT: 'joystick' } });
    const text = await statusText(p);
    const reason = JSON.parse(text).input.reason;
    assert.notEqual(reason, '');
    assert.equal(head(text), '{"connected":false,"input":{"ok":false,"player":"joystick","reason":' +
      `${JSON.stringify(reason)}},"remote":false,"remoteConnected":false,"remotePhones":0`);
    // The same reason as the console's line.
    await waitFor(() => p.stderr.includes('\n'), 'the console line');
    assert.equal(p.stderr.split('\n')[0], `输入已停用：${reason}`);
  });

  test('the members stay in byte order of their names and the old ones keep their bytes', async () => {
    const p = await start([], { env: { VERDALO_INPUT: 'trace' } });
    const text = await statusText(p);
    const doc = JSON.parse(text);
    assert.deepEqual(Object.keys(doc), ['connected', 'input', 'remote', 'remoteConnected', 'remotePhones',
      'remoteURL', 'sens', 'token', 'url', 'urls']);
    assert.deepEqual(Object.keys(doc.input), ['ok', 'player', 'reason']);
    const { input, remotePhones, ...old } = doc;
    const oldBytes = '{' + Object.entries(old).map(([k, v]) => `${JSON.stringify(k)}:${JSON.stringify(v)}`).join(',') + '}\n';
    assert.equal(text.replace(/"input":\{[^}]*\},/, '').replace(/"remotePhones":\d+,/, ''), oldBytes);
  });
});

describe('input state for the phone page', () => {
  test('/input answers the paired phone only, from any peer, with ok and the reason', async () => {
    const on = await start([], { env: { VERDALO_INPUT: 'trace' } });
    const off = await start([], { env: { VERDALO_INPUT: 'joystick' } });
    for (const [p, ok] of [[on, true], [off, false]]) {
      const doc = JSON.parse(await statusText(p));
      const r = await request(p.port, { target: `/input?k=${doc.token}` });
      assert.equal(r.status, 200);
      assert.equal(r.headers['content-type'], 'application/json');
      assert.equal(r.headers['cache-control'], 'no-store');
      assert.equal(r.body.toString('utf8'), `{"ok":${ok},"reason":${JSON.stringify(doc.input.reason)}}\n`);
      for (const target of ['/input', '/input?k=', `/input?k=${doc.token}0`, `/input?k=${doc.token.slice(1)}`]) {
        const bad = await request(p.port, { target });
        assert.equal(bad.status, 403, target);
        assert.equal(bad.body.toString(), 'bad token\n', target);
      }
    }
  });
});

describe('phones on the relay', () => {
  /** A relay stand-in on loopback that keeps the host link it accepts. */
  async function relayStandIn() {
    const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
    await new Promise((r) => wss.on('listening', r));
    const links = [];
    wss.on('connection', (ws, req) => links.push({ ws, url: req.url }));
    return { wss, links, port: wss.address().port };
  }

  /** Runs `fn(program, hostLink)` with a program in remote mode linked to a fresh stand-in. */
  async function withRelayLink(fn) {
    const relay = await relayStandIn();
    try {
      const p = await start(['-relay', `ws://127.0.0.1:${relay.port}`, '-remote']);
      await waitFor(() => relay.links.length === 1, 'the host link');
      await fn(p, relay.links[0].ws);
    } finally {
      relay.wss.close();
    }
  }

  async function phonesShown(prog, want) {
    await waitFor(async () => JSON.parse(await statusText(prog)).remotePhones === want, `remotePhones ${want}`);
  }

  test('counted up and down as the relay reports, and 0 when remote mode goes off', async () => {
    await withRelayLink(async (p, host) => {
      await phonesShown(p, 0);
      const steps = [['phone_joined', 1], ['phone_joined', 2], ['phone_joined', 3], ['phone_left', 2],
        ['phone_left', 1], ['phone_joined', 2], ['phone_left', 0]];
      for (const [t, phones] of steps) {
        host.send(JSON.stringify({ t, phones }));
        await phonesShown(p, phones);
      }
      host.send('{"t":"phone_joined","phones":4}');
      await phonesShown(p, 4);
      const off = await request(p.port, { method: 'POST', target: hostTarget(p.port, '/host/remote'), body: '{"enabled":false}' });
      assert.equal(off.status, 200);
      await phonesShown(p, 0);
    });
  });

  test('an older relay that only says a phone joined shows at least one, and 0 once its link drops', async () => {
    await withRelayLink(async (p, host) => {
      host.send('{"t":"phone_joined"}');
      await phonesShown(p, 1);
      host.send('{"t":"phone_joined"}');
      host.send('{"t":"move","dx":1,"dy":1}');
      await new Promise((r) => setTimeout(r, 200));
      assert.equal(JSON.parse(await statusText(p)).remotePhones, 1);
      host.terminate();
      await phonesShown(p, 0);
    });
  });

  test('revoking drops the host link and dials the new room', async () => {
    const relay = await relayStandIn();
    try {
      const p = await start(['-relay', `ws://127.0.0.1:${relay.port}`, '-remote']);
      await waitFor(() => relay.links.length === 1, 'the host link');
      const before = JSON.parse(await statusText(p));
      const oldRoom = new URL(before.remoteURL).searchParams.get('k');
      assert.equal(relay.links[0].url, `/ws?k=${oldRoom}&role=host`);
      relay.links[0].ws.send('{"t":"phone_joined","phones":2}');
      await phonesShown(p, 2);
      const closed = new Promise((resolve) => relay.links[0].ws.once('close', resolve));
      const r = await request(p.port, { method: 'POST', target: hostTarget(p.port, '/host/revoke') });
      assert.equal(r.status, 200);
      await closed;
      const after = JSON.parse(await statusText(p));
      const newRoom = new URL(after.remoteURL).searchParams.get('k');
      assert.match(newRoom, /^[2-9A-HJ-NP-Z]{10}$/);
      assert.notEqual(newRoom, oldRoom);
      assert.notEqual(after.token, before.token);
      assert.equal(after.remotePhones, 0);
      await waitFor(() => relay.links.length === 2, 'the host link dialled again', 15000);
      assert.equal(relay.links[1].url, `/ws?k=${newRoom}&role=host`);
      // The console names the new addresses.
      await waitFor(() => p.stdout.includes(after.remoteURL), 'the new addresses on the console');
      assert.ok(p.stdout.includes(`  配对码已更换，旧二维码和旧地址已失效。新的局域网配对: ${after.url}\n`), p.stdout);
      assert.ok(p.stdout.includes(`  新的公网远程地址: ${after.remoteURL}\n`), p.stdout);
    } finally {
      relay.wss.close();
    }
  });

  test('a LAN phone cannot fake the count', async () => {
    await withRelayLink(async (p, host) => {
      const token = JSON.parse(await statusText(p)).token;
      const { WebSocket } = await import('ws');
      const phone = new WebSocket(`ws://127.0.0.1:${p.port}/ws?k=${token}`);
      await new Promise((r, j) => { phone.on('open', r); phone.on('error', j); });
      phone.send('{"t":"phone_joined","phones":9}');
      host.send('{"t":"phone_joined","phones":2}');
      await phonesShown(p, 2);
      phone.send('{"t":"phone_left","phones":7}');
      await new Promise((r) => setTimeout(r, 200));
      assert.equal(JSON.parse(await statusText(p)).remotePhones, 2);
      phone.close();
    });
  });
});
