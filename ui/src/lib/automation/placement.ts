// Bet placement: on "Miser", pick the chip and click every covered number at
// its calibrated position through `click_at_position`, using the casino's
// "Doubler" button to save clicks when it is calibrated. Every outcome is
// logged, and reported to the player as a French outcome; a second press
// while a placement runs is refused, and so is a press while the session
// books nothing (paused, observing, stopped by a limit, stake 0).
import type { KeyValueStorage, Logger, NativeCaller, SessionEnv, Timers } from '../session/env';
import type { SessionState } from '../session/flow';
import { limitPlacedMultiplier, stakePerSpin } from '../staking/stake';
import { reachedStop, readThreshold } from '../staking/money';
import { formatChip } from '../format/money';
import { CHIP_VALUES } from '../session/state';
import {
  CALIBRATION_KEY,
  calibrationStore,
  copyRecord,
  parseCalibration,
  type CalibrationStoreValue,
  type PointMap
} from './calibration';
import { isPoint, type Point } from './point';
import { valueStore, type ValueStore } from '$lib/valueStore';

/** Pause between clicks when the record has none, in seconds. */
export const FALLBACK_CLICK_DELAY = 0.3;

/**
 * Whether the session books the next spin: "live", or why it does not (a
 * pause, observation mode, a stop limit reached).
 */
export type BettingState = 'live' | 'paused' | 'observation' | 'stop-gain' | 'stop-loss';

/** What placement reads from the session when "Miser" is pressed. */
export interface PlacementSession {
  enabledMethodCount: number;
  coveredNumbers: readonly number[];
  chipValue: number;
  martingaleLevel: number;
  betting: BettingState;
  /** What the session books on the next spin ("Mise"), euros. */
  stakePerSpin: number;
}

/**
 * How a press on "Miser" ended, in the player's words: "refused" clicked
 * nothing, "partial" left some numbers without their chips (an uncalibrated
 * number, a click the native side refused), "done" placed everything.
 */
export interface PlacementOutcome {
  kind: 'refused' | 'partial' | 'done';
  message: string;
}

const REFUSALS: Record<Exclude<BettingState, 'live'>, string> = {
  paused: 'Aucune mise placée : la session est en pause (« Reprendre » pour miser).',
  observation: 'Aucune mise placée : mode observation, les spins ne sont pas misés.',
  'stop-gain':
    'Aucune mise placée : stop gain atteint, la session est arrêtée. Démarrez une nouvelle partie pour miser.',
  'stop-loss':
    'Aucune mise placée : stop loss atteint, la session est arrêtée. Démarrez une nouvelle partie pour miser.'
};

const refused = (message: string): PlacementOutcome => ({ kind: 'refused', message });

/** A native click refusal in French (the pointer moved, out of bounds, no display). */
export function clickRefusalText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  if (/pointer moved away/i.test(text))
    return 'le pointeur a bougé pendant la mise, le clic a été annulé';
  if (/out of bounds/i.test(text)) return 'position hors de l’écran (recalibrez)';
  if (/not available|no display/i.test(text)) return 'contrôle du pointeur indisponible';
  return `clic refusé (${text})`;
}

/** Halving after a long losing run and the total cap (staking); returns the multiplier to click. */
export type LimitPlacedMultiplier = (
  multiplier: number,
  chip: number,
  numberCount: number
) => number;

export interface PlacementDeps {
  /** The command bridge, or null when it could not be obtained. */
  native: NativeCaller | null;
  random: () => number;
  timers: Timers;
  storage: KeyValueStorage;
  logger: Logger;
  session: () => PlacementSession;
  limitPlacedMultiplier: LimitPlacedMultiplier;
  store?: ValueStore<CalibrationStoreValue>;
}

export interface ChipChoice {
  /** The calibration key clicked. */
  key: string;
  point: Point;
  /** Value of the chip clicked (the selected value, or its substitute). */
  chip: number;
  /** Chips of `chip` that make one chip of the selected value. */
  q: number;
}

