import type { Page } from '@playwright/test';
import { test, expect, hasCommand, clickNumbers } from './fixtures';

const table = (page: Page) => page.getByTestId('number-table');
const strip = (page: Page) => page.getByTestId('history-strip');

async function stripNumbers(page: Page): Promise<number[]> {
  return strip(page)
    .locator('[data-number]')
    .evaluateAll((els) => els.map((e) => Number(e.getAttribute('data-number'))));
}

async function enterOnTable(page: Page, ...numbers: number[]) {
  await clickNumbers(page, numbers);
}

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await expect(table(page)).toBeVisible();
});

test.describe('spin entry', () => {
  test('table and racetrack clicks fill the history strip newest first', async ({ page }) => {
    await expect(strip(page)).toHaveText('Aucun historique');
    await expect(page.getByTestId('tour')).toHaveText('#0');

    await enterOnTable(page, 7, 0);
    await expect(table(page).locator('[data-number="0"]')).toHaveClass(/last/);
    await expect(table(page).locator('[data-number="7"]')).not.toHaveClass(/last/);

    await page.getByRole('button', { name: 'Racetrack' }).click();
    const pocket26 = page.getByTestId('racetrack').getByRole('button', { name: 'Numéro 26' });
    await pocket26.click();
    await expect(pocket26).toHaveClass(/last/);

    await expect.poll(() => stripNumbers(page)).toEqual([26, 0, 7]);
    await expect(strip(page).locator('[data-number]').first()).toHaveClass(/newest/);
    await expect(strip(page).locator('.newest')).toHaveCount(1);
    await expect(page.getByTestId('tour')).toHaveText('#3');
  });

  test('a spin adds one entry to the history strip and leaves the others in place', async ({
    page
  }) => {
    await enterOnTable(page, 1, 2, 3);
    // Tag the shown entries, then count the DOM changes of the next spin and of an undo.
    await strip(page).evaluate((el) => {
      el.querySelectorAll('[data-number]').forEach(
        (e, i) => ((e as HTMLElement).dataset.tag = String(i))
      );
      const w = window as unknown as { __stripChanges: MutationRecord[] };
      w.__stripChanges = [];
      new MutationObserver((m) => w.__stripChanges.push(...m)).observe(el, {
        subtree: true,
        childList: true,
        characterData: true
      });
    });
    const tags = () =>
      strip(page)
        .locator('[data-number]')
        .evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.tag ?? 'new'));
    const changes = () =>
      page.evaluate(() => {
        const w = window as unknown as { __stripChanges: MutationRecord[] };
        const n = w.__stripChanges.filter(
          (m) => m.type !== 'childList' || m.addedNodes.length > 0 || m.removedNodes.length > 0
        ).length;
        w.__stripChanges = [];
        return n;
      });

    await enterOnTable(page, 4);
    await expect.poll(() => stripNumbers(page)).toEqual([4, 3, 2, 1]);
    expect(await tags()).toEqual(['new', '0', '1', '2']);
    expect(await changes()).toBeLessThanOrEqual(2);
    await expect(strip(page).locator('[data-number]').first()).toHaveClass(/newest/);
    await expect(strip(page).locator('.newest')).toHaveCount(1);

    await page.getByTestId('undo').click();
    await expect.poll(() => stripNumbers(page)).toEqual([3, 2, 1]);
    expect(await tags()).toEqual(['0', '1', '2']);
    await expect(strip(page).locator('[data-number]').first()).toHaveClass(/newest/);
  });

  test('undo withdraws the newest spin only', async ({ page }) => {
    await enterOnTable(page, 1, 2, 3);
    await page.getByTestId('undo').click();
    await expect.poll(() => stripNumbers(page)).toEqual([2, 1]);
    await expect(page.getByTestId('tour')).toHaveText('#2');
    await page.getByTestId('undo').click();
    await page.getByTestId('undo').click();
    await page.getByTestId('undo').click(); // nothing left: no effect
    await expect(strip(page)).toHaveText('Aucun historique');
    await expect(page.getByTestId('tour')).toHaveText('#0');
  });

  test('history-limit button cycles on click and shows ∞ after a double-click', async ({
    page
  }) => {
    const limit = page.getByTestId('history-limit');
    await expect(limit).toHaveText('50');
    await expect(limit).toHaveAttribute('title', 'Clic: 30/50/100 | Double-clic: illimité');
    await limit.click();
    await expect(limit).toHaveText('100');
    await limit.click();
    await expect(limit).toHaveText('30');
    await limit.dblclick();
    await expect(limit).toHaveText('∞');
    await page.waitForTimeout(400); // the clicks of the double-click must not cycle afterwards
    await expect(limit).toHaveText('∞');
    await limit.click();
    await expect(limit).toHaveText('30');
  });
});

