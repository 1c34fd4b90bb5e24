// Screenshots of the persistence panels (new session, session archive, the
// export and import notices) for a visual check:
//   node scripts/screenshots-storage.mjs [outDir]   (needs ../build/bin/quillet-cli, or QUILLET_CLI)
import { openScreens } from './devServer.mjs';

const { out, browser, address, close } = await openScreens();
try {
  const page = await browser.newPage({ viewport: { width: 380, height: 520 }, locale: 'fr-FR' });
  await page.goto(address());
  await page.getByTestId('number-table').waitFor();
  for (const n of [17, 0, 32, 5, 26]) await page.locator(`[data-number="${n}"]`).first().click();

  await page.getByRole('button', { name: 'Démarrer' }).click();
  await page.getByRole('dialog').waitFor();
  await page.screenshot({ path: `${out}/new-session-380.png` });
  await page.getByRole('dialog').evaluate((d) => (d.scrollTop = d.scrollHeight));
  await page.screenshot({ path: `${out}/new-session-bottom-380.png` });
  await page.getByRole('dialog').getByRole('button', { name: 'Annuler' }).click();

  await page.getByRole('button', { name: 'Outils' }).click();
  await page.getByRole('button', { name: 'Historique' }).click();
  await page.screenshot({ path: `${out}/archive-empty-380.png` });
  for (let i = 0; i < 3; i++) {
    await page.getByRole('button', { name: '💾 Sauvegarder session actuelle' }).click();
  }
  await page.screenshot({ path: `${out}/archive-380.png` });
  await page.getByRole('button', { name: 'Fermer' }).click();

  await page.getByTestId('csv-file').setInputFiles({
    name: 'spins.csv',
    mimeType: 'text/csv',
    buffer: Buffer.from('numéro\n5\n17\n40\nabc\n32\n')
  });
  await page.getByTestId('notice').waitFor();
  await page.screenshot({ path: `${out}/import-notice-380.png` });
} finally {
  await close();
}
console.log(`screenshots in ${out}`);
