// Writes the fuzz seeds that are too large to keep in the repository: the
// request shapes that once made the argument parser's time grow with the
// square of their count, at a count that took seconds and at the request
// size limit (8 MB).
//   node native/fuzz/large-seeds.mjs DIR
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const limit = 8 * 1024 * 1024;
const head = '{"cmd":"get_bias_spins_needed","args":{"currentSpins":5,"pad":';

// `count` empty objects in an array, or as many as fit under the limit.
function objects(count) {
  const open = head + '[';
  const close = ']}}';
  const n = count ?? Math.floor((limit - open.length - close.length + 1) / 3);
  return open + Array(n).fill('{}').join(',') + close;
}

// `count` keys with empty objects as values, or as many as fit under the limit.
function keys(count) {
  const close = '}}}';
  const parts = [];
  let size = head.length + 1 + close.length;
  for (let i = 0; count === undefined || i < count; i++) {
    const part = `"k${i}":{}`;
    if (count === undefined && size + part.length + (i > 0 ? 1 : 0) > limit) break;
    size += part.length + (i > 0 ? 1 : 0);
    parts.push(part);
  }
  return head + '{' + parts.join(',') + close;
}

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node native/fuzz/large-seeds.mjs DIR');
  process.exit(2);
}
mkdirSync(dir, { recursive: true });
writeFileSync(join(dir, 'large_objects_320000.json'), objects(320000));
writeFileSync(join(dir, 'large_objects_8mb.json'), objects());
writeFileSync(join(dir, 'large_keys_200000.json'), keys(200000));
writeFileSync(join(dir, 'large_keys_8mb.json'), keys());
