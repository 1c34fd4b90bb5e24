// What the two screen-reading benchmarks share: their options, a child
// process spoken to in lines, `quillet-cli batch` as the reader's native
// caller, the drawn casino window compiled for the run, and the module
// server that loads the page's own reader.
import { createServer } from 'vite';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import readline from 'node:readline';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const repo = path.resolve(root, '..');

/** The value after `name` on the command line, else `fallback`. */
export function option(name, fallback) {
  const args = process.argv.slice(2);
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}

/** The command-line program: --cli, else QUILLET_CLI, else the default build's. */
export const cliPath = () =>
  path.resolve(
    option('--cli', process.env.QUILLET_CLI ?? path.join(repo, 'build/bin/quillet-cli'))
  );

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const percentile = (sorted, q) =>
  sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : 0;

/**
 * A child process spoken to in lines: `next()` waits for the next line,
 * `expect(prefix)` for the next one starting with it; the lines a listener
 * takes (it returns true) never reach them.
 */
export function lineProcess(file, argv) {
  const child = spawn(file, argv, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  const waiting = [];
  const listeners = [];
  let closed = false;
  const deliver = () => {
    while (waiting.length && lines.length) waiting.shift().resolve(lines.shift());
    if (closed) while (waiting.length) waiting.shift().reject(new Error(`${file} exited`));
  };
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const item = { line, at: Date.now() };
    if (listeners.some((l) => l(item))) return;
    lines.push(item);
    deliver();
  });
  child.on('exit', () => {
    closed = true;
    deliver();
  });
  return {
    child,
    send: (text) => child.stdin.write(text + '\n'),
    next: () => new Promise((resolve, reject) => (waiting.push({ resolve, reject }), deliver())),
    listen: (l) => listeners.push(l),
    async expect(prefix) {
      for (;;) {
        const got = await this.next();
        if (got.line.startsWith(prefix)) return got;
      }
    },
    stop: () => child.kill()
  };
}

/**
 * One `quillet-cli batch` process (with `argv` after `batch`) as the reader's
 * native caller, the time of each call kept in `times` by command (the first
 * call of a process also loads the recogniser: kept apart, as "first").
 */
export function batchCaller(file, argv, times) {
  const p = lineProcess(file, ['batch', ...argv]);
  let chain = Promise.resolve();
  let answered = 0;
  const native = (cmd, callArgs) => {
    const run = chain.then(async () => {
      const started = performance.now();
      p.send(JSON.stringify({ cmd, args: callArgs }));
      const { line } = await p.next();
      (times[answered === 0 ? 'first' : cmd] ??= []).push(performance.now() - started);
      answered++;
      const envelope = JSON.parse(line);
      if ('error' in envelope) throw envelope.error;
      return envelope.ok;
    });
    chain = run.catch(() => {});
    return run;
  };
  return { native, stop: p.stop, answered: () => answered };
}

/** A work folder holding the drawn window `tests/app/NAME.c`, compiled: { work, binary }. */
export function buildCasino(name) {
  const work = mkdtempSync(path.join(tmpdir(), `${name}-`));
  const binary = path.join(work, name);
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'cairo', 'cairo-xlib', 'x11'])
    .toString()
    .trim()
    .split(/\s+/);
  execFileSync('cc', ['-O1', '-o', binary, path.join(repo, `tests/app/${name}.c`), ...flags]);
  return { work, binary };
}

/** A module server for the page's own code (`server.ssrLoadModule('/src/lib/...')`). */
export function moduleServer() {
  return createServer({
    root,
    configFile: false,
    logLevel: 'error',
    resolve: { alias: { $lib: path.resolve(root, 'src/lib') } },
    server: { middlewareMode: true, hmr: false, ws: false },
    appType: 'custom'
  });
}
