#!/usr/bin/env node
// Starts, on 127.0.0.1 and free ports, two local servers that speak the
// remote service's protocols, for the interface's contract tests:
//   - the Authentication emulator of firebase-tools (its own server code,
//     started without the CLI, which would also fetch its message of the day
//     and remote configuration and run a hub and a logging server: here
//     nothing is fetched and nothing listens beyond this one port);
//   - @firestore-emulator/server, a document-store server speaking the
//     store's gRPC protocol (the one the SDK uses under Node).
// Prints one JSON line {"auth":"127.0.0.1:P","firestore":"127.0.0.1:Q",
// "projectId"} once both listen, and stops both when its standard input
// closes or it gets SIGTERM/SIGINT.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const HOST = '127.0.0.1';
const PROJECT_ID = process.env.QUILLET_EMULATOR_PROJECT || 'demo-quillet';

// The CLI's usage reporting stays off whatever the machine's settings.
process.env.FIREBASE_CLI_DISABLE_USAGE_REPORTING ??= 'true';

export async function startAuth() {
  const { createApp } = require('firebase-tools/lib/emulator/auth/server.js');
  const { SingleProjectMode } = require('firebase-tools/lib/emulator/auth/index.js');
  const app = await createApp(PROJECT_ID, SingleProjectMode.NO_WARNING);
  const server = await new Promise((resolve, reject) => {
    const s = app.listen(0, HOST, () => resolve(s));
    s.on('error', reject);
  });
  return {
    address: `${HOST}:${server.address().port}`,
    stop: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

// The two streams the client SDK relies on, which the package leaves out or
// handles in part: its Write stream is missing (the client SDK sends every
// write through it, where server SDKs use Commit), and its Listen stream
// serves only the first target of a stream (the client SDK multiplexes every
// listener and every one-off read over one stream, adding and removing
// targets). Both are completed here on top of the package's own store and
// write logic, with one fault of its write logic mended (a plain write
// merged instead of replacing).
const WRITE = '/google.firestore.v1.Firestore/Write';
const LISTEN = '/google.firestore.v1.Firestore/Listen';

function timestamp(date) {
  const ms = date.getTime();
  return { seconds: Math.floor(ms / 1000), nanos: (ms % 1000) * 1e6 };
}

function completeStreams(firestore, grpcJs, proto) {
  const { WriteResponse, ListenResponse, TargetChangeTargetChangeType } = proto;
  const state = firestore.state;
  const grpc = firestore.server;
  const replace = (path, handler) => {
    const { serialize, deserialize } = grpc.handlers.get(path);
    grpc.unregister(path);
    grpc.register(path, handler, serialize, deserialize, 'bidi');
  };
  const fail = (call, err) =>
    call.emit('error', { code: err?.code ?? grpcJs.status.INTERNAL, details: String(err?.message ?? err) });

  // Handshake (no writes): a stream id and token. Then one batch per request:
  // every write applied, one result per write with the values of its field
  // transforms (server times), and the commit time.
  let streams = 0;
  replace(WRITE, (call) => {
    const id = `stream-${++streams}`;
    let tokens = 0;
    const token = () => Buffer.from(`${id}-${++tokens}`);
    call.on('data', (request) => {
      try {
        if (request.writes.length === 0) {
          call.write(WriteResponse.fromObject({ stream_id: id, stream_token: token() }));
          return;
        }
        const date = new Date();
        const results = request.writes.map((write) => {
          // A write without a field mask replaces the whole document; the
          // package would merge it into the fields already there.
          if (write.has_update && !write.has_update_mask) {
            const document = state.getDocument(write.update.name);
            if (document.metadata.hasExist) document.fields = {};
          }
          const result = state.writeV1Document(date, write).toObject();
          const name = write.has_update ? write.update.name : write.transform?.document;
          result.transform_results = write.update_transforms.map((t) =>
            state.getDocument(name).getField(t.field_path).toV1ValueObject(),
          );
          return result;
        });
        call.write(
          WriteResponse.fromObject({ stream_token: token(), write_results: results, commit_time: timestamp(date) }),
        );
      } catch (err) {
        fail(call, err);
      }
    });
    call.on('end', () => call.end());
  });

  // Every target added on the stream is served until it is removed (with the
  // acknowledgement the client waits for) or the stream ends.
  replace(LISTEN, (call) => {
    const targets = new Map();
    const drop = (targetId) => {
      for (const stop of targets.get(targetId) ?? []) stop();
      targets.delete(targetId);
    };
    call.on('data', (request) => {
      try {
        if (request.has_add_target) {
          const targetId = request.add_target.target_id;
          drop(targetId);
          const stops = [];
          targets.set(targetId, stops);
          state.v1Listen(
            request,
            (response) => {
              if (targets.get(targetId) === stops) call.write(response);
            },
            (stop) => stops.push(stop),
          );
        } else if (request.has_remove_target) {
          drop(request.remove_target);
          call.write(
            ListenResponse.fromObject({
              target_change: {
                target_change_type: TargetChangeTargetChangeType.REMOVE,
                target_ids: [request.remove_target],
              },
            }),
          );
        }
      } catch (err) {
        fail(call, err);
      }
    });
    const dropAll = () => [...targets.keys()].forEach(drop);
    call.on('end', () => {
      dropAll();
      call.end();
    });
    call.on('cancelled', dropAll);
    call.on('error', dropAll);
  });
}

export async function startFirestore() {
  const { FirestoreServer } = require('@firestore-emulator/server');
  // The gRPC library and the protocol messages of that package.
  const own = createRequire(require.resolve('@firestore-emulator/server'));
  const grpcJs = own('@grpc/grpc-js');
  const proto = own('@firestore-emulator/proto/dist/google/firestore/v1/firestore.js');
  const firestore = new FirestoreServer();
  completeStreams(firestore, grpcJs, proto);
  const { ServerCredentials } = grpcJs;
  // Its own start() listens on every interface; bind its gRPC server to the
  // loopback address only.
  const grpc = firestore.server;
  const port = await new Promise((resolve, reject) =>
    grpc.bindAsync(`${HOST}:0`, ServerCredentials.createInsecure(), (err, p) => (err ? reject(err) : resolve(p))),
  );
  return { address: `${HOST}:${port}`, stop: async () => firestore.stop() };
}

async function main() {
const started = Date.now();
const [auth, firestore] = await Promise.all([startAuth(), startFirestore()]);
process.stdout.write(
  JSON.stringify({ auth: auth.address, firestore: firestore.address, projectId: PROJECT_ID, startMs: Date.now() - started }) +
    '\n',
);

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await Promise.allSettled([auth.stop(), firestore.stop()]);
  process.exit(0);
}
process.stdin.on('end', stop);
process.stdin.on('close', stop);
process.stdin.resume();
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
}

if (import.meta.url === `file://${process.argv[1]}`) await main();
