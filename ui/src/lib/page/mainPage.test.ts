// The main screen's operations without the component: notices, CSV transfer,
// the key dispatch, the window's life and the actions that erase something.
import { describe, expect, it, vi } from 'vitest';
import { QuickEntry } from '$lib/session/quickEntry';
import type { ImportOptions, ImportOutcome } from '$lib/storage/persistence';
import { createCsvTransfer, UNDO_IMPORT_REFUSED, type ColumnChoice } from './csvTransfer';
import { createKeydown, type PageKey } from './keyboard';
import { createNotices, NOTICE_MS, type PageNotice } from './notices';
import { installWindowLifecycle, type LifecycleWindow } from './windowLifecycle';
import { createSessionActions } from './sessionActions';
import { newSessionDraft } from '$lib/views/newSessionView';
import type { NewSessionOptions } from '$lib/session/lifecycle';
import type { Question } from '$lib/views/confirmView';
import { appSessionForTest } from '$test/appSession';

function fakeTimers() {
  let now = 0;
  const pending = new Map<number, { at: number; run: () => void }>();
  let next = 1;
  return {
    setTimeout: (run: () => void, ms: number) => {
      pending.set(next, { at: now + ms, run });
      return next++;
    },
    clearTimeout: (h: unknown) => void pending.delete(h as number),
    advance(ms: number) {
      now += ms;
      for (const [h, t] of [...pending]) if (t.at <= now) (pending.delete(h), t.run());
    }
  };
}

describe('notices', () => {
  it('go after 8 s unless sticky, and a later one restarts the delay', () => {
    const timers = fakeTimers();
    let shown: PageNotice | null = null;
    const n = createNotices(timers, (x) => (shown = x));
    n.show('a');
    timers.advance(NOTICE_MS - 1);
    n.show('b', 'error');
    timers.advance(NOTICE_MS - 1);
    expect(shown).toEqual({ message: 'b', tone: 'error', action: undefined });
    timers.advance(1);
    expect(shown).toBeNull();
    n.show('placed', 'info', undefined, true);
    timers.advance(10 * NOTICE_MS);
    expect(n.current?.message).toBe('placed');
  });

  it('put information beside the notice shown, an error in its place', () => {
    const n = createNotices(fakeTimers(), () => {});
    n.add('Journal ouvert', 'info');
    expect(n.current?.message).toBe('Journal ouvert');
    n.add('3 spins récupérés', 'info');
    expect(n.current?.message).toBe('Journal ouvert · 3 spins récupérés');
    n.add('Écriture impossible', 'error');
    expect(n.current).toMatchObject({ message: 'Écriture impossible', tone: 'error' });
    n.dismiss();
    n.add('x', 'info');
    expect(n.current?.message).toBe('x');
  });
});

describe('CSV transfer', () => {
  const outcome = (o: Partial<ImportOutcome>): ImportOutcome => ({
    kept: 0,
    read: 0,
    skippedLines: 0,
    message: 'm',
    ok: false,
    duplicate: false,
    ...o
  });
  function setup(outcomes: ImportOutcome[], undo = { can: true, done: true }) {
    const calls: Array<[string, ImportOptions | undefined]> = [];
    let choice: ColumnChoice | null = null;
    const notices = createNotices(fakeTimers(), () => {});
    const t = createCsvTransfer({
      journal: {
        importCsv: async (text, options) => (calls.push([text, options]), outcomes.shift()!),
        exportCsv: async () => null
      },
      persistence: {
        exportHistoryCsv: () => ({ text: 't', fileName: 'f.csv', mime: 'text/csv' }),
        canUndoImport: () => undo.can,
        undoImport: () => undo.done
      },
      notices,
      download: async () => ({ kind: 'failed', error: 'disque plein' }),
      logger: { log: () => {} },
      onchoice: (c) => (choice = c)
    });
    return { t, calls, notices, choice: () => choice };
  }

  it('asks before importing spins already there, and imports them on request', async () => {
    const s = setup([outcome({ duplicate: true, message: 'Déjà importé' }), outcome({ ok: true })]);
    await s.t.runImport('1\n2', { column: 1 });
    expect(s.notices.current?.action?.label).toBe('Importer quand même');
    s.notices.current!.action!.run();
    await vi.waitFor(() => expect(s.calls).toHaveLength(2));
    expect(s.calls[1]).toEqual(['1\n2', { column: 1, allowDuplicate: true }]);
  });

  it('lets the player pick the column of numbers, then imports with it', async () => {
    const columns = [{ index: 0, header: 'A', numbers: 3 }] as never;
    const s = setup([outcome({ columns }), outcome({ ok: true, message: 'Importé' })]);
    await s.t.runImport('a;b');
    expect(s.choice()).toEqual({ text: 'a;b', columns });
    s.t.pickColumn(2);
    expect(s.choice()).toBeNull();
    await vi.waitFor(() => expect(s.notices.current?.message).toBe('Importé'));
    expect(s.calls[1]).toEqual(['a;b', { column: 2 }]);
  });

  it('offers the undo only when the history can take the import back', async () => {
    const s = setup([outcome({ ok: true }), outcome({ ok: true })], { can: true, done: false });
    await s.t.runImport('1');
    expect(s.notices.current?.action?.label).toBe("Annuler l'import");
    s.notices.current!.action!.run();
    expect(s.notices.current).toMatchObject({ message: UNDO_IMPORT_REFUSED, tone: 'error' });
    const none = setup([outcome({ ok: true })], { can: false, done: false });
    await none.t.runImport('1');
    expect(none.notices.current?.action).toBeUndefined();
  });

  it('refuses a file too large before reading it, and says why an export failed', async () => {
    const s = setup([]);
    const arrayBuffer = vi.fn();
    await s.t.importFile({ size: 1e12, arrayBuffer });
    expect(arrayBuffer).not.toHaveBeenCalled();
    expect(s.notices.current?.tone).toBe('error');
    await s.t.exportCsv();
    expect(s.notices.current).toMatchObject({ tone: 'error' });
    expect(s.notices.current?.message).toContain('disque plein');
  });
});

