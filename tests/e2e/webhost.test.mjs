// The web host in a real browser, over the stand-in player (nimbrel-fake-player).
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, program, startPlayer, rawRequest, checkA11y } from './support.mjs';

let browser;
let player;
let context;
let page;

before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

beforeEach(async () => {
  player = await startPlayer(program('nimbrel-fake-player'));
  context = await browser.newContext();
  page = await context.newPage();
  await page.goto(player.url);
});

afterEach(async () => {
  await context?.close();
  await player?.stop();
});

const text = (selector) => page.locator(selector).textContent();

test('the page loads with the token and the host script around it', async () => {
  assert.equal(new URL(page.url()).pathname, '/view');
  assert.equal(await text('#page'), 'head');
  assert.equal(await text('#nimbrel-caption'), 'Nimbrel');
  // The page's own title stays: it says where the test taker is.
  assert.equal(await page.title(), 'Fake');
  await page.locator('#nimbrel-close').waitFor();
  // A slim header at the top, in the page's flow; no status bar covers the page.
  assert.equal(await page.locator('body > header#nimbrel-titlebar:first-child').count(), 1);
  assert.equal(await page.locator('#nimbrel-statusbar').count(), 0);
  const cookies = await context.cookies();
  assert.equal(cookies.length, 1);
  assert.equal(cookies[0].name, `nimbrel-${player.port}`);
  assert.equal(cookies[0].value, player.token);
  assert.equal(cookies[0].httpOnly, true);
  assert.equal(cookies[0].sameSite, 'Strict');
  // Pictures of the package, the timer and built-in ones reach the page.
  for (const id of ['pic', 'timer', 'btn']) {
    await page.waitForFunction((i) => {
      const img = document.getElementById(i);
      return img.complete && img.naturalWidth === 1;
    }, id);
  }
});

test('the bare address without the token says in Russian what to open, and gives no access', async () => {
  // A browser without the cookie.
  const other = await browser.newContext();
  try {
    const tab = await other.newPage();
    for (const target of ['/', '/view']) {
      const response = await tab.goto(`http://127.0.0.1:${player.port}${target}`);
      assert.equal(response.status(), 403, target);
      assert.match(await tab.locator('h1').textContent(), /Откройте адрес, который напечатал плеер/);
      assert.equal(await tab.locator('#page').count(), 0, 'no page of the player');
    }
    assert.equal(await tab.locator('html').getAttribute('lang'), 'ru');
    await checkA11y(tab, 'the page without the token');
  } finally {
    await other.close();
  }
});

test('a click and a form submission reach the player', async () => {
  await page.click('#start');
  await page.locator('#page', { hasText: 'run' }).waitFor();
  assert.equal(await text('#last'), 'runtest');
  await page.fill('#text', 'héllo wörld & 1+1=2');
  await page.check('#c0');
  await page.check('#c2');
  await page.click('#next');
  await page.locator('#commands', { hasText: '2' }).waitFor();
  assert.equal(await text('#last'), 'testinput');
  assert.equal(await text('#fields'),
    'ANSW/0/0=héllo wörld & 1+1=2 | ANSW/1=0 | ANSW/1=2 | CMD/NEXT=Answer');
});

test('page text cannot be selected and links are not underlined; fields still take text', async () => {
  const selected = () => page.evaluate(() => document.getSelection().toString());
  await page.click('#page', { clickCount: 3 });
  assert.equal(await selected(), '');
  await page.keyboard.press('Control+A');
  assert.equal(await selected(), '');
  assert.equal(await page.locator('#start').evaluate((a) => getComputedStyle(a).textDecorationLine), 'none');

  await page.click('#start');
  await page.locator('#page', { hasText: 'run' }).waitFor();
  await page.fill('#text', 'typed');
  await page.locator('#text').selectText();
  assert.equal(await page.locator('#text').evaluate((e) => e.value.slice(e.selectionStart, e.selectionEnd)), 'typed');
});

