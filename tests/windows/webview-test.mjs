// quillet.exe under Wine with the stand-in WebView2 runtime
// (tests/windows/webview2-stand-in, built as WebView2Loader.dll): the real
// executable from the unpacked zip, with that DLL in place of the real
// loader, is driven as a page and a player would drive it, and what it
// answered is checked against the stand-in's records:
//  - every file of the interface requested, answered from the compiled-in
//    assets with the same bytes, type, content security policy and headers
//    as the Linux page host serves (held to `quillet-cli serve`), and an
//    unknown path answered 404;
//  - web messages: commands carrying this run's key answered by the command
//    table as the Linux CLI answers them; without the key or with a wrong
//    one refused; from another origin never answered;
//  - a navigation to another address cancelled, one within the app let
//    through; new windows refused;
//  - always-on-top on and off, the saved placement restored at start and
//    written back at close, a DPI change resizing the window and the web view;
//  - a close: the page's closing script is run, and the window goes once the
//    page has answered, or after 4 s when it never does.
//
//   node tests/windows/webview-test.mjs --app FOLDER --stand-in DLL --cli LINUX_CLI --ui UI_BUILD
//
// Needs DISPLAY, WINEPREFIX and a running wineserver (scripts/test-windows.sh).
import { spawn, spawnSync } from 'node:child_process';
import {
  cpSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync
} from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { join, relative } from 'node:path';

function option(name) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`webview-test: --${name} is required`);
    process.exit(2);
  }
  return process.argv[at + 1];
}
const app = option('app');
const standIn = option('stand-in');
const cli = option('cli');
const ui = option('ui');
const origin = 'https://app.quillet.example';

let failures = 0;
function check(ok, what, detail) {
  if (ok) return;
  failures++;
  console.error(`webview-test: FAIL ${what}${detail === undefined ? '' : `: ${detail}`}`);
}
const short = (v) => JSON.stringify(v)?.slice(0, 300);

const tmp = mkdtempSync(join(tmpdir(), 'quillet-webview-'));
const windowsPath = (p) => `Z:${p.replaceAll('/', '\\')}`;
const halvex = join(
  process.env.WINEPREFIX,
  'drive_c/users',
  userInfo().username,
  'AppData/Local/halvex'
);
const placementFile = join(halvex, 'window_position.json');

// The zip's folder with the stand-in in place of the real loader.
const folder = join(tmp, 'app');
cpSync(app, folder, { recursive: true });
cpSync(standIn, join(folder, 'WebView2Loader.dll'));

// Runs quillet.exe with `steps`; its records, stderr and exit status.
function runApp(name, steps, planted) {
  mkdirSync(halvex, { recursive: true });
  rmSync(placementFile, { force: true });
  if (planted) writeFileSync(placementFile, JSON.stringify(planted));
  const log = join(tmp, `${name}.jsonl`);
  const stepsFile = join(tmp, `${name}.steps`);
  writeFileSync(stepsFile, steps.join('\n') + '\n');
  const run = spawnSync('wine', [join(folder, 'quillet.exe')], {
    env: {
      ...process.env,
      QUILLET_WEBVIEW_LOG: windowsPath(log),
      QUILLET_WEBVIEW_STEPS: windowsPath(stepsFile)
    },
    encoding: 'utf8',
    timeout: 90_000,
    stdio: ['ignore', 'ignore', 'pipe']
  });
  const records = existsSync(log)
    ? readFileSync(log, 'utf8')
        .split('\n')
        .filter((l) => l.trim() !== '')
        .map((l) => JSON.parse(l))
    : [];
  const placement = existsSync(placementFile)
    ? JSON.parse(readFileSync(placementFile, 'utf8'))
    : null;
  check(run.status === 0, `${name}: quillet.exe exits with 0`, `${run.status} ${run.error ?? ''}`);
  const unexpected = records.filter((r) => r.call === 'unexpected');
  check(
    unexpected.length === 0,
    `${name}: the shell calls only what the stand-in provides`,
    short(unexpected)
  );
  return { records, stderr: run.stderr ?? '', placement };
}

// The Linux page host, as the development server serves it.
async function linuxServer() {
  const server = spawn(cli, ['serve', '--port', '0'], {
    stdio: ['ignore', 'pipe', 'inherit']
  });
  const address = await new Promise((resolve, reject) => {
    let seen = '';
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const m = seen.match(/http:\/\/127\.0\.0\.1:\d+/);
      if (m) resolve(m[0]);
    });
    server.on('exit', () => reject(new Error('quillet-cli serve ended')));
  });
  return { address, stop: () => server.kill() };
}

// The Linux command table's reply envelope to one call.
function linuxReply(cmd, args) {
  const run = spawnSync(cli, ['batch'], {
    input: JSON.stringify({ cmd, args }) + '\n',
    encoding: 'utf8'
  });
  return run.stdout.trim();
}

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

