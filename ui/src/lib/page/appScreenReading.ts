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
  const unsubscribe = calibrationStore.subscribe((value) => replace(value.results));
  return {
    confirm: () => reader?.confirm() ?? false,
    ignore: () => reader?.ignore() ?? false,
    stop: () => {
      unsubscribe();
      stopView?.();
      reader?.stop();
      reader = null;
    }
  };
}
