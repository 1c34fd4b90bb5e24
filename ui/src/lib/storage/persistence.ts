// Local persistence of the live session: the state record and when it is
// written, the start-up load, its part of a new session (the session's id and
// start, the reset time and its guard), the session archive, and the CSV
// export and import. Storage, clock, timers and logger come from the
// session's environment.
import type { SessionEnv } from '../session/env';
import type { SessionState } from '../session/flow';
import type { Session } from '../session/session';
import { applyState as applyRecord, type ApplyReport } from './applyState';
import { archiveEntryOf, parseArchive, withEntry, type ArchiveEntry } from './archive';
import {
  CSV_MIME,
  alreadyInHistory,
  csvFileName,
  exportHistoryCsv,
  importMessage,
  parseSpinsCsv,
  planImport,
  type CsvColumn
} from './csv';
import { LAST_RESET_TIME_KEY, SESSIONS_CORRUPT_KEY, SESSIONS_KEY, STATE_KEY } from './keys';
import { keepAside, recordName, type AsideKind } from './aside';
import { RECORD_CHECKS, isReadable, type RecordCheck } from './recordChecks';
import {
  STATE_RECORD_KEYS,
  buildStateHead,
  buildStateRecord,
  storedOutcomes,
  type StateRecord
} from './record';
import { PART_KEY_PREFIX, StateWriter, assembleRecord } from './stateStore';
import { setWithRoom } from './room';
import {
  STAMP_KEYS,
  latestAccepted,
  newSessionId,
  nextSavedAt,
  readStamp,
  type StateStamp
} from './stamp';
import { isRecord } from './values';

/** How long after a history-clearing new session remote states that would refill it are refused. */
export const MANUAL_RESET_GUARD_MS = 30_000;
/** At most this long after a save, the other subsystems' values in the record are written too. */
export const EXTRAS_SAVE_DELAY_MS = 1_000;
export { SESSIONS_CORRUPT_KEY };

/** What persistence holds besides the session itself. */
export interface PersistenceState {
  /** Time of the last new session that cleared the history (ms), 0 when never. */
  lastResetTime: number;
  /** On for 30 s after a new session that cleared the history. */
  manualResetGuard: boolean;
  sessionArchive: ArchiveEntry[];
  /** The new-session panel is open (the stored state then leaves its values alone). */
  newSessionPanelOpen: boolean;
  /** Start of the current session (ms). */
  sessionStartTime: number;
  /** The current session's id (kept in the state record, so it survives a restart). */
  sessionId: string;
  /** Saves of the state so far, and the time of the latest (0 before the first). */
  revision: number;
  savedAt: number;
  /** The start-up load waits for the remote state ("Synchronisation…"). */
  syncing: boolean;
  /** Spins entered meanwhile, oldest first: entered for real once the state is there. */
  heldSpins: number[];
  /** What the player must know about local storage (full, copies given up, saved again); `at` tells a new one. */
  storageNotice: StorageNotice | null;
  /** Records set aside since the page was created (see aside.ts), oldest first. */
  setAside: SetAsideNote[];
}

export interface SetAsideNote {
  /** The record it is a copy of. */
  key: string;
  kind: AsideKind;
  /** Where the copy is (null: storage refused it, the record could not be kept). */
  copyKey: string | null;
  /** When (ms). */
  at: number;
}

/** Records set aside this close together are named in one notice. */
const SET_ASIDE_NOTICE_SPAN_MS = 10_000;

export interface StorageNotice {
  message: string;
  tone: 'info' | 'error';
  at: number;
}

/** The state record as it is written: the session's fields, then the stamp. */
export type StampedRecord = StateRecord & StateStamp;

/**
 * What the other subsystems plug into persistence: the start-up load, and the
 * values they keep in the state record. Every hook is optional; a throwing
 * hook is logged and the operation goes on.
 */
export interface PersistenceHooks {
  /** Start-up, before the archive: load the SNIPER memory ("sniperV4", then "sniperMemory"). */
  loadSniperMemory(): void;
  /** Screen mounted, before the state load: load the calibration record. */
  loadCalibration(): void;
  /**
   * Screen mounted, after the calibration: the remote layer may take over the
   * state load (it waits for the identity first). Returning true means it calls
   * `loadLocal` when no remote state was applied, then `finish` once the load has run.
   */
  startupLoad(loadLocal: () => boolean, finish: () => void): boolean;
  /** Page creation: the records of other subsystems to check (and set aside when unreadable). */
  recordChecks(): readonly RecordCheck[];
  /** Values other subsystems keep in the state record, added after its own keys. */
  recordExtras(): Partial<StateRecord>;
  /** After a record was applied: other subsystems take back their values from it. */
  applyExtras(record: Record<string, unknown>): string[];
  /** After every local save, with the record (the remote save is scheduled here). */
  stateSaved(record: StampedRecord): void;
}

