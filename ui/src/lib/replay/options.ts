// Command line and input of the replay tool.
//
//   npm run -s replay -- [--seed N] [--state FILE] [--auto-sniper on|off] [--ai-auto on|off]
//                        [--ai-learning on|off] [--setting NAME=VALUE]… < spins.txt
import { readSetting, STAKING_SETTINGS, type StakingSettingName } from '../staking/state';

/** A usage or input error: reported on stderr, exit code 2. */
export class ReplayInputError extends Error {}

export interface ReplayOptions {
  seed: number;
  stateFile: string | null;
  autoSniper: boolean | null;
  aiAuto: boolean | null;
  aiLearning: boolean | null;
  /** `--setting` values in the order given. */
  settings: [string, number][];
}

export const USAGE =
  'usage: npm run -s replay -- [--seed N] [--state FILE] [--auto-sniper on|off] ' +
  '[--ai-auto on|off] [--ai-learning on|off] [--setting NAME=VALUE]... < spins.txt';

/**
 * The in-memory settings `--setting` accepts: the loss-management settings of
 * the staking, kept within their panel's ranges. Giving `autoPauseAfter` or
 * `sessionMaxLoss` also switches that rule on (both are off by default).
 */
export const REPLAY_SETTINGS: Readonly<
  Record<string, { apply(state: Record<string, unknown>, value: number): void }>
> = Object.freeze(
  Object.fromEntries(
    (Object.keys(STAKING_SETTINGS) as StakingSettingName[]).map((name) => [
      name,
      {
        apply(state: Record<string, unknown>, value: number) {
          const v = readSetting(name, value);
          if (v === null) return;
          state[name] = v;
          if (name === 'autoPauseAfter') state.autoPauseEnabled = true;
          if (name === 'sessionMaxLoss') state.sessionMaxLossEnabled = true;
        }
      }
    ])
  )
);

function onOff(flag: string, value: string | undefined): boolean {
  if (value === 'on') return true;
  if (value === 'off') return false;
  throw new ReplayInputError(`${flag} expects "on" or "off", got ${JSON.stringify(value ?? '')}`);
}

export function parseReplayArgs(argv: readonly string[]): ReplayOptions {
  const o: ReplayOptions = {
    seed: 1,
    stateFile: null,
    autoSniper: null,
    aiAuto: null,
    aiLearning: null,
    settings: []
  };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const value = argv[i + 1];
    const needValue = () => {
      if (value === undefined) throw new ReplayInputError(`${flag} needs a value`);
      i++;
      return value;
    };
    switch (flag) {
      case '--seed': {
        const text = needValue();
        if (!/^-?\d+$/.test(text) || !Number.isSafeInteger(Number(text)))
          throw new ReplayInputError(`--seed expects an integer, got ${JSON.stringify(text)}`);
        o.seed = Number(text);
        break;
      }
      case '--state':
        o.stateFile = needValue();
        break;
      case '--auto-sniper':
        o.autoSniper = onOff(flag, needValue());
        break;
      case '--ai-auto':
        o.aiAuto = onOff(flag, needValue());
        break;
      case '--ai-learning':
        o.aiLearning = onOff(flag, needValue());
        break;
      case '--setting': {
        const text = needValue();
        const eq = text.indexOf('=');
        const name = eq > 0 ? text.slice(0, eq) : '';
        const raw = eq > 0 ? text.slice(eq + 1).trim() : '';
        if (!name)
          throw new ReplayInputError(`--setting expects NAME=VALUE, got ${JSON.stringify(text)}`);
        if (!Object.hasOwn(REPLAY_SETTINGS, name))
          throw new ReplayInputError(
            `unknown setting "${name}" (known: ${Object.keys(REPLAY_SETTINGS).join(', ')})`
          );
        const v = Number(raw);
        if (raw === '' || !Number.isFinite(v))
          throw new ReplayInputError(
            `setting ${name} expects a number, got ${JSON.stringify(raw)}`
          );
        o.settings.push([name, v]);
        break;
      }
      default:
        throw new ReplayInputError(`unknown option ${JSON.stringify(flag)}\n${USAGE}`);
    }
  }
  return o;
}

/** Spins 0..36 separated by whitespace, oldest first. */
export function parseSpins(text: string): number[] {
  const out: number[] = [];
  const tokens = text.split(/\s+/).filter((t) => t !== '');
  tokens.forEach((token, i) => {
    if (!/^\d+$/.test(token) || Number(token) > 36)
      throw new ReplayInputError(
        `spin ${i + 1}: ${JSON.stringify(token)} is not an integer from 0 to 36`
      );
    out.push(Number(token));
  });
  return out;
}
