// Geometry of the racetrack: the 37 pockets in wheel order around a stadium
// shape (two straights joined by half circles), zero at the right end, going
// clockwise on screen; sector labels on the centre line.
import { ORPHELINS, TIERS, VOISINS, WHEEL_ORDER, ZERO_SECTOR } from './wheel';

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
  const pockets = WHEEL_ORDER.map((n, i) => ({ n, ...pointAt(i * step, cx, cy, straight, radius) }));
  const xOf = new Map(pockets.map((p) => [p.n, p.x]));
  const zero = new Set<number>(ZERO_SECTOR);
  const meanX = (members: readonly number[]) =>
    members.reduce((sum, n) => sum + (xOf.get(n) ?? cx), 0) / members.length;
  const clampX = (x: number) => Math.min(cx + straight / 2 + radius * 0.35, Math.max(cx - straight / 2 - radius * 0.35, x));
  const labels = [
    { text: 'TIER', x: meanX(TIERS) },
    { text: 'ORPHELINS', x: meanX(ORPHELINS.filter((n) => [1, 20, 14, 31, 9].includes(n))) },
    { text: 'VOISINS', x: meanX(VOISINS.filter((n) => !zero.has(n))) },
    { text: 'ZERO', x: meanX(ZERO_SECTOR) },
  ].map((l) => ({ text: l.text, x: clampX(l.x), y: cy }));
  return { width, height, radius, pocket, pockets, labels, outline: { cx, cy, straight, radius } };
}
