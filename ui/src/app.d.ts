// See https://svelte.dev/docs/kit/types#app.d.ts
declare global {
  namespace App {}
  /** The remote project's web configuration, from config/deployment.json at build time. */
  const __QUILLET_REMOTE_CONFIG__: Record<string, string>;
  /** Whether the build carries the test hooks (QUILLET_TEST_HOOKS, on unless OFF). */
  const __QUILLET_TEST_HOOKS__: boolean;
}

export {};
