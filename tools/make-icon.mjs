#!/usr/bin/env node
// Makes a Windows icon (.ico) from the app's PNG icon: the sizes Explorer,
// the Start menu and the taskbar ask for (16 to 128 pixels, the size of the PNG), each a 32-bit
// BGRA bitmap with its transparency mask, scaled down by area averaging.
//
//   node tools/make-icon.mjs --png native/resources/icons/icon.png --out quillet.ico
import { readFileSync, writeFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

function option(name) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`make-icon: --${name} is required`);
    process.exit(2);
  }
  return process.argv[at + 1];
}

// Non-interlaced 8- or 16-bit RGBA or RGB PNG to 8-bit RGBA rows.
function decodePng(bytes) {
  if (bytes.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG file');
  let offset = 8;
  let header = null;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        depth: body[8],
        colour: body[9],
        interlace: body[12]
      };
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  if (
    !header ||
    ![2, 6].includes(header.colour) ||
    ![8, 16].includes(header.depth) ||
    header.interlace
  )
    throw new Error('only non-interlaced RGB or RGBA PNG files of 8 or 16 bits are read');
  const channels = header.colour === 6 ? 4 : 3;
  const bpp = (channels * header.depth) / 8;
  const stride = header.width * bpp;
  const raw = inflateSync(Buffer.concat(data));
  const rows = Buffer.alloc(stride * header.height);
  for (let y = 0; y < header.height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? out[i - bpp] : 0;
      const b = prev[i];
      const c = i >= bpp ? prev[i - bpp] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = v & 0xff;
    }
  }
  const rgba = new Float64Array(header.width * header.height * 4);
  const sample = header.depth / 8;
  for (let p = 0; p < header.width * header.height; p++) {
    for (let ch = 0; ch < 4; ch++) {
      rgba[p * 4 + ch] = ch < channels ? rows[p * bpp + ch * sample] : 255; // the high byte of 16-bit samples
    }
  }
  return { width: header.width, height: header.height, rgba };
}

// Area-averaged scaling, colours weighted by their opacity.
function scale(image, size) {
  const out = Buffer.alloc(size * size * 4);
  const fx = image.width / size;
  const fy = image.height / size;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let r = 0,
        g = 0,
        b = 0,
        a = 0,
        n = 0;
      for (let sy = Math.floor(y * fy); sy < Math.ceil((y + 1) * fy); sy++) {
        for (let sx = Math.floor(x * fx); sx < Math.ceil((x + 1) * fx); sx++) {
          const p = (sy * image.width + sx) * 4;
          const alpha = image.rgba[p + 3];
          r += image.rgba[p] * alpha;
          g += image.rgba[p + 1] * alpha;
          b += image.rgba[p + 2] * alpha;
          a += alpha;
          n++;
        }
      }
      const q = (y * size + x) * 4;
      out[q] = a > 0 ? Math.round(r / a) : 0;
      out[q + 1] = a > 0 ? Math.round(g / a) : 0;
      out[q + 2] = a > 0 ? Math.round(b / a) : 0;
      out[q + 3] = Math.round(a / n);
    }
  }
  return out;
}

// One icon image: BITMAPINFOHEADER (height doubled for the mask), BGRA rows
// bottom-up, then the 1-bit mask (set where fully transparent).
function iconImage(pixels, size) {
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(size, 4);
  header.writeInt32LE(size * 2, 8);
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  const colour = Buffer.alloc(size * size * 4);
  const maskStride = Math.ceil(size / 32) * 4;
  const mask = Buffer.alloc(maskStride * size);
  for (let y = 0; y < size; y++) {
    const row = size - 1 - y;
    for (let x = 0; x < size; x++) {
      const p = (y * size + x) * 4;
      const q = (row * size + x) * 4;
      colour[q] = pixels[p + 2];
      colour[q + 1] = pixels[p + 1];
      colour[q + 2] = pixels[p];
      colour[q + 3] = pixels[p + 3];
      if (pixels[p + 3] === 0) mask[row * maskStride + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return Buffer.concat([header, colour, mask]);
}

const image = decodePng(readFileSync(option('png')));
const sizes = [16, 24, 32, 48, 64, 128];
const images = sizes.map((size) => iconImage(scale(image, size), size));
const directory = Buffer.alloc(6 + 16 * sizes.length);
directory.writeUInt16LE(1, 2);
directory.writeUInt16LE(sizes.length, 4);
let offset = directory.length;
sizes.forEach((size, i) => {
  const entry = 6 + 16 * i;
  directory[entry] = size >= 256 ? 0 : size;
  directory[entry + 1] = size >= 256 ? 0 : size;
  directory.writeUInt16LE(1, entry + 4);
  directory.writeUInt16LE(32, entry + 6);
  directory.writeUInt32LE(images[i].length, entry + 8);
  directory.writeUInt32LE(offset, entry + 12);
  offset += images[i].length;
});
writeFileSync(option('out'), Buffer.concat([directory, ...images]));
