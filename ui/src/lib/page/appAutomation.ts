// The page's table automation: the command bridge as bet placement and the
// calibration screen obtain it, the placement of the live session, and the
// calibration screen's dependencies.
import { listen } from '$lib/events';
import { invoke } from '$lib/invoke';
import { loadCalibration } from '$lib/automation/calibration';
import type { CalibrationScreenDeps } from '$lib/automation/calibrationScreen';
import { sessionBetPlacement, type BetPlacement } from '$lib/automation/placement';
import type { NativeCaller } from '$lib/session/env';
import { appEnv, appSession } from './app';

/**
 * The command bridge: present inside the desktop shell, and in a page served
 * by `quillet-cli serve`; anywhere else obtaining it fails.
 */
export function obtainNativeBridge(): NativeCaller {
  if (typeof window === 'undefined') throw new Error('pas de fenêtre');
  const inShell = window.webkit?.messageHandlers?.quillet !== undefined;
  const served = location.protocol === 'http:' || location.protocol === 'https:';
  if (!inShell && !served) throw new Error('pont natif absent');
  return (cmd, args) => invoke(cmd, args);
}

let placement: BetPlacement | null = null;

/** "Miser": the live session's bet placement, created on first use. */
export function appBetPlacement(): BetPlacement {
  if (!placement) {
    let native: NativeCaller | null = null;
    try {
      native = obtainNativeBridge();
    } catch {
      // Placement then logs that the bridge is missing and clicks nothing.
    }
    placement = sessionBetPlacement(appSession(), appEnv(), native);
  }
  return placement;
}

/** The main screen's start-up load of the calibration record. */
export function loadAppCalibration(): void {
  loadCalibration(appEnv());
}

export function calibrationScreenDeps(): CalibrationScreenDeps {
  const env = appEnv();
  return {
    obtainNative: () => ({ native: obtainNativeBridge(), listen }),
    timers: env.timers,
    storage: env.storage,
    logger: env.logger
  };
}
