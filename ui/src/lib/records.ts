// Result records of the native commands, as they arrive over the bridge
// (snake_case keys, enumerations as strings, non-finite floats as null).

export type SpinList = number[];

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

export interface DistanceHeatmapData {
  distance_counts: number[];
  total_spins: number;
  hot_distances: number[];
  avg_distance: number;
  std_dev: number;
}

export interface MarkovPrediction {
  number: number;
  probability: number;
  count: number;
}

export interface MarkovPredictionResult {
  predictions: MarkovPrediction[];
  total_transitions: number;
  last_number_transitions: number;
  confidence: number;
}

export interface SignaturePredictionResult {
  predictions: number[];
  avg_distance: number;
  std_dev: number;
  consistency: number;
  distance_history: number[];
  predicted_distance_range: [number, number];
}

export interface KellyBetResult {
  recommended_bet: number;
  kelly_fraction: number;
  edge: number;
  should_bet: boolean;
  bet_percentage: number;
  max_safe_bet: number;
}

export interface CombinedPrediction {
  number: number;
  score: number;
  sources: string[];
}

export interface ConsensusInfo {
  active: boolean;
  sector_center: number | null;
  boosted_numbers: number[];
  markov_in_sector: number[];
  signature_in_sector: number[];
}

export interface AdvancedPredictionResult {
  predictions: CombinedPrediction[];
  markov_confidence: number;
  signature_confidence: number;
  combined_confidence: number;
  recommended_numbers: number[];
  kelly_bet: KellyBetResult;
  consensus: ConsensusInfo;
}

export interface BacktestConfig {
  history: SpinList;
  initial_capital: number;
  chip_value: number;
  strategy: string;
  martingale_type: string;
  max_martingale: number;
  use_kelly: boolean;
  kelly_safety: number;
  min_history_for_prediction: number;
}

export interface SpinResult {
  spin_index: number;
  number: number;
  bet_numbers: number[];
  stake: number;
  win: boolean;
  payout: number;
  capital_after: number;
  martingale_level: number;
}

export interface StrategyStats {
  markov_predictions: number;
  markov_hits: number;
  signature_predictions: number;
  signature_hits: number;
  sector_coverage: number;
}

export interface BacktestResult {
  total_spins: number;
  wins: number;
  losses: number;
  win_rate: number | null;
  final_capital: number | null;
  profit: number | null;
  profit_percent: number | null;
  max_drawdown: number | null;
  max_drawdown_percent: number | null;
  best_streak: number;
  worst_streak: number;
  roi: number | null;
  sharpe_ratio: number | null;
  total_staked: number;
  avg_bet: number | null;
  spin_results: SpinResult[];
  capital_history: number[];
  strategy_stats: StrategyStats;
}

export interface MultiStrategyResult {
  results: [string, BacktestResult][];
  best_strategy: string;
  best_profit: number | null;
}

export interface MonteCarloResult {
  simulations: number;
  avg_profit: number | null;
  std_dev: number | null;
  win_probability: number | null;
  ruin_probability: number | null;
  percentile_5: number | null;
  percentile_50: number | null;
  percentile_95: number | null;
}

export interface WalkForwardConfig {
  train_window: number;
  test_window: number;
  step_size: number;
  strategy: string;
  numbers_to_play: number;
  initial_capital: number;
  chip_value: number;
}

export interface WindowResult {
  test_start: number;
  test_end: number;
  win_rate: number;
  profit: number;
  hits: number;
  total: number;
  predicted_numbers: number[];
}

export interface AggregateMetrics {
  avg_win_rate: number;
  win_rate_std: number;
  worst_win_rate: number;
  best_win_rate: number;
  total_profit: number;
  roi: number | null;
  profitable_windows: number;
  total_windows: number;
  sharpe_ratio: number | null;
  max_drawdown: number;
  reliability_score: number;
  // Further fields of the aggregate are read loosely by the evaluation panel.
  [key: string]: unknown;
}

export interface WalkForwardResult {
  windows: WindowResult[];
  aggregate: AggregateMetrics;
  config: WalkForwardConfig;
  [key: string]: unknown;
}

export type BiasLevel = 'None' | 'Weak' | 'Moderate' | 'Strong' | 'InsufficientData';
export type BiasDirection = 'Hot' | 'Cold';
export type PlayAction = 'PlayAggressive' | 'PlayNormal' | 'PlayCautious' | 'DontPlay' | 'Wait';

export interface BiasedNumber {
  number: number;
  observed: number;
  expected: number;
  deviation_percent: number;
  direction: BiasDirection;
  contribution: number;
}

export interface PlayRecommendation {
  action: PlayAction;
  confidence: number;
  suggested_numbers: number[];
  message: string;
  kelly_multiplier: number;
}

export interface BiasResult {
  chi_square_value: number;
  degrees_of_freedom: number;
  bias_level: BiasLevel;
  biased_numbers: BiasedNumber[];
  total_spins: number;
  recommendation: PlayRecommendation;
}

export interface SectorBiasResult {
  ks_statistic: number;
  critical_value: number;
  has_sector_bias: boolean;
  dominant_sector: number[] | null;
  peak_wheel_position: number;
  message: string;
}

export interface FullBiasAnalysis {
  chi_square: BiasResult;
  ks_sector: SectorBiasResult;
  overall_bias: BiasLevel;
  suggested_numbers: number[];
  playable: boolean;
  summary: string;
}

