// CSV import of the spreadsheets players keep: the number column is found by
// its header, and the player is asked which column it is when that is unclear.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';

const strip = (page: Page) => page.getByTestId('history-strip');
const stripNumbers = (page: Page) =>
  strip(page)
    .locator('[data-number]')
    .evaluateAll((els) => els.map((e) => Number(e.getAttribute('data-number'))));

async function importText(page: Page, name: string, text: string) {
  if (!(await page.getByTestId('tools-bar').isVisible()))
    await page.getByRole('button', { name: 'Outils' }).click();
  await page
    .getByTestId('csv-file')
    .setInputFiles({ name, mimeType: 'text/csv', buffer: Buffer.from(text, 'utf8') });
}

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await page.evaluate(() => localStorage.clear());
  await page.goto('/');
});

test('a LibreOffice sheet with decimal commas imports its "Numéro" column', async ({ page }) => {
  await importText(
    page,
    'partie.csv',
    'Date;Numéro;Mise;Gain;Capital\r\n03/01/2027;17;1,30;0;298,70\r\n03/01/2027;5;1,30;3,60;301,00\r\n'
  );
  await expect(page.getByTestId('notice')).toHaveText('2 spins importés (colonne « Numéro »)');
  expect(await stripNumbers(page)).toEqual([5, 17]);
});

test('an unclear sheet asks for the column, then imports the one picked', async ({ page }) => {
  await importText(page, 'notes.csv', 'Table A;Table B\n12;4\n30;19\n');
  const picker = page.getByTestId('column-picker');
  await expect(picker).toContainText('Quelle colonne contient les numéros ?');
  await expect(picker.getByRole('button', { name: /Table A/ })).toContainText('12, 30…');
  await picker.getByRole('button', { name: /Table B/ }).click();
  await expect(picker).toHaveCount(0);
  await expect(page.getByTestId('notice')).toHaveText('2 spins importés (colonne « Table B »)');
  expect(await stripNumbers(page)).toEqual([19, 4]);

  // "Annuler" imports nothing.
  await importText(page, 'notes.csv', 'X;Y\n1;2\n');
  await page.getByTestId('column-picker').getByRole('button', { name: 'Annuler' }).click();
  expect(await stripNumbers(page)).toEqual([19, 4]);
});
