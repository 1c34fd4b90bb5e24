// Several tables read from the screen at once: a casino lobby shows the
// recent results of many tables, each in its own strip. Each area is a named
// table of the journal; the areas are read in turn with the same reader and
// the same safety rules as the main screen's (two agreeing readings of sure
// digits in the number's colour, a strip taken only when shifted by one,
// each result once), and each new number goes to that table's journal as
// read from the screen ("écran"). The session's own table is left to the
// main screen's reader, which proposes or enters its numbers as before.
import type { Logger, NativeCaller, Timers, TimerHandle } from '../session/env';
import type { Point } from './point';
export type { ResultsTable } from './screenReading';
import {
  MAX_STRIP_CELLS,
  MIN_STRIP_CELLS,
  ResultDetector,
  copyResultsSetup,
  resultsArea,
  type CellReading,
  type NewestEnd,
  type ResultsLayout,
  type ResultsSetup,
  type ResultsTable,
  type ScreenArea
} from './screenReading';
import type { ScreenReading } from '$lib/records';

/** The table the main results area belongs to unless the player names it. */
export const MAIN_TABLE = 'Table principale';
/** Most areas of one lobby, the main one included. */
export const MAX_RESULTS_TABLES = 12;
/** Longest table name (the journal takes up to 200 bytes). */
export const MAX_TABLE_NAME = 60;
/** A round of reading starts at most this often. */
export const LOBBY_ROUND_MS = 300;
/** A number the journal refused is tried again this long after. */
export const LOBBY_RETRY_MS = 5000;

/** One area to read, with the table it belongs to. */
export interface NamedArea {
  name: string;
  area: ScreenArea;
  layout: ResultsLayout;
  count: number;
  newest: NewestEnd;
}

function pointOrNull(value: unknown): Point | null {
  if (value === null || typeof value !== 'object') return null;
  const { x, y } = value as Record<string, unknown>;
  if (!Number.isInteger(x) || !Number.isInteger(y)) return null;
  return { x: x as number, y: y as number };
}

/** A table name as the player typed it: trimmed; null when blank or too long. */
export function tableName(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const name = value.trim();
  if (name === '' || name.length > MAX_TABLE_NAME) return null;
  return name;
}

/** One stored table area; null when it is not one. */
export function parseResultsTable(value: unknown): ResultsTable | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  const name = tableName(raw.name);
  const layout = raw.layout === 'single' ? 'single' : raw.layout === 'strip' ? 'strip' : null;
  const newest = raw.newest === 'right' ? 'right' : raw.newest === 'left' ? 'left' : null;
  const count = raw.count;
  if (!name || !layout || !newest) return null;
  if (typeof count !== 'number' || !Number.isInteger(count)) return null;
  if (count < MIN_STRIP_CELLS || count > MAX_STRIP_CELLS) return null;
  return {
    name,
    first: pointOrNull(raw.first),
    second: pointOrNull(raw.second),
    layout,
    count,
    newest
  };
}

/**
 * The lobby part of a stored results setup: the main area's table name and
 * the other tables (a record without them has none). Entries that are not
 * areas, repeat a name or go beyond the limit are left out and counted.
 */
export function parseLobby(raw: Record<string, unknown>): {
  name: string;
  tables: ResultsTable[];
  dropped: number;
} {
  const name = tableName(raw.name) ?? MAIN_TABLE;
  const tables: ResultsTable[] = [];
  let dropped = 0;
  const seen = new Set([name]);
  for (const item of Array.isArray(raw.tables) ? raw.tables : []) {
    const t = parseResultsTable(item);
    if (!t || seen.has(t.name) || tables.length >= MAX_RESULTS_TABLES - 1) dropped++;
    else {
      seen.add(t.name);
      tables.push(t);
    }
  }
  return { name, tables, dropped };
}

/** Every area of the setup with both corners, the main one first. */
export function lobbyAreas(setup: ResultsSetup): NamedArea[] {
  const out: NamedArea[] = [];
  const main = resultsArea(setup);
  const mainName = setup.name ?? MAIN_TABLE;
  if (main)
    out.push({
      name: mainName,
      area: main,
      layout: setup.layout,
      count: setup.count,
      newest: setup.newest
    });
  for (const t of setup.tables ?? []) {
    const area = resultsArea(t);
    if (area) out.push({ name: t.name, area, layout: t.layout, count: t.count, newest: t.newest });
  }
  return out;
}

/**
 * The setup the main screen's reader follows for the session's table: that
 * table's area, read and entered as the main one is (mode, on or off). Null
 * when the table has no area.
 */
export function setupForTable(setup: ResultsSetup, table: string): ResultsSetup | null {
  if ((setup.name ?? MAIN_TABLE) === table) return copyResultsSetup(setup);
  const t = (setup.tables ?? []).find((x) => x.name === table);
  if (!t) return null;
  return {
    ...copyResultsSetup(setup),
    name: t.name,
    first: t.first ? { ...t.first } : null,
    second: t.second ? { ...t.second } : null,
    layout: t.layout,
    count: t.count,
    newest: t.newest
  };
}

