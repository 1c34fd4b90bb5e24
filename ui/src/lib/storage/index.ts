// Local persistence: the session survives a restart.
//
//   const persistence = installPersistence(session, env, hooks)   (done by createLiveSession)
//   persistence.mount()              screen mounted: calibration (hook), then the stored state,
//                                    once per page; automatic saves start after it
//   persistence.saveState()          write "halvex_state" now (undo and the pause button)
//   persistence.flush()              write what a save left for later (the window closes)
//   persistence.applyState(record)   apply a stored or remote record (`applyState` rules)
//   persistence.archiveSession()     "💾 Sauvegarder session actuelle"
//   persistence.exportHistoryCsv()   { text, fileName, mime } for the download
//   persistence.importCsv(text)      history from a file; returns the French report
//   persistence.setNewSessionPanelOpen(open)
//   $persistence                     { lastResetTime, manualResetGuard, sessionArchive, ... }
//
// Hooks for the other subsystems (SNIPER memory, calibration, the start-up
// load, their values in the record, remote saves) are listed in
// `PersistenceHooks`. A new session and the counter reset belong to the
// session (`session.startNewSession`, `LIFECYCLE_STAGES`), where persistence
// plugs in the session's id, the reset time, the flush and its notice.
export {
  installPersistence,
  MANUAL_RESET_GUARD_MS,
  SESSIONS_CORRUPT_KEY,
  type Persistence,
  type PersistenceState,
  type PersistenceHooks,
  type ImportOutcome,
  type CsvExport
} from './persistence';
export { applyState, isOtherFixedMethod, type ApplyReport, type ApplyContext } from './applyState';
export {
  buildStateRecord,
  readMethodRecord,
  methodRecordOf,
  storedHistoryLength,
  STATE_RECORD_KEYS,
  STORED_HISTORY_MAX,
  type StateRecord
} from './record';
export {
  ARCHIVE_MAX,
  archiveEntryOf,
  formatArchiveDate,
  formatArchiveProfit,
  parseArchive,
  type ArchiveEntry
} from './archive';
export {
  CSV_HEADER,
  csvFileName,
  exportHistoryCsv,
  parseSpinsCsv,
  planImport,
  importMessage,
  type CsvReading
} from './csv';
export * from './keys';
