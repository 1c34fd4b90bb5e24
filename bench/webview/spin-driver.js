// Drives spins in a web view and times them. Run as the body of an async
// function, once per step, by the app's QUILLET_BENCH_SCRIPT instrumentation
// or by the bare host; `ARGS` is prepended by scripts/bench-spins-app.sh.
// Each call runs the next step and returns one line of JSON; "done" ends.
//   ARGS = { kind: 'app' | 'bare', scenario: 'default' | 'auto',
//            run: 'spins' | 'memory' | 'pace' | 'paint' | 'spin-ab',
//            paintCss?: string, spinCss?: string, spinQuiet?: boolean,
//            noStateSave?: boolean }
/* global ARGS */
const B = (window.__spinBench ??= { step: 0, spun: 0, seed: 0x2545f491, gapSeed: 0x9e3779b9 });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => performance.now();

// The same numbers in every host: a small linear congruential generator.
function nextNumber() {
  B.seed = (Math.imul(B.seed, 1103515245) + 12345) >>> 0;
  return (B.seed >>> 8) % 37;
}

// The pause after a spin: 4 ms plus 0 to 16 ms, the same sequence in every
// host. A fixed pause locks the clicks to one place in the display's 60 Hz
// frame clock (a page that does little then always waits about 11 ms for its
// frame, a busy one less), so the floor would measure that phase and not the
// page; spread over the frame, every host waits half a frame on average.
function nextGap() {
  B.gapSeed = (Math.imul(B.gapSeed, 1664525) + 1013904223) >>> 0;
  return 4 + (B.gapSeed >>> 24) % 17;
}

async function ready() {
  for (let i = 0; i < 600; i++) {
    if (document.querySelector('button[data-number="36"]')) {
      if (ARGS.kind === 'bare' || window.__quilletSession) return;
    }
    await sleep(50);
  }
  throw new Error('the number table never appeared');
}

// A message to the window itself is a task of its own, queued behind the
// frame's rendering (a MessageChannel would go through another process).
let afterFrame = null;
window.addEventListener('message', (e) => {
  if (e.data !== 'quillet-bench-frame' || !afterFrame) return;
  const done = afterFrame;
  afterFrame = null;
  done();
});

// A style sheet added to the page; disabling it takes its rules back.
const addSheet = (css) =>
  document.head.appendChild(Object.assign(document.createElement('style'), { textContent: css }));

// Resolves once the next frame has been rendered; `inFrame` runs in its
// animation-frame callback.
function nextFramePainted(inFrame) {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      inFrame();
      afterFrame = resolve;
      window.postMessage('quillet-bench-frame', '*');
    })
  );
}

// One spin: the click and its handler, the microtasks it queued (the
// interface's update), then the next frame. In the frame's callback the
// style and layout are forced (their time), and a task posted from it runs
// once the frame's rendering (paint) has finished.
async function spin() {
  const n = nextNumber();
  const cell = document.querySelector(`button[data-number="${n}"]`);
  const t0 = now();
  cell.click();
  await Promise.resolve();
  await Promise.resolve();
  const t1 = now();
  let tFrame = 0;
  let tLayout = 0;
  await nextFramePainted(() => {
    tFrame = now();
    void document.body.offsetHeight;
    tLayout = now();
  });
  const t2 = now();
  B.spun += 1;
  return {
    total: t2 - t0,
    script: t1 - t0,
    wait: tFrame - t1,
    style: tLayout - tFrame,
    paint: t2 - tLayout,
    // The page's own work, without the wait for the frame clock.
    work: t2 - t0 - (tFrame - t1)
  };
}

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const round = (x) => Math.round(x * 100) / 100;
const stats = (xs) => ({
  median: round(quantile(xs, 0.5)),
  mean: round(xs.reduce((a, b) => a + b, 0) / Math.max(1, xs.length)),
  p95: round(quantile(xs, 0.95))
});
function summary(samples) {
  const pick = (k) => samples.map((s) => s[k]);
  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  return {
    n: samples.length,
    median: round(quantile(pick('total'), 0.5)),
    p95: round(quantile(pick('total'), 0.95)),
    mean: round(mean(pick('total'))),
    work_median: round(quantile(pick('work'), 0.5)),
    work_mean: round(mean(pick('work'))),
    work_p95: round(quantile(pick('work'), 0.95)),
    script: round(mean(pick('script'))),
    style_layout: round(mean(pick('style'))),
    paint: round(mean(pick('paint'))),
    frame_wait: round(mean(pick('wait')))
  };
}

