// Geometry of the racetrack: the 37 pockets in wheel order around a stadium
// shape (two straights joined by half circles), zero at the right end, going
// clockwise on screen; sector labels on the centre line.
import { WHEEL_ORDER } from './wheel';

export interface Point {
  x: number;
  y: number;
}

export interface TrackGeometry {
  width: number;
  height: number;
  radius: number;
  pocket: number;
  pockets: { n: number; x: number; y: number }[];
  labels: { text: string; x: number; y: number }[];
  dividers: { from: Point; to: Point }[];
  outline: { cx: number; cy: number; straight: number; radius: number };
}

/** Point at arc length t along the stadium, starting at the right end and running clockwise. */
function pointAt(t: number, cx: number, cy: number, straight: number, r: number): Point {
  const half = straight / 2;
  const arc = Math.PI * r;
  const total = 2 * straight + 2 * arc;
  let u = ((t % total) + total) % total;
  // Right half circle, lower half: from angle 0 down to angle π/2 (y grows downwards).
  if (u < arc / 2) {
    const a = u / r;
    return { x: cx + half + r * Math.cos(a), y: cy + r * Math.sin(a) };
  }
  u -= arc / 2;
  if (u < straight) return { x: cx + half - u, y: cy + r };
  u -= straight;
  if (u < arc) {
    const a = Math.PI / 2 + u / r;
    return { x: cx - half + r * Math.cos(a), y: cy + r * Math.sin(a) };
  }
  u -= arc;
  if (u < straight) return { x: cx - half + u, y: cy - r };
  u -= straight;
  const a = -Math.PI / 2 + u / r;
  return { x: cx + half + r * Math.cos(a), y: cy + r * Math.sin(a) };
}

export function racetrackGeometry(width = 360, height = 150, pocket = 21): TrackGeometry {
  const margin = pocket / 2 + 2;
  const radius = height / 2 - margin;
  const straight = width - 2 * margin - 2 * radius;
  const cx = width / 2;
  const cy = height / 2;
  const total = 2 * straight + 2 * Math.PI * radius;
  const step = total / 37;
  const pockets = WHEEL_ORDER.map((n, i) => ({
    n,
    ...pointAt(i * step, cx, cy, straight, radius)
  }));
  // Sector dividers across the inside, as on a casino racetrack: each joins
  // the boundary between two pockets on the top run to one on the bottom run.
  const inward = (pt: Point): Point => {
    const inner = radius - pocket / 2 - 3;
    const x = Math.min(cx + straight / 2, Math.max(cx - straight / 2, pt.x));
    const dx = pt.x - x;
    const dy = pt.y - cy;
    const len = Math.hypot(dx, dy) || 1;
    return { x: x + (dx / len) * inner, y: cy + (dy / len) * inner };
  };
  const boundary = (pos: number) => inward(pointAt((pos - 0.5) * step, cx, cy, straight, radius));
  // tiers | orphelins, orphelins | voisins, voisins | zero (top position, bottom position)
  const dividers = [
    [23, 11],
    [28, 8],
    [33, 3]
  ].map(([top, bottom]) => ({ from: boundary(top), to: boundary(bottom) }));
  const mid = dividers.map((d) => (d.from.x + d.to.x) / 2);
  const innerLeft = cx - straight / 2 - (radius - pocket / 2 - 3);
  const innerRight = cx + straight / 2 + (radius - pocket / 2 - 3);
  const edges = [innerLeft, ...mid, innerRight];
  const labels = ['TIER', 'ORPHELINS', 'VOISINS', 'ZERO'].map((text, i) => ({
    text,
    // The zero region ends in the half circle: keep its label clear of the
    // pockets there, and VOISINS clear of it.
    x:
      text === 'ZERO'
        ? Math.min((edges[i] + edges[i + 1]) / 2, cx + straight / 2 + radius * 0.3)
        : text === 'VOISINS'
          ? (edges[i] + edges[i + 1]) / 2 - pocket * 0.3
          : (edges[i] + edges[i + 1]) / 2,
    y: cy
  }));
  return {
    width,
    height,
    radius,
    pocket,
    pockets,
    labels,
    dividers,
    outline: { cx, cy, straight, radius }
  };
}
