// The built-in catalogue of betting methods: the AI method, the SNIPER, the two
// Suiveuses, twenty wheel windows, the named fixed sets and one hundred balanced
// sets. The list is addressed by index (the AI method is index 0), so its order
// is part of the contract.
import type { MethodRecord } from '../../session/types';
import { SNIPER_NAME } from '../../session/methods';
import { WHEEL_ORDER } from '../../wheel';

export { SNIPER_NAME };
export const AI_NAME = 'Quillet AI';
export const SUIVEUSE_PRO_NAME = 'Suiveuse Pro';
export const SUIVEUSE_NAME = 'Suiveuse';

/** Numbers of the AI method before its first generation. */
export const AI_INITIAL_NUMBERS: readonly number[] = [
  0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13
];

/** Names of the wheel windows; window k holds the 13 numbers at wheel positions k to k + 12. */
export const WHEEL_WINDOW_NAMES: readonly string[] = [
  'Diamant Zéro',
  'Fortune 32',
  'Titan 15',
  'Phoenix 19',
  'Eclipse 4',
  'Vortex 21',
  'Quantum 2',
  'Blitz 25',
  'Nexus 17',
  'Omega 34',
  'Pulsar 6',
  'Tiers Pro',
  'Lucky 13',
  'Apex 36',
  'Cosmic 11',
  'Storm 30',
  'Fusion 8',
  'Turbo 23',
  'Thunder 10',
  'Stellar 5'
];

/** The 13 numbers of wheel window k (0..19), in wheel order. */
export function wheelWindow(k: number): number[] {
  return Array.from({ length: 13 }, (_, i) => WHEEL_ORDER[(k + i) % 37]);
}

/** Numbers at wheel positions from..to (either direction), in that order. */
function positions(from: number, to: number): number[] {
  const out: number[] = [];
  const step = from <= to ? 1 : -1;
  for (let p = from; p !== to + step; p += step) out.push(WHEEL_ORDER[p]);
  return out;
}

function range(from: number, to: number, step = 1): number[] {
  const out: number[] = [];
  for (let n = from; n <= to; n += step) out.push(n);
  return out;
}

/** The named fixed sets that follow the wheel windows (indexes 24 to 47). */
export const NAMED_SETS: readonly (readonly [string, readonly number[]])[] = [
  ['Aurora X', [0, ...positions(24, 35)]],
  ['Nova Prime', [0, ...positions(12, 23)]],
  ['Orphelins Pro', [0, 1, 6, 9, 14, 17, 20, 31, 34]],
  ['Tiers Classic', [5, 8, 10, 11, 13, 16, 23, 24, 27, 30, 33, 36]],
  ['Voisins Max', [0, 2, 3, 4, 7, 12, 15, 18, 19, 21, 22, 25, 26, 28, 29, 32, 35]],
  ['Colonne Alpha', range(1, 34, 3)],
  ['Colonne Beta', range(2, 35, 3)],
  ['Colonne Gamma', range(3, 36, 3)],
  ['Douzaine Or', range(1, 12)],
  ['Douzaine Argent', range(13, 24)],
  ['Douzaine Platine', range(25, 36)],
  ['Finale Zéro', [0, 10, 20, 30]],
  ['Finale Ace', [1, 11, 21, 31]],
  ['Finale Duo', [2, 12, 22, 32]],
  ['Finale Trio', [3, 13, 23, 33]],
  ['Finale Quad', [4, 14, 24, 34]],
  ['Finale Penta', [5, 15, 25, 35]],
  ['Finale Hexa', [6, 16, 26, 36]],
  ['Elite Zéro', [0, 3, 12, 15, 26, 32, 35]],
  ['Elite Balance', [0, 5, 10, 14, 19, 23, 28, 32]],
  ['Elite Prime', [2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31]],
  ['Elite Double', [11, 22, 33, 0, 6, 17, 28]],
  ['BiSector Alpha', [...positions(0, 6), ...positions(12, 17)]],
  ['BiSector Omega', positions(36, 24)]
];

/**
 * The balanced sets: 12 numbers from 1 to 36, split 6 and 6 between the two
 * even-money chances their prefix names (PI even/odd, RN red/black, PM low/high).
 */
