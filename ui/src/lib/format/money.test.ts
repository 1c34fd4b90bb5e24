import { describe, expect, it } from 'vitest';
import { formatChip, formatMoney, formatSignedMoney, fromCents, toCents } from './money';

describe('money formatting', () => {
  it.each([
    { amount: 0, plain: '0,00', signed: '+0,00' },
    { amount: 2.3, plain: '2,30', signed: '+2,30' },
    { amount: -1.3, plain: '-1,30', signed: '-1,30' },
    { amount: 1234.5, plain: '1234,50', signed: '+1234,50' },
    { amount: 298.7, plain: '298,70', signed: '+298,70' },
    { amount: -0.001, plain: '0,00', signed: '+0,00' },
    { amount: undefined, plain: '0,00', signed: '+0,00' },
    { amount: null, plain: '0,00', signed: '+0,00' },
    { amount: 'abc', plain: '0,00', signed: '+0,00' },
    { amount: Number.NaN, plain: '0,00', signed: '+0,00' },
    { amount: Number.POSITIVE_INFINITY, plain: '0,00', signed: '+0,00' }
  ])('$amount → "$plain" / "$signed"', ({ amount, plain, signed }) => {
    expect(formatMoney(amount)).toBe(plain);
    expect(formatSignedMoney(amount)).toBe(signed);
  });

  it.each([
    [0.1, '0,10'],
    [0.5, '0,50'],
    [1, '1'],
    [25, '25'],
    [100, '100']
  ])('chip %s shows "%s"', (value, text) => {
    expect(formatChip(value)).toBe(text);
  });

  it('sums in whole cents', () => {
    expect(toCents(0.1) + toCents(0.2)).toBe(30);
    expect(fromCents(toCents(0.1) + toCents(0.2))).toBe(0.3);
    expect(toCents(13 * 0.1)).toBe(130);
    expect(toCents(0.125)).toBe(13); // halves round upwards
    expect(toCents(-0.125)).toBe(-12);
  });
});
