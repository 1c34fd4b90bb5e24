// Screenshots of the main screen for a visual check:
//   node scripts/screenshots.mjs [outDir]   (needs ../build/bin/quillet-cli, or QUILLET_CLI)
import { openScreens } from './devServer.mjs';

const { out, browser, address, close } = await openScreens();
try {
  for (const [w, h] of [
    [380, 520],
    [1024, 768]
  ]) {
    const page = await browser.newPage({ viewport: { width: w, height: h } });
    await page.goto(address());
    await page.getByTestId('number-table').waitFor();
    await page.screenshot({ path: `${out}/empty-${w}.png` });
    for (const n of [17, 17, 17, 0, 32, 5, 26, 12, 35])
      await page.locator(`[data-testid=number-table] [data-number="${n}"]`).click();
    await page.waitForTimeout(400);
    await page.screenshot({ path: `${out}/spins-${w}.png`, fullPage: true });
    await page.getByRole('button', { name: 'Racetrack' }).click();
    await page.screenshot({ path: `${out}/racetrack-${w}.png` });
    await page.keyboard.press(' ');
    await page.keyboard.press('3');
    await page.screenshot({ path: `${out}/quick-${w}.png` });
    await page.keyboard.press('Escape');
    // Betting methods: the Suiveuse Pro panel with chips, the method statistics, "Analyse".
    await page.getByRole('button', { name: 'Table' }).click();
    await page.getByTestId('tab-suiveuse').click();
    await page.getByTestId('suiveuse-switch').click();
    for (let i = 0; i < 24; i++)
      await page.locator(`[data-testid=number-table] [data-number="${(i * 11) % 37}"]`).click();
    await page.getByTestId('panel-suiveuse').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${out}/suiveuse-${w}.png` });
    await page.screenshot({ path: `${out}/suiveuse-full-${w}.png`, fullPage: true });
    await page.getByRole('button', { name: 'Racetrack' }).click();
    await page.screenshot({ path: `${out}/racetrack-chips-${w}.png` });
    await page.getByTestId('tab-quillet').click();
    await page.getByRole('button', { name: 'Statistiques Quillet AI' }).click();
    await page.screenshot({ path: `${out}/method-stats-${w}.png` });
    await page.getByRole('button', { name: 'Fermer' }).click();
    await page.getByRole('button', { name: 'Analyse' }).click();
    await page.screenshot({ path: `${out}/analysis-${w}.png` });
    await page.getByRole('button', { name: 'Fermer' }).click();
    // The SNIPER card in automatic mode, switched on, after a few spins.
    await page.getByRole('button', { name: 'Table' }).click();
    await page.getByTestId('tab-sniper').click();
    if ((await page.getByTestId('sniper-switch').getAttribute('aria-checked')) !== 'true')
      await page.getByTestId('sniper-switch').click();
    for (const n of [4, 21, 2, 25, 17])
      await page.locator(`[data-testid=number-table] [data-number="${n}"]`).click();
    await page.getByTestId('sniper-card').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${out}/sniper-${w}.png` });
    await page.close();

    // Bankroll screens: a fixed method enabled through the page's session, a few losses.
    const bank = await browser.newPage({ viewport: { width: w, height: h } });
    await bank.goto(address());
    await bank.getByTestId('number-table').waitFor();
    await bank.waitForFunction(() => '__quilletSession' in window);
    await bank.evaluate(() =>
      window.__quilletSession.update((s) => {
        s.methods.find((m) => m.name === 'Diamant Zéro').enabled = true;
        s.stopLoss = -3;
      })
    );
    for (const n of [5, 8, 12, 32, 7, 9])
      await bank.locator(`[data-testid=number-table] [data-number="${n}"]`).click();
    await bank.evaluate(() =>
      window.__quilletSession.update((s) => {
        s.consecutiveLosses = 4;
        s.lossAlert = true;
      })
    );
    await bank.screenshot({ path: `${out}/bankroll-main-${w}.png` });
    await bank.getByRole('button', { name: 'Outils' }).click();
    for (const [tool, name] of [
      ['Bankroll', 'bankroll'],
      ['Gestion Pertes', 'losses']
    ]) {
      await bank.getByRole('button', { name: tool, exact: true }).click();
      await bank.screenshot({ path: `${out}/${name}-${w}.png` });
      await bank.getByRole('button', { name: 'Fermer', exact: true }).click();
    }
    await bank.getByTestId('alert-badge').click();
    await bank.screenshot({ path: `${out}/alerts-${w}.png` });
    await bank.getByRole('button', { name: 'Fermer', exact: true }).click();
    await bank.getByRole('button', { name: 'Stats avancées' }).click();
    await bank.screenshot({ path: `${out}/analysis-${w}.png` });
    await bank.close();

    // Simulation mode: the panel idle, then running with its figures.
    const sim = await browser.newPage({ viewport: { width: w, height: h } });
    await sim.goto(address());
    await sim.getByTestId('number-table').waitFor();
    // Stop limits out of reach, so that the run is still going when photographed.
    await sim.waitForFunction(() => '__quilletSession' in window);
    await sim.evaluate(() =>
      window.__quilletSession.update((s) => {
        s.stopGain = 1e6;
        s.stopLoss = -1e6;
      })
    );
    await sim.getByRole('button', { name: 'Mode Simulation' }).click();
    await sim.screenshot({ path: `${out}/simulation-${w}.png` });
    await sim.getByTestId('sim-target-1000').click();
    await sim.getByTestId('sim-speed-slider').fill('50');
    await sim.getByTestId('sim-start').click();
    await sim.waitForTimeout(1500);
    await sim.screenshot({ path: `${out}/simulation-running-${w}.png` });
    await sim.getByTestId('sim-stop').click();
    await sim.close();
  }
} finally {
  await close();
}
console.log(`screenshots in ${out}`);
