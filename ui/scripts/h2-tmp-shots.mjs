// temporary: screenshots with the journal commands answered in the test (native without a journal)
import { openScreens } from './devServer.mjs';
const { out, browser, address, close } = await openScreens();
const spins = [];
let id = 1;
const sessions = [];
async function fake(route) {
  const req = route.request();
  const body = JSON.parse(req.postData() ?? '{}');
  const { cmd, args } = body;
  if (!cmd?.startsWith('journal_')) return route.continue();
  const ok = (v) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: v }) });
  const native = async (c, a) => {
    const r = await route.fetch({ postData: JSON.stringify({ cmd: c, args: a }) });
    return JSON.parse(await r.text()).ok;
  };
  switch (cmd) {
    case 'journal_status':
      return ok({ path: '/tmp/j.sqlite3', mode: 'ok', notices: process.env.NOTICE ? [process.env.NOTICE] : [], schemaVersion: 1, spins: 0, tables: 1 });
    case 'journal_sessions':
      return ok({ sessions });
    case 'journal_read':
      return ok({ spins: spins.filter((s) => !s.withdrawn && (!args.session || s.session === args.session)).slice().reverse() });
    case 'journal_append': {
      if (!sessions.some((s) => s.session === args.session)) sessions.push({ session: args.session, table: args.table, startedAt: args.enteredAt, endedAt: null, spins: 0, summary: null });
      const s = { ...args, id: id++, sequence: id, withdrawn: false };
      spins.push(s);
      return ok({ id: s.id, sequence: s.sequence });
    }
    case 'journal_import':
      for (const n of args.spins) spins.push({ number: n, id: id++, session: args.session, source: 'import', withdrawn: false });
      return ok({ imported: args.spins.length });
    case 'journal_evidence': {
      let list = spins.filter((s) => !s.withdrawn);
      if (args.window === 'session') list = list.filter((s) => s.session === args.session);
      if (args.window === 'last') list = list.slice(-args.last);
      const nums = list.map((s) => s.number).reverse();
      const counts = new Array(37).fill(0);
      for (const n of nums) counts[n]++;
      return ok({
        table: args.table, window: args.window, spins: nums.length, counts,
        evidence: await native('bias_evidence', { spins: nums }),
        bias: await native('detect_bias_full', { spins: nums }),
        heatmap: await native('get_distance_heatmap', { history: nums })
      });
    }
    default:
      return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ error: 'Journal des spins indisponible' }) });
  }
}
const seq = (n, seed) => { let x = seed; return Array.from({ length: n }, () => { x = (x * 1103515245 + 12345) % 2147483648; return x % 37; }); };
try {
  for (const [w, h] of [[380, 520], [1000, 900]]) {
    spins.length = 0; sessions.length = 0;
    const page = await browser.newPage({ viewport: { width: w, height: h } });
    await page.route('**/__invoke', fake);
    await page.goto(address());
    await page.getByTestId('number-table').waitFor();
    const list = seq(150, 11).map((n, i) => (i % 9 < 2 ? 17 : n));
    for (const n of list) await page.locator(`[data-testid=number-table] [data-number="${n}"]`).click();
    await page.getByRole('button', { name: 'Analyse' }).click();
    await page.waitForTimeout(600);
    await page.screenshot({ path: `${out}/journal-analysis-top-${w}.png` });
    await page.getByTestId('bias-indicator').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${out}/journal-bias-${w}.png` });
    await page.getByTestId('evidence-window-last').click();
    await page.waitForTimeout(400);
    await page.getByTestId('evidence-window').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${out}/journal-window-last-${w}.png` });
    await page.getByTestId('distance-tracker').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${out}/journal-heatmap-${w}.png` });
    await page.close();
  }
  // notices at start
  process.env.NOTICE = 'Le fichier du journal était endommagé : il est gardé sous journal-endommage-2027-01-03-0812.sqlite3 et un nouveau journal commence.';
  const p = await browser.newPage({ viewport: { width: 380, height: 520 } });
  await p.route('**/__invoke', fake);
  await p.goto(address());
  await p.getByTestId('notice').waitFor();
  await p.screenshot({ path: `${out}/journal-notice-380.png` });
  await p.close();
} finally {
  await close();
}
