// The calibration screen's logic: the record being edited, the step shown,
// and the capture of one position (pointer polled every 33 ms, confirmed or
// cancelled by the native "calibration-confirm" / "calibration-cancel" events).
import { formatChip } from '../format/money';
import type { KeyValueStorage, Logger, NativeCaller, Timers, TimerHandle } from '../session/env';
import {
  CALIBRATION_KEY,
  DEFAULT_CLICK_DELAY,
  MAX_CLICK_DELAY,
  MIN_CLICK_DELAY,
  REFERENCE_POINTS,
  calibratedChipCount,
  calibrationStore,
  chipKey,
  copyRecord,
  interpolateNumbers,
  markKey,
  readStoredCalibration,
  type CalibrationRecord,
  type CalibrationStoreValue,
  type PointMap
} from './calibration';
import { isPoint, type Point } from './point';
import { valueStore, type ValueStore } from '$lib/valueStore';
import { addTable, editTable, removeTable, renameTable, tableSetup } from './lobbyReading';
import {
  DEFAULT_RESULTS_SETUP,
  isSure,
  resultsArea,
  type CellReading,
  type ResultsSetup
} from './screenReading';
import type { ScreenReading } from '$lib/records';

export const POLL_INTERVAL_MS = 33;
export const CONFIRM_EVENT = 'calibration-confirm';
export const CANCEL_EVENT = 'calibration-cancel';

export type CaptureTarget =
  | { type: 'chip'; value: number }
  | { type: 'number'; number: number }
  | { type: 'doubler' }
  /** One of the two opposite corners of a results area (`table`: 0 the main one, k the k-th more). */
  | { type: 'resultsCorner'; corner: 0 | 1; table?: number };

export type Listen = (event: string, handler: (payload: unknown) => void) => () => void;

/** The native side as the screen uses it; obtaining it throws outside the desktop shell. */
export interface NativeSide {
  native: NativeCaller;
  listen: Listen;
}

export interface CalibrationScreenDeps {
  obtainNative: () => NativeSide;
  timers: Timers;
  storage: KeyValueStorage;
  logger: Logger;
  store?: ValueStore<CalibrationStoreValue>;
}

export type CalibrationStep = 0 | 1 | 2;

/** Everything the screen renders; a new object after every change. */
export interface CalibrationView {
  step: CalibrationStep;
  target: CaptureTarget | null;
  capturing: boolean;
  /** Last pointer position read during the current capture. */
  position: Point | null;
  chips: PointMap;
  numbers: PointMap;
  doubler: Point | null;
  clickDelay: number;
  /** The results area and how it is read (the defaults until the player sets it up). */
  results: ResultsSetup;
  nativeAvailable: boolean;
}

/** The capture overlay's instruction for a target. */
export function captureInstruction(target: CaptureTarget): string {
  if (target.type === 'chip') return `Positionnez sur le jeton ${formatChip(target.value)} €`;
  if (target.type === 'number') return `Positionnez sur le numéro ${target.number}`;
  if (target.type === 'resultsCorner')
    return target.corner === 0
      ? 'Positionnez sur un coin de la zone des résultats'
      : 'Positionnez sur le coin opposé de la zone des résultats';
  return 'Positionnez sur le numéro doubler';
}

/** Reference points (zero and the ten key points) that have a position, out of 11. */
export function referenceCount(numbers: PointMap): number {
  return REFERENCE_POINTS.filter((r) => isPoint(numbers[String(r.number)])).length;
}

/** Count of the numbers 0..36 that have a position. */
export function calibratedNumberCount(numbers: PointMap): number {
  let count = 0;
  for (let n = 0; n <= 36; n++) if (isPoint(numbers[String(n)])) count++;
  return count;
}

export function clickDelayHint(delay: number): string {
  return `Délai entre chaque clic (${Math.round(delay * 1000)}ms)`;
}

const COLOUR_NAMES = { red: 'rouge', black: 'noir', green: 'vert' } as const;

/** One reading for the player: the number with its colour and confidence, or why none. */
export function readingText(r: ScreenReading): string {
  if (r.number !== null && isSure(r))
    return `${r.number} (${COLOUR_NAMES[r.colour!]}, ${Math.round(r.confidence * 100)} %)`;
  if (r.text === '' && r.colour === null) return 'rien';
  return `incertain « ${r.text} »`;
}

