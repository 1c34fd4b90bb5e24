// What lies where on the main screen at 380 x 520: the number table stays
// where the player's pointer expects it, and nothing floats over a control.
import type { Page } from '@playwright/test';
import { test, expect, clickNumbers } from './fixtures';

const table = (page: Page) => page.getByTestId('number-table');

async function enter(page: Page, ...numbers: number[]) {
  await clickNumbers(page, numbers);
}

type S = { update(fn: (s: Record<string, unknown>) => void): void };

/** "Diamant Zéro" (wheel window 0: 0 32 15 19 4 21 2 25 17 34 6 27 13) is the only bet. */
async function playDiamantZero(page: Page) {
  await page.waitForFunction(() => '__quilletSession' in window);
  await page.evaluate(() => {
    const session = (window as unknown as { __quilletSession: S }).__quilletSession;
    session.update((s) => {
      const methods = s.methods as { name: string; enabled: boolean }[];
      for (const m of methods) m.enabled = m.name === 'Diamant Zéro';
      s.playRepetition = false;
      s.autoSniper = false;
      (s.methodsRevision as number)++;
    });
  });
}

/**
 * Every button whose centre lies in the viewport must be the element found
 * at its centre: nothing (widget, badge, banner) lies over it.
 */
async function coveredButtons(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    for (const b of document.querySelectorAll<HTMLElement>('[data-testid=main-screen] button')) {
      const r = b.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;
      // Inside a scrolled area, only the visible part counts.
      const scroller = b.closest('main.content');
      if (scroller) {
        const v = scroller.getBoundingClientRect();
        if (y < v.top || y >= v.bottom) continue;
      }
      const hit = document.elementFromPoint(x, y);
      if (!hit || !(b === hit || b.contains(hit)))
        out.push(
          `${b.getAttribute('aria-label') ?? b.textContent?.trim()} under ${hit?.outerHTML.slice(0, 60)}`
        );
    }
    return out;
  });
}

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await expect(table(page)).toBeVisible();
});

test('the number table stays put through 8 losing spins (loss alert, widget, badge)', async ({
  page
}) => {
  await playDiamantZero(page);
  const before = await table(page).boundingBox();
  const boxes = [];
  for (const n of [5, 7, 8, 9, 10, 11, 12, 14]) {
    await enter(page, n);
    boxes.push(await table(page).boundingBox());
  }
  await expect(page.getByTestId('loss-alert')).toBeVisible();
  await expect(page.getByTestId('loss-alert')).toContainText('Pertes: 8');
  await expect(page.getByTestId('widget')).toBeVisible();
  for (const box of boxes) expect(box).toEqual(before);
  await page.screenshot({ path: 'test-results/layout-after-8-losses.png' });
});

test('after "Valider & démarrer" no banner reads "Pertes: 0"', async ({ page }) => {
  await playDiamantZero(page);
  await enter(page, 5, 7, 8, 9);
  await expect(page.getByTestId('loss-alert')).toContainText('Pertes: 4');
  await page.getByRole('button', { name: 'Démarrer' }).click();
  await page.getByRole('button', { name: 'Valider & démarrer' }).click();
  await page.getByTestId('confirm-yes').click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(page.getByTestId('loss-alert')).toHaveCount(0);
});

test('nothing lies over a control: the widget and the alert badge sit in their own bar', async ({
  page
}) => {
  await playDiamantZero(page);
  await page.evaluate(() => {
    const session = (window as unknown as { __quilletSession: S }).__quilletSession;
    session.update((s) => void (s.stopLoss = -2));
  });
  await enter(page, 5, 7, 8, 9); // the capital alert (badge) and the loss alert
  await expect(page.getByTestId('widget')).toBeVisible();
  await expect(page.getByTestId('alert-badge')).toBeVisible();
  // Each tab's controls: one that is missing fails the check instead of leaving it.
  const controls: Record<string, string[]> = {
    IA: ['Lancer IA', 'Miser'],
    Sniper: ['Générer', 'Nouvelle session', 'Miser']
  };
  for (const [tab, names] of Object.entries(controls)) {
    await page.getByRole('tab', { name: tab }).click();
    // At the top, then with each card's buttons scrolled into view.
    await page.locator('main.content').evaluate((e) => e.scrollTo(0, 0));
    expect(await coveredButtons(page)).toEqual([]);
    for (const name of names) {
      const button = page.getByRole('button', { name, exact: true });
      await expect(button, `"${name}" on the ${tab} tab`).toHaveCount(1);
      await button.scrollIntoViewIfNeeded();
      expect(await coveredButtons(page)).toEqual([]);
    }
  }
});

test('Escape closes the open panel', async ({ page }) => {
  for (const open of ['Démarrer', 'Analyse']) {
    await page.getByRole('button', { name: open, exact: true }).click();
    await expect(page.getByRole('dialog')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);
  }
  // Also with the focus in one of the panel's fields.
  await page.getByRole('button', { name: 'Démarrer' }).click();
  await page.getByRole('dialog').locator('input').first().focus();
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);
});

test('the quick-entry keys are recalled on the main screen', async ({ page }) => {
  const hint = page.getByTestId('quick-entry-hint');
  await expect(hint).toBeVisible();
  await expect(hint).toHaveText('⌨ Espace · n° · Entrée');
  await page.keyboard.press(' ');
  await expect(page.getByText('Entrer un numéro')).toBeVisible();
  await page.keyboard.press('2');
  await page.keyboard.press('7');
  await expect(page.getByTestId('history-strip').locator('[data-number="27"]')).toHaveCount(1);
});