// --- 1. A session: assets, commands, navigation, window -------------------------

const assetPaths = files(ui).map((f) => '/' + relative(ui, f).split('\\').join('/'));
const spins = [3, 26, 0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13, 36];
const keyed = [
  ['get_bias_spins_needed', { currentSpins: 37 }],
  ['calculate_all_stats', { history: spins }],
  ['get_markov_predictions', { history: spins, count: 5 }],
  ['move_mouse', { x: 12.5, y: 1 }],
  ['commande_inconnue', {}]
];
const refused = "command refused: not called by the app's own page";
const steps = [
  'rect',
  ...assetPaths.map((p) => `request ${p}`),
  'request /absent/file.js',
  ...keyed.map(
    ([cmd, args], i) =>
      `message ${JSON.stringify({ id: 10 + i, request: { cmd, args, key: '$KEY' } })}`
  ),
  `message ${JSON.stringify({ id: 20, request: { cmd: 'get_bias_spins_needed', args: { currentSpins: 37 } } })}`,
  `message ${JSON.stringify({ id: 21, request: { cmd: 'get_bias_spins_needed', args: { currentSpins: 37 }, key: 'not-the-key' } })}`,
  `message ${JSON.stringify({ id: 22, request: 'get_bias_spins_needed' })}`,
  `message-from https://casino.example ${JSON.stringify({ id: 23, request: { cmd: 'get_bias_spins_needed', args: { currentSpins: 37 }, key: '$KEY' } })}`,
  'navigate https://casino.example/lobby',
  'navigate javascript:alert(1)',
  'new-window https://casino.example/popup',
  'new-window https://app.quillet.example/settings',
  `message ${JSON.stringify({ id: 30, request: { cmd: 'set_always_on_top', args: { value: true }, key: '$KEY' } })}`,
  'rect',
  `message ${JSON.stringify({ id: 31, request: { cmd: 'set_always_on_top', args: { value: false }, key: '$KEY' } })}`,
  'rect',
  'dpi 120',
  'rect',
  `navigate ${origin}/settings`,
  'close answer'
];
const planted = { x: 100, y: 60, width: 388, height: 547 };
const session = runApp('session', steps, planted);
const r = session.records;

// Assets: byte for byte and header for header what the Linux page host serves.
const server = await linuxServer();
try {
  const responses = new Map(
    r.filter((x) => x.event === 'WebResourceRequested').map((x) => [x.uri, x.response])
  );
  for (const path of ['/', ...assetPaths]) {
    const got = responses.get(origin + path);
    const linux = await fetch(server.address + path);
    const body = Buffer.from(await linux.arrayBuffer());
    if (!got) {
      check(false, `asset ${path} answered`, 'no response');
      continue;
    }
    check(
      got.status === 200 && got.reason === 'OK',
      `asset ${path}: 200 OK`,
      `${got.status} ${got.reason}`
    );
    check(
      Buffer.from(got.body, 'base64').equals(body),
      `asset ${path}: the bytes the Linux page host serves`,
      `${got.bytes} bytes, not ${body.length}`
    );
    const expected = {
      'Content-Type': linux.headers.get('content-type'),
      'Content-Security-Policy': linux.headers.get('content-security-policy'),
      'X-Content-Type-Options': 'nosniff'
    };
    check(
      short(got.headers) === short(expected),
      `asset ${path}: headers`,
      `${short(got.headers)} vs ${short(expected)}`
    );
  }
  const absent = responses.get(`${origin}/absent/file.js`);
  check(
    absent?.status === 404 && absent.bytes === 0,
    'an unknown path is answered 404',
    short(absent)
  );
} finally {
  server.stop();
}
check(
  r.some((x) => x.call === 'AddWebResourceRequestedFilter' && x.uri === `${origin}/*`),
  'requests of the app origin only are routed to the shell'
);
const settings = Object.fromEntries(
  r.filter((x) => x.call?.startsWith('Settings.')).map((x) => [x.call.slice(9), x.value])
);
check(
  settings.put_AreDevToolsEnabled === false && settings.put_IsWebMessageEnabled === true,
  'developer tools off, web messages on',
  short(settings)
);

