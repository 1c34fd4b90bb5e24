import { test, expect, pageInvoke } from './fixtures';

test.describe('app shell', () => {
  test('loads the main page, the wheel and the bridge self-check', async ({
    page,
    consoleLines
  }) => {
    await page.goto('/');
    await expect(page).toHaveTitle('Quillet');
    await expect(page.locator('html')).toHaveAttribute('lang', 'fr');
    await page.getByRole('button', { name: 'Racetrack' }).click();
    const pockets = page.getByTestId('racetrack').locator('[data-number]');
    await expect(pockets).toHaveCount(37);
    const order = await pockets.evaluateAll((els) =>
      els.map((e) => Number(e.getAttribute('data-number')))
    );
    expect(order).toEqual([
      0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13, 36, 11, 30, 8, 23, 10, 5, 24, 16, 33, 1, 20,
      14, 31, 9, 22, 18, 29, 7, 28, 12, 35, 3, 26
    ]);
    const colours = await pockets.evaluateAll((els) =>
      Object.fromEntries(
        els.map((e) => [
          e.getAttribute('data-number'),
          getComputedStyle(e.querySelector('circle')!).fill
        ])
      )
    );
    expect(colours['0']).not.toBe(colours['32']);
    expect(colours['32']).toBe(colours['1']); // red
    expect(colours['15']).toBe(colours['2']); // black
    expect(new Set(Object.values(colours)).size).toBe(3);
    await expect.poll(() => consoleLines).toContain('[Quillet] bridge ok 63');
  });

  test('routes: calibration and settings load the app, unknown paths are 404', async ({
    page,
    request
  }) => {
    for (const [path, id] of [
      ['/calibration', 'calibration-screen'],
      ['/settings', 'settings-screen']
    ]) {
      const response = await page.goto(path);
      expect(response?.status()).toBe(200);
      await expect(page.getByTestId(id)).toBeVisible();
    }
    expect((await request.get('/nope')).status()).toBe(404);
    expect((await request.get('/_app/nope.js')).status()).toBe(404);
  });
});

test.describe('invoke', () => {
  test('round-trips real commands and hands failures to the caller as text', async ({ page }) => {
    await page.goto('/');
    expect(await pageInvoke(page, 'get_bias_spins_needed', { currentSpins: 37 })).toEqual({
      ok: 63
    });
    expect(await pageInvoke(page, 'get_bias_spins_needed', { currentSpins: 250 })).toEqual({
      ok: 0
    });
    const cases: [string, unknown, string][] = [
      ['nope', {}, 'command nope not found'],
      ['GET_BIAS_SPINS_NEEDED', { currentSpins: 1 }, 'command GET_BIAS_SPINS_NEEDED not found'],
      [
        'get_bias_spins_needed',
        {},
        'command get_bias_spins_needed missing required key currentSpins'
      ]
    ];
    for (const [cmd, args, text] of cases) {
      expect(await pageInvoke(page, cmd, args)).toEqual({ error: text, type: 'string' });
    }
    const bad = await pageInvoke(page, 'get_bias_spins_needed', { currentSpins: -3 });
    expect(bad.type).toBe('string');
    expect(String((bad as { error: unknown }).error)).toMatch(
      /^invalid args `currentSpins` for command `get_bias_spins_needed`: /
    );
  });
});

test.describe('content security policy', () => {
  test('blocks injected inline scripts', async ({ page }) => {
    await page.goto('/');
    await expect(page.getByTestId('number-table')).toBeVisible();
    const outcome = await page.evaluate(async () => {
      const violations: string[] = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        violations.push(e.effectiveDirective)
      );
      const s = document.createElement('script');
      s.textContent = 'window.__injected = true;';
      document.body.appendChild(s);
      const d = document.createElement('div');
      d.innerHTML = '<img src="x:" onerror="window.__handler = true">';
      document.body.appendChild(d);
      await new Promise((r) => setTimeout(r, 200));
      const w = window as unknown as Record<string, unknown>;
      return { injected: w.__injected ?? null, handler: w.__handler ?? null, violations };
    });
    expect(outcome.injected).toBeNull();
    expect(outcome.handler).toBeNull();
    expect(outcome.violations).toContain('script-src-elem');
  });

  test('blocks connections to other origins before any network', async ({ page }) => {
    const reached: string[] = [];
    await page.route('https://example.com/**', (route) => {
      reached.push(route.request().url());
      return route.abort();
    });
    await page.goto('/');
    await expect(page.getByTestId('number-table')).toBeVisible();
    const outcome = await page.evaluate(async () => {
      const violations: string[] = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        violations.push(`${e.effectiveDirective} ${e.blockedURI}`)
      );
      let error = '';
      try {
        await fetch('https://example.com/data.json');
      } catch (e) {
        error = String(e);
      }
      await new Promise((r) => setTimeout(r, 100));
      return { error, violations };
    });
    expect(outcome.error).toMatch(/TypeError/);
    expect(outcome.violations.some((v) => v.startsWith('connect-src https://example.com'))).toBe(
      true
    );
    expect(reached).toEqual([]);
  });
});
