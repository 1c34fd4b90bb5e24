// The SNIPER's memory: learned weights and patterns (partly stored), the
// session score and the outputs of its last run.
import type { KeyValueStorage, Logger } from '../../session/env';
import type { Features } from './hitCalibration';
import type { Category } from './thompson';
import { isFiniteNumber, isObject } from '$lib/guards';

export const MODE_NAMES = [
  'repeat',
  'sector',
  'momentum',
  'neighbors',
  'hotzones',
  'mixed'
] as const;

export function defaultModeWeights(): Record<string, number> {
  return { repeat: 1.5, sector: 1.3, momentum: 1.2, neighbors: 1, hotzones: 0.9, mixed: 0.8 };
}

function zeroByMode(): Record<string, number> {
  return Object.fromEntries(MODE_NAMES.map((m) => [m, 0]));
}

export type FollowPatterns = Record<string, Record<string, number>>;

export interface DealerProfile {
  wins: number;
  losses: number;
}

export type DealerQuality = 'unknown' | 'good' | 'bad' | 'neutral';
export type CycleState = 'hot' | 'cold' | 'neutral';

export interface SniperState {
  lastPredictions: number[];
  modeWeights: Record<string, number>;
  successByMode: Record<string, number>;
  totalByMode: Record<string, number>;
  followPatterns: FollowPatterns;
  dealerProfiles: Record<string, DealerProfile>;
  /** "Z" followed by the dealer epoch. */
  currentDealerKey: string;
  /** Starts at 0 with the page; +1 at every dealer change and new session. */
  dealerEpoch: number;
  dealerQuality: DealerQuality;
  dealerWinRate: number;
  coldStreak: number;
  sessionWins: number;
  sessionLosses: number;
  sessionStopped: boolean;
  recentResults: ('W' | 'L')[];
  cycleState: CycleState;
  /** Decayed count of spins per wheel position. */
  positionHits: number[];
  sniperStreak: { wins: number; losses: number };
  /** Winning numbers recorded by heat mode; emptied after each automatic run, never replayed. */
  heatLock: { numbers: number[]; tours: number } | null;
  /** Keys of the older stored record that nothing reads, kept as loaded. */
  extra: Record<string, unknown>;

  // Outputs of the last run.
  sniperConfidence: number;
  /** Dominant mode; null before the first run. */
  sniperMode: string | null;
  activeSignals: string[];
  sniperSignalCount: number;
  currentCategory: Category | null;
  lastFeatures: Features | null;
  /** The count search of the last run found an edge. */
  hasEdge: boolean;
}

export function createSniperState(): SniperState {
  return {
    lastPredictions: [],
    modeWeights: defaultModeWeights(),
    successByMode: zeroByMode(),
    totalByMode: zeroByMode(),
    followPatterns: {},
    dealerProfiles: {},
    currentDealerKey: 'Z0',
    dealerEpoch: 0,
    dealerQuality: 'unknown',
    dealerWinRate: 0,
    coldStreak: 0,
    sessionWins: 0,
    sessionLosses: 0,
    sessionStopped: false,
    recentResults: [],
    cycleState: 'neutral',
    positionHits: new Array(37).fill(0),
    sniperStreak: { wins: 0, losses: 0 },
    heatLock: null,
    extra: {},
    sniperConfidence: 0,
    sniperMode: null,
    activeSignals: [],
    sniperSignalCount: 0,
    currentCategory: null,
    lastFeatures: null,
    hasEdge: false
  };
}

/** Next dealer profile: a new key, and no quality until it holds 5 outcomes. */
export function advanceDealerKey(s: SniperState): void {
  s.dealerEpoch += 1;
  s.currentDealerKey = `Z${s.dealerEpoch}`;
  s.dealerQuality = 'unknown';
  s.dealerWinRate = 0;
}

// Stored memory.

