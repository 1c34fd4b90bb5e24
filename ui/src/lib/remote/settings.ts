// What the settings screen reads from and writes to the remote store for the
// signed-in player: the profile, the statistics sources (live profit-and-loss
// entries, then the session history, which replaces them) and the current
// state the daily objectives take their capital from. Every failure is logged
// and shown; nothing here touches local session data.

import type { Logger } from '$lib/session/env';
import {
  RemoteError,
  type DocData,
  type RemoteDoc,
  type RemotePort,
  type RemoteUser
} from './port';
import { pnlEntryPoints, sessionPoints, type ChartPoint } from './stats';

export const PROFILE_SAVED = 'Profil mis à jour avec succès';

function errorText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  return String(error);
}

/**
 * Stores the display name: merged into users/{uid}, then set on the identity
 * so that the name shown next time is the one saved.
 */
export async function saveProfile(
  port: RemotePort,
  user: RemoteUser,
  displayName: string,
  logger: Logger
): Promise<{ ok: boolean; message: string }> {
  const name = displayName.trim();
  try {
    await port.documents.set(`users/${user.uid}`, { displayName: name }, { merge: true });
    await port.identity.updateDisplayName(name);
    return { ok: true, message: PROFILE_SAVED };
  } catch (error) {
    logger.error('[Settings] Profile save error:', errorText(error));
    return { ok: false, message: errorText(error) };
  }
}

function errorCode(error: unknown): string {
  if (error instanceof RemoteError) return error.code;
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === 'string' ? code : '';
}

/** French text for a refused sign-in. The password is never part of it. */
export function signInErrorText(error: unknown): string {
  const code = errorCode(error);
  if (/invalid-credential|wrong-password|user-not-found|invalid-login/.test(code))
    return 'Email ou mot de passe incorrect';
  if (/invalid-email/.test(code)) return 'Adresse email invalide';
  if (/too-many-requests/.test(code)) return 'Trop de tentatives, réessayez plus tard';
  if (/network|unavailable/.test(code)) return 'Connexion impossible, vérifiez votre réseau';
  if (/user-disabled/.test(code)) return 'Ce compte est désactivé';
  return `Connexion impossible (${code || 'erreur inconnue'})`;
}

/** Signs in; resolves with null on success or with the French error text. */
export async function signInWithPassword(
  port: RemotePort,
  email: string,
  password: string,
  logger: Logger
): Promise<string | null> {
  if (email.trim() === '' || password === '') return 'Saisissez votre email et votre mot de passe';
  try {
    await port.identity.signIn(email.trim(), password);
    return null;
  } catch (error) {
    // Only the code: neither the password nor the service's full text is logged.
    logger.warn(
      '[Settings] Sign-in refused:',
      error instanceof RemoteError ? error.code : 'unknown'
    );
    return signInErrorText(error);
  }
}

export interface SettingsStatsState {
  points: ChartPoint[];
  /** The points come from the session history (true) or from the live entries. */
  fromSessions: boolean;
  /** Session records as read, newest first. */
  sessions: RemoteDoc[];
  /** users/{uid}/gameData/currentState, when read. */
  currentState: DocData | null;
  /** The session history and the current state have been read. */
  loaded: boolean;
  error: string | null;
}

export const PNL_ENTRIES_LIMIT = 500;

/**
 * Starts the statistics reads for `uid`: the live entries query at once, then
 * the session history and the current state once. `onChange` gets each new
 * state; `close` removes the listener and ignores answers still under way.
 */
export function openSettingsStats(
  port: RemotePort,
  uid: string,
  env: { now(): number; logger: Logger },
  onChange: (state: SettingsStatsState) => void
): { close(): void } {
  let closed = false;
  let state: SettingsStatsState = {
    points: [],
    fromSessions: false,
    sessions: [],
    currentState: null,
    loaded: false,
    error: null
  };
  const publish = (next: Partial<SettingsStatsState>) => {
    if (closed) return;
    state = { ...state, ...next };
    onChange(state);
  };

  let unwatch: () => void = () => {};
  try {
    unwatch = port.documents.watchCollection(
      `users/${uid}/pnl_entries`,
      { orderBy: { field: 'ts', direction: 'asc' }, limit: PNL_ENTRIES_LIMIT },
      (docs) => {
        // The session history, once read, is the chart's source.
        if (!state.fromSessions) publish({ points: pnlEntryPoints(docs, env.now()) });
      },
      (error) => env.logger.error('[Settings] Stats load error:', error.code, error.message)
    );
  } catch (error) {
    env.logger.error('[Settings] Stats load error:', errorText(error));
  }

  void (async () => {
    try {
      const sessions = await port.documents.query(`users/${uid}/sessions`, {
        orderBy: { field: 'createdAt', direction: 'desc' }
      });
      if (closed) return;
      publish({ sessions, points: sessionPoints(sessions, env.now()), fromSessions: true });
      env.logger.log('[Settings] Stats loaded from sessions:', sessions.length);
      const currentState = await port.documents.get(`users/${uid}/gameData/currentState`);
      publish({ currentState, loaded: true });
    } catch (error) {
      env.logger.error('[Settings] Stats load error:', errorText(error));
      publish({ error: errorText(error), loaded: true });
    }
  })();

  return {
    close() {
      closed = true;
      unwatch();
    }
  };
}
