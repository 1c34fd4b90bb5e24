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

export default defineConfig({
  plugins: [sveltekit()],
  define: {
    __QUILLET_REMOTE_CONFIG__: JSON.stringify(remoteWebConfig())
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node'
  }
});
