// The "Tables" screen's model: every table of the journal ranked over the
// window of evidence the player picks, asked again while the screen is shown
// (the tables read from the screen keep filling meanwhile).
import type { NativeCaller, Timers, TimerHandle } from '../session/env';
import type { ArgsOf } from '../invoke';
import type { JournalLobbyRanking } from '../records';
import { valueStore } from '../valueStore';
import { tablesScreen, type TablesScreen } from '../views/tablesView';

export type LobbyWindow = 'session' | 'last' | 'all';

/** Spins of the "1 000 derniers" window. */
export const LOBBY_LAST_SPINS = 1000;
/** The ranking is asked again this often while the screen is shown. */
export const TABLES_REFRESH_MS = 2000;

export interface TablesState {
  status: 'loading' | 'ready' | 'error';
  window: LobbyWindow;
  screen: TablesScreen | null;
  /** The native side's French error while the ranking fails. */
  error: string | null;
}

/** The arguments of `journal_rank_tables` for a window; null while there is no session to read. */
export function rankArgs(w: LobbyWindow, session: string): ArgsOf<'journal_rank_tables'> | null {
  if (w === 'session') return session === '' ? null : { window: 'session', session };
  if (w === 'last') return { window: 'last', last: LOBBY_LAST_SPINS };
  return { window: 'all' };
}

/** The screen's lines from the journal's ranking. */
export function screenOf(r: JournalLobbyRanking): TablesScreen {
  return tablesScreen(
    r,
    r.tables.map((t) => ({ name: t.name, lastNumbers: t.lastNumbers, counts: t.counts }))
  );
}

export interface TablesDeps {
  native: NativeCaller;
  timers: Timers;
  /** The journal session the running session writes to ('' before the journal answers). */
  session: () => string;
  refreshMs?: number;
}

export interface TablesModel {
  readonly state: TablesState;
  subscribe(run: (s: TablesState) => void): () => void;
  setWindow(w: LobbyWindow): void;
  refresh(): Promise<void>;
  /** Asks now and then every few seconds until `stop`. */
  start(): void;
  stop(): void;
}

function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

export function createTablesModel(deps: TablesDeps, window: LobbyWindow): TablesModel {
  const store = valueStore<TablesState>({ status: 'loading', window, screen: null, error: null });
  const refreshMs = deps.refreshMs ?? TABLES_REFRESH_MS;
  let timer: TimerHandle | null = null;
  let running = false;
  let generation = 0;
  let ticket = 0;

  async function refresh(): Promise<void> {
    const mine = ++ticket;
    const w = store.get().window;
    const args = rankArgs(w, deps.session());
    if (args === null) {
      store.set({
        ...store.get(),
        status: 'error',
        error: "La session n'est pas encore ouverte dans le journal."
      });
      return;
    }
    try {
      const r = await deps.native('journal_rank_tables', args);
      if (mine !== ticket) return;
      if (!r || !Array.isArray(r.tables)) throw new Error('réponse inattendue du journal');
      store.set({ ...store.get(), status: 'ready', screen: screenOf(r), error: null });
    } catch (err) {
      if (mine !== ticket) return;
      store.set({ ...store.get(), status: 'error', error: errorText(err) });
    }
  }

  // One timer per run of the screen: a stop ends its chain.
  function schedule(run: number): void {
    if (!running || run !== generation) return;
    timer = deps.timers.setTimeout(() => {
      timer = null;
      void refresh().finally(() => schedule(run));
    }, refreshMs);
  }

  return {
    get state() {
      return store.get();
    },
    subscribe: store.subscribe,
    setWindow(w) {
      if (w === store.get().window) return;
      store.set({ ...store.get(), window: w, status: 'loading' });
      void refresh();
    },
    refresh,
    start() {
      if (running) return;
      running = true;
      const run = ++generation;
      void refresh().finally(() => schedule(run));
    },
    stop() {
      running = false;
      generation++;
      ticket++;
      if (timer !== null) deps.timers.clearTimeout(timer);
      timer = null;
    }
  };
}