const BALANCED_SETS_TEXT: readonly string[] = [
  'PI-1: 6 7 8 12 15 16 17 21 25 26 28 31',
  'PI-2: 2 4 5 11 13 14 15 16 21 27 32 36',
  'RN-3: 9 11 18 22 23 24 28 29 30 31 32 36',
  'PM-4: 2 4 8 9 11 16 19 24 27 28 33 34',
  'RN-5: 5 10 12 14 22 27 28 29 31 33 34 36',
  'PM-6: 2 4 5 12 15 17 21 27 30 32 34 36',
  'RN-7: 1 2 7 8 11 13 14 16 22 30 33 34',
  'RN-8: 7 14 15 20 22 23 24 25 26 28 30 34',
  'PI-9: 1 3 14 19 20 25 26 27 28 32 34 35',
  'RN-10: 1 2 8 9 10 12 14 15 24 27 32 35',
  'RN-11: 5 7 10 11 12 13 16 17 23 24 32 35',
  'PM-12: 1 2 4 5 14 15 22 27 28 29 33 35',
  'RN-13: 1 2 4 11 14 16 17 19 25 33 34 35',
  'PM-14: 1 2 7 9 14 16 19 25 27 29 32 36',
  'PI-15: 3 5 10 14 15 16 17 18 19 20 25 26',
  'RN-16: 5 8 9 10 18 22 23 25 26 28 29 32',
  'RN-17: 1 5 6 7 11 13 16 19 20 23 31 33',
  'PI-18: 1 2 3 10 12 15 17 20 23 24 29 36',
  'PM-19: 3 5 8 12 14 15 19 25 29 30 33 35',
  'RN-20: 1 2 7 9 10 11 14 19 24 27 31 33',
  'RN-21: 1 3 6 9 11 13 17 21 22 27 33 34',
  'PM-22: 2 5 8 10 11 16 22 26 29 30 32 35',
  'PI-23: 2 3 12 13 18 19 23 26 29 30 31 32',
  'PI-24: 1 8 9 10 13 14 16 23 24 25 31 36',
  'RN-25: 1 12 15 18 19 20 22 23 27 29 33 35',
  'PI-26: 1 5 6 8 11 14 15 22 26 29 31 32',
  'RN-27: 3 7 9 13 14 17 18 20 24 29 30 33',
  'PM-28: 1 3 7 11 12 13 19 22 23 24 29 36',
  'RN-29: 2 3 4 8 9 15 16 22 25 29 32 34',
  'PM-30: 7 9 10 15 16 17 19 23 25 30 33 34',
  'PM-31: 4 7 8 10 12 14 22 25 29 33 34 35',
  'PM-32: 1 8 12 16 17 18 20 22 23 27 33 34',
  'PI-33: 2 4 5 6 8 11 17 19 20 27 35 36',
  'RN-34: 2 5 9 12 13 14 15 16 18 20 26 33',
  'PM-35: 4 10 11 15 17 18 21 22 23 28 33 35',
  'PM-36: 3 9 10 14 16 17 21 23 24 30 33 35',
  'PM-37: 1 6 8 9 12 16 20 21 24 26 30 34',
  'PI-38: 4 5 6 12 13 19 22 23 28 30 31 33',
  'PM-39: 2 3 5 7 8 9 19 21 24 25 30 33',
  'PM-40: 3 4 6 12 13 14 22 25 28 30 33 35',
  'RN-41: 5 6 7 13 14 17 18 20 23 27 29 33',
  'PI-42: 3 9 14 20 22 23 25 26 27 28 29 30',
  'RN-43: 4 5 9 12 13 19 20 21 24 25 31 35',
  'RN-44: 2 3 6 7 14 15 18 20 22 23 32 33',
  'RN-45: 2 3 8 9 10 11 12 18 19 20 23 26',
  'PM-46: 1 4 5 6 16 17 21 23 25 32 33 36',
  'RN-47: 1 2 6 8 14 16 18 30 31 33 35 36',
  'PM-48: 2 4 5 11 13 14 21 24 27 31 35 36',
  'PI-49: 1 7 10 12 16 25 27 28 29 32 34 35',
  'RN-50: 4 5 7 8 9 11 18 23 24 33 35 36',
  'PM-51: 2 4 6 10 12 18 20 24 25 26 28 33',
  'PI-52: 2 3 4 5 10 16 17 21 22 31 34 35',
  'RN-53: 1 3 6 14 19 20 22 24 26 30 33 34',
  'PI-54: 4 5 6 7 10 13 15 16 23 28 33 36',
  'RN-55: 3 5 7 9 18 20 26 28 29 31 33 34',
  'PI-56: 1 6 7 12 20 22 23 24 27 28 29 33',
  'RN-57: 1 2 6 7 9 11 12 18 24 25 31 33',
  'PI-58: 2 7 9 12 16 19 23 24 27 29 30 32',
  'PM-59: 1 7 8 9 11 12 19 20 21 25 31 32',
  'RN-60: 3 6 11 16 18 20 22 24 30 33 34 36',
  'RN-61: 2 3 6 7 12 14 15 16 22 28 33 36',
  'PI-62: 5 13 14 17 20 22 26 27 28 31 32 35',
  'PI-63: 6 8 13 14 15 19 23 24 28 33 34 35',
  'PM-64: 3 4 5 7 16 17 21 28 30 32 34 36',
  'PM-65: 4 5 7 9 10 14 24 25 29 30 32 34',
  'RN-66: 2 3 4 9 11 13 14 17 18 23 32 33',
  'PM-67: 7 8 10 11 12 17 19 22 24 28 30 32',
  'PI-68: 2 6 8 9 11 13 17 26 28 31 32 35',
  'RN-69: 3 4 5 6 8 14 16 19 22 28 31 34',
  'PM-70: 1 5 6 7 12 16 19 20 23 25 27 30',
  'RN-71: 2 3 4 10 12 19 20 21 23 26 29 36',
  'PI-72: 1 7 9 16 17 20 21 22 26 27 32 34',
  'PM-73: 7 9 11 12 15 16 19 23 26 27 28 34',
  'PI-74: 2 4 16 17 21 24 25 29 32 33 34 35',
  'RN-75: 1 6 7 9 10 16 17 27 28 29 33 34',
  'RN-76: 2 3 4 8 14 19 21 25 26 27 31 33',
  'PM-77: 10 11 12 13 15 16 20 22 24 28 29 31',
  'PM-78: 4 6 8 11 13 18 19 23 25 29 35 36',
  'RN-79: 6 9 14 18 20 21 22 25 26 33 35 36',
  'PM-80: 2 6 9 12 15 16 24 26 28 31 33 36',
  'PI-81: 2 5 6 11 19 20 25 28 29 32 34 35',
  'RN-82: 2 5 15 16 17 20 23 27 29 30 31 34',
  'PI-83: 5 6 15 16 23 24 25 27 32 34 35 36',
  'RN-84: 8 10 14 15 17 21 22 23 25 27 35 36',
  'PM-85: 2 6 7 8 10 16 19 20 23 24 26 27',
  'PM-86: 6 12 14 15 17 18 23 24 26 31 32 35',
  'PI-87: 4 5 6 7 8 21 22 24 28 31 33 35',
  'RN-88: 6 7 12 13 17 20 21 25 27 29 32 35',
  'PM-89: 4 5 6 11 14 15 20 26 27 30 31 34',
  'PI-90: 1 2 3 10 11 13 14 20 24 29 32 35',
  'RN-91: 3 4 6 9 10 14 15 20 25 30 35 36',
  'PM-92: 1 2 5 7 10 14 19 24 26 29 32 36',
  'PI-93: 2 3 5 14 15 21 24 25 28 30 31 32',
  'PI-94: 2 3 4 18 19 22 24 25 29 33 35 36',
  'RN-95: 7 12 15 17 18 20 25 27 31 33 34 35',
  'PM-96: 1 2 4 12 13 18 19 21 27 29 31 34',
  'PM-97: 3 4 6 8 9 14 22 29 30 31 32 35',
  'PI-98: 1 3 5 9 15 16 18 20 21 28 30 32',
  'PM-99: 4 8 9 10 12 17 24 26 27 29 30 34',
  'PI-100: 1 5 14 15 18 22 24 25 27 31 32 36'
];

