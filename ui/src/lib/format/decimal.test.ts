import { describe, expect, it } from 'vitest';
import { countOf, formatDecimal, parseDecimal } from './decimal';

describe('numbers in fields', () => {
  it.each([
    [250.5, undefined, '250,5'],
    [0.2, undefined, '0,2'],
    [-50, undefined, '-50'],
    [-0, undefined, '0'],
    [0.1 + 0.2, 2, '0,3'],
    [2, 2, '2'],
    [NaN, undefined, '']
  ])('%s shown with at most %s decimals: "%s"', (value, decimals, text) => {
    expect(formatDecimal(value, decimals)).toBe(text);
  });

  it.each([
    ['250,5', 250.5],
    ['250.5', 250.5],
    [' 0,2 ', 0.2],
    ['1 000,25', 1000.25],
    ['-50', -50],
    [',5', 0.5],
    ['12,', 12],
    ['', undefined],
    ['1,2,3', undefined],
    ['1.000,5', undefined],
    ['abc', undefined],
    ['1e3', undefined]
  ])('"%s" reads as %s', (text, value) => {
    expect(parseDecimal(text)).toBe(value);
  });

  it('round trip: what is shown reads back as the value', () => {
    for (const v of [0.05, 0.2, 1.75, 250.5, -100, 10000])
      expect(parseDecimal(formatDecimal(v))).toBe(v);
  });

  it.each([
    [0, '0 perte'],
    [1, '1 perte'],
    [2, '2 pertes'],
    [-1, '-1 perte']
  ])('%s: "%s"', (n, text) => expect(countOf(n, 'perte')).toBe(text));
});
