import type { Page } from '@playwright/test';
import { test, expect } from './fixtures';

// The build has no remote configuration: without the development flag the
// remote layer is off; with it, the page uses the in-memory store seeded here.
const STATE_DOC = 'users/u1/gameData/currentState';

const table = (page: Page) => page.getByTestId('number-table');

async function stripNumbers(page: Page): Promise<number[]> {
  return page
    .getByTestId('history-strip')
    .locator('[data-number]')
    .evaluateAll((els) => els.map((e) => Number(e.getAttribute('data-number'))));
}

function useMemoryStore(page: Page, seed: Record<string, unknown>) {
  return page.addInitScript((s) => {
    (window as unknown as Record<string, unknown>).__quilletMemoryRemote = s;
  }, seed);
}

async function peek(page: Page, path: string) {
  return page.evaluate((p) => {
    const store = (window as unknown as Record<string, { peek(p: string): unknown }>)
      .__quilletMemoryStore;
    return JSON.parse(JSON.stringify(store.peek(p)));
  }, path);
}

test('without a configuration the remote layer is off and says so once', async ({
  page,
  consoleLines
}) => {
  const requests: string[] = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.goto('/');
  await expect(table(page)).toBeVisible();
  await table(page).locator('[data-number="17"]').click();
  await expect.poll(() => stripNumbers(page)).toEqual([17]);
  const off = consoleLines.filter((l) => l.includes('synchronisation distante désactivée'));
  expect(off).toHaveLength(1);
  const origin = new URL(page.url()).origin;
  expect(requests.filter((u) => !u.startsWith(origin) && !u.startsWith('data:'))).toEqual([]);
});

test('signed in, the remote state is applied at start-up and the session is mirrored', async ({
  page
}) => {
  await useMemoryStore(page, {
    users: [{ uid: 'u1', email: 'joueur@example.test', password: 'pw', displayName: 'Joueur' }],
    signedIn: 'u1',
    documents: {
      [STATE_DOC]: { history: [5, 4], tour: 2, capitalCurrent: 307, capitalOrigin: 300 }
    }
  });
  await page.goto('/');
  await expect(table(page)).toBeVisible();
  await expect.poll(() => stripNumbers(page)).toEqual([5, 4]);
  await table(page).locator('[data-number="9"]').click();
  await expect.poll(() => stripNumbers(page)).toEqual([9, 5, 4]);
  // The remote save follows 3 s after the change.
  await expect
    .poll(async () => ((await peek(page, STATE_DOC)) as { history: number[] }).history, {
      timeout: 8000
    })
    .toEqual([9, 5, 4]);
});
