// Whether the records other subsystems keep in local storage can be read as
// they stand. Their owners treat an unreadable record as absent and later
// write over it; persistence reads them first, when the page is created, and
// sets aside a copy of each one that cannot be read whole (see aside.ts).
import { parseCalibration, CALIBRATION_KEY } from '../automation/calibration';
import { LEGACY_MEMORY_KEY, MEMORY_KEY } from '../engine/sniper/state';
import { PENDING_PNL_KEY, readPendingEntries } from '../remote/batcher';
import { DAILY_GAIN_KEY, DAILY_LOSS_KEY } from '../remote/dailyObjectives';
import { LAST_RESET_TIME_KEY } from './keys';
import { isRecord } from './values';

const isJsonObject = (text: string) => isRecord(JSON.parse(text));
const isPercentText = (text: string) => /^\s*-?\d+(\.\d+)?\s*$/.test(text);

/** Each checked key and whether its text is readable whole (a throw counts as no). */
export const RECORD_CHECKS: readonly { key: string; readable: (text: string) => boolean }[] = [
  {
    key: LAST_RESET_TIME_KEY,
    readable: (t) => Number.isFinite(Number(t)) && Number(t) > 0 && t.trim() !== ''
  },
  { key: MEMORY_KEY, readable: isJsonObject },
  { key: LEGACY_MEMORY_KEY, readable: isJsonObject },
  { key: CALIBRATION_KEY, readable: (t) => parseCalibration(t).dropped.length === 0 },
  { key: DAILY_GAIN_KEY, readable: isPercentText },
  { key: DAILY_LOSS_KEY, readable: isPercentText },
  {
    key: PENDING_PNL_KEY,
    readable: (t) => {
      const list: unknown = JSON.parse(t);
      return Array.isArray(list) && readPendingEntries(t).length === list.length;
    }
  }
];

/** Whether `text`, stored under a checked key, reads whole. */
export function isReadable(check: (typeof RECORD_CHECKS)[number], text: string): boolean {
  try {
    return check.readable(text);
  } catch {
    return false;
  }
}
