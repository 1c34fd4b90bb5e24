// The calibration record: screen positions of the casino's chips, of the
// numbers 0..36 on its betting layout and of its "Doubler" button, with the
// pause between clicks. Stored under "halvex_calibration" and published to the
// shared calibration store that the main screen and bet placement read.
import type { KeyValueStorage, Logger } from '../session/env';
import { CHIP_VALUES } from '../session/state';
import { valueStore } from '$lib/valueStore';
import { copyResultsSetup, parseResultsSetup, type ResultsSetup } from './screenReading';
import { MAIN_TABLE, parseLobby } from './lobbyReading';
import { isObject } from '$lib/guards';
import { isPoint, type Point } from './point';
import type { TableMark } from '$lib/records';

export type PointMap = Record<string, Point>;

export interface CalibrationRecord {
  /** Chip value as text ("0.1", "25") → where to pick that chip up. */
  chips: PointMap;
  /** "0".."36" → where to put a chip on that number. */
  numbers: PointMap;
  doubler: Point | null;
  /** Seconds between clicks; absent when the stored record has none. */
  clickDelay?: number;
  /** Where the casino shows its results and how they are read; absent until set up. */
  results?: ResultsSetup;
  /** The layout's pictures around the captured points, by `markKey` (absent in older records). */
  marks?: MarkMap;
}

/** Kept per captured point, under "chip:0.1", "number:10" or "doubler". */
export type MarkMap = Record<string, TableMark>;

export function markKey(
  target: { type: 'chip'; value: number } | { type: 'number'; number: number } | { type: 'doubler' }
): string {
  if (target.type === 'chip') return `chip:${chipKey(target.value)}`;
  if (target.type === 'number') return `number:${target.number}`;
  return 'doubler';
}

function isMark(v: unknown): v is TableMark {
  if (!isObject(v)) return false;
  return (
    Number.isInteger(v.x) &&
    Number.isInteger(v.y) &&
    typeof v.pixels === 'string' &&
    /^[0-9a-f]+$/i.test(v.pixels)
  );
}

/** The marks of a stored record that can be used; anything else is left out. */
export function readMarks(v: unknown): MarkMap | undefined {
  if (!isObject(v)) return undefined;
  const out: MarkMap = {};
  for (const [k, m] of Object.entries(v))
    if (isMark(m)) out[k] = { x: m.x, y: m.y, pixels: m.pixels };
  return Object.keys(out).length > 0 ? out : undefined;
}

/** What the shared store holds; before any record it is the start value below. */
export interface CalibrationStoreValue {
  chips: PointMap;
  numbers: PointMap;
  doubler?: Point | null;
  clickDelay?: number;
  results?: ResultsSetup;
  marks?: MarkMap;
  evolutionOptimized?: boolean;
}

export const CALIBRATION_KEY = 'halvex_calibration';
export const DEFAULT_CLICK_DELAY = 0.2;
export const MIN_CLICK_DELAY = 0.05;
export const MAX_CLICK_DELAY = 2;
export const CLICK_DELAY_STEP = 0.05;

/** The ten points the other numbers of 1..36 are interpolated from. */
export const KEY_POINTS: readonly number[] = Object.freeze([1, 3, 10, 12, 19, 21, 28, 30, 34, 36]);

/** The table step's cards, in order: zero, then the key points. */
export const REFERENCE_POINTS: readonly { number: number; label: string }[] = Object.freeze([
  { number: 0, label: 'Zéro (vert)' },
  { number: 1, label: '1 - Gauche Bas' },
  { number: 3, label: '3 - Gauche Haut' },
  { number: 10, label: '10 - Quart Bas' },
  { number: 12, label: '12 - Quart Haut' },
  { number: 19, label: '19 - Milieu Bas' },
  { number: 21, label: '21 - Milieu Haut' },
  { number: 28, label: '28 - Trois-Quarts Bas' },
  { number: 30, label: '30 - Trois-Quarts Haut' },
  { number: 34, label: '34 - Droite Bas' },
  { number: 36, label: '36 - Droite Haut' }
]);

