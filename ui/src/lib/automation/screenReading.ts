// Results read from the casino's screen: the area the player calibrated is
// read by the native side every 300 ms (`read_screen_number`, or
// `read_screen_strip` for a strip of recent results), a new result is told
// apart from the one already shown, and it is either proposed to the player
// or entered at once. Only sure readings are ever entered, each result once.
import type { Logger, NativeCaller, Timers, TimerHandle } from '../session/env';
import type { Point } from './point';
import { numberColor } from '../wheel';
import { valueStore, type ValueStore } from '$lib/valueStore';
import type { ScreenReading } from '$lib/records';

export type ResultsLayout = 'single' | 'strip';
export type ReadingMode = 'propose' | 'auto';
export type NewestEnd = 'left' | 'right';

/** The results area of the calibration record and how it is read. */
export interface ResultsSetup {
  /** Two opposite corners of the area, as captured. */
  first: Point | null;
  second: Point | null;
  layout: ResultsLayout;
  /** Cells of the strip (the area holds exactly this many results side by side). */
  count: number;
  /** Where the strip shows its newest result. */
  newest: NewestEnd;
  mode: ReadingMode;
  /** Reading is off until the player switches it on. */
  enabled: boolean;
  /** The table this area shows ("Table principale" when absent). */
  name?: string;
  /** More tables of a lobby, each with its own area, read in turn (absent: none). */
  tables?: ResultsTable[];
}

/** One more table's results area, read with the main one's mode. */
export interface ResultsTable {
  name: string;
  first: Point | null;
  second: Point | null;
  layout: ResultsLayout;
  count: number;
  newest: NewestEnd;
}

export interface ScreenArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const DEFAULT_POLL_MS = 300;
export const DEFAULT_MIN_CONFIDENCE = 0.7;
/** Polls of unsettled readings after which the screen says "Lecture incertaine". */
export const DEFAULT_UNCERTAIN_AFTER = 4;
export const MIN_STRIP_CELLS = 1;
export const MAX_STRIP_CELLS = 20;
/** Cells of a strip compared from the newest end. */
const COMPARED_CELLS = 6;
export const UNCERTAIN_TEXT = 'Lecture incertaine';
export const NOTICE_MS = 3000;

export const DEFAULT_RESULTS_SETUP: ResultsSetup = Object.freeze({
  first: null,
  second: null,
  layout: 'single',
  count: 8,
  newest: 'left',
  mode: 'propose',
  enabled: false
}) as ResultsSetup;

/** The rectangle between the two corners, both included; null until both are set. */
export function resultsArea(setup: Pick<ResultsSetup, 'first' | 'second'>): ScreenArea | null {
  const { first, second } = setup;
  if (!first || !second) return null;
  return {
    x: Math.min(first.x, second.x),
    y: Math.min(first.y, second.y),
    width: Math.abs(first.x - second.x) + 1,
    height: Math.abs(first.y - second.y) + 1
  };
}

function pointOrNull(value: unknown): Point | null {
  if (value === null || typeof value !== 'object') return null;
  const { x, y } = value as Record<string, unknown>;
  if (
    typeof x !== 'number' ||
    !Number.isInteger(x) ||
    typeof y !== 'number' ||
    !Number.isInteger(y)
  )
    return null;
  return { x, y };
}

/** A stored results setup; null when it is not one (the caller names it as dropped). */
export function parseResultsSetup(value: unknown): ResultsSetup | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  const layout = raw.layout === 'strip' ? 'strip' : raw.layout === 'single' ? 'single' : null;
  const mode = raw.mode === 'auto' ? 'auto' : raw.mode === 'propose' ? 'propose' : null;
  const newest = raw.newest === 'right' ? 'right' : raw.newest === 'left' ? 'left' : null;
  const count = raw.count;
  if (!layout || !mode || !newest || typeof raw.enabled !== 'boolean') return null;
  if (typeof count !== 'number' || !Number.isInteger(count)) return null;
  if (count < MIN_STRIP_CELLS || count > MAX_STRIP_CELLS) return null;
  return {
    first: pointOrNull(raw.first),
    second: pointOrNull(raw.second),
    layout,
    count,
    newest,
    mode,
    enabled: raw.enabled
  };
}

