// Starts the real desktop app under the test X server and reads what it does.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const appPath = process.env.QUILLET_APP ?? join(here, '../../build/bin/quillet');
export const outputDir = join(here, 'output');
mkdirSync(outputDir, { recursive: true });

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until `check()` returns a truthy value (returned), polling; fails
// naming `what` after `timeoutMs`.
export async function until(check, what, timeoutMs = 15000) {
  const start = Date.now();
  for (;;) {
    let value;
    try {
      value = check();
    } catch {
      value = undefined; // not there yet (a window not mapped, a file not written)
    }
    if (value) return value;
    if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

export function x(cmd, ...args) {
  return execFileSync(cmd, args, { encoding: 'utf8', timeout: 15000 }).trim();
}

export function freshHome() {
  return mkdtempSync(join(tmpdir(), 'quillet-app-'));
}

export function placementFile(home) {
  return join(home, 'halvex', 'window_position.json');
}

// Client area and frame of any top-level window as the X server and the
// window manager report them.
export function windowGeometry(id) {
  const info = x('xwininfo', '-id', id);
  const num = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  const inner = { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') };
  let extents = [0, 0, 0, 0];
  try {
    const prop = x('xprop', '-id', id, '_NET_FRAME_EXTENTS');
    const m = prop.match(/=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/);
    if (m) extents = m.slice(1).map(Number);
  } catch {
    // no window manager
  }
  const [left, right, top, bottom] = extents;
  return {
    inner,
    outer: { x: inner.x - left, y: inner.y - top, width: inner.width + left + right, height: inner.height + top + bottom },
  };
}

// Once the window manager has framed the window and its place holds still
// (two reads in a row agree): the frame is settled. Returns the geometry.
export async function settledFrame(id) {
  let last = '';
  return until(() => {
    const now = windowGeometry(id);
    const text = JSON.stringify(now);
    const framed = /=\s*\d+/.test(x('xprop', '-id', id, '_NET_FRAME_EXTENTS'));
    const same = text === last;
    last = text;
    return framed && same && now;
  }, 'the window manager to settle the frame');
}

export class App {
  // `detached`: the app leads a process group of its own, which `killGroup` ends at once.
  constructor(home, extraEnv = {}, { detached = false } = {}) {
    this.home = home;
    this.output = '';
    this.proc = spawn(appPath, [], {
      env: { ...process.env, XDG_DATA_HOME: home, QUILLET_CONSOLE_STDOUT: '1', ...extraEnv },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached,
    });
    this.exited = new Promise((resolve) => this.proc.on('exit', (code) => resolve(code)));
    this.proc.stdout.on('data', (d) => (this.output += d));
    this.proc.stderr.on('data', (d) => (this.output += d));
  }

  async waitFor(pattern, timeoutMs = 30000) {
    const start = Date.now();
    while (Date.now() - start < timeoutMs) {
      const m = this.output.match(pattern);
      if (m) return m;
      await sleep(50);
    }
    throw new Error(`timed out waiting for ${pattern}; output so far:\n${this.output}`);
  }

  async windowId(timeoutMs = 30000) {
    const start = Date.now();
    while (Date.now() - start < timeoutMs) {
      try {
        const ids = x('xdotool', 'search', '--onlyvisible', '--pid', String(this.proc.pid), '--name', '^Quillet$');
        if (ids) return ids.split('\n')[0];
      } catch {
        // not mapped yet
      }
      await sleep(100);
    }
    throw new Error('the Quillet window never appeared');
  }

  // Client area and frame of the app's window.
  geometry(id) {
    return windowGeometry(id);
  }

  // Once the window manager has framed the app's window and it holds still.
  settled(id) {
    return settledFrame(id);
  }

  // A close request through the window manager (like the title-bar button).
  async close(id) {
    x('wmctrl', '-i', '-c', id);
    const code = await Promise.race([this.exited, sleep(15000).then(() => 'timeout')]);
    if (code === 'timeout') {
      this.proc.kill('SIGKILL');
      throw new Error('the app did not exit after the close request');
    }
    return code;
  }

  kill() {
    this.proc.kill('SIGKILL');
  }

  // SIGKILL to the app's whole process group (its web processes too), as a
  // crash, a logout or a power cut ends it: nothing gets to save anything.
  killGroup() {
    try {
      process.kill(-this.proc.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    return this.exited;
  }
}

// Runs `measure(page)` on the interface served by `quillet-cli serve` in
// headless Chromium at the window's size (380x520): the app tests measure
// where things sit on the page with it, then click them in the real window.
export async function measureDevServerPage(measure) {
  const { chromium } = await import(join(here, '../../ui/node_modules/playwright-core/index.mjs'));
  const cli = process.env.QUILLET_CLI ?? join(dirname(appPath), 'quillet-cli');
  const server = spawn(cli, ['serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const url = await new Promise((resolve, reject) => {
      let out = '';
      server.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/);
        if (m) resolve(m[0]);
      });
      server.on('exit', () => reject(new Error('dev server exited')));
    });
    const browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    try {
      const page = await browser.newPage({ viewport: { width: 380, height: 520 } });
      await page.goto(url);
      return await measure(page);
    } finally {
      await browser.close();
    }
  } finally {
    server.kill();
  }
}
