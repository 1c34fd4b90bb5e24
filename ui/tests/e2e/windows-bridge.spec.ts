import type { Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { test, expect } from './fixtures';

// The script the Windows window adds before every document
// (native/shell/win32_bridge.js), run in Chromium with a stand-in for
// WebView2's `chrome.webview` that does what the Windows shell does with the
// page's web messages: it answers only calls carrying the key written into
// the script, drops the key, and hands the call to the command table, here
// the Linux one behind the development server; the reply goes back as a
// web message {id, reply}. The page's own calls then go through it.

const bridgeSource = readFileSync(
  resolve(import.meta.dirname, '../../../native/shell/win32_bridge.js'),
  'utf8'
);
const key = 'ab12'.repeat(16);

interface Traffic {
  calls: { cmd: string; keyed: boolean }[];
  refused: number;
}

async function openWithBridge(page: Page, token: string) {
  // The stand-in, in every frame (as WebView2 gives chrome.webview to frames).
  await page.addInitScript(
    ([key, token]) => {
      const listeners: ((event: { data: unknown }) => void)[] = [];
      const traffic = { calls: [] as { cmd: string; keyed: boolean }[], refused: 0 };
      (window as unknown as { __windowsTraffic: typeof traffic }).__windowsTraffic = traffic;
      const reply = (data: unknown) => setTimeout(() => listeners.forEach((l) => l({ data })), 0);
      const webview = {
        addEventListener(type: string, listener: (event: { data: unknown }) => void) {
          if (type === 'message') listeners.push(listener);
        },
        async postMessage(message: { id: number; request: Record<string, unknown> }) {
          const { id, request } = JSON.parse(JSON.stringify(message));
          const keyed = request !== null && typeof request === 'object' && request.key === key;
          traffic.calls.push({ cmd: String(request?.cmd), keyed });
          if (!keyed) {
            traffic.refused++;
            reply({
              id,
              reply: JSON.stringify({
                error: "command refused: not called by the app's own page"
              })
            });
            return;
          }
          delete request.key;
          const response = await fetch('/__invoke', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Quillet-Token': token },
            body: JSON.stringify(request)
          });
          reply({ id, reply: await response.text() });
        }
      };
      Object.defineProperty(window, 'chrome', { value: { webview } });
    },
    [key, token]
  );
  await page.addInitScript(bridgeSource.replaceAll('__QUILLET_BRIDGE_KEY__', key));
  await page.goto('/');
}

const traffic = (page: Page) =>
  page.evaluate(() => (window as unknown as { __windowsTraffic: Traffic }).__windowsTraffic);

test('the page reaches the command table through the Windows bridge script', async ({
  page,
  server,
  consoleLines
}) => {
  // Every call the page sends to /__invoke is one the stand-in forwarded.
  let posted = 0;
  page.on('request', (r) => {
    if (r.url().endsWith('/__invoke')) posted++;
  });
  await openWithBridge(page, server.token);
  await expect.poll(() => consoleLines).toContain('[Quillet] bridge ok 63');

  // The handler object the interface looks for, and the key, top frame only.
  expect(
    await page.evaluate(() => ({
      handler: typeof window.webkit?.messageHandlers?.quillet?.postMessage,
      key: window.__quilletBridgeKey
    }))
  ).toEqual({ handler: 'function', key });
  const frame = await page.evaluate(async () => {
    const iframe = document.createElement('iframe');
    iframe.srcdoc = '<p>cadre</p>';
    document.body.append(iframe);
    await new Promise((done) => iframe.addEventListener('load', done));
    const w = iframe.contentWindow as Window & typeof globalThis;
    const out = { webkit: 'webkit' in w, key: w.__quilletBridgeKey ?? null };
    iframe.remove();
    return out;
  });
  expect(frame).toEqual({ webkit: false, key: null });

  // Spins entered on the table: the statistics and predictor refreshes.
  const table = page.getByTestId('number-table');
  await expect(table).toBeVisible();
  await page.getByTestId('tab-sniper').click();
  await page.getByTestId('sniper-auto').click();
  for (let i = 0; i < 60; i++)
    await table.locator(`[data-number="${(i * 11 + (i % 3)) % 37}"]`).click();
  await expect(page.getByTestId('history-strip').locator('[data-number]')).toHaveCount(50);
  await expect
    .poll(async () => {
      const cmds = new Set((await traffic(page)).calls.map((c) => c.cmd));
      return [
        'calculate_all_stats',
        'get_markov_predictions',
        'get_signature_predictions',
        'get_distance_heatmap'
      ].filter((c) => !cmds.has(c));
    })
    .toEqual([]);

  // An evaluation from the "Analyse" panel, its result shown from the reply.
  await page.getByRole('button', { name: 'Analyse' }).click();
  await page.getByTestId('backtester-switch').click();
  await page.getByTestId('run-backtest').click();
  await expect(page.getByTestId('backtest-result')).toContainText('📈 Résultats: SNIPER');
  await expect(page.getByTestId('backtest-result')).toContainText(/Win Rate\s*\d+,\d%/);

  const seen = await traffic(page);
  expect(seen.calls.map((c) => c.cmd)).toContain('run_backtest');
  expect(seen.calls.every((c) => c.keyed)).toBe(true);
  expect(seen.refused).toBe(0);
  await expect
    .poll(async () => posted - (await traffic(page)).calls.filter((c) => c.keyed).length)
    .toBe(0);
});

test('a call without the key is refused and the page is told why', async ({ page, server }) => {
  await openWithBridge(page, server.token);
  const refused = await page.evaluate(async () => {
    const handler = window.webkit!.messageHandlers!.quillet!;
    return handler.postMessage({ cmd: 'get_bias_spins_needed', args: { currentSpins: 37 } });
  });
  expect(refused).toBe('{"error":"command refused: not called by the app\'s own page"}');
  // Replies find their own caller, whatever order they come back in.
  const answers = await page.evaluate(async (key) => {
    const handler = window.webkit!.messageHandlers!.quillet!;
    return Promise.all(
      [250, 37, 99].map((n) =>
        handler.postMessage({ cmd: 'get_bias_spins_needed', args: { currentSpins: n }, key })
      )
    );
  }, key);
  expect(answers).toEqual(['{"ok":0}', '{"ok":63}', '{"ok":1}']);
});
