import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSession, type Session } from '../session/session';
import type { KeyValueStorage } from '../session/env';
import type { SessionFields } from '../session/types';
import { method, testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import { installPersistence, type Persistence, type PersistenceHooks } from './persistence';
import { LAST_RESET_TIME_KEY, SESSIONS_KEY, STATE_CORRUPT_KEY, STATE_KEY } from './keys';
import { listCopies, type AsideKind } from './aside';
import { RECORD_CHECKS } from './recordChecks';
import { ARCHIVE_MAX } from './archive';
import { createLiveSession } from '../live';

const START = Date.UTC(2025, 2, 14, 9, 5);
let env: TestEnv;
beforeEach(() => {
  useFakeClock(START);
  env = testEnv();
});
afterEach(() => vi.useRealTimers());

function catalogue() {
  return [
    method('Quillet AI', 'fixedAI', [], false),
    method('SNIPER', 'sniperAI', [], false),
    method('Douzaine Or', 'fixed13', [1, 2, 3], false),
    method('Suiveuse Pro', 'suiveusePro', [], false)
  ];
}

/** A page: a session over `env` with persistence installed (not yet mounted). */
function page(fields: Partial<SessionFields> = {}, hooks: Partial<PersistenceHooks> = {}) {
  const session = createSession(env, { fields: { methods: catalogue(), ...fields } });
  const persistence = installPersistence(session, env, hooks);
  return { session, persistence };
}

/** The texts set aside as copies of `key`, oldest first. */
function aside(key = STATE_KEY, kind: AsideKind = 'corrupt'): (string | null)[] {
  return listCopies(env.storage, key, kind).map((c) => env.storage.getItem(c.copyKey));
}
/** Exactly these texts are set aside (compared as a boolean: a failure must not print megabytes). */
const asideAre = (texts: string[], key = STATE_KEY) =>
  JSON.stringify(aside(key)) === JSON.stringify(texts);

function stored(): Record<string, unknown> | null {
  const text = env.storage.getItem(STATE_KEY);
  return text === null ? null : JSON.parse(text);
}

function enable(session: Session, name: string) {
  session.update((s) => {
    s.methods.find((m) => m.name === name)!.enabled = true;
    s.methodsRevision += 1;
  });
}

describe('saving and loading', () => {
  it('a restart finds the session as it was left', () => {
    const a = page();
    a.persistence.mount();
    enable(a.session, 'Douzaine Or');
    for (const n of [17, 2, 32]) a.session.onNumber(n);
    a.session.update((s) => {
      s.capitalCurrent = 287.5;
      s.chipIndex = 3;
    });
    a.session.onNumber(5); // the capital change is saved with the next spin

    const b = page();
    expect(b.session.state.history).toEqual([]);
    b.persistence.mount();
    expect(b.session.stateLoaded).toBe(true);
    expect(b.session.state).toMatchObject({
      history: [5, 32, 2, 17],
      tour: 4,
      lastSpun: 5,
      capitalCurrent: 287.5,
      chipIndex: 3
    });
    expect(b.session.state.methods.find((m) => m.name === 'Douzaine Or')?.enabled).toBe(true);
  });

  it('saves on history, method and variant changes, not on other changes', () => {
    const { session, persistence } = page();
    persistence.mount();
    const writes = vi.spyOn(env.storage, 'setItem');
    session.update((s) => void (s.chipIndex = 2));
    expect(writes).not.toHaveBeenCalled();
    session.update((s) => void (s.rouletteType = 'lightning'));
    session.onNumber(7);
    enable(session, 'SNIPER');
    expect(writes.mock.calls.filter(([k]) => k === STATE_KEY)).toHaveLength(3);
  });

  it.each([
    { name: 'undo', act: (p: ReturnType<typeof page>) => p.session.undoLastSpin() },
    { name: 'a spin', act: (p: ReturnType<typeof page>) => p.session.onNumber(9) },
    { name: 'the pause button', act: (p: ReturnType<typeof page>) => p.persistence.saveState() },
    { name: 'a method change', act: (p: ReturnType<typeof page>) => enable(p.session, 'SNIPER') }
  ])('$name before the start-up load writes nothing', ({ act }) => {
    const original = JSON.stringify({ history: [4, 5, 6], tour: 3, capitalCurrent: 120 });
    env.storage.setItem(STATE_KEY, original);
    const p = page({ history: [1, 2], tour: 2 });
    act(p);
    expect(env.storage.getItem(STATE_KEY)).toBe(original);
    p.persistence.mount();
    expect(p.session.state).toMatchObject({ history: [4, 5, 6], tour: 3, capitalCurrent: 120 });
  });

  it('with no stored record the session keeps its defaults and the first change saves them', () => {
    const { session, persistence } = page();
    persistence.mount();
    expect(session.stateLoaded).toBe(true);
    expect(stored()).toBeNull();
    session.onNumber(0);
    expect(stored()).toMatchObject({ history: [0], tour: 1, capitalOrigin: 300 });
  });

  it('loads only once per page, however often the screen is mounted', () => {
    env.storage.setItem(STATE_KEY, JSON.stringify({ history: [3], tour: 1 }));
    const { session, persistence } = page();
    persistence.mount();
    session.onNumber(8);
    env.storage.setItem(STATE_KEY, JSON.stringify({ history: [], tour: 0 }));
    persistence.mount();
    expect(session.state.history).toEqual([8, 3]);
  });

  it('keeps the values of the open new-session panel when the state loads', () => {
    env.storage.setItem(
      STATE_KEY,
      JSON.stringify({ capitalOrigin: 100, stopGain: 5, chipIndex: 1 })
    );
    const { session, persistence } = page({ capitalOrigin: 450, stopGain: 30, chipIndex: 4 });
    persistence.setNewSessionPanelOpen(true);
    persistence.mount();
    expect(session.state).toMatchObject({ capitalOrigin: 450, stopGain: 30, chipIndex: 4 });
  });
});

describe('start-up order', () => {
  it('reset time, SNIPER memory, archive; then calibration, then the state', () => {
    const events: string[] = [];
    const raw = env.storage;
    env.storage = {
      getItem: (k) => (events.push(`read ${k}`), raw.getItem(k)),
      setItem: (k, v) => raw.setItem(k, v),
      removeItem: (k) => raw.removeItem(k)
    } satisfies KeyValueStorage;
    raw.setItem(LAST_RESET_TIME_KEY, String(START - 1000));
    const { session, persistence } = page(
      {},
      {
        loadSniperMemory: () => void events.push('sniper memory'),
        loadCalibration: () => void events.push('calibration')
      }
    );
    // The other subsystems' records are checked before their owners read them.
    expect(events).toEqual([
      `read ${LAST_RESET_TIME_KEY}`,
      ...RECORD_CHECKS.map((c) => `read ${c.key}`),
      'sniper memory',
      `read ${SESSIONS_KEY}`
    ]);
    expect(persistence.state.lastResetTime).toBe(START - 1000);
    expect(env.lines).toContain(
      `[Quillet] Loaded lastResetTime from localStorage: ${new Date(START - 1000).toISOString()}`
    );
    expect(session.stateLoaded).toBe(false);
    persistence.mount();
    expect(events.slice(RECORD_CHECKS.length + 3)).toEqual(['calibration', `read ${STATE_KEY}`]);
    expect(session.stateLoaded).toBe(true);
  });

  it('a throwing hook is logged and the start-up goes on', () => {
    const { session, persistence } = page(
      {},
      {
        loadCalibration: () => {
          throw new Error('no calibration');
        }
      }
    );
    persistence.mount();
    expect(session.stateLoaded).toBe(true);
    expect(env.lines.some((l) => l.startsWith('[Persistence] loadCalibration:'))).toBe(true);
  });

  it('the Suiveuse Pro chips catch up once, 50 ms after the first load', () => {
    const record = {
      tour: 9,
      trackedNumbers: [{ n: 4, chips: 1, tour: 1 }],
      methods: [method('Suiveuse Pro (old name)', 'suiveusePro', [], true)]
    };
    env.storage.setItem(STATE_KEY, JSON.stringify(record));
    const live = createLiveSession(env);
    live.persistence.mount();
    const chips = () => live.state.trackedNumbers[0].chips;
    expect(env.lines).toContain('[Init] Updating Suiveuse chips on load, tour: 9 tracked: 1');
    vi.advanceTimersByTime(49);
    expect(chips()).toBe(1);
    vi.advanceTimersByTime(1);
    expect(chips()).toBe(2); // 1 + floor((9 - 1) / 5)
    live.persistence.applyState(record);
    live.persistence.mount();
    vi.advanceTimersByTime(100);
    expect(env.lines.filter((l) => l.startsWith('[Init] Updating Suiveuse chips'))).toHaveLength(1);
  });
});

describe('corrupt records', () => {
  const wrongTypes = JSON.stringify({
    history: [3, 99, 'x', 12],
    tour: -4,
    chipIndex: 12,
    methods: 'Douzaine Or',
    capitalCurrent: 'beaucoup',
    paused: 'yes'
  });
  const huge = JSON.stringify({
    history: Array.from({ length: 200_000 }, (_, i) => i % 40),
    trackedNumbers: Array.from({ length: 50_000 }, (_, i) => ({ n: i % 37 })),
    methods: Array.from({ length: 10_000 }, (_, i) => ({
      name: `M${i}`,
      kind: 'fixed13',
      fromFirebase: true
    }))
  });
  it.each([
    { name: 'not JSON', text: '{"history": [1, 2', applied: false, check: {} },
    { name: 'a number', text: '42', applied: false, check: {} },
    { name: 'a list', text: '[1,2,3]', applied: false, check: {} },
    { name: 'null', text: 'null', applied: false, check: {} },
    {
      name: 'wrong types',
      text: wrongTypes,
      applied: true,
      check: { history: [3, 12], tour: 0, chipIndex: 0, capitalCurrent: 300, paused: false }
    },
    { name: 'huge arrays', text: huge, applied: true, check: { tour: 0 } }
  ])('$name: applied safely, the original kept', ({ text, applied, check }) => {
    env.storage.setItem(STATE_KEY, text);
    const { session, persistence } = page();
    persistence.mount();
    expect(session.stateLoaded).toBe(true);
    expect(asideAre([text])).toBe(true);
    expect(session.state).toMatchObject(check);
    expect(session.state.history.length).toBeLessThanOrEqual(500);
    expect(session.state.trackedNumbers.length).toBeLessThanOrEqual(37);
    expect(session.state.methods.length).toBeLessThanOrEqual(4 + 2000);
    expect(session.state.methods.slice(0, 4).map((m) => m.name)).toEqual(
      catalogue().map((m) => m.name)
    );
    expect(env.lines.some((l) => l.startsWith('Error loading from localStorage:'))).toBe(!applied);
    // The next save replaces the record; the copy stays.
    session.onNumber(1);
    expect(stored()?.history).toEqual(session.state.history.slice(0, 50));
    expect(asideAre([text])).toBe(true);
    // What was saved loads again without a problem: the copy is not replaced.
    page().persistence.mount();
    expect(asideAre([text])).toBe(true);
  });

  it('a sound record leaves no copy', () => {
    env.storage.setItem(STATE_KEY, JSON.stringify({ history: [1], tour: 1 }));
    const { persistence } = page();
    persistence.mount();
    expect(aside()).toEqual([]);
    expect(persistence.state.storageNotice).toBeNull();
  });

  it('an unreadable storage is logged, not thrown', () => {
    env.storage.getItem = () => {
      throw new Error('SecurityError');
    };
    const { session, persistence } = page();
    expect(() => persistence.mount()).not.toThrow();
    expect(session.stateLoaded).toBe(true);
  });

  it('the player is told what was set aside and how to get it back', () => {
    const text = JSON.stringify({ history: Array(10).fill(7), capitalCurrent: 512.5 }).slice(0, -9);
    env.storage.setItem(STATE_KEY, text);
    const { session, persistence } = page();
    persistence.mount();
    expect(session.state.history).toEqual([]);
    expect(persistence.state.storageNotice).toMatchObject({
      tone: 'info',
      message:
        'Enregistrement illisible mis de côté : la session en cours (l’application continue sans ce qui était illisible). ' +
        'Pour les récupérer : Réglages (⚙) › « Copies mises de côté » › Télécharger.'
    });
    expect(persistence.state.setAside).toEqual([
      { key: STATE_KEY, kind: 'corrupt', copyKey: listCopies(env.storage)[0].copyKey, at: START }
    ]);
  });

  it('a second damaged load keeps the first copy; the newest three are kept, the same text once', () => {
    const damaged = ['{"history": [1', '{"history": [2', '{"history": [3', '{"history": [4'];
    for (const text of [damaged[0], damaged[0], ...damaged.slice(1)]) {
      env.storage.setItem(STATE_KEY, text);
      page().persistence.mount();
      vi.advanceTimersByTime(60_000);
      if (text === damaged[1]) expect(aside()).toEqual(damaged.slice(0, 2));
    }
    expect(aside()).toEqual(damaged.slice(1));
    expect(listCopies(env.storage).map((c) => c.copyKey)).toEqual([
      'halvex_state_corrupt_2025-03-14T09:07:00.000Z',
      'halvex_state_corrupt_2025-03-14T09:08:00.000Z',
      'halvex_state_corrupt_2025-03-14T09:09:00.000Z'
    ]);
  });
});

describe('the other records, read when the page is created', () => {
  // The whole page: the remote layer's records are checked too.
  const livePage = () => createLiveSession(env, { fields: { methods: catalogue() } });

  it.each([
    ['sniperV4', '{"modeWeights": {"repeat": 1.2'],
    ['sniperMemory', '[1, 2]'],
    ['halvex_calibration', '{"chips": {"1": {"x": 10, "y": "a"}}, "numbers": {}}'],
    ['halvex_calibration', 'null'],
    ['ql_daily_gain_pct', 'huit'],
    ['ql_daily_loss_pct', ''],
    ['halvex_pending_pnl', '[{"uid": "u1", "value": -0.3, "ts": 1}, {"uid": "u1", "value": "x"}]'],
    ['halvex_pending_pnl', '{"uid": "u1"'],
    ['halvex_last_reset_time', 'hier']
  ])('an unreadable "%s" (%s) is set aside and named to the player', (key, text) => {
    env.storage.setItem(key, text);
    const { persistence } = livePage();
    expect(aside(key)).toEqual([text]);
    expect(persistence.state.storageNotice?.message).toMatch(
      /^Enregistrement illisible mis de côté : .+ \(l’application continue sans ce qui était illisible\)\. Pour les récupérer : Réglages/
    );
    expect(env.storage.getItem(key)).toBe(text);
  });

  it('sound records leave no copy; several damaged ones are named in one notice', () => {
    const sound: [string, string][] = [
      ['sniperV4', '{"modeWeights": {"repeat": 1.2}}'],
      ['halvex_calibration', '{"chips": {"1": {"x": 10, "y": 20}}, "numbers": {}}'],
      ['ql_daily_gain_pct', '12'],
      ['halvex_pending_pnl', '[{"uid": "u1", "value": -0.3, "ts": 1}]'],
      ['halvex_last_reset_time', String(START - 5)]
    ];
    for (const [k, v] of sound) env.storage.setItem(k, v);
    expect(livePage().persistence.state.storageNotice).toBeNull();
    expect(listCopies(env.storage)).toEqual([]);
    env.storage.setItem('sniperV4', '{');
    env.storage.setItem('ql_daily_loss_pct', 'x');
    env.storage.setItem(SESSIONS_KEY, '{oops');
    expect(livePage().persistence.state.storageNotice?.message).toMatch(
      /^Enregistrements illisibles mis de côté : la mémoire du SNIPER, la limite de perte du jour, l’archive des sessions \(/
    );
  });
});

describe('its part of a new session', () => {
  const options = { capitalOrigin: 300, stopGain: 0, stopLoss: -80, chipIndex: 0 };

  it('a second new session within 30 s holds the guard a full 30 s again', () => {
    const { session, persistence } = page();
    persistence.mount();
    session.startNewSession({ ...options, keepHistory: false });
    vi.advanceTimersByTime(20_000);
    session.startNewSession({ ...options, keepHistory: false });
    vi.advanceTimersByTime(15_000);
    expect(persistence.state.manualResetGuard).toBe(true);
    vi.advanceTimersByTime(15_000);
    expect(persistence.state.manualResetGuard).toBe(false);
  });

  it('a new session has a new id and start; the counter reset keeps them', () => {
    const { session, persistence } = page();
    persistence.mount();
    const first = persistence.state.sessionId;
    vi.advanceTimersByTime(1000);
    session.resetSessionCounters();
    expect(persistence.state.sessionId).toBe(first);
    session.startNewSession({ ...options, keepHistory: true });
    expect(persistence.state.sessionId).not.toBe(first);
    expect(persistence.state.sessionStartTime).toBe(START + 1000);
    expect(stored()).toMatchObject({ sessionId: persistence.state.sessionId });
  });
});

describe('archive', () => {
  it('keeps the 20 newest entries, which survive a restart', () => {
    const a = page({ history: [3, 2, 1], capitalOrigin: 300, capitalCurrent: 310 });
    a.persistence.mount();
    enable(a.session, 'Douzaine Or');
    for (let i = 0; i < ARCHIVE_MAX + 1; i++) {
      vi.advanceTimersByTime(1000);
      a.persistence.archiveSession();
    }
    const list = a.persistence.state.sessionArchive;
    expect(list).toHaveLength(ARCHIVE_MAX);
    expect(list[0]).toMatchObject({
      id: START + 21_000,
      date: new Date(START + 21_000).toISOString(),
      spins: 3,
      capitalStart: 300,
      capitalEnd: 310,
      methods: ['Douzaine Or'],
      history: [3, 2, 1]
    });
    expect(list.at(-1)?.id).toBe(START + 2000); // the first save dropped

    const b = page();
    expect(b.persistence.state.sessionArchive).toEqual(list);
    b.persistence.archiveSession();
    expect(JSON.parse(env.storage.getItem(SESSIONS_KEY)!)).toHaveLength(ARCHIVE_MAX);
    expect(b.persistence.state.sessionArchive[1]).toEqual(list[0]);
  });

  it('an entry that is not a usable date is left out and kept aside; the good ones stay', () => {
    const good = Array.from({ length: 19 }, (_, i) => ({
      id: START - (i + 1) * 60_000,
      spins: i,
      profit: 1
    }));
    const bad = { id: 8640000000000001, spins: 3, profit: 2 };
    const text = JSON.stringify([good[0], bad, ...good.slice(1), { ...good[2] }]);
    env.storage.setItem(SESSIONS_KEY, text);
    const { persistence } = page();
    expect(persistence.state.sessionArchive.map((e) => e.id)).toEqual(good.map((e) => e.id));
    expect(aside(SESSIONS_KEY)).toEqual([text]);
    persistence.archiveSession();
    persistence.archiveSession(); // same millisecond: a second key
    const saved = JSON.parse(env.storage.getItem(SESSIONS_KEY)!) as { id: number }[];
    expect(saved).toHaveLength(ARCHIVE_MAX);
    expect(saved.slice(0, 2).map((e) => e.id)).toEqual([START + 1, START]);
    expect(saved.slice(2)).toMatchObject(good.slice(0, 18).map(({ id }) => ({ id })));
  });

  it('an unreadable list gives an empty archive and is kept aside', () => {
    env.storage.setItem(SESSIONS_KEY, '{oops');
    const { persistence } = page();
    expect(persistence.state.sessionArchive).toEqual([]);
    expect(aside(SESSIONS_KEY)).toEqual(['{oops']);
  });
});

describe('a full local storage', () => {
  /** A local storage that refuses a write beyond `limit` characters in all. */
  function quotaStorage(limit: number): KeyValueStorage {
    const data = new Map<string, string>();
    const used = () => [...data].reduce((n, [k, v]) => n + k.length + v.length, 0);
    return {
      getItem: (k) => data.get(k) ?? null,
      setItem(k, v) {
        const after =
          used() - (data.has(k) ? k.length + data.get(k)!.length : 0) + k.length + v.length;
        if (after > limit) throw new DOMException('quota exceeded', 'QuotaExceededError');
        data.set(k, v);
      },
      removeItem: (k) => void data.delete(k),
      key: (i) => [...data.keys()][i] ?? null,
      get length() {
        return data.size;
      }
    };
  }
  const notice = (p: Persistence) => p.state.storageNotice;

  it('gives up the old copies, backups before damaged records, saves every spin and tells the player', () => {
    env.storage = quotaStorage(20_000);
    env.storage.setItem(STATE_CORRUPT_KEY, 'x'.repeat(6000));
    env.storage.setItem('halvex_state_backup', 'y'.repeat(6000));
    env.storage.setItem('halvex_state_backup_2025-06-01T10:00:00.000Z', 'z'.repeat(6000));
    const a = page();
    a.persistence.mount();
    for (let i = 0; i < 30; i++) a.session.onNumber(i % 37);
    expect(notice(a.persistence)).toMatchObject({
      tone: 'info',
      message: expect.stringMatching(/^Stockage local plein : \d ancienne/)
    });
    // The oldest backup went; the damaged record is kept.
    expect(listCopies(env.storage).map((c) => c.copyKey)).toEqual([
      STATE_CORRUPT_KEY,
      'halvex_state_backup_2025-06-01T10:00:00.000Z'
    ]);

    const b = page();
    b.persistence.mount();
    expect(b.session.state.tour).toBe(30);
  });

  it('a damaged record that cannot be set aside is named to the player as not kept', () => {
    env.storage = quotaStorage(3_000);
    env.storage.setItem('other_page', 'z'.repeat(1_500));
    env.storage.setItem(STATE_KEY, '{"history": [1, 2, ' + '3, '.repeat(400));
    const { persistence } = page();
    persistence.mount();
    expect(listCopies(env.storage)).toEqual([]);
    expect(notice(persistence)).toMatchObject({
      tone: 'error',
      message: expect.stringMatching(
        /^Stockage local plein : impossible de mettre de côté la session en cours\. Exportez/
      )
    });
    expect(persistence.state.setAside).toMatchObject([{ key: STATE_KEY, copyKey: null }]);
  });

  it('says what it could not save, leaves what is not its own, and says when saving works again', () => {
    env.storage = quotaStorage(12_000);
    env.storage.setItem('other_page', 'z'.repeat(11_000));
    const a = page();
    a.persistence.mount();
    a.session.onNumber(4);
    const before = notice(a.persistence);
    for (let i = 0; i < 29; i++) a.session.onNumber(i % 37);
    expect(notice(a.persistence)).toMatchObject({ tone: 'error' });
    expect(notice(a.persistence)!.message).toMatch(
      /^Stockage local plein : la session en cours \(\d+ spins non enregistrés\) n’a pas pu être enregistrée\./
    );
    expect(notice(a.persistence)).not.toEqual(before);
    expect(env.storage.getItem('other_page')).not.toBeNull();
    env.storage.removeItem('other_page');
    a.session.onNumber(5);
    expect(notice(a.persistence)).toMatchObject({
      tone: 'info',
      message: 'Stockage local : la session est de nouveau enregistrée.'
    });
    expect(stored()!.tour).toBe(31);
  });
});

describe('CSV import into the session', () => {
  it('puts the spins behind the history and saves', () => {
    const { session, persistence } = page();
    persistence.mount();
    const outcome = persistence.importCsv('5\n17\n32\n');
    expect(outcome).toMatchObject({ kept: 3, read: 3, ok: true, message: '3 spins importés' });
    expect(session.state).toMatchObject({ history: [32, 17, 5], tour: 0, lastSpun: 32 });
    expect(stored()?.history).toEqual([32, 17, 5]);
    session.onNumber(8);
    expect(session.state.history).toEqual([8, 32, 17, 5]);
    persistence.importCsv('1;2');
    expect(session.state.history).toEqual([8, 32, 17, 5, 2, 1]);
    expect(session.state.lastSpun).toBe(8);
  });

  it('the same history imported twice is only doubled once the player says so', () => {
    const { session, persistence } = page();
    persistence.mount();
    persistence.importCsv('5\n17\n32\n');
    const again = persistence.importCsv('5\n17\n32\n');
    expect(again).toMatchObject({
      duplicate: true,
      ok: false,
      kept: 0,
      message: "Ces 3 spins sont déjà dans l'historique : les importer une seconde fois ?"
    });
    expect(session.state.history).toEqual([32, 17, 5]);
    expect(persistence.importCsv('5\n17\n32\n', { allowDuplicate: true })).toMatchObject({
      kept: 3,
      duplicate: false
    });
    expect(session.state.history).toEqual([32, 17, 5, 32, 17, 5]);
  });

  it('an import can be taken back until the history changes again', () => {
    const { session, persistence } = page({ history: [4], tour: 1, lastSpun: 4 });
    persistence.mount();
    persistence.importCsv('1\n2');
    expect(persistence.canUndoImport()).toBe(true);
    expect(persistence.undoImport()).toBe(true);
    expect(session.state).toMatchObject({ history: [4], lastSpun: 4 });
    expect(stored()?.history).toEqual([4]);
    expect(persistence.canUndoImport()).toBe(false);

    persistence.importCsv('1\n2');
    session.onNumber(9);
    expect(persistence.canUndoImport()).toBe(false);
    expect(persistence.undoImport()).toBe(false);
    expect(session.state.history).toEqual([9, 4, 2, 1]);
  });

  it('a file without valid numbers changes nothing', () => {
    const { session, persistence } = page({ history: [4], tour: 1 });
    persistence.mount();
    const outcome = persistence.importCsv('abc\nxyz 99\n');
    expect(outcome.ok).toBe(false);
    expect(session.state.history).toEqual([4]);
  });
});
