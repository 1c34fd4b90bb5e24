#!/usr/bin/env node
// Turns the interface's static build into a C++ source file: every file
// compressed into a byte array (Brotli; zlib's deflate with --codec deflate,
// for builds whose target has no Brotli decoder), the content security policy with the
// SHA-256 of the entry page's inline start-up script, and the window icon.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { brotliCompressSync, constants, deflateSync } from 'node:zlib';

function args() {
  const out = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) out[argv[i].replace(/^--/, '')] = argv[i + 1];
  for (const key of ['dist', 'config', 'icon', 'out']) {
    if (!out[key]) throw new Error(`missing --${key}`);
  }
  out.codec ??= 'brotli';
  if (!['brotli', 'deflate'].includes(out.codec)) throw new Error(`unknown --codec ${out.codec}`);
  if (out['test-hooks'] !== undefined && !['on', 'off'].includes(out['test-hooks']))
    throw new Error('--test-hooks takes on or off');
  return out;
}

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.txt': 'text/plain; charset=utf-8',
  '.webmanifest': 'application/manifest+json',
};

function mimeOf(path) {
  const dot = path.lastIndexOf('.');
  return MIME[dot >= 0 ? path.slice(dot).toLowerCase() : ''] ?? 'application/octet-stream';
}

function walk(dir) {
  const found = [];
  for (const name of readdirSync(dir).sort()) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) found.push(...walk(full));
    else found.push(full);
  }
  return found;
}

// Inline scripts of the entry page: <script> elements without a src attribute.
export function inlineScripts(html) {
  const scripts = [];
  const re = /<script(\s[^>]*)?>([\s\S]*?)<\/script>/gi;
  for (const m of html.matchAll(re)) {
    if (!/\bsrc\s*=/.test(m[1] ?? '')) scripts.push(m[2]);
  }
  return scripts;
}

// The page reaches the remote service only when its web configuration is
// filled in, with the same three values the page itself requires
// (ui/src/lib/storage/remote/index.ts); otherwise it connects nowhere.
export function remoteConfigured(config) {
  const web = config?.remote_service?.web_config ?? {};
  const filled = (key) => typeof web[key] === 'string' && web[key].trim() !== '';
  return ['api_key', 'project_id', 'app_id'].every(filled);
}

export function contentSecurityPolicy(config, scriptHashes) {
  const https = (h) => `https://${h}`;
  const wss = (h) => `wss://${h}`;
  const remote = remoteConfigured(config)
    ? config.remote_service
    : { realtime_database_hosts: [], document_database_hosts: [], api_hosts: [], cloud_function_hosts: [] };
  const fonts = config.web_fonts;
  const directives = [
    ['default-src', ["'self'"]],
    // Every script comes from the executable: its own files and the entry
    // page's start-up script by hash. No remote host (their endpoints can
    // serve attacker-chosen script) and no 'unsafe-inline'.
    ['script-src', ["'self'", ...scriptHashes.map((h) => `'sha256-${h}'`)]],
    ['style-src', ["'self'", "'unsafe-inline'", https(fonts.stylesheet_host)]],
    ['font-src', ["'self'", https(fonts.font_file_host)]],
    ['connect-src', ["'self'",
      ...remote.realtime_database_hosts.map(https), ...remote.document_database_hosts.map(https),
      ...remote.api_hosts.map(https), ...remote.cloud_function_hosts.map(https),
      ...remote.realtime_database_hosts.map(wss), ...remote.document_database_hosts.map(wss)]],
    // Images of the app itself (and inline data); a host of images only when
    // the deployment names one.
    ['img-src', ["'self'", 'data:', ...(config.image_hosts ?? []).map(https)]],
    ['frame-src', ["'none'"]],
    ['object-src', ["'none'"]],
    ['base-uri', ["'none'"]],
    ['form-action', ["'none'"]],
    // Honoured only in a header (the app's scheme handler and the dev
    // server send the policy as one): no other page may frame this one.
    ['frame-ancestors', ["'none'"]],
  ];
  return directives.map(([name, sources]) => `${name} ${[...new Set(sources)].join(' ')}`).join('; ');
}

// Names that exist only in an interface built with its test hooks.
const TEST_HOOK_NAMES = ['__quilletInvoke', '__quilletSession'];

// A build without test hooks must not embed an interface built with them.
function refuseTestHooks(dist, files) {
  for (const full of files) {
    const text = readFileSync(full, 'latin1');
    const found = TEST_HOOK_NAMES.find((name) => text.includes(name));
    if (found) {
      throw new Error(
        `${relative(dist, full)} contains the test hook ${found}: build the interface with ` +
          'QUILLET_TEST_HOOKS=OFF in the environment',
      );
    }
  }
}

function byteArray(name, bytes, linkage = '') {
  const lines = [];
  for (let i = 0; i < bytes.length; i += 24) {
    lines.push('  ' + Array.from(bytes.subarray(i, i + 24), (b) => `${b}`).join(',') + ',');
  }
  // An empty array is not valid C++; keep one byte, the size says 0.
  if (bytes.length === 0) lines.push('  0,');
  return `${linkage}const std::uint8_t ${name}[] = {\n${lines.join('\n')}\n};\n`;
}

function cppString(text) {
  return JSON.stringify(text); // ASCII policy text: JSON escapes are valid C++ escapes
}

function main() {
  const opts = args();
  const files = walk(opts.dist);
  const entry = files.find((f) => relative(opts.dist, f) === 'index.html');
  if (!entry) throw new Error(`no index.html in ${opts.dist}: build the interface first`);
  const html = readFileSync(entry, 'utf8');
  const hashes = inlineScripts(html).map((s) => createHash('sha256').update(s, 'utf8').digest('base64'));
  if (opts['test-hooks'] === 'off') refuseTestHooks(opts.dist, files);
  const config = JSON.parse(readFileSync(opts.config, 'utf8'));
  const csp = contentSecurityPolicy(config, hashes);

  let body = '';
  const table = [];
  files.forEach((full, i) => {
    const rel = '/' + relative(opts.dist, full).split(sep).join('/');
    const raw = readFileSync(full);
    const packed =
      opts.codec === 'deflate'
        ? deflateSync(raw, { level: 9 })
        : brotliCompressSync(raw, {
            params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
          });
    body += byteArray(`kData${i}`, packed);
    table.push(`  {${cppString(rel)}, ${cppString(mimeOf(rel))}, kData${i}, ${packed.length}, ${raw.length}},`);
  });
  const icon = readFileSync(opts.icon);

  const out = `// Generated by tools/embed-assets.mjs from the interface build. Do not edit.
#include <cstddef>
#include <cstdint>

#include "assets/assets.hpp"

namespace quillet::assets::generated {
namespace {
${body}}  // namespace

extern const EmbeddedFile kFiles[] = {
${table.join('\n')}
};
extern const std::size_t kFileCount = ${files.length};
extern const char kContentSecurityPolicy[] = ${cppString(csp)};
${byteArray('kWindowIcon', icon, 'extern ')}extern const std::size_t kWindowIconSize = ${icon.length};
}  // namespace quillet::assets::generated
`;
  mkdirSync(dirname(opts.out), { recursive: true });
  writeFileSync(opts.out, out);
}

if (import.meta.url === `file://${process.argv[1]}`) main();
