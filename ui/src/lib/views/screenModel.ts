// The main screen's model: every view the page shows, rebuilt from the live
// session after each change it reports (and from the simulation after each of
// its changes). A part whose content did not change keeps its previous object,
// so the components that show it have nothing to redo. The SNIPER and AI cards
// are read on first use of each model (only while their tab is shown).
import type { SessionState } from '$lib/session/flow';
import type { SniperState } from '$lib/engine/sniper/state';
import type { AiState } from '$lib/engine/ai/ai';
import type { SimulationFigures, SimulationState } from '$lib/engine/simulation';
import { screenView, type ScreenView } from './mainView';
import {
  suggestionCache,
  suiveuseView,
  variantView,
  type SuiveuseView,
  type VariantView
} from './methodsView';
import { sniperCardView, type SniperCardView } from './sniperView';
import { aiCardView, type AiCardView } from './aiView';
import { bankrollView, createAlertTracker, type BankrollView } from './stakingView';

export interface MethodsScreen {
  suiveuse: SuiveuseView;
  variant: VariantView;
  suggestion: number;
}

export interface ScreenModel {
  /** Header, table, history, statistics and the method list. */
  readonly main: ScreenView;
  /** Suiveuse panel, variant row and the "+💤" suggestion. */
  readonly methods: MethodsScreen;
  /** Bankroll, alerts, floating widget and stake suggestion. */
  readonly bank: BankrollView;
  /** Simulation panel. */
  readonly simState: SimulationState;
  readonly simFigures: SimulationFigures;
  /** The SNIPER card; read on first use. */
  readonly sniper: SniperCardView;
  /** The "IA" card; read on first use. */
  readonly ai: AiCardView;
}

/** What the model reads: the live session and its engines. */
export interface ScreenSources {
  readonly state: SessionState;
  subscribe(run: (state: SessionState) => void): () => void;
  readonly sniper: { readonly state: SniperState };
  readonly ai: { readonly state: AiState };
  readonly methodOps: { suggestFollowNumber(): number };
  readonly simulation: {
    readonly state: SimulationState;
    subscribe(run: (sim: SimulationState) => void): () => void;
    figures(): SimulationFigures;
  };
}

/** Structural equality of plain view data (numbers, texts, lists, records). */
export function sameView(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const bb = b as unknown[];
    return a.length === bb.length && a.every((x, i) => sameView(x, bb[i]));
  }
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  return ka.every((k) => Object.hasOwn(rb, k) && sameView(ra[k], rb[k]));
}

/** `next`, or `prev` when it holds the same content. */
const kept = <T>(prev: T | undefined, next: T): T =>
  prev !== undefined && sameView(prev, next) ? prev : next;

export interface ScreenModelSource {
  /** The model as of the last change. */
  readonly current: ScreenModel;
  /** Called with the current model at once and with a new one after every change. */
  subscribe(run: (model: ScreenModel) => void): () => void;
}

export function createScreenModel(src: ScreenSources): ScreenModelSource {
  const suggest = suggestionCache(() => src.methodOps.suggestFollowNumber());
  const alertsOf = createAlertTracker();

  function build(s: SessionState, prev: ScreenModel | undefined, session: boolean): ScreenModel {
    const main = session || !prev ? screenView(s) : prev.main;
    const methods: MethodsScreen =
      session || !prev
        ? kept(prev?.methods, {
            suiveuse: suiveuseView(s),
            variant: variantView(s),
            suggestion: suggest(s)
          })
        : prev.methods;
    const bank = session || !prev ? kept(prev?.bank, bankrollView(s, alertsOf(s))) : prev.bank;
    const simState = { ...src.simulation.state };
    const simFigures = kept(prev?.simFigures, src.simulation.figures());
    let sniper: SniperCardView | null = null;
    let ai: AiCardView | null = null;
    return {
      main,
      methods,
      bank,
      simState: prev && sameView(prev.simState, simState) ? prev.simState : simState,
      simFigures,
      get sniper() {
        return (sniper ??= sniperCardView(src.sniper.state, src.state));
      },
      get ai() {
        return (ai ??= aiCardView(src.ai.state, src.state));
      }
    };
  }

  let current = build(src.state, undefined, true);
  const runs = new Set<(model: ScreenModel) => void>();
  let stopSources: (() => void)[] = [];

  function emit(session: boolean): void {
    current = build(src.state, current, session);
    for (const run of [...runs]) run(current);
  }

  return {
    get current() {
      return current;
    },
    subscribe(run) {
      if (runs.size === 0) {
        let first = true;
        stopSources = [
          // The session calls at once on subscribing: the model is already built.
          src.subscribe(() => {
            if (first) first = false;
            else emit(true);
          }),
          src.simulation.subscribe(() => emit(false))
        ];
      }
      runs.add(run);
      run(current);
      return () => {
        runs.delete(run);
        if (runs.size === 0) {
          for (const stop of stopSources) stop();
          stopSources = [];
        }
      };
    }
  };
}
