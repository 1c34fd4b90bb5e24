import { describe, expect, it } from 'vitest';
import { testEnv } from '$test/sessionEnv';
import { readRemoteConfig, resolveRemote } from './index';
import type { MemoryRemote } from './memory';

const FULL = {
  api_key: 'k',
  auth_domain: 'p.example.test',
  project_id: 'p',
  storage_bucket: 'b',
  messaging_sender_id: '1',
  app_id: 'a'
};

describe('the remote configuration', () => {
  it.each([
    ['absent', undefined, 'none'],
    [
      'all empty',
      {
        ...FULL,
        api_key: '',
        auth_domain: '',
        project_id: '',
        storage_bucket: '',
        messaging_sender_id: '',
        app_id: ' '
      },
      'none'
    ],
    ['complete', FULL, 'firebase'],
    ['without its key', { ...FULL, api_key: '' }, 'incomplete']
  ])('%s', (_, raw, kind) => {
    expect(readRemoteConfig(raw).kind).toBe(kind);
  });

  it('no configuration: the layer is off with one log line, and nothing is loaded', () => {
    const env = testEnv();
    expect(resolveRemote({}, {}, env.logger)).toBeNull();
    expect(env.lines).toEqual([
      '[Firebase] Aucune configuration : synchronisation distante désactivée'
    ]);
  });

  it('an incomplete configuration is reported and leaves the layer off', () => {
    const env = testEnv();
    expect(resolveRemote({ ...FULL, app_id: '' }, {}, env.logger)).toBeNull();
    expect(env.lines[0]).toMatch(/Configuration incomplète \(app_id\)/);
  });

  it('the development flag gives a seeded in-memory store, dates revived', async () => {
    const scope: Record<string, unknown> = {
      __quilletMemoryRemote: {
        users: [{ uid: 'u1', email: 'a@b.test', password: 'pw' }],
        signedIn: 'u1',
        documents: {
          'users/u1/sessions/s1': { profit: 4, createdAt: { $date: '2025-06-01T10:00:00Z' } }
        }
      }
    };
    const port = resolveRemote({}, scope, testEnv().logger)!;
    expect(port.identity.current()?.uid).toBe('u1');
    const doc = await port.documents.get('users/u1/sessions/s1');
    expect(doc!.createdAt).toEqual(new Date('2025-06-01T10:00:00Z'));
    expect(scope.__quilletMemoryStore as MemoryRemote).toBe(port);
  });

  it('a configured build ignores the development flag', () => {
    const scope = { __quilletMemoryRemote: { signedIn: 'u1' } };
    const port = resolveRemote(FULL, scope, testEnv().logger);
    expect(port).not.toBeNull();
    expect(port!.identity.current()).toBeNull();
    expect('__quilletMemoryStore' in scope).toBe(false);
  });
});
