// The remote store's contract against real protocol servers on 127.0.0.1
// (tests/remote/servers.mjs), started before the suite and stopped after it:
//   npm run test:remote
import { mergeConfig } from 'vitest/config';
import base from './vite.config';

const config = mergeConfig(base, {
  test: {
    globalSetup: ['tests/remote/globalSetup.ts'],
    testTimeout: 30_000,
    hookTimeout: 30_000,
    // One adapter talks to the servers at a time.
    fileParallelism: false
  }
});
// Only this suite (merging would add its files to the unit tests' pattern).
config.test!.include = ['tests/remote/**/*.test.ts'];

export default config;
