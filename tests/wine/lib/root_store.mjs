// Certificates put into the Wine prefix's system stores for the length of a test, the way
// Windows keeps them in the registry: HKLM\Software\Microsoft\SystemCertificates\<store>\
// Certificates\<SHA-1 thumbprint>, value "Blob".
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

import { kState, kWineEnv } from './wine.mjs';

/** The registry key of a machine store's certificates ("Root", "Disallowed", ...). */
const storeKey = (store) => `HKLM\\Software\\Microsoft\\SystemCertificates\\${store}\\Certificates`;

/** Runs Wine's reg.exe in the run's prefix. */
export function reg(...args) {
  return execFileSync(kWineEnv, ['wine', kState, 'reg', ...args], { encoding: 'utf8', stdio: 'pipe' });
}

/**
 * The registry value of a stored certificate: the certificate store's serialized form, a SHA-1
 * property (id 3) then the encoded certificate (id 32), each as id, 1, length, bytes.
 */
function storeBlob(der, sha1) {
  const element = (id, bytes) => {
    const head = Buffer.alloc(12);
    head.writeUInt32LE(id, 0);
    head.writeUInt32LE(1, 4);
    head.writeUInt32LE(bytes.length, 8);
    return Buffer.concat([head, bytes]);
  };
  return Buffer.concat([element(3, sha1), element(32, der)]).toString('hex').toUpperCase();
}

/** Puts the DER certificate at derPath into a machine store; returns the key to remove again. */
export function addToStore(store, derPath) {
  const der = fs.readFileSync(derPath);
  const sha1 = execFileSync('openssl', ['dgst', '-sha1', '-binary', derPath]);
  const key = `${storeKey(store)}\\${sha1.toString('hex').toUpperCase()}`;
  reg('add', key, '/v', 'Blob', '/t', 'REG_BINARY', '/d', storeBlob(der, sha1), '/f');
  return key;
}

/** Removes what addToStore put there. */
export function removeFromStore(key) {
  reg('delete', key, '/f');
}
