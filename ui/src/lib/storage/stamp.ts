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

/** A session id from the start time and a per-page counter (no random draw: the replay stays as it is). */
export function newSessionId(start: number, counter: number): string {
  return `s${Math.max(0, Math.floor(start)).toString(36)}-${counter.toString(36)}`;
}

/**
 * Whether the remote copy is newer than the local one. No local copy: yes.
 * Neither stamped (both written before stamps existed): yes, as before.
 * Only one stamped: that one is newer. Both: the later save, then the higher
 * revision; the same save is not newer.
 */
export function remoteIsNewer(remote: unknown, local: unknown | null): boolean {
  if (local === null || local === undefined) return true;
  const r = readStamp(remote);
  const l = readStamp(local);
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
export function remoteIsOlder(remote: unknown, local: unknown): boolean {
  const r = readStamp(remote);
  const l = readStamp(local);
  if (l.savedAt === undefined) return false;
  return r.savedAt === undefined || r.savedAt < l.savedAt;
}
