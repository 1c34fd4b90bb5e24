import { describe, expect, it, vi } from 'vitest';
import { testEnv } from '$test/sessionEnv';
import {
  openSettingsStats,
  PROFILE_SAVED,
  saveProfile,
  signInWithPassword,
  type SettingsStatsState
} from './settings';
import { RemoteError, type DocData, type RemoteDoc, type RemotePort } from './port';

/** Just enough of a remote store for the settings reads, with scripted answers. */
function fakePort(answers: {
  sessions?: () => Promise<RemoteDoc[]>;
  state?: () => Promise<DocData | null>;
  set?: (path: string, data: DocData, options?: { merge?: boolean }) => Promise<void>;
  signIn?: () => Promise<never>;
}) {
  let entriesListener: ((docs: RemoteDoc[]) => void) | null = null;
  const unwatch = vi.fn();
  const calls: string[] = [];
  const port: RemotePort = {
    identity: {
      current: () => null,
      onChange: () => () => {},
      signIn: (email) => {
        calls.push(`signIn ${email}`);
        return answers.signIn
          ? answers.signIn()
          : Promise.resolve({ uid: 'u1', email, displayName: null });
      },
      signOut: () => Promise.resolve(),
      updateDisplayName: (name) => {
        calls.push(`updateDisplayName ${name}`);
        return Promise.resolve();
      }
    },
    documents: {
      get: (path) => {
        calls.push(`get ${path}`);
        return answers.state ? answers.state() : Promise.resolve(null);
      },
      set: (path, data, options) => {
        calls.push(`set ${path} ${JSON.stringify(data)} ${JSON.stringify(options)}`);
        return answers.set ? answers.set(path, data, options) : Promise.resolve();
      },
      add: () => Promise.reject(new Error('unused')),
      query: (path, q) => {
        calls.push(`query ${path} ${JSON.stringify(q)}`);
        return answers.sessions ? answers.sessions() : Promise.resolve([]);
      },
      commit: () => Promise.reject(new Error('unused')),
      watchDoc: () => () => {},
      watchCollection: (path, q, onDocs) => {
        calls.push(`watch ${path} ${JSON.stringify(q)}`);
        entriesListener = onDocs;
        return unwatch;
      },
      serverTime: () => ({ serverTime: true })
    },
    functions: { call: () => Promise.resolve(null) }
  };
  return { port, calls, unwatch, entries: (docs: RemoteDoc[]) => entriesListener?.(docs) };
}

const user = { uid: 'u1', email: 'joueur@example.org', displayName: 'Ancien' };

describe('profile', () => {
  it('merges the display name into the user document and the identity', async () => {
    const env = testEnv();
    const { port, calls } = fakePort({});
    expect(await saveProfile(port, user, '  Léa ', env.logger)).toEqual({
      ok: true,
      message: PROFILE_SAVED
    });
    expect(calls).toEqual([
      'set users/u1 {"displayName":"Léa"} {"merge":true}',
      'updateDisplayName Léa'
    ]);
  });

  it('shows and logs the error of a refused save', async () => {
    const env = testEnv();
    const { port, calls } = fakePort({
      set: () =>
        Promise.reject(new RemoteError('permission-denied', 'Missing or insufficient permissions.'))
    });
    expect(await saveProfile(port, user, 'Léa', env.logger)).toEqual({
      ok: false,
      message: 'Missing or insufficient permissions.'
    });
    expect(calls).not.toContain('updateDisplayName Léa');
    expect(env.lines.some((l) => l.startsWith('[Settings] Profile save error:'))).toBe(true);
  });
});

