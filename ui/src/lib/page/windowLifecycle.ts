// The main window's life: local writes left for later, the session summary
// ("app-close") and the pending remote writes when it goes; a remote state
// save that failed is sent again once the connection is back.

export interface LifecycleWindow {
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
  __quilletBeforeClose?: () => Promise<void>;
}

export interface WindowLifecycleDeps {
  persistence: { flush(): void };
  remote: {
    pageUnload(): void;
    connectionBack(): void;
    saveSessionSummary(reason: 'app-close'): Promise<unknown>;
    teardown(): Promise<unknown>;
  };
}

/** Installs the window's handlers; the returned function takes them away. */
export function installWindowLifecycle(
  win: LifecycleWindow,
  deps: WindowLifecycleDeps
): () => void {
  const { persistence, remote } = deps;
  // Both notifications: a web view may give only one of them (the second call
  // finds nothing to do).
  const onPageHide = () => {
    persistence.flush();
    remote.pageUnload();
  };
  win.addEventListener('pagehide', onPageHide);
  win.addEventListener('beforeunload', onPageHide);
  const onOnline = () => remote.connectionBack();
  win.addEventListener('online', onOnline);
  // The desktop window calls this when the player closes it and waits (a few
  // seconds at most) until the summary and the pending writes are done: a web
  // view being destroyed sends the page no unload notification.
  const beforeClose = async () => {
    persistence.flush();
    await remote.saveSessionSummary('app-close');
    remote.pageUnload();
    await remote.teardown();
  };
  win.__quilletBeforeClose = beforeClose;
  return () => {
    if (win.__quilletBeforeClose === beforeClose) delete win.__quilletBeforeClose;
    win.removeEventListener('pagehide', onPageHide);
    win.removeEventListener('beforeunload', onPageHide);
    win.removeEventListener('online', onOnline);
    void remote.teardown();
  };
}
