import { describe, expect, it } from 'vitest';
import { formatArchiveDate, formatArchiveProfit, parseArchive } from './archive';

describe('archive', () => {
  it('shows the French day format with hours and minutes', () => {
    const local = new Date(2025, 2, 4, 9, 5);
    expect(formatArchiveDate(local.toISOString())).toBe('04/03/2025 09:05');
    expect(formatArchiveDate('not a date')).toBe('not a date');
  });

  it.each([
    [12.4, '+12,40 €'],
    [0, '+0,00 €'],
    [-3.5, '-3,50 €']
  ])('profit %d reads %s', (profit, text) => {
    expect(formatArchiveProfit(profit)).toBe(text);
  });

  it.each([
    { text: null, entries: 0, ok: true },
    { text: '{oops', entries: 0, ok: false },
    { text: '{"a":1}', entries: 0, ok: false },
    {
      text: '[1, {"id": 5, "spins": "x", "methods": [1, "A"], "history": [3, 99]}]',
      entries: 1,
      ok: false
    },
    {
      text: JSON.stringify(Array.from({ length: 25 }, (_, i) => ({ id: i }))),
      entries: 20,
      ok: true
    }
  ])('reads $text', ({ text, entries, ok }) => {
    const r = parseArchive(text);
    expect(r.entries).toHaveLength(entries);
    expect(r.ok).toBe(ok);
  });

  it('makes the fields of a damaged entry safe to show', () => {
    const [e] = parseArchive(
      '[{"id": 5, "spins": "x", "methods": [1, "A"], "history": [3, 99]}]'
    ).entries;
    expect(e).toEqual({
      id: 5,
      date: new Date(5).toISOString(),
      spins: 0,
      profit: 0,
      capitalStart: 0,
      capitalEnd: 0,
      methods: ['A'],
      history: [3]
    });
  });
});
