import { describe, expect, it } from 'vitest';
import {
  biasDisplay,
  computeBias,
  createBiasIndicator,
  evidenceLine,
  fromNativeBias,
  localBias
} from './biasIndicator';
import type { BiasResult } from '$lib/records';
import { testEnv } from '$test/sessionEnv';
import { biasedEvidence, collectingEvidence, fairEvidence } from '$test/biasEvidence';

const cycle = (n: number) => Array.from({ length: n }, (_, i) => i % 37);

describe('verdict when the native test is not available', () => {
  it('40 spins: "COLLECTE EN COURS" at 40 %, with the failure logged', async () => {
    const env = testEnv(() =>
      Promise.reject(new Error('command detect_bias_chi_square not found'))
    );
    const record = await computeBias(cycle(40), env.native, env.logger);
    expect(record).toEqual({
      level: 'INSUFFICIENT_DATA',
      chiSquare: 0,
      spins: 40,
      spinsNeeded: 60,
      hotNumbers: []
    });
    const shown = biasDisplay(record);
    expect(shown).toMatchObject({
      label: 'COLLECTE EN COURS',
      chiText: '',
      collecting: true,
      progress: 40,
      spinsText: '40 / 100 spins'
    });
    expect(env.lines).toEqual([
      '[BIAS] Test natif indisponible, calcul local utilisé: command detect_bias_chi_square not found'
    ]);
  });

  it('an empty history needs 100 spins and asks nothing of the native side', async () => {
    const env = testEnv(() => Promise.resolve({}));
    expect(await computeBias([], env.native, env.logger)).toMatchObject({
      level: 'INSUFFICIENT_DATA',
      spinsNeeded: 100
    });
    expect(env.calls).toEqual([]);
  });

  it.each([
    // 37 × 3 fair spins, then extra spins on 17: its term grows past each threshold.
    ['fair wheel', [], 'NONE', 0, []],
    ['17 +12', new Array(12).fill(17), 'NONE', 42.15, [{ number: 17, deviation: 351 }]],
    ['17 +14', new Array(14).fill(17), 'WEAK', 56.45, [{ number: 17, deviation: 403 }]],
    ['17 +15', new Array(15).fill(17), 'MODERATE', 64.29, [{ number: 17, deviation: 429 }]],
    ['17 +16', new Array(16).fill(17), 'STRONG', 72.57, [{ number: 17, deviation: 454 }]]
  ])('%s', (_name, extra, level, chi, hot) => {
    const history = [...(extra as number[]), ...cycle(111)];
    const r = localBias(history);
    expect(r.level).toBe(level);
    expect(r.chiSquare).toBe(chi);
    expect(r.hotNumbers).toEqual(hot);
  });

  it('keeps the five hot numbers furthest from their fair count', () => {
    const extra = [1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3];
    const more = [4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6];
    const r = localBias([...extra, ...more, ...cycle(111)]);
    expect(r.hotNumbers.map((h) => h.number)).toEqual([3, 2, 1, 4, 5]);
  });
});

