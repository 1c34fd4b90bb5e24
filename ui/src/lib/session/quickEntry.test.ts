import { describe, expect, it } from 'vitest';
import {
  CLOSED,
  QuickEntry,
  bufferDisplay,
  canValidate,
  handleKey,
  recentSpins,
  type QuickEntryKey,
  type QuickEntryState
} from './quickEntry';

/** Feeds keys to a fresh machine; "Space" stands for the space bar. */
function typeKeys(keys: (string | QuickEntryKey)[]) {
  const entered: number[] = [];
  const qe = new QuickEntry((n) => entered.push(n));
  const prevented: boolean[] = [];
  for (const k of keys) {
    const ev = typeof k === 'string' ? { key: k === 'Space' ? ' ' : k, windowFocused: true } : k;
    prevented.push(qe.key(ev).preventDefault);
  }
  return { entered, state: qe.state, prevented };
}

describe('quick entry keys', () => {
  it.each([
    { keys: ['Space', '3'], entered: [], state: { open: true, buffer: '3' } },
    { keys: ['Space', '4'], entered: [4], state: CLOSED },
    { keys: ['Space', '0', 'Enter'], entered: [0], state: CLOSED },
    { keys: ['Space', '0', '5'], entered: [5], state: CLOSED },
    { keys: ['Space', '3', '7'], entered: [], state: { open: true, buffer: '7' } },
    { keys: ['Space', '3', '7', 'Enter'], entered: [7], state: CLOSED },
    { keys: ['Space', '3', '6'], entered: [36], state: CLOSED },
    { keys: ['Space', '1', '9'], entered: [19], state: CLOSED },
    { keys: ['Space', '2', 'Escape'], entered: [], state: CLOSED },
    { keys: ['Space', '2', 'Space'], entered: [], state: CLOSED },
    { keys: ['Space', 'Enter'], entered: [], state: { open: true, buffer: '' } },
    { keys: ['Space', '1', 'Space', 'Space', '8'], entered: [8], state: CLOSED },
    { keys: ['5', 'Enter'], entered: [], state: CLOSED },
    { keys: ['Space', '4', 'Space', '2', '2'], entered: [4, 22], state: CLOSED },
    { keys: ['Space', 'a', 'Tab', '1'], entered: [], state: { open: true, buffer: '1' } }
  ])('$keys → enters $entered', ({ keys, entered, state }) => {
    const r = typeKeys(keys);
    expect(r.entered).toEqual(entered);
    expect(r.state).toEqual(state);
  });

  it('suppresses the browser action of a plain Space only', () => {
    expect(typeKeys(['Space', '1', 'Escape']).prevented).toEqual([true, false, false]);
  });

  it.each([
    { name: 'Ctrl+Space', ev: { key: ' ', ctrlKey: true } },
    { name: 'Shift+Space', ev: { key: ' ', shiftKey: true } },
    { name: 'Alt+Space', ev: { key: ' ', altKey: true } },
    { name: 'Meta+Space', ev: { key: ' ', metaKey: true } },
    { name: 'Space in a field', ev: { key: ' ', inEditableField: true } },
    { name: 'Space without window focus', ev: { key: ' ', windowFocused: false } }
  ])('$name leaves the overlay closed', ({ ev }) => {
    const r = handleKey(CLOSED, ev);
    expect(r.state).toEqual(CLOSED);
    expect(r.preventDefault).toBe(false);
  });

  it('ignores digits and Enter typed in a field while the overlay is open', () => {
    const open: QuickEntryState = { open: true, buffer: '2' };
    expect(handleKey(open, { key: '9', inEditableField: true }).state).toBe(open);
    expect(handleKey(open, { key: 'Enter', inEditableField: true }).enter).toBeNull();
  });
});

describe('quick entry overlay', () => {
  it('keypad, Effacer, Valider and close follow the same rules', () => {
    const entered: number[] = [];
    const qe = new QuickEntry((n) => entered.push(n));
    qe.toggle();
    qe.digit('2');
    expect(canValidate(qe.state)).toBe(true);
    qe.clear();
    expect(qe.state).toEqual({ open: true, buffer: '' });
    expect(canValidate(qe.state)).toBe(false);
    qe.validate(); // disabled while empty
    expect(qe.state.open).toBe(true);
    qe.digit('1');
    qe.validate();
    qe.toggle();
    qe.digit('3');
    qe.close();
    expect(entered).toEqual([1]);
    expect(qe.state).toEqual(CLOSED);
  });

  it.each([
    { buffer: '', text: '_', colour: null },
    { buffer: '0', text: '0', colour: 'green' },
    { buffer: '3', text: '3', colour: 'red' },
    { buffer: '2', text: '2', colour: 'black' },
    { buffer: '36', text: '36', colour: 'red' }
  ])('shows buffer "$buffer" as $text in $colour', ({ buffer, text, colour }) => {
    expect(bufferDisplay(buffer)).toEqual({ text, colour });
  });

  it('lists the five newest spins', () => {
    expect(recentSpins([9, 8, 7, 6, 5, 4, 3])).toEqual([9, 8, 7, 6, 5]);
    expect(recentSpins([1])).toEqual([1]);
  });
});
