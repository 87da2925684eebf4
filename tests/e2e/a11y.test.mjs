// Every page of the player as a test taker with assistive technology, a phone or a zoomed
// browser meets it: the WCAG 2.1 A and AA rules of axe-core, no horizontal scrolling at
// 320 CSS px, the focus where the page or the dialog begins, and the same for the
// standalone report of nimbrel-results. NIMBREL_SHOTS=DIR also writes a screenshot of every
// page at 1280 x 800 and 375 x 667.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  launchBrowser, makeDemoCopy, startCopy, nextPage, checkA11y, overflowAt320, program, waitForFiles,
} from './support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const kWide = { width: 1280, height: 800 };
const shots = process.env.NIMBREL_SHOTS;
let shot = 0;

async function screenshots(page, name) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  const base = path.join(shots, `${String(++shot).padStart(2, '0')}-${name}`);
  const size = page.viewportSize();
  await page.screenshot({ path: `${base}-1280.png` });
  await page.setViewportSize({ width: 375, height: 667 });
  await page.screenshot({ path: `${base}-375.png` });
  await page.setViewportSize(size);
}

// The checks every page (or open dialog) must pass.
async function checkPage(page, name) {
  await checkA11y(page, name);
  assert.equal(await overflowAt320(page), 0, `${name}: no horizontal scrolling at 320 px`);
  await screenshots(page, name);
}

// What has the focus: "tag name value" of the active element.
const focused = (page) => page.evaluate(() => {
  const e = document.activeElement;
  if (!e) return '';
  const text = e.tagName === 'BUTTON' || e.tagName === 'A' ? e.textContent : e.value;
  return `${e.tagName.toLowerCase()} ${e.getAttribute('name') || e.className || ''} ${text ?? ''}`.trim();
});

const kRight = {
  0: { tick: ['0'] }, 1: { tick: ['0', '1'] }, 2: { type: ['5'] }, 3: { choose: ['100', '0'] },
  4: { type: ['Пушкин'] }, 5: { type: ['15'] }, 6: { tick: ['0'] }, 7: { type: ['ЮПИТЕР'] },
};

async function fillIn(page, q) {
  const { tick = [], type = [], choose = [] } = kRight[q];
  for (const v of tick) await page.check(`input[name="ANSW/${q}"][value="${v}"]`);
  for (const [i, v] of type.entries()) await page.fill(`input[name="ANSW/${q}/${i}"]`, v);
  for (const [i, v] of choose.entries()) await page.selectOption(`select[name="ANSW/${q}/${i}"]`, v);
}

const press = (page, selector) => nextPage(page, () => page.click(selector));
const withoutFolder = (s) => s.replace(/<path>[^<]*<\/path>/, '');

