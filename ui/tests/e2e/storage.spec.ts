import type { Page } from '@playwright/test';
import { readFile } from 'node:fs/promises';
import { mkdirSync, truncateSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test, expect, clickNumbers } from './fixtures';

const table = (page: Page) => page.getByTestId('number-table');
const strip = (page: Page) => page.getByTestId('history-strip');

async function stripNumbers(page: Page): Promise<number[]> {
  return strip(page)
    .locator('[data-number]')
    .evaluateAll((els) => els.map((e) => Number(e.getAttribute('data-number'))));
}

async function enter(page: Page, ...numbers: number[]) {
  await clickNumbers(page, numbers);
}

async function storageItem(page: Page, key: string) {
  return page.evaluate((k) => localStorage.getItem(k), key);
}

async function openTools(page: Page) {
  await page.getByRole('button', { name: 'Outils' }).click();
  await expect(page.getByTestId('tools-bar')).toBeVisible();
}

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await expect(table(page)).toBeVisible();
});

test.describe('the session survives a reload', () => {
  test('history, tour and the enabled method come back, and the next spin goes on from them', async ({
    page
  }) => {
    await page.getByTestId('tab-suiveuse').click();
    await page.getByTestId('suiveuse-switch').click();
    await expect(page.getByTestId('suiveuse-switch')).toHaveAttribute('aria-checked', 'true');
    await enter(page, 17, 0, 32);
    await page.reload();
    await expect(page.getByTestId('tour')).toHaveText('#3');
    await expect.poll(() => stripNumbers(page)).toEqual([32, 0, 17]);
    await page.getByTestId('tab-suiveuse').click();
    await expect(page.getByTestId('suiveuse-switch')).toHaveAttribute('aria-checked', 'true');
    await enter(page, 5);
    await page.reload();
    await expect(page.getByTestId('tour')).toHaveText('#4');
    await expect.poll(() => stripNumbers(page)).toEqual([5, 32, 0, 17]);
  });

  test('a stored record with its capital, chip and pause is applied at start-up', async ({
    page
  }) => {
    await page.evaluate(() =>
      localStorage.setItem(
        'halvex_state',
        JSON.stringify({
          history: [8, 5],
          tour: 7,
          capitalCurrent: 0,
          chipIndex: 3,
          paused: true,
          maxHistorySize: 100
        })
      )
    );
    await page.reload();
    await expect(page.getByTestId('tour')).toHaveText('#7');
    // A capital of 0 is a value: it does not come back as 300.
    await expect(page.getByTestId('balance')).toHaveText('0,00 €');
    await expect(page.getByTestId('chip-pill')).toHaveText('1');
    await expect(page.getByTestId('pause')).toHaveText('Reprendre');
    await expect(page.getByTestId('history-limit')).toHaveText('100');
    await expect.poll(() => stripNumbers(page)).toEqual([8, 5]);
  });

  test('a damaged record leaves a working page, is kept aside, named, and found in the settings', async ({
    page
  }) => {
    const damaged = '{"history": [1, 2';
    await page.evaluate((t) => localStorage.setItem('halvex_state', t), damaged);
    await page.reload();
    await expect(strip(page)).toHaveText('Aucun historique');
    await expect(page.getByTestId('notice')).toHaveText(
      /^Enregistrement illisible mis de côté : la session en cours .*Copies mises de côté/
    );
    await page.getByRole('button', { name: 'Fermer' }).click();
    await enter(page, 9);
    await expect.poll(() => stripNumbers(page)).toEqual([9]);
    const copies = await page.evaluate(() =>
      Object.keys(localStorage).filter((k) => k.startsWith('halvex_state_corrupt_'))
    );
    expect(copies).toHaveLength(1);
    expect(await storageItem(page, copies[0])).toBe(damaged);
    // A second damaged record: a second copy, the first one stays.
    await page.evaluate(() => localStorage.setItem('halvex_state', '{"tour": 3'));
    await page.reload();
    await expect(page.getByTestId('notice')).toContainText('la session en cours');
    await page.getByTestId('notice-action').click();
    const listed = page.getByTestId('aside-copies');
    await listed.locator('summary').click();
    await expect(listed.getByTestId('aside-copy')).toHaveCount(2);
    const download = page.waitForEvent('download');
    await listed
      .getByTestId('aside-copy')
      .last()
      .getByRole('button', { name: 'Télécharger' })
      .click();
    expect(await readFile((await (await download).path())!, 'utf8')).toBe(damaged);
  });

  test('the pause button saves at once', async ({ page }) => {
    // (no spin yet: the floating widget, shown from the first spin, stays out of the way)
    await page.getByTestId('pause').click();
    expect(JSON.parse((await storageItem(page, 'halvex_state'))!).paused).toBe(true);
    await page.reload();
    await expect(page.getByTestId('pause')).toHaveText('Reprendre');
  });
});

