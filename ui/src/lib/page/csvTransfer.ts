// CSV export and import of the main screen, and taking an import back. The
// spins go through the journal first; without a journal, the history alone.
// What happened is said in the page's notice.
import { downloadNotice, type DownloadOutcome } from '$lib/download';
import { decodeImportBytes, importSizeError, type CsvColumn } from '$lib/storage/csv';
import type { CsvExport, ImportOptions, ImportOutcome } from '$lib/storage/persistence';
import type { JournalExport } from '$lib/journal/install';
import type { Notices } from './notices';

/** A spreadsheet whose column of numbers is not clear: the player picks it. */
export interface ColumnChoice {
  text: string;
  columns: CsvColumn[];
}

export interface CsvTransferDeps {
  journal: {
    importCsv(text: string, options?: ImportOptions): Promise<ImportOutcome>;
    exportCsv(): Promise<JournalExport | null>;
  };
  persistence: {
    exportHistoryCsv(): CsvExport;
    canUndoImport(): boolean;
    undoImport(): boolean;
  };
  notices: Pick<Notices, 'show'>;
  download(text: string, fileName: string, mime: string): Promise<DownloadOutcome>;
  logger: Pick<Console, 'log'>;
  /** The column question comes or goes. */
  onchoice(choice: ColumnChoice | null): void;
}

export const UNDO_IMPORT_REFUSED =
  "Impossible d'annuler l'import : l'historique a changé depuis (annulez les spins un par un)";

export interface CsvTransfer {
  exportCsv(): Promise<void>;
  /** A file the player chose: its size is checked before anything is read. */
  importFile(file: { size: number; arrayBuffer(): Promise<ArrayBuffer> }): Promise<void>;
  runImport(text: string, options?: ImportOptions): Promise<void>;
  pickColumn(column: number): void;
  closeChoice(): void;
  undoImport(): void;
}

export function createCsvTransfer(deps: CsvTransferDeps): CsvTransfer {
  const { journal, persistence, notices } = deps;
  let choice: ColumnChoice | null = null;
  const setChoice = (c: ColumnChoice | null) => {
    choice = c;
    deps.onchoice(c);
  };

  const transfer: CsvTransfer = {
    async exportCsv() {
      const written = await journal.exportCsv();
      if (written) {
        notices.show(written.message, written.ok ? 'info' : 'error');
        return;
      }
      const file = persistence.exportHistoryCsv();
      const outcome = await deps.download(file.text, file.fileName, file.mime);
      const message = downloadNotice(outcome, file.fileName);
      deps.logger.log('[Export CSV]', message);
      notices.show(message, outcome.kind === 'failed' ? 'error' : 'info');
    },

    async importFile(file) {
      const tooLarge = importSizeError(file.size);
      if (tooLarge) {
        notices.show(tooLarge, 'error');
        return;
      }
      try {
        await transfer.runImport(decodeImportBytes(new Uint8Array(await file.arrayBuffer())));
      } catch (err) {
        notices.show(
          `Import impossible : ${err instanceof Error ? err.message : String(err)}`,
          'error'
        );
      }
    },

    async runImport(text, options = {}) {
      const outcome = await journal.importCsv(text, options);
      if (outcome.columns) {
        setChoice({ text, columns: outcome.columns });
      } else if (outcome.duplicate) {
        notices.show(outcome.message, 'info', {
          label: 'Importer quand même',
          run: () => void transfer.runImport(text, { ...options, allowDuplicate: true })
        });
      } else if (outcome.ok) {
        // The history's part of the import can be taken back (the journal keeps the file's spins).
        const undo = persistence.canUndoImport()
          ? { label: "Annuler l'import", run: () => transfer.undoImport() }
          : undefined;
        notices.show(outcome.message, 'info', undo);
      } else notices.show(outcome.message, 'error');
    },

    pickColumn(column) {
      const picked = choice;
      setChoice(null);
      if (picked) void transfer.runImport(picked.text, { column });
    },

    closeChoice() {
      setChoice(null);
    },

    undoImport() {
      if (persistence.undoImport()) notices.show('Import annulé');
      else notices.show(UNDO_IMPORT_REFUSED, 'error');
    }
  };
  return transfer;
}