function setUpScenario() {
  if (ARGS.kind !== 'app') return;
  const s = window.__quilletSession;
  // The automatic SNIPER and the AI both on, stop limits out of reach so
  // that they keep playing.
  if (ARGS.scenario === 'auto' || ARGS.run === 'pace') {
    s.update((st) => {
      st.stopGain = 1e9;
      st.stopLoss = -1e9;
    });
  }
  if (ARGS.scenario !== 'auto') return;
  const index = (name) => s.state.methods.findIndex((m) => m.name === name);
  if (!s.state.methods[index('SNIPER')].enabled) s.methodOps.toggleMethod(index('SNIPER'));
  if (!s.state.autoSniper) s.sniper.toggleAutoSniper();
  const ai = index('Quillet AI');
  if (ai >= 0 && !s.state.methods[ai].enabled) s.methodOps.toggleMethod(ai);
  if (!s.state.aiAutoRefresh) s.ai.toggleAutoRefresh();
}

async function spinsUntil(count, keep) {
  const samples = [];
  while (B.spun < count) {
    const sample = await spin();
    if (keep(B.spun)) samples.push(sample);
    await sleep(nextGap());
  }
  return samples;
}

// Spins without waiting for their frames (the memory run): the page still
// renders between them, at its own pace.
async function spinsQuickly(count) {
  while (B.spun < count) {
    document.querySelector(`button[data-number="${nextNumber()}"]`).click();
    B.spun += 1;
    await sleep(B.spun % 10 === 0 ? 20 : 0);
  }
}

// The simulation's achieved period at a requested interval, over `seconds`.
async function pace(intervalMs, seconds) {
  if (ARGS.kind === 'bare') {
    // The bare page: a timer chain that appends one element per tick.
    let ticks = 0;
    let running = true;
    const tick = () => {
      if (!running) return;
      document.querySelector(`button[data-number="${nextNumber()}"]`).click();
      ticks += 1;
      setTimeout(tick, intervalMs);
    };
    setTimeout(tick, intervalMs);
    await sleep(500);
    const c0 = ticks;
    const t0 = now();
    await sleep(seconds * 1000);
    const period = (now() - t0) / (ticks - c0);
    running = false;
    return period;
  }
  const s = window.__quilletSession;
  const sim = s.simulation;
  const open = [...document.querySelectorAll('button')].find(
    (b) => b.getAttribute('aria-label') === 'Mode Simulation' || b.title === 'Mode Simulation'
  );
  open.click();
  await sleep(200);
  sim.setIntervalMs(intervalMs);
  sim.setTarget(10000);
  await sleep(50);
  document.querySelector('[data-testid="sim-start"]').click();
  await sleep(500);
  const c0 = sim.state.simCount;
  const t0 = now();
  await sleep(seconds * 1000);
  const period = (now() - t0) / (sim.state.simCount - c0);
  const running = sim.state.simRunning;
  // What the panel tells the player when the pace falls short.
  B.paceShown ??= {};
  B.paceShown[intervalMs] = document.querySelector('[data-testid="sim-pace"]')?.textContent ?? null;
  sim.stopSimulation();
  document.querySelector('[data-testid="sim-start"]');
  await sleep(200);
  return running ? period : -1;
}

// The cost of repainting the whole window, with and without an extra style
// sheet (ARGS.paintCss; by default one that hides the page, which leaves what
// a repaint of that area costs whatever is drawn). When more than ten areas
// change in one frame, or they cover more than a quarter of their bounding
// box, WebKit without a GPU repaints that box, and a spin changes areas from
// the top of the window to its bottom: this is the part of a spin that the
// look decides. Twelve invisible dots spread over the window change colour
// each frame; the two styles alternate by blocks of ten frames, so that a
// drift of the machine's speed touches both alike.
async function paintCost() {
  addSheet(
    '.bench-dot{position:fixed;width:2px;height:2px;z-index:9999;pointer-events:none;' +
      'background:rgba(0,0,0,0)} html.bench-repaint .bench-dot{background:rgba(1,0,0,0)}'
  );
  for (let i = 0; i < 12; i++) {
    const dot = document.createElement('div');
    dot.className = 'bench-dot';
    dot.style.left = `${((i % 4) * (innerWidth - 2)) / 3}px`;
    dot.style.top = `${(Math.floor(i / 4) * (innerHeight - 2)) / 2}px`;
    document.body.append(dot);
  }
  const extra = addSheet(ARGS.paintCss ?? 'body > :not(.bench-dot){visibility:hidden!important}');
  const times = { built: [], extra: [] };
  for (let block = 0; block < 60; block++) {
    const which = block % 2 ? 'extra' : 'built';
    extra.disabled = which === 'built';
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await sleep(20);
    for (let k = 0; k < 10; k++) {
      document.documentElement.classList.toggle('bench-repaint');
      let tFrame = 0;
      await nextFramePainted(() => (tFrame = now()));
      times[which].push(now() - tFrame);
      await sleep(nextGap());
    }
  }
  return { built: stats(times.built), extra: stats(times.extra) };
}