function isReading(value: unknown): value is CellReading {
  if (value === null || typeof value !== 'object') return false;
  const r = value as Record<string, unknown>;
  return (
    (r.number === null || typeof r.number === 'number') &&
    typeof r.confidence === 'number' &&
    (r.colour === null || r.colour === 'red' || r.colour === 'black' || r.colour === 'green') &&
    typeof r.text === 'string'
  );
}

export interface LobbyReaderDeps {
  native: NativeCaller;
  timers: Timers;
  logger: Logger;
  now: () => number;
  /** Writes one number read from the screen to that table's journal; rejects with the French error. */
  append: (table: string, number: number, enteredAt: number) => Promise<void>;
  /** The session's table: its area is the main screen reader's, not read here. */
  sessionTable: () => string;
  /** Told the time of every complete round, ms. */
  onRound?: (ms: number) => void;
}

/** What the reading has done so far, for the screen and the benchmark. */
export interface LobbyStats {
  rounds: number;
  /** Time of the last complete round, ms. */
  lastRoundMs: number;
  /** Longest round, ms. */
  longestRoundMs: number;
  /** Numbers written, by table. */
  entered: Record<string, number>;
  /** Numbers read and not yet written (the journal refused them for now). */
  unsaved: number;
  /** The native side's or the journal's last error, in its own words. */
  error: string | null;
}

interface AreaState {
  spec: NamedArea;
  detector: ResultDetector;
}

interface Unsaved {
  table: string;
  number: number;
  enteredAt: number;
}

/**
 * Reads every area but the session table's in turn, one native call at a
 * time, a new round at most every `roundMs`.
 */
export class LobbyReader {
  private areas: AreaState[];
  private running = false;
  private generation = 0;
  private timer: TimerHandle | null = null;
  private retryTimer: TimerHandle | null = null;
  private readonly unsaved: Unsaved[] = [];
  private writing: Promise<void> = Promise.resolve();
  readonly stats: LobbyStats = {
    rounds: 0,
    lastRoundMs: 0,
    longestRoundMs: 0,
    entered: {},
    unsaved: 0,
    error: null
  };

  constructor(
    private readonly deps: LobbyReaderDeps,
    areas: readonly NamedArea[],
    private readonly roundMs = LOBBY_ROUND_MS,
    private readonly minConfidence?: number
  ) {
    this.areas = areas.map((spec) => ({ spec, detector: this.detectorFor(spec) }));
  }

  private detectorFor(spec: NamedArea): ResultDetector {
    return new ResultDetector({
      layout: spec.layout,
      newest: spec.newest,
      minConfidence: this.minConfidence
    });
  }

  /** The tables read here (the session's own table aside). */
  tables(): string[] {
    const own = this.deps.sessionTable();
    return this.areas.map((a) => a.spec.name).filter((n) => n !== own);
  }

  start(): boolean {
    if (this.running || this.areas.length === 0) return false;
    this.running = true;
    const run = ++this.generation;
    for (const a of this.areas) a.detector.reset();
    void this.round(run);
    return true;
  }

  stop(): void {
    this.running = false;
    this.generation++;
    if (this.timer !== null) this.deps.timers.clearTimeout(this.timer);
    if (this.retryTimer !== null) this.deps.timers.clearTimeout(this.retryTimer);
    this.timer = null;
    this.retryTimer = null;
  }

  /** Settles once every number read so far has been handed to the journal (or set aside). */
  idle(): Promise<void> {
    return this.writing;
  }

  private async round(run: number): Promise<void> {
    const started = this.deps.now();
    const own = this.deps.sessionTable();
    for (const a of this.areas) {
      if (run !== this.generation) return;
      if (a.spec.name === own) {
        // The main screen reads it; when the session moves on, this area starts afresh.
        a.detector.reset();
        continue;
      }
      await this.readArea(a, run);
    }
    if (run !== this.generation) return;
    const took = this.deps.now() - started;
    this.stats.rounds++;
    this.stats.lastRoundMs = took;
    this.stats.longestRoundMs = Math.max(this.stats.longestRoundMs, took);
    this.deps.onRound?.(took);
    this.timer = this.deps.timers.setTimeout(
      () => {
        this.timer = null;
        void this.round(run);
      },
      Math.max(0, this.roundMs - took)
    );
  }

  private async readArea(a: AreaState, run: number): Promise<void> {
    const { area, layout, count, name } = a.spec;
    let readings: unknown;
    try {
      readings =
        layout === 'strip'
          ? await this.deps.native('read_screen_strip', { ...area, count })
          : [await this.deps.native('read_screen_number', { ...area })];
    } catch (error) {
      if (run !== this.generation) return;
      this.fail(`${name} : ${String(error)}`);
      a.detector.reset();
      return;
    }
    if (run !== this.generation) return;
    if (!Array.isArray(readings) || !readings.every(isReading)) {
      this.fail(`${name} : réponse inattendue`);
      return;
    }
    const event = a.detector.feed(readings as (ScreenReading & { skipped?: boolean })[]);
    if (event.kind === 'result')
      this.write({ table: name, number: event.number, enteredAt: this.deps.now() });
    else if (event.kind === 'uncertain')
      this.deps.logger.log('[Lecture lobby] Lecture incertaine:', name);
  }

