import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';

const stored = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('halvex_calibration') ?? 'null'));

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await page.evaluate(() => localStorage.removeItem('halvex_calibration'));
});

test('from the main screen the calibration is one click into the settings, on either tab', async ({
  page
}) => {
  await page.goto('/');
  await page.getByRole('button', { name: 'Paramètres' }).click();
  const entry = page.getByTestId('settings-calibration-entry');
  await expect(entry).toBeInViewport();
  await expect(entry).toContainText('Calibration de la table');
  await page.getByTestId('tab-stats').click();
  await expect(entry).toBeInViewport();
  await entry.click();
  await expect(page.getByTestId('calibration-screen')).toBeVisible();
});

test('a capture confirmed by Space does not also scroll the screen', async ({ page }) => {
  await page.goto('/calibration');
  await page.getByRole('button', { name: 'Suivant' }).click();
  const list = page.locator('.content');
  const scrolled = () =>
    page.evaluate(() => [
      document.querySelector('.content')!.scrollTop,
      document.scrollingElement!.scrollTop
    ]);
  await expect.poll(() => list.evaluate((e) => e.scrollHeight > e.clientHeight)).toBe(true);
  for (const point of ['0', '10', '21']) {
    await page.locator(`[data-point="${point}"]`).click();
    await expect(page.getByTestId('capture-overlay')).toBeVisible();
    const before = await scrolled();
    // The shell's key hook confirms first; the Space that sent it reaches the page after.
    await page.evaluate(() => {
      type Shell = { __quilletEvent(name: string, payload: unknown): void };
      const shell = window as unknown as Shell;
      shell.__quilletEvent('calibration-confirm', null);
      shell.__quilletEvent('calibration-cancel', null);
    });
    await expect(page.getByTestId('capture-overlay')).toBeHidden();
    await page.keyboard.press(' ');
    expect(await scrolled()).toEqual(before);
  }
});

test('"Sauvegarder" says that it saved', async ({ page }) => {
  await page.goto('/calibration');
  await page.getByRole('button', { name: 'Suivant' }).click();
  await page.getByRole('button', { name: 'Sauvegarder' }).click();
  await expect(page.getByTestId('notice')).toHaveText(
    '✓ Calibration sauvegardée : 0/8 jetons, 0/37 numéros.'
  );
});

test('the settings entry opens the screen; back and "Précédent" return to the settings', async ({
  page
}) => {
  await page.goto('/settings');
  await page.getByTestId('tab-stats').click();
  await page.getByTestId('settings-calibration').click();
  await expect(page.getByTestId('calibration-screen')).toBeVisible();
  await expect(page.getByText('CALIBRAGE')).toBeVisible();
  await page.getByRole('button', { name: 'Précédent' }).click();
  await expect(page.getByTestId('settings-screen')).toBeVisible();

  await page.getByTestId('settings-calibration').click();
  await page.getByRole('button', { name: 'Suivant' }).click();
  await page.getByRole('button', { name: 'Précédent' }).click();
  await expect(page.getByText('Calibrez les jetons du casino')).toBeVisible();
  await page.getByRole('button', { name: 'Retour' }).click();
  await expect(page.getByTestId('settings-screen')).toBeVisible();
});