// A change weighed on real spins (the spin-ab part): after a warm-up of 500
// spins, blocks of ten spins alternate as built and changed, so that a
// drift of the machine's speed touches both alike. The change is a style
// sheet (ARGS.spinCss) and, with ARGS.spinQuiet, a console that drops its
// lines. Run to run, the page's work per spin moves by 1 to 2 ms on a busy
// machine; within one run, with a sheet that changes nothing, the two sides'
// mean work differed by up to 0.6 ms (three runs): less than that is noise.
async function spinAbCost() {
  await spinsUntil(500, () => false);
  const sheet = addSheet(ARGS.spinCss ?? '');
  const kept = { ...console };
  const quiet = () => {};
  const samples = { built: [], changed: [] };
  for (let block = 0; block < 60; block++) {
    const which = block % 2 ? 'changed' : 'built';
    sheet.disabled = which === 'built';
    if (ARGS.spinQuiet)
      for (const k of ['log', 'info', 'warn', 'debug'])
        console[k] = which === 'built' ? kept[k] : quiet;
    await sleep(30);
    samples[which].push(...(await spinsUntil(B.spun + 10, () => true)));
  }
  Object.assign(console, kept);
  sheet.remove();
  return { built: summary(samples.built), changed: summary(samples.changed) };
}

async function step() {
  if (!B.ready) {
    B.ready = true;
    await ready();
    // By hand: what a spin costs without the stored record's write (a style
    // sheet or a quiet console are weighed on real spins by spin-ab).
    if (ARGS.noStateSave) {
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (k, v) {
        if (k !== 'halvex_state') setItem.call(this, k, v);
      };
    }
    setUpScenario();
    await sleep(500);
    if (ARGS.run === 'spins') return JSON.stringify({ ready: true });
  }
  B.step += 1;
  if (ARGS.run === 'spins') {
    // One step per window of spins (the caller reads the processes' CPU time
    // between steps): warm-up steps return only their bounds.
    const total = ARGS.spins ?? 2050;
    const bounds = [0, 50, 499, 550, 1999, 2050].filter((b) => b < total).concat(total);
    const i = B.step - 1;
    if (i + 1 >= bounds.length) return 'done';
    const [from, to] = [bounds[i], bounds[i + 1]];
    const samples = await spinsUntil(to, () => true);
    const measured = i % 2 === 0 || to === total;
    return JSON.stringify({
      kind: ARGS.kind,
      scenario: ARGS.scenario,
      from: from + 1,
      to,
      ...(measured ? summary(samples) : {})
    });
  }
  if (ARGS.run === 'memory') {
    // Pauses after 1,000 and 5,000 spins for the caller to read the memory,
    // then times the stored record's save.
    if (B.step === 1) {
      await spinsQuickly(1000);
      await sleep(1500);
      return JSON.stringify({ mark: 1000 });
    }
    if (B.step === 2) {
      await sleep(2000);
      await spinsQuickly(5000);
      await sleep(1500);
      return JSON.stringify({ mark: 5000 });
    }
    if (B.step === 3) {
      await sleep(2000);
      if (ARGS.kind !== 'app') return 'done';
      // The save each spin runs, timed where the session calls it; then the
      // write left for later (the SNIPER's session), which runs at most once a second.
      const s = window.__quilletSession;
      const p = s.persistence;
      const times = [];
      const flushes = [];
      s.setPersistence({
        saveState: () => {
          const t0 = now();
          p.saveState();
          times.push(now() - t0);
        }
      });
      for (let i = 0; i < 200; i++) {
        s.onNumber(nextNumber());
        await sleep(0);
        if (i % 2 === 1) {
          const t0 = now();
          p.flush();
          flushes.push(now() - t0);
        }
      }
      s.setPersistence({ saveState: p.saveState });
      // The stored record: the head and the parts it names.
      const head = localStorage.getItem('halvex_state') ?? '';
      let size = head.length;
      const parts = JSON.parse(head || '{}').parts ?? {};
      for (const [name, slot] of Object.entries(parts))
        size += (localStorage.getItem(`halvex_state_part_${name}_${slot}`) ?? '').length;
      const save = stats(times);
      const later = stats(flushes);
      return JSON.stringify({
        save_ms_median: save.median,
        save_ms_mean: save.mean,
        save_ms_p95: save.p95,
        later_ms_median: later.median,
        later_ms_p95: later.p95,
        record_chars: size,
        head_chars: head.length
      });
    }
    return 'done';
  }
  if (ARGS.run === 'paint') {
    if (B.step > 1) return 'done';
    await spinsUntil(60, () => false);
    await sleep(1000);
    return JSON.stringify({
      kind: ARGS.kind,
      whole_window_ms: await paintCost()
    });
  }
  if (ARGS.run === 'spin-ab') {
    if (B.step > 1) return 'done';
    return JSON.stringify({ kind: ARGS.kind, scenario: ARGS.scenario, ...(await spinAbCost()) });
  }
  if (ARGS.run === 'pace') {
    if (B.step > 1) return 'done';
    const out = {};
    for (const ms of [10, 50, 100]) out[ms] = round(await pace(ms, ms === 100 ? 4 : 3));
    return JSON.stringify({
      kind: ARGS.kind,
      requested_to_achieved_ms: out,
      shown: B.paceShown ?? {}
    });
  }
  return 'done';
}

return await step();
