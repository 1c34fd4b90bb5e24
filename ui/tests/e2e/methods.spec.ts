import type { Page } from '@playwright/test';
import { test, expect, clickNumbers } from './fixtures';

const table = (page: Page) => page.getByTestId('number-table');
const tracked = (page: Page) => page.getByTestId('tracked-numbers');

async function enterOnTable(page: Page, ...numbers: number[]) {
  await clickNumbers(page, numbers);
}

/** "MANUAL" on the SNIPER card: in "AUTO-BET" the SNIPER switches itself on from the third spin. */
async function sniperManual(page: Page) {
  await page.getByTestId('tab-sniper').click();
  await page.getByTestId('sniper-auto').click();
  await expect(page.getByTestId('sniper-auto')).toHaveText('MANUAL');
}

async function trackedNumbers(page: Page): Promise<number[]> {
  return tracked(page)
    .locator('[data-number]')
    .evaluateAll((els) => els.map((e) => Number(e.getAttribute('data-number'))));
}

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await expect(table(page)).toBeVisible();
});

test('Suiveuse Pro: tracked numbers and their chip badges grow with the spins', async ({
  page,
  consoleLines
}) => {
  await sniperManual(page);
  await page.getByTestId('tab-suiveuse').click();
  const panel = page.getByTestId('suiveuse-panel');
  await panel.getByRole('combobox').first().selectOption('3');
  await page.getByTestId('suiveuse-switch').click();
  await expect(page.getByTestId('suiveuse-switch')).toHaveAttribute('aria-checked', 'true');

  await enterOnTable(page, 5, 9, 14);
  await expect.poll(() => trackedNumbers(page)).toEqual([5, 9, 14]);
  await expect(page.getByTestId('tracked-count')).toHaveText('3 n°');
  const cell = (n: number) => table(page).locator(`[data-number="${n}"]`);
  await expect(cell(5).getByTestId('chip-badge')).toHaveText('0,10');
  await expect(cell(5)).toHaveClass(/covered/);

  // Three tours after it was added (3 tours per chip) the first number carries 2 chips.
  await enterOnTable(page, 20, 22, 27);
  await expect(tracked(page).locator('[data-number="5"] sup')).toHaveText('2');
  await expect(tracked(page).locator('[data-number="5"]')).toHaveClass(/multi/);
  await expect(cell(5).getByTestId('chip-badge')).toHaveText('0,20');
  await expect(tracked(page).locator('[data-number="27"] sup')).toHaveCount(0);

  // A tracked number that falls leaves the list; a click removes one too.
  await enterOnTable(page, 9);
  await expect.poll(() => trackedNumbers(page)).toEqual([5, 14, 20, 22, 27]);
  await tracked(page).locator('[data-number="22"]').click();
  await expect.poll(() => trackedNumbers(page)).toEqual([5, 14, 20, 27]);
  await expect(cell(22).getByTestId('chip-badge')).toHaveCount(0);

  // "+💤" adds the suggested number; "🗑" empties the list.
  const add = page.getByTestId('suiveuse-add');
  const suggested = Number((await add.textContent())!.replace(/\D+/g, ''));
  await add.click();
  await expect.poll(() => trackedNumbers(page)).toContain(suggested);
  await expect(page.getByTestId('tracked-count')).toHaveText('5 n°');

  // Tour 7: six tours since 5 was added, 3 chips; the racetrack carries the same badges.
  await expect(cell(5).getByTestId('chip-badge')).toHaveText('0,30');
  await page.getByRole('button', { name: 'Racetrack' }).click();
  await expect(
    page.getByTestId('racetrack').locator('[data-testid="chip-badge"][data-number="5"]')
  ).toHaveText('0,30');

  await page.getByRole('button', { name: 'Vider la liste' }).click();
  await expect(page.getByTestId('tracked-count')).toHaveText('0 n°');
  expect(consoleLines.filter((l) => l.includes('Uncaught'))).toEqual([]);
});

test('game-variant row: payout tag, multiplier and effective payout', async ({ page }) => {
  await page.getByTestId('tab-suiveuse').click();
  const row = page.getByTestId('game-variant');
  await expect(page.getByTestId('payout-tag')).toHaveText('36:1');
  await expect(row.getByLabel('Multiplicateur')).toHaveCount(0);
  await row.getByLabel('Type de roulette').selectOption('lightning');
  await expect(page.getByTestId('payout-tag')).toHaveText('30:1');
  await row.getByLabel('Multiplicateur').fill('50');
  await row.getByLabel('Multiplicateur').press('Enter');
  await expect(page.getByTestId('effective-payout')).toHaveText('= 1500:1');
  await row.getByLabel('Multiplicateur').fill('9999');
  await row.getByLabel('Multiplicateur').press('Enter');
  await expect(page.getByTestId('effective-payout')).toHaveText('= 75000:1'); // capped at 2500
});

test('method statistics panel opens with its gap histogram', async ({ page }) => {
  await enterOnTable(page, 0, 5, 32, 8, 8, 15, 1, 1);
  await page.getByTestId('tab-quillet').click();
  await page.getByRole('button', { name: 'Statistiques Quillet AI' }).click();
  const dialog = page.getByRole('dialog', { name: 'Stats : Quillet AI' });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByTestId('gap-bar')).toHaveCount(13);
  await expect(dialog.getByTestId('gap-histogram').locator('text.label').last()).toHaveText('12+');
  await expect(dialog.getByTestId('risk-tag')).toHaveText(/^(OK|Attention|Risque)$/);
  await expect(dialog).toContainText('Échantillon (hits) :');
  await expect(dialog).toContainText('Lecture rapide :');
  // 0, 32 and 15 hit: closed gaps of 1 (5) and 2 (8, 8); the AI's current gap is its
  // counter, still 0 as it was never played.
  const counts = dialog.getByTestId('gap-histogram').locator('text.count');
  await expect(counts).toHaveText([
    '0',
    '1',
    '1',
    '0',
    '0',
    '0',
    '0',
    '0',
    '0',
    '0',
    '0',
    '0',
    '0'
  ]);
  await expect(dialog).toContainText('Écart max : 2');
  await expect(dialog.getByTestId('current-gap')).toHaveText('0');
});

test('Analyse: cards and the local tracker panels', async ({ page }) => {
  // A regular dealer: every spin 4 pockets further on the wheel.
  const wheel = [
    0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13, 36, 11, 30, 8, 23, 10, 5, 24, 16, 33, 1, 20, 14,
    31, 9, 22, 18, 29, 7, 28, 12, 35, 3, 26
  ];
  await sniperManual(page);
  await enterOnTable(page, ...Array.from({ length: 12 }, (_, i) => wheel[(i * 4) % 37]));
  await page.getByRole('button', { name: 'Analyse' }).click();
  const dialog = page.getByRole('dialog', { name: 'Analyse' });
  await expect(dialog.getByTestId('card-spins')).toHaveText('12');
  await expect(dialog.getByTestId('card-targets')).toHaveText('0');
  const signature = dialog.getByTestId('signature-panel');
  await expect(signature).toContainText('Régularité 100%');
  await expect(dialog.getByTestId('convergence-panel')).toContainText('SIGNATURE');
  await signature.getByRole('button', { name: 'Reset' }).click();
  await expect(signature).toHaveCount(0);
});
