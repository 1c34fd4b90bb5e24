// Screenshots of the "IA" card (manual mode, after a generation with learning
// on, then in automatic mode with the count at 17) for a visual check:
//   node scripts/screenshots-ai.mjs [outDir]   (needs ../build/bin/quillet-cli, or QUILLET_CLI)
import { openScreens } from './devServer.mjs';

const { out, browser, address, close } = await openScreens();
try {
  const page = await browser.newPage({ viewport: { width: 380, height: 520 }, locale: 'fr-FR' });
  await page.goto(address());
  await page.getByTestId('number-table').waitFor();
  await page.getByTestId('tab-quillet').click();
  await page.getByTestId('ai-card').scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${out}/ai-empty-380.png` });
  for (const n of [17, 0, 32, 5, 26, 12, 35, 3, 17, 25])
    await page.locator(`[data-testid=number-table] [data-number="${n}"]`).click();
  await page.getByTestId('ai-learning').click();
  await page.getByTestId('ai-generate').click();
  for (const n of [4, 21, 2, 19, 33])
    await page.locator(`[data-testid=number-table] [data-number="${n}"]`).click();
  await page.getByTestId('ai-card').scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${out}/ai-manual-380.png` });
  // The floating widget sits over the lower right corner; the card without it:
  await page.getByRole('button', { name: 'Masquer le widget' }).click();
  await page.screenshot({ path: `${out}/ai-manual-nowidget-380.png` });
  await page.getByTestId('ai-auto').click();
  await page.getByTestId('ai-count').click();
  await page.getByRole('combobox', { name: 'Type de roulette' }).selectOption('lightning');
  await page.getByTestId('ai-card').scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${out}/ai-auto-380.png` });
  await page.screenshot({ path: `${out}/ai-full-380.png`, fullPage: true });
} finally {
  await close();
}
console.log(`screenshots in ${out}`);
