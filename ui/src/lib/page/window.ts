// The desktop window's own settings, asked of the shell.
import { invoke } from '$lib/invoke';

/** Keeps the window above the others (or not); the window keeps whatever state the shell gave it on failure. */
export async function setAlwaysOnTop(value: boolean): Promise<void> {
  try {
    await invoke('set_always_on_top', { value });
  } catch {
    // The window keeps whatever state the shell gave it.
  }
}