const near = (a: number, b: number) => Math.abs(a - b) < 0.001;

function calibratedKey(chips: PointMap, value: number): string | undefined {
  return Object.keys(chips).find((key) => isPoint(chips[key]) && near(Number(key), value));
}

/**
 * The chip to click for the selected value v: its key written as "0.1", "0.10"
 * or "0.1" / "25", "25.00", "25.0"; else any key within 0.001 of v; else the
 * smallest calibrated chip of which v is a whole multiple, clicked q times.
 */
export function findChip(chips: PointMap, v: number, logger: Logger): ChipChoice | null {
  for (const key of [String(v), v.toFixed(2), v.toFixed(1)]) {
    if (Object.prototype.hasOwnProperty.call(chips, key) && isPoint(chips[key])) {
      logger.log(`[Quillet] ✅ Jeton ${v}€ trouvé avec clé '${key}'`);
      return { key, point: chips[key], chip: v, q: 1 };
    }
  }
  const close = calibratedKey(chips, v);
  if (close !== undefined) {
    logger.log(`[Quillet] ✅ Jeton ${v}€ trouvé avec clé calibrée '${close}'`);
    return { key: close, point: chips[close], chip: v, q: 1 };
  }
  logger.log(`[Quillet] ⚠️ Jeton ${v}€ non calibré, recherche alternative...`);
  for (const w of [...CHIP_VALUES].sort((a, b) => a - b)) {
    if (w >= v) continue;
    const key = calibratedKey(chips, w);
    if (key === undefined) continue;
    const ratio = v / w;
    if (!near(ratio, Math.round(ratio))) continue;
    const q = Math.round(ratio);
    logger.log(`[Quillet] ✅ Fallback: ${w}€ x${q} = ${v}€`);
    return { key, point: chips[key], chip: w, q };
  }
  logger.log(`[Quillet] ❌ Aucun jeton disponible pour ${v}€`);
  return null;
}

export interface ClickPlan {
  /** Clicks per number before any doubling. */
  f: number;
  /** Clicks on the doubler. */
  d: number;
  /** Extra clicks per number after the doublings. */
  e: number;
}

/** How k chips per number are clicked: f × 2^d + e = k. */
export function clickPlan(k: number, hasDoubler: boolean): ClickPlan {
  if (!hasDoubler || k <= 1) return { f: k, d: 0, e: 0 };
  let d = 0;
  while (2 ** (d + 1) <= k) d++;
  return { f: 1, d, e: k - 2 ** d };
}

export interface BetPlacement {
  placeBets(): Promise<PlacementOutcome>;
  readonly isBetting: boolean;
  /** Called at once and whenever `isBetting` changes. */
  subscribe(run: (isBetting: boolean) => void): () => void;
}

