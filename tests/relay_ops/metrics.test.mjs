// verdalo-relay's -metrics listener: the text passes promtool, the counters follow what the relay
// did, the public port does not serve it, and a real Prometheus server scrapes it and answers a
// query with the number of messages forwarded.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  kRoomyArgs, kTestTimeoutMs, openHost, openPhone, send, startRelay, stopRelay, waitFor, waitReceived,
} from '../relay_service/lib/relay.mjs';
import { freePort, get, metricsAddress, promtoolCheck, sample } from './lib/ops.mjs';

let relay;
let metrics;

before(async () => {
  relay = await startRelay([...kRoomyArgs, '-max-phones', '1', '-metrics', '127.0.0.1:0']);
  metrics = metricsAddress(relay);
});
after(() => stopRelay(relay));

const scrape = async () => (await get(metrics, '/metrics')).body;

describe('metrics', { timeout: kTestTimeoutMs }, () => {
  test('the scrape is Prometheus text that promtool accepts', async () => {
    const r = await get(metrics, '/metrics');
    assert.equal(r.status, 200);
    assert.match(r.headers['content-type'], /^text\/plain; version=0\.0\.4/);
    const check = promtoolCheck(r.body);
    assert.equal(check.status, 0, check.output);
    for (const family of ['verdalo_relay_open_connections', 'verdalo_relay_rooms', 'verdalo_relay_phones_joined',
      'verdalo_relay_forwarded_messages_total', 'verdalo_relay_forwarded_bytes_total',
      'verdalo_relay_dropped_messages_total', 'verdalo_relay_refusals_total',
      'verdalo_relay_tls_handshake_failures_total', 'process_start_time_seconds', 'process_open_fds',
      'process_resident_memory_bytes']) {
      assert.match(r.body, new RegExp(`^# TYPE ${family} `, 'm'), family);
    }
    assert.ok(sample(r.body, 'process_resident_memory_bytes') > 0);
    assert.ok(sample(r.body, 'process_open_fds') > 0);
    assert.ok(Math.abs(sample(r.body, 'process_start_time_seconds') - Date.now() / 1000) < 600);
  });

  test('/healthz answers 200 "ok" on the metrics port (GET and HEAD), not on the public port', async () => {
    const r = await get(metrics, '/healthz');
    assert.equal(r.status, 200);
    assert.equal(r.body, 'ok\n');
    assert.equal(r.headers['cache-control'], 'no-store');
    assert.equal((await get(`127.0.0.1:${relay.port}`, '/healthz')).status, 404);
  });

  test('other paths are 404 and the public port has no /metrics', async () => {
    assert.equal((await get(metrics, '/')).status, 404);
    assert.equal((await get(`127.0.0.1:${relay.port}`, '/metrics')).status, 404);
  });

  test('counters follow forwarding, joins, drops and refusals', async () => {
    const before0 = await scrape();
    const fwd0 = sample(before0, 'verdalo_relay_forwarded_messages_total');
    const bytes0 = sample(before0, 'verdalo_relay_forwarded_bytes_total');
    const host = await openHost(relay, 'METRICS234');
    const phone = await openPhone(relay, 'METRICS234');
    await waitReceived(host, 1);
    const during = await scrape();
    assert.equal(sample(during, 'verdalo_relay_open_connections{role="host"}'), 1);
    assert.equal(sample(during, 'verdalo_relay_open_connections{role="phone"}'), 1);
    assert.equal(sample(during, 'verdalo_relay_phones_joined'), 1);
    assert.equal(sample(during, 'verdalo_relay_rooms'), 1);
    for (let i = 0; i < 5; i += 1) await send(phone, '0123456789');
    await waitReceived(host, 6);
    // A second phone finds the room full (-max-phones 1); a bad room code is a bad request.
    await assert.rejects(openPhone(relay, 'METRICS234'), (e) => e.status === 503);
    await assert.rejects(openPhone(relay, 'bad.code'), (e) => e.status === 400);
    // A phone for a room without a host is refused; one whose host has left has its message dropped.
    await assert.rejects(openPhone(relay, 'NOHOST2345'), (e) => e.status === 404);
    const leaving = await openHost(relay, 'LEFTHOST23');
    const lonely = await openPhone(relay, 'LEFTHOST23');
    await waitReceived(leaving, 1);
    leaving.close(1000);
    await leaving.closed;
    await waitFor(async () => sample(await scrape(), 'verdalo_relay_open_connections{role="host"}') === 1,
      'the host to leave');
    await send(lonely, 'lost');
    const after1 = await waitFor(async () => {
      const t = await scrape();
      return sample(t, 'verdalo_relay_dropped_messages_total{reason="no_host"}') >= 1 ? t : null;
    }, 'the drop to be counted');
    assert.equal(sample(after1, 'verdalo_relay_forwarded_messages_total') - fwd0, 5);
    assert.equal(sample(after1, 'verdalo_relay_forwarded_bytes_total') - bytes0, 50);
    assert.equal(sample(after1, 'verdalo_relay_refusals_total{reason="room_full"}'), 1);
    assert.equal(sample(after1, 'verdalo_relay_refusals_total{reason="bad_request"}'), 1);
    assert.equal(sample(after1, 'verdalo_relay_refusals_total{reason="no_host"}'), 1);
    host.close(1000);
    phone.close(1000);
    lonely.close(1000);
    const closed = await waitFor(async () => {
      const t = await scrape();
      return sample(t, 'verdalo_relay_rooms') === 0 && sample(t, 'verdalo_relay_open_connections{role="host"}') === 0
        && sample(t, 'verdalo_relay_open_connections{role="phone"}') === 0 ? t : null;
    }, 'the rooms to close');
    assert.equal(sample(closed, 'verdalo_relay_phones_joined'), 0);
    assert.equal(sample(closed, 'verdalo_relay_phone_joins_total'), 2);
    assert.equal(sample(closed, 'verdalo_relay_accepted_connections_total') > 0, true);
  });

  test('a real Prometheus server scrapes the relay and answers with the forwarded count', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'verdalo-prometheus-'));
    const webPort = await freePort();
    fs.writeFileSync(path.join(dir, 'prometheus.yml'), [
      'global:', '  scrape_interval: 1s', '  scrape_timeout: 1s',
      'scrape_configs:', '  - job_name: verdalo-relay', '    static_configs:', `      - targets: ['${metrics}']`, '',
    ].join('\n'));
    const prom = spawn('prometheus', [`--config.file=${path.join(dir, 'prometheus.yml')}`,
      `--storage.tsdb.path=${path.join(dir, 'data')}`, `--web.listen-address=127.0.0.1:${webPort}`],
    { stdio: ['ignore', 'ignore', 'pipe'] });
    let promLog = '';
    prom.stderr.on('data', (d) => { promLog += d; });
    try {
      const fwd0 = sample(await scrape(), 'verdalo_relay_forwarded_messages_total');
      const host = await openHost(relay, 'PROMETH234');
      const phone = await openPhone(relay, 'PROMETH234');
      const kCount = 37;
      for (let i = 0; i < kCount; i += 1) await send(phone, `{"t":"move","dx":${i},"dy":0}`);
      await waitReceived(host, kCount + 1);
      const want = String(fwd0 + kCount);
      const query = `/api/v1/query?query=${encodeURIComponent('verdalo_relay_forwarded_messages_total{job="verdalo-relay"}')}`;
      const value = await waitFor(async () => {
        try {
          const r = JSON.parse((await get(`127.0.0.1:${webPort}`, query)).body);
          const v = r.data?.result?.[0]?.value?.[1];
          return v === want ? v : null;
        } catch { return null; }
      }, `Prometheus to report ${want}; its log: ${promLog.slice(-2000)}`, 60000);
      assert.equal(value, want);
      host.close(1000);
      phone.close(1000);
    } finally {
      prom.kill('SIGTERM');
      await new Promise((r) => prom.on('close', r));
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