describe('sign-in', () => {
  it.each([
    ['auth/invalid-credential', 'Email ou mot de passe incorrect'],
    ['auth/wrong-password', 'Email ou mot de passe incorrect'],
    ['auth/invalid-email', 'Adresse email invalide'],
    ['auth/too-many-requests', 'Trop de tentatives, réessayez plus tard'],
    ['unavailable', 'Connexion impossible, vérifiez votre réseau'],
    ['weird', 'Connexion impossible (weird)']
  ])('%s gives "%s" and never logs the password', async (code, text) => {
    const env = testEnv();
    const { port } = fakePort({
      signIn: () => Promise.reject(new RemoteError(code, `refused secret-pw`))
    });
    expect(await signInWithPassword(port, 'a@b.c', 'secret-pw', env.logger)).toBe(text);
    expect(env.lines.join('\n')).not.toContain('secret-pw');
  });

  it('asks for both fields before calling the service', async () => {
    const env = testEnv();
    const { port, calls } = fakePort({});
    expect(await signInWithPassword(port, ' ', 'x', env.logger)).toBe(
      'Saisissez votre email et votre mot de passe'
    );
    expect(await signInWithPassword(port, 'a@b.c', '', env.logger)).toBe(
      'Saisissez votre email et votre mot de passe'
    );
    expect(calls).toEqual([]);
    expect(await signInWithPassword(port, ' a@b.c ', 'pw', env.logger)).toBeNull();
    expect(calls).toEqual(['signIn a@b.c']);
  });
});

describe('statistics reads', () => {
  const sessions: RemoteDoc[] = [
    { id: 's2', data: { createdAt: new Date(2026, 11, 15, 10), profit: 4 } },
    { id: 's1', data: { createdAt: new Date(2026, 11, 14, 10), pnl: -2 } }
  ];

  it('shows the live entries until the session history replaces them', async () => {
    const env = testEnv();
    let release: (docs: RemoteDoc[]) => void = () => {};
    const f = fakePort({
      sessions: () => new Promise((ok) => (release = ok)),
      state: () => Promise.resolve({ capitalOrigin: 300 })
    });
    const states: SettingsStatsState[] = [];
    const stats = openSettingsStats(f.port, 'u1', env, (s) => states.push(s));
    expect(f.calls).toContain(
      'watch users/u1/pnl_entries {"orderBy":{"field":"ts","direction":"asc"},"limit":500}'
    );
    expect(f.calls).toContain(
      'query users/u1/sessions {"orderBy":{"field":"createdAt","direction":"desc"}}'
    );

    f.entries([{ id: 'e', data: { ts: 1, value: 2 } }]);
    expect(states.at(-1)).toMatchObject({ fromSessions: false, loaded: false });
    expect(states.at(-1)!.points.map((p) => p.value)).toEqual([2]);

    release(sessions);
    await vi.waitFor(() => expect(states.at(-1)!.loaded).toBe(true));
    const last = states.at(-1)!;
    expect(last.points.map((p) => p.value)).toEqual([-2, 4]);
    expect(last.currentState).toEqual({ capitalOrigin: 300 });
    expect(f.calls).toContain('get users/u1/gameData/currentState');
    expect(env.lines).toContain('[Settings] Stats loaded from sessions: 2');

    // A later entry no longer replaces the session points.
    f.entries([{ id: 'e2', data: { ts: 2, value: 9 } }]);
    expect(states.at(-1)!.points.map((p) => p.value)).toEqual([-2, 4]);

    stats.close();
    expect(f.unwatch).toHaveBeenCalledOnce();
  });

  it('logs a failed read and reports it without points', async () => {
    const env = testEnv();
    const f = fakePort({
      sessions: () => Promise.reject(new RemoteError('unavailable', 'offline'))
    });
    const states: SettingsStatsState[] = [];
    openSettingsStats(f.port, 'u1', env, (s) => states.push(s));
    await vi.waitFor(() => expect(states.at(-1)?.loaded).toBe(true));
    expect(states.at(-1)).toMatchObject({ error: 'offline', points: [], fromSessions: false });
    expect(env.lines).toContain('[Settings] Stats load error: offline');
  });

  it('ignores answers that arrive after the screen closed', async () => {
    const env = testEnv();
    let release: (docs: RemoteDoc[]) => void = () => {};
    const f = fakePort({ sessions: () => new Promise((ok) => (release = ok)) });
    const onChange = vi.fn();
    openSettingsStats(f.port, 'u1', env, onChange).close();
    release(sessions);
    await new Promise((r) => setTimeout(r, 0));
    expect(onChange).not.toHaveBeenCalled();
  });
});