export interface ImportOutcome {
  /** Spins added to the history. */
  kept: number;
  read: number;
  skippedLines: number;
  /** French report for the player. */
  message: string;
  ok: boolean;
  /**
   * The file's spins already stand in the history in the same order: nothing
   * was imported; the player is asked, and `importCsv` with `allowDuplicate`
   * imports them anyway.
   */
  duplicate: boolean;
  /** The file is a table whose number column is not clear: the player picks one (`column`). */
  columns?: CsvColumn[];
}

export interface ImportOptions {
  /** Import even when the file's spins are already in the history. */
  allowDuplicate?: boolean;
  /** The spreadsheet's column of the numbers, as the player picked it. */
  column?: number;
}

export interface CsvExport {
  text: string;
  fileName: string;
  mime: string;
}

export interface Persistence {
  readonly state: PersistenceState;
  subscribe(run: (state: PersistenceState) => void): () => void;
  /** Writes "halvex_state"; nothing is written before the start-up load has run. */
  saveState(): boolean;
  /** Writes at once what a save left for later (the SNIPER's session): the window is closing. */
  flush(): void;
  /** Reads and applies "halvex_state"; returns whether a record was applied. */
  loadLocalState(): boolean;
  /** The stored record put together from its parts, without applying it (null when absent or unreadable). */
  readLocalRecord(): Record<string, unknown> | null;
  /** Copies the stored record aside (a dated "halvex_state_backup_…") before a remote one replaces it. */
  backupLocalState(): void;
  /**
   * Sets aside a remote state that was not taken because this session holds
   * spins it lacks; `tellPlayer`: the player is told. Returns the copy's key.
   */
  keepRemoteAside(record: Record<string, unknown>, tellPlayer: boolean): string | null;
  /** The record of the running session with its stamp (as the last save wrote it). */
  currentRecord(): StampedRecord;
  /** Applies a stored or remote record to the session (then `stateLoaded` is true). */
  applyState(record: unknown): ApplyReport;
  /** The screen is mounted: calibration, then the state load (once per page). */
  mount(): void;
  archiveSession(): ArchiveEntry;
  exportHistoryCsv(): CsvExport;
  importCsv(text: string, options?: ImportOptions): ImportOutcome;
  /** The last import can still be taken back: nothing changed the history since. */
  canUndoImport(): boolean;
  /** Takes the last import back; false (and nothing changes) when it no longer can be. */
  undoImport(): boolean;
  setNewSessionPanelOpen(open: boolean): void;
  /** Adds or replaces hooks. */
  setHooks(hooks: Partial<PersistenceHooks>): void;
  dispose(): void;
}