test.describe('quick entry', () => {
  test('keyboard: digit rules, Enter, Escape and the recent spins', async ({ page }) => {
    const overlay = page.getByTestId('quick-entry');
    const buffer = page.getByTestId('quick-buffer');
    const kb = page.keyboard;

    await enterOnTable(page, 9); // the clicked cell keeps the focus
    await kb.press(' ');
    await expect(overlay).toBeVisible();
    await expect(overlay).toContainText('Entrer un numéro');
    await expect(overlay).toContainText('Appuyez sur Espace ou Échap pour fermer');
    await expect(buffer).toHaveText('_');
    await kb.press('4'); // above 3: entered at once
    await expect(overlay).toBeHidden();

    await kb.press(' ');
    await kb.press('3'); // waits for a second digit
    await expect(buffer).toHaveText('3');
    await expect(buffer).toHaveClass(/red/);
    await kb.press('7'); // 37 is off the wheel: "7" waits
    await expect(buffer).toHaveText('7');
    await kb.press('Enter');
    await expect(overlay).toBeHidden();

    await kb.press(' ');
    await kb.press('0');
    await expect(buffer).toHaveClass(/green/);
    await kb.press('5'); // "05" → 5
    await expect(overlay).toBeHidden();

    await kb.press(' ');
    await kb.press('2');
    await kb.press('Escape');
    await expect(overlay).toBeHidden();

    await kb.press(' ');
    await kb.press(' '); // Space closes too
    await expect(overlay).toBeHidden();

    // Space and Enter never re-activated the focused cell 9.
    await expect.poll(() => stripNumbers(page)).toEqual([5, 7, 4, 9]);
  });

  test('keypad, Effacer, Valider and Récents', async ({ page }) => {
    await enterOnTable(page, 10, 11, 12, 13, 14, 15);
    await page.keyboard.press(' ');
    const overlay = page.getByTestId('quick-entry');
    const key = (d: string) => overlay.getByRole('button', { name: d, exact: true });
    await expect(overlay.getByRole('button', { name: 'Valider' })).toBeDisabled();
    await expect(overlay.locator('.recent [class*="num-"]')).toHaveText([
      '15',
      '14',
      '13',
      '12',
      '11'
    ]);
    await key('1').click();
    await overlay.getByRole('button', { name: 'Effacer' }).click();
    await expect(page.getByTestId('quick-buffer')).toHaveText('_');
    await key('0').click();
    await overlay.getByRole('button', { name: 'Valider' }).click();
    await expect(overlay).toBeHidden();
    await page.keyboard.press(' ');
    await key('2').click();
    await key('9').click();
    await expect(overlay).toBeHidden();
    // A spin reaches the strip once the journal has it.
    await expect.poll(async () => (await stripNumbers(page)).slice(0, 3)).toEqual([29, 0, 15]);
  });

  test('ignores keys typed in an input field', async ({ page }) => {
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'probe';
      document.body.appendChild(input);
    });
    await page.locator('#probe').focus();
    await page.keyboard.press(' ');
    await expect(page.getByTestId('quick-entry')).toBeHidden();
  });
});

test.describe('statistics', () => {
  test('appear after five spins', async ({ page }) => {
    test.skip(
      !(await hasCommand(page, 'calculate_all_stats', { history: [] })),
      'calculate_all_stats is not in this native build yet'
    );
    // The statistics card sits in the "Analyse" panel.
    const analyse = page.getByRole('button', { name: 'Analyse' });
    await enterOnTable(page, 32, 32, 32, 0);
    await page.waitForTimeout(300);
    await analyse.click();
    await expect(page.getByTestId('hot')).toContainText('HOT (0)');
    await page.getByRole('button', { name: 'Fermer' }).click();
    await enterOnTable(page, 15);
    await analyse.click();
    await expect(page.getByTestId('hot')).toContainText('HOT (1)');
    await expect(page.getByTestId('hot').locator('[class*="num-"]')).toHaveText(['32']);
    await expect(page.getByTestId('dormant')).toContainText('DORMANTS (34)');
    await expect(page.getByTestId('sector-voisins')).toContainText('100,0%');
    await expect(page.getByTestId('sector-zero')).toContainText('100,0%');
    await expect(page.getByTestId('sector-tier')).toContainText('0,0%');
    await expect(page.getByTestId('sector-tier')).toContainText('-32,4%');
  });
});

test.describe('header and actions', () => {
  test('pin toggles even when the window command fails', async ({ page, consoleLines }) => {
    const pin = page.getByTestId('pin');
    await expect(pin).toHaveAttribute('aria-pressed', 'false');
    await pin.click();
    await expect(pin).toHaveAttribute('aria-pressed', 'true');
    await pin.click();
    await expect(pin).toHaveAttribute('aria-pressed', 'false');
    expect(consoleLines.filter((l) => l.includes('Uncaught'))).toEqual([]);
  });

  test('figures, pause and panels', async ({ page }) => {
    await expect(page.getByTestId('chip-pill')).toHaveText('0,10');
    await expect(page.getByTestId('balance')).toHaveText('300,00 €');
    await expect(page.getByTestId('pl')).toHaveText('+0,00 €');
    await expect(page.getByTestId('stake')).toHaveText('0,00 €');
    await expect(page.getByTestId('martingale')).toHaveText('MART.x1');

    const pause = page.getByTestId('pause');
    await expect(pause).toHaveText('Pause');
    await pause.click();
    await expect(pause).toHaveText('Reprendre');
    await pause.click();
    await expect(pause).toHaveText('Pause');

    await page.getByRole('button', { name: 'Démarrer' }).click();
    const dialog = page.getByRole('dialog', { name: 'Démarrer une partie' });
    await expect(dialog).toBeVisible();
    await dialog.getByRole('button', { name: 'Fermer' }).click();
    await expect(dialog).toBeHidden();

    for (const [tab, panel] of [
      ['Suiveuse', 'panel-suiveuse'],
      ['Sniper', 'panel-sniper'],
      ['IA', 'panel-quillet']
    ]) {
      await page.getByRole('tab', { name: tab }).click();
      await expect(page.getByTestId(panel)).toBeVisible();
    }

    await page.getByRole('button', { name: 'Paramètres' }).click();
    await expect(page).toHaveURL(/\/settings$/);
  });
});
