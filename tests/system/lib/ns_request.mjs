// Sends requests from wherever it runs (a test namespace, through "ip netns exec") and prints the
// answers as JSON on stdout. Usage: node ns_request.mjs <host> <port> '<JSON list of requests>'
// where each request holds the options of requestBytes ({method, target, host, headers, body}).
import { exchange, requestBytes } from './http.mjs';

const [host, portText, specs] = process.argv.slice(2);
const port = Number(portText);
const results = [];
for (const spec of JSON.parse(specs)) {
  try {
    const r = await exchange(port, [requestBytes({ port, ...spec })], { host });
    const a = r.responses[0];
    results.push(a
      ? { status: a.status, headers: a.headers, body: a.body.toString('base64') }
      : { closed: r.closed, timedOut: r.timedOut });
  } catch (e) {
    results.push({ error: String(e.message || e) });
  }
}
process.stdout.write(JSON.stringify(results));
