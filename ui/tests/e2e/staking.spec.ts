import type { Page } from '@playwright/test';
import { test, expect, clickNumbers } from './fixtures';

const table = (page: Page) => page.getByTestId('number-table');

async function enter(page: Page, ...numbers: number[]) {
  await clickNumbers(page, numbers);
}

/**
 * Enables a fixed method as a stored state would (nothing on the main screen
 * switches a fixed set on), through the page's live session, with the SNIPER
 * in manual mode so that only that method is bet.
 */
async function storeFixedMethod(page: Page, name: string) {
  await page.waitForFunction(() => '__quilletSession' in window);
  await page.evaluate((n) => {
    type S = {
      update(fn: (s: Record<string, unknown>) => void): void;
    };
    const session = (window as unknown as { __quilletSession: S }).__quilletSession;
    session.update((s) => {
      const methods = s.methods as { name: string; enabled: boolean }[];
      const m = methods.find((x) => x.name === n);
      if (!m) throw new Error(`no method ${n}`);
      m.enabled = true;
      s.playRepetition = false;
      s.autoSniper = false; // only the stored method is bet
      (s.methodsRevision as number)++;
    });
  }, name);
}

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await expect(table(page)).toBeVisible();
});

test('booking moves BAL, P/L, Mise, MART. and the widget; the stop pauses and "Reprendre" resumes', async ({
  page
}) => {
  // "Diamant Zéro": 0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13 at 0,10 €
  await storeFixedMethod(page, 'Diamant Zéro');
  const balance = page.getByTestId('balance');
  const pl = page.getByTestId('pl');
  const stake = page.getByTestId('stake');
  const mart = page.getByTestId('martingale');
  const widget = page.getByTestId('widget');

  await expect(balance).toHaveText('300,00 €');
  await expect(pl).toHaveText('+0,00 €');
  await expect(stake).toHaveText('1,30 €');
  await expect(mart).toContainText('x1');
  await expect(widget).toBeHidden();

  await enter(page, 5); // lost: −1,30
  await expect(balance).toHaveText('298,70 €');
  await expect(pl).toHaveText('-1,30 €');
  await expect(page.getByTestId('profit')).toHaveText('-1,30 €');
  await expect(mart).toContainText('x2');
  await expect(stake).toHaveText('2,60 €');
  await expect(widget).toBeVisible();
  await expect(page.getByTestId('widget-profit')).toHaveText('-1,30 €');
  await expect(page.getByTestId('widget-spins')).toHaveText('1');

  await enter(page, 32); // won at x2: 7,20 for 2,60
  await expect(balance).toHaveText('303,30 €');
  await expect(pl).toHaveText('+3,30 €');
  await expect(mart).toContainText('x1');
  await expect(page.getByTestId('widget-streak')).toHaveText('1');
  await expect(page.getByTestId('widget-streak-label')).toHaveText('Gain');

  await enter(page, 7, 9); // two losses; the level stays at x2, the cap for 13 numbers
  await expect(mart).toContainText('x2');
  await expect(pl).toHaveText('-0,60 €');
  await expect(page.getByTestId('widget-streak')).toHaveText('2');
  await expect(page.getByTestId('widget-streak-label')).toHaveText('Pertes');

  await enter(page, 0); // won at x2: +4,60 → +4,00
  await expect(pl).toHaveText('+4,00 €');
  await expect(mart).toContainText('x1');
  await enter(page, 15, 19); // +2,30 twice → +8,60
  await expect(pl).toHaveText('+8,60 €');
  const pause = page.getByTestId('pause');
  await expect(pause).toHaveText('Pause');
  await enter(page, 4); // +10,90: at or above the stop-gain of 10
  await expect(pl).toHaveText('+10,90 €');
  await expect(pause).toHaveText('Reprendre');
  await expect(stake).toHaveText('0,00 €');

  await enter(page, 2); // observed, not booked
  await expect(balance).toHaveText('310,90 €');
  await expect(page.getByTestId('tour')).toHaveText('#9');

  await pause.click();
  await expect(pause).toHaveText('Pause');
  await expect(stake).toHaveText('1,30 €');
  await enter(page, 8); // live again at x1: −1,30 (P/L +9,60, under the stop)
  await expect(balance).toHaveText('309,60 €');
  await expect(pause).toHaveText('Pause');

  // The widget hides with "×" and comes back from the tools bar.
  await page.getByRole('button', { name: 'Masquer le widget' }).click();
  await expect(widget).toBeHidden();
  await page.getByRole('button', { name: 'Outils' }).click();
  await page.getByRole('button', { name: 'Widget' }).click();
  await expect(widget).toBeVisible();
});