function isCursorPair(value: unknown): value is [number, number] {
  return (
    Array.isArray(value) &&
    value.length === 2 &&
    value.every((v) => typeof v === 'number' && Number.isFinite(v))
  );
}

export class CalibrationScreen {
  private readonly deps: CalibrationScreenDeps;
  private readonly store: ValueStore<CalibrationStoreValue>;
  private readonly view: ValueStore<CalibrationView>;
  private native: NativeSide | null = null;
  private unsubscribes: (() => void)[] = [];
  private record: CalibrationRecord & { clickDelay: number } = {
    chips: {},
    numbers: {},
    doubler: null,
    clickDelay: DEFAULT_CLICK_DELAY
  };
  private step: CalibrationStep = 0;
  private target: CaptureTarget | null = null;
  private position: Point | null = null;
  private pollTimer: TimerHandle | null = null;
  /** Identifies the running capture; polls of an earlier one are dropped. */
  private captureId = 0;

  constructor(deps: CalibrationScreenDeps) {
    this.deps = deps;
    this.store = deps.store ?? calibrationStore;
    this.view = valueStore(this.snapshot());
  }

  subscribe(run: (view: CalibrationView) => void): () => void {
    return this.view.subscribe(run);
  }

  get state(): CalibrationView {
    return this.view.get();
  }

  private snapshot(): CalibrationView {
    return {
      step: this.step,
      target: this.target,
      capturing: this.target !== null,
      position: this.position,
      chips: this.record.chips,
      numbers: this.record.numbers,
      doubler: this.record.doubler,
      clickDelay: this.record.clickDelay,
      results: this.record.results ?? DEFAULT_RESULTS_SETUP,
      nativeAvailable: this.native !== null
    };
  }

  private changed(): void {
    // New map objects so that a renderer comparing references sees the change.
    this.record.chips = { ...this.record.chips };
    this.record.numbers = { ...this.record.numbers };
    this.view.set(this.snapshot());
  }

  /** Opening the screen: native side, stored record, event subscriptions. */
  open(): void {
    const { logger } = this.deps;
    try {
      this.native = this.deps.obtainNative();
    } catch (error) {
      this.native = null;
      logger.warn('[Calibration] Côté natif non disponible, capture impossible:', error);
    }
    const stored = readStoredCalibration(this.deps.storage);
    if (stored.status === 'corrupt') {
      logger.error('[Calibration] Enregistrement illisible ignoré:', stored.error);
    } else if (stored.status === 'ok') {
      if (stored.dropped.length > 0)
        logger.warn('[Calibration] Entrées illisibles ignorées:', stored.dropped.join(', '));
      const r = stored.record;
      this.record = {
        chips: r.chips,
        numbers: r.numbers,
        doubler: r.doubler,
        clickDelay: r.clickDelay ?? DEFAULT_CLICK_DELAY
      };
      if (r.results) this.record.results = r.results;
    }
    if (this.native) {
      const { listen } = this.native;
      this.unsubscribes = [
        listen(CONFIRM_EVENT, () => {
          logger.log('[Quillet] calibration event', CONFIRM_EVENT);
          if (this.target) this.confirmCapture();
        }),
        listen(CANCEL_EVENT, () => {
          logger.log('[Quillet] calibration event', CANCEL_EVENT);
          if (this.target) this.cancelCapture();
        })
      ];
    }
    this.changed();
  }

  /** Closing the screen: polling stops, both events are unsubscribed. */
  close(): void {
    this.stopPolling();
    this.target = null;
    for (const stop of this.unsubscribes) stop();
    this.unsubscribes = [];
  }

  startCapture(target: CaptureTarget): void {
    if (this.target) return; // one capture at a time
    this.target = target;
    this.position = null;
    const id = ++this.captureId;
    const native = this.native?.native;
    let pending = false;
    const tick = () => {
      if (id !== this.captureId || !this.target) return;
      this.pollTimer = this.deps.timers.setTimeout(tick, POLL_INTERVAL_MS);
      if (!native || pending) return;
      pending = true;
      native('get_cursor_position', {})
        .then(
          (reply) => {
            if (id !== this.captureId || !this.target || !isCursorPair(reply)) return;
            this.position = { x: reply[0], y: reply[1] };
            this.view.set(this.snapshot());
          },
          () => {
            // A failed read is ignored; the next poll tries again.
          }
        )
        .finally(() => (pending = false));
    };
    tick();
    this.view.set(this.snapshot());
  }

