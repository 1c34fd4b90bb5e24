import type { Page } from '@playwright/test';
import { test, expect, clickNumbers } from './fixtures';

const table = (page: Page) => page.getByTestId('number-table');

async function enterOnTable(page: Page, numbers: number[]) {
  await clickNumbers(page, numbers);
}

test('backtest, comparison and Monte Carlo from the "Analyse" panel after 60 spins', async ({
  page,
  consoleLines
}) => {
  await page.goto('/');
  await expect(table(page)).toBeVisible();
  // The SNIPER in manual mode, so the spins go in as entered.
  await page.getByTestId('tab-sniper').click();
  await page.getByTestId('sniper-auto').click();
  await enterOnTable(
    page,
    Array.from({ length: 60 }, (_, i) => (i * 11 + (i % 3)) % 37)
  );
  await expect(page.getByTestId('history-strip').locator('[data-number]')).toHaveCount(50);

  await page.getByRole('button', { name: 'Analyse' }).click();
  const panel = page.getByTestId('backtester');
  await page.getByTestId('backtester-switch').click();
  await expect(panel.getByText('Minimum 50 spins requis')).toHaveCount(0);
  await expect(panel.getByText('ℹ️ Walk-Forward requiert 250+ spins (50/250)')).toBeVisible();
  await expect(page.getByTestId('run-walk-forward')).toBeDisabled();

  await page.getByTestId('run-backtest').click();
  const backtest = page.getByTestId('backtest-result');
  await expect(backtest).toContainText('📈 Résultats: SNIPER');
  await expect(backtest).toContainText('Spins testés');
  await expect(backtest).toContainText(/Win Rate\s*\d+,\d%/);
  await expect(backtest).toContainText(/Sharpe\s*-?\d+,\d\d/);

  await page.getByTestId('backtest-strategy').selectOption('voisins');
  await page.getByTestId('run-compare').click();
  const comparison = page.getByTestId('comparison-result');
  await expect(comparison).toContainText('Comparaison des Stratégies');
  await expect(comparison.locator('li')).toHaveCount(7);
  await expect(comparison).toContainText(/Meilleure: [A-Z]+ \(-?\d+,\d\d €\)/);
  // The rows are sorted by profit, highest first.
  const profits = await comparison
    .locator('li b')
    .evaluateAll((els) => els.map((e) => Number(e.textContent!.replace('€', ''))));
  expect(profits).toEqual([...profits].sort((a, b) => b - a));

  await page.getByTestId('run-monte-carlo').click();
  const monteCarlo = page.getByTestId('monte-carlo-result');
  await expect(monteCarlo).toContainText('Monte Carlo (100 simulations)');
  await expect(monteCarlo).toContainText(/Prob\. Ruine\s*\d+,\d%/);
  await expect(monteCarlo).toContainText(/95%: -?\d+ €/);
  await expect(page.getByTestId('run-monte-carlo')).toBeEnabled();

  // "Utiliser cette stratégie" backtests the comparison's best strategy.
  const best = (await comparison.textContent())!.match(/Meilleure: ([A-Z]+)/)![1];
  await page.getByTestId('use-best').click();
  await expect(backtest).toContainText(`📈 Résultats: ${best}`);
  await expect(page.getByTestId('backtest-strategy')).toHaveValue(best.toLowerCase());

  expect(consoleLines.some((l) => l.startsWith('[BACKTESTER] Comparaison:'))).toBe(true);
  expect(consoleLines.filter((l) => l.includes('[BACKTESTER] Erreur'))).toEqual([]);

  // The bias indicator is still collecting and says what a real bias would need:
  // it counts the journal's 60 spins, not the history's 50.
  await expect(page.getByTestId('bias-verdict')).toHaveText('COLLECTE EN COURS');
  await expect(page.getByTestId('bias-progress')).toContainText('60 / 100 spins');
  await expect(page.getByTestId('bias-evidence')).toContainText(/environ \d+ spins/);
});
