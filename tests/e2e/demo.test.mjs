// The demo test taken through the real player in a browser, as a test taker would.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  launchBrowser, makeDemoCopy, startCopy, rawRequest, resultsDocument, nextPage, pageSerial, waitForFiles,
} from './support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const kTest = 'Демонстрационный тест';
const hex = (text) => Buffer.from(text, 'utf8').toString('hex').toUpperCase();

// The right answer of every question of the demo by its position in the bank: ticked options,
// typed blanks or chosen drop-down items.
const kRight = {
  0: { tick: ['0'] },
  1: { tick: ['0', '1'] },
  2: { type: ['5'] },
  3: { choose: ['100', '0'] },
  4: { type: ['Пушкин'] },
  5: { type: ['15'] },
  6: { tick: ['0'] },
  7: { type: ['ЮПИТЕР'] },
};

async function fillIn(page, q) {
  const { tick = [], type = [], choose = [] } = kRight[q];
  for (const v of tick) await page.check(`input[name="ANSW/${q}"][value="${v}"]`);
  for (const [i, v] of type.entries()) await page.fill(`input[name="ANSW/${q}/${i}"]`, v);
  for (const [i, v] of choose.entries()) await page.selectOption(`select[name="ANSW/${q}/${i}"]`, v);
}

// The question the run page asks (its form fields name it), or null on a message page.
async function shownQuestion(page) {
  const names = await page.locator('[name^="ANSW/"]').evaluateAll((els) => els.map((e) => e.name));
  return names.length ? Number(names[0].split('/')[1]) : null;
}

const bodyText = (page) => page.locator('body').innerText();
const press = (page, selector) => nextPage(page, () => page.click(selector));

async function register(page, fields) {
  for (const [name, value] of Object.entries(fields)) await page.fill(`[name="${name}"]`, value);
  await press(page, 'input[type="submit"]');
}

test('register, answer every kind, skip, read the messages, open the report, save', async () => {
  // No results folder: the stop and report pages offer the save button.
  const copy = makeDemoCopy((s) => s.replace(/<path>[^<]*<\/path>/, ''));
  const player = await startCopy(copy);
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    await page.goto(player.url);
    // Without a first name the registration is refused and the page stays.
    await page.fill('[name="lastname"]', 'Иванова');
    await page.click('input[type="submit"]');
    const error = page.locator('.nimbrel-dialog.error');
    await error.waitFor();
    assert.match(await error.textContent(), /Не введено имя/);
    await page.click('.nimbrel-dialog .nimbrel-ok');
    await page.locator('[name="firstname"]').waitFor();
    const addInfo = 'Группа 7Б\nшкола № 5';
    await register(page, { firstname: 'Мария', patronymic: 'Сергеевна', addinfo: addInfo });

    await press(page, `a[href$="/runtest"]`);
    assert.equal(await page.locator('img#timer').count(), 1, 'a run with a time limit shows the timer');

    const asked = [];
    const messages = [];
    while (await page.locator('a[href$="/saveresults"]').count() === 0) {
      assert.ok(asked.length + messages.length < 40, 'the run ends');
      const q = await shownQuestion(page);
      if (q === null) {
        messages.push(await bodyText(page));
        await press(page, 'input[name="CMD/NEXT"]');
        continue;
      }
      asked.push(q);
      if (q === 2) {
        const width = await page.locator('img[src*="pentagon.png"]')
          .evaluate((img) => (img.complete ? img.naturalWidth : new Promise((r) => { img.onload = () => r(img.naturalWidth); })));
        assert.equal(width, 120, 'the picture of the package is shown');
      }
      // The check question is skipped once, ticked already: it comes back unticked.
      const again = q === 1 && asked.filter((x) => x === 1).length === 2;
      if (again) assert.equal(await page.locator('input[name="ANSW/1"]:checked').count(), 0);
      await fillIn(page, q);
      if (q === 1 && !again) {
        await press(page, 'input[name="CMD/SKIP"]');
        continue;
      }
      await press(page, 'input[name="CMD/NEXT"]');
    }
    // All right in the warm-up draws the good part of the main section.
    assert.deepEqual(asked, [0, 1, 1, 2, 3, 4, 7]);
    assert.ok(messages.some((m) => m.includes('Верно!')), messages.join('\n--\n'));
    assert.ok(messages.some((m) => m.includes('Раздел пройден')), messages.join('\n--\n'));
    assert.ok(messages.some((m) => m.includes('Это был последний раздел')), messages.join('\n--\n'));

    const stop = await bodyText(page);
    assert.match(stop, /Тест завершен/);
    assert.match(stop, /Оценка:\s*5/);
    await press(page, 'input[value="Протокол тестирования"]');
    const report = await bodyText(page);
    assert.match(report, /Набрано баллов:\s*11 из 11/);
    assert.match(report, /Пушкин/);

    // The save dialog: cancelled first (nothing written), then a name without extension.
    const field = page.locator('.nimbrel-dialog input.nimbrel-path');
    await page.click('a[href$="/saveresults"]');
    await field.waitFor();
    const offered = await field.inputValue();
    assert.equal(path.dirname(offered), copy.home);
    assert.match(path.basename(offered), new RegExp(`^\\(\\d\\d\\.\\d\\d\\.\\d{4}\\)_Иванова Мария Сергеевна_${kTest}\\.qlm$`));
    await page.click('.nimbrel-dialog .nimbrel-cancel');
    await field.waitFor({ state: 'detached' });

    const folder = path.join(copy.dir, 'сохранено');
    fs.mkdirSync(folder);
    await page.click('a[href$="/saveresults"]');
    await field.fill(path.join(folder, 'Иванова'));
    await page.click('.nimbrel-dialog .nimbrel-save');
    assert.deepEqual(await waitForFiles(folder, /\.qlm$/), ['Иванова.qlm']);
    // The page says where the results went.
    await page.locator('#nimbrel-status', { hasText: `Результаты сохранены: ${path.join(folder, 'Иванова.qlm')}` }).waitFor();
    const doc = resultsDocument(path.join(folder, 'Иванова.qlm'));
    for (const element of ['<last-name>Иванова</last-name>', '<first-name>Мария</first-name>',
      '<patronymic-name>Сергеевна</patronymic-name>', `<test>${kTest}</test>`]) {
      assert.ok(doc.includes(element), `${element} in ${doc.slice(0, 600)}`);
    }
    assert.deepEqual(fs.readdirSync(copy.home).filter((n) => n.endsWith('.qlm')), [], 'the cancel wrote nothing');

    // Saved: the close asks nothing, and the personal data are remembered.
    await page.click('#nimbrel-close');
    await page.locator('#nimbrel-closed').waitFor();
    assert.equal(await player.exited, 0);
    const ini = fs.readFileSync(path.join(copy.settingsDir, 'Nimbrel.ini'), 'utf8');
    assert.match(ini, /^LastName=Иванова\r?$/m);
    assert.match(ini, /^FirstName=Мария\r?$/m);
    // The browser sends the text area's line break as CR LF.
    assert.match(ini, new RegExp(`^AddInfo=${hex(addInfo.replace('\n', '\r\n'))}\\r?$`, 'm'));

    // The next start fills the registration page with them.
    const again = await startCopy(copy);
    await page.goto(again.url);
    assert.equal(await page.inputValue('[name="lastname"]'), 'Иванова');
    assert.equal(await page.inputValue('[name="patronymic"]'), 'Сергеевна');
    assert.equal(await page.inputValue('[name="addinfo"]'), addInfo);
    assert.equal(await again.stop(), 0);
  } finally {
    await context.close();
    await player.stop();
  }
});

