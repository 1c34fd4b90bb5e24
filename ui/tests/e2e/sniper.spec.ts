import type { Page } from '@playwright/test';
import { test, expect, clickNumbers } from './fixtures';

const table = (page: Page) => page.getByTestId('number-table');
const card = (page: Page) => page.getByTestId('sniper-card');

async function enter(page: Page, ...numbers: number[]) {
  await clickNumbers(page, numbers);
}

async function coveredCount(page: Page): Promise<number> {
  return table(page).locator('[data-number].covered').count();
}

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await expect(table(page)).toBeVisible();
  await page.getByTestId('tab-sniper').click();
  await expect(card(page)).toBeVisible();
});

test.describe('SNIPER card', () => {
  test('switched on in automatic mode it covers its pick from the third spin', async ({
    page,
    consoleLines
  }) => {
    await expect(card(page).getByText('SNIPER v9.1')).toBeVisible();
    await expect(page.getByTestId('sniper-auto')).toHaveText('AUTO-BET');
    await expect(page.getByTestId('sniper-auto')).toHaveAttribute(
      'title',
      'Auto-Bet: Injection automatique des numéros Sniper à chaque spin'
    );
    await page.getByTestId('sniper-switch').click();
    await expect(page.getByTestId('sniper-switch')).toHaveAttribute('aria-checked', 'true');
    await expect(page.getByTestId('sniper-confidence')).toHaveText('0%');

    await enter(page, 17, 4, 21);
    await expect(page.getByTestId('sniper-confidence')).toHaveText(/^\d+%$/);
    await expect(page.getByTestId('sniper-confidence')).not.toHaveText('0%');
    await expect(page.getByTestId('sniper-confidence')).toHaveClass(/\b(high|mid|low)\b/);
    await expect(page.getByTestId('sniper-mode')).toHaveText(/^[A-Z]+$/);
    // No edge yet: the pick covers 11 numbers, plus 0 and the repeated number.
    expect(await coveredCount(page)).toBeGreaterThanOrEqual(11);
    // The switched-on SNIPER (0 and the repeated number) was already scored on spins 2 and 3.
    expect(consoleLines.some((l) => /^\[SPRT v11\.0\] Warmup: \d+\/20 observations/.test(l))).toBe(
      true
    );
    await expect(page.getByTestId('sniper-score')).toHaveText('Session: 0');

    await enter(page, 8);
    await expect(page.getByTestId('sniper-score')).toHaveText(/^Session: [+-]1$/);
  });

  test('AUTO-BET / MANUAL switches with its log; "Générer" picks in manual mode', async ({
    page,
    consoleLines
  }) => {
    await page.getByTestId('sniper-auto').click();
    await expect(page.getByTestId('sniper-auto')).toHaveText('MANUAL');
    expect(consoleLines).toContain('[AUTO-SNIPER] Mode DÉSACTIVÉ');

    await enter(page, 5, 24, 16);
    expect(await coveredCount(page)).toBe(0); // manual and switched off: nothing picked yet
    await page.getByTestId('sniper-generate').click();
    await expect(page.getByTestId('sniper-switch')).toHaveAttribute('aria-checked', 'true');
    await expect.poll(() => coveredCount(page)).toBeGreaterThanOrEqual(11);
    expect(consoleLines.some((l) => l.startsWith('[SNIPER] ✅ INJECTION KELLY FORCÉE:'))).toBe(
      true
    );

    await page.getByTestId('sniper-count').click();
    await expect(page.getByTestId('sniper-count')).toHaveText('6 n°');

    await page.getByTestId('sniper-auto').click();
    await expect(page.getByTestId('sniper-auto')).toHaveText('AUTO-BET');
    expect(consoleLines).toContain('[AUTO-SNIPER] Mode ACTIVÉ');
  });
});
