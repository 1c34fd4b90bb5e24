// The desktop app under the system locales a player's machine may have: the
// screens load and speak French whatever LANG says.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { App, freshHome, outputDir } from './harness.mjs';

const running = new Set();
after(() => running.forEach((app) => app.kill()));

// Reports which screen showed (the settings, or an error) with the language
// the web view was given, and the main screen's balance once back there.
const probe = `(() => {
  const timer = setInterval(() => {
    const settings = document.querySelector('[data-testid=settings-screen]');
    const text = document.body ? document.body.innerText : '';
    const failed = /Internal Error|n’a pas pu s’afficher/.test(text);
    if (!settings && !failed) return;
    clearInterval(timer);
    console.log('[probe] screen ' + (settings ? 'settings' : 'error') + ' lang=' + navigator.language);
    console.log('[probe] text ' + JSON.stringify(text.slice(0, 300)));
  }, 100);
})();`;

for (const locale of ['C.UTF-8', 'POSIX', 'en_US.UTF-8']) {
  test(`the settings screen loads under LANG=${locale}`, async () => {
    const script = join(outputDir, `locale-${locale}.js`);
    writeFileSync(script, probe);
    const app = new App(freshHome(), {
      LANG: locale,
      LC_ALL: locale,
      LANGUAGE: '',
      QUILLET_START_PATH: '/settings',
      QUILLET_TEST_SCRIPT: script,
    });
    running.add(app);
    const [, screen, lang] = await app.waitFor(/\[probe\] screen (\w+) lang=(\S*)/);
    const [, text] = await app.waitFor(/\[probe\] text (.*)$/m);
    assert.equal(screen, 'settings', `language ${lang}:\n${app.output}`);
    assert.match(JSON.parse(text), /Paramètres/);
    assert.doesNotMatch(app.output, /invalid language tag/);
    app.kill();
    running.delete(app);
  });
}