export function copyResultsSetup(s: ResultsSetup): ResultsSetup {
  const out: ResultsSetup = {
    ...s,
    first: s.first ? { x: s.first.x, y: s.first.y } : null,
    second: s.second ? { x: s.second.x, y: s.second.y } : null
  };
  if (s.tables)
    out.tables = s.tables.map((t) => ({
      ...t,
      first: t.first ? { ...t.first } : null,
      second: t.second ? { ...t.second } : null
    }));
  return out;
}

/** A reading that may be entered: a number in its own colour, read with confidence. */
export function isSure(r: ScreenReading, minConfidence = DEFAULT_MIN_CONFIDENCE): boolean {
  return (
    r.number !== null &&
    Number.isInteger(r.number) &&
    r.number >= 0 &&
    r.number <= 36 &&
    r.colour === numberColor(r.number) &&
    r.confidence >= minConfidence
  );
}

/**
 * A cell of a strip as the native side answers it: `skipped` when its time
 * ran out before this cell was read (it is read on a later poll).
 */
export type CellReading = ScreenReading & { skipped?: boolean };

/** Nothing shown: no digits at all. */
function isEmpty(r: CellReading): boolean {
  return r.number === null && r.colour === null && r.text === '' && r.skipped !== true;
}

export type DetectorEvent =
  | { kind: 'result'; number: number }
  /** Readings have not settled for a while, or a strip changed in a way no new result explains. */
  | { kind: 'uncertain' }
  | { kind: 'none' };

export interface DetectorOptions {
  layout: ResultsLayout;
  newest: NewestEnd;
  minConfidence?: number;
  uncertainAfter?: number;
}

/**
 * Tells a new result from the readings of successive polls, with no clock of
 * its own. What is on screen when reading starts is taken as known, never
 * entered.
 *
 * Single number: a change of the area (nothing shown, or another number,
 * seen on two polls in a row) followed by a sure reading seen on two polls in
 * a row is a new result; so the same number shown again after a blank is
 * seen, while a reading that flickers on a still screen is not.
 *
 * Strip: the newest-first sequence, sure in every compared cell and the same
 * on two polls in a row, shifted by one against the last settled sequence:
 * its newest cell is the new result (the same number twice in a row shifts
 * the strip too). Any other settled change re-reads the strip without entering
 * anything and is reported as uncertain.
 */
export class ResultDetector {
  private readonly minConfidence: number;
  private readonly uncertainAfter: number;
  /** The settled state: a key (see `key`) of what was last taken as known. */
  private baseline: string[] | null = null;
  private previous: string[] | null = null;
  private unsettled = 0;
  private reported = false;

  constructor(private readonly options: DetectorOptions) {
    this.minConfidence = options.minConfidence ?? DEFAULT_MIN_CONFIDENCE;
    this.uncertainAfter = options.uncertainAfter ?? DEFAULT_UNCERTAIN_AFTER;
  }

  /** Starts afresh: the next settled reading is taken as known. */
  reset(): void {
    this.baseline = null;
    this.previous = null;
    this.unsettled = 0;
    this.reported = false;
  }

  /** Whether the detector is waiting for readings to settle after a change. */
  get uncertain(): boolean {
    return this.reported;
  }

  // One cell: its number, "" when nothing is shown, "?" when unsure or not read.
  private cell(r: CellReading | undefined): string {
    if (!r || r.skipped === true) return '?';
    if (isSure(r, this.minConfidence)) return String(r.number);
    return isEmpty(r) ? '' : '?';
  }

  /** One poll's readings in screen order (one for a single number). */
  feed(readings: readonly CellReading[]): DetectorEvent {
    const ordered = this.options.newest === 'right' ? [...readings].reverse() : [...readings];
    const cells =
      this.options.layout === 'single'
        ? [this.cell(ordered[0])]
        : ordered.slice(0, COMPARED_CELLS).map((r) => this.cell(r));
    // Empty cells only at the old end of a strip (one not yet full).
    const firstEmpty = cells.indexOf('');
    const valid =
      !cells.includes('?') && (firstEmpty < 0 || cells.slice(firstEmpty).every((c) => c === ''));
    const stable = valid && this.previous !== null && same(cells, this.previous);
    this.previous = cells;

    if (!stable) return this.unsettledPoll(cells);
    if (this.baseline === null) return this.settle(cells, { kind: 'none' });
    if (same(cells, this.baseline)) return this.settle(cells, { kind: 'none' });
    if (this.options.layout === 'single') {
      // A blank area is a change whose result is still to come; any number
      // after it, or another number, is new.
      if (cells[0] === '') return this.settle(cells, { kind: 'none' });
      return this.settle(cells, { kind: 'result', number: Number(cells[0]) });
    }
    if (cells[0] !== '' && same(cells.slice(1), this.baseline.slice(0, cells.length - 1)))
      return this.settle(cells, { kind: 'result', number: Number(cells[0]) });
    return this.settle(cells, { kind: 'uncertain' });
  }

