// A run of the demo test that reaches its time limit: a copy packed with one minute (the
// shortest limit the settings can give) and a results folder of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, makeDemoCopy, startCopy, resultsDocument, nextPage, waitForFiles } from './support.mjs';

let browser;
let results;
const copy = makeDemoCopy((s, dir) => {
  results = path.join(dir, 'результаты');
  fs.mkdirSync(results);
  return s.replace(/<path>[^<]*<\/path>/, `<path>${results}</path>`)
    .replace(/<test-time>\d+<\/test-time>/, '<test-time>1</test-time>');
});
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('the time limit ends the run with the stop page and saves into the folder of the settings',
  { timeout: 150000 }, async () => {
    const player = await startCopy(copy);
    const context = await browser.newContext();
    const page = await context.newPage();
    const press = (selector) => nextPage(page, () => page.click(selector));
    try {
      await page.goto(player.url);
      await page.fill('[name="lastname"]', 'Петров');
      await page.fill('[name="firstname"]', 'Пётр');
      await press('input[type="submit"]');
      await press('a[href$="/runtest"]');
      // A minute left from the start: the countdown is in its warning look and says the time
      // left once, politely (the clock counts real time, so the first tick may still find the
      // whole minute left).
      const countdown = page.getByRole('timer');
      assert.match(await countdown.getAttribute('class'), /nb-warn/);
      await page.locator('#time-note', { hasText: /^Осталось времени: \d+:(00:[0-5]\d|01:00)$/ }).waitFor();
      assert.match(await countdown.textContent(), /^\d+:(00:[0-5]\d|01:00)$/);
      await page.check('input[name="ANSW/0"][value="0"]');
      await press('input[name="CMD/NEXT"]');
      await press('input[name="CMD/NEXT"]');  // the message
      await page.locator('input[name="ANSW/1"]').first().waitFor();

      // The live timer: its picture is fetched anew each second.
      const timer = page.locator('img#timer');
      const first = await timer.evaluate((img) => img.src);
      await page.waitForFunction((old) => document.getElementById('timer').src !== old, first);

      // Closing during the run asks; No keeps the run going.
      await page.click('#nimbrel-close');
      const question = page.locator('.nimbrel-dialog.warning');
      await question.waitFor();
      assert.match(await question.textContent(), /Текущий тест будет завершен!/);
      await page.click('.nimbrel-dialog .nimbrel-no');
      await question.waitFor({ state: 'detached' });
      assert.equal(await page.locator('input[name="ANSW/1"]').count(), 4);

      // Nothing more is answered, and the question is asked again and left open: the clock
      // goes on behind it, and the player shows the stop page by itself, the question on top.
      await page.click('#nimbrel-close');
      await question.waitFor();
      const during = await timer.evaluate((img) => img.src);
      await page.waitForFunction((old) => document.getElementById('timer').src !== old, during);
      await page.getByText('Время истекло').waitFor({ timeout: 90000 });
      assert.equal(await page.locator('[name^="ANSW/"]').count(), 0);
      // No now keeps the stop page; the run ended already.
      await question.waitFor();
      await page.click('.nimbrel-dialog .nimbrel-no');
      await question.waitFor({ state: 'detached' });
      await page.getByText('Время истекло').waitFor();
      assert.match(await page.locator('body').innerText(), /Затрачено времени:\s*00:01:00 из 00:01:00/);

      const [saved, ...more] = await waitForFiles(results, /\.qlm$/);
      assert.deepEqual(more, []);
      await page.locator('#nimbrel-status', { hasText: `Результаты сохранены: ${path.join(results, saved)}` }).waitFor();
      assert.match(saved, /^\(\d\d\.\d\d\.\d{4}\)_Петров Пётр_Демонстрационный тест\.qlm$/);
      const doc = resultsDocument(path.join(results, saved));
      assert.ok(doc.includes('<last-name>Петров</last-name>'), doc.slice(0, 600));
      assert.ok(doc.includes('<first-name>Пётр</first-name>'), doc.slice(0, 600));
      assert.match(doc, /<test-stop-reason>\s*time-out\s*<\/test-stop-reason>/);
      assert.deepEqual(fs.readdirSync(path.dirname(copy.copy)), ['nimbrel-demo'], 'nothing beside the copy');

      // Saved already: the close asks nothing more.
      await page.click('#nimbrel-close');
      await page.locator('#nimbrel-closed').waitFor();
      assert.equal(await player.exited, 0);
      assert.equal(fs.readdirSync(results).length, 1);
    } finally {
      await context.close();
      await player.stop();
    }
  });
