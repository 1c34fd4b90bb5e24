// What the "IA" card shows, computed from the AI engine and the session state.
import type { SessionState } from '$lib/session/flow';
import { methodNumbers } from '$lib/session/methods';
import { methodStats } from '$lib/engine/methods/methods';
import { AI_DEFAULT_COUNT, type AiState } from '$lib/engine/ai/ai';
import { AI_NAME } from '$lib/engine/methods/catalogue';
import { formatDecimal } from './methodsView';

export { AI_LEARNING_TOOLTIP } from '$lib/engine/ai/install';

export interface AiCardView {
  /** Index of the AI method in the method list; −1 when it is missing. */
  index: number;
  enabled: boolean;
  /** Width of the trend bar in percent: 50 + the method's delta, within 0..100. */
  trend: number;
  /** "↑" when the delta is 0 or more, else "↓". */
  arrow: '↑' | '↓';
  /** Actual hit rate, one decimal, with "%". */
  rate: string;
  gap: number;
  /** Size of the method's number set minus one. */
  size: number;
  auto: boolean;
  count: number;
  /** The count differs from 13 (the button is marked). */
  countMarked: boolean;
  learning: boolean;
  busy: boolean;
}

type CardState = Pick<
  SessionState,
  | 'methods'
  | 'history'
  | 'trackedNumbers'
  | 'playZero'
  | 'playRepetition'
  | 'lastSpun'
  | 'gapCounters'
  | 'aiAutoRefresh'
  | 'aiLearningEnabled'
  | 'isProcessingSpin'
>;

export function aiCardView(ai: Pick<AiState, 'numberCount'>, s: CardState): AiCardView {
  const index = s.methods.findIndex((m) => m.name === AI_NAME);
  const method = index >= 0 ? s.methods[index] : null;
  const st = method ? methodStats(method, s) : null;
  const delta = st?.delta ?? 0;
  return {
    index,
    enabled: method?.enabled ?? false,
    trend: Math.min(100, Math.max(0, 50 + delta)),
    arrow: delta >= 0 ? '↑' : '↓',
    rate: `${formatDecimal(st?.actual ?? 0, 1)}%`,
    gap: st?.currentGap ?? 0,
    size: method ? Math.max(0, methodNumbers(method, s).length - 1) : 0,
    auto: s.aiAutoRefresh,
    count: ai.numberCount,
    countMarked: ai.numberCount !== AI_DEFAULT_COUNT,
    learning: s.aiLearningEnabled,
    busy: s.isProcessingSpin
  };
}
