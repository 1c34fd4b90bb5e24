import type { Page } from '@playwright/test';
import { test, expect, pageInvoke } from './fixtures';

/** Spins oldest first from a seeded source; `lean`: one spin in 37 more lands on 17. */
function spins(count: number, seed: number, lean = false): number[] {
  let s = seed >>> 0;
  const next = () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  return Array.from({ length: count }, () =>
    lean && next() < 1 / 37 ? 17 : Math.floor(next() * 37)
  );
}

const SALONS = {
  'Salon A': spins(2400, 1, true),
  'Salon B': spins(1500, 2),
  'Salon C': spins(60, 3)
};

async function seed(page: Page) {
  await page.goto('/');
  for (const [table, list] of Object.entries(SALONS)) {
    const r = await pageInvoke(page, 'journal_import', {
      table,
      session: 'e2e-tables',
      spins: list,
      enteredAt: 1_767_430_000_000
    });
    expect(r).toHaveProperty('ok');
  }
}

test('the Tables screen ranks every table of the journal, strongest evidence first', async ({
  page
}) => {
  await seed(page);
  await page.getByTestId('tables-entry').click();
  await expect(page.getByTestId('tables-screen')).toBeVisible();
  const lines = page.getByTestId('tables-line');
  await expect(lines.first()).toHaveAttribute('data-table', 'Salon A');
  const first = lines.first();
  await expect(first.getByTestId('tables-verdict')).toHaveText(
    /^17 sort \d,\d fois plus que prévu — p ajusté (< 0,001|0,\d{3})$/
  );
  await expect(first.getByTestId('tables-spins')).toHaveText('2\u202f400 spins');
  await expect(first.locator('.last .n')).toHaveText(
    SALONS['Salon A'].slice(-12).reverse().map(String)
  );
  const b = page.locator('[data-table="Salon B"]');
  await expect(b.getByTestId('tables-verdict')).toHaveText(
    /^Rien d'anormal après correction pour \d+ tables et \d+ tests$/
  );
  await expect(page.locator('[data-table="Salon C"]').getByTestId('tables-verdict')).toHaveText(
    'Pas encore testée : 60/100 spins'
  );
  await expect(page.getByTestId('tables-summary')).toContainText('Salon A');
  await page.screenshot({ path: 'test-results/tables-380x520.png' });
  await page.setViewportSize({ width: 1000, height: 900 });
  await page.screenshot({ path: 'test-results/tables-1000x900.png' });

  // The window of evidence: the newest 1 000 spins of each table.
  await page.getByTestId('evidence-window-last').click();
  await expect(first.getByTestId('tables-spins')).toHaveText('1\u202f000 spins');
  await expect(b.getByTestId('tables-spins')).toHaveText('1\u202f000 spins');
});

test('"Jouer cette table" moves the session to that table, its history from the journal', async ({
  page
}) => {
  await seed(page);
  await page.getByTestId('tables-entry').click();
  const b = page.locator('[data-table="Salon B"]');
  await b.getByTestId('tables-play').click();
  await expect(page.getByTestId('main-screen')).toBeVisible();
  const newest = SALONS['Salon B'].slice(-5).reverse().map(String);
  const strip = page.getByTestId('history-strip').locator('.spin');
  await expect(strip.first()).toHaveText(newest[0]!);
  expect((await strip.allTextContents()).slice(0, 5)).toEqual(newest);
  // A number entered now goes to that table's journal.
  await page.getByTestId('number-table').locator('[data-number="33"]').click();
  await expect(strip.first()).toHaveText('33');
  await expect
    .poll(async () => {
      const r = (await pageInvoke(page, 'journal_read', { table: 'Salon B', newest: 1 })) as {
        ok?: { spins: { number: number; source: string }[] };
      };
      return r.ok?.spins[0];
    })
    .toMatchObject({ number: 33, source: 'clic' });
  await page.getByTestId('tables-entry').click();
  await expect(b.getByTestId('tables-playing')).toHaveText('Table jouée');
  await expect(b.getByTestId('tables-spins')).toHaveText('1\u202f501 spins');
  await expect(page.locator('[data-table="Salon A"]').getByTestId('tables-play')).toBeVisible();
});

test('the "Résultats" step frames one area per table of the lobby, saved with the record', async ({
  page
}) => {
  const strip = (x: number) => ({
    first: { x, y: 40 },
    second: { x: x + 299, y: 79 },
    layout: 'strip',
    count: 6,
    newest: 'left'
  });
  await page.goto('/');
  await page.evaluate(
    (results) =>
      localStorage.setItem(
        'halvex_calibration',
        JSON.stringify({ chips: {}, numbers: {}, results })
      ),
    { ...strip(10), mode: 'auto', enabled: true, name: 'Salon 1' }
  );
  await page.goto('/calibration');
  await page.getByTestId('results-step').click();
  await expect(page.getByTestId('results-table-0')).toHaveText('Salon 1');
  await page.getByTestId('results-table-add').click();
  await expect(page.getByTestId('results-table-1')).toHaveAttribute('aria-selected', 'true');
  await expect(page.getByTestId('results-corner-0')).not.toContainText('✓');
  // A name already taken is refused, in French; another one is kept.
  await page.getByTestId('results-table-name').fill('Salon 1');
  await page.getByTestId('results-table-name').blur();
  await expect(page.getByTestId('results-table-error')).toHaveText(
    "Une autre zone s'appelle déjà « Salon 1 »."
  );
  await page.getByTestId('results-table-name').fill('Salon 2');
  await page.getByTestId('results-table-name').blur();
  await page.getByTestId('results-count').fill('8');
  await page.getByTestId('results-count').blur();
  await page.getByRole('button', { name: 'À droite' }).click();
  await page.getByTestId('results-table-add').click();
  await page.getByTestId('results-table-1').click();
  await expect(page.getByTestId('results-count')).toHaveValue('8');
  await page.screenshot({ path: 'test-results/lobby-setup.png' });
  const stored = await page.evaluate(() =>
    JSON.parse(localStorage.getItem('halvex_calibration') ?? 'null')
  );
  expect(stored.results).toMatchObject({ name: 'Salon 1', mode: 'auto', count: 6 });
  expect(stored.results.tables).toEqual([
    { name: 'Salon 2', first: null, second: null, layout: 'strip', count: 8, newest: 'right' },
    { name: 'Table 3', first: null, second: null, layout: 'strip', count: 6, newest: 'left' }
  ]);
  // Back on the first table: its own area, untouched.
  await page.getByTestId('results-table-0').click();
  await expect(page.getByTestId('results-corner-0')).toContainText('✓ (10, 40)');
});