test('requests without the token, from a foreign host or for a stale page change nothing', async () => {
  const port = player.port;
  const cookie = `nimbrel-${port}=${player.token}`;
  assert.equal((await rawRequest(port, 'GET', '/view')).status, 403);
  assert.equal((await rawRequest(port, 'GET', '/cmd/1/runtest')).status, 403);
  assert.equal((await rawRequest(port, 'GET', '/cmd/1/runtest',
    { Cookie: cookie, Host: `attacker.example:${port}` })).status, 403);
  assert.equal((await rawRequest(port, 'POST', '/cmd/1/runtest',
    { Cookie: cookie, Origin: 'http://attacker.example' })).status, 403);
  await page.reload();
  assert.equal(await text('#commands'), '0');

  await page.click('#start');
  await page.locator('#page', { hasText: 'run' }).waitFor();
  // The title page's link again (a stale tab, the back button): 303 and nothing else.
  const stale = await page.request.get(new URL('/cmd/1/runtest', page.url()).href, { maxRedirects: 0 });
  assert.equal(stale.status(), 303);
  const staleForm = await page.request.post(new URL('/cmd/1/testinput', page.url()).href,
    { form: { 'CMD/NEXT': '1' }, maxRedirects: 0 });
  assert.equal(staleForm.status(), 303);
  await page.goBack();
  await page.locator('#page', { hasText: 'run' }).waitFor();
  await page.reload();
  assert.equal(await text('#commands'), '1');
  assert.equal(await text('#last'), 'runtest');
});

test('a page whose navigation is stopped goes on following the player', async () => {
  await page.click('#start');
  await page.locator('#page', { hasText: 'run' }).waitFor();
  // The form sent and the navigation stopped at once, as with Esc or the stop button.
  await page.evaluate(() => {
    document.getElementById('form').requestSubmit();
    setTimeout(() => window.stop(), 0);
  });
  const src = await page.evaluate(() => document.getElementById('timer').src);
  await page.waitForFunction((old) => document.getElementById('timer').src !== old, src);
  await page.click('#nimbrel-close');
  await page.locator('.nimbrel-dialog.warning').waitFor();
});

test('a second player started on the same machine leaves the first one reachable', async () => {
  const second = await startPlayer(program('nimbrel-fake-player'));
  try {
    const tab = await context.newPage();
    await tab.goto(second.url);
    await tab.click('#start');
    await tab.locator('#page', { hasText: 'run' }).waitFor();
    await page.click('#start');
    await page.locator('#page', { hasText: 'run' }).waitFor();
  } finally {
    await second.stop();
  }
});

test('a Yes/No question is answered through the dialog while the clock goes on', async () => {
  await page.click('#ask');
  const dialog = page.locator('.nimbrel-dialog');
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /Выйти из программы\?/);
  await page.click('.nimbrel-dialog .nimbrel-yes');
  await page.locator('#answer', { hasText: 'yes' }).waitFor();
  assert.equal(await dialog.count(), 0);
  await page.click('#ask');
  await page.click('.nimbrel-dialog .nimbrel-no');
  await page.locator('#answer', { hasText: 'no' }).waitFor();
  assert.equal(await text('#commands'), '2');
});

test('errors and messages of the player appear in message boxes', async () => {
  await page.click('#fail');
  const box = page.locator('.nimbrel-dialog.error');
  await box.waitFor();
  assert.match(await box.textContent(), /Не введено имя/);
  await page.click('.nimbrel-dialog .nimbrel-ok');
  await page.click('#other');
  const info = page.locator('.nimbrel-dialog.info');
  await info.waitFor();
  assert.match(await info.textContent(), /UncnownCommand: other/);
  await page.click('.nimbrel-dialog .nimbrel-ok');
  await page.locator('.nimbrel-dialog').waitFor({ state: 'detached' });
});

test('the timer event reloads the timer image', async () => {
  const first = await page.waitForFunction(() => {
    const img = document.getElementById('timer');
    return /[?&]id=timer&n=\d+/.test(img.src) && img.complete && img.naturalWidth === 1 && img.src;
  });
  const src = await first.jsonValue();
  await page.waitForFunction((old) => document.getElementById('timer').src !== old, src);
  assert.match(new URL(src).pathname, /^\/res\/sys\/timer\.gif$/);
});

test('the text countdown follows the clock and says the time left once, at five minutes', async () => {
  // The stand-in player counts down from 0:05:02.
  const note = page.locator('#time-note');
  await page.locator('#time-left', { hasText: '0:05:01' }).waitFor();
  assert.equal(await note.textContent(), '');
  await note.filter({ hasText: 'Осталось времени: 0:05:00' }).waitFor();
  await page.locator('#time-left', { hasText: '0:04:59' }).waitFor();
  assert.equal(await note.textContent(), 'Осталось времени: 0:05:00');
  // A page shown anew does not say it again.
  await page.reload();
  await page.locator('#time-left', { hasText: /^0:04:5/ }).waitFor();
  await page.waitForTimeout(1200);
  assert.equal(await note.textContent(), '');
});

test('the close control asks the player, and Yes ends it', async () => {
  await page.click('#nimbrel-close');
  const dialog = page.locator('.nimbrel-dialog.warning');
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /Текущий тест будет завершен!/);
  await page.click('.nimbrel-dialog .nimbrel-no');
  await page.reload();
  assert.equal(await text('#page'), 'head');
  await page.click('#nimbrel-close');
  await page.click('.nimbrel-dialog .nimbrel-yes');
  await page.locator('#nimbrel-closed').waitFor();
  assert.equal(await player.exited, 0);
});