/** Key under which a chip value is stored: the number's shortest text ("0.1", "25"). */
export const chipKey = (value: number): string => String(value);

/** The shared calibration store, as it starts before any record is loaded. */
export const calibrationStore = valueStore<CalibrationStoreValue>({
  chips: {},
  numbers: {},
  evolutionOptimized: true
});

/** The largest distance from the origin on either axis that the pointer commands accept. */
export const MAX_COORDINATE = 10000;

/** A stored position the pointer commands can be sent: finite, within their range. */
function isStoredPoint(value: unknown): value is Point {
  return (
    isPoint(value) && Math.abs(value.x) <= MAX_COORDINATE && Math.abs(value.y) <= MAX_COORDINATE
  );
}

/** Keeps the entries that are usable points, as copies; the others are left out and named. */
function pointMap(value: unknown, field: string, dropped: string[]): PointMap {
  const out: PointMap = {};
  if (value === undefined || value === null) return out;
  if (!isObject(value)) {
    dropped.push(field);
    return out;
  }
  for (const [key, point] of Object.entries(value)) {
    if (isStoredPoint(point)) out[key] = { x: point.x, y: point.y };
    else dropped.push(`${field}.${key}`);
  }
  return out;
}

export interface ParsedCalibration {
  record: CalibrationRecord;
  /** Fields or entries that were present but unusable, left out of the record. */
  dropped: string[];
}

/**
 * Reads a stored calibration record. Throws when the text is not JSON or not
 * an object; entries that are not points within the pointer commands' range
 * (−10000 to 10000 on both axes) are left out (and listed), a click
 * delay that is not a positive number counts as absent.
 */
export function parseCalibration(text: string): ParsedCalibration {
  const raw: unknown = JSON.parse(text);
  if (!isObject(raw)) throw new Error('enregistrement de calibration invalide');
  const dropped: string[] = [];
  const record: CalibrationRecord = {
    chips: pointMap(raw.chips, 'chips', dropped),
    numbers: pointMap(raw.numbers, 'numbers', dropped),
    doubler: null
  };
  if (isStoredPoint(raw.doubler)) record.doubler = { x: raw.doubler.x, y: raw.doubler.y };
  else if (raw.doubler !== undefined && raw.doubler !== null) dropped.push('doubler');
  const delay = raw.clickDelay;
  if (typeof delay === 'number' && Number.isFinite(delay) && delay > 0) record.clickDelay = delay;
  else if (delay !== undefined && delay !== null && delay !== 0) dropped.push('clickDelay');
  if (raw.results !== undefined && raw.results !== null) {
    const results = parseResultsSetup(raw.results);
    if (results) {
      // The lobby's tables, when the record has them.
      const lobby = parseLobby(raw.results as Record<string, unknown>);
      if (lobby.name !== MAIN_TABLE) results.name = lobby.name;
      if (lobby.tables.length > 0) results.tables = lobby.tables;
      if (lobby.dropped > 0) dropped.push('results.tables');
      record.results = results;
    } else dropped.push('results');
  }
  const marks = readMarks(raw.marks);
  if (marks) record.marks = marks;
  return { record, dropped };
}

export type StoredCalibration =
  | { status: 'absent' }
  | { status: 'ok'; record: CalibrationRecord; dropped: string[] }
  | { status: 'corrupt'; error: unknown };

export function readStoredCalibration(storage: KeyValueStorage): StoredCalibration {
  try {
    const text = storage.getItem(CALIBRATION_KEY);
    if (text === null) return { status: 'absent' };
    return { status: 'ok', ...parseCalibration(text) };
  } catch (error) {
    return { status: 'corrupt', error };
  }
}

/** Deep copy of a record, the form that is stored and published. */
export function copyRecord(record: CalibrationRecord): CalibrationRecord {
  const copyMap = (m: PointMap) =>
    Object.fromEntries(Object.entries(m).map(([k, p]) => [k, { x: p.x, y: p.y }]));
  const out: CalibrationRecord = {
    chips: copyMap(record.chips),
    numbers: copyMap(record.numbers),
    doubler: record.doubler ? { x: record.doubler.x, y: record.doubler.y } : null
  };
  if (record.clickDelay !== undefined) out.clickDelay = record.clickDelay;
  if (record.results !== undefined) out.results = copyResultsSetup(record.results);
  if (record.marks !== undefined)
    out.marks = Object.fromEntries(Object.entries(record.marks).map(([k, m]) => [k, { ...m }]));
  return out;
}

