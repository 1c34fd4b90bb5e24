// The spin journal under the live session. Every spin entered (click,
// keyboard, screen reading, import) is written to the journal first, then
// goes through the session as before; at start-up the spins the journal holds
// beyond the stored state are entered again; undo withdraws the spin; a reset
// of the counters or a new session closes the journal session (its spins
// stay). Without a journal in the environment (the headless replay) every
// operation goes straight to the session and nothing else happens.
import { valueStore } from '../valueStore';
import { withTimeout } from '../invoke';
import type { JournalEvidence, JournalSession, JournalSource } from '../records';
import type { SessionEnv } from '../session/env';
import type { Session } from '../session/session';
import type { ImportOptions, ImportOutcome, Persistence } from '../storage/persistence';
import type { NewSessionOptions } from '../session/lifecycle';
import { alreadyInHistory, importMessage, parseSpinsCsv, planImport } from '../storage/csv';
import { isSpinNumber } from '../wheel';
import { DEFAULT_TABLE, IMPORT_MAX_SPINS, READ_MAX, type JournalPort } from './port';
import {
  heldCount,
  markMatches,
  readMark,
  writeMark,
  type JournalMark,
  type StoredView
} from './mark';
import { evidenceArgs, readWindow, writeWindow, type EvidenceWindow } from './evidence';
import { journalExportAsList } from './csv';
import { readSessionTable } from '../lobby/sessionTable';

/** A journal that has not answered in this long is taken as absent (start-up) or failed (a write). */
export const JOURNAL_TIMEOUT_MS = 10_000;
/** An import of up to a million spins is given this long. */
export const IMPORT_TIMEOUT_MS = 120_000;
/** Spins not yet written are tried again this long after a failure (and with every new spin). */
export const RETRY_MS = 10_000;
/** The evidence is asked again this long after the journal's last change (while it is shown). */
export const EVIDENCE_DELAY_MS = 150;
/** ... and this long while it is hidden (the house-edge line alone reads it then). */
export const EVIDENCE_HIDDEN_DELAY_MS = 2000;

export interface JournalNotice {
  message: string;
  tone: 'info' | 'error';
  at: number;
}

export interface JournalState {
  /** A journal answers; false without one (the spins then live in the session alone). */
  active: boolean;
  /** The start-up check is done: spins are written as they come. */
  ready: boolean;
  table: string;
  /** The journal session the spins go to. */
  session: string;
  /** Spins of that session the running session holds. */
  held: number;
  /** Spins entered but not yet written (disk full, read-only folder...). */
  unsaved: number;
  window: EvidenceWindow;
  evidence: JournalEvidence | null;
  /** The latest thing the player must read; a new `at` is a new notice. */
  notice: JournalNotice | null;
}

export interface JournalExport {
  ok: boolean;
  message: string;
}

export interface JournalControls {
  readonly state: JournalState;
  subscribe(run: (s: JournalState) => void): () => void;
  /** Enters a spin: written to the journal first, then through the session. */
  enter(spin: number, source: JournalSource): Promise<void>;
  /** The session's undo, and the spin withdrawn in the journal. */
  undo(): Promise<void>;
  /** "Réinitialiser les compteurs": the journal session is closed with its summary. */
  resetSessionCounters(): Promise<void>;
  /** "Valider & démarrer": the journal session is closed with its summary. */
  startNewSession(options: NewSessionOptions): Promise<void>;
  /** The whole file into the journal; the history fills from its newest spins as before. */
  importCsv(text: string, options?: ImportOptions): Promise<ImportOutcome>;
  /** The whole journal to a CSV file; null without a journal (the history's own export then). */
  exportCsv(): Promise<JournalExport | null>;
  setWindow(w: EvidenceWindow): void;
  /**
   * "Jouer cette table": the spins go to `table` from now on (the session
   * keeps its journal session); null, or the French reason it stays.
   */
  setTable(table: string): Promise<string | null>;
  /**
   * The evidence is shown (the "Analyse" panel is open): it is asked for now
   * and soon after every change; while hidden, only once the spins pause.
   */
  showEvidence(shown: boolean): void;
  refreshEvidence(): Promise<void>;
  dispose(): void;
}

interface PendingSpin {
  number: number;
  source: JournalSource;
  enteredAt: number;
  session: string;
  /** The journal's id once written. */
  id?: number;
  /** A write was tried and not confirmed: it may have reached the journal all the same. */
  tried?: boolean;
}

