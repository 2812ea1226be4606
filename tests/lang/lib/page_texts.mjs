// The string tables of the two web pages, read from their sources without a browser.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

import { kSourceDir } from '../../system/lib/program.mjs';

/** The pages: the document with the marked elements and the script holding the tables. */
export const kPages = {
  host: { html: 'web/host/host.html', script: 'web/host/host.html' },
  phone: { html: 'web/phone/index.html', script: 'web/phone/app.js' },
};

const read = (rel) => fs.readFileSync(path.join(kSourceDir, rel), 'utf8');

/** The TEXTS object literal of a page's script, evaluated: { zh: {...}, en: {...} }. */
export function tablesOf(page) {
  const src = read(kPages[page].script);
  const m = /\bvar TEXTS = (\{[\s\S]*?\n {2}\});/.exec(src);
  if (!m) throw new Error(`no TEXTS table in ${kPages[page].script}`);
  // Through JSON, so the objects belong to this realm and compare as plain data.
  return JSON.parse(JSON.stringify(vm.runInNewContext(`(${m[1]})`)));
}

/** The keys the script reads as T.key. */
export function scriptKeys(page) {
  return [...read(kPages[page].script).matchAll(/\bT\.(\w+)/g)].map((m) => m[1]);
}

/**
 * The marked places of a page's document with the Chinese they hold as written:
 * [{ key, where: 'text' | attribute name, zh: string or list of lines }].
 */
export function markedPlaces(page) {
  const html = read(kPages[page].html);
  const out = [];
  for (const m of html.matchAll(/<(\w+)\b[^>]*\sdata-t="(\w+)"[^>]*>([\s\S]*?)<\/\1>/g)) {
    const lines = m[3].split('<br>');
    out.push({ key: m[2], where: 'text', zh: lines.length > 1 ? lines : lines[0] });
  }
  for (const m of html.matchAll(/\s([\w-]+)="([^"]*)" data-t-\1="(\w+)"/g)) {
    out.push({ key: m[3], where: m[1], zh: m[2] });
  }
  return out;
}
