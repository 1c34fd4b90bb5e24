// Run after `vite build`: the entry page (one page for every screen) names
// only the modules of the kit and of the layout, so the main screen's own
// modules and style sheet were fetched only once the kit had started and
// found the route, one round after another. The page now asks for them
// all while it is still being read: the main screen is the one it opens on.
//   node scripts/preload-start-screen.mjs   (QUILLET_UI_OUT: the build folder)
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const out = process.env.QUILLET_UI_OUT || 'build';
const generated = '.svelte-kit/generated/client-optimized/nodes';
const manifest = JSON.parse(readFileSync('.svelte-kit/output/client/.vite/manifest.json', 'utf8'));

// The route node whose component is the main screen.
const node = readdirSync(generated).find((f) =>
  readFileSync(join(generated, f), 'utf8').includes('src/routes/(main)/+page.svelte')
);
const key = Object.keys(manifest).find((k) => node && k.endsWith(`nodes/${node}`));
if (!key) throw new Error('preload-start-screen: the main screen is not in the build manifest');

const modules = [];
const sheets = [];
const seen = new Set();
(function walk(k) {
  if (seen.has(k)) return;
  seen.add(k);
  const entry = manifest[k];
  for (const dep of entry.imports ?? []) walk(dep);
  modules.push(entry.file);
  sheets.push(...(entry.css ?? []));
})(key);

const file = join(out, 'index.html');
const html = readFileSync(file, 'utf8');
const links = [
  ...modules.map((f) => `<link href="/${f}" rel="modulepreload">`),
  ...sheets.map((f) => `<link href="/${f}" rel="preload" as="style">`)
].filter((link) => !html.includes(link.slice(0, link.indexOf(' rel='))));
const anchor = html.indexOf('<link href="/_app/immutable/assets/');
if (anchor < 0) throw new Error('preload-start-screen: no style sheet link in the entry page');
writeFileSync(file, `${html.slice(0, anchor)}${links.join('\n\t\t')}\n\t\t${html.slice(anchor)}`);
console.log(`preload-start-screen: ${links.length} links added to ${file}`);
