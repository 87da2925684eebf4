// Shared pieces of the browser tests: the system's Chromium through playwright-core
// (no browser download), the programs of the build, and player copies of the demo test.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../..');
// scripts/test passes the build folder it used; by hand the default build folder serves.
export const buildDir = path.resolve(process.env.NIMBREL_BUILD_DIR || path.join(sourceDir, 'build'));
const demoDir = path.join(sourceDir, 'samples/demo');

const programPaths = {
  'nimbrel-fake-player': 'tests/host/nimbrel-fake-player',
  'nimbrel-pack': 'tools/pack/nimbrel-pack',
  nimbrel: 'tools/player/nimbrel',
};

export function program(name) {
  const file = path.join(buildDir, programPaths[name] || name);
  if (!fs.existsSync(file)) throw new Error(`${file} is missing; build first (NIMBREL_BUILD_DIR=${buildDir})`);
  return file;
}

function browserPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of ['/usr/bin', ...(process.env.PATH || '').split(path.delimiter)]) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* not here */ }
    }
  }
  throw new Error('chromium not found (scripts/install-deps installs it)');
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: browserPath(),
    headless: true,
    // Only our own pages on loopback are visited; containers of CI machines often lack
    // the user namespaces the sandbox needs.
    chromiumSandbox: false,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// Every program started here is killed, and every temporary folder made here removed, when
// the test file's process ends, however it ends.
const running = new Set();
const temporary = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
  for (const dir of temporary) fs.rmSync(dir, { recursive: true, force: true });
});
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => process.exit(128 + os.constants.signals[signal]));
}

// Starts a program (with --no-browser) and resolves with its URL line once it has printed it.
// With openBrowser the program opens the browser itself ($BROWSER of options.env).
export function startPlayer(file, args = [], { openBrowser = false, ...options } = {}) {
  const flags = openBrowser ? args : ['--no-browser', ...args];
  const child = spawn(file, flags, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
  running.add(child);
  const output = [];
  let stderr = '';
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    running.delete(child);
    resolve(signal ?? code);
  }));
  child.stderr.on('data', (d) => { stderr += d; });
  const lines = readline.createInterface({ input: child.stdout });
  return new Promise((resolve, reject) => {
    const fail = (why) => {
      child.kill('SIGKILL');
      reject(new Error(`${path.basename(file)}: ${why}; stderr: ${stderr}`));
    };
    const timer = setTimeout(() => fail('printed no URL'), 15000);
    child.on('error', (e) => fail(e.message));
    exited.then((code) => fail(`ended (${code}) before its URL`));
    lines.on('line', (line) => {
      output.push(line);
      if (output.length > 1) return;
      clearTimeout(timer);
      const m = /^Nimbrel: (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{32,}))$/.exec(line);
      if (!m) return fail(`unexpected first line: ${line}`);
      resolve({
        url: m[1],
        port: Number(m[2]),
        token: m[3],
        child,
        exited,
        output: () => output.join('\n'),
        errors: () => stderr,
        // SIGTERM, the way a session ends; SIGKILL when the player does not end by itself.
        async stop() {
          if (child.exitCode === null && child.signalCode === null) {
            child.kill('SIGTERM');
            const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
            exited.then(() => clearTimeout(timer));
          }
          return exited;
        },
      });
    });
  });
}

