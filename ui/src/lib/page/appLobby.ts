// The page's lobby: the session's table, the "Tables" screen's ranking, and
// the reading of the lobby's other tables (each new number to its table's
// journal, source "écran"), following the calibration record's areas.
import { calibrationStore } from '$lib/automation/calibration';
import { LobbyReader, lobbyAreas } from '$lib/automation/lobbyReading';
import type { ResultsSetup } from '$lib/automation/screenReading';
import { createTablesModel, type LobbyWindow, type TablesModel } from '$lib/lobby/tables';
import { sessionTableStore } from '$lib/lobby/sessionTable';
import { tableHistory, takeTableHistory } from '$lib/lobby/playTable';
import type { ValueStore } from '$lib/valueStore';
import { appEnv, appSession } from './app';
import { obtainNativeBridge } from './appAutomation';

let table: ValueStore<string> | null = null;
/** The journal session of numbers read before the page's own session is known. */
const LOBBY_SESSION = 'lecture-lobby';

/** The session's table, shared by the screens. */
export function appSessionTable(): ValueStore<string> {
  if (!table) table = sessionTableStore(appEnv().storage);
  return table;
}

/** The journal session the page writes to ('' before the journal has answered). */
function journalSession(): string {
  return appSession().journal.state.session;
}

export function appTablesModel(window: LobbyWindow): TablesModel {
  const env = appEnv();
  return createTablesModel(
    { native: env.native, timers: env.timers, session: journalSession },
    window
  );
}

/**
 * "Jouer cette table": the session carries on at `name`, its history filled
 * from that table's journal; the French reason when it cannot.
 */
export async function playTable(name: string): Promise<string | null> {
  const env = appEnv();
  const session = appSession();
  let history: number[];
  try {
    history = await tableHistory(env.native, name, session.state);
  } catch (error) {
    return `Table « ${name} » illisible dans le journal : ${String(error)}`;
  }
  const refused = await session.journal.setTable(name);
  if (refused !== null) return refused;
  appSessionTable().set(name);
  takeTableHistory(session, history);
  env.logger.log('[Tables] Table jouée:', name, `${history.length} spins`);
  return null;
}

/** Reads the lobby's other tables while the record has more than one area and reading is on. */
export function startLobbyReading(): () => void {
  const env = appEnv();
  const sessionTable = appSessionTable();
  let reader: LobbyReader | null = null;
  let current = '';
  const replace = (setup: ResultsSetup | undefined) => {
    const areas = setup?.enabled ? lobbyAreas(setup) : [];
    const key = JSON.stringify(areas);
    if (key === current) return;
    current = key;
    reader?.stop();
    reader = null;
    if (areas.length < 2) return;
    let native;
    try {
      native = obtainNativeBridge();
    } catch (error) {
      env.logger.warn('[Lecture lobby] Côté natif non disponible:', error);
      return;
    }
    reader = new LobbyReader(
      {
        native,
        timers: env.timers,
        logger: env.logger,
        now: env.now,
        sessionTable: () => sessionTable.get(),
        append: async (t, number, enteredAt) => {
          await native('journal_append', {
            table: t,
            number,
            source: 'écran',
            enteredAt,
            session: journalSession() || LOBBY_SESSION
          });
        }
      },
      areas
    );
    reader.start();
  };
  const unsubscribe = calibrationStore.subscribe((value) => replace(value.results));
  return () => {
    unsubscribe();
    reader?.stop();
    reader = null;
  };
}
