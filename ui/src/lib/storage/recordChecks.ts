// Whether the records other subsystems keep in local storage can be read as
// they stand. Their owners treat an unreadable record as absent and later
// write over it; persistence reads them first, when the page is created, and
// sets aside a copy of each one that cannot be read whole (see aside.ts).
// The remote layer's records are checked by its own `RecordCheck`s, handed to
// persistence by the composition root.
import { parseCalibration, CALIBRATION_KEY } from '../automation/calibration';
import { LEGACY_MEMORY_KEY, MEMORY_KEY } from '../engine/sniper/state';
import { LAST_RESET_TIME_KEY } from './keys';
import { isRecord } from './values';

/** A stored record and whether a text of it is readable whole (a throw counts as no). */
export interface RecordCheck {
  key: string;
  readable(text: string): boolean;
}

const isJsonObject = (text: string) => isRecord(JSON.parse(text));

/** The records of local persistence, the SNIPER and the calibration. */
export const RECORD_CHECKS: readonly RecordCheck[] = [
  {
    key: LAST_RESET_TIME_KEY,
    readable: (t) => t.trim() !== '' && Number.isFinite(Number(t)) && Number(t) > 0
  },
  { key: MEMORY_KEY, readable: isJsonObject },
  { key: LEGACY_MEMORY_KEY, readable: isJsonObject },
  { key: CALIBRATION_KEY, readable: (t) => parseCalibration(t).dropped.length === 0 }
];

/** Whether `text`, stored under the checked key, reads whole. */
export function isReadable(check: RecordCheck, text: string): boolean {
  try {
    return check.readable(text);
  } catch {
    return false;
  }
}
