// "Export CSV" in the desktop app writes the whole spin journal into the
// user's download folder (XDG), never over an existing one, and the page says where.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { after, test } from 'node:test';

import { App, freshHome, measureDevServerPage, outputDir, x } from './harness.mjs';

const cleanup = [];
after(() => cleanup.forEach((fn) => fn()));

// Where three number cells sit in a 380x520 page, and how many Tab presses
// lead from the last of them to the tools button and from there to "Export
// CSV", measured in Chromium against the development server (same interface;
// the focus order is the document order whatever the fonts do to the layout).
async function measurePage() {
  return measureDevServerPage(async (page) => {
    const cells = {};
    for (const n of [17, 0, 32]) {
      const cell = page.locator(`[data-testid=number-table] [data-number="${n}"]`);
      const box = await cell.boundingBox();
      cells[n] = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
      await cell.click();
    }
    const tabsTo = async (label) => {
      for (let i = 1; i <= 60; i++) {
        await page.keyboard.press('Tab');
        if ((await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))) === label) return i;
      }
      throw new Error(`no ${label} in the focus order`);
    };
    const toTools = await tabsTo('Outils');
    await page.keyboard.press('Enter');
    await page.getByTestId('tools-bar').waitFor();
    const toExport = await tabsTo('Export CSV');
    return { cells, toTools, toExport };
  });
}

// Reports on the console what the test waits for: the spins entered and
// whether the tools bar is open.
const probe = `(() => {
  const seen = {};
  const report = (key, value) => {
    const text = JSON.stringify(value);
    if (seen[key] === text) return;
    seen[key] = text;
    console.log('[probe] ' + key + ' ' + text);
  };
  setInterval(() => {
    report('tour', window.__quilletSession?.state.tour ?? null);
    report('tools', !!document.querySelector('[data-testid=tools-bar]'));
  }, 50);
})();`;

const click = (id, p) => x('xdotool', 'mousemove', '--window', id, String(p.x), String(p.y), 'click', '1');

test('the journal export is saved in the download folder, a second one beside it', async () => {
  const at = await measurePage();
  // A home of its own whose download folder (named in user-dirs.dirs) does not exist yet.
  const home = freshHome();
  const config = join(home, 'config');
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n');
  const downloads = join(home, 'Téléchargements');

  const script = join(outputDir, 'csv-export.js');
  writeFileSync(script, probe);
  const app = new App(home, {
    HOME: home, XDG_CONFIG_HOME: config, XDG_CACHE_HOME: join(home, 'cache'), QUILLET_TEST_SCRIPT: script,
  });
  cleanup.push(() => app.kill());
  await app.waitFor(/\[Quillet\] bridge ok 63/);
  const id = await app.windowId();
  await app.settled(id);

  for (const [i, n] of [17, 0, 32].entries()) {
    click(id, at.cells[n]);
    await app.waitFor(new RegExp(`\\[probe\\] tour ${i + 1}\\b`), 10000);
  }

  // The last cell clicked has the focus: Tab on to the tools, then to the export.
  x('xdotool', 'windowactivate', '--sync', id);
  const tab = (n) => x('xdotool', 'key', '--delay', '40', ...Array(n).fill('Tab'));
  tab(at.toTools);
  x('xdotool', 'key', 'Return');
  await app.waitFor(/\[probe\] tools true/, 10000);
  tab(at.toExport);
  x('xdotool', 'key', 'Return');
  // The whole journal, written by the native side into the download folder.
  const saved = await app.waitFor(/\[Export CSV\] Journal exporté : 3 spins dans (.+\.csv)/, 15000);
  const first = saved[1].trim();
  assert.equal(dirname(first), downloads);
  assert.match(basename(first), /^quillet_journal_\d{4}-\d{2}-\d{2}\.csv$/);
  assert.ok(existsSync(first), app.output);
  const lines = readFileSync(first, 'utf8').replace(/^\uFEFF/, '').split(/\r?\n/).filter((l) => l !== '');
  assert.equal(lines[0], 'Date;Heure;Table;Session;Tour;Numéro;Source;Mise;Net;Résultat');
  // Oldest first: tour, number and how each was entered.
  assert.deepEqual(lines.slice(1).map((l) => l.split(';').slice(4, 7).join(';')), ['1;17;clic', '2;0;clic', '3;32;clic']);

  x('xdotool', 'key', 'Return'); // the focus is still on "Export CSV"
  const again = await app.waitFor(/Journal exporté : 3 spins dans (.+ \(2\)\.csv)/, 15000);
  const second = again[1].trim();
  assert.equal(second, first.replace(/\.csv$/, ' (2).csv'));
  assert.ok(existsSync(second), readdirSync(downloads).join(', '));
  assert.equal(readFileSync(second, 'utf8'), readFileSync(first, 'utf8'), 'the first file is left as it was');
  assert.equal(await app.close(id), 0);
});
