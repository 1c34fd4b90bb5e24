// The content security policy compiled into the executables, and the check
// that keeps an interface built with its test hooks out of a build without.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { contentSecurityPolicy, remoteConfigured } from '../../tools/embed-assets.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const embed = join(root, 'tools/embed-assets.mjs');
const deployment = JSON.parse(readFileSync(join(root, 'config/deployment.json'), 'utf8'));

function withWebConfig(values) {
  const config = structuredClone(deployment);
  config.remote_service.web_config = { ...config.remote_service.web_config, ...values };
  return config;
}

const directive = (policy, name) =>
  policy
    .split('; ')
    .find((d) => d.startsWith(`${name} `))
    ?.split(' ')
    .slice(1);

const FILLED = { api_key: 'AIza-test', project_id: 'quillet-test', app_id: '1:2:web:3' };

test('connect-src names the remote service only when its web configuration is usable', () => {
  const cases = [
    { name: 'empty configuration', values: {}, remote: false },
    { name: 'blank values', values: { api_key: '  ', project_id: ' ', app_id: '' }, remote: false },
    { name: 'app id missing', values: { api_key: 'k', project_id: 'p' }, remote: false },
    { name: 'complete', values: FILLED, remote: true },
  ];
  for (const c of cases) {
    const config = withWebConfig(c.values);
    assert.equal(remoteConfigured(config), c.remote, c.name);
    const policy = contentSecurityPolicy(config, ['aGFzaA==']);
    const connect = directive(policy, 'connect-src');
    if (c.remote) {
      const remote = deployment.remote_service;
      for (const host of [...remote.realtime_database_hosts, ...remote.document_database_hosts,
        ...remote.api_hosts, ...remote.cloud_function_hosts])
        assert.ok(connect.includes(`https://${host}`), `${c.name}: ${host}`);
      for (const host of [...remote.realtime_database_hosts, ...remote.document_database_hosts])
        assert.ok(connect.includes(`wss://${host}`), `${c.name}: wss ${host}`);
    } else {
      assert.deepEqual(connect, ["'self'"], c.name);
    }
    // The rest of the policy does not depend on the remote configuration.
    assert.deepEqual(directive(policy, 'script-src'), ["'self'", "'sha256-aGFzaA=='"], c.name);
    assert.deepEqual(directive(policy, 'frame-ancestors'), ["'none'"], c.name);
    assert.deepEqual(directive(policy, 'frame-src'), ["'none'"], c.name);
  }
});

test('img-src allows the app\'s own images and inline data, and a host only when the deployment names it', () => {
  const cases = [
    { name: 'as deployed', config: deployment, expected: ["'self'", 'data:'] },
    { name: 'remote service on', config: withWebConfig(FILLED), expected: ["'self'", 'data:'] },
    { name: 'a named host', config: { ...deployment, image_hosts: ['images.example.org'] },
      expected: ["'self'", 'data:', 'https://images.example.org'] },
  ];
  for (const c of cases) assert.deepEqual(directive(contentSecurityPolicy(c.config, []), 'img-src'), c.expected, c.name);
});

test('a build without test hooks refuses an interface built with them', () => {
  const dir = mkdtempSync(join(tmpdir(), 'quillet-embed-'));
  const dist = join(dir, 'dist');
  mkdirSync(join(dist, '_app'), { recursive: true });
  writeFileSync(join(dist, 'index.html'), '<!doctype html><script>1</script>');
  const icon = join(dir, 'icon.png');
  writeFileSync(icon, Buffer.from([0x89, 0x50]));
  const run = (hooks) =>
    spawnSync(process.execPath, [embed, '--dist', dist, '--config', join(root, 'config/deployment.json'),
      '--icon', icon, '--out', join(dir, 'out.cpp'), '--test-hooks', hooks], { encoding: 'utf8' });

  writeFileSync(join(dist, '_app/page.js'), 'export const x = 1;');
  assert.equal(run('off').status, 0, 'a clean interface is embedded');
  for (const hook of [
    'window.__quilletInvoke = invoke;',
    'Object.defineProperty(window, "__quilletSession", { get: s });',
  ]) {
    const name = hook.match(/__quillet\w+/)[0];
    writeFileSync(join(dist, '_app/page.js'), hook);
    assert.equal(run('on').status, 0, `${name} kept in test builds`);
    const refused = run('off');
    assert.notEqual(refused.status, 0, `${name} refused without test hooks`);
    assert.match(refused.stderr, new RegExp(`_app/page\\.js contains the test hook ${name}`));
  }
});
