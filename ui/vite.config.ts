import { readFileSync } from 'node:fs';
import { sveltekit } from '@sveltejs/kit/vite';
import { createLogger, type Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

/**
 * uPlot builds its number formatter from the browser's language as it loads.
 * A web view started under LANG=C or POSIX reports a language such as "c",
 * which Intl refuses ("invalid language tag"), and every screen that draws a
 * chart then fails to load. The interface is French whatever the system's
 * locale: the formatter is built for "fr-FR". Should a new uPlot pick its
 * locale another way, the build stops here instead of shipping the fault.
 */
export function frenchChartNumbers(): Plugin {
  const from = "new Intl.NumberFormat(domEnv ? nav.language : 'en-US')";
  return {
    name: 'quillet-french-chart-numbers',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]uplot[\\/]dist[\\/]uPlot\.(esm|cjs)\.js$/.test(id.split('?')[0])) return null;
      if (!code.includes(from))
        this.error(`uPlot no longer holds ${from}: check how it picks its locale`);
      return { code: code.replace(from, "new Intl.NumberFormat('fr-FR')"), map: null };
    }
  };
}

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

/**
 * A picture named by a style sheet that the build cannot find would be left
 * for the page to fetch, and the page has no such file: the look would break
 * silently (a component moved away from its pictures). The build stops instead.
 */
function strictLogger() {
  const logger = createLogger();
  const stopOnMissing = (warn: typeof logger.warn): typeof logger.warn => {
    return (msg, options) => {
      if (msg.includes("didn't resolve at build time")) throw new Error(msg);
      warn(msg, options);
    };
  };
  logger.warn = stopOnMissing(logger.warn.bind(logger));
  logger.warnOnce = stopOnMissing(logger.warnOnce.bind(logger));
  return logger;
}

export default defineConfig({
  customLogger: strictLogger(),
  plugins: [frenchChartNumbers(), sveltekit()],
  // Served as it is in development too, so that the plugin above applies.
  optimizeDeps: { exclude: ['uplot'] },
  define: {
    __QUILLET_REMOTE_CONFIG__: JSON.stringify(remoteWebConfig()),
    __QUILLET_TEST_HOOKS__: JSON.stringify(testHooks())
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node'
  }
});
