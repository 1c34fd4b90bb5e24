// How the page obtains its remote store. The six web-configuration values come
// from config/deployment.json at build time: when they are filled in, the
// hosted store (its SDK loaded only then); when they are empty, no remote
// store at all: no identity, no network, one log line.
//
// Development and browser tests: with no configuration, a page whose start-up
// script sets `window.__quilletMemoryRemote` (before the page's own script runs)
// gets the in-memory store seeded from it instead, exposed as
// `window.__quilletMemoryStore`. A configured build ignores the flag.
import type { Logger } from '$lib/session/env';
import type { DocData, RemotePort } from './port';
import { createFirebaseRemote, type FirebaseWebConfig } from './firebase';
import { createMemoryRemote, type MemoryRemoteOptions, type SeedUser } from './memory';

const KEYS: [keyof FirebaseWebConfig, string][] = [
  ['apiKey', 'api_key'],
  ['authDomain', 'auth_domain'],
  ['projectId', 'project_id'],
  ['storageBucket', 'storage_bucket'],
  ['messagingSenderId', 'messaging_sender_id'],
  ['appId', 'app_id']
];
/** Without these the hosted service cannot be reached. */
const REQUIRED: (keyof FirebaseWebConfig)[] = ['apiKey', 'projectId', 'appId'];

export type RemoteConfigReading =
  | { kind: 'none' }
  | { kind: 'incomplete'; missing: string[] }
  | { kind: 'firebase'; config: FirebaseWebConfig };

/** Reads the deployment's web configuration (keys as written in the deployment file). */
export function readRemoteConfig(raw: unknown): RemoteConfigReading {
  const src = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
  const config = {} as FirebaseWebConfig;
  for (const [key, fileKey] of KEYS) {
    const v = src[fileKey];
    config[key] = typeof v === 'string' ? v.trim() : '';
  }
  if (KEYS.every(([key]) => config[key] === '')) return { kind: 'none' };
  const missing = KEYS.filter(([key]) => REQUIRED.includes(key) && config[key] === '').map(
    ([, fileKey]) => fileKey
  );
  if (missing.length > 0) return { kind: 'incomplete', missing };
  return { kind: 'firebase', config };
}

/** What a test page may set before load to use the in-memory store. */
export interface MemoryRemoteSeed {
  users?: SeedUser[];
  signedIn?: string | null;
  /** Documents by path; a value written {"$date": ISO text or milliseconds} is read as a date. */
  documents?: Record<string, DocData>;
}

function revive(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(revive);
  if (value && typeof value === 'object') {
    const o = value as Record<string, unknown>;
    const keys = Object.keys(o);
    if (keys.length === 1 && keys[0] === '$date') {
      const d = new Date(o.$date as string | number);
      return Number.isNaN(d.getTime()) ? null : d;
    }
    const out: Record<string, unknown> = {};
    for (const k of keys) out[k] = revive(o[k]);
    return out;
  }
  return value;
}

export function memoryRemoteFromSeed(seed: MemoryRemoteSeed): RemotePort {
  const options: MemoryRemoteOptions = {
    users: Array.isArray(seed.users) ? seed.users : [],
    signedIn: seed.signedIn ?? null,
    documents: revive(seed.documents ?? {}) as Record<string, DocData>
  };
  return createMemoryRemote(options);
}

/** Chooses the page's remote store; null when the remote layer is off. */
export function resolveRemote(
  rawConfig: unknown,
  scope: Record<string, unknown>,
  logger: Logger
): RemotePort | null {
  const reading = readRemoteConfig(rawConfig);
  if (reading.kind === 'firebase') return createFirebaseRemote(reading.config);
  if (reading.kind === 'incomplete') {
    logger.error(
      '[Firebase] Configuration incomplète (' +
        reading.missing.join(', ') +
        ') : synchronisation distante désactivée'
    );
    return null;
  }
  const seed = scope.__quilletMemoryRemote;
  if (seed && typeof seed === 'object') {
    try {
      const port = memoryRemoteFromSeed(seed as MemoryRemoteSeed);
      scope.__quilletMemoryStore = port;
      logger.log('[Firebase] Store en mémoire (développement) : aucune donnée ne quitte la page');
      return port;
    } catch (err) {
      logger.error('[Firebase] Store en mémoire illisible :', err);
      return null;
    }
  }
  logger.log('[Firebase] Aucune configuration : synchronisation distante désactivée');
  return null;
}

let chosen: { port: RemotePort | null } | null = null;

/** The page's remote store (the same one for every screen), or null when the remote layer is off. */
export function getRemote(logger: Logger = console): RemotePort | null {
  if (!chosen) {
    const config =
      typeof __QUILLET_REMOTE_CONFIG__ === 'undefined' ? {} : __QUILLET_REMOTE_CONFIG__;
    chosen = { port: resolveRemote(config, globalThis as Record<string, unknown>, logger) };
  }
  return chosen.port;
}