  private fail(error: string): void {
    if (this.stats.error !== error)
      this.deps.logger.warn('[Lecture lobby] Lecture impossible:', error);
    this.stats.error = error;
  }

  // In the order read: a table's numbers reach its journal in the order they came.
  private write(spin: Unsaved): void {
    this.unsaved.push(spin);
    this.stats.unsaved = this.unsaved.length;
    this.flush();
  }

  private flush(): void {
    this.writing = this.writing.then(async () => {
      while (this.unsaved.length > 0) {
        const next = this.unsaved[0]!;
        try {
          await this.deps.append(next.table, next.number, next.enteredAt);
        } catch (error) {
          this.fail(`${next.table} : ${String(error)}`);
          this.scheduleRetry();
          return;
        }
        this.unsaved.shift();
        this.stats.unsaved = this.unsaved.length;
        this.stats.entered[next.table] = (this.stats.entered[next.table] ?? 0) + 1;
        this.deps.logger.log('[Lecture lobby] Numéro saisi:', next.table, next.number);
      }
    });
  }

  private scheduleRetry(): void {
    if (this.retryTimer !== null || !this.running) return;
    this.retryTimer = this.deps.timers.setTimeout(() => {
      this.retryTimer = null;
      this.flush();
    }, LOBBY_RETRY_MS);
  }
}

/** What the "Résultats" step edits of one area: its corners and how it shows results. */
export type AreaPatch = Partial<
  Pick<ResultsTable, 'first' | 'second' | 'layout' | 'count' | 'newest'>
>;

/** The names of the setup's areas, the main one first. */
export function tableNames(setup: ResultsSetup): string[] {
  return [setup.name ?? MAIN_TABLE, ...(setup.tables ?? []).map((t) => t.name)];
}

/** Area `index` (0: the main one) as a setup of its own, with the main mode and switch. */
export function tableSetup(setup: ResultsSetup, index: number): ResultsSetup {
  const t = index > 0 ? setup.tables?.[index - 1] : undefined;
  return setupForTable(setup, t ? t.name : (setup.name ?? MAIN_TABLE)) ?? copyResultsSetup(setup);
}

/** The setup with area `index` changed. */
export function editTable(setup: ResultsSetup, index: number, patch: AreaPatch): ResultsSetup {
  const out = copyResultsSetup(setup);
  const target: AreaPatch & object =
    index > 0 && out.tables?.[index - 1] ? out.tables[index - 1]! : out;
  const clean = (p: Point | null | undefined) => (p ? { x: p.x, y: p.y } : null);
  if (patch.first !== undefined) target.first = clean(patch.first);
  if (patch.second !== undefined) target.second = clean(patch.second);
  if (patch.layout === 'single' || patch.layout === 'strip') target.layout = patch.layout;
  if (patch.newest === 'left' || patch.newest === 'right') target.newest = patch.newest;
  if (typeof patch.count === 'number' && Number.isFinite(patch.count))
    target.count = Math.min(MAX_STRIP_CELLS, Math.max(MIN_STRIP_CELLS, Math.round(patch.count)));
  return out;
}

/** One more table ("Table 2", "Table 3"...), a strip like the main area's; null at the limit. */
export function addTable(setup: ResultsSetup): { setup: ResultsSetup; index: number } | null {
  const names = tableNames(setup);
  if (names.length >= MAX_RESULTS_TABLES) return null;
  let k = names.length + 1;
  while (names.includes(`Table ${k}`)) k++;
  const out = copyResultsSetup(setup);
  out.tables = [
    ...(out.tables ?? []),
    {
      name: `Table ${k}`,
      first: null,
      second: null,
      layout: 'strip',
      count: setup.count,
      newest: setup.newest
    }
  ];
  return { setup: out, index: out.tables.length };
}

/** The setup without area `index` (the main one stays). */
export function removeTable(setup: ResultsSetup, index: number): ResultsSetup {
  const out = copyResultsSetup(setup);
  if (index < 1 || !out.tables) return out;
  out.tables = out.tables.filter((_, i) => i !== index - 1);
  if (out.tables.length === 0) delete out.tables;
  return out;
}

/** Area `index` renamed; a French error when the name cannot be taken. */
export function renameTable(
  setup: ResultsSetup,
  index: number,
  name: string
): { setup: ResultsSetup } | { error: string } {
  const clean = tableName(name);
  if (!clean) return { error: `Nom de table vide ou de plus de ${MAX_TABLE_NAME} caractères.` };
  const names = tableNames(setup);
  if (names.some((n, i) => n === clean && i !== index))
    return { error: `Une autre zone s'appelle déjà « ${clean} ».` };
  const out = copyResultsSetup(setup);
  if (index === 0) {
    if (clean === MAIN_TABLE) delete out.name;
    else out.name = clean;
  } else if (out.tables?.[index - 1]) out.tables[index - 1]!.name = clean;
  return { setup: out };
}
