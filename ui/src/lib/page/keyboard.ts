// The main screen's keys: a question on screen takes them all; a number
// proposed from the casino's screen is confirmed with Enter and ignored with
// Escape; the rest goes to the quick entry (Space, digits, Enter).
import type { QuickEntry } from '$lib/session/quickEntry';

/** What the dispatch reads of a keyboard event and of the document. */
export interface PageKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  target: EventTarget | null;
  preventDefault(): void;
}

export interface PageDocument {
  readonly activeElement: Element | null;
  hasFocus(): boolean;
}

export interface KeyboardDeps {
  quick: QuickEntry;
  /** A question (a confirmation, the CSV column picker) is on screen. */
  questionShown(): boolean;
  /** The number proposed from the screen, if any. */
  proposal(): number | null;
  confirmReading(): void;
  ignoreReading(): void;
  document: PageDocument;
  /** The quick entry changed (the overlay shows its state). */
  onquick(): void;
}

export function isEditable(target: EventTarget | null | undefined): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}

export function createKeydown(deps: KeyboardDeps): (e: PageKey) => void {
  const { quick, document } = deps;
  return (e) => {
    if (deps.questionShown()) return;
    const wasOpen = quick.state.open;
    if (deps.proposal() !== null && !wasOpen && !isEditable(e.target)) {
      if (e.key === 'Enter' || e.key === 'Escape') {
        e.preventDefault();
        if (e.key === 'Enter') deps.confirmReading();
        else deps.ignoreReading();
        return;
      }
    }
    const r = quick.key({
      key: e.key,
      ctrlKey: e.ctrlKey,
      metaKey: e.metaKey,
      shiftKey: e.shiftKey,
      altKey: e.altKey,
      inEditableField: isEditable(e.target) || isEditable(document.activeElement),
      windowFocused: document.hasFocus()
    });
    // While the overlay is open, Enter and digits belong to it: they must not
    // also activate the button that still has the focus behind it.
    if (r.preventDefault || (wasOpen && (e.key === 'Enter' || /^[0-9]$/.test(e.key))))
      e.preventDefault();
    const active = document.activeElement;
    if (
      !wasOpen &&
      quick.state.open &&
      typeof HTMLElement !== 'undefined' &&
      active instanceof HTMLElement
    )
      active.blur();
    deps.onquick();
  };
}
