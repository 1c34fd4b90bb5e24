// The interface served by `quillet-cli serve` and a headless Chromium for the
// screenshot scripts:
//   const { out, browser, address, close } = await openScreens();   ({ serveArgs } to add to `serve`)
//   await page.goto(address('calibration'));
// `address(path)` carries the server's per-run token, so the page's calls are
// answered. Needs ../build/bin/quillet-cli, or QUILLET_CLI.
import { chromium } from '@playwright/test';
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';

export async function openScreens({ serveArgs = [] } = {}) {
  const out = resolve(process.argv[2] ?? 'test-results/screens');
  mkdirSync(out, { recursive: true });
  const cli =
    process.env.QUILLET_CLI ?? resolve(import.meta.dirname, '../../build/bin/quillet-cli');
  const server = spawn(cli, ['serve', '--port', '0', ...serveArgs], {
    stdio: ['ignore', 'pipe', 'inherit']
  });
  const printed = await new Promise((ok, fail) => {
    let text = '';
    server.stdout.on('data', (c) => {
      text += c;
      const m = text.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/);
      if (m) ok(new URL(m[0]));
    });
    server.on('exit', () => fail(new Error('quillet-cli serve exited')));
  });
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync'
    ]
  });
  const address = (path = '') => {
    const url = new URL(path, printed.origin + '/');
    url.search = printed.search;
    return url.href;
  };
  const close = async () => {
    await browser.close();
    server.kill();
  };
  return { out, browser, address, close };
}
