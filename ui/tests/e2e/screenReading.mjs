// The casino's results as the page's screen reading sees them, for the browser
// tests and the screenshots: a results area calibrated on a drawn window,
// two readings, and the native reading answered from a script.

/** A calibrated results area: one number at a time, proposed to the player. */
export const RESULTS = {
  first: { x: 120, y: 40 },
  second: { x: 219, y: 99 },
  layout: 'single',
  count: 8,
  newest: 'left',
  mode: 'propose',
  enabled: true
};

// The first number read is the one already on the casino's screen: the next one is proposed.
export const READ_4 = { number: 4, confidence: 0.93, colour: 'black', text: '4' };
export const READ_9 = { number: 9, confidence: 0.93, colour: 'red', text: '9' };

/**
 * The screen's readings answered from `script`, one a call (the last answer repeats).
 * @param {import('@playwright/test').Page} page
 * @param {object[]} script
 */
export async function scriptScreen(page, script) {
  let call = 0;
  await page.route('**/__invoke', async (route) => {
    const body = route.request().postDataJSON();
    if (body.cmd !== 'read_screen_number') return route.fallback();
    const value = script[Math.min(call++, script.length - 1)];
    await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: value }) });
  });
}
