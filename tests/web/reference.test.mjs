// The dialect's reference page: every example has a Run link that opens it
// in the playground, where it shows what the page says it shows (the
// compiler's messages for a "zel" block, the output for a "zel run" one).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { newPage, openPlayground, repo, results, runsAfter, startBrowser } from './browser.mjs';

let env, page, examples;
before(async () => {
  env = await startBrowser();
  page = await newPage(env.browser);
  await page.goto(env.base + 'reference.html');
  examples = await page.$$eval('.example', (els) => els.map((el) => {
    const expected = el.nextElementSibling;
    return {
      line: Number(el.dataset.line),
      kind: el.dataset.kind,
      href: el.querySelector('a.run').href,
      expectKind: expected && expected.matches('pre.expected') ? expected.dataset.expect : null,
      expected: expected ? expected.textContent : null,
    };
  }));
});
after(async () => { await env.close(); });

describe('the reference page', () => {
  test('renders without problems and gives every example of docs/dialect.md a Run link', async () => {
    assert.deepEqual(page.problems, []);
    const markdown = fs.readFileSync(path.join(repo, 'docs/dialect.md'), 'utf8');
    const fences = markdown.split('\n').filter((l) => l === '```zel' || l === '```zel run').length;
    assert.ok(fences >= 30, 'the page has its examples');
    assert.equal(examples.length, fences);
    for (const e of examples) {
      assert.equal(e.expectKind, e.kind === 'run' ? 'output' : 'messages', 'line ' + e.line);
    }
    assert.ok(await page.$('h2#types-and-their-sizes'));
    // The list of sections names every section of the page, and each link lands on one.
    const sections = markdown.split('\n').filter((l) => l.startsWith('## ')).length;
    const targets = await page.$$eval('nav.contents a', (as) => as.map((a) => a.getAttribute('href')));
    assert.equal(targets.length, sections);
    for (const t of targets) assert.ok(await page.$(t), t);
    assert.ok(await page.$('table td code'));
  });

  test('a Run link opens its example in the playground and runs it', async () => {
    const first = examples.find((e) => e.kind === 'run');
    const link = await page.$('.example[data-line="' + first.line + '"] a.run');
    await Promise.all([page.waitForNavigation(), link.click()]);
    await runsAfter(page, 0);
    assert.equal((await results(page)).output, first.expected);
    await page.goBack();
  });

  test('every example shows in the playground what the page says', async () => {
    const failures = [];
    const playground = await newPage(env.browser);
    for (const e of examples) {
      await openPlayground(playground, e.href);
      const r = await results(playground);
      const shown = e.kind === 'run' ? r.diagnostics + r.output : r.diagnostics;
      if (shown !== e.expected) failures.push('line ' + e.line + ': expected\n' + e.expected + 'got\n' + shown);
      if (e.kind === 'compile' && r.output !== '') failures.push('line ' + e.line + ': a compiled example was run');
    }
    assert.deepEqual(playground.problems, []);
    assert.deepEqual(failures, []);
    await playground.close();
  });
});