test('a stop says why in a banner that moves nothing; the bin takes the spin and the stop back', async ({
  page
}) => {
  await storeFixedMethod(page, 'Diamant Zéro'); // 13 numbers at 0,10 €
  await page.evaluate(() => {
    type S = { update(fn: (s: Record<string, unknown>) => void): void };
    (window as unknown as { __quilletSession: S }).__quilletSession.update(
      (s) => void (s.stopGain = 2)
    );
  });
  const box = async () => (await table(page).boundingBox())!;
  const before = await box();
  await enter(page, 5); // −1,30 at x1, then x2
  await enter(page, 32); // won at x2: 7,20 for 2,60 → P/L +3,30, above the stop of 2
  const banner = page.getByTestId('stop-banner');
  await expect(banner).toHaveText(
    /🎯 Stop gain atteint au spin #2 : P\/L \+3,30 € \(objectif \+2,00 €\)\. Session en pause\./
  );
  await expect(page.getByTestId('pause')).toHaveText('Reprendre');
  expect(await box()).toEqual(before);

  // The bin: balance, level and the pause as they were before the winning spin.
  await page.getByTestId('undo').click();
  await expect(banner).toBeHidden();
  await expect(page.getByTestId('balance')).toHaveText('298,70 €');
  await expect(page.getByTestId('martingale')).toContainText('x2');
  await expect(page.getByTestId('pause')).toHaveText('Pause');
  await expect(page.getByTestId('tour')).toHaveText('#1');
  await page.getByTestId('undo').click();
  await expect(page.getByTestId('balance')).toHaveText('300,00 €');
  await expect(page.getByTestId('martingale')).toContainText('x1');

  // The player's pause says so too; ✕ hides it until the session plays again.
  await page.getByTestId('pause').click();
  await expect(banner).toContainText('Session en pause');
  expect(await box()).toEqual(before);
  await banner.getByRole('button', { name: 'Masquer' }).click();
  await expect(banner).toBeHidden();
});

test('"Mise" and what "Miser" places both show when the cap lowers the chips; the outcome stays on screen', async ({
  page
}) => {
  await page.clock.install();
  await page.goto('/');
  await expect(table(page)).toBeVisible();
  await page.waitForFunction(() => '__quilletSession' in window);
  // Two methods sharing 9 to 13: 25 chips of 0,10 € on 20 numbers (2,50 €), cap 2 €.
  await page.evaluate(() => {
    type S = { update(fn: (s: Record<string, unknown>) => void): void };
    const session = (window as unknown as { __quilletSession: S }).__quilletSession;
    session.update((s) => {
      const methods = s.methods as { name: string; enabled: boolean; fixedNumbers: number[] }[];
      for (const m of methods) m.enabled = false;
      const [a, b] = methods.filter((m) => m.name === 'Diamant Zéro' || m.name === 'Douzaine Or');
      a.fixedNumbers = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13];
      b.fixedNumbers = [9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20];
      a.enabled = b.enabled = true;
      s.playZero = false;
      s.playRepetition = false;
      s.autoSniper = false;
      (s.methodsRevision as number)++;
    });
    const at = (x: number, y: number) => ({ x, y });
    const numbers: Record<string, { x: number; y: number }> = {};
    for (let n = 0; n <= 36; n++) numbers[String(n)] = at(100 + n, 500);
    localStorage.setItem(
      'halvex_calibration',
      JSON.stringify({ chips: { '0.1': at(10, 10) }, numbers, doubler: null, clickDelay: 0.05 })
    );
  });
  await expect(page.getByTestId('stake')).toHaveText('2,50 €');
  await expect(page.getByTestId('stake-placed')).toHaveText('Miser 2,00 €');

  // The served page may not move the pointer: the placement stops at its first click
  // and says so, and the notice is still there long after.
  await page.getByTestId('bet').click();
  const notice = page.getByTestId('notice');
  await expect(notice).toContainText('Mise interrompue');
  await page.clock.fastForward(30_000);
  await expect(notice).toContainText('Mise interrompue');
});