test('back, forward, reload, a double click, a second tab and a reopened tab show the page the run is at; closing then stops, asks and saves', async () => {
  // No results folder: the close asks to save.
  const copy = makeDemoCopy((s) => s.replace(/<path>[^<]*<\/path>/, ''));
  const player = await startCopy(copy);
  const bare = `http://127.0.0.1:${player.port}/`;
  const context = await browser.newContext();
  let page = await context.newPage();
  const counted = async (p) => /пройдено вопросов:\s*(\d+)/.exec(await bodyText(p))[1];
  try {
    await page.goto(player.url);
    await register(page, { lastname: 'Орлова', firstname: 'Анна' });
    await press(page, 'a[href$="/runtest"]');
    await fillIn(page, 0);
    // Two quick submissions are one answer: its message follows, not the question after it.
    await nextPage(page, () => page.dblclick('input[name="CMD/NEXT"]'));
    assert.match(await bodyText(page), /Верно!/);
    assert.equal(await counted(page), '1');
    const at = await pageSerial(page);
    for (const move of [() => page.goBack(), () => page.goForward(), () => page.reload()]) {
      await move();
      await page.locator(`meta[name="nimbrel-page"][content="${at}"]`).waitFor({ state: 'attached' });
      assert.match(await bodyText(page), /Верно!/);
    }

    // A second tab shows the same page; a step taken there is followed here by itself.
    const other = await context.newPage();
    await other.goto(bare);
    assert.equal(await pageSerial(other), at);
    await press(other, 'input[name="CMD/NEXT"]');
    await page.locator('input[name="ANSW/1"]').first().waitFor();
    assert.equal(await pageSerial(page), await pageSerial(other));

    // A tab closed and opened again lands on that page, with the open question, which an
    // answer in the other tab takes away.
    await page.close();
    await other.click('#nimbrel-close');
    page = await context.newPage();
    await page.goto(bare);
    const question = page.locator('.nimbrel-dialog.warning');
    await question.waitFor();
    assert.equal(await page.locator('input[name="ANSW/1"]').count(), 4);
    await other.click('.nimbrel-dialog .nimbrel-no');
    await question.waitFor({ state: 'detached' });
    assert.equal(await counted(page), '1');

    // Yes ends the run: the stop page, then the question about the unsaved results and the
    // save dialog, each of them in the tab that is still listening.
    await page.click('#nimbrel-close');
    await page.click('.nimbrel-dialog .nimbrel-yes');
    await page.locator('.nimbrel-dialog.question').waitFor();
    assert.match(await bodyText(page), /Тест завершен/);
    await page.click('.nimbrel-dialog .nimbrel-yes');
    await page.click('.nimbrel-dialog .nimbrel-save');
    await page.locator('#nimbrel-closed').waitFor();
    assert.equal(await player.exited, 0);
    assert.equal((await waitForFiles(copy.home, /\.qlm$/)).length, 1);
  } finally {
    await context.close();
    await player.stop();
  }
});

