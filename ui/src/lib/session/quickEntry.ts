// Quick entry: typing a number from the keyboard or the on-screen keypad.
// A pure state machine; the page forwards key events and acts on the result.
import { isSpinNumber, numberColor, type NumberColor } from '../wheel';

export interface QuickEntryState {
  open: boolean;
  buffer: string;
}

/** The parts of a keyboard event the machine reads. */
export interface QuickEntryKey {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
  /** Focus is in an input field, a text area or an editable element. */
  inEditableField?: boolean;
  /** The window has the focus. */
  windowFocused?: boolean;
}

export interface QuickEntryResult {
  state: QuickEntryState;
  /** Number to hand to `onNumber`, if any. */
  enter: number | null;
  /** The browser's own action for the key must be suppressed. */
  preventDefault: boolean;
}

export const QUICK_ENTRY_TITLE = 'Entrer un numéro';
export const QUICK_ENTRY_HINT = 'Appuyez sur Espace ou Échap pour fermer';
export const QUICK_ENTRY_CLEAR = 'Effacer';
export const QUICK_ENTRY_VALIDATE = 'Valider';
export const QUICK_ENTRY_RECENT = 'Récents:';
export const QUICK_ENTRY_RECENT_COUNT = 5;

export const CLOSED: QuickEntryState = Object.freeze({ open: false, buffer: '' });

const result = (state: QuickEntryState, enter: number | null = null, preventDefault = false) => ({
  state,
  enter,
  preventDefault
});

/** A digit typed on the keyboard or the keypad while the overlay is open. */
export function pressDigit(state: QuickEntryState, digit: string): QuickEntryResult {
  if (!state.open || !/^[0-9]$/.test(digit)) return result(state);
  const buffer = state.buffer + digit;
  const v = Number.parseInt(buffer, 10);
  if (v > 36) return result({ open: true, buffer: digit });
  if (buffer.length >= 2 || v > 3) return result(CLOSED, v);
  return result({ open: true, buffer });
}

/** Enter or "Valider": enters the buffer when it is 0..36; always clears and closes. */
export function validate(state: QuickEntryState): QuickEntryResult {
  if (!state.open || state.buffer === '') return result(state);
  const v = Number.parseInt(state.buffer, 10);
  return result(CLOSED, isSpinNumber(v) ? v : null);
}

/** "Effacer". */
export function clearBuffer(state: QuickEntryState): QuickEntryResult {
  return result({ open: state.open, buffer: '' });
}

/** Close control, backdrop click, Escape. */
export function close(_state?: QuickEntryState): QuickEntryResult {
  return result(CLOSED);
}

export function toggle(state: QuickEntryState): QuickEntryResult {
  return result({ open: !state.open, buffer: '' });
}

/** One key event. */
export function handleKey(state: QuickEntryState, ev: QuickEntryKey): QuickEntryResult {
  if (ev.inEditableField || ev.windowFocused === false) return result(state);
  const k = ev.key;
  if (k === ' ' || k === 'Spacebar') {
    if (ev.ctrlKey || ev.metaKey || ev.shiftKey || ev.altKey) return result(state);
    return { ...toggle(state), preventDefault: true };
  }
  if (k === 'Escape' || k === 'Esc') return close(state);
  if (/^[0-9]$/.test(k)) return pressDigit(state, k);
  if (k === 'Enter') return validate(state);
  return result(state);
}

/** How the buffer is shown: "_" when empty, coloured by the number it reads. */
export function bufferDisplay(buffer: string): { text: string; colour: NumberColor | null } {
  if (buffer === '') return { text: '_', colour: null };
  const v = Number.parseInt(buffer, 10);
  return { text: buffer, colour: isSpinNumber(v) ? numberColor(v) : 'black' };
}

export function canValidate(state: QuickEntryState): boolean {
  return state.buffer !== '';
}

/** The newest spins shown under "Récents:". */
export function recentSpins(history: readonly number[]): number[] {
  return history.slice(0, QUICK_ENTRY_RECENT_COUNT);
}

/**
 * Stateful wrapper for the page: keeps the current state and hands entered
 * numbers to `onEnter` (normally `session.onNumber`).
 */
export class QuickEntry {
  state: QuickEntryState = CLOSED;
  constructor(private readonly onEnter: (n: number) => void) {}

  private apply(r: QuickEntryResult): QuickEntryResult {
    this.state = r.state;
    if (r.enter !== null) this.onEnter(r.enter);
    return r;
  }

  key(ev: QuickEntryKey): QuickEntryResult {
    return this.apply(handleKey(this.state, ev));
  }
  digit(d: string): QuickEntryResult {
    return this.apply(pressDigit(this.state, d));
  }
  validate(): QuickEntryResult {
    return this.apply(validate(this.state));
  }
  clear(): QuickEntryResult {
    return this.apply(clearBuffer(this.state));
  }
  close(): QuickEntryResult {
    return this.apply(close());
  }
  toggle(): QuickEntryResult {
    return this.apply(toggle(this.state));
  }
}
