import { invoke } from '../invoke';

/** Start-up check that the native bridge answers; the result goes to the console. */
export async function bridgeSelfCheck(): Promise<void> {
  try {
    const result = await invoke('get_bias_spins_needed', { currentSpins: 37 });
    console.info('[Quillet] bridge ok', result);
  } catch (text) {
    console.error('[Quillet] bridge error', text);
  }
}
