// Table automation: the calibration of the casino's layout and bet placement.
//
// Calibration record ("halvex_calibration", calibration.ts):
//   calibrationStore               shared store read by placement; starts {chips: {}, numbers: {}, evolutionOptimized: true}
//   loadCalibration(env)           main screen start-up: stored record → store ("[Quillet] Calibration chargée")
//   interpolateNumbers(numbers, logger)   fills 1..36 from the ten key points, never recomputing a position
//   parseCalibration(text) / readStoredCalibration(storage)
//
// Calibration screen (calibrationScreen.ts), one per visit of "/calibration":
//   const screen = new CalibrationScreen({ obtainNative, timers, storage, logger })
//   screen.subscribe(view => ...)  step, target, capturing, position, chips, numbers, doubler, clickDelay
//   screen.open() / screen.close() native side, stored record, "calibration-confirm" / "calibration-cancel"
//   screen.startCapture({ type: 'chip', value: 0.5 } | { type: 'number', number: 10 } | { type: 'doubler' })
//   screen.confirmCapture() / cancelCapture() / saveCalibration() / resetCalibration()
//   screen.setClickDelay(v) while typing, commitClickDelay(v) when committed; goToStep, previous, next
//
// Bet placement (placement.ts):
//   const placement = sessionBetPlacement(session, env, native)   the live session's "Miser"
//   placement.placeBets()          the whole sequence, every outcome logged; resolves with a French
//                                  outcome (done, partial, refused); refused while one runs, and
//                                  while the session books nothing (paused, observing, stopped, 0 €)
//   placement.subscribe(isBetting => ...)
//   createBetPlacement(deps)       the same with every input injected; findChip, clickPlan
export * from './calibration';
export * from './calibrationScreen';
export * from './placement';
export { valueStore, type ValueStore } from '$lib/valueStore';
