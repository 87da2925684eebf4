// Nothing a test taker does is lost: a player killed in the middle of a run is continued
// where it stood at the next start, a second start shows the running player, a suspended
// player finds its time run out, and results that can be written nowhere end the player
// with a failure status.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  launchBrowser, makeDemoCopy, startCopy, resultsDocument, nextPage, waitForFiles, checkA11y, overflowAt320,
} from './support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// A copy whose results go into a folder of its own; MINUTES of test time.
function copyWithFolder(minutes) {
  let results;
  const copy = makeDemoCopy((s, dir) => {
    results = path.join(dir, 'results');
    fs.mkdirSync(results);
    return s.replace(/<path>[^<]*<\/path>/, `<path>${results}</path>`)
      .replace(/<test-time>\d+<\/test-time>/, `<test-time>${minutes}</test-time>`);
  });
  return { copy, results };
}

async function registerAndRun(page) {
  const press = (selector) => nextPage(page, () => page.click(selector));
  await page.fill('[name="lastname"]', 'Петров');
  await page.fill('[name="firstname"]', 'Пётр');
  await press('input[type="submit"]');
  await press('a[href$="/runtest"]');
  return press;
}

test('a killed player continues the attempt where it stood, and a second start shows it',
  { timeout: 90000 }, async () => {
    const { copy, results } = copyWithFolder(10);
    let player = await startCopy(copy);
    const context = await browser.newContext();
    const page = await context.newPage();
    try {
      await page.goto(player.url);
      const press = await registerAndRun(page);
      await page.check('input[name="ANSW/0"][value="0"]');
      await press('input[name="CMD/NEXT"]');
      await press('input[name="CMD/NEXT"]');  // the message
      await page.locator('input[name="ANSW/1"]').first().waitFor();
      const question = await page.locator('form').innerText();
      await page.waitForTimeout(6000);  // a heartbeat keeps the time used
      player.child.kill('SIGKILL');
      await player.exited;

      player = await startCopy(copy);
      await page.goto(player.url);
      await page.getByRole('button', { name: 'Продолжить прерванное тестирование' }).waitFor();
      await checkA11y(page, 'the resume offer');
      assert.equal(await overflowAt320(page), 0, 'the resume offer reflows at 320 px');
      const offer = await page.locator('main').innerText();
      assert.match(offer, /Петров Пётр/);
      assert.match(offer, /Затрачено времени\s*0:00:(0[5-9]|1\d)/);
      assert.match(offer, /Осталось времени\s*0:09:(4\d|5[0-5])/);

      // A second start while it runs: the same player, no second run.
      const second = await startCopy(copy);
      assert.equal(second.url, player.url);
      assert.equal(await second.exited, 0);

      await nextPage(page, () => page.click('button:has-text("Продолжить")'));
      assert.equal(await page.locator('form').innerText(), question);
      assert.equal(await page.locator('img#timer').count(), 1);
      // The rest of the run, answered with whatever comes first.
      for (let i = 0; i < 30 && await page.locator('[name="CMD/NEXT"]').count(); ++i) {
        for (const select of await page.locator('select[name^="ANSW/"]').all()) {
          await select.selectOption({ index: 1 });
        }
        const answer = page.locator('input[name^="ANSW/"]').first();
        if (await answer.count()) {
          if (['radio', 'checkbox'].includes(await answer.getAttribute('type'))) await answer.check();
          else await answer.fill('1');
        }
        await nextPage(page, () => page.click('[name="CMD/NEXT"]'));
      }
      const [saved, ...more] = await waitForFiles(results, /\.qlm$/).catch(async (e) => {
        throw new Error(`${e.message}; the page: ${await page.locator('body').innerText()}`);
      });
      assert.deepEqual(more, []);
      const doc = resultsDocument(path.join(results, saved));
      assert.match(doc, /<interruptions>\r\n<interruption at="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d" elapsed="\d+" down="\d+"\/>\r\n<\/interruptions>\r\n<\/test-results>/);
      const local = path.join(copy.home, '.local/state/dunmarrow/Quillon/2.X/Nimbrel');
      assert.deepEqual(fs.readdirSync(local).filter((n) => n.endsWith('.journal')), []);
    } finally {
      await context.close();
      await player.stop();
    }
  });

test('a player suspended past its limit shows the time-out at once and records the limit',
  { timeout: 120000 }, async () => {
    const { copy, results } = copyWithFolder(1);
    const player = await startCopy(copy);
    const context = await browser.newContext();
    const page = await context.newPage();
    try {
      await page.goto(player.url);
      await registerAndRun(page);
      player.child.kill('SIGSTOP');
      await new Promise((r) => setTimeout(r, 63000));
      player.child.kill('SIGCONT');
      await page.getByText('Время истекло').waitFor({ timeout: 5000 });
      const [saved] = await waitForFiles(results, /\.qlm$/);
      const doc = resultsDocument(path.join(results, saved));
      assert.match(doc, /<test-stop-reason>\s*time-out\s*<\/test-stop-reason>/);
      assert.match(doc, /<pass>\s*<hour>\s*00\s*<\/hour>\s*<min>\s*01\s*<\/min>\s*<sec>\s*00\s*<\/sec>/);
    } finally {
      await context.close();
      await player.stop();
    }
  });

test('results that can be written nowhere are said plainly and end the player with a failure',
  { timeout: 60000 }, async () => {
    const copy = makeDemoCopy((s, dir) => s.replace(/<path>[^<]*<\/path>/,
      `<path>${path.join(dir, 'missing')}</path>`));
    const player = await startCopy(copy);
    const context = await browser.newContext();
    const page = await context.newPage();
    try {
      await page.goto(player.url);
      await registerAndRun(page);
      // The local folder becomes a file: nothing can be created in it any more, and the
      // journal moves away with the folder, so the next start cannot be promised the attempt.
      const local = path.join(copy.home, '.local/state/dunmarrow/Quillon/2.X/Nimbrel');
      fs.renameSync(local, `${local}.moved`);
      fs.writeFileSync(local, '');
      await page.click('#nimbrel-close');
      await page.click('.nimbrel-dialog.warning .nimbrel-yes');
      const error = page.locator('.nimbrel-dialog', { hasText: 'не удалось сохранить' });
      await error.waitFor();
      assert.match(await error.textContent(), /не удалось сохранить и в локальную папку/);
      assert.doesNotMatch(await error.textContent(), /при следующем запуске/);
      await page.locator('.nimbrel-dialog', { hasText: 'Сохранить результаты?' }).waitFor();
      player.child.kill('SIGTERM');
      assert.equal(await player.exited, 3);
      // The journal went with the folder, the attempt still in it.
      assert.equal(fs.readdirSync(`${local}.moved`).filter((n) => n.endsWith('.journal')).length, 1);
    } finally {
      await context.close();
      await player.stop();
    }
  });
