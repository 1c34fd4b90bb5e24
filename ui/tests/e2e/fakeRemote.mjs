// A signed-in player for the settings screen's browser tests and screenshots,
// served by the page's in-memory remote store: the page reads the seed from
// `window.__quilletMemoryRemote` at start-up (development builds without a
// remote configuration). Nothing leaves the page.
//
//   await useMemoryRemote(page, seededPlayer());   before the page is opened

const DAY = 86_400_000;

/**
 * Makes every page load of `page` start with the in-memory store seeded from `seed`.
 * @param {import('@playwright/test').Page} page
 * @param {ReturnType<typeof seededPlayer>} seed
 */
export async function useMemoryRemote(page, seed) {
  await page.addInitScript((s) => {
    /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (window)).__quilletMemoryRemote =
      s;
  }, seed);
}

/**
 * A player with twelve sessions over the last weeks (two of them today: +6 and
 * -2.5, so today's profit is +3.50) and a capital of origin of 300.
 * `sessions: false` leaves the session history empty; `signedIn: false` signs out.
 */
export function seededPlayer({ now = Date.now(), sessions = true, signedIn = true } = {}) {
  const values = [12.5, -4, 7.25, 3, -9.8, 15, 2.2, -1.1, 4.4, 8, 6, -2.5];
  /** @type {Record<string, Record<string, unknown>>} */
  const documents = {
    'users/u1': { displayName: 'Léa' },
    'users/u1/gameData/currentState': { capitalOrigin: 300, capitalCurrent: 310 }
  };
  if (sessions) {
    values.forEach((profit, i) => {
      const daysAgo = values.length - 2 - i;
      const createdAt = daysAgo <= 0 ? now - (values.length - i) * 1000 : now - daysAgo * 3 * DAY;
      // Older records carry `pnl` only, as earlier versions wrote them.
      const result = i < 3 ? { pnl: profit } : { profit };
      documents[`users/u1/sessions/s${i}`] = {
        createdAt: { $date: createdAt },
        spins: 20 + i * 3,
        duration: 900,
        ...result
      };
    });
  }
  return {
    users: [
      { uid: 'u1', email: 'joueur@example.org', displayName: 'Léa', password: 'bonne-chance' }
    ],
    signedIn: signedIn ? 'u1' : null,
    documents
  };
}
