// quillet-cli's input limits weighed: the peak memory of `batch` and
// `invoke -` given input far over the size limit, and the development
// server's memory and time to refuse bodies over it (announced by their
// length, or chunked), next to the round trip of one small call.
//   node bench/cli.mjs [BUILD_DIR]     (default: build)
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { request } from 'node:http';
import { connect } from 'node:net';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build');
const cli = join(build, 'bin/quillet-cli');
const MB = 1024 * 1024;
const block = Buffer.alloc(16 * MB, 0x61);

function status(pid) {
  const text = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (name) => Number(text.match(new RegExp(`${name}:\\s+(\\d+)`))[1]);
  return { rss: kb('VmRSS'), peak: kb('VmHWM') };
}

// Peak resident memory of one CLI run fed `bytes` of one line on stdin.
async function cliPeak(args, bytes) {
  const child = spawn('/usr/bin/time', ['-f', '%M', cli, ...args], { stdio: ['pipe', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  child.stdin.on('error', () => {});
  const started = Date.now();
  for (let sent = 0; sent < bytes; sent += block.length)
    if (!child.stdin.write(block)) await new Promise((r) => child.stdin.once('drain', r));
  child.stdin.end('\n');
  await new Promise((r) => child.on('close', r));
  const kb = Number(stderr.trim().split('\n').pop());
  return { seconds: (Date.now() - started) / 1000, mb: kb / 1024 };
}

async function serve() {
  const server = spawn(cli, ['serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const [port, token] = await new Promise((done) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{32})\n/);
      if (m) done([Number(m[1]), m[2]]);
    });
  });
  const headers = { Host: `127.0.0.1:${port}`, Origin: `http://127.0.0.1:${port}`, 'Content-Type': 'application/json', 'X-Quillet-Token': token };
  return { server, port, headers };
}

// Sends a request whose body is `bytes` long on a raw connection, chunked or
// announced by its length, until the server answers or closes.
function sendLarge(port, headers, bytes, chunked) {
  return new Promise((done) => {
    const socket = connect(port, '127.0.0.1');
    const started = Date.now();
    let sent = 0;
    const frame = chunked
      ? Buffer.concat([Buffer.from(`${block.length.toString(16)}\r\n`), block, Buffer.from('\r\n')])
      : block;
    const pump = () => {
      while (sent < bytes && !socket.destroyed) {
        sent += block.length;
        if (!socket.write(frame)) return socket.once('drain', pump);
      }
      if (chunked && !socket.destroyed) socket.write('0\r\n\r\n');
    };
    let answer = '';
    socket.on('connect', () => {
      const head = Object.entries({ ...headers, ...(chunked ? { 'Transfer-Encoding': 'chunked' } : { 'Content-Length': bytes }) })
        .map(([k, v]) => `${k}: ${v}\r\n`).join('');
      socket.write(`POST /__invoke HTTP/1.1\r\n${head}\r\n`);
      pump();
    });
    socket.on('data', (d) => (answer += d));
    socket.on('error', () => {});
    socket.on('close', () => done({ ms: Date.now() - started, status: answer.slice(9, 12) || 'closed', sentMb: sent / MB }));
  });
}

function smallCall(port, headers) {
  const body = '{"cmd":"get_bias_spins_needed","args":{"currentSpins":37}}';
  return new Promise((done, fail) => {
    const started = process.hrtime.bigint();
    const req = request({ host: '127.0.0.1', port, method: 'POST', path: '/__invoke', headers }, (res) => {
      res.resume();
      res.on('end', () => done(Number(process.hrtime.bigint() - started) / 1e6));
    });
    req.on('error', fail);
    req.end(body);
  });
}

const rows = [];
for (const bytes of [100 * MB, 1024 * MB]) {
  const batch = await cliPeak(['batch'], bytes);
  rows.push([`batch, one line of ${bytes / MB} MB`, `${batch.seconds.toFixed(2)} s`, `peak ${batch.mb.toFixed(0)} MB`]);
  const invoke = await cliPeak(['invoke', 'get_bias_spins_needed', '-'], bytes);
  rows.push([`invoke -, ${bytes / MB} MB on stdin`, `${invoke.seconds.toFixed(2)} s`, `peak ${invoke.mb.toFixed(0)} MB`]);
}

const { server, port, headers } = await serve();
const before = status(server.pid);
rows.push(['serve, idle', '', `resident ${(before.rss / 1024).toFixed(0)} MB`]);
const times = [];
for (let i = 0; i < 50; i++) times.push(await smallCall(port, headers));
times.sort((a, b) => a - b);
rows.push(['serve, a small call (median of 50)', `${times[25].toFixed(2)} ms`, '']);
for (const [name, bytes, chunked] of [
  ['Content-Length 64 MB', 64 * MB, false],
  ['chunked 100 MB', 100 * MB, true],
  ['chunked 1 GB', 1024 * MB, true],
]) {
  const r = await sendLarge(port, headers, bytes, chunked);
  const after = status(server.pid);
  rows.push([`serve, body ${name}: ${r.status} after ${r.sentMb} MB sent`, `${r.ms} ms`,
    `peak ${(after.peak / 1024).toFixed(0)} MB (idle ${(before.rss / 1024).toFixed(0)})`]);
}
server.kill();

const width = Math.max(...rows.map((r) => r[0].length));
for (const [name, time, memory] of rows) console.log(`${name.padEnd(width)}  ${time.padStart(10)}  ${memory}`);
