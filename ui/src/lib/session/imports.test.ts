// The folder rules of the interface, checked over every module of src/ (tests
// and their fixtures aside): the session owns the shape of the state and the
// stage tables, and the subsystems above it plug in through the composition
// root; local storage knows no screen and no remote store; components show and
// call operations, never the bridge or the page's singletons; a component that
// one route alone uses sits beside it; no import runs in a loop.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const here = path.dirname(fileURLToPath(import.meta.url));
const lib = path.resolve(here, '..');
const src = path.resolve(lib, '..');

/** Import and export specifiers of a module, static and dynamic. */
function specifiers(source: string): string[] {
  const out: string[] = [];
  const re = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)(['"])([^'"]+)\1/g;
  for (const m of source.matchAll(re)) out.push(m[2]);
  return out;
}

/** The module a specifier names, relative to src/ (null: a package). */
function resolve(file: string, spec: string): string | null {
  let base: string;
  if (spec === '$lib' || spec.startsWith('$lib/')) base = path.join(lib, spec.slice(5));
  else if (spec.startsWith('.')) base = path.resolve(path.dirname(file), spec);
  else return null;
  for (const candidate of [base, `${base}.ts`, `${base}.svelte`, path.join(base, 'index.ts')])
    if (existsSync(candidate) && statSync(candidate).isFile()) return path.relative(src, candidate);
  return path.relative(src, base);
}

/** Every module of src/ but the tests and their fixtures, relative to src/. */
function modules(dir = src): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) {
      if (name !== 'test-support') out.push(...modules(full));
    } else if (/\.(ts|svelte)$/.test(name) && !/\.test\.ts$/.test(name)) {
      out.push(path.relative(src, full));
    }
  }
  return out;
}

interface Edge {
  from: string;
  spec: string;
  to: string;
}

const edges: Edge[] = modules().flatMap((from) =>
  specifiers(readFileSync(path.join(src, from), 'utf8')).flatMap((spec) => {
    const to = resolve(path.join(src, from), spec);
    return to === null ? [] : [{ from, spec, to }];
  })
);

const under = (folder: string) => (file: string) => file.startsWith(`${folder}/`);
const isComponent = (file: string) => file.endsWith('.svelte');
/** A component of its own (not a route's page or layout), shared in lib/ or beside its route. */
const isPart = (file: string) => isComponent(file) && !path.basename(file).startsWith('+');
/** The route folder a component beside a route serves (null: not beside a route). */
const routeOf = (file: string) =>
  under('routes')(file) && isPart(file) ? path.dirname(file) : null;
/** The page's singletons: the live session, its automation and screen reading, the bridge check. */
const inPage = under('lib/page');

/** One rule: no module that `from` selects imports a module that `to` selects. */
interface Rule {
  rule: string;
  from: (file: string) => boolean;
  to: (file: string) => boolean;
}

const RULES: Rule[] = [
  {
    rule: 'session/ imports nothing from engine/ or staking/',
    from: under('lib/session'),
    to: (f) => under('lib/engine')(f) || under('lib/staking')(f)
  },
  {
    rule: 'storage/ imports no view and no remote store',
    from: under('lib/storage'),
    to: (f) => under('lib/views')(f) || under('lib/remote')(f)
  },
  {
    rule: 'remote/ imports no view',
    from: under('lib/remote'),
    to: under('lib/views')
  },
  {
    rule: 'components import neither the bridge (invoke) nor the page’s singletons',
    from: isPart,
    to: (f) => f === 'lib/invoke.ts' || inPage(f)
  },
  {
    rule: 'the screens ask the shell through lib/page/, not the bridge (the layout hands it to the test hooks)',
    from: (f) => under('routes')(f) && f !== 'routes/+layout.svelte',
    to: (f) => f === 'lib/invoke.ts'
  },
  {
    rule: 'plain modules of lib/ import no component and no route',
    from: (f) => under('lib')(f) && !isComponent(f),
    to: (f) => isComponent(f) || under('routes')(f)
  },
  {
    rule: 'only the routes use the page’s singletons',
    from: (f) => !inPage(f) && !under('routes')(f),
    to: inPage
  }
];

/** The import loops of a graph: each strongly connected set of two or more modules, sorted. */
function importLoops(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  let next = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const loops: string[][] = [];
  const visit = (v: string) => {
    index.set(v, next);
    low.set(v, next);
    next++;
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v)!, index.get(w)!));
      }
    }
    if (low.get(v) !== index.get(v)) return;
    const loop: string[] = [];
    let w: string;
    do {
      w = stack.pop()!;
      onStack.delete(w);
      loop.push(w);
    } while (w !== v);
    if (loop.length > 1) loops.push(loop.sort());
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return loops;
}

describe('the checker', () => {
  it('finds the imports it checks', () => {
    expect(
      specifiers(
        "import a from '../engine/x';\nexport { b } from \"$lib/staking\";\nconst c = import('./c');\nimport './d';"
      )
    ).toEqual(['../engine/x', '$lib/staking', './c', './d']);
  });

  it('sees the modules of every folder it rules on', () => {
    const files = new Set(edges.map((e) => e.from));
    for (const file of [
      'lib/session/session.ts',
      'lib/storage/persistence.ts',
      'lib/remote/sync.ts',
      'routes/(main)/NumberTable.svelte',
      'routes/settings/SettingsStatsTab.svelte',
      'lib/page/app.ts',
      'routes/(main)/+page.svelte'
    ])
      expect(files).toContain(file);
  });

  it('finds a loop, and only the modules in it', () => {
    const graph = new Map([
      ['a', ['b']],
      ['b', ['c', 'd']],
      ['c', ['a']],
      ['d', []]
    ]);
    expect(importLoops(graph)).toEqual([['a', 'b', 'c']]);
    expect(importLoops(new Map([['a', ['b']]]))).toEqual([]);
  });
});

describe('folder rules', () => {
  it.each(RULES)('$rule', ({ from, to }) => {
    const offending = edges.filter((e) => from(e.from) && to(e.to));
    expect(offending.map((e) => `${e.from}: ${e.spec}`)).toEqual([]);
  });

  it('a component beside a route serves that route only (shared ones sit in lib/components/)', () => {
    const offending = edges.filter((e) => {
      const home = routeOf(e.to);
      return home !== null && path.dirname(e.from) !== home;
    });
    expect(offending.map((e) => `${e.from}: ${e.spec}`)).toEqual([]);
  });

  it('a component of lib/components/ serves two screens or more (through the components that use it)', () => {
    const users = new Map<string, string[]>();
    for (const e of edges) users.set(e.to, [...(users.get(e.to) ?? []), e.from]);
    const screensOf = (file: string, seen = new Set<string>()): Set<string> => {
      const screens = new Set<string>();
      if (seen.has(file)) return screens;
      seen.add(file);
      for (const from of users.get(file) ?? []) {
        if (under('routes')(from)) screens.add(path.dirname(from));
        else if (isPart(from)) for (const s of screensOf(from, seen)) screens.add(s);
      }
      return screens;
    };
    const alone = modules()
      .filter((f) => under('lib/components')(f) && isPart(f))
      .filter((f) => screensOf(f).size < 2);
    expect(alone).toEqual([]);
  });

  it('no import runs in a loop', () => {
    const graph = new Map<string, string[]>();
    for (const e of edges) graph.set(e.from, [...(graph.get(e.from) ?? []), e.to]);
    expect(importLoops(graph)).toEqual([]);
  });
});
