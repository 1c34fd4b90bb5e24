import { describe, expect, it } from 'vitest';
import { PUBLISHED_CATALOGUE } from '$test/catalogueTable';
import { RED_NUMBERS } from '$lib/wheel';
import { BALANCED_SETS, CATALOGUE_SIZE, builtInCatalogue } from './catalogue';

describe('built-in catalogue', () => {
  const catalogue = builtInCatalogue();

  it('has the 148 published entries in order, with their names, kinds and numbers', () => {
    expect(catalogue).toHaveLength(148);
    expect(CATALOGUE_SIZE).toBe(148);
    const actual = catalogue.map((m, i) => [i, m.name, m.kind, m.fixedNumbers]);
    expect(actual).toEqual(
      PUBLISHED_CATALOGUE.map(([i, name, kind, numbers]) => [i, name, kind, [...numbers]])
    );
  });

  it('starts every method disabled with zero counters and the count settings of AI and SNIPER', () => {
    for (const m of catalogue) {
      expect(m).toMatchObject({
        enabled: false,
        hits: 0,
        misses: 0,
        stakeSpent: 0,
        followTarget: null
      });
    }
    expect(catalogue[0].maxNumbers).toBe(13);
    expect(catalogue[1].maxNumbers).toBe(5);
    expect(new Set(catalogue.map((m) => m.name)).size).toBe(148);
  });

  it('gives fresh copies: changing one catalogue leaves the next untouched', () => {
    const a = builtInCatalogue();
    a[4].fixedNumbers.push(99);
    a[4].enabled = true;
    const b = builtInCatalogue();
    expect(b[4].fixedNumbers).toHaveLength(13);
    expect(b[4].enabled).toBe(false);
  });

  // The balanced sets split 6 and 6 between the two chances their prefix names.
  const splits: Record<string, (n: number) => boolean> = {
    PI: (n) => n % 2 === 0,
    RN: (n) => RED_NUMBERS.has(n),
    PM: (n) => n <= 18
  };
  it.each(BALANCED_SETS.map(([name, numbers]) => [name, numbers] as const))(
    '%s holds 12 increasing numbers 1..36 split 6/6',
    (name, numbers) => {
      expect(numbers).toHaveLength(12);
      expect(numbers.every((n, i) => n >= 1 && n <= 36 && (i === 0 || n > numbers[i - 1]))).toBe(
        true
      );
      const side = splits[name.split('-')[0]];
      expect(numbers.filter(side)).toHaveLength(6);
    }
  );
});
