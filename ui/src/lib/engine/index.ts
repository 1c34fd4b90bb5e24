// The betting methods and the local trackers.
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
export * from './methods/catalogue';
export * from './methods/methods';
export * from './methods/trackers';
export * from './methods/install';

// The SNIPER selection and the edge and dealer-change monitors.
//
//   runSniperSelection(sniperState, inputs, {monitors, random, logger, storage})   one selection run
//   createSniperState() / loadSniperMemory / saveSniperMemory ("sniperV4", "sniperMemory")
//   EdgeMonitors: posterior, sprt, cusum, thompson, calibrator, validator, malus, learning,
//     dealerCheck; update() is the monitors step, gate()/logGate() the SPRT gate, and one
//     reset method per event (onCusumAlarm, onDealerChange, resetForSniperSession,
//     resetForNewSession, resetForCounters)
//
// installSniper(session, env) plugs it into the live session and returns the card's
// operations (generateSniper, cycleSniperCount, toggleAutoSniper, resetSniperSession) and
// the readings of the defensive rules (edgeReadings); its part of a new session and of a
// counter reset is its "resetSniper" stage of LIFECYCLE_STAGES.
// The staking plugs its pre-bet defensive reset into the "defensiveCheck" stage.
export * from './sniper/selection';
export * from './sniper/state';
export * from './sniper/install';
export * from './sniper/monitors';
export * from './sniper/edge';
export * from './sniper/thompson';
export * from './sniper/hitCalibration';
export * from './sniper/signalQuality';
export * from './sniper/sessionLearning';
export * from './random';

// The AI method.
//
//   runAiGeneration(inputs, aiState, logger)   one weighted vote → {numbers, quality, votes}
//   hotSectorWindow(history, logger)           the 13 numbers of the hottest wheel window
//   learnAiWeights(aiState, spin, learningOn, logger) / resetAiWeights(aiState, logger)
//   readAiSpin / recordAiOutcome               the strategy mode named in the generation log
//
// installAi(session, env) plugs it into the live session (pre-spin prediction, learning,
// refresh every 10 spins entered) and returns the card's operations (generateAi,
// cycleAiCount, toggleLearning, resetAiWeights, toggleAutoRefresh).
export * from './ai/ai';
export * from './ai/install';
