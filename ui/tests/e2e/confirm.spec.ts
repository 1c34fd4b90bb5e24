// Nothing is erased by one click: the counter reset, a new session without the
// history and the calibration's reset ask first, saying what will go; what
// goes is kept in the session archive, and the finished session is summed up.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';

const table = (page: Page) => page.getByTestId('number-table');
const strip = (page: Page) => page.getByTestId('history-strip');
const dialog = (page: Page) => page.getByTestId('confirm-dialog');
const archive = (page: Page) =>
  page.evaluate(
    () =>
      JSON.parse(localStorage.getItem('halvex_sessions') ?? '[]') as {
        spins: number;
        profit: number;
        history: number[];
      }[]
  );

async function enter(page: Page, ...numbers: number[]) {
  for (const n of numbers) await table(page).locator(`[data-number="${n}"]`).click();
}

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await page.evaluate(() => localStorage.clear());
  await page.goto('/');
  await expect(table(page)).toBeVisible();
});

test('"Réinitialiser les compteurs" asks first; "Annuler" and Escape keep everything', async ({
  page
}) => {
  const reset = page.getByRole('button', { name: 'Réinitialiser les compteurs' });
  // An empty session has nothing to lose: no question.
  await reset.click();
  await expect(dialog(page)).toHaveCount(0);

  await enter(page, 5, 17, 32);
  await reset.click();
  await expect(dialog(page)).toContainText('Réinitialiser les compteurs ?');
  await expect(dialog(page)).toContainText("Les 3 spins de l'historique (tour #3)");
  await expect(dialog(page)).toContainText('Le capital');
  // The focus is on "Annuler": Enter cancels.
  await page.keyboard.press('Enter');
  await expect(dialog(page)).toHaveCount(0);
  await reset.click();
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toHaveCount(0);
  await expect(page.getByTestId('tour')).toHaveText('#3');
  expect(await archive(page)).toEqual([]);

  await reset.click();
  await page.getByTestId('confirm-yes').click();
  await expect(strip(page)).toHaveText('Aucun historique');
  const [kept] = await archive(page);
  expect(kept).toMatchObject({ spins: 3, history: [32, 17, 5] });
});

test('"Valider & démarrer" without the history asks, then sums up the finished session', async ({
  page
}) => {
  await enter(page, 7);
  await page.getByRole('button', { name: 'Démarrer' }).click();
  const panel = page.getByRole('dialog', { name: 'Démarrer une partie' });
  await panel.getByRole('button', { name: 'Valider & démarrer' }).click();
  await expect(dialog(page)).toContainText("Le spin de l'historique (tour #1) sera effacé");
  await dialog(page).getByRole('button', { name: 'Annuler' }).click();
  // Nothing happened: the panel is still open and the spin is there.
  await expect(panel).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(strip(page).locator('[data-number="7"]')).toHaveCount(1);

  await enter(page, 8);
  const profit = await page.getByTestId('profit').textContent();
  await page.getByRole('button', { name: 'Démarrer' }).click();
  await panel.getByRole('button', { name: 'Valider & démarrer' }).click();
  await expect(dialog(page)).toContainText("Les 2 spins de l'historique (tour #2) seront effacés");
  await page.getByTestId('confirm-yes').click();
  await expect(strip(page)).toHaveText('Aucun historique');
  const summary = page.getByTestId('session-summary');
  await expect(summary).toContainText(`Partie terminée : 2 spins, profit ${profit}`);
  expect((await archive(page))[0]).toMatchObject({ spins: 2, history: [8, 7] });
  // It stays until closed, and leads to the archive.
  await page.waitForTimeout(500);
  await summary.getByRole('button', { name: 'Historique Sessions' }).click();
  await expect(page.getByRole('dialog', { name: '📜 Historique Sessions' })).toContainText(
    '2 spins'
  );
});

test('keeping the history starts at once and still sums up the finished session', async ({
  page
}) => {
  await enter(page, 7, 8);
  await page.getByRole('button', { name: 'Démarrer' }).click();
  const panel = page.getByRole('dialog', { name: 'Démarrer une partie' });
  await panel.getByTestId('keep-history').check();
  await panel.getByRole('button', { name: 'Valider & démarrer' }).click();
  await expect(dialog(page)).toHaveCount(0);
  await expect(panel).toBeHidden();
  await expect(page.getByTestId('session-summary')).toContainText('Partie terminée : 2 spins');
  await expect(page.getByTestId('tour')).toHaveText('#2');
});

test("the calibration's reset asks first, saying what goes", async ({ page }) => {
  const record = {
    chips: { '0.1': { x: 10, y: 20 }, '1': { x: 30, y: 20 } },
    numbers: { '0': { x: 5, y: 6 } },
    doubler: { x: 50, y: 60 },
    clickDelay: 0.2
  };
  await page.evaluate((r) => localStorage.setItem('halvex_calibration', JSON.stringify(r)), record);
  await page.goto('/calibration');
  await page.getByTestId('calibration-reset').click();
  await expect(dialog(page)).toContainText('Effacer la calibration ?');
  await expect(dialog(page)).toContainText('Les positions de 2 jetons');
  await expect(dialog(page)).toContainText("La position d'un numéro de la table");
  await expect(dialog(page)).toContainText('La position du bouton Doubler');
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('calibration-screen')).toBeVisible();
  const stored = () =>
    page.evaluate(() => JSON.parse(localStorage.getItem('halvex_calibration') ?? 'null'));
  expect(await stored()).toEqual(record);
  await page.getByTestId('calibration-reset').click();
  await page.getByTestId('confirm-yes').click();
  expect(await stored()).toBeNull();
  await expect(page.getByRole('navigation', { name: 'Étapes' })).toContainText('0/8');
});
