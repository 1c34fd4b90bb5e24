import { describe, expect, it } from 'vitest';
import { CategoryMalus, modeCategory, SignalValidator } from './signalQuality';

function logger() {
  const lines: string[] = [];
  return { lines, log: (...a: unknown[]) => void lines.push(a.join(' ')), warn() {}, error() {} };
}

describe('signal validator', () => {
  it('disables a badly calibrated signal for 30 spins and checks it again at once after', () => {
    const log = logger();
    const v = new SignalValidator(log);
    // 20 confident misses: Brier 0.64 > 0.3.
    for (let i = 0; i < 19; i++) v.update('sector', 0.8, 0);
    expect(v.isEnabled('sector', 100)).toBe(true); // 19 observations: not judged yet
    v.update('sector', 0.8, 0);
    expect(v.isEnabled('sector', 100)).toBe(false);
    expect(log.lines).toEqual([
      '[VALIDATOR v11.0] sector DISABLED for 30 spins (Brier=0.6400 > 0.3)'
    ]);
    expect(v.isEnabled('sector', 129)).toBe(false);
    // Tour 130: the 30 spins are over; still above 0.3, so disabled again at once.
    expect(v.isEnabled('sector', 130)).toBe(false);
    expect(v.signals.sector.disabledUntil).toBe(160);
    expect(log.lines).toHaveLength(2);
  });

  it('keeps a well calibrated signal; unknown names are always enabled and never stored', () => {
    const v = new SignalValidator();
    for (let i = 0; i < 40; i++) v.update('momentum', 0.2, i % 5 === 0 ? 1 : 0);
    expect(v.isEnabled('momentum', 10)).toBe(true);
    v.update('cluster', 0.9, 0);
    v.update('recency', 0.9, 0);
    expect(v.isEnabled('cluster', 0)).toBe(true);
    expect(Object.keys(v.signals)).not.toContain('cluster');
  });

  it('decays both sums past 50 observations', () => {
    const v = new SignalValidator();
    for (let i = 0; i < 50; i++) v.update('repeat', 0.5, 1);
    expect(v.signals.repeat.count).toBe(50);
    v.update('repeat', 0.5, 1);
    expect(v.signals.repeat.count).toBeCloseTo(51 * 0.98, 12);
    expect(v.signals.repeat.brierSum).toBeCloseTo(51 * 0.25 * 0.98, 12);
    v.reset();
    expect(v.signals.repeat).toEqual({ brierSum: 0, count: 0, disabledUntil: 0 });
  });
});

describe('category malus', () => {
  it('never drops below 0.75 and one hit brings back 0.25, capped at 1', () => {
    const log = logger();
    const m = new CategoryMalus(log);
    const seen: number[] = [];
    for (let i = 0; i < 6; i++) {
      m.update('VOISINS', 85, false);
      seen.push(Number(m.multiplier('VOISINS').toFixed(4)));
    }
    expect(seen).toEqual([0.93, 0.8649, 0.8044, 0.75, 0.75, 0.75]);
    expect(m.entries.VOISINS.highConfFailures).toBe(6);
    expect(log.lines[0]).toBe(
      '[MALUS] VOISINS failure at 85% conf. Multiplier: x0.93 (1 failures)'
    );
    m.update('VOISINS', 10, true);
    expect(m.multiplier('VOISINS')).toBe(1);
    expect(m.entries.VOISINS.hits).toBe(1);
  });

  it.each([
    { confidence: 69, hit: false, want: 1, failures: 0 },
    { confidence: 70, hit: false, want: 0.93, failures: 1 }
  ])('a miss at $confidence% → x$want', ({ confidence, hit, want, failures }) => {
    const m = new CategoryMalus();
    m.update('SECTEUR', confidence, hit);
    expect(m.multiplier('SECTEUR')).toBeCloseTo(want, 12);
    expect(m.entries.SECTEUR.highConfFailures).toBe(failures);
  });

  it('one hit always gets back to 1 from the floor, so no recovery line; no or unknown category is ignored', () => {
    const log = logger();
    const m = new CategoryMalus(log);
    for (let i = 0; i < 5; i++) m.update('PATTERN', 90, false);
    expect(m.multiplier('PATTERN')).toBe(0.75);
    log.lines.length = 0;
    m.update('PATTERN', 90, true);
    expect(m.multiplier('PATTERN')).toBe(1);
    expect(log.lines).toEqual([]);
    m.update(null, 90, false);
    m.update('HOT', 90, false);
    expect(Object.keys(m.entries)).toEqual([
      'PATTERN',
      'SECTEUR',
      'VOISINS',
      'MARKOV',
      'SIGNATURE'
    ]);
    expect(Object.values(m.entries).every((e) => e.multiplier === 1)).toBe(true);
    m.update('MARKOV', 95, false);
    m.reset();
    expect(log.lines.at(-1)).toBe('[MALUS] Category malus reset');
    expect(m.entries.MARKOV).toEqual({ multiplier: 1, highConfFailures: 0, hits: 0 });
  });

  it.each([
    ['repeat', 'PATTERN'],
    ['hotzones', 'PATTERN'],
    ['mixed', 'PATTERN'],
    ['recency', 'PATTERN'],
    ['cluster', 'PATTERN'],
    ['sector', 'SECTEUR'],
    ['momentum', 'SECTEUR'],
    ['neighbors', 'VOISINS'],
    ['signature', 'SIGNATURE'],
    ['predictive', 'SIGNATURE'],
    ['reverse', 'PATTERN']
  ])('mode %s is in category %s', (mode, category) => {
    expect(modeCategory(mode)).toBe(category);
  });
});
