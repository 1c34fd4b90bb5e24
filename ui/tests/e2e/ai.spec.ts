import type { Page } from '@playwright/test';
import { test, expect, clickNumbers } from './fixtures';

async function enterOnTable(page: Page, ...numbers: number[]) {
  await clickNumbers(page, numbers);
}

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await expect(page.getByTestId('number-table')).toBeVisible();
  // "MANUAL" on the SNIPER card: in "AUTO-BET" the SNIPER switches itself on from the third spin.
  await page.getByTestId('tab-sniper').click();
  await page.getByTestId('sniper-auto').click();
  await page.getByTestId('tab-quillet').click();
});

test('IA card: count, learning, "Lancer IA" puts the numbers on the table', async ({
  page,
  consoleLines
}) => {
  const card = page.getByTestId('ai-card');
  await expect(card.getByTestId('ai-auto')).toHaveText('IA Manuel');
  await page.getByTestId('ai-count').click();
  await expect(page.getByTestId('ai-count')).toHaveText('17 n°');
  await page.getByTestId('ai-learning').click();
  await expect(page.getByTestId('ai-learning')).toHaveText('📚 ON');
  // The page's tooltip holds the title while the pointer is over the button.
  await page.mouse.move(0, 0);
  await expect(page.getByTestId('ai-learning')).toHaveAttribute(
    'title',
    'Clic: ON/OFF | Double-clic: Reset'
  );

  await enterOnTable(page, 17, 4, 21, 2);
  await page.getByTestId('ai-generate').click();
  await expect.poll(() => consoleLines).toContain('[Quillet] Ajoute au moins 5 spins.');
  await expect(page.getByTestId('ai-switch')).toHaveAttribute('aria-checked', 'false');

  await enterOnTable(page, 25);
  await page.getByTestId('ai-generate').click();
  await expect(page.getByTestId('ai-switch')).toHaveAttribute('aria-checked', 'true');
  // 17 generated numbers (0 among them), plus the last number: 18 played, 17 shown.
  await expect(page.getByTestId('ai-size')).toHaveText(/^1[67] n°$/);
  await expect(page.getByTestId('number-table').locator('[data-number].covered')).not.toHaveCount(
    0
  );
  await expect(card.getByText(/^Écart: \d+$/)).toBeVisible();

  await page.getByTestId('ai-learning').dblclick();
  await expect.poll(() => consoleLines).toContain('[LEARNING] Weights reset to defaults');
  await page.getByTestId('ai-auto').click();
  await expect(page.getByTestId('ai-auto')).toHaveText('IA Auto');
  await expect(page.getByTestId('ai-generate')).toHaveCount(0);
});
