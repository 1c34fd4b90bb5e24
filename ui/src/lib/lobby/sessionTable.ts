// The session's table: the table of the journal the session plays at, its
// spins entered by the player and by the main screen's reading. Remembered
// across start-ups; "Table principale" until the player picks another one on
// the "Tables" screen.
import type { KeyValueStorage } from '../session/env';
import { valueStore, type ValueStore } from '../valueStore';

export const SESSION_TABLE_KEY = 'halvex_session_table';
export const DEFAULT_SESSION_TABLE = 'Table principale';

function clean(name: unknown): string | null {
  if (typeof name !== 'string') return null;
  const t = name.trim();
  return t === '' || t.length > 200 ? null : t;
}

export function readSessionTable(storage: KeyValueStorage): string {
  try {
    return clean(storage.getItem(SESSION_TABLE_KEY)) ?? DEFAULT_SESSION_TABLE;
  } catch {
    return DEFAULT_SESSION_TABLE;
  }
}

/** The table as a store, written back to storage when it changes. */
export function sessionTableStore(storage: KeyValueStorage): ValueStore<string> {
  const store = valueStore(readSessionTable(storage));
  return {
    get: store.get,
    subscribe: store.subscribe,
    set(name) {
      const t = clean(name) ?? DEFAULT_SESSION_TABLE;
      try {
        if (t === DEFAULT_SESSION_TABLE) storage.removeItem(SESSION_TABLE_KEY);
        else storage.setItem(SESSION_TABLE_KEY, t);
      } catch {
        // The choice then lasts until the page is closed.
      }
      store.set(t);
    }
  };
}
