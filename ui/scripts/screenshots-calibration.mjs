// Screenshots of the calibration screen for a visual check:
//   node scripts/screenshots-calibration.mjs [outDir]   (needs ../build/bin/quillet-cli, or QUILLET_CLI)
import { openScreens } from './devServer.mjs';

const { out, browser, address, close } = await openScreens();

// A record with some chips, all key points, zero and the doubler.
const numbers = {};
for (const n of [0, 1, 3, 10, 12, 19, 21, 28, 30, 34, 36]) numbers[n] = { x: 100 + n * 20, y: 400 };
const record = {
  chips: { 0.1: { x: 40, y: 30 }, 0.5: { x: 152, y: 30 }, 1: { x: 208, y: 30 } },
  numbers,
  doubler: { x: 530, y: 30 },
  clickDelay: 0.35
};

try {
  const page = await browser.newPage({ viewport: { width: 380, height: 520 } });
  await page.goto(address('calibration'));
  await page.getByTestId('calibration-screen').waitFor();
  await page.screenshot({ path: `${out}/calibration-empty-380.png` });
  await page.evaluate((r) => localStorage.setItem('halvex_calibration', JSON.stringify(r)), record);
  await page.reload();
  await page.getByTestId('calibration-screen').waitFor();
  await page.screenshot({ path: `${out}/calibration-chips-380.png` });
  await page.getByTestId('calibration-next').click();
  await page.screenshot({ path: `${out}/calibration-table-380.png` });
  await page.getByTestId('table-preview').scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${out}/calibration-table-bottom-380.png` });
  await page.locator('[data-point="30"]').click();
  await page.waitForTimeout(200);
  await page.screenshot({ path: `${out}/calibration-capture-380.png` });
  await page.close();
} finally {
  await close();
}
console.log(`screenshots in ${out}`);
