// Draws res/windows/verdalo.ico from res/windows/verdalo.svg: Debian's Chromium (through
// playwright-core) renders the drawing at each icon size with a transparent background, and the
// PNG images go into one ICO file as they are (an ICO entry may hold a PNG image; Windows Vista
// and later read it). Run after changing the drawing:  node scripts/make-icon.mjs
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const svgPath = path.join(root, 'res/windows/verdalo.svg');
const icoPath = path.join(root, 'res/windows/verdalo.ico');
/** Square sizes in pixels that Windows picks from: lists, title bars, Explorer views. */
const kSizes = [16, 24, 32, 48, 64, 256];

/** The ICO file: header, one 16-byte directory entry per image, then the images. */
function icoOf(images) {
  const header = Buffer.alloc(6);
  header.writeUInt16LE(0, 0);  // reserved
  header.writeUInt16LE(1, 2);  // type: icon
  header.writeUInt16LE(images.length, 4);
  let offset = 6 + 16 * images.length;
  const entries = images.map(({ size, png }) => {
    const e = Buffer.alloc(16);
    e.writeUInt8(size >= 256 ? 0 : size, 0);  // width; 0 means 256
    e.writeUInt8(size >= 256 ? 0 : size, 1);  // height
    e.writeUInt8(0, 2);  // no palette
    e.writeUInt8(0, 3);  // reserved
    e.writeUInt16LE(1, 4);  // colour planes
    e.writeUInt16LE(32, 6);  // bits per pixel
    e.writeUInt32LE(png.length, 8);
    e.writeUInt32LE(offset, 12);
    offset += png.length;
    return e;
  });
  return Buffer.concat([header, ...entries, ...images.map((i) => i.png)]);
}

const svg = fs.readFileSync(svgPath, 'utf8');
const browser = await chromium.launch({
  executablePath: process.env.VERDALO_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const images = [];
  for (const size of kSizes) {
    const page = await browser.newPage({ viewport: { width: size, height: size } });
    const src = `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`;
    await page.setContent(`<html><body style="margin:0;background:transparent">` +
      `<img src="${src}" width="${size}" height="${size}" style="display:block"></body></html>`);
    await page.waitForFunction(() => document.images[0].complete);
    images.push({ size, png: await page.screenshot({ omitBackground: true, type: 'png' }) });
    await page.close();
  }
  fs.writeFileSync(icoPath, icoOf(images));
  console.log(`${path.relative(root, icoPath)}: ${kSizes.join(', ')} px, ${fs.statSync(icoPath).size} bytes`);
} finally {
  await browser.close();
}
