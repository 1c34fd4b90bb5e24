// Writing to a local storage that may be full. The copies this program keeps
// only as a precaution (records set aside, see aside.ts) are its own to give
// up: when a write is refused they are removed, least worth keeping first,
// and the write is tried again.
import type { KeyValueStorage, Logger } from '../session/env';
import { freeableCopies } from './aside';

export interface RoomWrite {
  ok: boolean;
  /** Precautionary copies removed to make room. */
  freed: string[];
  error?: unknown;
}

/**
 * `setItem`, and when storage refuses it, the precautionary copies removed one
 * by one (never the key being written) with a new try after each.
 */
export function setWithRoom(
  storage: KeyValueStorage,
  key: string,
  value: string,
  logger: Logger
): RoomWrite {
  const freed: string[] = [];
  let error: unknown;
  try {
    storage.setItem(key, value);
    return { ok: true, freed };
  } catch (err) {
    error = err;
  }
  for (const spare of freeableCopies(storage)) {
    if (spare === key) continue;
    try {
      if (storage.getItem(spare) === null) continue;
      storage.removeItem(spare);
    } catch {
      continue;
    }
    freed.push(spare);
    logger.warn(`[Stockage] Plein : copie de secours "${spare}" supprimée pour faire de la place`);
    try {
      storage.setItem(key, value);
      return { ok: true, freed };
    } catch (err) {
      error = err;
    }
  }
  return { ok: false, freed, error };
}
