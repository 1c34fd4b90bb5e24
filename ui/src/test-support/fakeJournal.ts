// An in-memory spin journal that answers the journal commands as the native
// one does (same records, same errors), for tests of the interface half. Its
// evidence is a plain chi-square over the window's counts: enough for the
// verdicts the page shows, not the native statistics.
import type { JsonNative } from '$lib/session/env';
import type {
  BiasEvidence,
  BiasLevel,
  DistanceHeatmapData,
  FullBiasAnalysis,
  JournalEvidence,
  JournalSession,
  JournalSpin
} from '$lib/records';
import { signedWheelDistance } from '$lib/wheel';

export interface FakeJournal {
  /** Answers the journal commands; anything else goes to `rest`. */
  native: JsonNative;
  spins: JournalSpin[];
  sessions: JournalSession[];
  /** Calls answered so far, in order. */
  calls: { cmd: string; args: Record<string, unknown> }[];
  /** While set, writes fail with this text (a full disk, a read-only folder). */
  failWrites: string | null;
  /** While set, appends are made but answered with this error (a reply lost as the page closes). */
  loseReplies: string | null;
  /** What `journal_status` reports. */
  notices: string[];
  exported: { rows: number; path: string }[];
}

function heatmapOf(oldestFirst: number[]): DistanceHeatmapData {
  const counts = new Array<number>(37).fill(0);
  const d: number[] = [];
  for (let i = 1; i < oldestFirst.length; i++) {
    const x = signedWheelDistance(oldestFirst[i - 1], oldestFirst[i]);
    counts[x + 18]++;
    d.push(x);
  }
  const avg = d.length ? d.reduce((a, b) => a + b, 0) / d.length : 0;
  const std = d.length ? Math.sqrt(d.reduce((a, b) => a + (b - avg) ** 2, 0) / d.length) : 0;
  const hot = counts
    .map((c, i) => ({ c, i }))
    .sort((a, b) => b.c - a.c || a.i - b.i)
    .slice(0, 3)
    .filter((x) => x.c > 0)
    .map((x) => x.i - 18);
  return {
    distance_counts: counts,
    total_spins: Math.max(0, oldestFirst.length - 1),
    hot_distances: hot,
    avg_distance: avg,
    std_dev: std
  };
}

function biasOf(counts: number[]): { bias: FullBiasAnalysis; evidence: BiasEvidence } {
  const n = counts.reduce((a, b) => a + b, 0);
  const e = n / 37;
  let chi = 0;
  const flagged: FullBiasAnalysis['chi_square']['biased_numbers'] = [];
  if (n >= 100) {
    counts.forEach((o, number) => {
      const term = (o - e) ** 2 / e;
      chi += term;
      if (term > 3.841)
        flagged.push({
          number,
          observed: o,
          expected: Math.round(e * 100) / 100,
          deviation_percent: Math.round(((o - e) / e) * 10000) / 100,
          direction: o > e ? 'Hot' : 'Cold',
          contribution: Math.round(term * 100) / 100
        });
    });
  }
  chi = Math.round(chi * 100) / 100;
  const level: BiasLevel =
    n < 100
      ? 'InsufficientData'
      : chi > 67.985
        ? 'Strong'
        : chi > 58.619
          ? 'Moderate'
          : chi > 50.998
            ? 'Weak'
            : 'None';
  flagged.sort((a, b) => Math.abs(b.deviation_percent) - Math.abs(a.deviation_percent));
  const hot = flagged.filter((b) => b.direction === 'Hot').map((b) => b.number);
  const summary =
    level === 'InsufficientData'
      ? `⏳ COLLECTE EN COURS: ${n}/100 spins\nDonnées insuffisantes. Il manque ${100 - n} spins pour une analyse fiable (${n}/100).`
      : `BIAIS ${level.toUpperCase()} - ${n} spins analysés\nChi²: ${chi} (seuil 95%: 50.998)`;
  const bias: FullBiasAnalysis = {
    chi_square: {
      chi_square_value: chi,
      degrees_of_freedom: 36,
      bias_level: level,
      biased_numbers: flagged,
      total_spins: n,
      recommendation: {
        action: level === 'InsufficientData' ? 'Wait' : 'DontPlay',
        confidence: 0,
        suggested_numbers: hot.slice(0, 13),
        message: '',
        kelly_multiplier: 0
      }
    },
    ks_sector: {
      ks_statistic: 0,
      critical_value: 0,
      has_sector_bias: false,
      dominant_sector: null,
      peak_wheel_position: 0,
      message: ''
    },
    overall_bias: level,
    suggested_numbers: hot,
    playable: level === 'Weak' || level === 'Moderate' || level === 'Strong',
    summary
  };
  const evidence: BiasEvidence = {
    total_spins: n,
    valid_spins: n,
    sufficient_data: n >= 100,
    chi_square: n >= 100 ? chi : 0,
    degrees_of_freedom: 36,
    chi_square_p_value: n >= 100 && chi > 67.985 ? 0 : n >= 100 ? 0.5 : 0,
    numbers: [],
    significant_numbers: n >= 100 ? hot : [],
    kuiper_v: 0,
    kuiper_p_value: 0,
    spins_for_detection: 1282,
    message: ''
  };
  return { bias, evidence };
}

