// Draws src/lib/assets/felt.png, the window's felt: the radial gradient that
// app.css gave the body ("ellipse at 50% 0%", farthest corner, --felt-light
// 0 %, --felt 45 %, --felt-deep 100 %), computed for each pixel as the web
// view draws it, at the window's first size (380 x 520, where the picture is
// drawn unscaled and matches the gradient pixel for pixel). A gradient is
// drawn again on every repaint, and a spin repaints nearly the whole window;
// a picture of the same size is copied.
//   node scripts/draw-felt.mjs
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const [width, height] = [380, 520];
const stops = [
  [0, [0x14, 0x52, 0x39]],
  [0.45, [0x0c, 0x3b, 0x2a]],
  [1, [0x07, 0x26, 0x19]]
];
const rx = (width / 2) * Math.SQRT2;
const ry = height * Math.SQRT2;

function colour(t) {
  for (let i = 0; i < stops.length - 1; i++) {
    const [a, ca] = stops[i];
    const [b, cb] = stops[i + 1];
    if (t <= b) return ca.map((c, k) => Math.round(c + ((cb[k] - c) * (t - a)) / (b - a)));
  }
  return stops.at(-1)[1];
}

const raw = Buffer.alloc((width * 3 + 1) * height);
for (let y = 0; y < height; y++) {
  const row = y * (width * 3 + 1);
  for (let x = 0; x < width; x++) {
    const t = Math.min(1, Math.hypot((x + 0.5 - width / 2) / rx, (y + 0.5) / ry));
    raw.set(colour(t), row + 1 + x * 3);
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (bytes) => {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc(body), body.length + 4);
  return out;
}
const header = Buffer.alloc(13);
header.writeUInt32BE(width, 0);
header.writeUInt32BE(height, 4);
header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', header),
  chunk('IDAT', deflateSync(raw, { level: 9 })),
  chunk('IEND', Buffer.alloc(0))
]);
writeFileSync(new URL('../src/lib/assets/felt.png', import.meta.url), png);
console.log(`felt.png: ${width} x ${height}, ${png.length} bytes`);
