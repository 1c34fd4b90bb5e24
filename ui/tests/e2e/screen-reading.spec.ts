import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';
import { RESULTS } from './screenReading.mjs';

const stored = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('halvex_calibration') ?? 'null'));

const reading = (n: number | null, colour: string | null = null) => ({
  number: n,
  confidence: n === null ? 0 : 0.93,
  colour,
  text: n === null ? '' : String(n)
});

/** The page's screen readings answered from a script, one per call; other commands go through. */
async function scriptScreen(page: Page, script: object[]) {
  let call = 0;
  await page.route('**/__invoke', async (route) => {
    const body = route.request().postDataJSON() as { cmd: string };
    if (body.cmd !== 'read_screen_number') return route.fallback();
    const value = script[Math.min(call++, script.length - 1)];
    await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: value }) });
  });
}

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await page.evaluate(() => localStorage.removeItem('halvex_calibration'));
});

test('the "Résultats" step: two corners, the layout and mode, saved with the record', async ({
  page
}) => {
  await page.evaluate(
    (results) =>
      localStorage.setItem(
        'halvex_calibration',
        JSON.stringify({ chips: {}, numbers: { '0': { x: 5, y: 6 } }, results })
      ),
    { ...RESULTS, enabled: false }
  );
  await page.goto('/calibration');
  await page.getByTestId('results-step').click();
  await expect(page.getByText('Zone des résultats du casino')).toBeVisible();
  await expect(page.getByTestId('results-corner-0')).toContainText('✓ (120, 40)');
  await expect(page.getByTestId('results-area')).toHaveText('Zone : 100 × 60 px');

  await page.getByTestId('results-strip').click();
  await page.getByTestId('results-count').fill('10');
  await page.getByTestId('results-count').blur();
  await page.getByRole('button', { name: 'À droite' }).click();
  await page.getByTestId('results-auto').click();
  await page.getByTestId('results-enabled').check();
  await expect
    .poll(() => stored(page))
    .toEqual({
      chips: {},
      numbers: { '0': { x: 5, y: 6 } },
      doubler: null,
      clickDelay: 0.2,
      results: { ...RESULTS, layout: 'strip', count: 10, newest: 'right', mode: 'auto' }
    });

  // A corner is captured like any other position.
  await page.getByTestId('results-corner-1').click();
  await expect(page.getByTestId('capture-overlay')).toContainText(
    'Positionnez sur le coin opposé de la zone des résultats'
  );
  await page.keyboard.press('Escape');

  // Without --allow-pointer the development server refuses to read the screen.
  await page.getByTestId('results-test').click();
  await expect(page.getByTestId('results-test-text')).toContainText('Lecture impossible');
});

test('"Proposer": the number read is highlighted; Enter enters it, Escape ignores the next', async ({
  page
}) => {
  await scriptScreen(page, [
    reading(4, 'black'),
    reading(4, 'black'),
    reading(4, 'black'),
    reading(9, 'red'),
    reading(9, 'red'),
    reading(9, 'red'),
    reading(9, 'red'),
    reading(null),
    reading(null),
    reading(null),
    reading(21, 'red'),
    reading(21, 'red')
  ]);
  await page.evaluate(
    (results) =>
      localStorage.setItem(
        'halvex_calibration',
        JSON.stringify({ chips: {}, numbers: {}, results })
      ),
    RESULTS
  );
  await page.goto('/');
  const table = page.getByTestId('number-table');
  // The page starts, then reads every 300 ms: allow for a slow start.
  await expect(page.getByTestId('screen-proposal')).toContainText("Lu à l'écran : 9", {
    timeout: 15_000
  });
  await expect(table.locator('[data-number="9"]')).toHaveClass(/proposed/);
  await page.keyboard.press('Enter');
  await expect(table.locator('[data-number="9"]')).toHaveClass(/last/);
  await expect(page.getByTestId('screen-proposal')).toBeHidden();

  await expect(page.getByTestId('screen-proposal')).toContainText("Lu à l'écran : 21", {
    timeout: 10_000
  });
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('screen-proposal')).toBeHidden();
  await expect(table.locator('[data-number="21"]')).not.toHaveClass(/last/);
  await expect(table.locator('[data-number="9"]')).toHaveClass(/last/);
});

test('an unsure reading is never entered: "Lecture incertaine"', async ({ page }) => {
  await scriptScreen(page, [
    reading(4, 'black'),
    reading(4, 'black'),
    { number: null, confidence: 0, colour: 'black', text: '388' }
  ]);
  await page.evaluate(
    (results) =>
      localStorage.setItem(
        'halvex_calibration',
        JSON.stringify({ chips: {}, numbers: {}, results })
      ),
    { ...RESULTS, mode: 'auto' }
  );
  await page.goto('/');
  await expect(page.getByTestId('screen-uncertain')).toHaveText('Lecture incertaine', {
    timeout: 15_000
  });
  await expect(page.getByTestId('number-table').locator('.last')).toHaveCount(0);
});
