// The main screen's reading of the casino's results: one reader at a time,
// following the results setup of the calibration record (a new setup, or
// reading switched off, replaces it).
import { calibrationStore } from '$lib/automation/calibration';
import {
  ScreenResultReader,
  type ReaderView,
  type ResultsSetup
} from '$lib/automation/screenReading';
import { appEnv, appSession } from './app';
import { obtainNativeBridge } from './appAutomation';
import { appSessionTable, startLobbyReading } from './appLobby';
import { setupForTable } from '$lib/automation/lobbyReading';

export interface AppScreenReading {
  confirm(): boolean;
  ignore(): boolean;
  stop(): void;
}

const OFF: ReaderView = { status: 'off', proposal: null, notice: null, error: null };

export function startScreenReading(onView: (view: ReaderView) => void): AppScreenReading {
  const env = appEnv();
  const session = appSession();
  let reader: ScreenResultReader | null = null;
  let stopView: (() => void) | null = null;
  let current = '';

  const replace = (setup: ResultsSetup | undefined) => {
    const key = JSON.stringify(setup ?? null);
    if (key === current) return;
    current = key;
    stopView?.();
    reader?.stop();
    reader = null;
    stopView = null;
    onView(OFF);
    if (!setup?.enabled) return;
    let native;
    try {
      native = obtainNativeBridge();
    } catch (error) {
      env.logger.warn('[Lecture écran] Côté natif non disponible:', error);
      return;
    }
    reader = new ScreenResultReader(
      {
        native,
        timers: env.timers,
        logger: env.logger,
        enter: (n) => void session.journal.enter(n, 'écran'),
        spins: () => ({ history: session.state.history, tour: session.state.tour })
      },
      setup
    );
    stopView = reader.subscribe(onView);
    reader.start();
  };
  // The area of the session's table; the lobby's other tables go straight to their journals.
  const table = appSessionTable();
  let results: ResultsSetup | undefined;
  const follow = () => replace(results && (setupForTable(results, table.get()) ?? undefined));
  const unsubscribe = calibrationStore.subscribe((value) => ((results = value.results), follow()));
  const unfollow = table.subscribe(follow);
  const stopLobby = startLobbyReading();
  return {
    confirm: () => reader?.confirm() ?? false,
    ignore: () => reader?.ignore() ?? false,
    stop: () => {
      unsubscribe();
      unfollow();
      stopLobby();
      stopView?.();
      reader?.stop();
      reader = null;
    }
  };
}
