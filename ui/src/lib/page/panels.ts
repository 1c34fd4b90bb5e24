// The main screen's panels: one open at a time, each with its title.

export type PanelId =
  'start' | 'simulation' | 'analysis' | 'stats' | 'archive' | 'bankroll' | 'losses' | 'alerts';

export const PANEL_TITLES: Record<PanelId, string> = {
  start: 'Démarrer une partie',
  simulation: 'Mode Simulation',
  analysis: 'Analyse',
  stats: 'Stats : ',
  archive: '📜 Historique Sessions',
  bankroll: 'Gestion Bankroll',
  losses: '⚙️ Gestion des Pertes',
  alerts: 'Alertes'
};

/** The title of a panel: the alerts count theirs, the statistics name their method. */
export function panelTitle(id: PanelId, alerts: number, statsMethod: string | null): string {
  if (id === 'alerts') return `Alertes (${alerts})`;
  if (id === 'stats') return `${PANEL_TITLES.stats}${statsMethod}`;
  return PANEL_TITLES[id];
}
