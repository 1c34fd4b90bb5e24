// Bet placement: on "Miser", pick the chip and click every covered number at
// its calibrated position through `click_at_position`, as many chips on each
// number as the session books on it (a number two methods cover carries both
// stakes), using the casino's "Doubler" button to save clicks when it is
// calibrated. What was placed is handed back to the session, which books the
// next spin at it when a limit lowered the chips. Every outcome is
// logged, and reported to the player as a French outcome; a second press
// while a placement runs is refused, and so is a press while the session
// books nothing (paused, observing, stopped by a limit, stake 0).
import type { KeyValueStorage, Logger, NativeCaller, SessionEnv, Timers } from '../session/env';
import type { SessionState } from '../session/flow';
import {
  chipsPerNumber,
  limitPlacedChips,
  limitPlacedMultiplier,
  stakePerSpin
} from '../staking/stake';
import { toCents } from '../format/money';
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
import { calibratedBox, checkTable, insideBox } from './tableCheck';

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
  /**
   * Chips of `chipValue` the session books on each number 0..36 at the level in
   * force; absent: `martingaleLevel` on every covered number.
   */
  chipsPerNumber?: readonly number[];
}

/** What a placement put on the layout: cents on each number, and the chip it used. */
export interface PlacedBet {
  /** The session's `tour` when it was placed: the bet of the next spin. */
  tour: number;
  /** Euros of one chip clicked. */
  chip: number;
  /** Cents on each number that received chips. */
  cents: Record<number, number>;
}

/** Limits for chip counts that differ between numbers; returns the counts to click. */
export type LimitPlacedChips = (
  counts: ReadonlyMap<number, number>,
  chip: number
) => ReadonlyMap<number, number>;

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
  if (/outside the calibrated table/i.test(text))
    return 'position hors de la table calibrée (recalibrez)';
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
  /** Limits when the counts differ between numbers; without it they are clicked as booked. */
  limitPlacedChips?: LimitPlacedChips;
  /** Told what was placed (also after a placement that stopped part-way). */
  recordPlaced?: (placed: Record<number, number>, chip: number) => void;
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

/**
 * How counts that differ between numbers are clicked: with the doubler, one
 * chip each, d doublings (2^d at most the smallest count), then each number's
 * own extra clicks; equal counts give `clickPlan`'s plan.
 */