  /** Stores the last position read for the current target, then saves and ends the capture. */
  confirmCapture(): void {
    const target = this.target;
    if (!target) return;
    const p = this.position;
    if (!p) {
      // Nothing read yet (no native side, or the first poll has not answered).
      this.deps.logger.warn('[Calibration] Position du pointeur inconnue, capture non validée');
      return;
    }
    const point = { x: p.x, y: p.y };
    if (target.type === 'chip') {
      // One key per chip value: older spellings of the same value ("0.10") give way.
      for (const key of Object.keys(this.record.chips))
        if (Math.abs(Number(key) - target.value) < 0.001) delete this.record.chips[key];
      this.record.chips[chipKey(target.value)] = point;
    } else if (target.type === 'number') {
      this.record.numbers[String(target.number)] = point;
      this.interpolateNumbers();
    } else if (target.type === 'resultsCorner') {
      this.record.results = editTable(
        this.record.results ?? DEFAULT_RESULTS_SETUP,
        target.table ?? 0,
        target.corner === 0 ? { first: point } : { second: point }
      );
    } else {
      this.record.doubler = point;
    }
    this.saveCalibration();
    this.cancelCapture();
    if (target.type !== 'resultsCorner') void this.keepMark(markKey(target), point);
  }

  /**
   * Keeps the picture of the layout around a captured point, which bet
   * placement looks for before it clicks. Without it (no native side, a
   * refusal) the point stays calibrated; the placement then finds fewer marks.
   */
  private async keepMark(key: string, point: Point): Promise<void> {
    const native = this.native?.native;
    if (!native) return;
    try {
      const mark = await native('capture_table_mark', { x: point.x, y: point.y });
      // The point may have been captured again, or the calibration reset, meanwhile.
      const now =
        key === 'doubler'
          ? this.record.doubler
          : key.startsWith('chip:')
            ? this.record.chips[key.slice(5)]
            : this.record.numbers[key.slice(7)];
      if (!now || now.x !== point.x || now.y !== point.y) return;
      this.record.marks = { ...(this.record.marks ?? {}), [key]: mark };
      this.saveCalibration();
    } catch (error) {
      this.deps.logger.warn('[Calibration] Image de la table non gardée:', error);
    }
  }

  cancelCapture(): void {
    this.stopPolling();
    this.target = null;
    this.changed();
  }

  interpolateNumbers(): void {
    interpolateNumbers(this.record.numbers, this.deps.logger);
  }

  /** Writes the record and publishes it; false when local storage refused it. */
  saveCalibration(): boolean {
    const record = copyRecord(this.record);
    let stored = true;
    try {
      this.deps.storage.setItem(CALIBRATION_KEY, JSON.stringify(record));
    } catch (error) {
      stored = false;
      this.deps.logger.error('[Calibration] Erreur sauvegarde:', error);
    }
    this.store.set(record);
    this.deps.logger.log('[Calibration] Saved');
    this.changed();
    return stored;
  }

  resetCalibration(): void {
    this.record = { chips: {}, numbers: {}, doubler: null, clickDelay: DEFAULT_CLICK_DELAY };
    try {
      this.deps.storage.removeItem(CALIBRATION_KEY);
    } catch (error) {
      this.deps.logger.error('[Calibration] Erreur sauvegarde:', error);
    }
    this.store.set({ chips: {}, numbers: {}, doubler: null, clickDelay: DEFAULT_CLICK_DELAY });
    this.deps.logger.log('[Calibration] Reset effectué');
    this.changed();
  }

  /** The delay field while typing: a positive number replaces the delay, anything else is left aside. */
  setClickDelay(value: number): void {
    if (!Number.isFinite(value) || value <= 0) return;
    this.record.clickDelay = value;
    this.changed();
  }

  /** The delay field committed: kept within 0.05..2 s and saved. */
  commitClickDelay(value: number): void {
    if (Number.isFinite(value) && value > 0) this.record.clickDelay = value;
    this.record.clickDelay = Math.min(
      MAX_CLICK_DELAY,
      Math.max(MIN_CLICK_DELAY, this.record.clickDelay)
    );
    this.saveCalibration();
  }

