import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLiveSession, type LiveSession } from '$lib/live';
import { testEnv, useFakeClock } from '$test/sessionEnv';
import { createScreenModel, sameView, type ScreenModel } from './screenModel';

let session: LiveSession;
beforeEach(() => {
  useFakeClock();
  session = createLiveSession(testEnv());
});
afterEach(() => {
  session.dispose();
  vi.useRealTimers();
});

describe('screen model', () => {
  it('emits one new model per change, keeping the parts whose content did not change', () => {
    const model = createScreenModel(session);
    const seen: ScreenModel[] = [];
    const stop = model.subscribe((m) => void seen.push(m));
    expect(seen).toHaveLength(1);

    session.update((s) => void (s.playZero = !s.playZero));
    expect(seen).toHaveLength(2);
    const [before, after] = seen;
    expect(after.main).not.toBe(before.main);
    expect(after.bank).toBe(before.bank);
    expect(after.methods).toBe(before.methods);

    session.onNumber(17);
    const third = seen[2];
    expect(third.main.history).toEqual([17]);
    expect(third.bank).not.toBe(after.bank);
    expect(third.bank.spins).toBe(1);

    // The simulation's changes reach the model without rebuilding the session's views.
    session.simulation.setTarget(2000);
    const fourth = seen[3];
    expect(fourth.simState.simTarget).toBe(2000);
    expect(fourth.main).toBe(third.main);
    expect(fourth.bank).toBe(third.bank);

    stop();
    session.onNumber(5);
    expect(seen).toHaveLength(4);
    expect(model.current).toBe(fourth);
  });

  it('reads the SNIPER and AI cards on first use, once per model', () => {
    const model = createScreenModel(session);
    const m = model.current;
    const card = m.sniper;
    expect(m.sniper).toBe(card);
    expect(card.present).toBe(true);
    expect(m.ai).toBe(m.ai);
  });

  it.each([
    [{ a: [1, 2, { b: 'x' }] }, { a: [1, 2, { b: 'x' }] }, true],
    [{ a: [1, 2] }, { a: [1, 2, 3] }, false],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: null }, { a: {} }, false],
    [[1], { 0: 1 }, false],
    [Number.NaN, Number.NaN, true]
  ])('sameView(%j, %j) is %s', (a, b, want) => {
    expect(sameView(a, b)).toBe(want);
  });
});