function parseResetTime(text: string | null): number {
  if (text === null) return 0;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** The history as the last import left it, and what it replaced. */
interface LastImport {
  after: number[];
  before: number[];
  lastSpun: number | null;
}

/** What the steps of persistence share: the session, its environment and the running bookkeeping. */
interface PersistenceContext {
  session: Session;
  s: SessionState;
  env: SessionEnv;
  pstate: PersistenceState;
  activeHooks: Partial<PersistenceHooks>;
  subscribers: Set<(p: PersistenceState) => void>;
  writer: StateWriter;
  // Spins entered when the state was last written, and whether the last write failed.
  savedTour: number;
  stateWriteFailing: boolean;
  sessionCounter: number;
  guardTimer: unknown;
  mounted: boolean;
  warnedNotLoaded: boolean;
  extrasTimer: unknown;
  extrasCaptured: boolean;
  lastImport: LastImport | null;
}

function startSession(ctx: PersistenceContext, start: number): void {
  ctx.pstate.sessionStartTime = start;
  ctx.pstate.sessionId = newSessionId(start, ctx.sessionCounter++);
}

function notify(ctx: PersistenceContext): void {
  for (const run of ctx.subscribers) run(ctx.pstate);
}

function hook<K extends keyof PersistenceHooks>(
  ctx: PersistenceContext,
  name: K,
  ...args: Parameters<PersistenceHooks[K]>
): void {
  const fn = ctx.activeHooks[name] as ((...a: unknown[]) => unknown) | undefined;
  if (!fn) return;
  try {
    fn(...args);
  } catch (err) {
    ctx.env.logger.error(`[Persistence] ${name}:`, err);
  }
}

function tell(ctx: PersistenceContext, message: string, tone: StorageNotice['tone']): void {
  ctx.pstate.storageNotice = { message, tone, at: ctx.env.now() };
  notify(ctx);
}

/** What a key holds, in the player's words. */
function whatIsIn(ctx: PersistenceContext, key: string, unsavedCount: boolean): string {
  if (key.startsWith(PART_KEY_PREFIX)) key = STATE_KEY;
  if (key === STATE_KEY && unsavedCount) {
    const unsaved = Math.max(0, ctx.s.tour - ctx.savedTour);
    return unsaved > 0
      ? `la session en cours (${unsaved} spin${unsaved > 1 ? 's' : ''} non enregistré${unsaved > 1 ? 's' : ''})`
      : 'la session en cours';
  }
  if (key === STATE_KEY) return 'la session en cours';
  if (key === SESSIONS_KEY) return 'l’archive des sessions';
  return 'l’heure de la dernière remise à zéro';
}

function write(ctx: PersistenceContext, key: string, value: string, tag: string): boolean {
  const { storage, logger } = ctx.env;
  const r = setWithRoom(storage, key, value, logger);
  const what = whatIsIn(ctx, key, !r.ok);
  if (!r.ok) {
    logger.error(`${tag} Erreur d'écriture (${key}):`, r.error);
    tell(
      ctx,
      `Stockage local plein : ${what} n’a pas pu être enregistrée. Exportez l’historique (Export CSV) pour ne rien perdre.`,
      'error'
    );
  } else if (r.freed.length > 0) {
    tell(
      ctx,
      `Stockage local plein : ${r.freed.length} ancienne${r.freed.length > 1 ? 's' : ''} copie${r.freed.length > 1 ? 's' : ''} de secours supprimée${r.freed.length > 1 ? 's' : ''} pour enregistrer ${what}.`,
      'info'
    );
  } else if (key === STATE_KEY && ctx.stateWriteFailing) {
    tell(ctx, 'Stockage local : la session est de nouveau enregistrée.', 'info');
  }
  if (key === STATE_KEY) {
    ctx.stateWriteFailing = !r.ok;
    if (r.ok) ctx.savedTour = ctx.s.tour;
  } else if (!r.ok && key.startsWith(PART_KEY_PREFIX)) ctx.stateWriteFailing = true;
  return r.ok;
}

// The record is written in parts (see stateStore): a save writes the head and
// what changed. The other subsystems' values (the SNIPER's session) cost
// more to gather and change on every spin: they are written at most
// EXTRAS_SAVE_DELAY_MS after a save, and at once by `flush` (window closing).
function createWriter(ctx: Omit<PersistenceContext, 'writer'>): StateWriter {
  const { storage, logger } = ctx.env;
  return new StateWriter({
    write: (key, value) => write(ctx as PersistenceContext, key, value, '[saveState]'),
    remove: (key) => {
      try {
        storage.removeItem(key);
      } catch (err) {
        logger.error(`[saveState] Suppression impossible (${key}):`, err);
      }
    }
  });
}

function saveState(ctx: PersistenceContext): boolean {
  if (!ctx.session.stateLoaded) {
    // The stored record has not been read yet: writing now would replace it with defaults.
    if (!ctx.warnedNotLoaded)
      ctx.env.logger.warn('[saveState] État pas encore chargé : rien n’est écrit');
    ctx.warnedNotLoaded = true;
    return false;
  }
  const fresh = !ctx.extrasCaptured;
  if (!fresh && ctx.extrasTimer === null) {
    ctx.extrasTimer = ctx.env.timers.setTimeout(() => {
      ctx.extrasTimer = null;
      saveNow(ctx, true, false);
    }, EXTRAS_SAVE_DELAY_MS);
  }
  return saveNow(ctx, fresh, true);
}

/**
 * Writes the record. `withExtras`: the other subsystems' values are gathered
 * now, else the ones last written stay. `tell`: a new save (new stamp), and
 * the remote save is scheduled with the record; the delayed write of those
 * values alone keeps the stamp and leaves the remote save where it is.
 */
function saveNow(ctx: PersistenceContext, withExtras: boolean, tell: boolean): boolean {
  const { pstate, s } = ctx;
  // The delayed write of those values completes the last save: same stamp.
  if (tell) {
    pstate.revision += 1;
    pstate.savedAt = nextSavedAt(pstate.savedAt, ctx.env.now());
  }
  const extras = withExtras ? captureExtras(ctx) : null;
  const record = ctx.writer.save(
    { head: buildStateHead(s), methods: s.methods, outcomes: storedOutcomes(s), extras },
    { ...stamp(ctx) }
  );
  if (!record) return false;
  if (withExtras) ctx.extrasCaptured = true;
  if (tell) hook(ctx, 'stateSaved', withLazyExtras(ctx, { ...record, ...stamp(ctx) }, extras));
  return true;
}

/**
 * The record for the remote save: the other subsystems' values are gathered
 * when the remote layer first reads them (its save runs seconds later, and
 * only for a signed-in player).
 */
function withLazyExtras(
  ctx: PersistenceContext,
  record: StampedRecord,
  extras: Partial<StateRecord> | null
): StampedRecord {
  if (extras !== null) return record;
  let fresh: Partial<StateRecord> | null = null;
  const values = () => (fresh ??= captureExtras(ctx));
  for (const key of Object.keys(record)) {
    if (
      (STATE_RECORD_KEYS as readonly string[]).includes(key) ||
      (STAMP_KEYS as readonly string[]).includes(key)
    )
      continue;
    Object.defineProperty(record, key, {
      enumerable: true,
      configurable: true,
      get: () => (values() as Record<string, unknown>)[key]
    });
  }
  return record;
}

/** Writes what waits (the other subsystems' values): before the window closes. */
function flush(ctx: PersistenceContext): void {
  if (ctx.extrasTimer === null || !ctx.session.stateLoaded) return;
  ctx.env.timers.clearTimeout(ctx.extrasTimer);
  ctx.extrasTimer = null;
  saveNow(ctx, true, false);
}

function stamp(ctx: PersistenceContext): StateStamp {
  const { pstate } = ctx;
  return {
    savedAt: pstate.savedAt,
    revision: pstate.revision,
    sessionId: pstate.sessionId,
    sessionStart: pstate.sessionStartTime
  };
}

function currentRecord(ctx: PersistenceContext): StampedRecord {
  return { ...buildStateRecord(ctx.s), ...captureExtras(ctx), ...stamp(ctx) };
}

function captureExtras(ctx: PersistenceContext): Partial<StateRecord> {
  const fn = ctx.activeHooks.recordExtras;
  if (!fn) return {};
  try {
    return fn();
  } catch (err) {
    ctx.env.logger.error('[Persistence] recordExtras:', err);
    return {};
  }
}

/**
 * A record applied to the session brings its stamp: saves go on from it, but
 * never from a time beyond the accepted range (a clock far ahead, a damaged
 * record), which would make every later save of this machine count as newer
 * than anything another one saves.
 */
function adoptStamp(ctx: PersistenceContext, record: unknown): void {
  const { pstate } = ctx;
  const st = readStamp(record);
  const limit = latestAccepted(ctx.env.now());
  if (st.savedAt !== undefined) {
    pstate.savedAt = Math.max(pstate.savedAt, Math.min(st.savedAt, limit));
  }
  if (st.revision !== undefined) pstate.revision = Math.max(pstate.revision, st.revision);
  if (st.sessionId !== undefined) {
    pstate.sessionId = st.sessionId;
    pstate.sessionStartTime = Math.min(st.sessionStart ?? pstate.sessionStartTime, limit);
  }
}

const quiet = { log() {}, warn() {}, error() {} };

/** The stored record put together from its head and parts (null when absent or unreadable). */
function readLocalRecord(ctx: PersistenceContext): Record<string, unknown> | null {
  const { storage } = ctx.env;
  try {
    const text = storage.getItem(STATE_KEY);
    if (text === null) return null;
    const head: unknown = JSON.parse(text);
    return isRecord(head) ? assembleRecord(storage, head, quiet).record : null;
  } catch {
    return null;
  }
}

function backupLocalState(ctx: PersistenceContext): void {
  const { logger } = ctx.env;
  let record: Record<string, unknown> | null = null;
  try {
    record = readLocalRecord(ctx);
  } catch (err) {
    logger.error('[applyState] Lecture impossible:', err);
  }
  if (record === null) return;
  const kept = setAside(ctx, STATE_KEY, 'backup', JSON.stringify(record));
  if (kept) logger.log(`[applyState] État local gardé sous "${kept}" avant l'état distant`);
}

/**
 * Sets a copy of `key` aside (aside.ts) and says where; `tellPlayer`: the
 * player is told what was set aside and how to get it back. Returns the copy's key.
 */
function setAside(
  ctx: PersistenceContext,
  key: string,
  kind: AsideKind,
  text: string,
  tellPlayer = false
): string | null {
  const { storage, logger } = ctx.env;
  let kept: ReturnType<typeof keepAside>;
  try {
    kept = keepAside(storage, key, kind, text, ctx.env.now());
  } catch (err) {
    kept = { copyKey: null, fresh: true, removed: [], error: err };
  }
  if (kept.copyKey === null) {
    logger.error(`[Stockage] Copie de "${key}" impossible à garder:`, kept.error);
  } else if (kept.fresh) {
    logger.warn(`[Stockage] Copie de "${key}" gardée sous "${kept.copyKey}"`);
  }
  if (tellPlayer && (kept.fresh || kept.copyKey === null)) {
    const note = { key, kind, copyKey: kept.copyKey, at: ctx.env.now() };
    ctx.pstate.setAside = [...ctx.pstate.setAside, note];
    tellSetAside(ctx);
  }
  return kept.copyKey;
}

/** One notice for the records set aside lately (at page creation and start-up, several at once). */
function tellSetAside(ctx: PersistenceContext): void {
  const since = ctx.env.now() - SET_ASIDE_NOTICE_SPAN_MS;
  const notes = ctx.pstate.setAside.filter((n) => n.kind !== 'backup' && n.at >= since);
  if (notes.length === 0) return;
  const kept = notes.filter((n) => n.copyKey !== null);
  const lost = notes.filter((n) => n.copyKey === null);
  const names = (list: SetAsideNote[]) => list.map((n) => recordName(n.key, n.kind)).join(', ');
  const parts: string[] = [];
  if (kept.length > 0) {
    const damaged = kept.filter((n) => n.kind === 'corrupt');
    if (damaged.length > 0)
      parts.push(
        `${damaged.length > 1 ? 'Enregistrements illisibles mis' : 'Enregistrement illisible mis'} de côté : ${names(damaged)} (l’application continue sans ce qui était illisible).`
      );
    if (kept.some((n) => n.kind === 'remote'))
      parts.push(
        'Un autre appareil a enregistré cette session avec d’autres spins : cet appareil garde les siens, et la copie de l’autre appareil est mise de côté.'
      );
    parts.push('Pour les récupérer : Réglages (⚙) › « Copies mises de côté » › Télécharger.');
  }
  if (lost.length > 0)
    parts.push(
      `Stockage local plein : impossible de mettre de côté ${names(lost)}. Exportez l’historique (Export CSV) et libérez de la place pour ne rien perdre.`
    );
  tell(ctx, parts.join(' '), lost.length > 0 ? 'error' : 'info');
}

function keepCorruptCopy(ctx: PersistenceContext, text: string): void {
  setAside(ctx, STATE_KEY, 'corrupt', text, true);
}

/** Applies without committing; `finishApply` completes the operation. */
function applyOnly(ctx: PersistenceContext, record: unknown): ApplyReport {
  const { logger } = ctx.env;
  adoptStamp(ctx, record);
  const report = applyRecord(ctx.s, record, {
    logger,
    newSessionPanelOpen: ctx.pstate.newSessionPanelOpen
  });
  const fn = ctx.activeHooks.applyExtras;
  if (fn && isRecord(record)) {
    try {
      const problems = fn(record);
      if (problems.length > 0) {
        logger.warn('[applyState] Valeurs inutilisables ignorées:', problems.join(', '));
        report.problems.push(...problems);
      }
    } catch (err) {
      logger.error('[Persistence] applyExtras:', err);
    }
  }
  return report;
}

function finishApply(ctx: PersistenceContext): void {
  // The first time, this also runs what waits for the stored state (the
  // Suiveuse Pro chip update of the methods module).
  if (!ctx.session.stateLoaded) ctx.session.markStateLoaded();
  ctx.session.commit();
}

function applyState(ctx: PersistenceContext, record: unknown): ApplyReport {
  const report = applyOnly(ctx, record);
  finishApply(ctx);
  return report;
}

function loadLocalState(ctx: PersistenceContext): boolean {
  const { storage, logger } = ctx.env;
  let text: string | null;
  try {
    text = storage.getItem(STATE_KEY);
  } catch (err) {
    logger.error('Error loading from localStorage:', err);
    return false;
  }
  if (text === null) return false;
  let head: unknown;
  try {
    head = JSON.parse(text);
  } catch (err) {
    logger.error('Error loading from localStorage:', err);
    keepCorruptCopy(ctx, text);
    return false;
  }
  if (!isRecord(head)) {
    logger.error('Error loading from localStorage:', 'le contenu n’est pas un objet');
    keepCorruptCopy(ctx, text);
    return false;
  }
  // A record from before parts existed has everything under the one key.
  const { record, slots, badParts } = assembleRecord(storage, head, logger);
  const report = applyOnly(ctx, record);
  if (report.problems.length > 0 || badParts.length > 0) {
    keepCorruptCopy(ctx, slots === null ? text : JSON.stringify(record));
  }
  ctx.writer.adopt(slots);
  ctx.extrasCaptured = false;
  ctx.savedTour = ctx.s.tour;
  finishApply(ctx);
  return true;
}

/** The screen is mounted: calibration, then the state load (`loadLocal` is the one handed to the remote layer). */
function mount(ctx: PersistenceContext, loadLocal: () => boolean): void {
  const { session, pstate } = ctx;
  const { logger } = ctx.env;
  if (ctx.mounted) return;
  ctx.mounted = true;
  hook(ctx, 'loadCalibration');
  let finished = false;
  const finish = () => {
    if (finished) return;
    finished = true;
    // Whether a record was applied or none was found, automatic saves start now.
    if (!session.stateLoaded) session.markStateLoaded();
    releaseHeldSpins(ctx);
  };
  // A load that waits for the remote state holds the spins entered meanwhile,
  // then enters them on top of the state it found.
  session.setSpinGate((spin) => {
    pstate.heldSpins = [...pstate.heldSpins, spin];
    logger.log('[Quillet] Synchronisation en cours : spin mis en attente', spin);
    notify(ctx);
    return true;
  });
  let taken = false;
  try {
    taken = ctx.activeHooks.startupLoad?.(loadLocal, finish) === true;
  } catch (err) {
    logger.error('[Persistence] startupLoad:', err);
  }
  if (taken) {
    if (!finished) {
      pstate.syncing = true;
      notify(ctx);
    }
    return;
  }
  loadLocal();
  finish();
}

function releaseHeldSpins(ctx: PersistenceContext): void {
  const { session, pstate } = ctx;
  session.setSpinGate(null);
  const held = pstate.heldSpins;
  pstate.syncing = false;
  pstate.heldSpins = [];
  if (held.length > 0) {
    ctx.env.logger.log(
      '[Quillet] Synchronisation terminée : spins en attente saisis',
      held.join(', ')
    );
  }
  for (const spin of held) session.onNumber(spin);
  notify(ctx);
}

function stopGuard(ctx: PersistenceContext): void {
  if (ctx.guardTimer !== null) ctx.env.timers.clearTimeout(ctx.guardTimer);
  ctx.guardTimer = null;
}

/** A new session without the old spins: the reset time and its 30 s guard. */
function recordResetTime(ctx: PersistenceContext, now: number): void {
  const { pstate } = ctx;
  const { logger, timers } = ctx.env;
  pstate.lastResetTime = now;
  stopGuard(ctx);
  pstate.manualResetGuard = true;
  ctx.guardTimer = timers.setTimeout(() => {
    ctx.guardTimer = null;
    pstate.manualResetGuard = false;
    logger.log('[Quillet] Manual reset protection expired (30s)');
    notify(ctx);
  }, MANUAL_RESET_GUARD_MS);
  if (write(ctx, LAST_RESET_TIME_KEY, String(now), '[Quillet]')) {
    logger.log('[Quillet] Saved lastResetTime to localStorage:', new Date(now).toISOString());
  }
}

/** Persistence's stages of a new session and of a counter reset (see `LIFECYCLE_STAGES`). */
function installLifecycleStages(ctx: PersistenceContext): void {
  const { session } = ctx;
  session.useLifecycleStage('persistence', 'sessionStamp', (c) => {
    startSession(ctx, c.now);
    ctx.pstate.newSessionPanelOpen = false;
  });
  session.useLifecycleStage('persistence', 'resetTime', (c) => recordResetTime(ctx, c.now));
  // The commit saved the new or cleared session; what it left for later is written now.
  session.useLifecycleStage('persistence', 'flush', () => flush(ctx));
  session.useLifecycleStage('persistence', 'announce', () => notify(ctx));
}

function archiveSession(ctx: PersistenceContext): ArchiveEntry {
  const { pstate } = ctx;
  // The save time is the entry's key in the list: two saves in one millisecond get two.
  let id = ctx.env.now();
  while (pstate.sessionArchive.some((e) => e.id === id)) id += 1;
  const entry = archiveEntryOf(ctx.s, id);
  pstate.sessionArchive = withEntry(pstate.sessionArchive, entry);
  write(ctx, SESSIONS_KEY, JSON.stringify(pstate.sessionArchive), '[Archive]');
  notify(ctx);
  return entry;
}

function importCsv(
  ctx: PersistenceContext,
  text: string,
  options: ImportOptions = {}
): ImportOutcome {
  const { s } = ctx;
  const { logger } = ctx.env;
  const reading = parseSpinsCsv(text, { column: options.column });
  if (reading.columns) {
    // A table whose number column is not clear: the player picks it, then imports again.
    const message = `Import : ${reading.error}`;
    logger.log('[Import CSV]', message);
    return {
      kept: 0,
      read: 0,
      skippedLines: 0,
      message,
      ok: false,
      duplicate: false,
      columns: reading.columns
    };
  }
  if (!options.allowDuplicate && alreadyInHistory(s.history, reading.spins)) {
    const n = reading.spins.length;
    const message = `${n === 1 ? 'Ce spin est déjà' : `Ces ${n} spins sont déjà`} dans l'historique : les importer une seconde fois ?`;
    logger.log('[Import CSV]', message);
    return {
      kept: 0,
      read: n,
      skippedLines: reading.skipped.length,
      message,
      ok: false,
      duplicate: true
    };
  }
  const plan = reading.spins.length > 0 ? planImport(s, reading.spins) : null;
  if (plan && plan.kept > 0) {
    ctx.lastImport = { before: s.history, after: plan.history, lastSpun: s.lastSpun };
    const wasEmpty = s.history.length === 0;
    s.history = plan.history;
    if (wasEmpty) s.lastSpun = plan.history[0];
    ctx.session.commit();
  }
  const message = importMessage(reading, plan);
  logger.log('[Import CSV]', message);
  return {
    kept: plan?.kept ?? 0,
    read: reading.spins.length,
    skippedLines: reading.skipped.length,
    message,
    ok: !reading.error && (plan?.kept ?? 0) > 0,
    duplicate: false
  };
}

function canUndoImport(ctx: PersistenceContext): boolean {
  return ctx.lastImport !== null && ctx.s.history === ctx.lastImport.after;
}

function undoImport(ctx: PersistenceContext): boolean {
  const { s, lastImport } = ctx;
  if (!lastImport || !canUndoImport(ctx)) return false;
  s.history = lastImport.before;
  s.lastSpun = lastImport.lastSpun;
  ctx.lastImport = null;
  ctx.env.logger.log('[Import CSV] Import annulé');
  ctx.session.commit();
  return true;
}

/**
 * The other subsystems' records that cannot be read whole are set aside
 * before their owners read them (and later write over them).
 */
function checkStoredRecords(ctx: PersistenceContext): void {
  const { storage, logger } = ctx.env;
  let more: readonly RecordCheck[] = [];
  try {
    more = ctx.activeHooks.recordChecks?.() ?? [];
  } catch (err) {
    logger.error('[Persistence] recordChecks:', err);
  }
  for (const check of [...RECORD_CHECKS, ...more]) {
    let text: string | null;
    try {
      text = storage.getItem(check.key);
    } catch (err) {
      logger.error(`[Stockage] Lecture de "${check.key}" impossible:`, err);
      continue;
    }
    if (text === null || isReadable(check, text)) continue;
    logger.warn(`[Stockage] Enregistrement "${check.key}" illisible`);
    setAside(ctx, check.key, 'corrupt', text, true);
  }
}

/** Page creation: last reset time, SNIPER memory, archive. */
function loadAtPageCreation(ctx: PersistenceContext): void {
  const { pstate } = ctx;
  const { storage, logger } = ctx.env;
  try {
    pstate.lastResetTime = parseResetTime(storage.getItem(LAST_RESET_TIME_KEY));
    if (pstate.lastResetTime > 0) {
      logger.log(
        '[Quillet] Loaded lastResetTime from localStorage:',
        new Date(pstate.lastResetTime).toISOString()
      );
    }
  } catch (err) {
    logger.error('[Quillet] lastResetTime:', err);
  }
  checkStoredRecords(ctx);
  hook(ctx, 'loadSniperMemory');
  try {
    const text = storage.getItem(SESSIONS_KEY);
    const { entries, ok } = parseArchive(text);
    pstate.sessionArchive = entries;
    if (!ok && text !== null) {
      logger.warn('[Archive] Liste des sessions illisible en partie ou en entier');
      setAside(ctx, SESSIONS_KEY, 'corrupt', text, true);
    }
  } catch (err) {
    logger.error('[Archive] Lecture impossible:', err);
  }
}

/**
 * Builds persistence over the session and runs the page-creation part of the
 * start-up: the last reset time, the SNIPER memory (hook), the archive.
 */
export function installPersistence(
  session: Session,
  env: SessionEnv,
  hooks: Partial<PersistenceHooks> = {}
): Persistence {
  const partial: Omit<PersistenceContext, 'writer'> = {
    session,
    s: session.state,
    env,
    pstate: {
      lastResetTime: 0,
      manualResetGuard: false,
      sessionArchive: [],
      newSessionPanelOpen: false,
      sessionStartTime: env.now(),
      sessionId: '',
      revision: 0,
      savedAt: 0,
      syncing: false,
      heldSpins: [],
      storageNotice: null,
      setAside: []
    },
    activeHooks: { ...hooks },
    subscribers: new Set(),
    savedTour: 0,
    stateWriteFailing: false,
    sessionCounter: 0,
    guardTimer: null,
    mounted: false,
    warnedNotLoaded: false,
    extrasTimer: null,
    extrasCaptured: false,
    lastImport: null
  };
  startSession(partial as PersistenceContext, partial.pstate.sessionStartTime);
  const ctx: PersistenceContext = Object.assign(partial, { writer: createWriter(partial) });
  const { pstate, subscribers } = ctx;
  loadAtPageCreation(ctx);

  const save = () => saveState(ctx);
  const loadLocal = () => loadLocalState(ctx);
  session.setPersistence({ saveState: save });
  installLifecycleStages(ctx);

  return {
    state: pstate,
    subscribe(run) {
      subscribers.add(run);
      run(pstate);
      return () => subscribers.delete(run);
    },
    saveState: save,
    flush: () => flush(ctx),
    loadLocalState: loadLocal,
    readLocalRecord: () => readLocalRecord(ctx),
    backupLocalState: () => backupLocalState(ctx),
    keepRemoteAside: (record, tellPlayer) =>
      setAside(ctx, STATE_KEY, 'remote', JSON.stringify(record), tellPlayer),
    currentRecord: () => currentRecord(ctx),
    applyState: (record) => applyState(ctx, record),
    mount: () => mount(ctx, loadLocal),
    archiveSession: () => archiveSession(ctx),
    exportHistoryCsv: () => ({
      text: exportHistoryCsv(ctx.s),
      fileName: csvFileName(env.now()),
      mime: CSV_MIME
    }),
    importCsv: (text, options) => importCsv(ctx, text, options),
    canUndoImport: () => canUndoImport(ctx),
    undoImport: () => undoImport(ctx),
    setNewSessionPanelOpen(open) {
      pstate.newSessionPanelOpen = open;
      notify(ctx);
    },
    setHooks(h) {
      ctx.activeHooks = { ...ctx.activeHooks, ...h };
    },
    dispose() {
      stopGuard(ctx);
      if (ctx.extrasTimer !== null) env.timers.clearTimeout(ctx.extrasTimer);
      ctx.extrasTimer = null;
      subscribers.clear();
    }
  };
}
