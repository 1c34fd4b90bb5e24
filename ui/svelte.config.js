import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // Single-page app: one index.html serves every route; the native side
    // hands it out for "/", "/calibration" and "/settings".
    adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: false }),
    output: { bundleStrategy: 'split' },
    // Test fixtures, kept out of the shipped modules under src/lib.
    alias: { $test: 'src/test-support' }
  }
};

export default config;
