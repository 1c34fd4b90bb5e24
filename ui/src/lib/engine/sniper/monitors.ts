// The monitors of the SNIPER's predictions, fed once per booked spin, and the
// gate that decides whether the SNIPER's next pick is bet live or observed.
import type { Logger } from '../../session/env';
import { signedWheelDistance } from '../../wheel';
import { HitCalibrator, type Features } from './hitCalibration';
import { CusumDetector, HitRatePosterior, SprtTest, type SprtDecision } from './edge';
import { fixed } from '../fixed';
import { CategoryMalus, SignalValidator } from './signalQuality';
import { DealerChangeCheck, SessionLearning } from './sessionLearning';
import { ThompsonArms, type Category } from './thompson';

/** Attributes of the prediction being scored, kept before the spin was recorded. */
export interface PredictionAttributes {
  /** Dominant mode; null before the first selection run. */
  mode: string | null;
  /** Percent; 0 before the first run. */
  confidence: number;
  activeSignals: string[];
  category: Category | null;
  features: Features | null;
  /** The prediction held numbers (also when they went to ghost). */
  hadNumbers: boolean;
}

export const EMPTY_ATTRIBUTES: PredictionAttributes = Object.freeze({
  mode: null,
  confidence: 0,
  activeSignals: [],
  category: null,
  features: null,
  hadNumbers: false
}) as PredictionAttributes;

export interface MonitorInput {
  hit: boolean;
  /** Count of numbers of the scored bet. */
  coverage: number;
  /** A ghost outcome, always recorded. */
  ghost: boolean;
  /** Kinds of the methods enabled when the spin arrived. */
  snapshotKinds: readonly string[];
  /** History after the spin, newest first. */
  history: readonly number[];
  tour: number;
  attributes: PredictionAttributes;
}

export interface ConsecutiveCounters {
  consecutiveWins: number;
  consecutiveLosses: number;
}

export interface MonitorResult {
  /** False when the outcome was skipped (no live bet other than Suiveuse Pro). */
  recorded: boolean;
  /** The CUSUM raised an alarm (and the monitors were reset for it). */
  cusumAlarm: boolean;
}

export type GateDecision = 'warmup' | SprtDecision;

/** What the gate saw; handed to the defensive check on "undecided". */
export interface GateVerdict {
  decision: GateDecision;
  /** alpha + beta of the posterior. */
  observations: number;
  logLR: number;
  upperBound: number;
  lowerBound90: number;
  /** Count of numbers of the pick (7 when empty) / 37. */
  randomRate: number;
  pickSize: number;
  confidence: number;
}

export const WARMUP_OBSERVATIONS = 20;

export class EdgeMonitors {
  readonly posterior = new HitRatePosterior();
  readonly sprt = new SprtTest();
  readonly cusum = new CusumDetector();
  readonly thompson = new ThompsonArms();
  readonly calibrator: HitCalibrator;
  readonly validator: SignalValidator;
  readonly malus: CategoryMalus;
  readonly learning: SessionLearning;
  readonly dealerCheck: DealerChangeCheck;

  constructor(private readonly logger: Logger) {
    this.calibrator = new HitCalibrator(logger);
    this.validator = new SignalValidator(logger);
    this.malus = new CategoryMalus(logger);
    this.learning = new SessionLearning(logger);
    this.dealerCheck = new DealerChangeCheck(logger);
  }

