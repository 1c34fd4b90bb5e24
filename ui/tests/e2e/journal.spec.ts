// The spin journal behind the page, with the development server's own journal:
// the wheel's evidence over every spin, a restart that keeps them all, and a
// damaged journal file set aside.
import type { Page } from '@playwright/test';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test, expect, pageInvoke, startServer } from './fixtures';

const table = (page: Page) => page.getByTestId('number-table');
const tour = (page: Page) => page.getByTestId('tour');

/** A fixed pseudo-random list of spins. */
function spinsOf(n: number, seed: number): number[] {
  let x = seed;
  return Array.from({ length: n }, () => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x % 37;
  });
}

async function enter(page: Page, spins: number[]) {
  for (const n of spins) await table(page).locator(`[data-number="${n}"]`).click();
  await expect(tour(page)).toHaveText(`#${spins.length}`);
}

async function journalSpins(page: Page): Promise<number[]> {
  const r = (await pageInvoke(page, 'journal_read', {
    table: 'Table principale',
    newest: 100000
  })) as { ok?: { spins: { number: number }[] } };
  expect(r.ok, JSON.stringify(r)).toBeTruthy();
  return r.ok!.spins.map((s) => s.number).reverse();
}

test('150 spins with one number at about 22 %: the bias card gives its verdict', async ({
  page
}) => {
  test.setTimeout(90_000);
  await page.goto('/');
  // 17 two spins in nine, the rest spread over the wheel.
  const spins = spinsOf(150, 11).map((n, i) => (i % 9 < 2 ? 17 : n));
  await enter(page, spins);
  await page.getByRole('button', { name: 'Analyse' }).click();
  // The history holds 50 spins; the verdict rests on the journal's 150.
  await expect(page.getByTestId('evidence-window-all')).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByTestId('bias-basis')).toContainText('150 spins · Tout');
  await expect(page.getByTestId('bias-verdict')).not.toHaveText('COLLECTE EN COURS');
  await expect(page.getByTestId('bias-verdict')).toHaveText(/BIAIS/);
  await expect(page.getByTestId('bias-indicator')).toContainText('17');
  await expect(page.getByTestId('bias-summary')).toContainText('150 spins analysés');
  // "Session" reads the same spins here; the choice is kept across a reload.
  await page.getByTestId('evidence-window-session').click();
  await expect(page.getByTestId('evidence-basis')).toHaveText('150 spins');
  await expect(page.getByTestId('bias-basis')).toHaveText('Verdict sur 150 spins · Session');
  await page.reload();
  await page.getByRole('button', { name: 'Analyse' }).click();
  await expect(page.getByTestId('evidence-window-session')).toHaveAttribute('aria-pressed', 'true');
});

test('a restart with "illimité" and 300 spins keeps all 300 in the journal and the export', async ({
  page
}) => {
  test.setTimeout(120_000);
  await page.goto('/');
  await page.getByTestId('history-limit').dblclick();
  await expect(page.getByTestId('history-limit')).toHaveText('∞');
  const spins = spinsOf(300, 5);
  await enter(page, spins);
  await page.reload();
  await expect(tour(page)).toHaveText('#300');
  // Nothing entered twice at the restart, nothing lost.
  expect(await journalSpins(page)).toEqual(spins);
  await page.getByRole('button', { name: 'Outils' }).click();
  await page.getByRole('button', { name: 'Export CSV' }).click();
  const notice = page.getByTestId('notice');
  await expect(notice).toHaveText(/^Journal exporté : 300 spins dans (.+)$/);
  const file = (await notice.textContent())!.replace(/^Journal exporté : 300 spins dans /, '');
  const lines = readFileSync(file.trim(), 'utf8')
    .replace(/^\uFEFF/, '')
    .split(/\r?\n/)
    .filter((l) => l !== '');
  expect(lines[0]).toBe('Date;Heure;Table;Session;Tour;Numéro;Source;Mise;Net;Résultat');
  expect(lines.slice(1).map((l) => Number(l.split(';')[5]))).toEqual(spins);
});

test('a damaged journal file is set aside, said so, and a new journal takes the spins', async ({
  browser
}) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'quillet-journal-'));
  const file = path.join(dir, 'journal.sqlite3');
  const garbage = 'ceci n’est pas une base de données\n'.repeat(200);
  writeFileSync(file, garbage);
  const server = await startServer(['--journal', file]);
  try {
    const page = await browser.newPage({ viewport: { width: 380, height: 520 } });
    await page.goto(`${server.url}?token=${server.token}`);
    const notice = page.getByTestId('notice');
    await expect(notice).toBeVisible();
    const text = (await notice.textContent()) ?? '';
    expect(text.length).toBeGreaterThan(10);
    // The damaged file is kept beside the new one, as it was.
    const aside = readdirSync(dir).filter((f) => f !== 'journal.sqlite3' && !/-(wal|shm)$/.test(f));
    expect(aside.length, readdirSync(dir).join(', ')).toBeGreaterThan(0);
    expect(aside.some((f) => readFileSync(path.join(dir, f), 'utf8') === garbage)).toBe(true);
    await table(page).locator('[data-number="7"]').click();
    await expect(tour(page)).toHaveText('#1');
    expect(await journalSpins(page)).toEqual([7]);
    await page.close();
  } finally {
    server.process.kill('SIGTERM');
  }
});
