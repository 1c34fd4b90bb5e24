// "Export CSV" in the desktop app writes a real file into the user's download
// folder (XDG), never over an existing one, and the page says where.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { App, appPath, freshHome, sleep, x } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const cleanup = [];
after(() => cleanup.forEach((fn) => fn()));

// Where the tools button and "Export CSV" sit in a 380x520 page, measured in
// Chromium against the development server (same interface, same layout rules).
async function buttonCentres() {
  const { chromium } = await import(join(here, '../../ui/node_modules/playwright-core/index.mjs'));
  const cli = process.env.QUILLET_CLI ?? join(dirname(appPath), 'quillet-cli');
  const server = spawn(cli, ['serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  cleanup.push(() => server.kill());
  const url = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) resolve(m[0]);
    });
    server.on('exit', () => reject(new Error('dev server exited')));
  });
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 380, height: 520 } });
    await page.goto(url);
    const centre = async (locator) => {
      const box = await locator.boundingBox();
      return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
    };
    const tools = await centre(page.getByRole('button', { name: 'Outils' }));
    await page.getByRole('button', { name: 'Outils' }).click();
    const exportCsv = await centre(page.getByRole('button', { name: 'Export CSV' }));
    const logo = await centre(page.getByText('Quillet', { exact: true }));
    return { tools, exportCsv, logo };
  } finally {
    await browser.close();
    server.kill();
  }
}

const click = (id, p) => x('xdotool', 'mousemove', '--window', id, String(p.x), String(p.y), 'click', '1');

test('the CSV export is saved in the download folder, a second one beside it', async () => {
  const at = await buttonCentres();
  // A home of its own whose download folder (named in user-dirs.dirs) does not exist yet.
  const home = freshHome();
  const config = join(home, 'config');
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n');
  const downloads = join(home, 'Téléchargements');

  const app = new App(home, { HOME: home, XDG_CONFIG_HOME: config, XDG_CACHE_HOME: join(home, 'cache') });
  cleanup.push(() => app.kill());
  await app.waitFor(/\[Quillet\] bridge ok 63/);
  const id = await app.windowId();
  await sleep(500);

  // Three spins by quick entry: 17, 0 (then Enter), 32.
  click(id, at.logo);
  await sleep(200);
  x('xdotool', 'key', '--window', id, 'space', '1', '7');
  await sleep(150);
  x('xdotool', 'key', '--window', id, 'space', '0', 'Return');
  await sleep(150);
  x('xdotool', 'key', '--window', id, 'space', '3', '2');
  await sleep(300);

  click(id, at.tools);
  await sleep(300);
  click(id, at.exportCsv);
  const today = new Date().toISOString().slice(0, 10);
  const first = join(downloads, `quillet_export_${today}.csv`);
  const saved = await app.waitFor(/\[Export CSV\] Fichier enregistré : (.+\.csv)/, 15000);
  assert.equal(saved[1].trim(), first);
  assert.ok(existsSync(first), app.output);
  assert.equal(
    readFileSync(first, 'utf8'),
    ['Spin,Numéro,Couleur,Méthodes Actives,Résultat', '3,32,Rouge,,PERDU', '2,0,Vert,,PERDU', '1,17,Noir,,PERDU'].join('\n'),
  );

  click(id, at.exportCsv);
  const second = join(downloads, `quillet_export_${today} (2).csv`);
  await app.waitFor(/Fichier enregistré : .+ \(2\)\.csv/, 15000);
  assert.ok(existsSync(second), readdirSync(downloads).join(', '));
  assert.equal(readFileSync(second, 'utf8'), readFileSync(first, 'utf8'), 'the first file is left as it was');
  assert.equal(await app.close(id), 0);
});
