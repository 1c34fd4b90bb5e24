// The main screen's notice: one message at a time, docked in the status bar.
// It goes after 8 s, or stays until dismissed (`sticky`) for what the player
// may only look at later (a placement's outcome, read once the casino window
// is left).

export type NoticeTone = 'info' | 'error';
export interface NoticeAction {
  label: string;
  run: () => void;
}
export interface PageNotice {
  message: string;
  tone: NoticeTone;
  action?: NoticeAction;
}

export interface NoticeTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const NOTICE_MS = 8000;

export interface Notices {
  readonly current: PageNotice | null;
  show(message: string, tone?: NoticeTone, action?: NoticeAction, sticky?: boolean): void;
  /** Said beside a notice still shown when it is only information, else shown alone. */
  add(message: string, tone: NoticeTone): void;
  dismiss(): void;
  /** Stops the pending timer (the page goes). */
  stop(): void;
}

export function createNotices(
  timers: NoticeTimers,
  onchange: (n: PageNotice | null) => void
): Notices {
  let current: PageNotice | null = null;
  let timer: unknown;
  const set = (n: PageNotice | null) => {
    current = n;
    onchange(n);
  };
  return {
    get current() {
      return current;
    },
    show(message, tone = 'info', action, sticky = false) {
      set({ message, tone, action });
      timers.clearTimeout(timer);
      if (!sticky) timer = timers.setTimeout(() => set(null), NOTICE_MS);
    },
    add(message, tone) {
      if (current && tone === 'info')
        set({ ...current, message: `${current.message} · ${message}` });
      else this.show(message, tone);
    },
    dismiss() {
      set(null);
    },
    stop() {
      timers.clearTimeout(timer);
    }
  };
}