describe('native verdict', () => {
  it('reads the level, chi-square, spins and the hot numbers, largest first, five at most', () => {
    const biased = (number: number, deviation_percent: number, direction: 'Hot' | 'Cold') => ({
      number,
      observed: 0,
      expected: 0,
      deviation_percent,
      direction,
      contribution: 0
    });
    const reply = {
      chi_square_value: 61.2,
      degrees_of_freedom: 36,
      bias_level: 'Moderate',
      total_spins: 140,
      biased_numbers: [
        biased(5, 120.4, 'Hot'),
        biased(8, -90, 'Cold'),
        biased(9, 180.6, 'Hot'),
        biased(1, 101, 'Hot'),
        biased(2, 102, 'Hot'),
        biased(3, 103, 'Hot'),
        biased(4, 104, 'Hot')
      ],
      recommendation: {}
    } as unknown as BiasResult;
    expect(fromNativeBias(reply)).toEqual({
      level: 'MODERATE',
      chiSquare: 61.2,
      spins: 140,
      spinsNeeded: -40,
      hotNumbers: [
        { number: 9, deviation: 181 },
        { number: 5, deviation: 120 },
        { number: 4, deviation: 104 },
        { number: 3, deviation: 103 },
        { number: 2, deviation: 102 }
      ]
    });
    expect(biasDisplay(fromNativeBias(reply))).toMatchObject({
      label: 'BIAIS MODERE',
      chiText: '(61,2)',
      tone: 'moderate',
      collecting: false
    });
  });

  it.each([
    ['Strong', 'BIAIS FORT'],
    ['Weak', 'BIAIS FAIBLE'],
    ['None', 'PAS DE BIAIS'],
    ['InsufficientData', 'COLLECTE EN COURS']
  ])('%s is shown as %s', (level, label) => {
    const r = fromNativeBias({ bias_level: level, total_spins: 120 } as unknown as BiasResult);
    expect(biasDisplay(r).label).toBe(label);
  });

  it('colours the hot numbers: 0 green, red numbers red, the others grey', () => {
    const shown = biasDisplay({
      level: 'STRONG',
      chiSquare: 80,
      spins: 200,
      spinsNeeded: 0,
      hotNumbers: [
        { number: 0, deviation: 90 },
        { number: 32, deviation: 80 },
        { number: 15, deviation: 70 }
      ]
    });
    expect(shown.hotNumbers).toEqual([
      { number: 0, color: 'green', text: '90% vs attendu' },
      { number: 32, color: 'red', text: '80% vs attendu' },
      { number: 15, color: 'grey', text: '70% vs attendu' }
    ]);
  });
});

describe('evidence line', () => {
  it.each([
    [fairEvidence, 'χ² p=1 · aucun numéro significatif après correction (37 tests)'],
    [biasedEvidence, 'χ² p<0,0001 · significatifs après correction (37 tests): 17, 32'],
    [
      { ...fairEvidence, chi_square_p_value: 0.0421 },
      'χ² p=0,0421 · aucun numéro significatif après correction (37 tests)'
    ],
    [
      collectingEvidence,
      'Un biais réel de 1,5× sur un numéro demande environ 1282 spins pour être repéré.'
    ],
    [null, '']
  ])('%#', (evidence, line) => {
    expect(evidenceLine(evidence)).toBe(line);
  });
});

describe('the indicator over a changing history', () => {
  it('keeps the answers of the newest history only', async () => {
    const pending: ((v: unknown) => void)[] = [];
    const env = testEnv((cmd, args) => {
      const n = (args.spins as number[]).length;
      if (cmd === 'bias_evidence')
        return Promise.resolve({ ...collectingEvidence, total_spins: n });
      return new Promise((ok) => pending.push(ok));
    });
    const bias = createBiasIndicator(env);
    const first = bias.update(cycle(30));
    const second = bias.update(cycle(31));
    pending[1]({ bias_level: 'InsufficientData', total_spins: 31, biased_numbers: [] });
    await second;
    pending[0]({ bias_level: 'InsufficientData', total_spins: 30, biased_numbers: [] });
    await first;
    expect(bias.state.record?.spins).toBe(31);
    expect(bias.state.evidence?.total_spins).toBe(31);
  });

  it('without the evidence command the verdict still shows, with no evidence line', async () => {
    const env = testEnv((cmd) =>
      cmd === 'bias_evidence'
        ? Promise.reject('command bias_evidence not found')
        : Promise.resolve({ bias_level: 'None', chi_square_value: 30, total_spins: 150 })
    );
    const bias = createBiasIndicator(env);
    await bias.update(cycle(150));
    expect(biasDisplay(bias.state.record).label).toBe('PAS DE BIAIS');
    expect(evidenceLine(bias.state.evidence)).toBe('');
  });
});
