import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLiveSession, type LiveSession } from '../live';
import { typedNative, type KeyValueStorage } from '../session/env';
import { biasDisplay } from '../evaluation/biasIndicator';
import { STATE_KEY } from '../storage/keys';
import type { SessionFields } from '../session/types';
import { method, testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import { fakeJournal, type FakeJournal } from '$test/fakeJournal';
import { nativeJournal } from './port';
import { JOURNAL_MARK_KEY, alignedCount } from './mark';
import { EVIDENCE_WINDOW_KEY, biasStateOf, sectorLines } from './evidence';
import { EVIDENCE_HIDDEN_DELAY_MS, RETRY_MS } from './install';

const START = Date.UTC(2026, 0, 3, 9, 0);

/** A local storage whose content can be copied, as a disk holds it at one moment. */
function diskStorage(data = new Map<string, string>()): KeyValueStorage & {
  copy(): Map<string, string>;
} {
  return {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, String(v)),
    removeItem: (k) => void data.delete(k),
    copy: () => new Map(data)
  };
}

let journal: FakeJournal;
let disk: ReturnType<typeof diskStorage>;
const pages: LiveSession[] = [];

beforeEach(() => {
  useFakeClock(START);
  journal = fakeJournal();
  disk = diskStorage();
});
afterEach(() => {
  for (const p of pages.splice(0)) {
    p.journal.dispose();
    p.dispose();
  }
  vi.useRealTimers();
});

/** A page started over `storage` and the shared journal, its stored state loaded. */
async function startPage(
  storage: KeyValueStorage = disk,
  fields: Partial<SessionFields> = {}
): Promise<LiveSession & { env: TestEnv }> {
  const env = testEnv();
  env.storage = storage;
  env.journal = nativeJournal(typedNative(journal.native));
  const page = createLiveSession(env, { fields });
  pages.push(page);
  page.persistence.mount();
  page.journal.showEvidence(true);
  await settle();
  return Object.assign(page, { env });
}

async function settle(ms = 200): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

const live = (session?: string) =>
  journal.spins.filter((x) => !x.withdrawn && (session === undefined || x.session === session));

function spinsOf(n: number, seed = 7): number[] {
  let x = seed;
  return Array.from({ length: n }, () => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x % 37;
  });
}

