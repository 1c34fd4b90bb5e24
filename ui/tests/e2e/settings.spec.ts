import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { useMemoryRemote, seededPlayer } from './fakeRemote.mjs';

async function openSettings(page: Page, seed: ReturnType<typeof seededPlayer> | null) {
  if (seed) await useMemoryRemote(page, seed);
  await page.goto('/settings');
  await expect(page.getByTestId('settings-screen')).toBeVisible();
}

const storedPcts = (page: Page) =>
  page.evaluate(() => [
    localStorage.getItem('ql_daily_gain_pct'),
    localStorage.getItem('ql_daily_loss_pct')
  ]);

test.describe('without an identity (remote layer off)', () => {
  test.beforeEach(async ({ page }) => {
    await page.goto('/');
    await page.evaluate(() => {
      localStorage.removeItem('ql_daily_gain_pct');
      localStorage.removeItem('ql_daily_loss_pct');
    });
  });

  test('header, tabs and the plain notice on both tabs', async ({ page }) => {
    await openSettings(page, null);
    await expect(page.getByText('Quillet', { exact: true })).toBeVisible();
    await expect(page.getByText('Paramètres', { exact: true })).toBeVisible();
    await expect(page.getByTestId('remote-off')).toContainText('Synchronisation non configurée');
    await expect(page.getByText('Informations du compte')).toHaveCount(0);

    await page.getByTestId('tab-stats').click();
    await expect(page.getByTestId('stats-no-identity')).toContainText(
      "La synchronisation n'est pas configurée"
    );
    await expect(page.getByTestId('stats-cards')).toHaveCount(0);
    await expect(page.getByTestId('daily-message')).toHaveCount(0);
    await expect(page.getByText('Basé sur votre capital (8% gain / 15% stop-loss)')).toBeVisible();

    await page.getByRole('button', { name: 'Retour' }).click();
    await expect(page).toHaveURL(/\/$/);
    await expect(page.getByTestId('number-table')).toBeVisible();
  });

  test('the daily percentages are set with sliders and presets and kept', async ({ page }) => {
    await openSettings(page, null);
    await page.getByTestId('tab-stats').click();
    await page.getByRole('button', { name: 'Agressif (15/25%)' }).click();
    expect(await storedPcts(page)).toEqual(['15', '25']);
    await page.getByTestId('daily-gain').fill('12');
    await page.getByTestId('daily-loss').fill('40');
    expect(await storedPcts(page)).toEqual(['12', '40']);
    await expect(page.getByText('Basé sur votre capital (12% gain / 40% stop-loss)')).toBeVisible();

    await page.reload();
    await page.getByTestId('tab-stats').click();
    await expect(page.getByTestId('daily-gain')).toHaveValue('12');
    await expect(page.getByTestId('daily-loss')).toHaveValue('40');

    await page.evaluate(() => {
      localStorage.setItem('ql_daily_gain_pct', 'beaucoup');
      localStorage.setItem('ql_daily_loss_pct', '');
    });
    await page.reload();
    await page.getByTestId('tab-stats').click();
    await expect(page.getByText('Basé sur votre capital (8% gain / 15% stop-loss)')).toBeVisible();
    await expect(page.getByRole('button', { name: 'Standard (8/15%)' })).toHaveClass(/active/);
  });

  test('the calibration entry opens the calibration screen', async ({ page }) => {
    await openSettings(page, null);
    await page.getByTestId('tab-stats').click();
    await expect(page.getByText('Ajustez les paramètres de détection')).toBeVisible();
    await page.getByTestId('settings-calibration').click();
    await expect(page.getByTestId('calibration-screen')).toBeVisible();
  });
});