  /**
   * The results step's options: layout, strip cells (1..20), newest end, mode
   * and the switch; saved at once. Reading can be switched on only once both
   * corners are set.
   */
  setResultsOption(patch: Partial<Omit<ResultsSetup, 'first' | 'second'>>, table = 0): void {
    const results = editTable(this.record.results ?? DEFAULT_RESULTS_SETUP, table, {
      layout: patch.layout,
      newest: patch.newest,
      count: patch.count
    });
    if (patch.mode === 'propose' || patch.mode === 'auto') results.mode = patch.mode;
    if (typeof patch.enabled === 'boolean')
      results.enabled = patch.enabled && results.first !== null && results.second !== null;
    this.record.results = results;
    this.saveCalibration();
  }

  /** "+ Table": one more results area (up to 12 in all); its index, or null at the limit. */
  addResultsTable(): number | null {
    const added = addTable(this.record.results ?? DEFAULT_RESULTS_SETUP);
    if (!added) return null;
    this.record.results = added.setup;
    this.saveCalibration();
    return added.index;
  }

  removeResultsTable(table: number): void {
    this.record.results = removeTable(this.record.results ?? DEFAULT_RESULTS_SETUP, table);
    this.saveCalibration();
  }

  /** A results area renamed; the French reason when the name is refused. */
  renameResultsTable(table: number, name: string): string | null {
    const renamed = renameTable(this.record.results ?? DEFAULT_RESULTS_SETUP, table, name);
    if ('error' in renamed) return renamed.error;
    this.record.results = renamed.setup;
    this.saveCalibration();
    return null;
  }

  /** "Tester la lecture": one reading of a results area, as the player reads it. */
  async testResultsReading(table = 0): Promise<string> {
    const results = tableSetup(this.record.results ?? DEFAULT_RESULTS_SETUP, table);
    const area = resultsArea(results);
    const native = this.native?.native;
    if (!area) return 'Zone non définie';
    if (!native) return 'Lecture impossible : côté natif non disponible';
    try {
      let readings: CellReading[];
      if (results.layout === 'strip') {
        // Each call reads for a limited time; the cells it skipped are read
        // by the next ones, the others coming from what was read before.
        readings = await native('read_screen_strip', { ...area, count: results.count });
        for (let i = 0; i < results.count && readings.some((r) => r.skipped === true); i++)
          readings = await native('read_screen_strip', { ...area, count: results.count });
      } else {
        readings = [await native('read_screen_number', { ...area })];
      }
      return `Lu : ${readings.map(readingText).join(' · ')}`;
    } catch (error) {
      return `Lecture impossible : ${String(error)}`;
    }
  }

  goToStep(step: CalibrationStep): void {
    this.step = step;
    this.changed();
  }

  /** "Précédent": one step back; from the chips step the screen is left. */
  previous(): 'left' | 'stayed' {
    if (this.step === 0) return 'left';
    this.goToStep((this.step - 1) as CalibrationStep);
    return 'stayed';
  }

  /**
   * "Suivant" on the chips step (null), "Sauvegarder" on the table step: what
   * the player is told of the save.
   */
  next(): { ok: boolean; message: string } | null {
    if (this.step === 0) {
      this.goToStep(1);
      return null;
    }
    if (!this.saveCalibration())
      return {
        ok: false,
        message: 'Calibration non sauvegardée : le stockage local a refusé l’écriture.'
      };
    return { ok: true, message: savedSummary(this.record) };
  }

  private stopPolling(): void {
    this.captureId++;
    if (this.pollTimer !== null) this.deps.timers.clearTimeout(this.pollTimer);
    this.pollTimer = null;
  }
}

/** "Sauvegarder"'s notice: what the saved record holds. */
export function savedSummary(record: CalibrationRecord): string {
  const chips = calibratedChipCount(record.chips);
  const numbers = calibratedNumberCount(record.numbers);
  const doubler = record.doubler ? ', Doubler calibré' : '';
  return `✓ Calibration sauvegardée : ${chips}/8 jetons, ${numbers}/37 numéros${doubler}.`;
}
