// The screen holds still and nothing covers what the player reads: banners and
// notices come and go without moving the number table, captured calibration
// cards keep their size, and on a small window every control stays reachable.
import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { READ_4, READ_9, RESULTS, scriptScreen } from './screenReading.mjs';

type S = { update(fn: (s: Record<string, unknown>) => void): void };
type Box = { x: number; y: number; width: number; height: number };

const table = (page: Page) => page.getByTestId('number-table');

/** The table's box in the screen's scrolled content (a click that scrolls is not a move). */
const tablePlace = (page: Page) =>
  table(page).evaluate((t) => {
    const r = t.getBoundingClientRect();
    const scrolled = t.closest('main.content')?.scrollTop ?? 0;
    return { x: r.x, y: r.y + scrolled, width: r.width, height: r.height };
  });

async function enter(page: Page, ...numbers: number[]) {
  for (const n of numbers) await table(page).locator(`[data-number="${n}"]`).click();
}

/** "Diamant Zéro" (0 32 15 19 4 21 2 25 17 34 6 27 13) is the only bet; other numbers lose. */
async function playDiamantZero(page: Page, patch: Record<string, unknown> = {}) {
  await page.waitForFunction(() => '__quilletSession' in window);
  await page.evaluate((patch) => {
    const session = (window as unknown as { __quilletSession: S }).__quilletSession;
    session.update((s) => {
      const methods = s.methods as { name: string; enabled: boolean }[];
      for (const m of methods) m.enabled = m.name === 'Diamant Zéro';
      s.playRepetition = false;
      s.autoSniper = false;
      Object.assign(s, patch);
      (s.methodsRevision as number)++;
    });
  }, patch);
}

/** The controls named, each the element found at its own centre (nothing lies over it). */
async function uncovered(page: Page, selectors: string[]): Promise<string[]> {
  return page.evaluate((selectors) => {
    const out: string[] = [];
    for (const sel of selectors) {
      const e = document.querySelector<HTMLElement>(sel);
      if (!e) {
        out.push(`${sel}: missing`);
        continue;
      }
      const r = e.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !(hit === e || e.contains(hit)))
        out.push(`${sel} under ${hit?.outerHTML.slice(0, 60)}`);
    }
    return out;
  }, selectors);
}

const HEADER = ['[data-testid=balance]', '[data-testid=pl]', '.header .start', '[data-testid=pin]'];

for (const size of [
  { width: 380, height: 520 },
  { width: 1000, height: 900 }
]) {
  test.describe(`at ${size.width} × ${size.height}`, () => {
    test.use({ viewport: size });

    test('the number table keeps its place through every banner and notice; the header stays in view', async ({
      page
    }) => {
      await page.goto('/');
      await page.evaluate(
        (results) =>
          localStorage.setItem(
            'halvex_calibration',
            JSON.stringify({ chips: {}, numbers: {}, results })
          ),
        RESULTS
      );
      await scriptScreen(page, [READ_4, READ_4, READ_4, READ_9]);
      await page.goto('/');
      await playDiamantZero(page, { stopLoss: -9 });
      const before = await tablePlace(page);
      const seen: [string, Box][] = [];
      const look = async (what: string) => {
        seen.push([what, await tablePlace(page)]);
        expect(await uncovered(page, HEADER), what).toEqual([]);
      };

      // A number read from the screen, proposed, then entered with Enter.
      await expect(page.getByTestId('screen-proposal')).toContainText("Lu à l'écran : 9", {
        timeout: 15_000
      });
      await look('proposal');
      await page.keyboard.press('Enter');
      await expect(page.getByTestId('screen-proposal')).toBeHidden();
      await look('proposal answered');

      // Losses: the loss alert, the capital alert's badge and the widget.
      await enter(page, 5, 7, 8);
      await expect(page.getByTestId('loss-alert')).toContainText('Pertes: 4');
      await expect(page.getByTestId('alert-badge')).toBeVisible();
      await look('loss alert');

      // "Miser" without a calibration: its notice.
      await page.getByTestId('bet').click();
      await expect(page.getByTestId('notice')).toBeVisible();
      await look('notice');
      await page.getByTestId('loss-alert').getByRole('button', { name: "Fermer l'alerte" }).click();
      await look('loss alert closed');

      // A new session: the question, then the finished session's summary.
      await page.getByRole('button', { name: 'Démarrer' }).click();
      await page.getByRole('button', { name: 'Valider & démarrer' }).click();
      await page.getByTestId('confirm-yes').click();
      await expect(page.getByTestId('session-summary')).toBeVisible();
      await look('summary');
      await page.getByRole('button', { name: 'Fermer le résumé' }).click();
      await look('summary closed');

      for (const [what, box] of seen) expect(box, what).toEqual(before);
      await page.screenshot({ path: `test-results/stillness-${size.width}.png` });
    });

    test('chip amounts never cover a number’s digits', async ({ page }) => {
      await page.goto('/');
      for (const patch of [
        { chipIndex: 0, martingaleLevel: 1 },
        { chipIndex: 6, martingaleLevel: 4 }
      ]) {
        await playDiamantZero(page, patch);
        await expect(table(page).getByTestId('chip-badge').first()).toBeVisible();
        const overlaps = await table(page).evaluate((t) => {
          const out: string[] = [];
          for (const cell of t.querySelectorAll<HTMLElement>('[data-number]')) {
            const badge = cell.querySelector<HTMLElement>('[data-testid=chip-badge]');
            const label = cell.querySelector('.label')?.firstChild;
            if (!badge || !label) continue;
            const range = document.createRange();
            range.selectNodeContents(label);
            const d = range.getBoundingClientRect();
            const b = badge.getBoundingClientRect();
            if (b.left < d.right && d.left < b.right && b.top < d.bottom && d.top < b.bottom)
              out.push(`${cell.dataset.number} (${badge.textContent})`);
          }
          return out;
        });
        expect(overlaps).toEqual([]);
      }
    });
  });
}