test('"Annuler" sets the level back to 1 and "Pause" books nothing', async ({ page }) => {
  await storeFixedMethod(page, 'Douzaine Or'); // 1 to 12, and 0: 1,30 €; the level is capped at x3
  await enter(page, 20, 30);
  await expect(page.getByTestId('martingale')).toContainText('x3');
  await expect(page.getByTestId('martingale')).toHaveClass(/warning/);
  await page.getByRole('button', { name: 'Annuler' }).click();
  await expect(page.getByTestId('martingale')).toContainText('x1');
  await page.getByTestId('pause').click();
  await expect(page.getByTestId('stake')).toHaveText('0,00 €');
  await enter(page, 25);
  await expect(page.getByTestId('balance')).toHaveText('296,10 €');
});

test('bankroll, loss-management and alert panels', async ({ page }) => {
  await storeFixedMethod(page, 'Diamant Zéro');
  await page.getByRole('button', { name: 'Outils' }).click();

  await page.getByRole('button', { name: 'Bankroll' }).click();
  const bankroll = page.getByTestId('bankroll-panel');
  await expect(bankroll.getByTestId('bankroll-risk')).toContainText('Risque OK');
  await expect(bankroll.getByTestId('bankroll-risk')).toContainText(
    'Mise à 0,4% du capital. Vous pouvez jouer ~76 spins.'
  );
  await expect(bankroll).toContainText('Ne chassez pas vos pertes');
  await page.getByRole('button', { name: 'Fermer' }).click();

  await page.getByRole('button', { name: 'Gestion Pertes' }).click();
  const losses = page.getByTestId('loss-panel');
  await expect(losses).toContainText('Défaut: 2€ pour 100€ de capital (2%)');
  await expect(losses.getByTestId('state-mode')).toContainText('Actif');
  await losses.getByRole('button', { name: 'Activer Mode Observation' }).click();
  await expect(losses.getByTestId('state-mode')).toContainText('Observation');
  await expect(page.getByTestId('pause')).toHaveText('Reprendre');
  await losses.getByRole('button', { name: '▶️ Quitter Mode Observation' }).click();
  await expect(losses.getByTestId('state-mode')).toContainText('Actif');
  await expect(page.getByTestId('pause')).toHaveText('Pause');
  await page.getByRole('button', { name: 'Fermer' }).click();

  // Close to the stop-loss: the capital alert shows on the badge, the panel and the widget.
  await page.evaluate(() => {
    type S = { update(fn: (s: Record<string, unknown>) => void): void };
    (window as unknown as { __quilletSession: S }).__quilletSession.update((s) => {
      s.stopLoss = -2;
    });
  });
  await enter(page, 5, 7); // −1,30 −2,60 = −3,90: stop-loss and the alert
  const badge = page.getByTestId('alert-badge');
  await expect(badge).toContainText('1');
  await expect(page.getByTestId('widget')).toContainText('Proche du stop loss! (-3,90€)');
  await badge.click();
  await expect(page.getByRole('dialog', { name: 'Alertes (1)' })).toContainText(
    'Proche du stop loss! (-3,90€)'
  );
});

