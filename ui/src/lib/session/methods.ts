// Number sets of a betting method, as the spin handler and the coverage read them.
import type { MethodRecord, SessionFields } from './types';
import { isSpinNumber, numberAt, wheelPosition } from '../wheel';

export const SNIPER_NAME = 'SNIPER';

export type NumberSetContext = Pick<
  SessionFields,
  'trackedNumbers' | 'playZero' | 'playRepetition' | 'lastSpun'
>;

function pushUnique(out: number[], n: number): void {
  if (isSpinNumber(n) && !out.includes(n)) out.push(n);
}

/** The method's own numbers, without the zero and repetition options. */
export function methodBaseNumbers(method: MethodRecord, ctx: NumberSetContext): number[] {
  const out: number[] = [];
  const kind = method.kind ?? '';
  if (kind.startsWith('fixed') || kind === 'sniperAI') {
    for (const n of method.fixedNumbers ?? []) pushUnique(out, n);
  } else if (kind === 'suiveusePro') {
    for (const t of ctx.trackedNumbers) pushUnique(out, t.n);
  } else if (kind === 'suiveuse' && isSpinNumber(method.followTarget)) {
    const target = method.followTarget;
    const p = wheelPosition(target);
    for (let i = 1; i <= 6; i++) {
      pushUnique(out, numberAt(p - i));
      pushUnique(out, numberAt(p + i));
    }
    pushUnique(out, target);
    pushUnique(out, 0);
  }
  return out;
}

/** The full set: the base set plus, for an enabled method, 0 and the last number when those options are on. */
export function methodNumbers(method: MethodRecord, ctx: NumberSetContext): number[] {
  const out = methodBaseNumbers(method, ctx);
  if (method.enabled) {
    if (ctx.playZero) pushUnique(out, 0);
    if (ctx.playRepetition && ctx.lastSpun !== null) pushUnique(out, ctx.lastSpun);
  }
  return out;
}

export function findSniper(methods: readonly MethodRecord[]): MethodRecord | undefined {
  return methods.find((m) => m.name === SNIPER_NAME);
}

export function isSuiveuseProEnabled(methods: readonly MethodRecord[]): boolean {
  return methods.some((m) => m.kind === 'suiveusePro' && m.enabled);
}
