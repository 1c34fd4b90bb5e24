// Copies of stored records set aside, each under its own dated key
// "<key>_<kind>_<ISO time>":
// - "corrupt": a record that could not be read as it stood, before the
//   program goes on without it (and later writes over it);
// - "remote": a copy of the session from another computer that was not taken,
//   because this computer's session holds spins it lacks;
// - "backup": the session as it was before a remote copy replaced it.
// The last few copies of each key and kind are kept; a new copy never
// replaces an older one, and the same text is not kept twice in a row.
// When local storage is full, these copies are given up to make room, the
// backups first and the damaged records last (see `freeableCopies`). Copies
// from before the keys were dated ("halvex_state_corrupt", ...) count as the
// oldest of their key.
import type { KeyValueStorage } from '../session/env';

/** The records whose copies are kept (no other key is ever taken for a copy and given up). */
export const RECORD_KEYS: readonly string[] = [
  'halvex_state',
  'halvex_sessions',
  'halvex_last_reset_time',
  'halvex_pending_pnl',
  'halvex_calibration',
  'sniperV4',
  'sniperMemory',
  'ql_daily_gain_pct',
  'ql_daily_loss_pct'
];

export type AsideKind = 'backup' | 'remote' | 'corrupt';

/** Copies kept per key and kind. */
export const COPIES_PER_KEY = 3;

export interface AsideCopy {
  /** The key the copy is stored under. */
  copyKey: string;
  /** The record it is a copy of. */
  key: string;
  kind: AsideKind;
  /** When it was set aside (ms); 0 for a copy from before the keys were dated. */
  at: number;
}

// What each record is, in the player's words.
const RECORD_NAMES: Record<string, string> = {
  halvex_state: 'la session en cours',
  halvex_sessions: 'l’archive des sessions',
  halvex_last_reset_time: 'l’heure de la dernière remise à zéro',
  halvex_pending_pnl: 'les gains et pertes en attente d’envoi',
  halvex_calibration: 'la calibration de la table',
  sniperV4: 'la mémoire du SNIPER',
  sniperMemory: 'l’ancienne mémoire du SNIPER',
  ql_daily_gain_pct: 'l’objectif de gain du jour',
  ql_daily_loss_pct: 'la limite de perte du jour'
};

/** A copy's record in the player's words ("la session en cours", "la copie … d’un autre appareil"). */
export function recordName(key: string, kind: AsideKind): string {
  const name = RECORD_NAMES[key] ?? `« ${key} »`;
  if (kind === 'remote') return 'la session enregistrée par un autre appareil';
  if (kind === 'backup') return `${name} (avant l’état d’un autre appareil)`;
  return name;
}

// Given up in this order when storage is full (the first the least worth keeping).
const KIND_RANK: Record<AsideKind, number> = { backup: 0, remote: 1, corrupt: 2 };
const COPY_KEY =
  /^(.+)_(backup|remote|corrupt)(?:_(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)(?:~\d+)?)?$/;

/** What a copy key says (null: not a copy). */
export function readCopyKey(copyKey: string): AsideCopy | null {
  const m = COPY_KEY.exec(copyKey);
  if (!m || !RECORD_KEYS.includes(m[1])) return null;
  const at = m[3] ? Date.parse(m[3]) : 0;
  return { copyKey, key: m[1], kind: m[2] as AsideKind, at: Number.isFinite(at) ? at : 0 };
}

export const isCopyKey = (key: string): boolean => readCopyKey(key) !== null;

/** Every key in the storage, when it can tell them (the web view's local storage can). */
export function storageKeys(storage: KeyValueStorage): string[] {
  const s = storage as KeyValueStorage & { length?: unknown; key?: unknown };
  if (typeof s.length !== 'number' || typeof s.key !== 'function') return [];
  const out: string[] = [];
  try {
    for (let i = 0; i < s.length; i++) {
      const k = (s.key as (i: number) => string | null).call(storage, i);
      if (k !== null) out.push(k);
    }
  } catch {
    return out;
  }
  return out;
}

const byTime = (a: AsideCopy, b: AsideCopy) => a.at - b.at || (a.copyKey < b.copyKey ? -1 : 1);

/** The copies in storage, oldest first; only those of `key` (and `kind`) when given. */
export function listCopies(storage: KeyValueStorage, key?: string, kind?: AsideKind): AsideCopy[] {
  const out: AsideCopy[] = [];
  for (const k of storageKeys(storage)) {
    const c = readCopyKey(k);
    if (!c || (key !== undefined && c.key !== key) || (kind !== undefined && c.kind !== kind))
      continue;
    out.push(c);
  }
  return out.sort(byTime);
}

