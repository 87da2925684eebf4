// The author's item analysis and the printable attempts of nimbrel-results, opened in the
// browser from the files the tool wrote, as the author would.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, program, checkA11y } from './support.mjs';

let browser;
let dir;
const results = () => program('tools/results/nimbrel-results');

before(async () => {
  browser = await launchBrowser();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbrel-analysis-'));
  execFileSync(program('bench/results_gen'), [path.join(dir, 'in'), '40']);
});
after(async () => {
  await browser?.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

// Opens a local file and collects every address the page asks for.
async function open(file) {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(`file://${file}`);
  return { page, requests };
}

test('the analysis report: plots drawn inline, real tables, nothing fetched, accessible', async () => {
  const out = path.join(dir, 'analysis.html');
  execFileSync(results(), ['analysis', path.join(dir, 'in'), '--out', out], { stdio: 'pipe' });
  const { page, requests } = await open(out);
  assert.deepEqual(requests, [`file://${out}`]);
  assert.match(await page.title(), /^Item analysis — Сгенерированный тест$/);
  // The histogram, the marks, facility against discrimination and one bar set per choice
  // question (6 of the generated 20 are choice questions), each named for assistive tools.
  const plots = await page.locator('svg[role="img"]').evaluateAll(
    (svgs) => svgs.map((s) => document.getElementById(s.getAttribute('aria-labelledby'))?.textContent));
  assert.ok(plots.length >= 3 + 8, plots.join('\n'));
  assert.ok(plots.every((t) => t && t.length > 5));
  assert.ok(plots.includes('Facility against discrimination per question'));
  // The questions table has column headers and a row per question.
  const heads = await page.locator('table.questions thead th').allInnerTexts();
  assert.ok(heads.includes('Facility %') && heads.includes('Discrimination %'), heads.join('|'));
  assert.equal(await page.locator('table.questions tbody tr').count(), 20);
  // The question made to favour the weak is flagged, in the table and on the plot.
  const row = page.locator('table.questions tbody tr:nth-child(13)');
  assert.equal(await row.getAttribute('class'), 'flagged');
  assert.match(await row.innerText(), /discrimination (under 20 %|negative)/);
  assert.ok(await page.locator('svg rect[fill="#c2410c"]').count() >= 3);
  await checkA11y(page, 'the analysis report');
  await page.setViewportSize({ width: 360, height: 700 });
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth + 1),
    'the page reflows; only the wide tables scroll inside their box');
  await page.close();
});

test('several attempts print one after another, each headed by its test and test taker', async () => {
  const out = path.join(dir, 'book.html');
  const files = ['r000000.qlm', 'r000001.qlm', 'r000002.qlm'].map((f) => path.join(dir, 'in', f));
  const stderr = execFileSync(results(), ['report', ...files, '--out', out], { stdio: 'pipe' });
  assert.ok(fs.existsSync(out), String(stderr));
  const { page, requests } = await open(out);
  assert.deepEqual(requests.filter((u) => !u.startsWith('data:')), [`file://${out}`]);
  assert.equal(await page.title(), 'Протоколы тестирования — Сгенерированный тест (3)');
  assert.equal(await page.locator('.attempt').count(), 3);
  assert.match(await page.locator('.attempt-2 .report-heading').innerText(), /Тестируемый: Фамилия1 Имя1/);
  // One document of several pages: one main, ids unique, as accessible as one report.
  assert.equal(await page.locator('main').count(), 1);
  const ids = await page.locator('[id]').evaluateAll((els) => els.map((e) => e.id));
  assert.equal(new Set(ids).size, ids.length);
  await checkA11y(page, 'the printable attempts');

  await page.emulateMedia({ media: 'print' });
  const styles = await page.locator('.attempt').evaluateAll((els) => els.map((e) => {
    const s = getComputedStyle(e);
    return { page: s.page, breakBefore: s.breakBefore, heading: getComputedStyle(e.querySelector('.report-heading')).color };
  }));
  assert.deepEqual(styles.map((s) => s.page), ['attempt-1', 'attempt-2', 'attempt-3']);
  assert.deepEqual(styles.map((s) => s.breakBefore), ['auto', 'page', 'page']);
  assert.ok(styles.every((s) => s.heading === 'rgb(0, 0, 0)'), 'dark heading text on white paper');
  // The print holds every attempt from a page of its own: as many pages as attempts or more,
  // each attempt's first page carrying its header.
  const pdf = (await page.pdf({ format: 'A4' })).toString('latin1');
  const pages = (pdf.match(/\/Type\s*\/Page[^s]/g) || []).length;
  assert.ok(pages >= 3, `${pages} pages`);
  await page.close();

  // A folder gives every attempt in it, in name order; a damaged file is named and left out.
  fs.writeFileSync(path.join(dir, 'in', 'zz-damaged.qlm'), 'not a results file');
  let failed;
  try {
    execFileSync(results(), ['report', path.join(dir, 'in'), '--out', out], { stdio: 'pipe' });
  } catch (e) {
    failed = e;
  }
  fs.rmSync(path.join(dir, 'in', 'zz-damaged.qlm'));
  assert.equal(failed?.status, 1);
  assert.match(String(failed.stderr), /zz-damaged\.qlm: not a results file/);
  assert.match(String(failed.stderr), /wrote .* \(40 attempts\)/);
  const again = await open(out);
  assert.equal(await again.page.locator('.attempt').count(), 40);
  await again.page.close();
});