export function createBetPlacement(deps: PlacementDeps): BetPlacement {
  const { logger, timers } = deps;
  const store = deps.store ?? calibrationStore;
  const betting = valueStore(false);

  const wait = (ms: number) => new Promise<void>((resolve) => timers.setTimeout(resolve, ms));

  /** The shared store, filled from local storage when it holds no chips yet. */
  function calibration(): CalibrationStoreValue {
    let cal = store.get();
    if (!cal.chips || Object.keys(cal.chips).length === 0) {
      logger.log('[Quillet] Store vide, lecture localStorage...');
      try {
        const text = deps.storage.getItem(CALIBRATION_KEY);
        if (text !== null) {
          const record = parseCalibration(text).record;
          store.set(copyRecord(record));
          cal = store.get();
          logger.log('[Quillet] Calibration chargée depuis localStorage:', record);
        }
      } catch (error) {
        logger.error('[Quillet] Erreur lecture localStorage:', error);
      }
    }
    return cal;
  }

  async function placeBets(): Promise<PlacementOutcome> {
    const native = deps.native;
    logger.log('[Quillet] === DEBUT MISE ===');
    logger.log('[Quillet] invoke disponible:', native !== null);
    logger.log('[Quillet] isBetting:', betting.get());
    if (native === null) {
      logger.log('[Quillet] ❌ invoke non disponible, mise impossible.');
      return refused(
        'Aucune mise placée : le contrôle du pointeur n’est disponible que dans l’application Quillet.'
      );
    }
    if (betting.get()) {
      logger.log('[Quillet] ❌ Mise déjà en cours...');
      return refused('Une mise est déjà en cours : attendez qu’elle se termine.');
    }

    const session = deps.session();
    // A spin the session will not book must find nothing on the table.
    if (session.betting !== 'live') {
      logger.log(`[Quillet] ❌ Session non misée (${session.betting}): aucun clic.`);
      return refused(REFUSALS[session.betting]);
    }
    logger.log('[Quillet] Méthodes activées:', session.enabledMethodCount);
    if (session.enabledMethodCount === 0) {
      logger.log('[Quillet] ❌ Aucune méthode activée.');
      return refused('Aucune mise placée : aucune méthode activée.');
    }
    if (!(session.stakePerSpin > 0)) {
      logger.log('[Quillet] ❌ Mise de 0,00 €: aucun clic.');
      return refused('Aucune mise placée : la mise est de 0,00 €.');
    }

    const cal = calibration();
    if (!cal.chips || !cal.numbers || Object.keys(cal.chips).length === 0) {
      logger.log(
        '[Quillet] ❌ Calibration manquante.',
        cal.chips ?? null,
        Object.keys(cal.numbers ?? {}).length
      );
      return refused(
        'Aucune mise placée : calibration manquante (Paramètres → Calibration de la table).'
      );
    }

    const numbers = [...new Set(session.coveredNumbers)].sort((a, b) => a - b);
    if (numbers.length === 0) {
      logger.log('[Quillet] ❌ Aucun numéro à jouer.');
      return refused('Aucune mise placée : aucun numéro à jouer.');
    }

    const choice = findChip(cal.chips, session.chipValue, logger);
    if (!choice)
      return refused(
        `Aucune mise placée : aucun jeton calibré pour ${formatChip(session.chipValue)} € (calibrez ce jeton ou un diviseur).`
      );

    betting.set(true);
    const missing: number[] = [];
    let numbersDone = 0;
    let chipLabel = '';
    let perNumber = 0;
    try {
      // Everything clicked below is fixed now; the session may change meanwhile.
      const positions = new Map<number, Point>();
      for (const n of numbers) {
        const p = cal.numbers[String(n)];
        if (isPoint(p)) positions.set(n, { x: p.x, y: p.y });
        else missing.push(n);
      }
      const doubler = isPoint(cal.doubler) ? { x: cal.doubler.x, y: cal.doubler.y } : null;
      const delaySeconds =
        typeof cal.clickDelay === 'number' && Number.isFinite(cal.clickDelay) && cal.clickDelay > 0
          ? cal.clickDelay
          : FALLBACK_CLICK_DELAY;
      const D = Math.round(delaySeconds * 1000);
      const jittered = () => wait(D + deps.random() * (D / 2));

      const limited = deps.limitPlacedMultiplier(
        session.martingaleLevel * choice.q,
        choice.chip,
        numbers.length
      );
      // One chip per number is the floor whatever the limits answer.
      const k = Number.isFinite(limited) && limited >= 1 ? Math.floor(limited) : 1;
      perNumber = k;
      chipLabel = formatChip(choice.chip);
      const { f, d, e } = clickPlan(k, doubler !== null);
      logger.log(
        '[Quillet] ✅ Démarrage mise:',
        `${numbers.length} numéros`,
        `jeton ${choice.chip}€`
      );
      logger.log('[Quillet] Multiplicateur total:', k, `(f=${f}, d=${d}, e=${e})`);

      const click = (p: Point) =>
        native('click_at_position', { x: Math.round(p.x), y: Math.round(p.y) });

      logger.log('[Quillet] Clic jeton:', choice.point.x, choice.point.y);
      await click(choice.point);
      await wait(2 * D);

      let numberClicks = 0;
      const clickNumbers = async (times: number, reportMissing: boolean) => {
        for (const n of numbers) {
          const p = positions.get(n);
          if (!p) {
            if (reportMissing) logger.log('[Quillet] ⚠️ Numéro', n, 'non calibré');
            continue;
          }
          for (let i = 0; i < times; i++) {
            await click(p);
            numberClicks++;
            await jittered();
          }
        }
      };

      await clickNumbers(f, true);
      if (d > 0 && doubler) {
        logger.log('[Quillet] 🔄 Utilisation bouton Doubler:', d);
        for (let i = 1; i <= d; i++) {
          await wait(1.5 * D);
          await click(doubler);
          logger.log('[Quillet] Doubler clic', i);
          await wait(2 * D);
        }
      }
      if (e > 0) {
        logger.log('[Quillet] ➕ Clics supplémentaires:', e);
        await wait(D);
        await clickNumbers(e, false);
      }
      numbersDone = positions.size;
      logger.log(
        '[Quillet] ✅ Mise terminée:',
        `${numberClicks} clics numéros`,
        `${d} doublements`
      );
    } catch (error) {
      logger.error('[Quillet] ❌ Erreur mise:', error);
      return {
        kind: numbersDone === 0 && chipLabel === '' ? 'refused' : 'partial',
        message: `Mise interrompue : ${clickRefusalText(error)}. Des jetons ont pu rester sur la table : vérifiez-la avant le prochain spin.`
      };
    } finally {
      betting.set(false);
      logger.log('[Quillet] === FIN MISE ===');
    }
    const placed = `${numbersDone} numéro${numbersDone > 1 ? 's' : ''} × ${perNumber} jeton${perNumber > 1 ? 's' : ''} de ${chipLabel} €`;
    if (missing.length > 0) {
      return {
        kind: 'partial',
        message: `Mise partielle : ${placed} ; non calibré${missing.length > 1 ? 's' : ''}, non misé${missing.length > 1 ? 's' : ''} : ${missing.join(', ')}.`
      };
    }
    return { kind: 'done', message: `Mise placée : ${placed}.` };
  }

  return {
    placeBets,
    get isBetting() {
      return betting.get();
    },
    subscribe: (run) => betting.subscribe(run)
  };
}