test('every page and dialog of a demo run without a results folder, and the standalone report',
  { timeout: 180000 }, async () => {
    const copy = makeDemoCopy(withoutFolder);
    const player = await startCopy(copy);
    const context = await browser.newContext({ viewport: kWide });
    const page = await context.newPage();
    try {
      await page.goto(player.url);
      assert.equal(await page.title(), 'Регистрация — Демонстрационный тест');
      assert.equal(await focused(page), 'input lastname', 'the first field has the focus');
      await checkPage(page, 'registration');

      // A refused registration: the error box, in Russian, holding the focus.
      await page.fill('[name="lastname"]', 'Иванова');
      await page.click('input[type="submit"]');
      const error = page.locator('dialog.nimbrel-dialog.error');
      await error.waitFor();
      assert.match(await focused(page), /^button nimbrel-ok ОК/);
      await checkPage(page, 'registration-error');
      await page.keyboard.press('Escape');
      await error.waitFor({ state: 'detached' });
      await page.fill('[name="firstname"]', 'Мария');
      await press(page, 'input[type="submit"]');

      assert.equal(await page.title(), 'Начало теста — Демонстрационный тест');
      assert.match(await focused(page), /^a .*Начать тест/);
      await checkPage(page, 'title');
      await press(page, 'a[href$="/runtest"]');

      // The run: every question page and message page.
      const seen = new Set();
      for (let n = 0; await page.locator('a[href$="/saveresults"]').count() === 0; ++n) {
        assert.ok(n < 40, 'the run ends');
        const names = await page.locator('[name^="ANSW/"]').evaluateAll((els) => els.map((e) => e.name));
        const q = names.length ? Number(names[0].split('/')[1]) : null;
        const title = await page.title();
        if (!seen.has(title)) {
          seen.add(title);
          if (q === null) {
            assert.match(await focused(page), /^input CMD\/NEXT ОК/, title);
          } else {
            assert.match(await focused(page), new RegExp(`^(input|select) ANSW/${q}`), title);
          }
          await checkPage(page, q === null ? `message-${n}` : `question-${q}`);
        }
        if (q === null) {
          await press(page, 'input[name="CMD/NEXT"]');
          continue;
        }
        if (q === 2) {
          // Answers the player would not take are refused on the page, with the reason next to
          // the field; the typed text stays and the field takes the focus.
          const serialBefore = await page.locator('meta[name="nimbrel-page"]').getAttribute('content');
          const field = page.locator('input[name="ANSW/2/0"]');
          const note = page.locator('.nimbrel-refused');
          await page.click('input[name="CMD/NEXT"]');
          assert.equal(await note.textContent(), 'Введите ответ.');
          await field.fill('пять');
          assert.equal(await note.count(), 0, 'typing takes the note away');
          await page.click('input[name="CMD/NEXT"]');
          assert.match(await note.textContent(), /^Введите число, например 12 или 3[.,]5\.$/);
          assert.equal(await field.inputValue(), 'пять');
          assert.equal(await field.getAttribute('aria-invalid'), 'true');
          assert.equal(await field.getAttribute('aria-describedby'), await note.getAttribute('id'));
          assert.match(await focused(page), /^input ANSW\/2\/0 пять/);
          assert.equal(await page.locator('meta[name="nimbrel-page"]').getAttribute('content'), serialBefore);
          await checkPage(page, 'question-refused');
        }
        await fillIn(page, q);
        await press(page, 'input[name="CMD/NEXT"]');
      }
      assert.ok([...seen].some((t) => /^Вопрос №\d+ — Демонстрационный тест$/.test(t)), [...seen].join('\n'));

      assert.equal(await page.title(), 'Тест завершен — Демонстрационный тест');
      await checkPage(page, 'stop');
      await press(page, 'input[value="Протокол тестирования"]');
      assert.match(await focused(page), /сохранить результаты/);
      await checkPage(page, 'report');

      // The save dialog: named by its caption, the page behind inert, Escape cancels and the
      // focus comes back to the save button.
      await page.keyboard.press('Enter');
      const dialog = page.locator('dialog.nimbrel-dialog');
      await dialog.waitFor();
      assert.equal(await page.getByRole('dialog', { name: 'Сохранить как' }).count(), 1);
      assert.match(await focused(page), /^input nimbrel-path/);
      await checkPage(page, 'save-dialog');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.match(await focused(page), /сохранить результаты/);

      await page.keyboard.press('Enter');
      const field = page.locator('dialog .nimbrel-path');
      const folder = path.join(copy.dir, 'сохранено');
      fs.mkdirSync(folder);
      await field.fill(path.join(folder, 'Иванова'));
      await page.keyboard.press('Enter');
      await waitForFiles(folder, /\.qlm$/);
      await page.locator('#nimbrel-status', { hasText: 'Результаты сохранены:' }).waitFor();
      assert.match(await focused(page), /сохранить результаты/, 'the focus is back after the dialog');
      await checkPage(page, 'report-saved');

      // The same name again: the question whether to replace it starts on "Нет", and Escape
      // (No) goes back to the save dialog, which Escape cancels.
      await page.keyboard.press('Enter');
      await field.fill(path.join(folder, 'Иванова.qlm'));
      await page.keyboard.press('Enter');
      const replace = page.locator('dialog.nimbrel-dialog.warning');
      await replace.waitFor();
      assert.match(await replace.textContent(), /Заменить его\?/);
      assert.match(await focused(page), /^button nimbrel-no Нет/);
      await checkPage(page, 'replace-question');
      await page.keyboard.press('Escape');
      await replace.waitFor({ state: 'detached' });
      await field.waitFor();
      assert.match(await focused(page), /^input nimbrel-path/);
      await page.keyboard.press('Escape');
      await field.waitFor({ state: 'detached' });
      assert.deepEqual(fs.readdirSync(folder), ['Иванова.qlm']);

      // The close asks nothing more; the closing page is Russian too.
      await page.click('#nimbrel-close');
      await page.locator('#nimbrel-closed').waitFor();
      assert.match(await page.locator('#nimbrel-closed').innerText(), /Работа плеера завершена/);
      await checkPage(page, 'closed');
      assert.equal(await player.exited, 0);

      // The report a results file gives the author.
      const report = path.join(copy.dir, 'report.html');
      const key = path.join(copy.dir, 'keys', 'author.pem');
      execFileSync(program('tools/results/nimbrel-results'), ['report', path.join(folder, 'Иванова.qlm'),
        ...(fs.existsSync(key) ? ['--key', key] : []), '--out', report], { stdio: 'ignore' });
      await page.goto(pathToFileURL(report).href);
      assert.match(await page.title(), /^Протокол тестирования — Иванова Мария — Демонстрационный тест$/);
      await checkPage(page, 'standalone-report');
    } finally {
      await context.close();
      await player.stop();
    }
  });