test('requests without the token, with a foreign Host or Origin, or a stale serial change nothing', async () => {
  const copy = makeDemoCopy();  // results next to the copy ("#")
  const player = await startCopy(copy);
  const port = player.port;
  const login = await rawRequest(port, 'GET', `/?token=${player.token}`);
  assert.equal(login.status, 303);
  const cookie = login.headers['set-cookie'][0].split(';')[0];
  const form = { 'Content-Type': 'application/x-www-form-urlencoded' };
  const send = (method, target, headers = {}, body = '') =>
    rawRequest(port, method, target, { Cookie: cookie, ...form, ...headers }, body);
  const view = async () => (await send('GET', '/view')).body;
  const serial = (html) => /name="nimbrel-page" content="(\d+)"/.exec(html)[1];
  const registration = (last, first) =>
    new URLSearchParams({ lastname: last, firstname: first, saveinfo: 'saveinfo' }).toString();

  const first = await view();
  const s1 = serial(first);
  const intruder = registration('Злоумышленник', 'Чужой');
  const refused = [
    ['GET', '/view', { Cookie: '' }],
    ['GET', '/view', { Cookie: `nimbrel-${port}=${'0'.repeat(player.token.length)}` }],
    ['POST', `/cmd/${s1}/register`, { Cookie: '' }],
    ['GET', `/cmd/${s1}/register?${intruder}`, { Cookie: '' }],
    ['POST', `/cmd/${s1}/register?token=${'1'.repeat(32)}`, { Cookie: '' }],
    ['POST', `/cmd/${s1}/register`, { Host: `evil.example:${port}` }],
    ['POST', `/cmd/${s1}/register`, { Host: '127.0.0.1' }],
    ['POST', `/cmd/${s1}/register`, { Origin: 'http://evil.example' }],
    ['POST', `/cmd/${s1}/register`, { Origin: `http://127.0.0.1:${port + 1}` }],
  ];
  for (const [method, target, headers] of refused) {
    const r = await send(method, target, headers, intruder);
    assert.equal(r.status, 403, `${method} ${target} ${JSON.stringify(headers)}`);
  }
  assert.equal(await view(), first, 'still the empty registration page');

  assert.equal((await send('POST', `/cmd/${s1}/register`, {}, registration('Сидоров', 'Пётр'))).status, 303);
  const title = await view();
  assert.match(title, /\/runtest"/);
  // The old registration page's form, sent again (a stale tab, the back button).
  assert.equal((await send('POST', `/cmd/${s1}/register`, {}, intruder)).status, 303);
  assert.equal((await send('GET', `/cmd/${s1}/runtest`)).status, 303);
  assert.equal(await view(), title);

  assert.equal((await send('GET', `/cmd/${serial(title)}/runtest`)).status, 303);
  const run = await view();
  const answer = 'ANSW%2F0=0&CMD%2FNEXT=%D0%9E%D1%82%D0%B2%D0%B5%D1%82%D0%B8%D1%82%D1%8C';
  assert.equal((await send('POST', `/cmd/${serial(run)}/testinput`, {}, answer)).status, 303);
  const message = await view();
  assert.match(message, /Верно!/);
  // A double submission of the answer is not a second answer.
  assert.equal((await send('POST', `/cmd/${serial(run)}/testinput`, {}, answer)).status, 303);
  assert.equal(await view(), message);

  // SIGTERM stops the run and saves it next to the copy, with the registered name only.
  assert.equal(await player.stop(), 0);
  const folder = path.dirname(copy.copy);
  const [saved] = await waitForFiles(folder, /\.qlm$/);
  assert.match(saved, new RegExp(`_Сидоров Пётр_${kTest}\\.qlm$`));
  const doc = resultsDocument(path.join(folder, saved));
  assert.ok(doc.includes('<last-name>Сидоров</last-name>'), doc.slice(0, 600));
  assert.ok(!doc.includes('Злоумышленник'));
  const ini = fs.readFileSync(path.join(copy.settingsDir, 'Nimbrel.ini'), 'utf8');
  assert.match(ini, /^LastName=Сидоров\r?$/m);
});