test('the save dialog starts in the home folder, then in the folder last used', async () => {
  const home = process.env.HOME || '/';
  await page.click('#save');
  const field = page.locator('.nimbrel-dialog .nimbrel-path');
  await field.waitFor();
  assert.equal(await field.inputValue(), `${home.replace(/\/+$/, '')}/Ivanov.qlm`);
  await field.fill('/tmp/nimbrel-e2e/Petrov');
  await page.click('.nimbrel-dialog .nimbrel-save');
  await page.locator('#answer', { hasText: '/tmp/nimbrel-e2e/Petrov.qlm' }).waitFor();
  await page.click('#save');
  await field.waitFor();
  assert.equal(await field.inputValue(), '/tmp/nimbrel-e2e/Ivanov.qlm');
  await page.click('.nimbrel-dialog .nimbrel-cancel');
  await page.locator('#answer', { hasText: 'cancelled' }).waitFor();
});

test('the save dialog asks before it replaces a file, with No at hand', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbrel-e2e-save-'));
  try {
    const existing = path.join(dir, 'Ivanov.qlm');
    fs.writeFileSync(existing, 'kept', { mode: 0o600 });
    await page.click('#save');
    const field = page.locator('.nimbrel-dialog .nimbrel-path');
    await field.fill(existing);
    await page.click('.nimbrel-dialog .nimbrel-save');
    const question = page.locator('.nimbrel-dialog.warning');
    await question.waitFor();
    assert.match(await question.textContent(), /Файл «Ivanov\.qlm» уже существует\.\s*Заменить его\?/);
    assert.equal(await question.locator('.nimbrel-yes').textContent(), 'Да');
    assert.equal(await question.locator('.nimbrel-no').textContent(), 'Нет');
    await page.screenshot({ path: path.join(os.tmpdir(), 'nimbrel-replace-question.png') });
    // Enter takes the focused answer, No: the file stays and the dialog comes back.
    assert.equal(await page.evaluate(() => document.activeElement.className), 'nimbrel-no');
    await page.keyboard.press('Enter');
    await field.waitFor();
    assert.equal(await field.inputValue(), existing);
    await page.click('.nimbrel-dialog .nimbrel-save');
    await question.waitFor();
    await question.locator('.nimbrel-yes').click();
    await page.locator('#answer', { hasText: existing }).waitFor();
    assert.equal(fs.readFileSync(existing, 'utf8'), 'kept', 'the host only chooses; the player writes');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('SIGTERM ends the player, even with a question open', async () => {
  await page.click('#ask');
  await page.locator('.nimbrel-dialog').waitFor();
  player.child.kill('SIGTERM');
  assert.equal(await player.exited, 0);
  await page.locator('#nimbrel-closed').waitFor();
  assert.equal(player.output().split('\n').filter(Boolean).length, 1);
});

test('the browser is opened on a launch file only the test taker can read, and it leads to the player', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbrel-launch-'));
  try {
    // The stand-in browser writes down its command line, which every user of the machine can read.
    const script = path.join(dir, 'browser.sh');
    const seen = path.join(dir, 'cmdline');
    fs.writeFileSync(script, `#!/bin/sh\ntr '\\0' ' ' < /proc/$$/cmdline > '${seen}.part' && mv '${seen}.part' '${seen}'\n`, { mode: 0o700 });
    const launched = await startPlayer(program('nimbrel-fake-player'), [], {
      openBrowser: true,
      env: { ...process.env, BROWSER: script, XDG_RUNTIME_DIR: dir },
    });
    try {
      for (let i = 0; i < 100 && !fs.existsSync(seen); ++i) await new Promise((r) => setTimeout(r, 50));
      const cmdline = fs.readFileSync(seen, 'utf8');
      assert.ok(!cmdline.includes(launched.token), cmdline);
      const file = /file:\/\/(\S+)/.exec(cmdline)[1];
      assert.equal(path.dirname(file), dir);
      assert.equal(fs.statSync(file).mode & 0o777, 0o600);
      // Opened as the desktop would open it, the file takes the browser to the player's page.
      const other = await browser.newContext();
      try {
        const tab = await other.newPage();
        await tab.goto(`file://${file}`);
        await tab.waitForURL(`http://127.0.0.1:${launched.port}/view`);
        assert.equal(await tab.locator('#page').textContent(), 'head');
      } finally {
        await other.close();
      }
      await launched.stop();
      assert.ok(!fs.existsSync(file), 'the launch file goes with the player');
    } finally {
      await launched.stop();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