test.describe('new session and counter reset', () => {
  test('"Valider & démarrer" clears the session and starts with the typed capital', async ({
    page
  }) => {
    await enter(page, 1, 2, 3);
    await page.getByRole('button', { name: 'Démarrer' }).click();
    const panel = page.getByRole('dialog', { name: 'Démarrer une partie' });
    await expect(panel).toBeVisible();
    await expect(panel.getByTestId('keep-history')).not.toBeChecked();
    await panel.getByTestId('capital-origin').fill('500');
    await panel.getByTestId('stop-gain').fill('25');
    await panel.getByTestId('stop-loss').fill('abc');
    await expect(panel.getByText('Montant invalide')).toBeVisible();
    await expect(panel.getByRole('button', { name: 'Valider & démarrer' })).toBeDisabled();
    await panel.getByTestId('stop-loss').fill('-60');
    await panel.getByTestId('chip-choice').getByRole('button', { name: '5', exact: true }).click();
    await panel.getByRole('button', { name: '37' }).click();
    await expect(panel.getByText('Limiter à 37 spins')).toBeVisible();
    await panel.getByRole('button', { name: 'Valider & démarrer' }).click();
    await page.getByTestId('confirm-yes').click();
    await expect(panel).toBeHidden();

    await expect(strip(page)).toHaveText('Aucun historique');
    await expect(page.getByTestId('tour')).toHaveText('#0');
    await expect(page.getByTestId('balance')).toHaveText('500,00 €');
    await expect(page.getByTestId('chip-pill')).toHaveText('5');
    expect(Number(await storageItem(page, 'halvex_last_reset_time'))).toBeGreaterThan(0);

    await page.reload();
    await expect(strip(page)).toHaveText('Aucun historique');
    await expect(page.getByTestId('balance')).toHaveText('500,00 €');
    await expect(page.getByTestId('history-limit')).toHaveText('37');
    const record = JSON.parse((await storageItem(page, 'halvex_state'))!);
    expect(record).toMatchObject({ capitalOrigin: 500, stopGain: 25, stopLoss: -60, chipIndex: 5 });
  });

  test('keeping the history keeps the spins and the tour', async ({ page }) => {
    await enter(page, 7, 8);
    await page.getByRole('button', { name: 'Démarrer' }).click();
    const panel = page.getByRole('dialog', { name: 'Démarrer une partie' });
    await panel.getByTestId('keep-history').check();
    await panel.getByRole('button', { name: 'Valider & démarrer' }).click();
    await expect.poll(() => stripNumbers(page)).toEqual([8, 7]);
    await expect(page.getByTestId('tour')).toHaveText('#2');
    expect(await storageItem(page, 'halvex_last_reset_time')).toBeNull();
  });

  test('the reset button empties the history and keeps the capital', async ({ page }) => {
    await enter(page, 7, 8);
    await page.getByRole('button', { name: 'Réinitialiser les compteurs' }).click();
    await page.getByTestId('confirm-yes').click();
    await expect(strip(page)).toHaveText('Aucun historique');
    await expect(page.getByTestId('tour')).toHaveText('#0');
    await expect(page.getByTestId('balance')).toHaveText('300,00 €');
    await page.reload();
    await expect(strip(page)).toHaveText('Aucun historique');
  });
});

