// Screenshots of the settings screen, both tabs, with and without a remote store:
//   node scripts/screenshots-settings.mjs [outDir]   (needs ../build/bin/quillet-cli, or QUILLET_CLI)
import { openScreens } from './devServer.mjs';
import { useMemoryRemote, seededPlayer } from '../tests/e2e/fakeRemote.mjs';

const { out, browser, address, close } = await openScreens();
try {
  const cases = [
    ['off', null],
    ['signed-out', seededPlayer({ signedIn: false })],
    ['empty', seededPlayer({ sessions: false })],
    ['data', seededPlayer()]
  ];
  for (const [name, seed] of cases) {
    const page = await browser.newPage({ viewport: { width: 380, height: 520 } });
    page.on('pageerror', (e) => console.error(`[${name}] page error:`, e.message));
    page.on('console', (m) => {
      if (m.type() === 'error' || m.text().includes('Content Security Policy'))
        console.error(`[${name}] console:`, m.text());
    });
    if (seed) await useMemoryRemote(page, seed);
    await page.goto(address('settings'));
    await page.getByTestId('settings-screen').waitFor();
    await page.screenshot({ path: `${out}/settings-compte-${name}.png` });
    await page.getByTestId('tab-stats').click();
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${out}/settings-stats-${name}.png` });
    // The screen scrolls inside its body: the lower cards one view at a time.
    await page.getByTestId('daily-objective').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${out}/settings-stats-${name}-objective.png` });
    await page.getByTestId('settings-calibration').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${out}/settings-stats-${name}-end.png` });
    await page
      .getByTestId('stats-cards')
      .or(page.getByTestId('daily-objective'))
      .first()
      .scrollIntoViewIfNeeded();
    if (name === 'data') {
      await page.getByRole('tab', { name: 'Semaine' }).click();
      await page.waitForTimeout(200);
      await page.getByTestId('pnl-chart').screenshot({ path: `${out}/settings-chart-week.png` });
    }
    await page.close();
  }
} finally {
  await close();
}