test('the loss-alert banner rises after 4 consecutive losses; its pause button observes', async ({
  page
}) => {
  await storeFixedMethod(page, 'Diamant Zéro');
  const banner = page.getByTestId('loss-alert');
  await enter(page, 5, 7, 8);
  await expect(banner).toBeHidden();
  // 4 losses: −1,30, −2,60, −2,60 (x2 is the cap for 13 numbers), then the monitors'
  // defensive check finds the pick no better than chance and stakes x1: −1,30
  await enter(page, 9);
  await expect(banner).toBeVisible();
  await expect(banner).toContainText('Pertes: 4');
  await expect(banner).toContainText('Martingale: x1');
  await expect(banner).toContainText('Session: -7,80 €');
  await banner.getByRole('button', { name: 'Pause' }).click();
  await expect(page.getByTestId('pause')).toHaveText('Reprendre');
  // The banner lane now says why nothing is booked; once that is put aside, the
  // alert is back, without its pause button (observing).
  const stop = page.getByTestId('stop-banner');
  await expect(stop).toBeVisible();
  await stop.getByRole('button', { name: 'Masquer' }).click();
  await expect(banner.getByRole('button', { name: 'Pause' })).toHaveCount(0);
  await banner.getByRole('button', { name: "Fermer l'alerte" }).click();
  await expect(banner).toBeHidden();
});

test('loss settings: each row spans its range, a typed value is kept within it, the switches turn the rules on', async ({
  page
}) => {
  await page.getByRole('button', { name: 'Outils' }).click();
  await page.getByRole('button', { name: 'Gestion Pertes' }).click();
  const losses = page.getByTestId('loss-panel');
  const ranges = [
    ['Alerte après pertes consécutives', '2', '10', '1'],
    ['Pause auto après pertes', '3', '15', '1'],
    ['Limite de Mise Totale (€)', '0.1', '50', '0.1'],
    ['Martingale max', '2', '15', '1'],
    ['Spins à observer avant reprise', '5', '30', '1']
  ];
  for (const [label, min, max, step] of ranges) {
    const slider = losses.getByRole('slider', { name: label });
    await expect(slider).toHaveAttribute('min', min);
    await expect(slider).toHaveAttribute('max', max);
    await expect(slider).toHaveAttribute('step', step);
  }
  await losses.getByRole('slider', { name: 'Martingale max' }).fill('7');
  await expect(losses.getByText('Martingale max').locator('..')).toContainText('7');

  // Typed: kept within the range, and text that is no number puts the field back.
  const cap = losses.getByRole('textbox', { name: 'Limite de Mise Totale (€)' });
  await cap.fill('80');
  await cap.press('Enter');
  await expect(losses.getByRole('slider', { name: 'Limite de Mise Totale (€)' })).toHaveValue('50');
  const maxLoss = losses.getByRole('textbox', { name: 'Perte session max (€)' });
  await expect(maxLoss).not.toHaveAttribute('min');
  await maxLoss.fill('-2500');
  await maxLoss.press('Enter');
  await expect(maxLoss).toHaveValue('-2500');

  for (const id of ['auto-pause-switch', 'session-max-loss-switch']) {
    const toggle = losses.getByTestId(id);
    await expect(toggle).toHaveAttribute('aria-checked', 'false');
    await toggle.click();
    await expect(toggle).toHaveAttribute('aria-checked', 'true');
  }
  const settings = await page.evaluate(() => {
    type S = { state: Record<string, unknown> };
    const s = (window as unknown as { __quilletSession: S }).__quilletSession.state;
    return [
      s.martingaleMax,
      s.totalStakeCap,
      s.sessionMaxLoss,
      s.autoPauseEnabled,
      s.sessionMaxLossEnabled
    ];
  });
  expect(settings).toEqual([7, 50, -2500, true, true]);
});