/** Whether a live session books its next spin, and why not. */
export function bettingState(s: SessionState): BettingState {
  if (!s.paused) return 'live';
  if (s.observationMode) return 'observation';
  const stop = reachedStop(s);
  if (stop) return stop;
  const maxLoss = readThreshold(s.sessionMaxLoss);
  if (s.sessionMaxLossEnabled && maxLoss !== null && s.currentSessionProfit <= maxLoss)
    return 'stop-loss';
  return 'paused';
}

/**
 * Placement for a live session: the numbers, chip and level are the session's
 * when "Miser" is pressed, and the limits are the staking rules with the
 * session's losing run and total cap.
 */
export function sessionBetPlacement(
  session: { readonly state: SessionState },
  env: Pick<SessionEnv, 'random' | 'timers' | 'storage' | 'logger'>,
  native: NativeCaller | null,
  store: ValueStore<CalibrationStoreValue> = calibrationStore
): BetPlacement {
  const s = () => session.state;
  return createBetPlacement({
    native,
    random: () => env.random(),
    timers: env.timers,
    storage: env.storage,
    logger: env.logger,
    store,
    session: () => ({
      enabledMethodCount: s().methods.filter((m) => m.enabled).length,
      coveredNumbers: s().coveredNumbers,
      chipValue: s().chipValue,
      martingaleLevel: s().martingaleLevel,
      betting: bettingState(s()),
      stakePerSpin: stakePerSpin(s())
    }),
    limitPlacedMultiplier: (multiplier, chip, numberCount) =>
      limitPlacedMultiplier(
        multiplier,
        chip,
        numberCount,
        { consecutiveLosses: s().consecutiveLosses, totalStakeCap: s().totalStakeCap },
        env.logger
      )
  });
}
