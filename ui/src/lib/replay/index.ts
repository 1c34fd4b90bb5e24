// Headless replay of the live session (the `npm run replay` tool, scripts/replay.mjs).
export {
  runReplay,
  spinTime,
  REPLAY_START_MS,
  REPLAY_SPIN_INTERVAL_MS,
  type ReplayRun,
  type ReplayResult
} from './run';
export { buildReplayLine, THOMPSON_ARM_ORDER, type ReplayLine } from './line';
export {
  parseReplayArgs,
  parseSpins,
  ReplayInputError,
  REPLAY_SETTINGS,
  USAGE,
  type ReplayOptions
} from './options';
export { mulberry32 } from './random';
export { virtualEnv, type VirtualEnv } from './clock';