describe('entering spins', () => {
  it('writes each spin to the journal before the session takes it, in the order entered', async () => {
    const page = await startPage();
    const seen: number[] = [];
    page.subscribe((s) => {
      if (s.history.length > seen.length) {
        // When the session shows a spin, the journal already holds it.
        expect(live().map((x) => x.number)).toContain(s.history[0]);
        seen.push(s.history[0]);
      }
    });
    const entered = [17, 0, 32, 5];
    const sources = ['clic', 'clavier', 'écran', 'clic'] as const;
    // Entered without waiting: none is dropped, none overtakes another.
    const done = entered.map((n, i) => page.journal.enter(n, sources[i]));
    await Promise.all(done);
    expect(live().map((x) => [x.number, x.source])).toEqual(entered.map((n, i) => [n, sources[i]]));
    expect(page.state.history).toEqual(entered.slice().reverse());
    expect(page.journal.state.held).toBe(4);
  });

  it('keeps a spin the journal could not write in the session, says so, and writes it later', async () => {
    const page = await startPage();
    await page.journal.enter(3, 'clic');
    journal.failWrites = 'disque plein';
    await page.journal.enter(21, 'clic');
    expect(page.state.history).toEqual([21, 3]);
    expect(live().map((x) => x.number)).toEqual([3]);
    expect(page.journal.state.notice?.message).toMatch(
      /^Spin 21 pas encore enregistré.*disque plein/
    );
    expect(page.journal.state.notice?.tone).toBe('error');
    expect(page.journal.state.unsaved).toBe(1);
    journal.failWrites = null;
    await settle(RETRY_MS + 10);
    expect(live().map((x) => x.number)).toEqual([3, 21]);
    expect(page.journal.state.unsaved).toBe(0);
    expect(page.journal.state.notice?.message).toMatch(/en attente enregistrée/);
  });

  it('books the stake, net and result of a spin that was played', async () => {
    const page = await startPage(disk, {
      methods: [method('Douzaine', 'fixed13', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], true)],
      playZero: false,
      playRepetition: false
    });
    await page.journal.enter(5, 'clic');
    await page.journal.enter(30, 'clic');
    const [won, lost] = live();
    expect(won).toMatchObject({ number: 5, result: 'gagné' });
    expect(won.stake! > 0 && won.net! > 0).toBe(true);
    expect(lost).toMatchObject({ number: 30, result: 'perdu', net: -lost.stake! });
  });

  it('writes at the next start a spin the journal refused before the page closed', async () => {
    const page = await startPage();
    await page.journal.enter(3, 'clic');
    journal.failWrites = 'disque plein';
    await page.journal.enter(21, 'clic');
    page.journal.dispose();
    journal.failWrites = null;
    const b = await startPage(diskStorage(disk.copy()));
    expect(b.state.history).toEqual([21, 3]);
    expect(live().map((x) => x.number)).toEqual([3, 21]);
    expect(b.journal.state.held).toBe(2);
  });

  it('writes a spin once when its write was made but its answer lost', async () => {
    const page = await startPage();
    await page.journal.enter(3, 'clic');
    journal.loseReplies = 'Failed to fetch';
    await page.journal.enter(21, 'clic');
    journal.loseReplies = null;
    // The page closes now: the next start finds the spin in the journal and the session.
    const b = await startPage(diskStorage(disk.copy()));
    expect(b.state.history).toEqual([21, 3]);
    expect(b.journal.state.notice).toBeNull();
    expect(b.journal.state.held).toBe(2);
    // The page that stayed open tries again and finds it written.
    await settle(RETRY_MS + 10);
    expect(live().map((x) => x.number)).toEqual([3, 21]);
    expect(page.journal.state.unsaved).toBe(0);
  });

  it('withdraws the undone spin and counts it out', async () => {
    const page = await startPage();
    for (const n of [8, 9, 10]) await page.journal.enter(n, 'clic');
    await page.journal.undo();
    expect(page.state.history).toEqual([9, 8]);
    expect(journal.spins.map((x) => [x.number, x.withdrawn])).toEqual([
      [8, false],
      [9, false],
      [10, true]
    ]);
    expect(page.journal.state.held).toBe(2);
  });

  it('closes the journal session on a reset and a new session; its spins stay', async () => {
    const page = await startPage();
    for (const n of [1, 2, 3]) await page.journal.enter(n, 'clic');
    const first = page.journal.state.session;
    await page.journal.resetSessionCounters();
    expect(page.state.history).toEqual([]);
    const closed = journal.sessions.find((x) => x.session === first)!;
    expect(closed.endedAt).not.toBeNull();
    expect(closed.summary).toMatchObject({ reason: 'reset', spins: 3, tour: 3 });
    expect(live(first)).toHaveLength(3);
    await page.journal.enter(4, 'clic');
    const second = page.journal.state.session;
    expect(second).not.toBe(first);
    await page.journal.startNewSession({
      capitalOrigin: 300,
      stopGain: 10,
      stopLoss: -100,
      chipIndex: 0,
      keepHistory: false
    });
    expect(journal.sessions.find((x) => x.session === second)?.summary).toMatchObject({
      reason: 'new-game',
      spins: 1
    });
    expect(live()).toHaveLength(4);
  });
});

describe('start-up', () => {
  it('brings back the spins the stored state lost, through the session, once', async () => {
    const a = await startPage();
    const spins = spinsOf(40);
    let atDisk: Map<string, string> | null = null;
    for (const [i, n] of spins.entries()) {
      await a.journal.enter(n, 'clic');
      // The web view's storage reached the disk last after spin 32.
      if (i === 31) atDisk = disk.copy();
    }
    const b = await startPage(diskStorage(atDisk!));
    expect(b.state.tour).toBe(40);
    expect(b.state.history).toEqual(spins.slice(-50).reverse());
    expect(b.journal.state.notice?.message).toBe('8 spins récupérés');
    expect(b.journal.state.session).toBe(a.journal.state.session);
    expect(live()).toHaveLength(40);
    // A second restart finds nothing more to bring back.
    const again = diskStorage((b.env.storage as ReturnType<typeof diskStorage>).copy());
    const c = await startPage(again);
    expect(c.state.tour).toBe(40);
    expect(c.journal.state.notice).toBeNull();
  });

  it.each([
    ['no stored state at all', () => new Map<string, string>(), 25],
    [
      'the state reached the disk but not its mark',
      (m: Map<string, string>) => {
        const old = JSON.parse(m.get(JOURNAL_MARK_KEY)!);
        return new Map(
          [...disk.copy()].map(([k, v]) => [k, k === JOURNAL_MARK_KEY ? JSON.stringify(old) : v])
        );
      },
      0
    ],
    [
      'the mark reached the disk but not the state',
      (m: Map<string, string>) => {
        const now = disk.copy();
        return new Map([...m].map(([k, v]) => [k, k === JOURNAL_MARK_KEY ? now.get(k)! : v]));
      },
      5
    ]
  ])('with %s, every spin is there once', async (_, diskAt, recovered) => {
    const a = await startPage();
    const spins = spinsOf(25, 3);
    let at20 = new Map<string, string>();
    for (const [i, n] of spins.entries()) {
      await a.journal.enter(n, 'clic');
      if (i === 19) at20 = disk.copy();
    }
    const b = await startPage(diskStorage(diskAt(at20)));
    expect(b.state.tour).toBe(25);
    expect(b.state.history).toEqual(spins.slice().reverse());
    expect(b.journal.state.notice?.message ?? '').toBe(
      recovered ? `${recovered} spins récupérés` : ''
    );
  });

  it('keeps all 300 spins of an unlimited history across a restart, and exports them', async () => {
    const a = await startPage();
    a.removeHistoryLimit();
    for (const n of spinsOf(300)) await a.journal.enter(n, 'clic');
    expect(a.state.history).toHaveLength(300);
    const b = await startPage(diskStorage(disk.copy()));
    // The stored record keeps its 50 newest; the journal keeps them all, and nothing is entered twice.
    expect(b.state.tour).toBe(300);
    expect(live()).toHaveLength(300);
    const out = await b.journal.exportCsv();
    expect(out).toEqual({ ok: true, message: expect.stringContaining('300 spins') });
    expect(journal.exported.at(-1)?.rows).toBe(300);
  });

  it('shows what the journal reported at open, once', async () => {
    journal.notices = ['Journal endommagé mis de côté sous journal-2026-01-03.sqlite3'];
    const page = await startPage();
    expect(page.journal.state.notice?.message).toBe(journal.notices[0]);
    const at = page.journal.state.notice?.at;
    await page.journal.enter(4, 'clic');
    expect(page.journal.state.notice?.at).toBe(at);
  });
});