test.describe('archive, export and import', () => {
  test('the archive lists saved sessions, which survive a reload', async ({ page }) => {
    await openTools(page);
    await page.getByRole('button', { name: 'Historique' }).click();
    const panel = page.getByRole('dialog', { name: '📜 Historique Sessions' });
    await expect(panel.getByText('Aucune session sauvegardée')).toBeVisible();
    await panel.getByRole('button', { name: 'Fermer' }).click();
    await enter(page, 1, 2, 3);
    await page.getByRole('button', { name: 'Historique' }).click();
    await panel.getByRole('button', { name: '💾 Sauvegarder session actuelle' }).click();
    const entry = panel.getByTestId('archive-entry');
    await expect(entry).toHaveCount(1);
    await expect(entry).toContainText('3 spins');
    await expect(entry).toContainText('+0,00 €');
    await expect(entry).toContainText(/\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}/);
    await page.reload();
    await openTools(page);
    await page.getByRole('button', { name: 'Historique' }).click();
    await expect(panel.getByTestId('archive-entry')).toHaveCount(1);
  });

  test('an entry whose time is out of range leaves the good ones listed and saved', async ({
    page
  }) => {
    const good = [1, 2].map((i) => ({ id: Date.UTC(2025, 0, i), spins: i, profit: 1 }));
    await page.evaluate(
      (list) => localStorage.setItem('halvex_sessions', JSON.stringify(list)),
      [good[0], { id: 8640000000000001, spins: 9, profit: 2 }, good[1]]
    );
    await page.reload();
    await openTools(page);
    await page.getByRole('button', { name: 'Historique' }).click();
    const panel = page.getByRole('dialog', { name: '📜 Historique Sessions' });
    await expect(panel.getByTestId('archive-entry')).toHaveCount(2);
    await panel.getByRole('button', { name: '💾 Sauvegarder session actuelle' }).click();
    await expect(panel.getByTestId('archive-entry')).toHaveCount(3);
    const saved = JSON.parse((await storageItem(page, 'halvex_sessions'))!) as unknown[];
    expect(saved).toHaveLength(3);
  });

  test('"Export CSV" writes the whole journal to a file and says where', async ({ page }) => {
    await enter(page, 32, 0, 17);
    await openTools(page);
    await page.getByRole('button', { name: 'Export CSV' }).click();
    const notice = page.getByTestId('notice');
    await expect(notice).toHaveText(/^Journal exporté : 3 spins dans .+\.csv$/);
    const file = (await notice.textContent())!.replace(/^Journal exporté : 3 spins dans /, '');
    const lines = (await readFile(file, 'utf8')).replace(/^\uFEFF/, '').split(/\r?\n/);
    expect(lines[0]).toBe('Date;Heure;Table;Session;Tour;Numéro;Source;Mise;Net;Résultat');
    // Oldest first, each with its table and how it was entered.
    expect(
      lines
        .slice(1)
        .filter((l) => l !== '')
        .map((l) => l.split(';').slice(4, 7).join(';'))
    ).toEqual(['1;32;clic', '2;0;clic', '3;17;clic']);
  });

  test('"Importer CSV" fills the strip and reports the skipped lines', async ({ page }) => {
    await enter(page, 9);
    await openTools(page);
    await page.getByTestId('csv-file').setInputFiles({
      name: 'spins.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from('numéro\n5\n17\n40\n32\n')
    });
    await expect(page.getByTestId('notice')).toHaveText(
      "3 spins importés · 1 ligne ignorée (ligne 4 : « 40 » n'est pas entre 0 et 36)"
    );
    await expect.poll(() => stripNumbers(page)).toEqual([9, 32, 17, 5]);
    await expect(page.getByTestId('tour')).toHaveText('#1');
    await page.reload();
    await expect(strip(page).locator('[data-number]')).toHaveCount(4);
    await expect.poll(() => stripNumbers(page)).toEqual([9, 32, 17, 5]);
  });

  test('a second import of the same spins asks first; an import can be taken back', async ({
    page
  }) => {
    await enter(page, 9);
    await openTools(page);
    const file = { name: 'spins.csv', mimeType: 'text/csv', buffer: Buffer.from('5;17;32\r\n') };
    await page.getByTestId('csv-file').setInputFiles(file);
    await expect(page.getByTestId('notice')).toHaveText('3 spins importés');
    await page.getByTestId('csv-file').setInputFiles(file);
    await expect(page.getByTestId('notice')).toHaveText(
      "Ces 3 spins sont déjà dans l'historique : les importer une seconde fois ?"
    );
    await expect.poll(() => stripNumbers(page)).toEqual([9, 32, 17, 5]);
    await page.getByTestId('notice-action').click();
    await expect(page.getByTestId('notice')).toHaveText('3 spins importés');
    await expect.poll(() => stripNumbers(page)).toEqual([9, 32, 17, 5, 32, 17, 5]);
    await expect(page.getByTestId('notice-action')).toHaveText("Annuler l'import");
    await page.getByTestId('notice-action').click();
    await expect(page.getByTestId('notice')).toHaveText('Import annulé');
    await expect.poll(() => stripNumbers(page)).toEqual([9, 32, 17, 5]);
  });

  test('a file over 100 Mo is refused before it is read', async ({ page }, info) => {
    await openTools(page);
    // A sparse file: its size is all that is looked at.
    const big = info.outputPath('big.csv');
    mkdirSync(path.dirname(big), { recursive: true });
    writeFileSync(big, '');
    truncateSync(big, 150_000_000);
    await page.getByTestId('csv-file').setInputFiles(big);
    await expect(page.getByTestId('notice')).toHaveText(
      'Import impossible : fichier trop volumineux (150,0 Mo, max 100 Mo)'
    );
    await expect(strip(page)).toHaveText('Aucun historique');
  });

  test('an exported file imports back into an empty session', async ({ page }) => {
    await enter(page, 32, 0, 17);
    await openTools(page);
    await page.getByRole('button', { name: 'Export CSV' }).click();
    const notice = page.getByTestId('notice');
    await expect(notice).toHaveText(/^Journal exporté : 3 spins dans /);
    const file = (await notice.textContent())!.replace(/^Journal exporté : 3 spins dans /, '');
    await page.getByRole('button', { name: 'Réinitialiser les compteurs' }).click();
    await page.getByTestId('confirm-yes').click();
    await expect(strip(page)).toHaveText('Aucun historique');
    await page.getByTestId('csv-file').setInputFiles(file);
    await expect(page.getByTestId('notice')).toHaveText('3 spins importés');
    await expect.poll(() => stripNumbers(page)).toEqual([17, 0, 32]);
  });
});

