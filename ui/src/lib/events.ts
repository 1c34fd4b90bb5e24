// Events sent by the native shell: it calls window.__quilletEvent(name,
// payload); listeners registered here receive the payload.
type Handler = (payload: unknown) => void;

const listeners = new Map<string, Set<Handler>>();

declare global {
  interface Window {
    __quilletEvent?: (name: string, payload: unknown) => void;
    /** Called by the desktop window when it is being closed; it closes once this settles. */
    __quilletBeforeClose?: () => Promise<void>;
  }
}

/** Delivers one event to its listeners; a throwing listener does not stop the others. */
export function dispatch(name: string, payload: unknown): void {
  const set = listeners.get(name);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (error) {
      console.error('[Quillet] event handler error', name, error);
    }
  }
}

function install(): void {
  if (typeof window === 'undefined' || window.__quilletEvent === dispatch) return;
  window.__quilletEvent = dispatch;
}

export function listen(event: string, handler: Handler): () => void {
  install();
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(handler);
  return () => {
    const current = listeners.get(event);
    if (!current) return;
    current.delete(handler);
    if (current.size === 0) listeners.delete(event);
  };
}

install();
