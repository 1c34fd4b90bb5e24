// Screenshots of what the spin journal adds to the page, at the window's size
// and a large one: the "Analyse" panel's evidence window and the verdicts
// over the journal, and the notice of a damaged journal file at start-up.
//   node scripts/screenshots-journal.mjs [outDir]   (needs ../build/bin/quillet-cli, or QUILLET_CLI)
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openScreens } from './devServer.mjs';

const spinsOf = (n, seed) => {
  let x = seed;
  return Array.from({ length: n }, () => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x % 37;
  });
};
// 150 spins, 17 two in nine.
const spins = spinsOf(150, 11).map((n, i) => (i % 9 < 2 ? 17 : n));

for (const [width, height] of [
  [380, 520],
  [1000, 900]
]) {
  const { out, browser, address, close } = await openScreens();
  try {
    const page = await browser.newPage({ viewport: { width, height } });
    await page.goto(address());
    await page.getByTestId('number-table').waitFor();
    for (const n of spins)
      await page.locator(`[data-testid=number-table] [data-number="${n}"]`).click();
    await page
      .getByTestId('tour')
      .filter({ hasText: `#${spins.length}` })
      .waitFor();
    await page.getByRole('button', { name: 'Analyse' }).click();
    await page.getByTestId('bias-basis').filter({ hasText: '150 spins' }).waitFor();
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${out}/journal-analysis-${width}.png` });
    await page.getByTestId('bias-indicator').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${out}/journal-bias-${width}.png` });
    await page.getByTestId('evidence-window-session').click();
    await page.getByTestId('bias-basis').filter({ hasText: 'Session' }).waitFor();
    await page.getByTestId('evidence-window').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${out}/journal-window-session-${width}.png` });
    await page.getByTestId('distance-tracker').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${out}/journal-heatmap-${width}.png` });
    await page.close();
  } finally {
    await close();
  }
}

// A journal file that is not a database: set aside, and the page says so.
const dir = mkdtempSync(join(tmpdir(), 'quillet-journal-'));
const file = join(dir, 'journal.sqlite3');
writeFileSync(file, 'ceci n’est pas une base de données\n'.repeat(200));
const { out, browser, address, close } = await openScreens({ serveArgs: ['--journal', file] });
try {
  for (const [width, height] of [
    [380, 520],
    [1000, 900]
  ]) {
    const page = await browser.newPage({ viewport: { width, height } });
    await page.goto(address());
    await page.getByTestId('notice').waitFor();
    await page.screenshot({ path: `${out}/journal-damaged-notice-${width}.png` });
    await page.close();
  }
} finally {
  await close();
}
