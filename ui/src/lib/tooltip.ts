// The page's own tooltips, in place of the web view's: a native tooltip stays
// where it rose after a click (over the panel the click opened) and is cut at
// the window's edge. This one rises after a short pause over an element with a
// `title`, is kept inside the window, and goes at once on a press, a key, a
// scroll or when the pointer leaves; it comes back only after the pointer has
// left the element.

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

const GAP = 6;
const MARGIN = 4;

/**
 * Where the tip goes: centred under its target, or over it when there is no
 * room below, and moved sideways and up or down to stay inside the viewport.
 */
export function placeTip(
  target: Rect,
  tip: { width: number; height: number },
  viewport: { width: number; height: number }
): { left: number; top: number } {
  const centre = target.left + target.width / 2;
  const maxLeft = Math.max(MARGIN, viewport.width - MARGIN - tip.width);
  const left = Math.min(maxLeft, Math.max(MARGIN, centre - tip.width / 2));
  const below = target.top + target.height + GAP;
  const above = target.top - GAP - tip.height;
  let top = below + tip.height <= viewport.height - MARGIN || above < MARGIN ? below : above;
  top = Math.min(Math.max(MARGIN, top), Math.max(MARGIN, viewport.height - MARGIN - tip.height));
  return { left, top };
}

export const TOOLTIP_DELAY_MS = 450;

/** Starts the page's tooltips on `doc`; returns what stops them. */
export function installTooltips(doc: Document): () => void {
  const win = doc.defaultView;
  if (!win) return () => {};
  const tip = doc.createElement('div');
  tip.className = 'page-tooltip';
  tip.setAttribute('role', 'tooltip');
  tip.dataset.testid = 'tooltip';
  tip.hidden = true;
  doc.body.appendChild(tip);

  let owner: HTMLElement | SVGElement | null = null;
  let text = '';
  let timer: ReturnType<typeof setTimeout> | undefined;
  /** The element whose tip was closed by a press: no tip for it until the pointer leaves. */
  let quiet: Element | null = null;

  const hide = () => {
    clearTimeout(timer);
    tip.hidden = true;
  };
  const release = () => {
    hide();
    if (owner && text && !owner.hasAttribute('title')) owner.setAttribute('title', text);
    owner = null;
    text = '';
  };
  const show = () => {
    if (!owner || !owner.isConnected) return;
    tip.textContent = text;
    tip.hidden = false;
    const r = owner.getBoundingClientRect();
    const size = tip.getBoundingClientRect();
    const at = placeTip(r, size, { width: win.innerWidth, height: win.innerHeight });
    tip.style.left = `${at.left}px`;
    tip.style.top = `${at.top}px`;
  };

  const onOver = (e: Event) => {
    const el = (e.target as Element | null)?.closest?.('[title]');
    if (!(el instanceof HTMLElement || el instanceof SVGElement) || el === owner) return;
    release();
    const t = el.getAttribute('title') ?? '';
    if (t.trim() === '') return;
    owner = el;
    text = t;
    // Without its title the web view shows no tooltip of its own.
    el.removeAttribute('title');
    if (el === quiet) return;
    timer = setTimeout(show, TOOLTIP_DELAY_MS);
  };
  const onOut = (e: Event) => {
    if (!owner) return;
    const next = (e as PointerEvent).relatedTarget as Node | null;
    if (next && owner.contains(next)) return;
    if (quiet === owner) quiet = null;
    release();
  };
  const onPress = () => {
    if (owner) quiet = owner;
    hide();
  };

  doc.addEventListener('pointerover', onOver, true);
  doc.addEventListener('pointerout', onOut, true);
  for (const type of ['pointerdown', 'keydown', 'wheel', 'scroll'])
    doc.addEventListener(type, onPress, true);
  win.addEventListener('blur', release);
  return () => {
    release();
    doc.removeEventListener('pointerover', onOver, true);
    doc.removeEventListener('pointerout', onOut, true);
    for (const type of ['pointerdown', 'keydown', 'wheel', 'scroll'])
      doc.removeEventListener(type, onPress, true);
    win.removeEventListener('blur', release);
    tip.remove();
  };
}
