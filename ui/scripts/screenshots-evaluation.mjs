// Screenshots of the evaluation modules of "Analyse" (backtester, bias
// indicator, distance tracker) for a visual check:
//   node scripts/screenshots-evaluation.mjs [outDir]   (needs ../build/bin/quillet-cli, or QUILLET_CLI)
import { openScreens } from './devServer.mjs';

const { out, browser, address, close } = await openScreens();

// 60 spins with a few repeated neighbours, so the heatmap has hot distances.
const spins = Array.from(
  { length: 60 },
  (_, i) => [17, 25, 2, 21, 4][i % 5] + (i % 7 === 0 ? 1 : 0)
);

try {
  const page = await browser.newPage({ viewport: { width: 380, height: 520 } });
  await page.goto(address());
  await page.getByTestId('number-table').waitFor();
  await page.getByTestId('tab-sniper').click();
  await page.getByTestId('sniper-auto').click();
  for (const n of spins.slice(0, 30))
    await page.locator(`[data-testid=number-table] [data-number="${n}"]`).click();
  await page.getByRole('button', { name: 'Analyse' }).click();
  await page.getByTestId('bias-indicator').scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${out}/evaluation-collecting-380.png` });
  await page.getByRole('button', { name: 'Fermer' }).click();
  for (const n of spins.slice(30))
    await page.locator(`[data-testid=number-table] [data-number="${n}"]`).click();
  await page.getByRole('button', { name: 'Analyse' }).click();
  await page.getByTestId('backtester-switch').click();
  await page.getByTestId('backtester').scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${out}/evaluation-settings-380.png` });
  await page.getByTestId('run-backtest').click();
  await page.getByTestId('backtest-result').waitFor();
  await page.getByTestId('run-compare').click();
  await page.getByTestId('comparison-result').waitFor();
  await page.getByTestId('run-monte-carlo').click();
  await page.getByTestId('monte-carlo-result').waitFor();
  for (const id of ['backtest-result', 'comparison-result', 'monte-carlo-result']) {
    await page.getByTestId(id).scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${out}/evaluation-${id}-380.png` });
  }
  await page.getByTestId('heatmap-load').click();
  await page.getByTestId('distance-heatmap').waitFor();
  await page.getByTestId('distance-heatmap').scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${out}/evaluation-heatmap-380.png` });
  await page
    .getByTestId('distance-heatmap')
    .screenshot({ path: `${out}/evaluation-heatmap-zoom.png`, scale: 'device' });
  await page.close();
  // The heatmap widget large, for its geometry.
  const big = await browser.newPage({
    viewport: { width: 380, height: 520 },
    deviceScaleFactor: 3
  });
  await big.goto(address());
  await big.getByTestId('number-table').waitFor();
  for (const n of spins.slice(0, 20))
    await big.locator(`[data-testid=number-table] [data-number="${n}"]`).click();
  await big.getByRole('button', { name: 'Analyse' }).click();
  await big.getByTestId('heatmap-load').click();
  await big.getByTestId('distance-heatmap').waitFor();
  await big
    .getByTestId('distance-heatmap')
    .screenshot({ path: `${out}/evaluation-heatmap-x3.png` });
  await big.close();
  // A long biased history: the bias verdict with its evidence, and the walk-forward.
  const long = await browser.newPage({ viewport: { width: 380, height: 520 } });
  await long.goto(address());
  await long.getByTestId('number-table').waitFor();
  await long.waitForFunction(() => '__quilletSession' in window);
  await long.evaluate(() => window.__quilletSession.removeHistoryLimit());
  await long.getByTestId('tab-sniper').click();
  await long.getByTestId('sniper-auto').click();
  // The walk-forward needs a full window (train + test) of spins.
  for (let i = 0; i < 260; i++) {
    const n = i % 4 === 0 ? 17 : i % 9 === 0 ? 32 : (i * 13) % 37;
    await long.locator(`[data-testid=number-table] [data-number="${n}"]`).click();
  }
  await long.getByRole('button', { name: 'Analyse' }).click();
  await long.getByTestId('backtester-switch').click();
  await long.getByTestId('run-walk-forward').click();
  await long.getByTestId('walk-forward-result').waitFor();
  await long.getByTestId('walk-forward-result').scrollIntoViewIfNeeded();
  await long.screenshot({ path: `${out}/evaluation-walk-forward-380.png` });
  await long.getByTestId('bias-evidence').waitFor();
  await long.getByTestId('bias-indicator').scrollIntoViewIfNeeded();
  await long.screenshot({ path: `${out}/evaluation-bias-380.png` });
  await long.close();
} finally {
  await close();
}
console.log(`screenshots in ${out}`);