export function clickPlanFor(
  counts: ReadonlyMap<number, number>,
  hasDoubler: boolean
): { f: Map<number, number>; d: number; e: Map<number, number> } {
  const least = Math.min(...counts.values());
  const { d } = clickPlan(least, hasDoubler);
  const f = new Map<number, number>();
  const e = new Map<number, number>();
  for (const [n, k] of counts) {
    f.set(n, d > 0 ? 1 : k);
    e.set(n, d > 0 ? k - 2 ** d : 0);
  }
  return { f, d, e };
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

  /** The booked counts after the limits: one multiplier when they are equal, else count by count. */
  function limitedCounts(
    booked: ReadonlyMap<number, number>,
    chip: number,
    numberCount: number
  ): Map<number, number> {
    const values = [...booked.values()];
    if (values.every((v) => v === values[0])) {
      const limited = deps.limitPlacedMultiplier(values[0], chip, numberCount);
      // One chip per number is the floor whatever the limits answer.
      const k = Number.isFinite(limited) && limited >= 1 ? Math.floor(limited) : 1;
      return new Map([...booked.keys()].map((n) => [n, k]));
    }
    const limited = deps.limitPlacedChips ? deps.limitPlacedChips(booked, chip) : booked;
    const out = new Map<number, number>();
    for (const [n, k] of booked) {
      const l = limited.get(n);
      out.set(n, typeof l === 'number' && Number.isFinite(l) && l >= 1 ? Math.floor(l) : k);
    }
    return out;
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

    const stored = calibration();
    if (!stored.chips || !stored.numbers || Object.keys(stored.chips).length === 0) {
      logger.log(
        '[Quillet] ❌ Calibration manquante.',
        stored.chips ?? null,
        Object.keys(stored.numbers ?? {}).length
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

    if (!findChip(stored.chips, session.chipValue, logger))
      return refused(
        `Aucune mise placée : aucun jeton calibré pour ${formatChip(session.chipValue)} € (calibrez ce jeton ou un diviseur).`
      );

    // The table must be the one calibrated: where it was, or moved as a whole.
    betting.set(true);
    const checked = await checkTable(native, stored, stored.marks);
    if (checked.kind === 'changed') {
      betting.set(false);
      logger.log('[Quillet] ❌', checked.message);
      return refused(`Aucune mise placée : ${checked.message}.`);
    }
    const cal = checked.cal;
    const moved = checked.kind === 'moved' ? `${checked.message}. ` : '';
    if (checked.kind === 'moved') logger.log('[Quillet] ↔️', checked.message);
    const say = (o: PlacementOutcome): PlacementOutcome => ({ ...o, message: moved + o.message });
    // No click outside the calibrated area (its box and a small margin).
    const box = calibratedBox(cal);
    const choice = findChip(cal.chips, session.chipValue, logger)!;

    const missing: number[] = [];
    let numbersDone = 0;
    let chipLabel = '';
    let perNumber = 0;
    let chipUsed = choice.chip;
    // Chips of the clicked value each number holds so far (the doubler doubles them all).
    const chipsOn = new Map<number, number>();
    const report = () => {
      if (chipsOn.size === 0 || !deps.recordPlaced) return;
      const cents: Record<number, number> = {};
      for (const [n, k] of chipsOn) cents[n] = toCents(k * chipUsed);
      try {
        deps.recordPlaced(cents, chipUsed);
      } catch (error) {
        logger.error('[Quillet] Erreur enregistrement mise placée:', error);
      }
    };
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

      // As many chips on each number as the session books on it (in chips of the one clicked).
      const booked = new Map<number, number>();
      for (const n of numbers) {
        const own = session.chipsPerNumber?.[n];
        const chips = typeof own === 'number' && own > 0 ? own : session.martingaleLevel;
        booked.set(n, Math.max(1, Math.round(chips * choice.q)));
      }
      const counts = limitedCounts(booked, choice.chip, numbers.length);
      const values = [...counts.values()];
      const uniform = values.every((v) => v === values[0]);
      perNumber = uniform ? values[0] : 0;
      chipLabel = formatChip(choice.chip);
      const { f, d, e } = clickPlanFor(counts, doubler !== null);
      logger.log(
        '[Quillet] ✅ Démarrage mise:',
        `${numbers.length} numéros`,
        `jeton ${choice.chip}€`
      );
      if (uniform)
        logger.log(
          '[Quillet] Multiplicateur total:',
          values[0],
          `(f=${f.get(numbers[0])}, d=${d}, e=${e.get(numbers[0])})`
        );
      else
        logger.log(
          '[Quillet] Jetons par numéro:',
          numbers.map((n) => `${n}×${counts.get(n)}`).join(' '),
          `(d=${d})`
        );

      const click = (p: Point) =>
        insideBox(p, box)
          ? native('click_at_position', { x: Math.round(p.x), y: Math.round(p.y) })
          : Promise.reject(new Error(`(${p.x}, ${p.y}) is outside the calibrated table`));

      logger.log('[Quillet] Clic jeton:', choice.point.x, choice.point.y);
      await click(choice.point);
      await wait(2 * D);

      let numberClicks = 0;
      const clickNumbers = async (times: Map<number, number>, reportMissing: boolean) => {
        for (const n of numbers) {
          const p = positions.get(n);
          if (!p) {
            if (reportMissing) logger.log('[Quillet] ⚠️ Numéro', n, 'non calibré');
            continue;
          }
          for (let i = 0; i < (times.get(n) ?? 0); i++) {
            await click(p);
            numberClicks++;
            chipsOn.set(n, (chipsOn.get(n) ?? 0) + 1);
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
          for (const [n, k] of chipsOn) chipsOn.set(n, k * 2);
          logger.log('[Quillet] Doubler clic', i);
          await wait(2 * D);
        }
      }
      const extra = Math.max(0, ...e.values());
      if (extra > 0) {
        logger.log('[Quillet] ➕ Clics supplémentaires:', uniform ? extra : `jusqu'à ${extra}`);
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
      return say({
        kind: numbersDone === 0 && chipLabel === '' ? 'refused' : 'partial',
        message: `Mise interrompue : ${clickRefusalText(error)}. Des jetons ont pu rester sur la table : vérifiez-la avant le prochain spin.`
      });
    } finally {
      report();
      betting.set(false);
      logger.log('[Quillet] === FIN MISE ===');
    }
    const placed =
      perNumber > 0
        ? `${numbersDone} numéro${numbersDone > 1 ? 's' : ''} × ${perNumber} jeton${perNumber > 1 ? 's' : ''} de ${chipLabel} €`
        : unevenText(chipsOn, chipLabel);
    if (missing.length > 0) {
      return say({
        kind: 'partial',
        message: `Mise partielle : ${placed} ; non calibré${missing.length > 1 ? 's' : ''}, non misé${missing.length > 1 ? 's' : ''} : ${missing.join(', ')}.`
      });
    }
    return say({ kind: 'done', message: `Mise placée : ${placed}.` });
  }

  return {
    placeBets,
    get isBetting() {
      return betting.get();
    },
    subscribe: (run) => betting.subscribe(run)
  };
}

/** "4 jetons de 1 € sur 3 numéros, 2 sur 8" for counts that differ between numbers. */
function unevenText(chipsOn: ReadonlyMap<number, number>, chipLabel: string): string {
  const total = [...chipsOn.values()].reduce((a, b) => a + b, 0);
  const numbers = chipsOn.size;
  const counts = [...chipsOn.values()].sort((a, b) => a - b);
  const usual = counts[Math.floor(counts.length / 2)];
  const others = [...chipsOn]
    .filter(([, k]) => k !== usual)
    .sort(([a], [b]) => a - b)
    .map(([n, k]) => `${k} sur ${n}`);
  return `${total} jeton${total > 1 ? 's' : ''} de ${chipLabel} € sur ${numbers} numéro${numbers > 1 ? 's' : ''}${others.length > 0 ? `, ${others.join(', ')}` : ''}`;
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
  session: { readonly state: SessionState; update?(mutate: (s: SessionState) => void): void },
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
      stakePerSpin: stakePerSpin(s()),
      chipsPerNumber: chipsPerNumber(s())
    }),
    limitPlacedChips: (counts, chip) =>
      limitPlacedChips(
        counts,
        chip,
        { consecutiveLosses: s().consecutiveLosses, totalStakeCap: s().totalStakeCap },
        env.logger
      ),
    // The bet of the next spin: a second placement before it adds to what is on the layout.
    recordPlaced(cents, chip) {
      const change = (st: SessionState) => {
        const prev = st.placedBet?.tour === st.tour ? st.placedBet.cents : {};
        const sum: Record<number, number> = { ...prev };
        for (const [n, c] of Object.entries(cents)) sum[Number(n)] = (sum[Number(n)] ?? 0) + c;
        st.placedBet = { tour: st.tour, chip, cents: sum };
      };
      if (session.update) session.update(change);
      else change(s());
    },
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
