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

// Native result records (snake_case as the native side sends them). Only the
// fields this module reads are typed strictly.

export interface MarkovPrediction {
	number: number;
	probability: number;
	count: number;
}
export interface MarkovPredictionResult {
	predictions: MarkovPrediction[];
	confidence: number;
	[key: string]: unknown;
}
export interface SignaturePredictionResult {
	predictions: number[];
	avg_distance: number;
	std_dev: number;
	consistency: number;
	distance_history: number[];
	predicted_distance_range: [number, number];
}
export interface DistanceHeatmapData {
	distance_counts: number[];
	total_spins: number;
	hot_distances: number[];
	avg_distance: number;
	std_dev: number;
}
export type FullBiasAnalysis = Record<string, unknown>;

export interface SectorStat {
	hits: number;
	total: number;
	pct: number;
	expected: number;
	deviation: number;
}
export interface SectorStatsResult {
	voisins: SectorStat;
	tier: SectorStat;
	orphelins: SectorStat;
	zero: SectorStat;
}
export interface NumberGap {
	current: number;
	max: number;
	avg: number;
	alert: boolean;
}
export interface AllStatsResult {
	hot_numbers: number[];
	cold_numbers: number[];
	dormant_numbers: number[];
	sector_stats: SectorStatsResult;
	number_gaps: NumberGap[];
	max_gap_alerts: number[];
}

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
