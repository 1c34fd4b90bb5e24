// Offers a text file for download. In a browser this is the browser's own
// download; inside the desktop app the shell saves the file itself and reports
// where through the "download" event.
import { listen } from './events';

export type DownloadOutcome =
  | { kind: 'saved'; path: string }
  | { kind: 'failed'; error: string }
  /** Handed to the browser, which shows its own download. */
  | { kind: 'browser' };

/** How long the page waits for the shell's report before giving up on it. */
const SHELL_REPORT_TIMEOUT_MS = 30_000;

export function insideDesktopShell(): boolean {
  return typeof window !== 'undefined' && window.webkit?.messageHandlers?.quillet !== undefined;
}

/** The shell's report, as it arrives with the "download" event. */
export function readShellReport(payload: unknown): DownloadOutcome {
  const p = (payload ?? {}) as Record<string, unknown>;
  if (p.status === 'saved' && typeof p.path === 'string') return { kind: 'saved', path: p.path };
  return { kind: 'failed', error: typeof p.error === 'string' ? p.error : 'erreur inconnue' };
}

export function downloadText(
  text: string,
  fileName: string,
  mime: string
): Promise<DownloadOutcome> {
  const blob = new Blob([text], { type: mime });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.style.display = 'none';
  document.body.appendChild(a);
  const shell = insideDesktopShell();
  const reported = shell
    ? new Promise<DownloadOutcome>((resolve) => {
        const stop = listen('download', (payload) => {
          stop();
          clearTimeout(timer);
          resolve(readShellReport(payload));
        });
        const timer = setTimeout(() => {
          stop();
          resolve({ kind: 'failed', error: 'pas de réponse du programme' });
        }, SHELL_REPORT_TIMEOUT_MS);
      })
    : Promise.resolve<DownloadOutcome>({ kind: 'browser' });
  a.click();
  a.remove();
  // The download reads the blob after the click returns: release it later.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  return reported;
}

/** The notice shown to the player once the download is under way or done. */
export function downloadNotice(outcome: DownloadOutcome, fileName: string): string {
  switch (outcome.kind) {
    case 'saved':
      return `Fichier enregistré : ${outcome.path}`;
    case 'failed':
      return `Échec de l'enregistrement de ${fileName} : ${outcome.error}`;
    case 'browser':
      return `Export CSV : ${fileName}`;
  }
}