test('the buttons beside ⤓ do not move when it appears', async ({ page }) => {
  await page.goto('/');
  const reset = page.getByRole('button', { name: 'Réinitialiser les compteurs' });
  const before = await reset.boundingBox();
  await enter(page, 17);
  await expect(page.getByRole('button', { name: /Importer 2 spins/ })).toHaveCount(0);
  await enter(page, 4);
  await expect(page.getByRole('button', { name: 'Importer 2 spins dans Markov' })).toBeVisible();
  expect(await reset.boundingBox()).toEqual(before);
});

test('"Démarrer une partie" shows its two buttons without scrolling at 380 × 520', async ({
  page
}) => {
  await page.goto('/');
  await page.getByRole('button', { name: 'Démarrer' }).click();
  const panel = page.getByRole('dialog', { name: 'Démarrer une partie' });
  for (const name of ['Valider & démarrer', 'Annuler']) {
    const button = panel.getByRole('button', { name, exact: true });
    await expect(button).toBeInViewport({ ratio: 1 });
    const box = (await button.boundingBox())!;
    const hit = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x, y)?.textContent?.trim(),
      [box.x + box.width / 2, box.y + box.height / 2]
    );
    expect(hit).toBe(name);
  }
});

test.describe('the calibration screen', () => {
  const CAPTURED = {
    chips: Object.fromEntries(
      ['0.1', '0.2', '0.5', '1', '2', '5', '25', '100'].map((k, i) => [k, { x: 1000 + i, y: 1200 }])
    ),
    numbers: Object.fromEntries(
      [0, 1, 3, 10, 12, 19, 21, 28, 30, 34, 36].map((n) => [String(n), { x: 1234, y: 567 + n }])
    ),
    doubler: { x: 1500, y: 900 },
    results: { ...RESULTS, enabled: false }
  };

  async function cardBoxes(page: Page, step: 'Jetons' | 'Table' | 'Résultats') {
    await page
      .getByRole('navigation', { name: 'Étapes' })
      .getByRole('button', { name: step })
      .click();
    return page.evaluate(() =>
      [
        ...document.querySelectorAll<HTMLElement>(
          '[data-chip], [data-point], [data-testid=doubler-card], [data-testid^=results-corner]'
        )
      ].map((e) => {
        const r = e.getBoundingClientRect();
        return [e.dataset.chip ?? e.dataset.point ?? e.dataset.testid, r.x, r.y, r.width, r.height];
      })
    );
  }

  test('a card keeps its size once captured: the next card stays under the pointer', async ({
    page
  }) => {
    await page.goto('/');
    await page.evaluate(() => localStorage.removeItem('halvex_calibration'));
    await page.goto('/calibration');
    const empty = [];
    for (const step of ['Jetons', 'Table', 'Résultats'] as const)
      empty.push(await cardBoxes(page, step));
    await page.evaluate(
      (record) => localStorage.setItem('halvex_calibration', JSON.stringify(record)),
      CAPTURED
    );
    await page.goto('/calibration');
    await expect(page.getByRole('navigation', { name: 'Étapes' })).toContainText('8/8');
    const captured = [];
    for (const step of ['Jetons', 'Table', 'Résultats'] as const)
      captured.push(await cardBoxes(page, step));
    await expect(page.getByTestId('table-complete')).toHaveCount(0); // on the last step now
    expect(captured).toEqual(empty);
  });

  test('"Lire l\'écran" takes a click and stays clear of the scroll bar', async ({ page }) => {
    await page.goto('/');
    await page.evaluate(
      (record) => localStorage.setItem('halvex_calibration', JSON.stringify(record)),
      CAPTURED
    );
    await page.goto('/calibration');
    await page.getByTestId('results-step').click();
    const box = page.getByTestId('results-enabled');
    await box.scrollIntoViewIfNeeded();
    await box.click();
    await expect(box).toBeChecked();
    const clear = await box.evaluate((e) => {
      const scroller = e.closest('.content')!;
      const s = scroller.getBoundingClientRect();
      // The scroll bar lies between the content's client width and its border box.
      return s.left + scroller.clientWidth - e.getBoundingClientRect().right;
    });
    expect(clear).toBeGreaterThanOrEqual(8);
  });
});

test.describe('tooltips', () => {
  test('a tooltip stays inside the window and goes when its button opens a panel', async ({
    page
  }) => {
    await page.goto('/');
    const tip = page.getByTestId('tooltip');
    // The rightmost button of the header: its tip must not run past the edge.
    await page.getByTestId('pin').hover();
    await expect(tip).toHaveText('Toujours au premier plan');
    const box = (await tip.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(380);
    expect(box.y + box.height).toBeLessThanOrEqual(520);

    await page.getByRole('button', { name: 'Outils' }).click();
    const bankroll = page.getByRole('button', { name: 'Bankroll', exact: true });
    await bankroll.hover();
    await expect(tip).toHaveText('Bankroll');
    await bankroll.click();
    const panel = page.getByRole('dialog', { name: 'Gestion Bankroll' });
    await expect(panel).toBeVisible();
    await expect(tip).toBeHidden();
    await page.waitForTimeout(800);
    await expect(tip).toBeHidden();
    await expect(panel.getByText('Stop Loss')).toBeVisible();
    // The button keeps its title for the next time.
    await panel.getByRole('button', { name: 'Fermer' }).click();
    await expect(bankroll).toHaveAttribute('title', 'Bankroll');
  });
});
