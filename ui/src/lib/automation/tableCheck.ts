// Bets only on the table the player calibrated. At calibration a small picture
// of the layout is kept around each captured point (chips, reference numbers,
// doubler); before a placement they are looked for on the screen: where they
// were, the placement goes ahead; moved as a whole, every position follows the
// move and the player is told; otherwise (covered, resized, zoomed, gone)
// nothing is clicked. No click ever lands outside the calibrated area.
import type { NativeCaller } from '../session/env';
import { REFERENCE_POINTS, type MarkMap, type PointMap } from './calibration';
import { isPoint, type Point } from './point';

/** Pixels beyond the calibrated points' box that a click may still land in. */
export const CLICK_MARGIN = 24;
/** How far a moved layout is looked for, in pixels each way. */
export const MARK_SEARCH = 64;

export const TABLE_CHANGED = 'La table a changé : recalibrez';

export interface CheckedCalibration {
  chips: PointMap;
  numbers: PointMap;
  doubler?: Point | null;
}

export type TableCheck<C extends CheckedCalibration> =
  /** No mark kept (a calibration from before marks): positions as calibrated. */
  | { kind: 'unchecked'; cal: C }
  | { kind: 'in-place'; cal: C }
  | { kind: 'moved'; cal: C; dx: number; dy: number; message: string }
  | { kind: 'changed'; message: string };

const shiftMap = (m: PointMap, dx: number, dy: number): PointMap =>
  Object.fromEntries(
    Object.entries(m)
      .filter(([, p]) => isPoint(p))
      .map(([k, p]) => [k, { x: p.x + dx, y: p.y + dy }])
  );

/** Every position moved by (dx, dy). */
export function shiftCalibration<C extends CheckedCalibration>(cal: C, dx: number, dy: number): C {
  return {
    ...cal,
    chips: shiftMap(cal.chips, dx, dy),
    numbers: shiftMap(cal.numbers, dx, dy),
    doubler: isPoint(cal.doubler) ? { x: cal.doubler.x + dx, y: cal.doubler.y + dy } : cal.doubler
  };
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * The box of the positions the player captured (chips, the reference numbers,
 * the doubler), or null without any: numbers placed by interpolation must fall
 * inside it.
 */
export function calibratedBox(cal: CheckedCalibration): Box | null {
  const points = [
    ...Object.values(cal.chips),
    ...REFERENCE_POINTS.map((r) => cal.numbers[String(r.number)]),
    ...(isPoint(cal.doubler) ? [cal.doubler] : [])
  ].filter(isPoint);
  if (points.length === 0) return null;
  return {
    left: Math.min(...points.map((p) => p.x)),
    top: Math.min(...points.map((p) => p.y)),
    right: Math.max(...points.map((p) => p.x)),
    bottom: Math.max(...points.map((p) => p.y))
  };
}

export function insideBox(p: Point, box: Box | null, margin = CLICK_MARGIN): boolean {
  return (
    box !== null &&
    p.x >= box.left - margin &&
    p.x <= box.right + margin &&
    p.y >= box.top - margin &&
    p.y <= box.bottom + margin
  );
}

/** Looks for the kept marks on the screen and says where the table is. */
export async function checkTable<C extends CheckedCalibration>(
  native: NativeCaller,
  cal: C,
  marks: MarkMap | undefined
): Promise<TableCheck<C>> {
  const list = Object.values(marks ?? {});
  if (list.length === 0) return { kind: 'unchecked', cal };
  let found;
  try {
    found = await native('locate_table_marks', { marks: list, search: MARK_SEARCH });
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    return { kind: 'changed', message: `La table n’a pas pu être vérifiée (${text}) : aucun clic` };
  }
  if (found.status === 'in_place') return { kind: 'in-place', cal };
  if (found.status === 'moved')
    return {
      kind: 'moved',
      dx: found.dx,
      dy: found.dy,
      cal: shiftCalibration(cal, found.dx, found.dy),
      message: `Table déplacée de ${found.dx}, ${found.dy} px : positions ajustées`
    };
  return { kind: 'changed', message: TABLE_CHANGED };
}
