// The session owns the shape of the state and the stage table; the subsystems
// above it (engine, staking) plug in through the composition root. Nothing in
// session/ may import from them, directly or through an alias.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const here = path.dirname(fileURLToPath(import.meta.url));
const lib = path.resolve(here, '..');
const FORBIDDEN = ['engine', 'staking'].map((d) => path.join(lib, d));

/** Import and export specifiers of a module, static and dynamic. */
function specifiers(source: string): string[] {
  const out: string[] = [];
  const re = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)(['"])([^'"]+)\1/g;
  for (const m of source.matchAll(re)) out.push(m[2]);
  return out;
}

function resolve(file: string, spec: string): string | null {
  if (spec.startsWith('$lib/')) return path.join(lib, spec.slice(5));
  if (spec.startsWith('.')) return path.resolve(path.dirname(file), spec);
  return null;
}

describe('session/ imports', () => {
  it('finds the imports it checks', () => {
    expect(
      specifiers(
        "import a from '../engine/x';\nexport { b } from \"$lib/staking\";\nconst c = import('./c');\nimport './d';"
      )
    ).toEqual(['../engine/x', '$lib/staking', './c', './d']);
  });

  it('nothing in session/ imports from engine/ or staking/', () => {
    const offending: string[] = [];
    const self = path.basename(fileURLToPath(import.meta.url));
    const files = readdirSync(here).filter((f) => /\.(ts|svelte)$/.test(f) && f !== self);
    expect(files).toContain('session.ts');
    for (const name of files) {
      const file = path.join(here, name);
      for (const spec of specifiers(readFileSync(file, 'utf8'))) {
        const target = resolve(file, spec);
        if (target && FORBIDDEN.some((d) => target === d || target.startsWith(d + path.sep)))
          offending.push(`${name}: ${spec}`);
      }
    }
    expect(offending).toEqual([]);
  });
});