test.describe('with a signed-in player', () => {
  test.beforeEach(async ({ page }) => {
    await page.goto('/');
    await page.evaluate(() => {
      localStorage.removeItem('ql_daily_gain_pct');
      localStorage.removeItem('ql_daily_loss_pct');
    });
  });

  test('statistics cards, chart, extremes, daily objective and recent sessions', async ({
    page,
    consoleLines
  }) => {
    await openSettings(page, seededPlayer());
    await page.getByTestId('tab-stats').click();

    const cards = page.getByTestId('stats-cards');
    await expect(cards).toContainText('8Sessions gagnées');
    await expect(cards).toContainText('4Sessions perdues');
    await expect(cards).toContainText('67%Taux de réussite');
    await expect(cards).toContainText('3Meilleure série');

    await expect(page.getByTestId('pnl-chart').locator('canvas')).toBeVisible();
    await page.getByRole('tab', { name: 'Semaine' }).click();
    await expect(page.getByRole('tab', { name: 'Semaine' })).toHaveAttribute(
      'aria-selected',
      'true'
    );
    await expect(page.getByTestId('pnl-chart').locator('canvas')).toBeVisible();

    await expect(page.getByTestId('extremes')).toContainText(
      /Meilleur jour\s*15\.00€\s*\d\d\/\d\d\/\d{4}/
    );
    await expect(page.getByTestId('extremes')).toContainText(/Pire jour\s*-9\.80€/);

    // Capital 300 at 8 % / 15 %; today's sessions +6 and -2.50.
    await expect(page.getByTestId('daily-message')).toHaveText(
      "Encore 20,50€ pour atteindre l'objectif"
    );
    await expect(page.getByTestId('daily-objective')).toContainText('Stop-Loss: -45 €');
    await expect(page.getByTestId('daily-objective')).toContainText('Objectif: +24 €');
    await expect(page.getByTestId('daily-profit')).toHaveText('+3,50 €');
    await page.getByRole('button', { name: 'Conservateur (5/10%)' }).click();
    await expect(page.getByTestId('daily-message')).toHaveText(
      "Encore 11,50€ pour atteindre l'objectif"
    );
    await page.getByTestId('daily-gain').fill('2');
    await expect(page.getByTestId('daily-message')).toHaveText(
      "Encore 2,50€ pour atteindre l'objectif"
    );
    await expect(page.getByTestId('daily-objective')).toContainText('Objectif: +6 €');

    const recent = page.getByTestId('recent').locator('li');
    await expect(recent).toHaveCount(10);
    await expect(recent.first()).toContainText('-2,50 €');
    await expect(recent.first()).toContainText('53 spins');

    expect(consoleLines).toContain('[Settings] Stats loaded from sessions: 12');
    expect(consoleLines.filter((l) => l.includes('Content Security Policy'))).toEqual([]);
  });

  test('fewer than two sessions: not enough data, nothing recorded', async ({ page }) => {
    await openSettings(page, seededPlayer({ sessions: false }));
    await page.getByTestId('tab-stats').click();
    await expect(page.getByText('Pas assez de données')).toBeVisible();
    await expect(
      page.getByText('Jouez quelques sessions pour voir vos statistiques')
    ).toBeVisible();
    await expect(page.getByTestId('extremes')).toHaveText(
      /^\s*Meilleur jour\s*0\.00€\s*-\s*Pire jour\s*0\.00€\s*-\s*$/
    );
    await page.getByTestId('settings-calibration').scrollIntoViewIfNeeded();
    await expect(page.getByText('Aucune session enregistrée')).toBeVisible();
  });

  test('profile save, sign-out and sign-in', async ({ page, consoleLines }) => {
    await openSettings(page, seededPlayer());
    await expect(page.getByText('Informations du compte')).toBeVisible();
    await expect(page.getByTestId('account-email')).toHaveValue('joueur@example.org');
    await expect(page.getByTestId('account-email')).toHaveAttribute('readonly', '');
    await expect(page.getByText("L'email ne peut pas être modifié")).toBeVisible();
    await expect(page.getByPlaceholder('Votre nom')).toHaveValue('Léa');

    await page.getByPlaceholder('Votre nom').fill('Léa M.');
    await page.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(page.getByText('Profil mis à jour avec succès')).toBeVisible();
    const writes = await page.evaluate(() =>
      (
        window as unknown as { __quilletMemoryStore: { writes: { path: string }[] } }
      ).__quilletMemoryStore.writes.filter((w) => w.path === 'users/u1')
    );
    expect(writes).toEqual([{ path: 'users/u1', data: { displayName: 'Léa M.' }, merge: true }]);

    await page.getByRole('button', { name: 'Se déconnecter' }).click();
    await expect(page.getByTestId('sign-in')).toBeVisible();
    await page.getByLabel('Email').fill('joueur@example.org');
    await page.getByLabel('Mot de passe').fill('mauvais-mot');
    await page.getByRole('button', { name: 'Se connecter' }).click();
    await expect(page.getByRole('alert')).toHaveText('Email ou mot de passe incorrect');
    await expect(page.getByLabel('Mot de passe')).toHaveValue('');

    await page.getByLabel('Mot de passe').fill('bonne-chance');
    await page.getByRole('button', { name: 'Se connecter' }).click();
    await expect(page.getByText('Informations du compte')).toBeVisible();
    await expect(page.getByPlaceholder('Votre nom')).toHaveValue('Léa M.');
    expect(consoleLines.join('\n')).not.toContain('mauvais-mot');
    expect(consoleLines.join('\n')).not.toContain('bonne-chance');
  });
});