export const MEMORY_KEY = 'sniperV4';
export const LEGACY_MEMORY_KEY = 'sniperMemory';
const LEGACY_EXTRA_KEYS = [
  'sequences',
  'sectorTransitions',
  'numberGaps',
  'avgGapByNumber',
  'streakPatterns',
  'optimalCount'
] as const;

export function saveSniperMemory(s: SniperState, storage: KeyValueStorage): void {
  try {
    storage.setItem(
      MEMORY_KEY,
      JSON.stringify({
        modeWeights: s.modeWeights,
        followPatterns: s.followPatterns,
        dealerProfiles: s.dealerProfiles,
        successByMode: s.successByMode,
        totalByMode: s.totalByMode
      })
    );
  } catch {
    // A full or unavailable storage only loses this save; the next one retries.
  }
}

/** Entries of a stored map, without a "__proto__" key that would reshape the object it lands in. */
const entriesOf = (v: Record<string, unknown>) =>
  Object.entries(v).filter(([k]) => k !== '__proto__');

/** The finite numeric entries of a stored map; null when it is not a map. */
function numberMap(v: unknown): Record<string, number> | null {
  if (!isObject(v)) return null;
  const out: Record<string, number> = {};
  for (const [k, x] of entriesOf(v)) if (isFiniteNumber(x)) out[k] = x;
  return out;
}

function followPatternsOf(v: unknown): FollowPatterns | null {
  if (!isObject(v)) return null;
  const out: FollowPatterns = {};
  for (const [prev, next] of entriesOf(v)) {
    const m = numberMap(next);
    if (m) out[prev] = m;
  }
  return out;
}

function dealerProfilesOf(v: unknown): Record<string, DealerProfile> | null {
  if (!isObject(v)) return null;
  const out: Record<string, DealerProfile> = {};
  for (const [key, p] of entriesOf(v)) {
    if (isObject(p) && isFiniteNumber(p.wins) && isFiniteNumber(p.losses))
      out[key] = { wins: p.wins, losses: p.losses };
  }
  return out;
}

/** Applies one stored record; returns false when it is not a JSON object. */
function applyRecord(s: SniperState, text: string, legacy: boolean): boolean {
  const data: unknown = JSON.parse(text);
  if (!isObject(data)) return false;
  for (const key of ['modeWeights', 'successByMode', 'totalByMode'] as const) {
    const m = numberMap(data[key]);
    if (m) Object.assign(s[key], m);
  }
  const follow = followPatternsOf(data.followPatterns);
  if (follow) s.followPatterns = follow;
  const profiles = dealerProfilesOf(data.dealerProfiles);
  if (profiles) s.dealerProfiles = profiles;
  if (legacy) for (const key of LEGACY_EXTRA_KEYS) if (key in data) s.extra[key] = data[key];
  return true;
}

/**
 * `loadSniperMemory`, once when the page is created: "sniperV4", then the older
 * "sniperMemory", whose values win where both hold a key. A record that is not
 * a JSON object is treated as absent.
 */
export function loadSniperMemory(s: SniperState, storage: KeyValueStorage, logger: Logger): void {
  try {
    const text = storage.getItem(MEMORY_KEY);
    if (text !== null) {
      if (applyRecord(s, text, false)) logger.log('[SNIPER v5.2] 📂 Mémoire chargée');
      else logger.warn('[SNIPER v5.2] Mémoire illisible ignorée');
    }
  } catch (err) {
    logger.warn('[SNIPER v5.2] Mémoire illisible ignorée:', err);
  }
  try {
    const text = storage.getItem(LEGACY_MEMORY_KEY);
    if (text !== null) {
      if (applyRecord(s, text, true)) logger.log('[SNIPER v5.0] 📂 Mémoire chargée');
      else logger.warn('[SNIPER] Erreur chargement:', 'enregistrement illisible');
    }
  } catch (err) {
    logger.warn('[SNIPER] Erreur chargement:', err);
  }
}
