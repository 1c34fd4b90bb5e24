// Records of the live session. Field names are the keys of the stored state.

export type MethodKind =
  | 'fixed13'
  | 'fixed18'
  | 'fixedAI'
  | 'sniperAI'
  | 'suiveuse'
  | 'suiveusePro'
  | 'halvexAI'
  | (string & {});

export interface MethodRecord {
  name: string;
  kind: MethodKind;
  fixedNumbers: number[];
  enabled: boolean;
  hits: number;
  misses: number;
  stakeSpent: number;
  followTarget: number | null;
  currentGap: number;
  maxGap: number;
  lastHitTour: number;
  id?: string;
  fromFirebase?: boolean;
  maxNumbers?: number;
}

/** A Suiveuse Pro number: its chip count and the tour it was added or last reset. */
export interface TrackedNumber {
  n: number;
  chips: number;
  tour: number;
}

/** What one spin did, recorded when it was booked. */
export interface SpinOutcome {
  /** The spin's `tour`: the spin at history index i was entered at tour `tour` − i. */
  tour: number;
  spin: number;
  /** Names of the methods that were on the table. */
  methods: string[];
  /** The numbers they covered, ascending. */
  covered: number[];
  /** Euros staked on the spin (0 when nothing was booked). */
  stake: number;
  /** Net of the spin, euros. */
  net: number;
  /** "observed": the session was paused and booked nothing; "none": nothing was staked. */
  result: 'won' | 'lost' | 'observed' | 'none';
}

export type MartingaleType = 'classic' | 'aggressive' | (string & {});

/** The session fields that make up the stored state record. */
export interface SessionFields {
  history: number[];
  tour: number;
  lastSpun: number | null;
  paused: boolean;
  totalReturn: number;
  currentSessionProfit: number;
  lastCapital: number;
  lastReturn: number;
  lastBet: number;
  capitalOrigin: number;
  capitalCurrent: number;
  capitalMax: number;
  capitalMin: number;
  stopGain: number;
  stopLoss: number;
  martingaleLevel: number;
  martingaleType: MartingaleType;
  chipIndex: number;
  rouletteType: string;
  bonusMultiplier: number;
  methods: MethodRecord[];
  trackedNumbers: TrackedNumber[];
  suiveuseTours: number;
  suiveuseMaxChips: number;
  suiveuseKeepWinners: boolean;
  playZero: boolean;
  playRepetition: boolean;
  limitHistory: boolean;
  maxHistorySize: number;
  /** Records of the spins as they were booked, newest first. */
  spinOutcomes: SpinOutcome[];
}

/** State of the spin handler, held by the page and never stored. */
export interface HandlerState {
  isProcessingSpin: boolean;
  autoSniper: boolean;
  lastSniperSpin: number;
  lastSniperNumbers: number[];
  pendingGhostNumbers: number[];
  gapCounters: Record<string, number>;
  methodsRevision: number;
  aiAutoRefresh: boolean;
  aiLearningEnabled: boolean;
  consecutiveLosses: number;
  consecutiveWins: number;
}

// Native result records, as they arrive over the bridge.
import type {
  AllStatsResult,
  DistanceHeatmapData,
  FullBiasAnalysis,
  MarkovPredictionResult,
  SectorStatsResult,
  SignaturePredictionResult
} from '../records';
export type {
  AllStatsResult,
  DistanceHeatmapData,
  FullBiasAnalysis,
  MarkovPredictionResult,
  SectorStatsResult,
  SignaturePredictionResult
};

/** Last successful result of each native analysis; `lastUpdate` is the end of the last refresh (ms). */
export interface AnalysisCache {
  markov: MarkovPredictionResult | null;
  signature: SignaturePredictionResult | null;
  heatmap: DistanceHeatmapData | null;
  bias: FullBiasAnalysis | null;
  lastUpdate: number;
}

/** What the statistics refresh keeps from `calculate_all_stats`. */
export interface SpinStatistics {
  hotNumbers: number[];
  dormantNumbers: number[];
  sectorStats: SectorStatsResult;
  maxGapAlerts: number[];
  manyDormant: boolean;
}

/** Values recomputed from the fields once the running operation has returned. */
export interface DerivedValues {
  chipValue: number;
  effectivePayout: number;
  coveredNumbers: number[];
  coverageQuality: number;
}

// State of the subsystems installed over the session. The session declares its
// shape; each subsystem's install supplies the initial values (`provideState`)
// and the behaviour.

// Local trackers, supplied by the betting methods' install.
export interface SignatureTracker {
  /** Signed distances from each spin to the next, oldest first, at most `maxSamples`. */
  distances: number[];
  /** The newest distances, at most `fastMaxSamples`. */
  fastDistances: number[];
  fastAvg: number;
  fastStd: number;
  avgDistance: number;
  stdDev: number;
  /** Regularity in whole percent. */
  consistency: number;
  predictedNumbers: number[];
  maxSamples: number;
  fastMaxSamples: number;
  minSamples: number;
}

export interface MarkovTable {
  /** 37 × 37 counts, row = previous number, column = next number; null until first needed. */
  matrix: number[][] | null;
  /** Row totals; null with the matrix. */
  transitionCounts: number[] | null;
  totalTransitions: number;
  minTransitions: number;
  topPredictions: number;
}

/** "older,newer" → next number → count (successors in the order first seen). */
export type SequenceTable = Map<string, Map<number, number>>;

/** The three trackers as they sit in the live session state. */
export interface LocalTrackers {
  signatureTracker: SignatureTracker;
  markovTable: MarkovTable;
  sequenceTable: SequenceTable;
}

// Bankroll state that lives only in memory, supplied by the staking install:
// the martingale loss sum, the observation window, the loss-alert flag and the
// loss-management settings. None of it is part of the stored session record; it
// starts from the staking defaults with each page load.
export interface StakingState {
  /** Sum of the stakes of the spins lost since the level was last reset to 1 (a float). */
  martingaleLossSum: number;
  /** Highest classic level ("Martingale max"), 2 to 15. */
  martingaleMax: number;
  /** Ceiling on the total of one placement ("Limite de Mise Totale (€)"), 0.10 to 50. */
  totalStakeCap: number;

  /** Observation mode: a paused session that watches spins without staking. */
  observationMode: boolean;
  /** Spins seen while observing, newest first, at most `observationSpins`. */
  observedSpins: number[];
  /** How many of `observedSpins` were covered when they fell. */
  observedHits: number;
  /** Window size ("Spins à observer avant reprise"), 5 to 30. */
  observationSpins: number;

  /** The loss-alert banner is raised. */
  lossAlert: boolean;
  /** "Alerte après pertes consécutives", 2 to 10. */
  lossAlertAfter: number;
  /** "Pause auto après pertes" acts only when switched on. */
  autoPauseEnabled: boolean;
  /** "Pause auto après pertes", 3 to 15. */
  autoPauseAfter: number;
  /** "Perte session max (€)" acts only when switched on. */
  sessionMaxLossEnabled: boolean;
  /** "Perte session max (€)", at most 0. */
  sessionMaxLoss: number;

  /**
   * What "Miser" put on the layout for the next spin (cents per number), or
   * null: the spin is then booked at it where it differs from the nominal stake.
   */
  placedBet: PlacedBetRecord | null;
}

export interface PlacedBetRecord {
  /** `tour` when it was placed. */
  tour: number;
  /** Euros of one chip clicked. */
  chip: number;
  cents: Record<number, number>;
}