test('a run in the mode "list": the time left stays in view, Enter in a blank moves on, the close question starts on No',
  { timeout: 120000 }, async () => {
    const copy = makeDemoCopy((s) => withoutFolder(s).replace(/<test-run-mode>[^<]*</, '<test-run-mode>list<'));
    const player = await startCopy(copy);
    const context = await browser.newContext({ viewport: { width: 375, height: 667 } });
    const page = await context.newPage();
    try {
      await page.goto(player.url);
      await page.fill('[name="lastname"]', 'Орлова');
      await page.fill('[name="firstname"]', 'Анна');
      await press(page, 'input[type="submit"]');
      await press(page, 'a[href$="/runtest"]');
      await page.setViewportSize(kWide);
      await checkPage(page, 'list-run');

      // Scrolled to the end, the countdown is still on the screen.
      await page.setViewportSize({ width: 375, height: 667 });
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      const timer = page.getByRole('timer');
      const box = await timer.boundingBox();
      assert.ok(box && box.y >= 0 && box.y + box.height <= 667, `the timer is in view: ${JSON.stringify(box)}`);

      // Enter in a blank goes to the next field; the page is not sent.
      const blanks = page.locator('form input[type="text"]');
      assert.ok(await blanks.count() >= 2);
      const before = await page.locator('meta[name="nimbrel-page"]').getAttribute('content');
      await blanks.first().focus();
      await page.keyboard.type('5');
      await page.keyboard.press('Enter');
      assert.notEqual(await focused(page), await blanks.first().evaluate((e) => `input ${e.name} 5`));
      assert.equal(await blanks.first().inputValue(), '5');
      assert.equal(await page.locator('meta[name="nimbrel-page"]').getAttribute('content'), before);

      // The question that would end the test starts on "Нет"; Escape answers it so, and the
      // focus goes back to the close control.
      await page.click('#nimbrel-close');
      const question = page.locator('dialog.nimbrel-dialog.warning');
      await question.waitFor();
      assert.match(await focused(page), /^button nimbrel-no Нет/);
      assert.deepEqual(await question.locator('button').allTextContents(), ['Да', 'Нет']);
      assert.equal(await page.getByRole('dialog', { name: 'Предупреждение' }).count(), 1);
      await checkPage(page, 'close-question');
      await page.keyboard.press('Escape');
      await question.waitFor({ state: 'detached' });
      assert.equal(await page.evaluate(() => document.activeElement.id), 'nimbrel-close');
      assert.equal(await page.locator('[name^="ANSW/"]').count() > 0, true, 'the run goes on');
    } finally {
      await context.close();
      await player.stop();
    }
  });