describe('evidence', () => {
  it('gives the 150-spin verdict the 50-spin history cannot', async () => {
    const page = await startPage();
    // 150 spins, 17 about 22 % of the time.
    const spins = spinsOf(150, 11).map((n, i) => (i % 9 < 2 ? 17 : n));
    for (const n of spins) await page.journal.enter(n, 'clic');
    await settle();
    expect(page.state.history).toHaveLength(50);
    const e = page.journal.state.evidence!;
    expect(e.spins).toBe(150);
    const shown = biasDisplay(biasStateOf(e).record);
    expect(shown.label).not.toBe('COLLECTE EN COURS');
    expect(shown.hotNumbers[0]?.number).toBe(17);
    // Voisins, tiers and orphelins share the wheel between them.
    const [voisins, tier, orphelins] = sectorLines(e.counts);
    expect(voisins.hits + tier.hits + orphelins.hits).toBe(150);
  });

  it('is asked for soon while shown, once the spins pause while hidden', async () => {
    const page = await startPage();
    page.journal.showEvidence(false);
    const asked = () => journal.calls.filter((c) => c.cmd === 'journal_evidence').length;
    const before = asked();
    for (const n of [1, 2, 3]) await page.journal.enter(n, 'clic');
    await settle();
    expect(asked()).toBe(before);
    await settle(EVIDENCE_HIDDEN_DELAY_MS);
    expect(asked()).toBe(before + 1);
    expect(page.journal.state.evidence?.spins).toBe(3);
    await page.journal.enter(4, 'clic');
    page.journal.showEvidence(true);
    await settle();
    expect(page.journal.state.evidence?.spins).toBe(4);
  });

  it('reads the window the player picked, and remembers it', async () => {
    const page = await startPage();
    for (const n of [1, 2, 3]) await page.journal.enter(n, 'clic');
    await page.journal.resetSessionCounters();
    await page.journal.enter(4, 'clic');
    await settle();
    expect(page.journal.state.window).toBe('all');
    expect(page.journal.state.evidence?.spins).toBe(4);
    page.journal.setWindow('session');
    await settle();
    expect(page.journal.state.evidence?.spins).toBe(1);
    expect(disk.getItem(EVIDENCE_WINDOW_KEY)).toBe('session');
    const b = await startPage(diskStorage(disk.copy()));
    expect(b.journal.state.window).toBe('session');
  });
});

