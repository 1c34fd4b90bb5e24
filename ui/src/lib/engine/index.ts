// Decision engine, part 1: the betting methods and the local trackers.
//
//   builtInCatalogue()                     the 148 built-in methods, all disabled
//   methodNumbers(m, state) / methodBaseNumbers(m, state)   full and base number sets
//   toggleMethod(state, index)             enabling rules (SNIPER / AI / other fixed sets)
//   updateMethodCounters(entry, spin, state, logger)   counters of one snapshot entry while
//                                          a spin is booked (hits, misses, gap, Suiveuse Pro win)
//   addTrackedNumber / removeTrackedNumber / keepTrackedNumber / clearTrackedNumbers /
//   updateSuiveuseChips / trackSpinAfterBooking        the Suiveuse Pro list
//   suggestFollowNumber(state, random, logger)         the "+💤" number
//   methodStats(m, state), riskTag(delta)              gap statistics of a method
//   mergeRemoteMethods(methods, entries, logger)       remote catalogue → {methods, changed}
//
// Local trackers (in the session state as `signatureTracker`, `markovTable`, `sequenceTable`):
//   updateSignatureTracker / resetSignatureTracker, recordTransition / recordSequence,
//   markovTopNext(table, n), sequenceTopNext(seq, a, b, k), importHistoryIntoTables,
//   resetTransitionTables, localConvergence(trackers, history)
//
// installMethods(session, env) plugs all of it into the live session (see $lib/live).
export * from './catalogue';
export * from './methods';
export * from './trackers';
export * from './install';