  /** `updateMonitors`: the monitors step of a booked spin. */
  update(input: MonitorInput, counters: ConsecutiveCounters): MonitorResult {
    const liveBets = input.snapshotKinds.some((k) => k !== 'suiveusePro');
    if (!input.ghost && !liveBets) return { recorded: false, cusumAlarm: false };
    const { hit, coverage, attributes: a } = input;

    this.posterior.setCoverage(coverage);
    this.posterior.update(hit);
    if (a.category) this.thompson.update(a.category, hit);
    if (a.features) this.calibrator.update(a.features, hit);
    this.sprt.addObservation(hit, coverage);

    let cusumAlarm = false;
    if (input.history.length >= 2) {
      this.cusum.addObservation(signedWheelDistance(input.history[1], input.history[0]));
      if (this.cusum.isChangeDetected()) {
        this.logger.log(`[CUSUM v11.0] DEALER CHANGE DETECTED at spin ${input.tour}! Resetting...`);
        this.onCusumAlarm();
        cusumAlarm = true;
      }
    }

    if (a.mode && a.confidence > 0) {
      const q = a.confidence / 100;
      const y = hit ? 1 : 0;
      this.validator.update(a.mode, q, y);
      if (a.hadNumbers) for (const name of a.activeSignals) this.validator.update(name, q, y);
    }

    this.malus.update(a.category, a.confidence, hit);

    if (hit) {
      counters.consecutiveWins += 1;
      counters.consecutiveLosses = 0;
    } else {
      counters.consecutiveLosses += 1;
      counters.consecutiveWins = 0;
    }
    return { recorded: true, cusumAlarm };
  }

  /** The SPRT gate's reading for a pick of the automatic SNIPER. */
  gate(numbers: readonly number[], confidence: number): GateVerdict {
    const observations = this.posterior.observations;
    const pickSize = numbers.length > 0 ? numbers.length : 7;
    return {
      decision: observations < WARMUP_OBSERVATIONS ? 'warmup' : this.sprt.getDecision(),
      observations,
      logLR: this.sprt.logLR,
      upperBound: this.sprt.upperBound,
      lowerBound90: this.posterior.getLowerBound90(),
      randomRate: pickSize / 37,
      pickSize,
      confidence
    };
  }

  /** The gate's log line; `defensive` tells whether the pre-bet defensive reset applied. */
  logGate(v: GateVerdict, numbers: readonly number[], defensive: boolean): void {
    switch (v.decision) {
      case 'warmup':
        this.logger.log(
          `[SPRT v11.0] Warmup: ${Number(v.observations.toFixed(2))}/${WARMUP_OBSERVATIONS} observations`
        );
        break;
      case 'random':
        this.logger.log(
          `[SPRT v13.3] 👻 GHOST: H0 accepted (logLR=${fixed(v.logLR, 2)}) → observation sans mise (virtual: ${numbers.join(', ')})`
        );
        break;
      case 'edge':
        this.logger.log(
          `[SPRT v11.0] EDGE CONFIRMED: logLR=${fixed(v.logLR, 2)} > ${fixed(v.upperBound, 2)} -> betting live`
        );
        break;
      case 'undecided':
        this.logger.log(
          `[SPRT v11.0] UNDECIDED: betting live${defensive ? ' [DEFENSIVE]' : ''} (LB90=${fixed(
            v.lowerBound90 * 100,
            1
          )}% vs random=${fixed(v.randomRate * 100, 1)}%, logLR=${fixed(v.logLR, 2)})`
        );
        break;
    }
  }

  // Resets, one per event that calls for them.

  /** CUSUM alarm found by the monitors step. */
  onCusumAlarm(): void {
    this.cusum.reset();
    this.posterior.softReset(0.5);
    this.thompson.softReset();
    this.sprt.reset();
  }

  /** Dealer change found by the dealer-change check. */
  onDealerChange(): void {
    this.learning.clearDistances();
    this.malus.reset();
    this.posterior.softReset(0.3);
  }

  /** `resetSniperSession` (the maluses and session learning stay). */
  resetForSniperSession(): void {
    this.thompson.reset();
    this.calibrator.reset();
    this.sprt.reset();
    this.cusum.fullReset();
    this.validator.reset();
    this.posterior.reset();
  }

  /** `resetSessionLearning`: start values and the category maluses. */
  resetSessionLearning(): void {
    this.learning.restart();
    this.malus.reset();
    this.logger.log('[Quillet AI] Session learning reset');
  }

  /** `startNewSession`: every monitor. The tour restarts, so does the dealer-change spacing. */
  resetForNewSession(): void {
    this.resetForSniperSession();
    this.resetSessionLearning();
    this.dealerCheck.lastChangeTour = null;
  }

  /** `resetSessionCounters`: maluses and session learning. The tour restarts at 0. */
  resetForCounters(): void {
    this.resetSessionLearning();
    this.dealerCheck.lastChangeTour = null;
  }
}