/**
 * The main screen's start-up load: a stored record is published to the shared
 * store; one that cannot be read is logged and leaves the store as it was.
 */
export function loadCalibration(
  env: { storage: KeyValueStorage; logger: Logger },
  store = calibrationStore
): void {
  const stored = readStoredCalibration(env.storage);
  if (stored.status === 'absent') return;
  if (stored.status === 'corrupt') {
    env.logger.error('[Quillet] Erreur chargement calibration:', stored.error);
    return;
  }
  if (stored.dropped.length > 0)
    env.logger.warn(
      '[Quillet] Calibration: entrées illisibles ignorées:',
      stored.dropped.join(', ')
    );
  store.set(copyRecord(stored.record));
  env.logger.log('[Quillet] Calibration chargée');
}

/** Number of the eight chip values that have a position (keys compared as numbers). */
export function calibratedChipCount(chips: PointMap): number {
  const values = Object.keys(chips).map(Number);
  return CHIP_VALUES.filter((v) => values.some((k) => Math.abs(k - v) < 0.001)).length;
}

/** Column 0..11 and row 0 (bottom: 1, 4, …) .. 2 (top: 3, 6, …) of a number 1..36. */
export function gridCell(n: number): { column: number; row: number } {
  return { column: Math.floor((n - 1) / 3), row: (n - 1) % 3 };
}

// The reference columns: their bottom and top key points.
const REFERENCE_COLUMNS: readonly { column: number; bottom: number; top: number }[] = [
  { column: 0, bottom: 1, top: 3 },
  { column: 3, bottom: 10, top: 12 },
  { column: 6, bottom: 19, top: 21 },
  { column: 9, bottom: 28, top: 30 },
  { column: 11, bottom: 34, top: 36 }
];

/**
 * Fills every number of 1..36 that has no position yet from the ten key
 * points: linear between the two reference columns around its column, on its
 * row (the middle row between the midpoints of bottom and top). Positions that
 * exist are never recomputed, so re-capturing a key point moves only it.
 * Returns the numbers it filled.
 */
export function interpolateNumbers(numbers: PointMap, logger: Logger): number[] {
  if (KEY_POINTS.some((n) => !isPoint(numbers[String(n)]))) {
    logger.log('[Calibration] Need all 10 key points for interpolation');
    return [];
  }
  const at = (n: number) => numbers[String(n)];
  const rowPoint = (col: (typeof REFERENCE_COLUMNS)[number], row: number): Point => {
    const bottom = at(col.bottom);
    const top = at(col.top);
    if (row === 0) return bottom;
    if (row === 2) return top;
    return { x: (bottom.x + top.x) / 2, y: (bottom.y + top.y) / 2 };
  };
  const filled: number[] = [];
  for (let n = 1; n <= 36; n++) {
    if (isPoint(numbers[String(n)])) continue;
    const { column, row } = gridCell(n);
    let placed = false;
    for (let i = 0; i + 1 < REFERENCE_COLUMNS.length; i++) {
      const a = REFERENCE_COLUMNS[i];
      const b = REFERENCE_COLUMNS[i + 1];
      if (a.column > column || column > b.column) continue;
      const t = (column - a.column) / (b.column - a.column);
      const p = rowPoint(a, row);
      const q = rowPoint(b, row);
      numbers[String(n)] = {
        x: Math.round(p.x + (q.x - p.x) * t),
        y: Math.round(p.y + (q.y - p.y) * t)
      };
      filled.push(n);
      placed = true;
      break;
    }
    if (!placed) logger.log('[Calibration] Could not find reference columns for', n);
  }
  logger.log('[Calibration] Interpolation complete - all 36 numbers calculated');
  return filled;
}
