import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// Where the static build goes: `build`, or another folder for the player
// packages' build without the test hooks (QUILLET_UI_OUT).
const out = process.env.QUILLET_UI_OUT || 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // Single-page app: one index.html serves every route; the native side
    // hands it out for "/", "/calibration" and "/settings".
    adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: false }),
    output: { bundleStrategy: 'split' },
    // Test fixtures, kept out of the shipped modules under src/lib.
    alias: { $test: 'src/test-support' }
  }
};

export default config;
