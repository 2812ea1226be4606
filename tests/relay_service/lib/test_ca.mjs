// A throw-away certificate authority for TLS tests, made with the openssl command: ca.pem (and
// ca.der) for the clients to trust, and server.pem/server.key for localhost and 127.0.0.1.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

/**
 * Makes the authority and a server certificate it signed in dir; returns their paths. `names`
 * are the certificate's subjectAltName entries (the first DNS one is also its common name).
 */
export function makeTestCertificates(dir, names = ['DNS:localhost', 'IP:127.0.0.1']) {
  const ossl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  ossl('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2',
    '-subj', '/CN=Verdalo Relay Test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  ossl('x509', '-in', 'ca.pem', '-outform', 'der', '-out', 'ca.der');
  ossl('req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', `/CN=${names[0].slice(names[0].indexOf(':') + 1)}`);
  fs.writeFileSync(path.join(dir, 'server.ext'),
    `subjectAltName=${names.join(',')}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n`);
  ossl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext');
  const at = (f) => path.join(dir, f);
  return { caPem: at('ca.pem'), caDer: at('ca.der'), cert: at('server.pem'), key: at('server.key') };
}
