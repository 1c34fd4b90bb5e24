// Headless replay of the live session: what would the live engine have done on
// this history?
//
//   npm run -s replay -- [--seed N] [--state FILE] [--auto-sniper on|off] [--ai-auto on|off]
//                        [--ai-learning on|off] [--setting NAME=VALUE]... < spins.txt
//
// stdin: spins 0..36 separated by whitespace, oldest first. stdout: one JSON line
// per spin. The session is built by `createLiveSession`, the page's own code,
// loaded through vite; native commands are answered by one `quillet-cli batch`
// process (../build/bin/quillet-cli, or the path in QUILLET_CLI). Input and usage
// errors exit with code 2. QUILLET_REPLAY_LOG=1 sends the session's log lines to stderr,
// QUILLET_REPLAY_TIMING=1 only the time taken.
import { createServer } from 'vite';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import readline from 'node:readline';

const root = '/work/main/ui';
const cliPath =
  process.env.QUILLET_CLI ?? path.resolve(root, '/work/main/ui/build/bin/quillet-cli');

function fail(message, code) {
  process.stderr.write(`replay: ${message}\n`);
  process.exit(code);
}

/** One `quillet-cli batch` process: requests as JSON lines, replies in the same order. */
function startBatch(file) {
  if (!existsSync(file)) fail(`quillet-cli not found at ${file} (build it or set QUILLET_CLI)`, 1);
  const child = spawn(file, ['batch'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  let closed = null;
  child.on('error', (err) => fail(`cannot start ${file}: ${err.message}`, 1));
  child.on('exit', (code) => {
    closed = `quillet-cli batch exited (${code})`;
    while (waiting.length) waiting.shift().reject(closed);
  });
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const pending = waiting.shift();
    if (!pending) return;
    let reply;
    try {
      reply = JSON.parse(line);
    } catch {
      pending.reject(`unreadable reply: ${line.slice(0, 200)}`);
      return;
    }
    if (reply && Object.hasOwn(reply, 'ok')) pending.resolve(reply.ok);
    else pending.reject(String(reply?.error ?? 'no reply'));
  });
  return {
    call(cmd, args) {
      if (closed) return Promise.reject(closed);
      return new Promise((resolve, reject) => {
        waiting.push({ resolve, reject });
        child.stdin.write(JSON.stringify({ cmd, args }) + '\n');
      });
    },
    close() {
      child.stdin.end();
    }
  };
}

async function readStdin() {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  return Buffer.concat(chunks).toString('utf8');
}

const server = await createServer({
  root,
  configFile: false,
  logLevel: 'error',
  resolve: { alias: { $lib: path.resolve(root, 'src/lib') } },
  // No web socket: replays run side by side would contend for its port and say so in the log.
  server: { middlewareMode: true, hmr: false, ws: false },
  appType: 'custom'
});

let batch = null;
try {
  const replay = await server.ssrLoadModule('/src/lib/replay/index.ts');
  let options;
  let spins;
  let storedState;
  try {
    options = replay.parseReplayArgs(process.argv.slice(2));
    if (options.stateFile !== null) {
      let text;
      try {
        text = readFileSync(options.stateFile, 'utf8');
      } catch (err) {
        throw new replay.ReplayInputError(
          `--state: cannot read ${options.stateFile}: ${err.message}`
        );
      }
      try {
        storedState = JSON.parse(text);
      } catch (err) {
        throw new replay.ReplayInputError(
          `--state: ${options.stateFile} is not JSON: ${err.message}`
        );
      }
    }
    spins = replay.parseSpins(await readStdin());
  } catch (err) {
    if (err instanceof replay.ReplayInputError) fail(err.message, 2);
    throw err;
  }

  batch = startBatch(cliPath);
  const verbose = process.env.QUILLET_REPLAY_LOG === '1';
  const toStderr = (...a) =>
    process.stderr.write(
      a.map((x) => (typeof x === 'string' ? x : JSON.stringify(x))).join(' ') + '\n'
    );
  const out = [];
  const started = performance.now();
  let result;
  try {
    result = await replay.runReplay({
      spins,
      options,
      storedState,
      native: (cmd, args) => batch.call(cmd, args),
      onLine: (line) => {
        out.push(JSON.stringify(line));
        if (out.length >= 64) process.stdout.write(out.splice(0).join('\n') + '\n');
      },
      logger: verbose ? { log: toStderr, warn: toStderr, error: toStderr } : undefined
    });
  } catch (err) {
    if (err instanceof replay.ReplayInputError) fail(err.message, 2);
    throw err;
  }
  {
    const st = result.session.state;
    const { deepCopy } = await server.ssrLoadModule('/src/lib/session/undo.ts');
    const isObj = (v) => typeof v === 'object' && v !== null;
    function fastCopy(value) {
      if (typeof value !== 'object' || value === null) return value;
      if (Array.isArray(value))
        return value.map((v) => (typeof v === 'object' && v !== null ? fastCopy(v) : v));
      const proto = Object.getPrototypeOf(value);
      if (proto === Object.prototype) {
        const out = {};
        for (const key of Object.keys(value)) {
          const v = value[key];
          out[key] = typeof v === 'object' && v !== null ? fastCopy(v) : v;
        }
        return out;
      }
      if (ArrayBuffer.isView(value)) return value.slice();
      if (value instanceof Map)
        return new Map([...value].map(([k, v]) => [fastCopy(k), fastCopy(v)]));
      if (value instanceof Set) return new Set([...value].map((v) => fastCopy(v)));
      const out = Object.create(proto);
      for (const key of Object.keys(value)) out[key] = fastCopy(value[key]);
      return out;
    }
    const keys = Object.keys(st).filter(
      (k) => k !== 'analysisCache' && k !== 'history' && k !== 'spinOutcomes'
    );
    const src = {};
    for (const k of keys) src[k] = st[k];
    const same = JSON.stringify(deepCopy(src)) === JSON.stringify(fastCopy(src));
    for (const [name, f] of [
      ['deepCopy', deepCopy],
      ['fastCopy', fastCopy],
      ['deepCopy', deepCopy],
      ['fastCopy', fastCopy]
    ]) {
      const t0 = performance.now();
      for (let i = 0; i < 2000; i++) f(src);
      process.stderr.write(
        `${name} ${(((performance.now() - t0) / 2000) * 1000).toFixed(1)} us per copy\n`
      );
    }
    process.stderr.write(`same: ${same}\n`);
    const per = keys
      .map((k) => {
        const t0 = performance.now();
        for (let i = 0; i < 500; i++) deepCopy(st[k]);
        return [k, ((performance.now() - t0) / 500) * 1000];
      })
      .sort((a, b) => b[1] - a[1])
      .slice(0, 8);
    for (const [k, us] of per)
      process.stderr.write(
        `${us.toFixed(1).padStart(8)} us ${k} ${Array.isArray(st[k]) ? 'array ' + st[k].length : Object.prototype.toString.call(st[k])}\n`
      );
  }
  if (out.length) process.stdout.write(out.join('\n') + '\n');
  if (verbose || process.env.QUILLET_REPLAY_TIMING === '1')
    toStderr(
      `[replay] ${spins.length} spins in ${(performance.now() - started).toFixed(1)} ms, ` +
        `${result.sessionMs.toFixed(1)} ms of it in the session's own code`
    );
} finally {
  batch?.close();
  await server.close();
}
