// Shared test fixtures: an environment on Vitest's fake timers with a scripted native side.
import { vi } from 'vitest';
import type { JsonNative, SessionEnv } from '$lib/session/env';
import { memoryStorage, typedNative } from '$lib/session/env';
import type { MethodRecord } from '$lib/session/types';

export interface TestEnv extends SessionEnv {
  lines: string[];
  calls: { cmd: string; args: Record<string, unknown> }[];
}

export function testEnv(native: JsonNative = () => Promise.reject('command not found')): TestEnv {
  const lines: string[] = [];
  const calls: TestEnv['calls'] = [];
  const fmt = (args: unknown[]) =>
    args
      .map((a) => (typeof a === 'string' ? a : a instanceof Error ? String(a) : JSON.stringify(a)))
      .join(' ');
  return {
    lines,
    calls,
    now: () => Date.now(),
    random: () => 0.5,
    timers: {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>)
    },
    storage: memoryStorage(),
    native: typedNative((cmd, args) => {
      calls.push({ cmd, args });
      return native(cmd, args);
    }),
    logger: {
      log: (...a) => void lines.push(fmt(a)),
      warn: (...a) => void lines.push(fmt(a)),
      error: (...a) => void lines.push(fmt(a))
    }
  };
}

export function method(
  name: string,
  kind: string,
  fixedNumbers: number[],
  enabled = true
): MethodRecord {
  return {
    name,
    kind,
    fixedNumbers,
    enabled,
    hits: 0,
    misses: 0,
    stakeSpent: 0,
    followTarget: null,
    currentGap: 0,
    maxGap: 0,
    lastHitTour: 0
  };
}

export function useFakeClock(start = 1_000_000): void {
  vi.useFakeTimers();
  vi.setSystemTime(start);
}