test('steps, progress, the delay field and "Sauvegarder"', async ({ page }) => {
  await page.evaluate(() =>
    localStorage.setItem(
      'halvex_calibration',
      JSON.stringify({
        chips: { '0.1': { x: 1, y: 2 }, '25.0': { x: 3, y: 4 } },
        numbers: { '0': { x: 5, y: 6 }, '10': { x: 7, y: 8 } }
      })
    )
  );
  await page.goto('/calibration');
  const steps = page.getByRole('navigation', { name: 'Étapes' });
  await expect(steps).toContainText('2/8');
  await expect(steps).toContainText('2/11');
  await expect(page.locator('[data-chip="25"]')).toContainText('✓ (3, 4)');
  await expect(page.locator('[data-chip="1"]')).not.toContainText('✓');

  await steps.getByRole('button', { name: /Table/ }).click();
  await expect(page.getByText('Calibrez les 10 points clés + zéro')).toBeVisible();
  await expect(page.locator('[data-point="10"]')).toContainText('10 - Quart Bas');
  await expect(page.locator('[data-point="10"]')).toContainText('✓ (7, 8)');
  await expect(page.getByTestId('table-preview').locator('.marked')).toHaveCount(2);
  await expect(page.getByText('Délai entre chaque clic (200ms)')).toBeVisible();

  const delay = page.getByTestId('click-delay');
  await delay.fill('0.35');
  await expect(page.getByText('Délai entre chaque clic (350ms)')).toBeVisible();
  await delay.blur();
  await expect.poll(async () => (await stored(page)).clickDelay).toBe(0.35);

  await page.getByRole('button', { name: 'Sauvegarder' }).click();
  await expect(page.getByTestId('calibration-screen')).toBeVisible();
  expect(await stored(page)).toEqual({
    chips: { '0.1': { x: 1, y: 2 }, '25.0': { x: 3, y: 4 } },
    numbers: { '0': { x: 5, y: 6 }, '10': { x: 7, y: 8 } },
    doubler: null,
    clickDelay: 0.35
  });
});

test('a capture shows its overlay above everything; Escape in the page cancels it', async ({
  page
}) => {
  await page.goto('/calibration');
  await page.locator('[data-chip="0.1"]').click();
  const overlay = page.getByTestId('capture-overlay');
  await expect(overlay).toContainText('Positionnez sur le jeton 0,10 €');
  await expect(overlay).toContainText('ESPACE');
  await expect(overlay).toContainText(/X: .*, Y: /);
  await page.keyboard.press('Escape');
  await expect(overlay).toBeHidden();
  expect(await stored(page)).toBeNull();

  await page.getByRole('button', { name: 'Suivant' }).click();
  await page.getByTestId('doubler-card').click();
  await expect(overlay).toContainText('Positionnez sur le numéro doubler');
  await overlay.getByRole('button', { name: /Annuler/ }).click();
  await expect(overlay).toBeHidden();
});

test('a corrupt record is ignored and overwritten; reset clears it', async ({
  page,
  consoleLines
}) => {
  await page.evaluate(() => localStorage.setItem('halvex_calibration', '{"chips": [oops'));
  await page.goto('/calibration');
  await expect(page.getByRole('navigation', { name: 'Étapes' })).toContainText('0/8');
  expect(consoleLines.some((l) => l.startsWith('[Calibration] Enregistrement illisible'))).toBe(
    true
  );
  await page.getByRole('button', { name: 'Suivant' }).click();
  await page.getByRole('button', { name: 'Sauvegarder' }).click();
  expect(await stored(page)).toEqual({ chips: {}, numbers: {}, doubler: null, clickDelay: 0.2 });

  await page.getByTestId('calibration-reset').click();
  expect(await stored(page)).toBeNull();
  await expect.poll(() => consoleLines).toContain('[Calibration] Reset effectué');
});

test('"Miser" on the main screen stays clickable and says why nothing is placed', async ({
  page,
  consoleLines
}) => {
  await page.goto('/');
  await page.getByTestId('bet').click();
  await expect.poll(() => consoleLines).toContain('[Quillet] ❌ Aucune méthode activée.');
  await expect(page.getByTestId('notice')).toHaveText(
    'Aucune mise placée : aucune méthode activée.'
  );
  await expect(page.getByTestId('bet')).toHaveText('Miser');

  // Paused ("Mise" reads 0,00 €): refused on screen before anything else.
  await page.getByTestId('pause').click();
  await expect(page.getByTestId('stake')).toHaveText('0,00 €');
  await page.getByTestId('bet').click();
  await expect(page.getByTestId('notice')).toHaveText(
    'Aucune mise placée : la session est en pause (« Reprendre » pour miser).'
  );
});
