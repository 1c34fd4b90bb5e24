import { describe, expect, it } from 'vitest';
import { finiteOrNull, finiteOrZero, isFiniteNumber, isObject, isPlainObject } from './guards';

class Point {
  x = 1;
}

describe('value guards', () => {
  it.each([
    [0, true],
    [-2.5, true],
    [NaN, false],
    [Infinity, false],
    ['3', false],
    [null, false],
    [undefined, false]
  ])('isFiniteNumber(%s) is %s', (v, expected) => {
    expect(isFiniteNumber(v)).toBe(expected);
    expect(finiteOrNull(v)).toBe(expected ? v : null);
    expect(finiteOrZero(v)).toBe(expected ? v : 0);
  });

  it.each([
    [{}, true, true],
    [Object.create(null), true, true],
    [new Point(), true, false],
    [new Date(0), true, false],
    [[], false, false],
    [null, false, false],
    ['{}', false, false]
  ])('isObject / isPlainObject of %o: %s / %s', (v, object, plain) => {
    expect(isObject(v)).toBe(object);
    expect(isPlainObject(v)).toBe(plain);
  });
});
