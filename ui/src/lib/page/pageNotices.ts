// What local storage and the spin journal report, shown once each in the main
// screen's notice; and the house-edge line, kept up with the table's evidence.
import type { JournalControls, JournalState } from '$lib/journal/install';
import type { PersistenceState } from '$lib/storage/persistence';
import { houseEdgeLine, tableBiasEvidence, type EvidenceSource } from '$lib/views/houseEdge';
import type { Notices } from './notices';

// The storage notice shown last: one that came while the screen was not there
// (set when the page was created) is shown once it is, and coming back from
// another screen does not show the same one again.
let shownStorageNotice: unknown = null;

/**
 * Local storage problems (full, copies given up or set aside, saved again) are
 * shown as soon as they happen; copies set aside are found in the settings.
 */
export function watchStorageNotices(
  persistence: { subscribe(run: (p: PersistenceState) => void): () => void },
  onstate: (p: PersistenceState) => void,
  notices: Pick<Notices, 'show'>,
  openSettings: () => void
): () => void {
  return persistence.subscribe((p) => {
    onstate({ ...p });
    if (p.storageNotice && p.storageNotice !== shownStorageNotice) {
      shownStorageNotice = p.storageNotice;
      const copies = p.storageNotice.message.includes('Copies mises de côté');
      notices.show(
        p.storageNotice.message,
        p.storageNotice.tone,
        copies ? { label: 'Voir les copies', run: openSettings } : undefined
      );
    }
  });
}

/**
 * What the journal reports (at open, spins brought back, spins not yet saved),
 * each once; information goes beside a notice still shown (a damaged record
 * set aside at the same start-up).
 */
export function watchJournalNotices(
  journal: Pick<JournalControls, 'state' | 'subscribe'>,
  onstate: (j: JournalState) => void,
  notices: Pick<Notices, 'add'>
): () => void {
  let shown = journal.state.notice;
  return journal.subscribe((j) => {
    onstate(j);
    if (j.notice && j.notice !== shown) {
      shown = j.notice;
      notices.add(j.notice.message, j.notice.tone);
    }
  });
}

/** The house-edge line of the table's evidence, again after each answer of the bias test or the journal. */
export function watchEdgeNote(
  source: EvidenceSource & {
    bias: { subscribe(run: () => void): () => void };
    journal: { subscribe(run: () => void): () => void };
  },
  online: (line: string) => void
): () => void {
  const update = () => online(houseEdgeLine(tableBiasEvidence(source)));
  const stopBias = source.bias.subscribe(update);
  const stopJournal = source.journal.subscribe(update);
  return () => {
    stopBias();
    stopJournal();
  };
}

export const edgeNoteOf = (source: EvidenceSource): string =>
  houseEdgeLine(tableBiasEvidence(source));
