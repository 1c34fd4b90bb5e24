// Starts the local protocol servers (tests/remote/servers.mjs at the top of
// the repository) for the remote suite and stops them when it ends.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';

export interface RemoteServers {
  /** "127.0.0.1:port" of the authentication emulator. */
  auth: string;
  /** "127.0.0.1:port" of the document-store server. */
  firestore: string;
  projectId: string;
  /** How long the servers took to start, in milliseconds. */
  startMs: number;
}

declare module 'vitest' {
  export interface ProvidedContext {
    remoteServers: RemoteServers;
  }
}

const STARTUP_LIMIT_MS = 60_000;
const STOP_LIMIT_MS = 5_000;

export default async function setup(project: TestProject) {
  const script = fileURLToPath(new URL('../../../tests/remote/servers.mjs', import.meta.url));
  const child = spawn(process.execPath, [script], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const servers = await new Promise<RemoteServers>((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the protocol servers did not start within ${STARTUP_LIMIT_MS} ms`));
    }, STARTUP_LIMIT_MS);
    child.stdout.on('data', (chunk: Buffer) => {
      out += chunk;
      const line = out.split('\n')[0];
      if (out.includes('\n')) {
        clearTimeout(timer);
        try {
          resolve(JSON.parse(line) as RemoteServers);
        } catch {
          reject(new Error(`unexpected output of the protocol servers: ${line}`));
        }
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the protocol servers exited (${code}) before listening`));
    });
  });
  console.log(
    `[remote] authentication emulator on ${servers.auth}, document store on ${servers.firestore} ` +
      `(started in ${servers.startMs} ms)`
  );
  project.provide('remoteServers', servers);

  return async () => {
    child.stdin.end();
    const stopped = await Promise.race([
      exited.then(() => true),
      new Promise<boolean>((r) => setTimeout(() => r(false), STOP_LIMIT_MS))
    ]);
    if (!stopped) child.kill('SIGKILL');
  };
}
