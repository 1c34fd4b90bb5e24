// The stand-in casino table (casino-table.c) for the app tests: where its
// cells are, and the program built for a run.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const CHIPS = ['0.1', '0.2', '0.5', '1', '2', '5', '25', '100'];

/** A cell's centre in the casino window: "chip:0.5", "doubler", or "n17". */
export function cellCentre(cell) {
  if (cell.startsWith('chip:')) return { x: 40 + 56 * CHIPS.indexOf(cell.slice(5)), y: 30 };
  if (cell === 'doubler') return { x: 530, y: 30 };
  const n = Number(cell.slice(1));
  if (n === 0) return { x: 29, y: 144 };
  const column = Math.floor((n - 1) / 3);
  const rowFromTop = 2 - ((n - 1) % 3);
  return { x: 50 + 50 * column + 24, y: 70 + 50 * rowFromTop + 24 };
}

/** Compiles the table into `dir`; returns the program's path. */
export function buildCasinoTable(dir) {
  mkdirSync(dir, { recursive: true });
  const binary = join(dir, 'casino-table');
  execFileSync('cc', ['-O1', '-o', binary, join(here, 'casino-table.c'), '-lX11']);
  return binary;
}