/**
 * The copies in the order they are given up when storage is full: backups,
 * then remote copies, then damaged records, each kind oldest first, and the
 * newest damaged copy of each key after all the others.
 */
export function freeableCopies(storage: KeyValueStorage, below?: AsideKind): string[] {
  const copies = listCopies(storage).filter(
    (c) => below === undefined || KIND_RANK[c.kind] < KIND_RANK[below]
  );
  const newest = new Map<string, AsideCopy>();
  for (const c of copies) if (c.kind === 'corrupt') newest.set(c.key, c);
  const last = new Set(newest.values());
  const rank = (c: AsideCopy) => KIND_RANK[c.kind] * 2 + (last.has(c) ? 1 : 0);
  return copies
    .slice()
    .sort((a, b) => rank(a) - rank(b) || byTime(a, b))
    .map((c) => c.copyKey);
}

const stampOf = (time: number) => new Date(Math.max(0, Math.floor(time))).toISOString();

export interface KeptAside {
  /** Where the text now is (null: storage refused it). */
  copyKey: string | null;
  /** false: the newest copy already held this text, nothing was written. */
  fresh: boolean;
  /** Copies given up: older ones of this key beyond the few kept, and any removed to make room. */
  removed: string[];
  error?: unknown;
}

/**
 * Sets `text` aside as a copy of `key`. The newest copy holding the same text
 * is reused; otherwise a new dated key is written, never over an older copy.
 * A full storage may give up copies of a lesser kind to make room (never one
 * of the same kind or above). Then only the newest COPIES_PER_KEY copies of
 * that key and kind are kept.
 */
export function keepAside(
  storage: KeyValueStorage,
  key: string,
  kind: AsideKind,
  text: string,
  now: number
): KeptAside {
  const removed: string[] = [];
  const mine = listCopies(storage, key, kind);
  const newest = mine[mine.length - 1];
  try {
    if (newest && storage.getItem(newest.copyKey) === text) {
      return { copyKey: newest.copyKey, fresh: false, removed };
    }
  } catch {
    // Unreadable: a new copy is written.
  }
  const base = `${key}_${kind}_${stampOf(now)}`;
  let copyKey = base;
  for (let n = 2; storage.getItem(copyKey) !== null; n++) copyKey = `${base}~${n}`;
  const spare = freeableCopies(storage, kind);
  let error: unknown;
  for (;;) {
    try {
      storage.setItem(copyKey, text);
      error = undefined;
      break;
    } catch (err) {
      error = err;
    }
    const next = spare.shift();
    if (next === undefined) break;
    try {
      storage.removeItem(next);
      removed.push(next);
    } catch {
      // Left as it is; the next one is tried.
    }
  }
  if (error !== undefined) return { copyKey: null, fresh: true, removed, error };
  // The few newest of this key and kind stay.
  const all = [...mine, { copyKey, key, kind, at: now }];
  for (const old of all.slice(0, Math.max(0, all.length - COPIES_PER_KEY))) {
    try {
      storage.removeItem(old.copyKey);
      removed.push(old.copyKey);
    } catch {
      // Kept a little longer.
    }
  }
  return { copyKey, fresh: true, removed };
}

/** A copy as the settings screen lists it. */
export interface AsideEntry extends AsideCopy {
  /** What it is, in the player's words. */
  name: string;
  /** When it was set aside, French date and time ("" for an undated copy). */
  date: string;
  /** Characters held. */
  size: number;
  /** Name of the file it is downloaded as. */
  fileName: string;
}

/** The copies for the settings screen, newest first. */
export function asideEntries(storage: KeyValueStorage): AsideEntry[] {
  const out: AsideEntry[] = [];
  for (const c of listCopies(storage).reverse()) {
    let size = 0;
    try {
      size = storage.getItem(c.copyKey)?.length ?? 0;
    } catch {
      size = 0;
    }
    out.push({
      ...c,
      name: recordName(c.key, c.kind),
      date:
        c.at > 0
          ? new Date(c.at).toLocaleString('fr-FR', { dateStyle: 'short', timeStyle: 'medium' })
          : '',
      size,
      fileName: `quillet_${c.copyKey.replace(/[:~]/g, '-')}.txt`
    });
  }
  return out;
}
