// Staking and bankroll: capital accounting, stop limits, observation mode,
// stake modes and the bankroll advice.
//
//   const controls = installStaking(session, env, { counters, readMonitors, pnlSink, onStop })
//       plugs booking, the stake level, the net, the stops, the profit-and-loss hand-over,
//       observation and the loss-management rules into the per-spin flow (live.ts does this)
//   controls.togglePause() / resetStakeLevel() / pauseAndObserve() / resumeFromObservation()
//   controls.dismissLossAlert() / resetLossCounters() / setSetting('martingaleMax', 6)
//
// Pure functions (state passed in, nothing else touched):
//   bookSpin, applySpinNet, checkStopLimits, netProfit          money.ts
//   stakePerSpin, chipsPerNumber                                "Mise" and the chip badges
//   advanceStakeLevel, defensiveCheck, preBetDefensiveReset, resetStakeLevel
//   limitPlacedMultiplier(multiplier, chip, numberCount, { consecutiveLosses, totalStakeCap })
//   suggestRecoveryMultiplier, assessBankrollRisk
//   enterObservationMode, recordObservedSpin, observationQuality, resumeFromObservation
//   alertList / AlertTracker, currentStreak                      alert badge, panel, widget
export { toCents, fromCents } from '../format/money';
export * from './money';
export * from './stake';
export * from './observation';
export * from './risk';
export * from './alerts';
export * from './state';
export { installStaking, type StakingControls, type StakingOptions } from './install';
