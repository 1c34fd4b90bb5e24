import { describe, expect, it } from 'vitest';
import { remoteContract } from '$test/remoteContract';
import { createFirebaseRemote, toRemoteError } from './firebase';
import { RemoteError } from './port';

// The same document scenarios as the in-memory store, against the hosted
// services' local emulators. Skipped unless they are given, e.g.
//   QUILLET_EMULATOR_FIRESTORE=127.0.0.1:8080 QUILLET_EMULATOR_AUTH=127.0.0.1:9099
//   QUILLET_EMULATOR_EMAIL=... QUILLET_EMULATOR_PASSWORD=... (a user of the auth emulator)
const env = process.env;
const emulated = Boolean(env.QUILLET_EMULATOR_FIRESTORE && env.QUILLET_EMULATOR_AUTH);

if (emulated) {
  remoteContract('hosted store (emulators)', {
    async makePort() {
      const port = createFirebaseRemote(
        {
          apiKey: 'emulator',
          authDomain: 'localhost',
          projectId: env.QUILLET_EMULATOR_PROJECT ?? 'demo-quillet',
          storageBucket: '',
          messagingSenderId: '',
          appId: 'emulator'
        },
        { firestore: env.QUILLET_EMULATOR_FIRESTORE!, auth: env.QUILLET_EMULATOR_AUTH! }
      );
      const user = await port.identity.signIn(
        env.QUILLET_EMULATOR_EMAIL ?? '',
        env.QUILLET_EMULATOR_PASSWORD ?? ''
      );
      return { port, uid: user.uid };
    }
  });
}

describe('hosted store errors', () => {
  it.each([
    [
      { code: 'permission-denied', message: 'Missing or insufficient permissions.' },
      'permission-denied'
    ],
    [{ code: 'functions/internal', message: 'INTERNAL' }, 'internal'],
    [new Error('boom'), 'unknown']
  ])('%o reads as code %s', (err, code) => {
    const e = toRemoteError(err);
    expect(e).toBeInstanceOf(RemoteError);
    expect(e.code).toBe(code);
  });

  it('creating the adapter loads nothing and answers no identity until asked', () => {
    const port = createFirebaseRemote({
      apiKey: 'k',
      authDomain: 'd',
      projectId: 'p',
      storageBucket: '',
      messagingSenderId: '',
      appId: 'a'
    });
    expect(port.identity.current()).toBeNull();
  });
});