  private settle(cells: string[], event: DetectorEvent): DetectorEvent {
    this.baseline = cells.slice();
    this.unsettled = 0;
    this.reported = event.kind === 'uncertain';
    return event;
  }

  private unsettledPoll(cells: string[]): DetectorEvent {
    // A still, known screen read the same is no news; nor is an empty area.
    if (this.baseline !== null && same(cells, this.baseline)) {
      this.unsettled = 0;
      return { kind: 'none' };
    }
    if (cells.every((c) => c === '')) return { kind: 'none' };
    this.unsettled++;
    if (this.unsettled >= this.uncertainAfter && !this.reported) {
      this.reported = true;
      return { kind: 'uncertain' };
    }
    return { kind: 'none' };
  }
}

function same(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

export type ReaderStatus = 'off' | 'watching' | 'uncertain' | 'error';

/** What the main screen shows of the reading. */
export interface ReaderView {
  status: ReaderStatus;
  /** The number read and offered to the player ("Proposer"), or null. */
  proposal: number | null;
  /** A short notice ("Automatique": the number entered), or null. */
  notice: string | null;
  /** The native side's error text while reading fails. */
  error: string | null;
}

export interface ScreenReaderDeps {
  native: NativeCaller;
  timers: Timers;
  logger: Logger;
  /** Enters a spin as the number table does (normally `session.onNumber`). */
  enter: (n: number) => void;
  /** The session's spins and count, to see what the player entered by hand. */
  spins: () => SpinMark;
}

/** The session's history (newest first) and its spin count (`tour`). */
export interface SpinMark {
  history: readonly number[];
  tour: number;
}

export interface ScreenReaderOptions {
  pollMs?: number;
  minConfidence?: number;
  uncertainAfter?: number;
}

function isReading(value: unknown): value is CellReading {
  if (value === null || typeof value !== 'object') return false;
  const r = value as Record<string, unknown>;
  return (
    (r.skipped === undefined || typeof r.skipped === 'boolean') &&
    (r.number === null || typeof r.number === 'number') &&
    typeof r.confidence === 'number' &&
    (r.colour === null || r.colour === 'red' || r.colour === 'black' || r.colour === 'green') &&
    typeof r.text === 'string'
  );
}

/**
 * Polls the results area and acts on new results: "Proposer" shows the number
 * until the player confirms or ignores it, "Automatique" enters it at once
 * with a short notice. A result the player entered by hand meanwhile is not
 * entered again.
 */
export class ScreenResultReader {
  private readonly view: ValueStore<ReaderView>;
  private readonly detector: ResultDetector;
  private readonly pollMs: number;
  private timer: TimerHandle | null = null;
  private noticeTimer: TimerHandle | null = null;
  private running = false;
  private pending = false;
  private generation = 0;
  /** The session's spins when the screen last settled, and when a number was proposed. */
  private atSettle: SpinMark = { history: [], tour: 0 };
  private atProposal: SpinMark = { history: [], tour: 0 };

  constructor(
    private readonly deps: ScreenReaderDeps,
    private readonly setup: ResultsSetup,
    options: ScreenReaderOptions = {}
  ) {
    this.pollMs = options.pollMs ?? DEFAULT_POLL_MS;
    this.detector = new ResultDetector({
      layout: setup.layout,
      newest: setup.newest,
      minConfidence: options.minConfidence,
      uncertainAfter: options.uncertainAfter
    });
    this.view = valueStore<ReaderView>({
      status: 'off',
      proposal: null,
      notice: null,
      error: null
    });
  }

  subscribe(run: (view: ReaderView) => void): () => void {
    return this.view.subscribe(run);
  }

  get state(): ReaderView {
    return this.view.get();
  }

  /** Starts polling when the setup has an area and reading is on; false otherwise. */
  start(): boolean {
    const area = resultsArea(this.setup);
    if (!area || !this.setup.enabled || this.running) return false;
    this.running = true;
    this.generation++;
    this.detector.reset();
    this.atSettle = this.mark();
    this.update({ status: 'watching', error: null });
    this.poll();
    return true;
  }

  stop(): void {
    this.running = false;
    this.generation++;
    if (this.timer !== null) this.deps.timers.clearTimeout(this.timer);
    if (this.noticeTimer !== null) this.deps.timers.clearTimeout(this.noticeTimer);
    this.timer = null;
    this.noticeTimer = null;
    this.update({ status: 'off', proposal: null, notice: null, error: null });
  }

  /** Enter or a click on the proposed number. */
  confirm(): boolean {
    const n = this.view.get().proposal;
    if (n === null) return false;
    this.update({ proposal: null });
    this.enterOnce(n, this.atProposal);
    return true;
  }

  /** Esc: the proposed number is dropped. */
  ignore(): boolean {
    const n = this.view.get().proposal;
    if (n === null) return false;
    this.deps.logger.log('[Lecture écran] Proposition ignorée:', n);
    this.update({ proposal: null });
    return true;
  }

  private update(patch: Partial<ReaderView>): void {
    this.view.set({ ...this.view.get(), ...patch });
  }

  private poll(): void {
    if (!this.running) return;
    const generation = this.generation;
    this.timer = this.deps.timers.setTimeout(() => this.poll(), this.pollMs);
    if (this.pending) return; // one call at a time; a slow answer skips polls
    const area = resultsArea(this.setup)!;
    const strip = this.setup.layout === 'strip';
    const call = strip
      ? this.deps.native('read_screen_strip', { ...area, count: this.setup.count })
      : this.deps.native('read_screen_number', { ...area });
    this.pending = true;
    call
      .then(
        (reply) => {
          if (generation !== this.generation) return;
          const readings = strip ? reply : [reply];
          if (!Array.isArray(readings) || !readings.every(isReading)) {
            this.fail('réponse inattendue');
            return;
          }
          this.onReadings(readings);
        },
        (error) => {
          if (generation === this.generation) this.fail(String(error));
        }
      )
      .finally(() => {
        if (generation === this.generation) this.pending = false;
      });
  }

  private fail(error: string): void {
    if (this.view.get().error !== error)
      this.deps.logger.warn('[Lecture écran] Lecture impossible:', error);
    this.update({ status: 'error', error });
  }

  private onReadings(readings: CellReading[]): void {
    const event = this.detector.feed(readings);
    if (event.kind === 'result') {
      this.update({ status: 'watching', error: null });
      this.onResult(event.number);
      this.atSettle = this.mark();
    } else if (event.kind === 'uncertain') {
      this.deps.logger.log('[Lecture écran] Lecture incertaine');
      this.update({ status: 'uncertain', error: null });
      this.atSettle = this.mark();
    } else if (!this.detector.uncertain) {
      this.update({ status: 'watching', error: null });
    }
  }

  private onResult(n: number): void {
    if (this.enteredByHand(n, this.atSettle)) {
      this.deps.logger.log('[Lecture écran] Déjà saisi:', n);
      return;
    }
    if (this.setup.mode === 'auto') {
      this.enterOnce(n, this.atSettle);
      return;
    }
    if (this.view.get().proposal !== null)
      this.deps.logger.log('[Lecture écran] Proposition remplacée:', this.view.get().proposal);
    this.atProposal = this.atSettle;
    this.update({ proposal: n });
  }

  private mark(): SpinMark {
    const { history, tour } = this.deps.spins();
    return { history: [...history], tour };
  }

  /** The player entered `n` since `before`. */
  private enteredByHand(n: number, before: SpinMark): boolean {
    return newSpins(before, this.deps.spins()).includes(n);
  }

  private enterOnce(n: number, before: SpinMark): void {
    if (this.enteredByHand(n, before)) {
      this.deps.logger.log('[Lecture écran] Déjà saisi:', n);
      return;
    }
    this.deps.logger.log('[Lecture écran] Numéro saisi:', n);
    this.deps.enter(n);
    this.atSettle = this.mark();
    if (this.setup.mode === 'auto') {
      if (this.noticeTimer !== null) this.deps.timers.clearTimeout(this.noticeTimer);
      this.update({ notice: `Lu à l'écran : ${n}` });
      this.noticeTimer = this.deps.timers.setTimeout(() => {
        this.noticeTimer = null;
        this.update({ notice: null });
      }, NOTICE_MS);
    }
  }
}

/** The spins entered between two looks at the session, newest first. */
export function newSpins(before: SpinMark, after: SpinMark): number[] {
  return after.history.slice(0, Math.max(0, after.tour - before.tour));
}
