// Screenshots of every screen and state that shows the framed buttons (header,
// info row, tools bar, action bar, dialogs and panels, banners, settings,
// calibration), at 380 × 520 and 1000 × 900, to compare two builds pixel for
// pixel:
//   node scripts/screenshots-buttons.mjs [outDir]   (needs ../build/bin/quillet-cli, or QUILLET_CLI)
//   for f in before/*.png; do compare -metric AE "$f" "after/${f#before/}" null:; done
// The clock and random source are fixed and the screen's reading scripted, so that two runs of one
// build give the same pictures.
import { openScreens } from './devServer.mjs';
import { useMemoryRemote, seededPlayer } from '../tests/e2e/fakeRemote.mjs';
import { READ_4, READ_9, RESULTS, scriptScreen } from '../tests/e2e/screenReading.mjs';

const NOW = new Date('2027-01-03T10:00:00Z').getTime();

const { out, browser, address, close } = await openScreens();

// The same clock and random draws at every run (the methods' proposals use them).
async function seeded(page) {
  await page.clock.setFixedTime(NOW);
  await page.addInitScript(() => {
    let x = 2463534242;
    Math.random = () => {
      x ^= x << 13;
      x ^= x >>> 17;
      x ^= x << 5;
      return (x >>> 0) / 4294967296;
    };
  });
}

async function open(w, h, path = '') {
  const page = await browser.newPage({ viewport: { width: w, height: h } });
  page.on('pageerror', (e) => console.error(`[${w}] page error:`, e.message));
  await seeded(page);
  await page.goto(address(path));
  await page.evaluate(() => localStorage.clear());
  return page;
}

const enter = async (page, numbers) => {
  for (const n of numbers)
    await page.locator(`[data-testid=number-table] [data-number="${n}"]`).click();
};

// Away from every button, so that no hover look is photographed.
const still = (page) => page.mouse.move(0, 0);

async function main(w, h) {
  const shot = async (page, name) => {
    await still(page);
    await page.screenshot({ path: `${out}/${name}-${w}.png`, animations: 'disabled' });
  };
  const page = await open(w, h);
  await page.reload();
  await page.getByTestId('number-table').waitFor();
  await shot(page, 'main-empty');
  await enter(page, [17, 5, 32, 0, 26]);
  await page.getByRole('button', { name: 'Outils' }).click();
  await page.getByRole('button', { name: 'Mode Turbo' }).click();
  await page.getByTestId('pin').click();
  await shot(page, 'main-tools');
  await page.getByRole('button', { name: 'Mode Turbo' }).click();
  await page.getByTestId('pin').click();

  // Quick entry: "Valider" disabled while empty, then a number typed.
  await page.keyboard.press(' ');
  await shot(page, 'quick-empty');
  await page.keyboard.press('2');
  await shot(page, 'quick-digit');
  await page.keyboard.press('Escape');

  // Loss management, at rest and observing.
  await page.getByRole('button', { name: 'Gestion Pertes', exact: true }).click();
  await page.getByTestId('loss-panel').locator('.buttons').scrollIntoViewIfNeeded();
  await shot(page, 'losses');
  await page.getByRole('button', { name: 'Activer Mode Observation' }).click();
  await page.getByTestId('loss-panel').locator('.buttons').scrollIntoViewIfNeeded();
  await shot(page, 'losses-observing');
  await page.getByRole('button', { name: 'Quitter Mode Observation' }).click();
  await page.getByRole('button', { name: 'Fermer', exact: true }).click();

  // The column picker of an unclear sheet.
  await page
    .getByTestId('csv-file')
    .setInputFiles({ name: 'notes.csv', mimeType: 'text/csv', buffer: Buffer.from('A;B\n12;4\n') });
  await page.getByTestId('column-picker').waitFor();
  await shot(page, 'column-picker');
  await page.getByTestId('column-picker').getByRole('button', { name: 'Annuler' }).click();

  // The counter reset's question.
  await page.getByRole('button', { name: 'Réinitialiser les compteurs' }).click();
  await page.getByTestId('confirm-dialog').waitFor();
  await shot(page, 'confirm-reset');
  await page.getByTestId('confirm-no').click();

  // A new session: its panel (options open, an invalid stop), the question, the summary.
  await page.getByRole('button', { name: 'Démarrer' }).click();
  const panel = page.getByTestId('new-session');
  await shot(page, 'new-session');
  await page.getByRole('button', { name: /^Agressive/ }).click();
  await page.getByTestId('stop-gain').fill('abc');
  await panel.getByRole('button', { name: '50', exact: true }).scrollIntoViewIfNeeded();
  await shot(page, 'new-session-options');
  await page.getByTestId('stop-gain').fill('100');
  await page.getByRole('button', { name: /^Classique/ }).click();
  await page.getByRole('button', { name: 'Valider & démarrer' }).click();
  await page.getByTestId('confirm-dialog').waitFor();
  await shot(page, 'confirm-new-session');
  await page.getByTestId('confirm-yes').click();
  await page.getByTestId('session-summary').waitFor();
  await shot(page, 'session-summary');
  await page.close();

  // Suiveuse Pro switched on, then "Analyse" with its trackers and evaluation
  // modules, with too few spins for them and with enough.
  const modules = await open(w, h);
  await modules.reload();
  await modules.getByTestId('number-table').waitFor();
  await modules.getByTestId('tab-suiveuse').click();
  await modules.getByTestId('suiveuse-switch').click();
  await enter(modules, [17, 5, 32, 0, 26]);
  await modules.getByTestId('panel-suiveuse').scrollIntoViewIfNeeded();
  await shot(modules, 'suiveuse');
  const analysis = async (name) => {
    await modules.getByRole('button', { name: 'Analyse' }).click();
    if ((await modules.getByTestId('run-backtest').count()) === 0)
      await modules.getByTestId('backtester-switch').click();
    for (const part of ['signature', 'heatmap', 'backtester', 'walk-forward']) {
      const target = {
        signature: modules.getByRole('button', { name: 'Reset', exact: true }),
        heatmap: modules.getByTestId('heatmap-load'),
        backtester: modules.getByTestId('run-backtest'),
        'walk-forward': modules.getByTestId('run-walk-forward')
      }[part];
      // The dealer's signature comes after a few spins.
      if ((await target.count()) === 0) continue;
      await target.scrollIntoViewIfNeeded();
      await shot(modules, `${name}-${part}`);
    }
    await modules.getByRole('button', { name: 'Fermer', exact: true }).click();
  };
  await analysis('analysis-few');
  for (let i = 0; i < 55; i++)
    await enter(modules, [[17, 25, 2, 21, 4][i % 5] + (i % 7 === 0 ? 1 : 0)]);
  await analysis('analysis-many');
  await modules.close();

  // The reading of the casino's screen: a number proposed.
  const reading = await open(w, h);
  await reading.evaluate(
    (results) =>
      localStorage.setItem(
        'halvex_calibration',
        JSON.stringify({ chips: {}, numbers: {}, results })
      ),
    RESULTS
  );
  await scriptScreen(reading, [READ_4, READ_4, READ_4, READ_9]);
  await reading.reload();
  await reading.getByTestId('screen-proposal').waitFor({ timeout: 15_000 });
  await shot(reading, 'reading-proposal');
  await reading.close();

  // Simulation: idle, a target picked, then running (its dealer choices disabled).
  const sim = await open(w, h);
  await sim.reload();
  await sim.getByTestId('number-table').waitFor();
  await sim.waitForFunction(() => '__quilletSession' in window);
  await sim.evaluate(() =>
    window.__quilletSession.update((s) => {
      s.stopGain = 1e6;
      s.stopLoss = -1e6;
    })
  );
  await sim.getByRole('button', { name: 'Mode Simulation' }).click();
  await sim.getByTestId('sim-random').click();
  await sim.getByTestId('sim-target-1000').click();
  await shot(sim, 'simulation');
  await sim.getByTestId('sim-start').click();
  await still(sim);
  await sim
    .getByTestId('simulation-panel')
    .locator('.modes')
    .screenshot({ path: `${out}/simulation-running-modes-${w}.png`, animations: 'disabled' });
  await sim
    .getByTestId('sim-stop')
    .screenshot({ path: `${out}/simulation-running-stop-${w}.png`, animations: 'disabled' });
  await sim.getByTestId('sim-stop').click();
  await sim.close();
}

