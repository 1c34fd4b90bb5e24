// The fields and counts read French whatever the system's locale: decimal
// commas shown and accepted, singular nouns for one, "0,10 €" spaced alike.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';

type S = { update(fn: (s: Record<string, unknown>) => void): void };

const table = (page: Page) => page.getByTestId('number-table');

for (const locale of ['en-US', 'fr-FR']) {
  test.describe(`a ${locale} system`, () => {
    test.use({ locale });

    test('amounts in fields show a decimal comma and take a comma or a point', async ({ page }) => {
      await page.goto('/');
      await page.waitForFunction(() => '__quilletSession' in window);
      await page.evaluate(() => {
        const session = (window as unknown as { __quilletSession: S }).__quilletSession;
        session.update((s) => void (s.capitalOrigin = 250.5));
      });
      await page.getByRole('button', { name: 'Démarrer' }).click();
      const panel = page.getByRole('dialog', { name: 'Démarrer une partie' });
      await expect(panel.getByTestId('capital-origin')).toHaveValue('250,5');
      await panel.getByTestId('capital-origin').fill('312,75');
      await panel.getByRole('button', { name: 'Valider & démarrer' }).click();
      await expect(page.getByTestId('balance')).toHaveText('312,75 €');

      await page.getByRole('button', { name: 'Outils' }).click();
      await page.getByRole('button', { name: 'Gestion Pertes' }).click();
      const cap = page.getByRole('textbox', { name: 'Limite de Mise Totale (€)' });
      await expect(cap).toHaveValue('2');
      await cap.fill('2,5');
      await cap.press('Enter');
      await expect(cap).toHaveValue('2,5');
      await expect(page.getByTestId('loss-panel')).toContainText('2,50 €');
      await cap.fill('3.7');
      await cap.press('Enter');
      await expect(cap).toHaveValue('3,7');
    });

    test('the click delay reads "0,2" and takes "0,35"', async ({ page }) => {
      await page.goto('/');
      await page.evaluate(() => localStorage.removeItem('halvex_calibration'));
      await page.goto('/calibration');
      await expect(page.locator('[data-chip="0.1"]')).toContainText('0,10 €');
      await page.getByRole('button', { name: 'Suivant' }).click();
      const delay = page.getByTestId('click-delay');
      await expect(delay).toHaveValue('0,2');
      await delay.fill('0,35');
      await expect(page.getByText('Délai entre chaque clic (350ms)')).toBeVisible();
      await delay.blur();
      await expect(delay).toHaveValue('0,35');
      const stored = await page.evaluate(
        () => JSON.parse(localStorage.getItem('halvex_calibration') ?? '{}').clickDelay
      );
      expect(stored).toBe(0.35);
    });
  });
}

test('one spin, one loss: singular nouns', async ({ page }) => {
  await page.goto('/');
  await page.waitForFunction(() => '__quilletSession' in window);
  await page.evaluate(() => {
    const session = (window as unknown as { __quilletSession: S }).__quilletSession;
    session.update((s) => {
      const methods = s.methods as { name: string; enabled: boolean }[];
      for (const m of methods) m.enabled = m.name === 'Diamant Zéro';
      s.playRepetition = false;
      (s.methodsRevision as number)++;
    });
  });
  await table(page).locator('[data-number="5"]').click();
  const widget = page.getByTestId('widget');
  await expect(widget).toContainText('1 Spin');
  await expect(page.getByTestId('widget-streak-label')).toHaveText('Perte');
  await table(page).locator('[data-number="7"]').click();
  await expect(widget).toContainText('2 Spins');
  await expect(page.getByTestId('widget-streak-label')).toHaveText('Pertes');
});