// One request with exactly these headers (a browser would not let a page set Host).
export function rawRequest(port, method, target, headers = {}, body = '') {
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port, method, path: target,
      headers: { Host: `127.0.0.1:${port}`, ...headers, 'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { data += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// A player copy of the demo test in a fresh temporary folder, packed with nimbrel-pack from
// samples/demo with its settings edited (editSettings gets the text and the folder), beside an
// empty home folder for the test taker.
export function makeDemoCopy(editSettings = (s) => s) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbrel-e2e-'));
  temporary.add(dir);
  const pack = program('nimbrel-pack');
  const keys = path.join(dir, 'keys');
  execFileSync(pack, ['keygen', '--out', keys], { stdio: 'ignore' });
  const settings = path.join(dir, 'settings.xml');
  fs.writeFileSync(settings, editSettings(fs.readFileSync(path.join(demoDir, 'settings.xml'), 'utf8'), dir));
  const copy = path.join(dir, 'copy', 'nimbrel-demo');
  fs.mkdirSync(path.dirname(copy));
  execFileSync(pack, ['build', '--test', path.join(demoDir, 'test.xml'), '--settings', settings,
    '--keys', keys, '--player', program('nimbrel'), '--out', copy], { stdio: 'ignore' });
  const home = path.join(dir, 'home');
  fs.mkdirSync(home);
  return {
    dir,
    copy,
    home,
    settingsDir: path.join(home, '.config/dunmarrow/Quillon/2.X/Nimbrel'),
  };
}

// Starts the copy as the test taker would, in its own home folder.
export function startCopy(copy) {
  const env = { ...process.env, HOME: copy.home };
  for (const name of ['XDG_CONFIG_HOME', 'XDG_STATE_HOME', 'BROWSER']) delete env[name];
  return startPlayer(copy.copy, [], { env });
}

// The results document of a results file (a ZIP archive).
export const resultsDocument = (file) =>
  execFileSync('unzip', ['-p', file, 'content.xml'], { encoding: 'utf8' });

// The page serial the host stamps into every page.
export const pageSerial = (page) => page.locator('meta[name="nimbrel-page"]').getAttribute('content');

// Does what `action` does and waits until the next page of the player is loaded.
export async function nextPage(page, action) {
  const before = await pageSerial(page);
  await action();
  await page.locator(`meta[name="nimbrel-page"]:not([content="${before}"])`).waitFor({ state: 'attached' });
  await page.waitForLoadState('load');
}

// Resolves with the names of the files in `folder` that `match` accepts once there are any.
export async function waitForFiles(folder, match, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const names = fs.existsSync(folder) ? fs.readdirSync(folder).filter((n) => match.test(n)) : [];
    if (names.length) return names;
    if (Date.now() > end) throw new Error(`no file like ${match} in ${folder}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The accessibility rules the pages are held to: WCAG 2.0 and 2.1, levels A and AA.
export const kWcagTags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
let axeSource = null;

// The violations axe-core finds on the page as shown (dialogs open included), each as
// "rule: target (summary)"; the page's script policy does not apply to the injected checker.
export async function a11yViolations(page) {
  if (!axeSource) {
    axeSource = fs.readFileSync(path.join(here, 'node_modules/axe-core/axe.min.js'), 'utf8');
  }
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const result = await page.evaluate(
    (tags) => window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] }),
    kWcagTags);
  return result.violations.flatMap((v) => v.nodes.map(
    (n) => `${v.id}: ${n.target.join(' ')} (${(n.failureSummary || v.help).replace(/\s+/g, ' ')})`));
}

// Fails with the list of violations when axe-core finds any on the page.
export async function checkA11y(page, where = '') {
  const found = await a11yViolations(page);
  if (found.length) {
    throw new Error(`${found.length} accessibility violation(s)${where ? ` on ${where}` : ''} `
      + `at ${page.url()}:\n${found.join('\n')}`);
  }
}

// 0 when the page does not scroll sideways at 320 CSS px (a 1280 px window at 400 %), else
// by how much and what sticks out.
export async function overflowAt320(page) {
  const size = page.viewportSize();
  await page.setViewportSize({ width: 320, height: 640 });
  const over = await page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const over = document.documentElement.scrollWidth - width;
    if (over <= 0) return 0;
    // What sticks out, to say so.
    const wide = Array.from(document.querySelectorAll('body *'))
      .filter((e) => e.getBoundingClientRect().right > width + 0.5)
      .slice(0, 5).map((e) => `${e.tagName.toLowerCase()}.${e.className} ${Math.round(e.getBoundingClientRect().right)}`);
    return `${over} px: ${wide.join(', ')}`;
  });
  await page.setViewportSize(size);
  return over;
}

