#!/usr/bin/env bash
# Every analysis command at the limits of its inputs (100,000 spins, the
# largest Monte Carlo, walk-forward and Markov work allowed; a reply of
# refusal shows a limit met first), once with uniform spins
# and once with a single number repeated (the longest Markov chains): CPU
# time (user + system: wall time says more about the machine's other load),
# wall time and peak memory of `quillet-cli invoke` for each, and the worst.
#   scripts/bench-limits.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build}")/bin/quillet-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

node - "$work" <<'JS'
const fs = require('fs');
const dir = process.argv[2];
let seed = 12345;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const kinds = {
  uniform: Array.from({ length: 100000 }, () => Math.floor(random() * 37)),
  repeated: Array(100000).fill(7),
};
for (const [kind, h] of Object.entries(kinds)) {
  const config = (strategy, history = h) => ({
    history, initial_capital: 1e12, chip_value: 1, strategy, martingale_type: 'classic',
    max_martingale: 10, use_kelly: false, kelly_safety: 0.5, min_history_for_prediction: 0,
  });
  const calls = {
    calculate_all_stats: { history: h },
    get_distance_heatmap: { history: h },
    get_signature_predictions: { history: h, count: 37 },
    get_markov_predictions: { history: h, count: 37 },
    get_advanced_predictions: { history: h, capital: 1000, chipValue: 1, kellySafety: 0.25, targetCount: 37 },
    detect_bias_chi_square: { spins: h },
    detect_bias_sector: { spins: h },
    detect_bias_full: { spins: h },
    bias_evidence: { spins: h },
    // The largest lobby: 50 tables of 50,000 spins (about 6.8 MB, under the request limit).
    'rank_tables.50x50000': { tables: Array.from({ length: 50 }, (_, t) => ({ name: `T${t}`, spins: h.slice(0, 50000) })) },
    'run_backtest.sniper': { config: config('sniper') },
    'run_backtest.markov': { config: config('markov') },
    compare_strategies: { config: config('tiers') },
    // The longest uniform histories within the Markov work limit.
    'run_backtest.sniper_85000': { config: config('sniper', h.slice(0, 85000)) },
    'compare_strategies.60000': { config: config('tiers', h.slice(0, 60000)) },
    'run_monte_carlo.70x10000': { config: config('sniper', h.slice(0, 10000)), simulations: 70 },
    'run_monte_carlo.10x100000': { config: config('sniper'), simulations: 10 },
    'run_monte_carlo.100000x10': { config: config('sniper', h.slice(0, 10)), simulations: 100000 },
    'run_walk_forward.small_windows': { history: h, trainWindow: 400, testWindow: 100, stepSize: 10 },
    'run_walk_forward.large_windows': { history: h, trainWindow: 49000, testWindow: 1000, stepSize: 520 },
  };
  for (const [name, args] of Object.entries(calls)) fs.writeFileSync(`${dir}/${name}.${kind}.json`, JSON.stringify(args));
}
JS

printf '%-46s %9s %9s %10s %s\n' command 'CPU s' 'wall s' 'peak MB' reply
worst_time=0 worst_time_name='' worst_mb=0 worst_mb_name=''
for file in "$work"/*.json; do
  name=$(basename "$file" .json)
  cmd=${name%%.*}
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$cli" invoke "$cmd" - <"$file" >"$work/out" 2>"$work/err" &&
    reply="ok, $(stat -c %s "$work/out") bytes" || reply="error: $(head -c 100 "$work/err")"
  read -r wall user sys kb < <(tail -n 1 "$work/time")
  seconds=$(awk "BEGIN{printf \"%.2f\", $user + $sys}")
  mb=$((kb / 1024))
  printf '%-46s %9s %9s %10s %s\n' "$name" "$seconds" "$wall" "$mb" "$reply"
  if awk "BEGIN{exit !($seconds > $worst_time)}"; then worst_time=$seconds worst_time_name=$name; fi
  if ((mb > worst_mb)); then worst_mb=$mb worst_mb_name=$name; fi
done
echo "worst CPU time: $worst_time s ($worst_time_name); worst peak memory: $worst_mb MB ($worst_mb_name)"