test.describe('a full local storage', () => {
  test('the player is told at once what could not be saved', async ({ page }) => {
    await enter(page, 1);
    // Another page of the same origin took every byte left.
    await page.evaluate(() => {
      let chunk = 'x'.repeat(1 << 20);
      for (let i = 0; chunk.length > 0; i++) {
        try {
          localStorage.setItem(`other_${i}`, chunk);
        } catch {
          chunk = chunk.slice(0, chunk.length >> 1);
        }
      }
    });
    await enter(page, 2, 3, 4);
    const notice = page.getByTestId('notice');
    await expect(notice).toContainText(
      /^Stockage local plein : la session en cours \(\d spins? non enregistrés?\) n’a pas pu être enregistrée\./
    );
    await page.screenshot({ path: 'test-results/storage-full.png' });
    // Room again: the next spin saves the whole session and says so.
    await page.evaluate(() => {
      for (const k of Object.keys(localStorage))
        if (k.startsWith('other_')) localStorage.removeItem(k);
    });
    await enter(page, 5);
    await expect(notice).toHaveText(/Stockage local : la session est de nouveau enregistrée\./);
    const stored = JSON.parse((await storageItem(page, 'halvex_state'))!) as { tour: number };
    expect(stored.tour).toBe(5);
  });
});
