import { test, expect } from './fixtures';

test.beforeEach(async ({ page }) => {
  await page.goto('/');
  await expect(page.getByTestId('number-table')).toBeVisible();
  // Stop limits out of reach: only the target ends the run.
  await page.waitForFunction(() => '__quilletSession' in window);
  await page.evaluate(() => {
    type S = { update(fn: (s: Record<string, unknown>) => void): void };
    const session = (window as unknown as { __quilletSession: S }).__quilletSession;
    session.update((s) => {
      s.stopGain = 1e6;
      s.stopLoss = -1e6;
    });
  });
});

test('a simulation of 500 spins at 10 ms runs to the end on a copy: its figures move, the live session stays', async ({
  page
}) => {
  test.setTimeout(180_000);
  // A live session with a few spins and its own balance.
  for (const n of [7, 19, 32])
    await page.getByTestId('number-table').locator(`[data-number="${n}"]`).click();
  await expect(page.getByTestId('tour')).toHaveText(/#3/);
  const live = () =>
    page.evaluate(() => {
      type S = { state: Record<string, unknown> };
      const s = (window as unknown as { __quilletSession: S }).__quilletSession.state;
      return JSON.stringify({
        history: s.history,
        capital: s.capitalCurrent,
        profit: s.currentSessionProfit,
        auto: s.autoSniper,
        methods: s.methods
      });
    });
  const before = await live();
  const storedState = () => page.evaluate(() => localStorage.getItem('halvex_state'));
  await expect
    .poll(async () => JSON.parse((await storedState()) ?? '{}').history)
    .toEqual([32, 19, 7]);
  await page.waitForTimeout(1500);
  const stored = await storedState();
  await page.getByRole('button', { name: 'Mode Simulation' }).click();
  const panel = page.getByTestId('simulation-panel');
  await expect(panel.getByText('Croupier Biaisé')).toBeVisible();
  await panel.getByTestId('sim-target-500').click();
  await panel.getByTestId('sim-speed-slider').fill('10');
  await expect(panel.getByTestId('sim-speed')).toHaveText('10');
  await expect(panel.getByTestId('sim-start')).toHaveText('Lancer 500 spins');
  await panel.getByTestId('sim-start').click();

  const progress = panel.getByTestId('sim-progress');
  await expect(progress).toHaveText(/^\d+\/500$/);
  await expect(panel.getByText('spins simulés')).toBeVisible();
  const read = async () => ({
    count: Number((await progress.textContent())!.split('/')[0]),
    capital: await panel.getByTestId('sim-capital').textContent(),
    profit: await panel.getByTestId('sim-profit').textContent(),
    winRate: await panel.getByTestId('sim-winrate').textContent()
  });
  // Wait for a figure in the middle of the run, then see it move on.
  await expect.poll(async () => (await read()).count, { timeout: 60_000 }).toBeGreaterThan(50);
  const first = await read();
  expect(first.capital).toMatch(/^\d+ €$/);
  expect(first.profit).toMatch(/^[+-]\d+,\d\d €$/);
  expect(first.winRate).toMatch(/^\d+%$/);
  await expect
    .poll(async () => (await read()).count, { timeout: 60_000 })
    .toBeGreaterThan(first.count + 50);
  const second = await read();
  expect(second.capital !== first.capital || second.profit !== first.profit).toBe(true);

  // While it runs, the live session does not move.
  await expect(page.getByTestId('tour')).toHaveText(/#3/);

  // The end: the panel is idle again and shows the run's result; the live
  // session, and what is stored of it, are as they were.
  await expect(panel.getByTestId('sim-start')).toBeVisible({ timeout: 120_000 });
  await expect(panel.getByTestId('sim-result')).toContainText(
    /Simulation terminée : 500 spins simulés, profit [+-]\d+,\d\d €\. Votre session réelle n’a pas changé\./
  );
  await expect(panel.getByTestId('sim-result-capital')).toHaveText(/^\d+ €$/);
  await expect(page.getByTestId('tour')).toHaveText(/#3/);
  expect(await live()).toBe(before);
  expect(await storedState()).toBe(stored);
});

test('closing the panel stops the simulation; the stress hook answers from the console', async ({
  page
}) => {
  await page.getByRole('button', { name: 'Mode Simulation' }).click();
  const panel = page.getByTestId('simulation-panel');
  await panel.getByTestId('sim-random').click();
  await panel.getByTestId('sim-speed-slider').fill('50');
  await panel.getByTestId('sim-start').click();
  await expect
    .poll(async () =>
      Number((await panel.getByTestId('sim-progress').textContent())!.split('/')[0])
    )
    .toBeGreaterThan(3);
  await page.getByRole('button', { name: 'Fermer', exact: true }).click();
  await expect(panel).toBeHidden();
  const tourAfterClose = await page.getByTestId('tour').textContent();
  await page.waitForTimeout(500);
  await expect(page.getByTestId('tour')).toHaveText(tourAfterClose!);

  const record = await page.evaluate(() => {
    const hook = (
      window as unknown as {
        __stressTestBayesian: (n?: number, w?: number) => Record<string, number>;
      }
    ).__stressTestBayesian;
    return hook(5000, 0.2);
  });
  expect(record.errors).toBe(0);
  expect(record.alpha + record.beta).toBe(5003);
  expect(record.edgeProbability).toBeGreaterThanOrEqual(0);
  expect(record.edgeProbability).toBeLessThanOrEqual(1);
  expect(record.elapsed).toBeGreaterThanOrEqual(0);
});