test('the demo from registration to the report by keyboard alone', { timeout: 120000 }, async () => {
  const copy = makeDemoCopy();  // results next to the copy: no save button, no question at close
  const player = await startCopy(copy);
  const context = await browser.newContext({ viewport: kWide });
  const page = await context.newPage();
  const key = (k) => page.keyboard.press(k);
  const enter = () => nextPage(page, () => key('Enter'));
  const activeValue = () => page.evaluate(() => document.activeElement.value);
  // Arrows move through a group of radio buttons or the items of a drop-down until `value`.
  const arrowTo = async (value) => {
    for (let i = 0; i < 10 && await activeValue() !== value; ++i) await key('ArrowDown');
    assert.equal(await activeValue(), value);
    // Tab lands on the first button of a group without choosing it; Space does.
    if (await page.evaluate(() => document.activeElement.type === 'radio' && !document.activeElement.checked)) {
      await key('Space');
    }
  };
  try {
    await page.goto(player.url);
    assert.equal(await focused(page), 'input lastname');
    await page.keyboard.type('Кузнецова');
    await key('Enter');  // no first name: refused
    await page.locator('dialog.nimbrel-dialog.error').waitFor();
    assert.match(await focused(page), /^button nimbrel-ok ОК/);
    await key('Escape');
    await page.locator('dialog.nimbrel-dialog').waitFor({ state: 'detached' });
    assert.equal(await focused(page), 'input lastname Кузнецова', 'back where it was, the text kept');
    await key('Tab');
    assert.equal(await focused(page), 'input firstname');
    await page.keyboard.type('Ольга');
    await key('Shift+Tab');
    assert.equal(await focused(page), 'input lastname Кузнецова');
    await enter();

    assert.match(await focused(page), /^a .*Начать тест/);
    await enter();

    // The first question: the close control is one Shift+Tab away; its question starts on
    // "Нет", Escape keeps the run and the focus comes back to the control.
    assert.match(await focused(page), /^input ANSW\/0/);
    await key('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'nimbrel-close');
    await key('Enter');
    await page.locator('dialog.nimbrel-dialog.warning').waitFor();
    assert.match(await focused(page), /^button nimbrel-no Нет/);
    await key('Escape');
    await page.locator('dialog.nimbrel-dialog').waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'nimbrel-close');
    await key('Tab');
    await arrowTo('0');
    await key('Tab');
    assert.match(await focused(page), /^input CMD\/NEXT Ответить/);
    await enter();

    const answerPage = async () => {
      const names = await page.locator('[name^="ANSW/"]').evaluateAll((els) => els.map((e) => e.name));
      return names.length ? Number(names[0].split('/')[1]) : null;
    };
    const answered = [];
    while (!(await page.title()).startsWith('Тест завершен')) {
      assert.ok(answered.length < 20, `the run ends: ${answered}`);
      const q = await answerPage();
      if (q === null) {
        assert.match(await focused(page), /^input CMD\/NEXT ОК/);
        await enter();
        continue;
      }
      answered.push(q);
      assert.match(await focused(page), new RegExp(`^(input|select) ANSW/${q}`), `question ${q}`);
      const { tick = [], type = [], choose = [] } = kRight[q];
      if (tick.length) {
        // Space ticks the boxes wanted; Tab goes from box to box, then to the answer button.
        for (;;) {
          const el = await page.evaluate(() => ({ type: document.activeElement.type, value: document.activeElement.value }));
          if (el.type !== 'checkbox') break;
          if (tick.includes(el.value)) await key('Space');
          await key('Tab');
        }
        await enter();
      } else if (choose.length) {
        for (const v of choose) {
          await arrowTo(v);
          await key('Tab');
        }
        assert.match(await focused(page), /^input CMD\/NEXT/);
        await enter();
      } else {
        await page.keyboard.type(type[0]);
        await enter();  // Enter in the one blank sends the answer
      }
    }
    assert.deepEqual(answered, [1, 2, 3, 4, 7]);
    assert.match(await page.locator('body').innerText(), /Оценка:\s*5/);
    assert.match(await focused(page), /^input .*Протокол тестирования/);
    await enter();
    assert.equal(await page.title(), 'Протокол тестирования — Демонстрационный тест');
    assert.match(await page.locator('body').innerText(), /Набрано баллов:\s*11 из 11/);
  } finally {
    await context.close();
    await player.stop();
  }
});
