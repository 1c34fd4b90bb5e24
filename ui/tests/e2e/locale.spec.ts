// The interface is French whatever locale the system gives the web view.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';

/** The language a web view reports when the system runs under LANG=C or POSIX. */
async function systemLanguage(page: Page, language: string) {
  await page.addInitScript((lang) => {
    Object.defineProperty(Navigator.prototype, 'language', { get: () => lang });
    Object.defineProperty(Navigator.prototype, 'languages', { get: () => [lang] });
  }, language);
}

for (const language of ['C', 'POSIX', 'c']) {
  test(`the settings screen loads when the system language reads "${language}"`, async ({
    page,
    consoleLines
  }) => {
    await systemLanguage(page, language);
    await page.goto('/settings');
    await expect(page.getByTestId('settings-screen')).toBeVisible();
    await page.getByTestId('tab-stats').click();
    await expect(page.getByText('Basé sur votre capital (8% gain / 15% stop-loss)')).toBeVisible();
    await expect(page.getByText('Internal Error')).toHaveCount(0);
    expect(consoleLines.filter((l) => l.includes('invalid language tag'))).toEqual([]);
  });
}

test.describe('an English system', () => {
  test.use({ locale: 'en-US', timezoneId: 'America/New_York' });

  test('money and dates read as French', async ({ page }) => {
    await page.goto('/');
    await expect(page.getByTestId('balance')).toHaveText('300,00 €');
    await page.getByTestId('number-table').locator('[data-number="17"]').click();
    await expect(page.getByTestId('stake')).toHaveText(/^\d+,\d\d €$/);
    await page.goto('/settings');
    await page.getByTestId('tab-stats').click();
    await expect(page.getByText('Basé sur votre capital (8% gain / 15% stop-loss)')).toBeVisible();
  });
});

test('a screen that cannot load says so in French and leads back to the main screen', async ({
  page
}) => {
  // An address under the interface's routes that no screen answers.
  await page.goto('/settings/nulle-part');
  const screen = page.getByTestId('error-screen');
  await expect(screen).toContainText('Écran introuvable');
  await page.getByTestId('error-home').click();
  await expect(page.getByTestId('main-screen')).toBeVisible();
});
