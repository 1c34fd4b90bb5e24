// When a copy of the session state was last changed, and which session it is.
// Every save writes these four keys at the end of the state record, locally
// and remotely, so that at start-up the newest copy can win and a session's
// summary keeps one document however often the page is reloaded. Records
// written before these keys existed still load and count as the oldest.
import { isRecord } from './values';

export interface StateStamp {
  /** Time of the save (ms, this machine's clock; never lower than the previous save). */
  savedAt: number;
  /** Saves of this state so far, carried on from the copy it was loaded from. */
  revision: number;
  /** The session the state belongs to; a new session gets a new one. */
  sessionId: string;
  /** When that session started (ms). */
  sessionStart: number;
}

export const STAMP_KEYS = ['savedAt', 'revision', 'sessionId', 'sessionStart'] as const;

/**
 * How far ahead of this machine's clock another machine's clock may be. A
 * copy saved later than that is from no clock worth believing: it is refused,
 * and a stored time beyond it is brought back to it, so that one bad copy
 * cannot stay "newest" for good.
 */
export const CLOCK_ALLOWANCE_MS = 5 * 60_000;

/** The latest save time accepted at `now`. */
export const latestAccepted = (now: number): number => now + CLOCK_ALLOWANCE_MS;

const SESSION_ID_MAX = 64;
const isTime = (v: unknown): v is number =>
  typeof v === 'number' && Number.isInteger(v) && v > 0 && v <= 8.64e15;

/** The usable stamp fields of a stored or remote record (none for an old record). */
export function readStamp(record: unknown): Partial<StateStamp> {
  if (!isRecord(record)) return {};
  const out: Partial<StateStamp> = {};
  if (isTime(record.savedAt)) out.savedAt = record.savedAt;
  if (typeof record.revision === 'number' && Number.isSafeInteger(record.revision)) {
    if (record.revision >= 0) out.revision = record.revision;
  }
  const id = record.sessionId;
  if (typeof id === 'string' && id !== '' && id.length <= SESSION_ID_MAX) out.sessionId = id;
  if (isTime(record.sessionStart)) out.sessionStart = record.sessionStart;
  return out;
}

/**
 * The record says it was saved, or its session started, later than `now`
 * allows (any number counts, whether or not it is a usable time).
 */
export function stampedInFuture(record: unknown, now: number): boolean {
  if (!isRecord(record)) return false;
  const limit = latestAccepted(now);
  const beyond = (v: unknown) => typeof v === 'number' && !(v <= limit);
  return beyond(record.savedAt) || beyond(record.sessionStart);
}

/**
 * The stamp of a copy kept here, its times brought back within the accepted
 * range: a local save stamped beyond it (even beyond the last usable time)
 * still counts as a save, the latest one believable.
 */
function localStamp(record: unknown, now: number): Partial<StateStamp> {
  const st = readStamp(record);
  if (!isRecord(record)) return st;
  const limit = latestAccepted(now);
  const bring = (v: unknown, read: number | undefined) =>
    typeof v === 'number' && v > limit ? limit : read;
  st.savedAt = bring(record.savedAt, st.savedAt);
  st.sessionStart = bring(record.sessionStart, st.sessionStart);
  if (st.savedAt === undefined) delete st.savedAt;
  if (st.sessionStart === undefined) delete st.sessionStart;
  return st;
}

/**
 * The time of the next save after one at `previous`: later than it, at least
 * `now`, and never beyond the accepted range (at its end the revision alone
 * tells the saves apart).
 */
export function nextSavedAt(previous: number, now: number): number {
  return Math.min(Math.max(now, previous + 1), latestAccepted(now));
}

/** A session id from the start time and a per-page counter (no random draw: the replay stays as it is). */
export function newSessionId(start: number, counter: number): string {
  return `s${Math.max(0, Math.floor(start)).toString(36)}-${counter.toString(36)}`;
}

/**
 * Whether the remote copy is newer than the local one at `now`. A copy from
 * beyond the accepted range: never. No local copy: yes. Neither stamped (both
 * written before stamps existed): yes, as before. Only one stamped: that one
 * is newer. Both: the later save (the local time brought within the range),
 * then the higher revision; the same save is not newer.
 */
export function remoteIsNewer(remote: unknown, local: unknown | null, now: number): boolean {
  if (stampedInFuture(remote, now)) return false;
  if (local === null || local === undefined) return true;
  const r = readStamp(remote);
  const l = localStamp(local, now);
  if (r.savedAt === undefined && l.savedAt === undefined) return true;
  if (r.savedAt === undefined) return false;
  if (l.savedAt === undefined) return true;
  if (r.savedAt !== l.savedAt) return r.savedAt > l.savedAt;
  return (r.revision ?? 0) > (l.revision ?? 0);
}

/**
 * The remote copy is older than the local one: an earlier save, or no stamp
 * against a stamped local copy. The same save is not older (its content decides).
 */
export function remoteIsOlder(remote: unknown, local: unknown, now: number): boolean {
  const r = readStamp(remote);
  const l = localStamp(local, now);
  if (l.savedAt === undefined) return false;
  return r.savedAt === undefined || r.savedAt < l.savedAt;
}
