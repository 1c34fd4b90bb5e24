// The remote store the screens use: null while the remote layer is off (no
// configuration) and until it is connected at start-up.

import { writable } from 'svelte/store';
import type { RemotePort } from './port';

export const remotePort = writable<RemotePort | null>(null);

/**
 * Page hook for the browser tests and the console: `window.__quilletSetRemotePort(port)`
 * connects a store built in the page (null switches the remote layer off again).
 */
export function installRemotePortHook(): void {
  if (typeof window === 'undefined') return;
  Object.defineProperty(window, '__quilletSetRemotePort', {
    value: (port: RemotePort | null) => remotePort.set(port),
    configurable: true
  });
}
