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

test('a simulation of 500 spins at 10 ms runs to the end and its figures move', async ({
  page
}) => {
  test.setTimeout(180_000);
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

  // The end: the panel is idle again and every spin went through the spin handler.
  await expect(panel.getByTestId('sim-start')).toBeVisible({ timeout: 120_000 });
  await expect(page.getByTestId('tour')).toHaveText(/#500/);
  const methods = await page.evaluate(() => {
    type S = { state: { methods: { name: string; enabled: boolean }[]; autoSniper: boolean } };
    const s = (window as unknown as { __quilletSession: S }).__quilletSession.state;
    return { on: s.methods.filter((m) => m.enabled).map((m) => m.name), auto: s.autoSniper };
  });
  expect(methods.auto).toBe(true);
  expect(methods.on.every((n) => n === 'SNIPER')).toBe(true);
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
