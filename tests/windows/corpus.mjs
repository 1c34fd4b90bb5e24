// Writes a batch of requests for `quillet-cli batch` on stdout: every command
// of the table with ordinary, degenerate and hostile arguments, the
// evaluation commands with their seeded draws, the pointer commands on a
// 1280 x 800 desktop, and lines the bridge must refuse. The same seed gives
// the same bytes, so two builds can be held to the same replies.
//   node tests/windows/corpus.mjs [seed] > corpus.jsonl

const seed = Number(process.argv[2] ?? 19);

// mulberry32: small, fast and the same everywhere.
function generator(s) {
  let a = s >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = generator(seed);
const int = (n) => Math.floor(random() * n);

// Spin lists, newest first. "biased" favours one wheel sector (0, 32, 15, 19,
// 4, 21, 2, 25) so that the predictors and bias tests have something to find;
// "dirty" mixes in values above 36, which every analysis skips.
const sector = [0, 32, 15, 19, 4, 21, 2, 25];
function spins(length, kind = 'uniform') {
  const out = [];
  for (let i = 0; i < length; i++) {
    if (kind === 'biased' && random() < 0.3) out.push(sector[int(sector.length)]);
    else if (kind === 'dirty' && random() < 0.1) out.push(37 + int(219));
    else out.push(int(37));
  }
  return out;
}
const kinds = ['uniform', 'biased', 'dirty'];
const histories = [];
for (const length of [0, 1, 2, 5, 12, 37, 60, 150, 400]) {
  for (const kind of kinds) histories.push(spins(length, kind));
}
const pick = (list) => list[int(list.length)];

const lines = [];
const request = (cmd, args) => lines.push(JSON.stringify({ cmd, args }));
const raw = (text) => lines.push(text);

// Analysis commands.
for (const history of histories) {
  request('calculate_all_stats', { history });
  request('get_distance_heatmap', { history });
  request('get_signature_predictions', { history, count: pick([0, 1, 5, 12, 37, 100]) });
  request('get_markov_predictions', { history, count: pick([1, 5, 12, 36]) });
}
for (const decayFactor of [undefined, null, 0.97, 0.5, 1, 0, -1, 2.5, 1e308]) {
  const args = { history: pick(histories.slice(-9)), count: 10 };
  if (decayFactor !== undefined) args.decayFactor = decayFactor;
  request('get_markov_predictions', args);
}
for (const capital of [0, 1000, 123456.78, -5]) {
  for (const numbersPlayed of [0, 1, 12, 36, 37]) {
    request('calculate_kelly_bet', {
      capital,
      numbersPlayed,
      confidence: pick([0, 33.3, 50, 100, 150, -10]),
      chipValue: pick([0.1, 0.2, 1, 5, 0]),
      safetyFactor: pick([0, 0.25, 0.5, 1, 2]),
    });
  }
}
for (let i = 0; i < 24; i++) {
  request('get_advanced_predictions', {
    history: pick(histories),
    capital: pick([0, 100, 1000, 5000.5]),
    chipValue: pick([0.1, 1, 2.5]),
    kellySafety: pick([0, 0.25, 1]),
    targetCount: pick([0, 1, 7, 12, 37, 50]),
  });
}

// Bias detection.
for (const length of [0, 10, 49, 50, 100, 300, 1000]) {
  for (const kind of kinds) {
    const list = spins(length, kind);
    request('detect_bias_chi_square', { spins: list });
    request('detect_bias_sector', { spins: list });
    request('detect_bias_full', { spins: list });
  }
}
for (const count of [1, 3, 12]) {
  const tables = Array.from({ length: count }, (_, t) => ({
    name: `Table ${t + 1}`,
    spins: spins([0, 99, 100, 400, 1000][t % 5], kinds[t % 3])
  }));
  request('rank_tables', { tables });
  request('rank_tables', { tables, alpha: 0.001 });
}
for (const currentSpins of [0, 37, 99, 100, 250, 18446744073709551615n]) {
  raw(`{"cmd":"get_bias_spins_needed","args":{"currentSpins":${currentSpins}}}`);
}

// Evaluation commands: backtests, strategy comparison, Monte Carlo runs
// (each simulation reorders the history with ChaCha8 seeded by its index)
// and walk-forward validation.
const strategies = ['tiers', 'voisins', 'orphelins', 'sectors', 'markov', 'signature', 'sniper', 'none'];
function config(history) {
  return {
    history,
    initial_capital: pick([0, 50, 1000, 25000]),
    chip_value: pick([0.1, 1, 2]),
    strategy: pick(strategies),
    martingale_type: pick(['classic', 'aggressive', 'none']),
    max_martingale: pick([0, 1, 5, 10]),
    use_kelly: random() < 0.3,
    kelly_safety: pick([0, 0.25, 1]),
    min_history_for_prediction: pick([0, 10, 50, 500]),
  };
}
const long = [spins(120, 'biased'), spins(250), spins(400, 'dirty')];
const playable = { initial_capital: 1000, chip_value: 1, max_martingale: 5 };
for (const strategy of strategies) {
  for (const history of long) request('run_backtest', { config: { ...config(history), ...playable, strategy } });
}
for (let i = 0; i < 6; i++) request('run_backtest', { config: config(pick(histories)) });
// A record may also arrive as the array of its field values, in field order.
request('run_backtest', { config: Object.values({ ...config(long[0]), strategy: 'sniper' }) });
for (const history of long) request('compare_strategies', { config: config(history) });
request('compare_strategies', { config: config([]) });
for (const simulations of [0, 1, 7, 40]) {
  for (const strategy of ['voisins', 'markov', 'sniper', 'signature']) {
    const base = { ...config(long[simulations % 2]), ...playable, min_history_for_prediction: 10 };
    request('run_monte_carlo', { config: { ...base, strategy }, simulations });
  }
}
const walk = [spins(0), spins(80), spins(300, 'biased'), spins(700)];
for (const strategy of ['hot', 'cold', 'sector', 'markov', 'sniper', 'other', 'é中']) {
  request('run_walk_forward', { history: pick(walk.slice(1)), strategy, trainWindow: 100, testWindow: 40, stepSize: 30 });
}
request('run_walk_forward', { history: walk[3] });
request('run_walk_forward', { history: walk[2], trainWindow: null, testWindow: null, stepSize: null, strategy: null });
request('run_walk_forward', { history: walk[1], trainWindow: 0, testWindow: 0, stepSize: 0, numbersToPlay: 0 });
request('run_walk_forward', { history: walk[2], numbersToPlay: 37, initialCapital: 10, chipValue: 5 });

// Pointer and window commands (the desktop is 1280 x 800 on both sides).
request('move_mouse', { x: 500, y: 300 });
request('get_cursor_position', {});
request('move_mouse', { x: 0, y: 0 });
request('get_cursor_position', {});
request('click_at_position', { x: 1279, y: 799 });
request('get_cursor_position', {});
request('move_mouse', { x: 10001, y: 0 });
request('click_at_position', { x: 0, y: -10001 });
request('move_mouse', { x: -1, y: 10 });
request('click_at_position', { x: 1280, y: 5 });
request('move_mouse', { x: 10, y: 800 });
request('get_cursor_position', {});
request('move_mouse', { x: 12.5, y: 1 });
request('move_mouse', { x: 12 });
// Screen reading: the refusals (the same on both sides; a reading itself
// depends on what each side's screen shows at that moment, and is tested by
// the screen reading suites and the zip check of scripts/test-windows.sh).
request('read_screen_number', { x: 0, y: 0, width: 7, height: 30 });
request('read_screen_number', { x: 0, y: 0, width: 2001, height: 30 });
request('read_screen_number', { x: 1250, y: 10, width: 40, height: 30 });
request('read_screen_number', { x: -1, y: 10, width: 40, height: 30 });
request('read_screen_strip', { x: 0, y: 0, width: 400, height: 30, count: 0 });
request('read_screen_strip', { x: 0, y: 0, width: 60, height: 30, count: 8 });
request('read_screen_strip', { x: 0, y: 0, width: 60, height: 30 });
// The table's marks: refusals of their arguments, whatever the screen shows.
request('locate_table_marks', { marks: [{ x: 5, y: 5, pixels: '00ff' }] });
request('locate_table_marks', { marks: [] });
request('locate_table_marks', { marks: [{ x: 5, y: 5, pixels: '7f'.repeat(625) }], search: 500 });
request('capture_table_mark', { x: 5 });
request('set_always_on_top', { value: true });
request('set_always_on_top', { value: 'yes' });

// What the bridge refuses: unknown names, missing and undecodable arguments,
// malformed lines.
request('MOVE_MOUSE', {});
request('nope', {});
request('run_walk_forward', {});
request('calculate_kelly_bet', { capital: 1000, numbersPlayed: -3, confidence: 50, chipValue: 1, safetyFactor: 0.25 });
request('calculate_kelly_bet', { capital: '1000', numbersPlayed: 3, confidence: 50, chipValue: 1, safetyFactor: 0.25 });
request('calculate_all_stats', { history: [1, 2, 256] });
request('calculate_all_stats', { history: [1, -2] });
request('calculate_all_stats', { history: 'not a list' });
request('get_bias_spins_needed', { currentSpins: 1.5 });
request('run_backtest', { config: { history: [1, 2, 3] } });
request('run_backtest', { config: [1, 2] });
raw('{"cmd":"get_bias_spins_needed","args":{"currentSpins":18446744073709551616}}');
raw('{"cmd":"get_bias_spins_needed","args":{"currentSpins":1e400}}');
raw('{"cmd":"get_bias_spins_needed","args":{"currentSpins":5,"currentSpins":6}}');
raw('{"cmd":"get_bias_spins_needed","args":[]}');
raw('{"cmd":"get_bias_spins_needed"}');
raw('{"cmd":42,"args":{}}');
raw('{"args":{}}');
raw('[1,2,3]');
raw('this is not json');
raw('{"cmd":"get_bias_spins_needed","args":{"currentSpins":5}');
raw('  {"cmd":"get_bias_spins_needed","args":{"currentSpins":-0}}  ');
raw(`{"cmd":"calculate_all_stats","args":{"history":${'['.repeat(200)}${']'.repeat(200)}}}`);
raw('{"cmd":"get_bias_spins_needed","args":{"currentSpins":5}}\r');
raw('\u001a');
raw('{"cmd":"get_bias_spins_needed","args":{"currentSpins":8}}');
raw('{"cmd":"nom_inconnu_é","args":{}}');

const text = Buffer.from(lines.join('\n') + '\n', 'utf8');
// Bytes that are not UTF-8, inside a string and outside one.
const invalid = Buffer.from([
  ...Buffer.from('{"cmd":"run_walk_forward","args":{"history":[1,2,3],"strategy":"'),
  0xc3, 0x28, 0xff,
  ...Buffer.from('"}}\n{"cmd":"nope'),
  0xfe,
  ...Buffer.from('","args":{}}\n'),
]);
process.stdout.write(Buffer.concat([text, invalid]));