/** How many of the session's newest journal spins are looked through for an unconfirmed write. */
const LANDED_LOOKUP = 50;

interface HeldSpin {
  id: number;
  number: number;
}

function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** A journal session id: the start time and a short random tail. */
export function newJournalSessionId(now: number, random: () => number): string {
  const tail = Math.floor(random() * 36 ** 4)
    .toString(36)
    .padStart(4, '0');
  return `j${Math.max(0, Math.floor(now)).toString(36)}${tail}`;
}

/** The open session of the table to carry on: the mark's, else the newest open one. */
export function sessionToResume(
  sessions: readonly JournalSession[],
  table: string,
  mark: JournalMark | null
): string | null {
  const open = sessions.filter((x) => x.table === table && x.endedAt === null);
  if (mark && open.some((x) => x.session === mark.session)) return mark.session;
  let newest: JournalSession | null = null;
  for (const x of open) if (!newest || x.startedAt > newest.startedAt) newest = x;
  return newest?.session ?? null;
}

export function installJournal(
  session: Session,
  env: SessionEnv,
  persistence: Persistence
): JournalControls {
  const port: JournalPort | null = env.journal ?? null;
  const { logger, storage } = env;
  const store = valueStore<JournalState>({
    active: false,
    ready: port === null,
    table: port ? readSessionTable(storage) : DEFAULT_TABLE,
    session: '',
    held: 0,
    unsaved: 0,
    window: port ? readWindow(storage) : 'all',
    evidence: null,
    notice: null
  });
  const s = session.state;

  let active = false;
  let ready = false;
  let sessionId = '';
  let held = 0;
  let heldSpins: HeldSpin[] = [];
  const pending: PendingSpin[] = [];
  const withdrawals: number[] = [];
  let retryTimer: unknown = null;
  let evidenceTimer: unknown = null;
  let evidenceTicket = 0;
  let lastMark = '';
  let disposed = false;
  let evidenceShown = false;
  let evidenceStale = true;

  const publish = (patch: Partial<JournalState> = {}) =>
    store.set({
      ...store.get(),
      active,
      ready,
      session: sessionId,
      held,
      unsaved: pending.length,
      ...patch
    });
  const tell = (message: string, tone: JournalNotice['tone']) => {
    logger.log('[JOURNAL]', message);
    publish({ notice: { message, tone, at: env.now() } });
  };

  const call = <T>(p: Promise<T>, what: string, ms = JOURNAL_TIMEOUT_MS) =>
    withTimeout(p, ms, what, env.timers);

  // One operation at a time, in the order they were asked for: a spin is in
  // the journal before the next one is written, and before the session sees it.
  let queue: Promise<unknown> = Promise.resolve();
  function enqueue<T>(task: () => Promise<T> | T): Promise<T> {
    const run = queue.then(task);
    queue = run.catch((err) => logger.error('[JOURNAL] Erreur:', err));
    return run;
  }

  /** Settles once everything asked for so far is done. */
  const idle = (): Promise<void> => queue.then(() => undefined);

  function syncMark(): void {
    if (!active || !ready || disposed) return;
    const mark: JournalMark = {
      session: sessionId,
      spins: held,
      revision: persistence.state.revision,
      savedAt: persistence.state.savedAt
    };
    const unsaved = pending
      .filter((p) => p.session === sessionId)
      .map(({ number, source, enteredAt }) => ({ number, source, enteredAt }));
    if (unsaved.length > 0) mark.unsaved = unsaved;
    const text = JSON.stringify(mark);
    if (text === lastMark) return;
    if (writeMark(storage, mark)) lastMark = text;
  }
  // After every change of the session (its save has run by then), the mark follows.
  const unsubscribeSession = session.subscribe(() => syncMark());

  function scheduleEvidence(): void {
    evidenceStale = true;
    if (!active || disposed) return;
    if (evidenceTimer !== null) env.timers.clearTimeout(evidenceTimer);
    // Hidden, it is only the house-edge line's: asked for once the spins pause.
    evidenceTimer = env.timers.setTimeout(
      () => {
        evidenceTimer = null;
        void refreshEvidence();
      },
      evidenceShown ? EVIDENCE_DELAY_MS : EVIDENCE_HIDDEN_DELAY_MS
    );
  }

  async function refreshEvidence(): Promise<void> {
    if (!port || !active) return;
    const ticket = ++evidenceTicket;
    evidenceStale = false;
    const w = store.get().window;
    try {
      const e = await call(
        port.evidence(evidenceArgs(store.get().table, w, sessionId)),
        'journal_evidence'
      );
      if (ticket !== evidenceTicket || disposed) return;
      publish({ evidence: e && typeof e === 'object' && Array.isArray(e.counts) ? e : null });
    } catch (err) {
      logger.warn('[JOURNAL] Preuves indisponibles:', errorText(err));
    }
  }

  function scheduleRetry(): void {
    if (retryTimer !== null || disposed) return;
    retryTimer = env.timers.setTimeout(() => {
      retryTimer = null;
      void enqueue(async () => {
        const before = pending.length + withdrawals.length;
        const failed = await writeWaiting();
        if (failed === null && before > 0) savedAgain(before);
        else if (failed !== null) scheduleRetry();
      });
    }, RETRY_MS);
  }

  function savedAgain(n: number): void {
    tell(
      `Journal : ${plural(n, 'opération en attente enregistrée', 'opérations en attente enregistrées')}.`,
      'info'
    );
  }

  /** Writes what waits, oldest first; the error text of the first write that fails, else null. */
  async function writeWaiting(): Promise<string | null> {
    if (!port) return null;
    while (withdrawals.length > 0) {
      try {
        await call(port.withdraw({ id: withdrawals[0] }), 'journal_withdraw');
        withdrawals.shift();
      } catch (err) {
        return errorText(err);
      }
    }
    while (pending.length > 0) {
      const p = pending[0];
      try {
        // A write that was not confirmed may have been made: it is not made twice.
        const landed = p.tried ? await findLanded(p) : null;
        const r =
          landed ??
          (await call(
            port.append({
              table: store.get().table,
              number: p.number,
              source: p.source,
              enteredAt: p.enteredAt,
              session: p.session
            }),
            'journal_append'
          ));
        pending.shift();
        p.id = r.id;
        if (p.session === sessionId) {
          held += 1;
          if (p.source !== 'import') heldSpins.push({ id: r.id, number: p.number });
        }
      } catch (err) {
        p.tried = true;
        return errorText(err);
      }
    }
    return null;
  }

  /** The journal's record of an unconfirmed write, when it was made after all. */
  async function findLanded(p: PendingSpin): Promise<{ id: number } | null> {
    if (!port) return null;
    const r = await call(
      port.read({ table: store.get().table, session: p.session, newest: LANDED_LOOKUP }),
      'journal_read'
    );
    const x = (r.spins ?? []).find(
      (x) => x.enteredAt === p.enteredAt && x.number === p.number && !x.withdrawn
    );
    return x ? { id: x.id } : null;
  }

  /** The stake, net and result the session booked for the spin just entered. */
  async function book(id: number, spin: number): Promise<void> {
    if (!port) return;
    const o = s.spinOutcomes.find((x) => x.tour === s.tour && x.spin === spin);
    if (!o || (o.result !== 'won' && o.result !== 'lost')) return;
    try {
      await call(
        port.book({
          id,
          stake: o.stake,
          net: o.net,
          result: o.result === 'won' ? 'gagné' : 'perdu'
        }),
        'journal_book'
      );
    } catch (err) {
      logger.warn('[JOURNAL] Mise du spin non enregistrée:', errorText(err));
    }
  }

  async function enterTask(spin: number, source: JournalSource): Promise<void> {
    const waitedBefore = pending.length + withdrawals.length;
    const entry: PendingSpin = { number: spin, source, enteredAt: env.now(), session: sessionId };
    pending.push(entry);
    const failed = await writeWaiting();
    const tourBefore = s.tour;
    session.onNumber(spin);
    syncMark();
    publish();
    if (entry.id !== undefined && s.tour > tourBefore) await book(entry.id, spin);
    if (failed !== null) {
      if (waitedBefore === 0)
        tell(
          `Spin ${spin} pas encore enregistré sur le disque (${failed}) : il reste dans la session, nouvel essai dans quelques secondes.`,
          'error'
        );
      scheduleRetry();
    } else if (waitedBefore > 0) savedAgain(waitedBefore);
    scheduleEvidence();
  }

  async function undoTask(): Promise<void> {
    const top = s.history[0];
    const last = heldSpins[heldSpins.length - 1];
    const lastPending = pending[pending.length - 1];
    let taken: 'pending' | 'held' | null = null;
    // Counted out before the undo saves, so that the mark written with that save is right.
    if (lastPending && lastPending.session === sessionId && lastPending.number === top) {
      pending.pop();
      taken = 'pending';
    } else if (last && last.number === top) {
      heldSpins.pop();
      held -= 1;
      taken = 'held';
    }
    if (session.undoLastSpin() === 'none') {
      // Nothing was undone: everything stays as it was.
      if (taken === 'pending' && lastPending) pending.push(lastPending);
      if (taken === 'held' && last) {
        heldSpins.push(last);
        held += 1;
      }
      return;
    }
    syncMark();
    publish();
    if (taken === 'held' && last && port) {
      withdrawals.push(last.id);
      const failed = await writeWaiting();
      if (failed !== null) {
        tell(
          `Retrait du spin ${last.number} pas encore enregistré (${failed}) : nouvel essai dans quelques secondes.`,
          'error'
        );
        scheduleRetry();
      }
    }
    scheduleEvidence();
  }

  function summaryOf(reason: string): Record<string, unknown> {
    return {
      reason,
      spins: held,
      tour: s.tour,
      profit: s.currentSessionProfit,
      capitalStart: s.capitalOrigin,
      capitalEnd: s.capitalCurrent
    };
  }

  /**
   * A reset of the counters or a new session (a stage of the session's
   * lifecycle, before anything is reset): the journal session ends with its
   * summary, its spins stay, and the next spins go to a new one.
   */
  function endJournalSession(reason: string): void {
    if (!port || !active || !ready) return;
    const summary = summaryOf(reason);
    const old = sessionId;
    const oldHeld = held;
    sessionId = newJournalSessionId(env.now(), env.random);
    held = 0;
    heldSpins = [];
    publish();
    if (oldHeld === 0 && !pending.some((p) => p.session === old)) return;
    // After the spins of the ending session still waiting to be written.
    void enqueue(async () => {
      await writeWaiting();
      try {
        await call(
          port.closeSession({ session: old, endedAt: env.now(), summary }),
          'journal_session_close'
        );
      } catch (err) {
        logger.warn('[JOURNAL] Clôture de session non enregistrée:', errorText(err));
      }
      scheduleEvidence();
    });
  }
  const stopLifecycle = session.useLifecycleStage('journal', 'journalSession', (ctx) =>
    endJournalSession(ctx.kind === 'newSession' ? 'new-game' : 'reset')
  );

  async function importTask(text: string, options: ImportOptions): Promise<ImportOutcome> {
    const reading = parseSpinsCsv(text, { column: options.column });
    const spins = reading.spins;
    const duplicate = !options.allowDuplicate && alreadyInHistory(s.history, spins);
    // A column to pick, a refusal or a duplicate: the history's import says so, as before.
    if (!port || !active || reading.columns || reading.error || spins.length === 0 || duplicate)
      return persistence.importCsv(text, options);
    if (spins.length > IMPORT_MAX_SPINS) {
      const message = `Import impossible : ${spins.length} spins dans le fichier, le journal en prend ${IMPORT_MAX_SPINS} au plus par import`;
      logger.log('[Import CSV]', message);
      return {
        kept: 0,
        read: spins.length,
        skippedLines: reading.skipped.length,
        message,
        ok: false,
        duplicate: false
      };
    }
    const plan = planImport(s, spins);
    let written: string | null = null;
    await writeWaiting();
    try {
      await call(
        port.importSpins({
          table: store.get().table,
          session: sessionId,
          spins,
          enteredAt: env.now()
        }),
        'journal_import',
        IMPORT_TIMEOUT_MS
      );
      held += spins.length;
    } catch (err) {
      written = errorText(err);
    }
    const outcome = persistence.importCsv(text, { ...options, allowDuplicate: true });
    syncMark();
    publish();
    // The whole file is in the journal; the history keeps its newest spins, as before.
    const base = importMessage(reading, { ...plan, kept: spins.length, dropped: 0 });
    const parts = [base];
    if (plan.dropped > 0)
      parts.push(
        plan.kept > 0
          ? `l'historique garde les ${plan.kept} plus récents (limite : ${plan.limit} spins)`
          : `l'historique est déjà plein (limite : ${plan.limit} spins)`
      );
    if (written !== null)
      parts.push(
        `non enregistrés dans le journal (${written}) : importez le fichier à nouveau plus tard`
      );
    const message = parts.join(' · ');
    logger.log('[Import CSV]', message);
    scheduleEvidence();
    // Taken when the journal holds the file, even if the history had no room left.
    const ok = written === null ? !reading.error : outcome.ok;
    return { ...outcome, read: spins.length, message, ok };
  }

  async function exportTask(): Promise<JournalExport | null> {
    if (!port || !active) return null;
    try {
      const r = await call(port.exportCsv({}), 'journal_export');
      const message = `Journal exporté : ${plural(r.rows, 'spin', 'spins')} dans ${r.path}`;
      logger.log('[Export CSV]', message);
      return { ok: true, message };
    } catch (err) {
      const text = errorText(err);
      const message = text.startsWith('Export impossible') ? text : `Export impossible : ${text}`;
      logger.error('[Export CSV]', message);
      return { ok: false, message };
    }
  }

  // Start-up: what the journal says at open, then, once the stored state is
  // applied, the spins it holds beyond that state.
  let storedView: StoredView | null = null;
  let stateLoadedNow: (() => void) | null = null;
  const stateLoaded = new Promise<void>((resolve) => (stateLoadedNow = resolve));
  const captureStored = () => {
    // Taken as the stored state was applied, before the first save after it.
    storedView = {
      revision: persistence.state.revision,
      savedAt: persistence.state.savedAt,
      history: [...s.history],
      found: persistence.readLocalRecord() !== null
    };
    stateLoadedNow?.();
  };
  const stopWaiting = port ? session.onStateLoaded(captureStored) : () => {};
  if (port && session.stateLoaded) captureStored();

  async function startup(): Promise<void> {
    if (!port) return;
    const notices: string[] = [];
    try {
      const st = await call(port.status({}), 'journal_status');
      for (const n of Array.isArray(st.notices) ? st.notices : [])
        if (typeof n === 'string' && n !== '') notices.push(n);
      active = st.mode !== 'unavailable';
      logger.log('[JOURNAL] Ouvert:', st.path, st.mode, `${st.spins} spins`);
    } catch (err) {
      logger.warn('[JOURNAL] Journal des spins indisponible:', errorText(err));
      active = false;
    }
    await stateLoaded;
    stopWaiting();
    if (active) {
      const recovered = await recover();
      if (recovered > 0) notices.push(`${recovered} spins récupérés`);
    }
    ready = true;
    syncMark();
    publish(
      notices.length > 0
        ? { notice: { message: notices.join(' · '), tone: 'info', at: env.now() } }
        : {}
    );
    if (notices.length > 0) logger.log('[JOURNAL]', notices.join(' · '));
    if (active) void refreshEvidence();
  }

  /** Picks the session to carry on and enters its spins the stored state lacks; returns how many. */
  async function recover(): Promise<number> {
    if (!port) return 0;
    const table = store.get().table;
    const mark = readMark(storage);
    let resume: string | null = null;
    try {
      const r = await call(port.sessions({ table }), 'journal_sessions');
      resume = sessionToResume(Array.isArray(r.sessions) ? r.sessions : [], table, mark);
    } catch (err) {
      logger.warn('[JOURNAL] Sessions illisibles:', errorText(err));
    }
    if (resume === null) {
      sessionId = newJournalSessionId(env.now(), env.random);
      return 0;
    }
    let spins: { id: number; number: number; source: JournalSource; enteredAt: number }[];
    try {
      const r = await call(port.read({ table, session: resume, newest: READ_MAX }), 'journal_read');
      spins = (r.spins ?? []).filter((x) => !x.withdrawn && isSpinNumber(x.number));
    } catch (err) {
      logger.warn('[JOURNAL] Lecture impossible, nouvelle session:', errorText(err));
      sessionId = newJournalSessionId(env.now(), env.random);
      return 0;
    }
    sessionId = resume;
    const numbers = spins.map((x) => x.number);
    const stored = storedView ?? { revision: 0, savedAt: 0, history: [], found: false };
    let kept = heldCount(mark, stored, resume, numbers);
    // Spins the stored state holds whose write was cut short: the ones the
    // journal has are held already, the others are written now.
    if (markMatches(mark, stored, resume) && mark?.unsaved) {
      for (const u of mark.unsaved) {
        const beyond = spins.slice(0, spins.length - kept);
        const i = beyond.findLastIndex((x) => x.enteredAt === u.enteredAt && x.number === u.number);
        if (i === beyond.length - 1 && i >= 0) kept += 1;
        else pending.push({ ...u, session: resume });
      }
    }
    logger.log(
      `[JOURNAL] Reprise de la session ${resume}: ${numbers.length} spins au journal, ${kept} déjà dans l'état enregistré`,
      JSON.stringify({
        mark,
        revision: stored.revision,
        savedAt: stored.savedAt,
        found: stored.found
      })
    );
    const missing = numbers.slice(0, numbers.length - kept).reverse();
    held = numbers.length;
    heldSpins = spins
      .slice()
      .reverse()
      .filter((x) => x.source !== 'import')
      .map((x) => ({ id: x.id, number: x.number }));
    // Through the session's own path, as if entered now (they are in the journal already).
    for (const n of missing) session.onNumber(n);
    if (pending.length > 0) {
      const failed = await writeWaiting();
      if (failed !== null) scheduleRetry();
    }
    return missing.length;
  }

  if (port) void enqueue(startup);

  return {
    get state() {
      return store.get();
    },
    subscribe: store.subscribe,
    enter(spin, source) {
      if (!port || !isSpinNumber(spin)) {
        session.onNumber(spin);
        return Promise.resolve();
      }
      return enqueue(() => (active ? enterTask(spin, source) : session.onNumber(spin)));
    },
    undo() {
      if (!port) {
        session.undoLastSpin();
        return Promise.resolve();
      }
      // After the spins being written: the spin withdrawn is the newest one.
      return enqueue(async () => {
        if (active) await undoTask();
        else session.undoLastSpin();
      });
    },
    resetSessionCounters() {
      // In turn with the spins being written.
      if (!port) return Promise.resolve(session.resetSessionCounters());
      // Settled once the journal session is closed too.
      return enqueue(() => session.resetSessionCounters()).then(idle);
    },
    startNewSession(options) {
      if (!port) return Promise.resolve(session.startNewSession(options));
      return enqueue(() => session.startNewSession(options)).then(idle);
    },
    importCsv(file, options = {}) {
      // The journal's own export reads back as the list of its numbers.
      const text = journalExportAsList(file) ?? file;
      if (!port) return Promise.resolve(persistence.importCsv(text, options));
      return enqueue(() => importTask(text, options));
    },
    exportCsv() {
      if (!port) return Promise.resolve(null);
      return enqueue(exportTask);
    },
    setTable(table) {
      if (!port) {
        publish({ table });
        return Promise.resolve(null);
      }
      return enqueue(async () => {
        const from = store.get().table;
        if (table === from) return null;
        // Spins still waiting belong to the table they were entered at.
        if (active && (await writeWaiting()) !== null)
          return `Des spins de « ${from} » attendent encore d'être enregistrés : la table reste « ${from} ».`;
        let mine: { id: number; number: number; source: JournalSource }[] = [];
        if (active && sessionId !== '') {
          try {
            const r = await call(
              port.read({ table, session: sessionId, newest: READ_MAX }),
              'journal_read'
            );
            mine = (r.spins ?? []).filter((x) => !x.withdrawn && isSpinNumber(x.number));
          } catch (err) {
            return `Table « ${table} » illisible dans le journal : ${errorText(err)}`;
          }
        }
        // This session's spins at that table are the ones it now holds (undo withdraws them).
        held = mine.length;
        heldSpins = mine
          .slice()
          .reverse()
          .filter((x) => x.source !== 'import')
          .map((x) => ({ id: x.id, number: x.number }));
        publish({ table, evidence: null });
        logger.log('[JOURNAL] Table jouée:', table);
        syncMark();
        void refreshEvidence();
        return null;
      });
    },
    setWindow(w) {
      if (w === store.get().window) return;
      writeWindow(storage, w);
      publish({ window: w });
      void refreshEvidence();
    },
    showEvidence(shown) {
      evidenceShown = shown;
      if (shown && evidenceStale && ready) void refreshEvidence();
    },
    refreshEvidence,
    dispose() {
      disposed = true;
      unsubscribeSession();
      stopLifecycle();
      stopWaiting();
      if (retryTimer !== null) env.timers.clearTimeout(retryTimer);
      if (evidenceTimer !== null) env.timers.clearTimeout(evidenceTimer);
    }
  };
}
