// Defaults of the live session, the chip table and the roulette variants.
import type {
  AnalysisCache,
  HandlerState,
  SectorStatsResult,
  SessionFields,
  SpinStatistics
} from './types';

/** Chip values in euros, addressed by `chipIndex` 0..7. */
export const CHIP_VALUES: readonly number[] = Object.freeze([0.1, 0.2, 0.5, 1, 2, 5, 25, 100]);

export interface RouletteVariant {
  name: string;
  /** What one chip on a winning straight number returns, stake included. */
  basePayout: number;
  hasMultipliers: boolean;
  multiplierRange: readonly [number, number] | null;
  description: string;
}

export const ROULETTE_TYPES: Readonly<Record<string, RouletteVariant>> = Object.freeze({
  classic: {
    name: 'Roulette Classique',
    basePayout: 36,
    hasMultipliers: false,
    multiplierRange: null,
    description: 'Payout standard 35:1'
  },
  lightning: {
    name: 'Lightning Roulette',
    basePayout: 30,
    hasMultipliers: true,
    multiplierRange: [50, 500],
    description: 'Payout 29:1 + multiplicateurs 50x-500x'
  },
  xxxtreme: {
    name: 'XXXtreme Lightning',
    basePayout: 20,
    hasMultipliers: true,
    multiplierRange: [50, 2000],
    description: "Payout 19:1 + double strike jusqu'à 2000x"
  },
  goldVault: {
    name: 'Gold Vault Roulette',
    basePayout: 25,
    hasMultipliers: true,
    multiplierRange: [50, 500],
    description: 'Payout 24:1 + multiplicateurs coffre'
  },
  dynasty: {
    name: 'Dynasty Lightning',
    basePayout: 30,
    hasMultipliers: true,
    multiplierRange: [50, 500],
    description: 'Payout 29:1 + multiplicateurs'
  },
  redDoor: {
    name: 'Red Door Roulette',
    basePayout: 30,
    hasMultipliers: true,
    multiplierRange: [50, 500],
    description: 'Payout 29:1 + bonus porte rouge'
  },
  fireball: {
    name: 'Fireball Roulette',
    basePayout: 31,
    hasMultipliers: true,
    multiplierRange: [50, 2500],
    description: "Payout 30:1 + fireball bonus jusqu'à 2500x"
  }
});

/** Sizes offered by the history-limit button, in cycling order. */
export const HISTORY_LIMIT_STEPS: readonly number[] = Object.freeze([30, 50, 100]);
/** Spins kept when the history is not limited. */
export const UNLIMITED_HISTORY_SIZE = 500;

export function defaultSessionFields(): SessionFields {
  return {
    history: [],
    tour: 0,
    lastSpun: null,
    paused: false,
    totalReturn: 0,
    currentSessionProfit: 0,
    lastCapital: 300,
    lastReturn: 0,
    lastBet: 0,
    capitalOrigin: 300,
    capitalCurrent: 300,
    capitalMax: 300,
    capitalMin: 300,
    stopGain: 10,
    stopLoss: -100,
    martingaleLevel: 1,
    martingaleType: 'classic',
    chipIndex: 0,
    rouletteType: 'classic',
    bonusMultiplier: 1,
    // Filled with the built-in catalogue by the betting methods module.
    methods: [],
    trackedNumbers: [],
    suiveuseTours: 5,
    suiveuseMaxChips: 10,
    suiveuseKeepWinners: false,
    playZero: true,
    playRepetition: true,
    limitHistory: true,
    maxHistorySize: 50,
    spinOutcomes: []
  };
}

export function defaultHandlerState(): HandlerState {
  return {
    isProcessingSpin: false,
    autoSniper: true,
    lastSniperSpin: -1,
    lastSniperNumbers: [],
    pendingGhostNumbers: [],
    gapCounters: {},
    methodsRevision: 0,
    aiAutoRefresh: false,
    aiLearningEnabled: false,
    consecutiveLosses: 0,
    consecutiveWins: 0
  };
}

export function defaultAnalysisCache(): AnalysisCache {
  return { markov: null, signature: null, heatmap: null, bias: null, lastUpdate: 0 };
}

/** Sector figures shown before the first statistics refresh. */
export function initialSectorStats(): SectorStatsResult {
  const sector = (total: number, expected: number) => ({
    hits: 0,
    total,
    pct: 0,
    expected,
    deviation: 0
  });
  return {
    voisins: sector(17, 45.9),
    tier: sector(12, 32.4),
    orphelins: sector(8, 21.6),
    zero: sector(7, 18.9)
  };
}

export function defaultStatistics(): SpinStatistics {
  return {
    hotNumbers: [],
    dormantNumbers: [],
    sectorStats: initialSectorStats(),
    maxGapAlerts: [],
    manyDormant: false
  };
}
