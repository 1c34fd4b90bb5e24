import { test as base, expect, type Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

const CLI =
  process.env.QUILLET_CLI ?? resolve(import.meta.dirname, '../../../build/bin/quillet-cli');

export interface Server {
  url: string;
  /** The per-run token the server printed in its address. */
  token: string;
  process: ChildProcess;
}

/** `quillet-cli serve` on a free port, with `args` after it (`--journal PATH`...). */
export async function startServer(args: string[] = []): Promise<Server> {
  if (!existsSync(CLI))
    throw new Error(`quillet-cli not found at ${CLI} (build it or set QUILLET_CLI)`);
  const child = spawn(CLI, ['serve', '--port', '0', ...args], {
    stdio: ['ignore', 'pipe', 'pipe']
  });
  const [url, token] = await new Promise<[string, string]>((ok, fail) => {
    let out = '';
    let err = '';
    const timer = setTimeout(
      () => fail(new Error(`quillet-cli did not start: ${out}${err}`)),
      10_000
    );
    child.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const m = out.match(/Quillet dev server on (http:\/\/127\.0\.0\.1:\d+\/)\?token=([0-9a-f]+)/);
      if (m) {
        clearTimeout(timer);
        ok([m[1], m[2]]);
      }
    });
    child.stderr!.on('data', (chunk: Buffer) => (err += chunk.toString()));
    child.on('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`quillet-cli exited with ${code}: ${err}`));
    });
  });
  return { url, token, process: child };
}

type Invoke = (cmd: string, args: unknown) => Promise<unknown>;

/** Calls a command from inside the page; resolves to {ok} or {error} so both sides can be checked. */
export async function pageInvoke(page: Page, cmd: string, args: unknown) {
  await page.waitForFunction(
    () => typeof (window as unknown as Record<string, unknown>).__quilletInvoke === 'function'
  );
  return page.evaluate(
    async ([c, a]) => {
      const call = (window as unknown as { __quilletInvoke: Invoke }).__quilletInvoke;
      try {
        return { ok: await call(c as string, a) };
      } catch (e) {
        return { error: e, type: typeof e };
      }
    },
    [cmd, args] as const
  );
}

/** Whether the native side has the command (a missing one answers "command X not found"). */
export async function hasCommand(page: Page, cmd: string, args: unknown): Promise<boolean> {
  const reply = await pageInvoke(page, cmd, args);
  return !('error' in reply && String(reply.error).includes(`command ${cmd} not found`));
}

// One server per test: each keeps its spin journal in a fresh temporary
// folder, so a test never finds the spins of another (a page reloaded inside
// a test finds its own, as the app does after a restart).
export const test = base.extend<{ consoleLines: string[]; server: Server }>({
  server: async ({}, use) => {
    const server = await startServer();
    await use(server);
    server.process.kill('SIGTERM');
  },
  baseURL: async ({ server }, use) => use(server.url),
  // The page keeps the token of the address it was opened with for its
  // session; tests open paths directly, so the session starts with it.
  page: async ({ page, server }, use) => {
    await page.addInitScript((token) => {
      window.sessionStorage.setItem('halvex_dev_token', token);
    }, server.token);
    await use(page);
  },
  consoleLines: async ({ page }, use) => {
    const lines: string[] = [];
    page.on('console', (msg) => lines.push(msg.text()));
    await use(lines);
  }
});

/**
 * Clicks each number on the number table and waits until the session shows it
 * (its tour on screen): a spin is written to the journal before the session
 * takes it, so the screen follows a click a moment later.
 */
export async function clickNumbers(page: Page, numbers: readonly number[]) {
  const tour = page.getByTestId('tour');
  for (const n of numbers) {
    const before = Number(((await tour.textContent()) ?? '').replace(/\D/g, '')) || 0;
    await page.getByTestId('number-table').locator(`[data-number="${n}"]`).click();
    await expect(tour).toHaveText(`#${before + 1}`);
  }
}

export { expect };