/** One number's test inside `BiasEvidence`. */
export interface NumberEvidence {
  number: number;
  count: number;
  /** valid_spins / 37, 2 decimals. */
  expected: number;
  /** (count - expected) / √(valid_spins · 1/37 · 36/37), 4 decimals. */
  z: number;
  /** Two-sided p-value of z, 4 decimals. */
  p_value: number;
  /** Still significant at 5 % after Holm's correction for the 37 tests. */
  significant: boolean;
}

/** Statistical evidence beside the bias verdicts (`bias_evidence`). */
export interface BiasEvidence {
  total_spins: number;
  /** Values 0..36 in the list; every test counts these only. */
  valid_spins: number;
  /** valid_spins >= 100; otherwise every figure is 0 and both lists are empty. */
  sufficient_data: boolean;
  /** 2 decimals. */
  chi_square: number;
  degrees_of_freedom: number;
  /** 4 decimals (0 means below 0.00005). */
  chi_square_p_value: number;
  /** Numbers 0 to 36 in order. */
  numbers: NumberEvidence[];
  /** Ascending. */
  significant_numbers: number[];
  /** Kuiper's V of the wheel positions, 4 decimals. */
  kuiper_v: number;
  /** 4 decimals. */
  kuiper_p_value: number;
  /** Spins needed to catch one number at 1.5 × 1/37 (80 % power, 5 % two-sided). */
  spins_for_detection: number;
  message: string;
}

/** One table of `rank_tables`, its p-values corrected with every other table's. */
export interface TableRanking {
  name: string;
  /** Values 0..36 among the table's spins. */
  spins: number;
  /** 4 decimals; 0 when the table has fewer than 100 spins (not tested). */
  chi_square_p_value: number;
  /** 4 decimals; 0 when not tested. */
  kuiper_p_value: number;
  /** The number whose own test is the most surprising; null without a spin. */
  strongest_number: number | null;
  strongest_count: number;
  /** strongest_count over its fair expectation, 2 decimals. */
  strongest_ratio: number;
  /** The table's smallest Holm-adjusted p over the whole lobby, 4 decimals (1 when not tested). */
  adjusted_p_value: number;
  /** adjusted_p_value <= alpha. */
  flagged: boolean;
  /** Spins still to collect to catch one number at twice its rate (80 % power, corrected level). */
  spins_for_detection: number;
}

/** `rank_tables`: the lobby's tables, strongest evidence first. */
export interface LobbyRanking {
  tables: TableRanking[];
  /** P-values adjusted together. */
  tests: number;
  message: string;
}

/** One table of `journal_rank_tables`: its ranking and what the journal keeps of it. */
export interface JournalTableRanking extends TableRanking {
  /** Count of each number 0..36 in the window. */
  counts: number[];
  /** The table's newest numbers (at most 12), newest first, whatever the window. */
  lastNumbers: number[];
}

/** `journal_rank_tables`: every table of the journal ranked over one window. */
export interface JournalLobbyRanking {
  tables: JournalTableRanking[];
  tests: number;
  message: string;
  window: 'session' | 'last' | 'since' | 'all';
  /** Tables left out beyond the 50 most recently played. */
  leftOut: number;
}

/** `read_screen_number`: one result read from a screen area. */
export interface ScreenReading {
  /** Null when nothing was read, the text is no result, or its colour is not the number's. */
  number: number | null;
  /** 0..1; 0 without a number. */
  confidence: number;
  /** The colour the result is shown in. */
  colour: 'red' | 'black' | 'green' | null;
  /** Digits as read. */
  text: string;
}

/** How a spin was entered, as the journal keeps it. */
export type JournalSource = 'clic' | 'clavier' | 'écran' | 'import';

/** `journal_status`: the journal as it was opened. */
export interface JournalStatus {
  path: string;
  mode: 'ok' | 'read_only' | 'unavailable';
  /** What happened at open (file set aside, newer version, folder not writable...), shown once. */
  notices: string[];
  schemaVersion: number;
  spins: number;
  tables: number;
}

/** One spin of the journal. */
export interface JournalSpin {
  id: number;
  table: string;
  sequence: number;
  number: number;
  /** Milliseconds since 1970. */
  enteredAt: number;
  source: JournalSource;
  session: string;
  stake: number | null;
  net: number | null;
  result: string | null;
  withdrawn: boolean;
}

export type JournalWindowKind = 'session' | 'last' | 'since' | 'all';

/** `journal_evidence`: what the journal says about one table's wheel over a window. */
export interface JournalEvidence {
  table: string;
  window: JournalWindowKind;
  /** Spins counted (withdrawn ones left out). */
  spins: number;
  /** How often each number 0..36 fell. */
  counts: number[];
  evidence: BiasEvidence;
  bias: FullBiasAnalysis;
  /** Over the window's successive spins. */
  heatmap: DistanceHeatmapData;
}

export interface JournalTable {
  name: string;
  spins: number;
  withdrawn: number;
  firstAt: number | null;
  lastAt: number | null;
}

export interface JournalSession {
  session: string;
  table: string;
  startedAt: number;
  endedAt: number | null;
  spins: number;
  summary: Record<string, unknown> | null;
}

/** A small grey picture of the layout around a calibrated point (`capture_table_mark`). */
export interface TableMark {
  x: number;
  y: number;
  /** 25 x 25 grey levels in hexadecimal, row by row. */
  pixels: string;
}

/** Where the calibrated layout is now (`locate_table_marks`). */
export interface TableLocation {
  status: 'in_place' | 'moved' | 'lost';
  dx: number;
  dy: number;
  matched: number;
  total: number;
}
