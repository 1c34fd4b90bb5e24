// The hosted store's adapter (the real SDK) against real protocol servers on
// 127.0.0.1: the authentication emulator of firebase-tools and a
// document-store server speaking the store's gRPC protocol. Each port signs in
// as a new user of the emulator.
import { describe, expect, inject, it, vi } from 'vitest';
import { createFirebaseRemote } from '$lib/remote/firebase';
import type { RemotePort } from '$lib/remote/port';
import { remoteContract } from '$test/remoteContract';

const servers = inject('remoteServers');
const API_KEY = 'local-test-key';
const PASSWORD = 'mot-de-passe-1';
let users = 0;

/** A new account on the authentication emulator (its REST interface). */
async function signUp(email: string): Promise<void> {
  const response = await fetch(
    `http://${servers.auth}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=${API_KEY}`,
    {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, password: PASSWORD, returnSecureToken: true })
    }
  );
  if (!response.ok) throw new Error(`sign-up refused: ${await response.text()}`);
}

function openPort(): RemotePort {
  return createFirebaseRemote(
    {
      apiKey: API_KEY,
      authDomain: '127.0.0.1',
      projectId: servers.projectId,
      storageBucket: '',
      messagingSenderId: '',
      appId: '1:0:web:0'
    },
    { auth: servers.auth, firestore: servers.firestore }
  );
}

async function signedInPort() {
  const email = `joueur${++users}-${Date.now()}@example.test`;
  await signUp(email);
  const port = openPort();
  const user = await port.identity.signIn(email, PASSWORD);
  return { port, uid: user.uid, email };
}

remoteContract('hosted store (local protocol servers)', {
  async makePort() {
    const { port, uid } = await signedInPort();
    return { port, uid, cleanup: () => port.identity.signOut() };
  }
});

describe('hosted store identity (authentication emulator)', () => {
  it('follows sign-in and sign-out, and refuses a wrong password with the service code', async () => {
    const { port, uid, email } = await signedInPort();
    expect(port.identity.current()).toMatchObject({ uid, email });
    const seen: (string | null)[] = [];
    const stop = port.identity.onChange((u) => seen.push(u?.uid ?? null));
    await port.identity.signOut();
    await vi.waitFor(() => expect(seen.at(-1)).toBeNull(), { timeout: 10_000, interval: 10 });
    stop();
    expect(port.identity.current()).toBeNull();
    await expect(port.identity.signIn(email, 'pas-le-bon')).rejects.toMatchObject({
      code: expect.stringMatching(/^auth\/(wrong-password|invalid-credential)$/)
    });
  });
});