async function settings(w, h) {
  for (const [name, seed] of [
    ['signed-out', seededPlayer({ now: NOW, signedIn: false })],
    ['data', seededPlayer({ now: NOW })]
  ]) {
    const page = await browser.newPage({ viewport: { width: w, height: h } });
    await seeded(page);
    await useMemoryRemote(page, seed);
    await page.goto(address('settings'));
    await page.getByTestId('settings-screen').waitFor();
    await still(page);
    await page.screenshot({
      path: `${out}/settings-compte-${name}-${w}.png`,
      animations: 'disabled'
    });
    await page.getByTestId('tab-stats').click();
    await page.waitForTimeout(300);
    await still(page);
    await page.screenshot({
      path: `${out}/settings-stats-${name}-${w}.png`,
      animations: 'disabled'
    });
    await page.getByTestId('daily-objective').locator('.presets').scrollIntoViewIfNeeded();
    await still(page);
    await page.screenshot({
      path: `${out}/settings-objective-${name}-${w}.png`,
      animations: 'disabled'
    });
    await page.close();
  }
}

async function calibration(w, h) {
  const numbers = {};
  for (const n of [0, 1, 3, 10, 12]) numbers[n] = { x: 100 + n * 20, y: 400 };
  const record = { chips: { 0.1: { x: 40, y: 30 } }, numbers, doubler: null, clickDelay: 0.35 };
  const page = await open(w, h, 'calibration');
  await page.evaluate((r) => localStorage.setItem('halvex_calibration', JSON.stringify(r)), record);
  await page.reload();
  await page.getByTestId('calibration-screen').waitFor();
  const shot = async (name) => {
    await still(page);
    await page.screenshot({ path: `${out}/${name}-${w}.png`, animations: 'disabled' });
  };
  await shot('calibration-chips');
  await page.getByTestId('calibration-next').click();
  await shot('calibration-table');
  await page.getByTestId('doubler-card').scrollIntoViewIfNeeded();
  await shot('calibration-table-lower');
  await page.getByTestId('results-step').click();
  await shot('calibration-results');
  await page.getByTestId('results-table-add').click();
  await page.getByTestId('results-table-remove').waitFor();
  await shot('calibration-results-tables');
  await page.getByTestId('calibration-reset').click();
  await page.getByTestId('confirm-dialog').waitFor();
  await shot('calibration-confirm');
  await page.close();
}

try {
  for (const [w, h] of [
    [380, 520],
    [1000, 900]
  ]) {
    await main(w, h);
    await settings(w, h);
    await calibration(w, h);
  }
} finally {
  await close();
}
console.log(`screenshots in ${out}`);
