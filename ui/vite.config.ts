import { readFileSync } from 'node:fs';
import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

/** The remote project's web configuration from the deployment settings (empty values when absent). */
function remoteWebConfig(): Record<string, string> {
  try {
    const file = new URL('../config/deployment.json', import.meta.url);
    const web = JSON.parse(readFileSync(file, 'utf8'))?.remote_service?.web_config ?? {};
    const out: Record<string, string> = {};
    for (const [k, v] of Object.entries(web)) if (typeof v === 'string') out[k] = v;
    return out;
  } catch {
    return {};
  }
}

/**
 * Whether the page carries its test hooks (window.__quilletInvoke): yes unless
 * QUILLET_TEST_HOOKS is OFF (or 0, false, no) in the build's environment, as
 * for the packages players install.
 */
function testHooks(): boolean {
  const value = (process.env.QUILLET_TEST_HOOKS ?? '').trim().toLowerCase();
  return !['off', '0', 'false', 'no'].includes(value);
}

export default defineConfig({
  plugins: [sveltekit()],
  define: {
    __QUILLET_REMOTE_CONFIG__: JSON.stringify(remoteWebConfig()),
    __QUILLET_TEST_HOOKS__: JSON.stringify(testHooks())
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node'
  }
});