describe('import', () => {
  it('puts the whole file in the journal and the newest spins in the history', async () => {
    const page = await startPage();
    const spins = spinsOf(2000, 5);
    const outcome = await page.journal.importCsv(spins.join('\n'));
    expect(live()).toHaveLength(2000);
    expect(live().every((x) => x.source === 'import')).toBe(true);
    expect(page.state.history).toEqual(spins.slice(-50).reverse());
    expect(outcome.ok).toBe(true);
    expect(outcome.message).toBe(
      "2000 spins importés · l'historique garde les 50 plus récents (limite : 50 spins)"
    );
    // Not brought back at the next start: the session holds them.
    const b = await startPage(diskStorage(disk.copy()));
    expect(b.journal.state.notice).toBeNull();
    expect(b.state.history).toEqual(page.state.history);
  });

  it("reads the journal's own export back, oldest first, its bad lines named", async () => {
    const page = await startPage();
    const file = [
      '\uFEFFDate;Heure;Table;Session;Tour;Numéro;Source;Mise;Net;Résultat',
      '03/01/2027;09:00:01;"Table; du\nsoir";j1;1;17;clic;1,50;-1,50;perdu',
      '03/01/2027;09:00:02;Table principale;j1;2;40;clic;;;',
      '03/01/2027;09:00:03;Table principale;j1;3;0;import;;;',
      ''
    ].join('\n');
    const outcome = await page.journal.importCsv(file);
    expect(live().map((x) => x.number)).toEqual([17, 0]);
    expect(outcome.message).toBe(
      "2 spins importés · 1 ligne ignorée (ligne 4 : « 40 » n'est pas entre 0 et 36)"
    );
  });

  it('takes a file into the journal when the history has no room left', async () => {
    const page = await startPage();
    for (const n of spinsOf(50, 2)) await page.journal.enter(n, 'clic');
    const outcome = await page.journal.importCsv('1\n2\n3');
    expect(outcome.ok).toBe(true);
    expect(outcome.message).toBe(
      "3 spins importés · l'historique est déjà plein (limite : 50 spins)"
    );
    expect(live()).toHaveLength(53);
  });

  it('refuses a duplicate as before, without writing it', async () => {
    const page = await startPage();
    await page.journal.importCsv('1\n2\n3');
    const again = await page.journal.importCsv('1\n2\n3');
    expect(again.duplicate).toBe(true);
    expect(live()).toHaveLength(3);
  });
});

describe('without a journal', () => {
  it('the session works as before and nothing is written beside it', async () => {
    const env = testEnv();
    const page = createLiveSession(env);
    pages.push(page);
    page.persistence.mount();
    await page.journal.enter(12, 'clic');
    expect(page.state.history).toEqual([12]);
    expect(env.storage.getItem(JOURNAL_MARK_KEY)).toBeNull();
    expect(env.storage.getItem(STATE_KEY)).not.toBeNull();
    expect(await page.journal.exportCsv()).toBeNull();
  });
});

describe('alignedCount', () => {
  it.each([
    // history (newest first), journal (newest first), hint → spins held
    [[3, 2, 1], [5, 4, 3, 2, 1], 5, 3],
    // None held also fits (a history kept from before the session): the hint decides.
    [[3, 2, 1], [5, 4, 3, 2, 1], 2, 3],
    [[3, 2, 1], [5, 4, 3, 2, 1], 0, 0],
    [[], [2, 1], 1, 1],
    // Two places fit: the one nearer the hint wins, the larger on a tie.
    [[7], [7, 1, 7], 1, 1],
    [[7], [7, 1, 7], 2, 3],
    [[9], [1, 2], 2, 0]
  ])('%j over %j near %i → %i', (history, j, hint, expected) => {
    expect(alignedCount(history, j, hint)).toBe(expected);
  });
});

describe('playing another table', () => {
  it('sends the spins to the table chosen, keeps it across a restart, and refuses while spins wait', async () => {
    const page = await startPage();
    await page.journal.enter(5, 'clic');
    expect(await page.journal.setTable('Salon 2')).toBeNull();
    await page.journal.enter(17, 'clic');
    await page.journal.enter(0, 'écran');
    expect(live().map((x) => [x.table, x.number])).toEqual([
      ['Table principale', 5],
      ['Salon 2', 17],
      ['Salon 2', 0]
    ]);
    // Undo withdraws the newest spin at the table played.
    await page.journal.undo();
    expect(live().map((x) => x.number)).toEqual([5, 17]);

    // The page remembers the session's table ("Tables" writes it with its choice).
    disk.setItem('halvex_session_table', 'Salon 2');
    const again = await startPage();
    expect(again.journal.state.table).toBe('Salon 2');

    journal.failWrites = 'Journal des spins : disque plein, rien n’a été enregistré.';
    await again.journal.enter(9, 'clic');
    expect(await again.journal.setTable('Salon 3')).toBe(
      "Des spins de « Salon 2 » attendent encore d'être enregistrés : la table reste « Salon 2 »."
    );
    journal.failWrites = null;
    expect(await again.journal.setTable('Salon 3')).toBeNull();
    expect(
      live()
        .map((x) => [x.table, x.number])
        .slice(-1)
    ).toEqual([['Salon 2', 9]]);
  });
});