export function fakeJournal(
  rest: JsonNative = () => Promise.reject('command not found')
): FakeJournal {
  const fake: FakeJournal = {
    native: async () => null,
    spins: [],
    sessions: [],
    calls: [],
    failWrites: null,
    loseReplies: null,
    notices: [],
    exported: []
  };
  let nextId = 1;
  const seq = new Map<string, number>();
  const write = () => {
    if (fake.failWrites !== null) throw fake.failWrites;
  };
  const sessionRow = (table: string, session: string, at: number) => {
    if (!fake.sessions.some((x) => x.session === session))
      fake.sessions.push({ session, table, startedAt: at, endedAt: null, spins: 0, summary: null });
  };
  const add = (table: string, number: number, source: string, at: number, session: string) => {
    const sequence = (seq.get(table) ?? 0) + 1;
    seq.set(table, sequence);
    sessionRow(table, session, at);
    const spin: JournalSpin = {
      id: nextId++,
      table,
      sequence,
      number,
      enteredAt: at,
      source: source as JournalSpin['source'],
      session,
      stake: null,
      net: null,
      result: null,
      withdrawn: false
    };
    fake.spins.push(spin);
    const row = fake.sessions.find((x) => x.session === session);
    if (row) row.spins += 1;
    return spin;
  };
  const live = (table: string) => fake.spins.filter((x) => x.table === table && !x.withdrawn);

  fake.native = async (cmd, a) => {
    if (!cmd.startsWith('journal_')) return rest(cmd, a);
    fake.calls.push({ cmd, args: a });
    const table = String(a.table ?? 'Table principale');
    switch (cmd) {
      case 'journal_status':
        return {
          path: '/tmp/fake/journal.sqlite3',
          mode: 'ok',
          notices: fake.notices,
          schemaVersion: 1,
          spins: fake.spins.length,
          tables: new Set(fake.spins.map((x) => x.table)).size
        };
      case 'journal_append': {
        write();
        const s = add(
          table,
          Number(a.number),
          String(a.source),
          Number(a.enteredAt),
          String(a.session)
        );
        if (fake.loseReplies !== null) throw fake.loseReplies;
        return { id: s.id, sequence: s.sequence };
      }
      case 'journal_book': {
        write();
        const s = fake.spins.find((x) => x.id === a.id);
        if (!s) throw `spin inconnu: ${String(a.id)}`;
        s.stake = Number(a.stake);
        s.net = Number(a.net);
        s.result = String(a.result);
        return { id: s.id };
      }
      case 'journal_withdraw': {
        write();
        const s = fake.spins.find((x) => x.id === a.id);
        if (!s) throw `spin inconnu: ${String(a.id)}`;
        s.withdrawn = true;
        return { id: s.id };
      }
      case 'journal_read': {
        let list = fake.spins.filter(
          (x) =>
            x.table === table &&
            (a.includeWithdrawn === true || !x.withdrawn) &&
            (a.session === undefined || x.session === a.session)
        );
        list = list.slice().reverse();
        if (typeof a.newest === 'number') list = list.slice(0, a.newest);
        return { spins: list.map((x) => ({ ...x })) };
      }
      case 'journal_evidence': {
        let list = live(table);
        if (a.window === 'session') list = list.filter((x) => x.session === a.session);
        if (a.window === 'last') list = list.slice(-Number(a.last));
        if (a.window === 'since') list = list.filter((x) => x.enteredAt >= Number(a.since));
        const counts = new Array<number>(37).fill(0);
        for (const x of list) counts[x.number]++;
        const { bias, evidence } = biasOf(counts);
        const out: JournalEvidence = {
          table,
          window: a.window as JournalEvidence['window'],
          spins: list.length,
          counts,
          evidence,
          bias,
          heatmap: heatmapOf(list.map((x) => x.number))
        };
        return out;
      }
      case 'journal_import': {
        write();
        const spins = a.spins as number[];
        for (const n of spins) add(table, n, 'import', Number(a.enteredAt), String(a.session));
        return { imported: spins.length };
      }
      case 'journal_export': {
        const rows = fake.spins.filter((x) => !x.withdrawn).length;
        const path = '/tmp/fake/quillet_journal.csv';
        fake.exported.push({ rows, path });
        return { path, rows };
      }
      case 'journal_sessions':
        return {
          sessions: fake.sessions
            .filter((x) => a.table === undefined || x.table === a.table)
            .map((x) => ({ ...x }))
        };
      case 'journal_session_close': {
        write();
        const row = fake.sessions.find((x) => x.session === a.session);
        if (!row) throw `session inconnue: ${String(a.session)}`;
        row.endedAt = Number(a.endedAt);
        row.summary = a.summary as Record<string, unknown>;
        return { session: row.session };
      }
      default:
        throw `Journal des spins indisponible`;
    }
  };
  return fake;
}