export const BALANCED_SETS: readonly (readonly [string, readonly number[]])[] =
  BALANCED_SETS_TEXT.map((line) => {
    const [name, numbers] = line.split(':');
    return [name.trim(), numbers.trim().split(/\s+/).map(Number)] as const;
  });

/** Number of entries of the built-in catalogue. */
export const CATALOGUE_SIZE =
  4 + WHEEL_WINDOW_NAMES.length + NAMED_SETS.length + BALANCED_SETS.length;

/** A method record with zero counters, disabled. */
export function newMethod(
  name: string,
  kind: string,
  fixedNumbers: readonly number[] = [],
  extra: Partial<MethodRecord> = {}
): MethodRecord {
  return {
    name,
    kind,
    fixedNumbers: fixedNumbers.slice(),
    enabled: false,
    hits: 0,
    misses: 0,
    stakeSpent: 0,
    followTarget: null,
    currentGap: 0,
    maxGap: 0,
    lastHitTour: 0,
    ...extra
  };
}

/** A fresh copy of the built-in catalogue, every method disabled with zero counters. */
export function builtInCatalogue(): MethodRecord[] {
  return [
    newMethod(AI_NAME, 'fixedAI', AI_INITIAL_NUMBERS, { maxNumbers: 13 }),
    newMethod(SNIPER_NAME, 'sniperAI', [], { maxNumbers: 5 }),
    newMethod(SUIVEUSE_PRO_NAME, 'suiveusePro'),
    newMethod(SUIVEUSE_NAME, 'suiveuse'),
    ...WHEEL_WINDOW_NAMES.map((name, k) => newMethod(name, 'fixed13', wheelWindow(k))),
    ...NAMED_SETS.map(([name, numbers]) => newMethod(name, 'fixed13', numbers)),
    ...BALANCED_SETS.map(([name, numbers]) => newMethod(name, 'fixed13', numbers))
  ];
}