// The bridge script: added before every document, with this run's key.
const scripts = r.filter((x) => x.call === 'AddScriptToExecuteOnDocumentCreated');
const bridge = scripts.find((x) => x.script.includes('__quilletBridgeKey'));
const key = bridge?.script.match(/value: ['"]([0-9a-f]{64})['"]/)?.[1];
check(key !== undefined, 'the bridge script carries a 64-digit key', bridge?.script.slice(0, 200));
check(
  !bridge?.script.includes('__QUILLET_BRIDGE_KEY__'),
  'no placeholder left in the bridge script'
);

// Commands: replies by id.
const replies = new Map(
  r
    .filter((x) => x.call === 'PostWebMessageAsJson' && x.json && 'id' in x.json)
    .map((x) => [x.json.id, x.json.reply])
);
keyed.forEach(([cmd, args], i) => {
  const expected = linuxReply(cmd, args);
  check(
    replies.get(10 + i) === expected,
    `${cmd} with the key: the Linux answer`,
    `${replies.get(10 + i)?.slice(0, 200)} vs ${expected.slice(0, 200)}`
  );
});
for (const id of [20, 21, 22]) {
  check(
    replies.get(id) === JSON.stringify({ error: refused }),
    `message ${id} without the key is refused`,
    replies.get(id)
  );
}
check(!replies.has(23), 'a message from another origin gets no answer', replies.get(23));
check(
  replies.get(30) === '{"ok":null}' && replies.get(31) === '{"ok":null}',
  'always-on-top answered',
  `${replies.get(30)} ${replies.get(31)}`
);

// Navigation and new windows.
const navigations = r.filter((x) => x.event === 'NavigationStarting');
const cancelled = (uri) => navigations.find((x) => x.uri === uri)?.cancelled;
check(cancelled(`${origin}/`) === false, 'the entry page opens');
check(
  cancelled('https://casino.example/lobby') === true,
  'another site is not opened in the window'
);
check(cancelled('javascript:alert(1)') === true, 'a javascript: address is not opened');
check(cancelled(`${origin}/settings`) === false, 'a page of the app opens');
const windows = r.filter((x) => x.event === 'NewWindowRequested');
check(
  windows.length === 2 && windows.every((x) => x.handled),
  'no new window is opened',
  short(windows)
);

// The window: placement restored, always on top, DPI.
const rects = r.filter((x) => x.event === 'rect');
check(rects.length === 4, 'four window records', rects.length);
const [start, onTop, notOnTop, afterDpi] = rects;
check(
  start &&
    start.x === planted.x &&
    start.y === planted.y &&
    start.width === planted.width &&
    start.height === planted.height,
  'the saved placement is restored',
  short(start)
);
check(
  start?.topmost === false && onTop?.topmost === true && notOnTop?.topmost === false,
  'always on top, on then off',
  short(rects.map((x) => x?.topmost))
);
const dpi = r.find((x) => x.event === 'WM_DPICHANGED');
check(
  dpi &&
    afterDpi &&
    short([afterDpi.x, afterDpi.y, afterDpi.width, afterDpi.height]) === short(dpi.suggested),
  'a DPI change takes the rectangle Windows suggests',
  `${short(afterDpi)} vs ${short(dpi?.suggested)}`
);
const bounds = r.filter((x) => x.call === 'Controller.put_Bounds').map((x) => x.bounds);
check(
  afterDpi && short(bounds.at(-1)) === short([0, 0, ...afterDpi.client]),
  'the web view fills the new client area',
  `${short(bounds.at(-1))} vs ${short(afterDpi?.client)}`
);

// The close: the page's closing script, then the window goes once it answers.
function closing(records, name) {
  const asked = records.find((x) => x.event === 'WM_CLOSE');
  const script = records.find((x) => x.call === 'ExecuteScript' && x.t >= (asked?.t ?? Infinity));
  const closed = records.find((x) => x.call === 'Controller.Close');
  check(asked && closed, `${name}: the close reaches the web view`, short({ asked, closed }));
  check(
    script?.script.includes('window.__quilletBeforeClose()'),
    `${name}: the page's closing script runs`,
    script?.script.slice(0, 200)
  );
  return closed && asked ? closed.t - asked.t : NaN;
}
const answered = closing(r, 'session');
check(
  answered >= 250 && answered < 3000,
  'the window goes once the page has answered (after 300 ms)',
  `${answered} ms`
);
check(
  session.placement &&
    session.placement.x === afterDpi?.x &&
    session.placement.width === afterDpi?.width,
  'the placement at close is written',
  short(session.placement)
);

// --- 2. A page that never answers the closing script ------------------------------

const silent = runApp('silent', ['close silent'], null);
const waited = closing(silent.records, 'silent');
check(
  waited >= 3900 && waited < 6000,
  'the window waits 4 s for a silent page, no more',
  `${waited} ms`
);
check(
  silent.stderr.includes('the page did not finish closing in time'),
  'the shell says the page did not finish'
);

rmSync(tmp, { recursive: true, force: true });
rmSync(placementFile, { force: true });
console.log(
  `webview-test: 2 runs of quillet.exe on the stand-in runtime, ${assetPaths.length + 1} assets, ${failures} failure(s)`
);
process.exit(failures === 0 ? 0 : 1);
