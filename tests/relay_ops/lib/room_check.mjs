// Checks that a relay on 127.0.0.1:PORT serves a room: a host and a phone join, the host hears of
// the phone and gets the phone's message. Exits 0 when it does, 1 otherwise.
// usage: node tests/relay_ops/lib/room_check.mjs PORT
import WebSocket from 'ws';

const port = Number(process.argv[2]);
const url = (role) => `ws://127.0.0.1:${port}/ws?k=PACKAGE234&role=${role}`;
const open = (role) => new Promise((resolve, reject) => {
  const ws = new WebSocket(url(role), { perMessageDeflate: false });
  ws.once('open', () => resolve(ws));
  ws.once('error', reject);
});

const timer = setTimeout(() => { console.error('room check: no answer within 15 s'); process.exit(1); }, 15000);
try {
  const host = await open('host');
  const got = [];
  const both = new Promise((resolve) => host.on('message', (d) => { got.push(String(d)); if (got.length === 2) resolve(); }));
  const phone = await open('phone');
  phone.send('{"t":"click"}');
  await both;
  if (got[0] !== '{"t":"phone_joined","phones":1}' || got[1] !== '{"t":"click"}') throw new Error(`host got ${JSON.stringify(got)}`);
  console.log(`room check: the relay on port ${port} forwarded a phone's message to its host`);
  host.terminate();
  phone.terminate();
  clearTimeout(timer);
} catch (e) {
  console.error(`room check: ${e.message}`);
  process.exit(1);
}
