import { defineConfig } from '@playwright/test';

// Browser tests run against the real native commands: each test starts
// `quillet-cli serve --port 0` (see tests/e2e/fixtures.ts). The system's
// Chromium is used; nothing is downloaded.
export default defineConfig({
  testDir: 'tests/e2e',
  outputDir: 'test-results',
  fullyParallel: false,
  workers: 1,
  retries: 0,
  timeout: 30_000,
  expect: { timeout: 5_000 },
  reporter: [['list']],
  use: {
    viewport: { width: 380, height: 520 },
    locale: 'fr-FR',
    launchOptions: {
      executablePath: process.env.QUILLET_CHROMIUM ?? '/usr/bin/chromium',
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
    }
  }
});