describe('key dispatch', () => {
  function setup(o: { question?: boolean; proposal?: number | null } = {}) {
    const entered: number[] = [];
    const quick = new QuickEntry((n) => entered.push(n));
    const reading = { confirmed: 0, ignored: 0 };
    const keydown = createKeydown({
      quick,
      questionShown: () => o.question ?? false,
      proposal: () => o.proposal ?? null,
      confirmReading: () => void reading.confirmed++,
      ignoreReading: () => void reading.ignored++,
      document: { activeElement: null, hasFocus: () => true },
      onquick: () => {}
    });
    const press = (key: string) => {
      const e: PageKey & { prevented: boolean } = {
        key,
        ctrlKey: false,
        metaKey: false,
        shiftKey: false,
        altKey: false,
        target: null,
        prevented: false,
        preventDefault: () => void (e.prevented = true)
      };
      keydown(e);
      return e.prevented;
    };
    return { quick, press, entered, reading };
  }

  it('enters a number typed after Space, the keys kept from the page', () => {
    const k = setup();
    k.press(' ');
    expect(k.quick.state.open).toBe(true);
    expect([k.press('3'), k.press('Enter')]).toEqual([true, true]);
    k.press(' ');
    expect([k.press('1'), k.press('7')]).toEqual([true, true]);
    expect(k.entered).toEqual([3, 17]);
  });

  it('leaves every key to a question on screen', () => {
    const k = setup({ question: true, proposal: 5 });
    expect(k.press(' ')).toBe(false);
    k.press('Enter');
    expect(k.quick.state.open).toBe(false);
    expect(k.reading).toEqual({ confirmed: 0, ignored: 0 });
  });

  it('confirms a proposed number with Enter and ignores it with Escape', () => {
    const k = setup({ proposal: 5 });
    expect(k.press('Enter')).toBe(true);
    expect(k.press('Escape')).toBe(true);
    expect(k.reading).toEqual({ confirmed: 1, ignored: 1 });
    expect(k.entered).toEqual([]);
  });
});

describe('window lifecycle', () => {
  it('saves the summary and the pending writes before the window closes, and takes its handlers away', async () => {
    const listeners = new Map<string, () => void>();
    const win: LifecycleWindow = {
      addEventListener: (t, l) => void listeners.set(t, l),
      removeEventListener: (t, l) => void (listeners.get(t) === l && listeners.delete(t))
    };
    const order: string[] = [];
    const uninstall = installWindowLifecycle(win, {
      persistence: { flush: () => void order.push('flush') },
      remote: {
        pageUnload: () => void order.push('unload'),
        connectionBack: () => void order.push('online'),
        saveSessionSummary: async (r) => void order.push(`summary:${r}`),
        teardown: async () => void order.push('teardown')
      }
    });
    await win.__quilletBeforeClose!();
    expect(order).toEqual(['flush', 'summary:app-close', 'unload', 'teardown']);
    order.length = 0;
    listeners.get('pagehide')!();
    listeners.get('online')!();
    expect(order).toEqual(['flush', 'unload', 'online']);
    uninstall();
    expect([...listeners.keys()]).toEqual([]);
    expect(win.__quilletBeforeClose).toBeUndefined();
  });
});

describe('actions that erase something', () => {
  function setup(spins: number[]) {
    const session = appSessionForTest();
    session.update((s) => {
      s.history = [...spins];
      s.tour = spins.length;
    });
    const events: string[] = [];
    let question: (Question & { run: () => void }) | null = null;
    let summary: string | null | undefined;
    let started: NewSessionOptions | null = null;
    const draft = { ...newSessionDraft(session.state), capital: '250,5', playZero: true };
    const actions = createSessionActions({
      state: () => session.state,
      persistence: {
        archiveSession: () => {
          events.push('archive');
          return {
            id: 1,
            date: '',
            spins: spins.length,
            profit: 0,
            capitalStart: 300,
            capitalEnd: 300,
            methods: [],
            history: spins
          };
        }
      },
      journal: {
        startNewSession: async (o) => void (events.push('start'), (started = o)),
        resetSessionCounters: async () => void events.push('reset')
      },
      draft: () => draft,
      keepHistory: () => false,
      ask: (q) => (question = q),
      started: (s) => (summary = s)
    });
    return {
      actions,
      events,
      question: () => question,
      summary: () => summary,
      started: () => started
    };
  }

  it('ask first, keep the session in the archive, then start with the panel’s choices', () => {
    const a = setup([5, 17]);
    a.actions.validateNewSession();
    expect(a.events).toEqual([]);
    a.question()!.run();
    expect(a.events).toEqual(['archive', 'start']);
    expect(a.started()).toMatchObject({
      capitalOrigin: '250,5',
      playZero: true,
      keepHistory: false
    });
    expect(a.summary()).toContain('2 spins');
    a.actions.resetCounters();
    a.question()!.run();
    expect(a.events.slice(2)).toEqual(['archive', 'reset']);
  });

  it('start at once, with nothing archived and no summary, when nothing would be lost', () => {
    const a = setup([]);
    a.actions.validateNewSession();
    expect(a.question()).toBeNull();
    expect(a.events).toEqual(['start']);
    expect(a.summary()).toBeNull();
  });
});
