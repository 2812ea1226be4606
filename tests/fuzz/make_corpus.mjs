// Writes the seed corpora of the fuzz targets from the known-answer tables of the unit tests
// (raw-string cases are read from the test sources) and a few hand-made cases.
// Run from the repository root: node tests/fuzz/make_corpus.mjs
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';

const rawStrings = (file) =>
  [...readFileSync(file, 'utf8').matchAll(/R"\(([^)]*)\)"/g)].map((m) => m[1]);

const write = (name, seeds) => {
  const dir = `tests/fuzz/corpus/${name}`;
  mkdirSync(dir, { recursive: true });
  for (const s of seeds) {
    const bytes = Buffer.isBuffer(s) ? s : Buffer.from(s, 'utf8');
    const id = createHash('sha1').update(bytes).digest('hex').slice(0, 16);
    writeFileSync(`${dir}/seed-${id}`, bytes);
  }
};

write('control_message', [...rawStrings('tests/unit/control_message_test.cpp'),
  '{"t":"click"}x', '[{"t":"click"}]', '\uFEFF{"t":"click"}', 'null', ' {"t":"wheel","dy":10,"dx":0.1} ']);

write('host_body', [...rawStrings('tests/unit/host_body_test.cpp'),
  '{"enabled":true}', '{"ENABLED":false}', '{"enabled":1}', '{"enabled":null}', '',
  Buffer.concat([Buffer.from([0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 1]), Buffer.from('{"sens":1}')])]);

const key = 'dGhlIHNhbXBsZSBub25jZQ==';
const no = '\x01';
write('ws_handshake', [
  ['GET', 'Upgrade', 'websocket', '13', key], ['GET', 'keep-alive, UPGRADE', 'WebSocket', '13', key],
  ['GET', no, 'websocket', '13', key], ['GET', 'Upgrade', 'h2c', '13', key],
  ['POST', 'Upgrade', 'websocket', '13', key], ['POST', no, no, no, no],
  ['GET', 'Upgrade', 'websocket', '8', key], ['GET', 'Upgrade', 'websocket', '13', ' ' + key + '\t'],
  ['GET', 'Upgrade', 'websocket', '13', 'dGhlIHNhbXBsZQ=='], ['GET', 'Upgrade', 'websocket', '13', '!GhlIHNhbXBsZSBub25jZQ=='],
].map((f) => f.join('\n')));

// Request target seeds: a flag byte (method choice, loopback bit 0x08), then target, method, Host, Origin.
const paths = ['/', '/style.css', '/app.js', '/ws?k=0123456789abcdef&role=phone', '/host', '/host/',
  '/host/quit?k=0123456789abcdef', '/host/qr.png', '/host/remote', '/host/status', '/host/settings',
  '/host/qr_remote.png', '/HOST', '/hostfoo', '/index.html', '/h%6fst/status', '/ws?k=%zz&k=x',
  'http://127.0.0.1:5000/host/status', 'http://evil.example/host', '*', '//host', '/host/../host/status'];
const hosts = ['127.0.0.1:5000', 'localhost', '[::1]:5000', 'evil.example', '127.0.0.1.evil.example', no];
const origins = ['http://127.0.0.1:5000', 'http://evil.example', 'null', no];
const targetSeeds = [];
paths.forEach((p, i) => {
  const flags = Buffer.from([(i % 5) | ((i % 3) ? 0x08 : 0)]);
  targetSeeds.push(Buffer.concat([flags, Buffer.from([p, 'BREW', hosts[i % hosts.length], origins[i % origins.length]].join('\n'))]));
});
write('request_target', targetSeeds);

write('qr_png', ['http://192.168.1.20:41234/?k=0123456789abcdef', 'http://203.0.113.80/phone/?k=ABCDEFGHJK',
  '', 'x', 'a'.repeat(14), 'a'.repeat(15), 'é漢字', 'z'.repeat(2331)]);

// Relay room queries: the raw query string of /ws on the relay service.
write('relay_room', ['k=ABCDEFGHJK&role=host', 'k=ABCDEFGHJK&role=phone', 'role=phone&k=abc_-09',
  'k=&role=host', 'role=host', 'k=AB%43&role=phone', 'k=A%zz&role=phone', 'k=a+b&role=host',
  `k=${'x'.repeat(64)}&role=phone`, `k=${'x'.repeat(65)}&role=phone`, 'k=ABC&role=', 'k=ABC&role=HOST',
  'k=ABC&k=DEF&role=phone&role=host', 'k=ABC&role=ph%6Fne', '&&k=ABC;role=host', 'k=%00&role=host', '']);
