// The playground in headless Chromium: loading, compiling and running,
// the compiler's messages on their lines, the instruction limit, standard
// input and share links.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { artifacts, base64url, newPage, openPlayground, press, repo, results, runInPlayground, startBrowser } from './browser.mjs';

let env, page;

async function pickExample(p, name) {
  await p.select('#examples', await p.$eval('#examples', (s, n) =>
    [...s.options].find((o) => o.textContent === n).value, name));
}
before(async () => {
  env = await startBrowser();
  page = await newPage(env.browser);
  await openPlayground(page, env.base + 'index.html');
});
after(async () => { await env.close(); });

describe('the playground', () => {
  test('loads without console errors, exceptions or failed requests, and from its own site only', async () => {
    const fresh = await newPage(env.browser);
    await openPlayground(fresh, env.base);
    assert.equal(await fresh.$eval('body', (b) => b.dataset.state), 'done');
    assert.deepEqual(fresh.problems, []);
    assert.deepEqual(fresh.requests.filter((u) => !u.startsWith(env.base) && !u.startsWith('data:')), []);
    for (const f of ['worker.js', 'zelcc.wasm', 'zeldump.wasm', 'zelrun.wasm']) {
      assert.ok(fresh.requests.includes(env.base + f), f);
    }
    // structgen comes when it is first asked for.
    assert.ok(!fresh.requests.some((u) => u.includes('structgen')));
    await fresh.close();
  });

  test('hello.zc from the examples compiles, is disassembled and prints "hello, world"', async () => {
    await pickExample(page, 'hello.zc');
    const hello = fs.readFileSync(path.join(repo, 'examples/hello.zc'), 'utf8');
    assert.equal(await page.$eval('#source', (el) => el.value), hello);
    const r = await press(page, '#run');
    assert.equal(r.output, 'hello, world\n');
    assert.equal(r.diagnostics, '');
    assert.equal(r.exit, 'exit status 0');
    assert.match(r.dump, /function main at 0x0000/);
    assert.match(r.dump, /callb +1 <printf>/);
    assert.match(await page.$eval('#highlight', (el) => el.innerHTML), /<span class="tok-preproc">#include &lt;stdio.h&gt;<\/span>/);
    fs.mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: path.join(artifacts, 'playground.png'), fullPage: true });
    assert.deepEqual(page.problems, []);
  });

  test('the editor: Enter keeps the indentation (one step more after a brace), Tab is four spaces', async () => {
    const typed = await newPage(env.browser);
    await openPlayground(typed, env.base + 'index.html');
    await typed.$eval('#source', (el) => { el.value = ''; el.dispatchEvent(new Event('input')); el.focus(); });
    await typed.keyboard.type('int main()');
    await typed.keyboard.press('Enter');
    await typed.keyboard.type('{');
    await typed.keyboard.press('Enter');
    await typed.keyboard.type('if (1)');
    await typed.keyboard.press('Enter');
    await typed.keyboard.press('Tab');
    await typed.keyboard.type('return 0;');
    assert.equal(await typed.$eval('#source', (el) => el.value), 'int main()\n{\n    if (1)\n        return 0;');
    assert.equal(await typed.$$eval('#gutter .line', (els) => els.length), 4);
    assert.match(await typed.$eval('#highlight', (el) => el.innerHTML), /<span class="tok-keyword">return<\/span>/);
    await typed.close();
  });

  test('the examples of several modules run with their folder\'s headers and modules, also from a shared link', async () => {
    const cases = [
      { name: 'project/main.zc', with: 'project', output: '4 sides, area 12, perimeter 14\n' },
      { name: 'hoststub/program.zc', with: 'hoststub',
        output: 'host function: 12\nreserved builtin: -5\nhost variables: 42 1.5\nafter a store: 43\n' },
    ];
    for (const c of cases) {
      await pickExample(page, c.name);
      const [folder, file] = c.name.split('/');
      assert.equal(await page.$eval('#source', (el) => el.value),
                   fs.readFileSync(path.join(repo, 'examples', folder, file), 'utf8'));
      assert.match(await page.$eval('#with', (el) => el.textContent), new RegExp('examples/' + c.with));
      const r = await press(page, '#run');
      assert.equal(r.diagnostics, '', c.name);
      assert.equal(r.output, c.output, c.name);
      await page.click('#share');
      const link = await page.$eval('#share-link', (el) => el.value);
      assert.match(link, new RegExp('&with=' + c.with + '$'));
      const fresh = await newPage(env.browser);
      await openPlayground(fresh, link);
      assert.equal((await results(fresh)).output, c.output, link);
      await fresh.close();
    }
    // Alone, the program misses its other module.
    await page.click('#drop-with');
    assert.equal(await page.$eval('#with', (el) => el.textContent), '');
    const r = await runInPlayground(page, { source: await page.$eval('#source', (el) => el.value) });
    assert.notEqual(r.output, cases[1].output);
    assert.notEqual(r.exit, 'exit status 0');
  });

  test('structgen describes a header\'s structures, and its errors are marked', async () => {
    await pickExample(page, 'shapes.h');
    const cases = [
      { what: 'examples/shapes.h', source: null, diagnostics: '', marked: [], exit: 'structgen: exit status 0',
        resources: [/^#include "datadef.h"\n/, /DataDefBlock 'Pnt ' = \/\* +struct point +\*\//, /CexprNamedStructures/] },
      { what: 'an unknown tag', source: 'typedef struct p { long x; } P;\n\npublishStructures(nothere);\n',
        diagnostics: 'example.zt(3): Expected a structure or union identifier.\n', marked: [{ line: 3, kind: 'error' }],
        exit: 'structgen: exit status 1', resources: null },
    ];
    for (const c of cases) {
      if (c.source !== null) {
        await page.$eval('#source', (el, text) => { el.value = text; el.dispatchEvent(new Event('input')); }, c.source);
      }
      const r = await press(page, '#structgen');
      assert.equal(r.diagnostics, c.diagnostics, c.what);
      assert.deepEqual(r.marked.map(({ line, kind }) => ({ line, kind })), c.marked, c.what);
      assert.equal(r.exit, c.exit, c.what);
      if (c.resources) for (const re of c.resources) assert.match(r.dump, re, c.what);
      else assert.equal(r.dump, '', c.what);
      assert.equal(await page.$eval('#dump-title', (el) => el.textContent), 'Type resources (structgen example.zt)');
    }
  });

  test('the compiler\'s messages are listed and marked on their lines', async () => {
    const cases = [
      {
        what: 'an error: no module, no output',
        source: '#include <stdio.h>\n\nint main()\n{\n    printf("never\\n");\n    return undefined_name;\n}\n',
        diagnostics: "example.zc(6): undeclared variable 'undefined_name'\n",
        marked: [{ line: 6, kind: 'error' }],
        output: '', exit: '', dump: '',
      },
      {
        what: 'a warning: the program still runs',
        source: '#include <stdio.h>\n\nint quiet()\n{\n}\n\nint main()\n{\n    printf("ran\\n");\n    return 0;\n}\n',
        diagnostics: 'example.zc(5) : warning: Function is missing a return statement\n',
        marked: [{ line: 5, kind: 'warning' }],
        output: 'ran\n', exit: 'exit status 0',
      },
      {
        what: 'a fatal error on standard error',
        source: '#include "nothere.h"\n',
        diagnostics: 'example.zc(1): can\'t open #include file nothere.h\nexample.zc(1): No such file or directory\n',
        marked: [{ line: 1, kind: 'error' }],
        output: '', exit: '', dump: '',
      },
    ];
    for (const c of cases) {
      const r = await runInPlayground(page, { source: c.source });
      assert.equal(r.diagnostics, c.diagnostics, c.what);
      assert.deepEqual(r.marked.map(({ line, kind }) => ({ line, kind })), c.marked, c.what);
      assert.equal(r.marked[0].title, c.diagnostics.split('\n').filter((l) => l).join('\n'), c.what);
      assert.equal(r.output, c.output, c.what);
      assert.equal(r.exit, c.exit, c.what);
      if (c.dump !== undefined) assert.equal(r.dump, c.dump, c.what);
    }
    // A message clicked selects its line in the editor.
    await runInPlayground(page, { source: cases[0].source });
    await page.click('#diagnostics .diag-error');
    const selected = await page.$eval('#source', (el) => el.value.slice(el.selectionStart, el.selectionEnd));
    assert.equal(selected, '    return undefined_name;');
  });

  test('an endless loop stops at the instruction limit with zelrun\'s message', async () => {
    const r = await runInPlayground(page, { source: 'int main()\n{\n    for (;;);\n}\n', limit: 100000 });
    assert.match(r.output, /^zelrun: instruction limit of 100000 reached in function main at code offset \d+ \(example\.zc line 3\)\n/);
    assert.equal(r.exit, 'exit status 107');
    // One that prints all the way: the output is cut at 1 MiB, and the
    // limit's message still comes.
    const chatty = await runInPlayground(page, {
      source: '#include <stdio.h>\nint main()\n{\n    for (;;)\n        printf("0123456789abcdef\\n");\n}\n', limit: 5000000,
    });
    assert.match(chatty.output, /^(0123456789abcdef\n)+/);
    assert.match(chatty.output, /\n\[\d+ more bytes of standard output not shown\]\n/);
    assert.match(chatty.output, /zelrun: instruction limit of 5000000 reached in function main/);
    assert.ok(chatty.output.length < (1 << 20) + 1000, String(chatty.output.length));
    assert.equal(chatty.exit, 'exit status 107');
    await page.$eval('#limit', (el) => { el.value = '50000000'; });
  });

  test('a program reading standard input echoes the box\'s text', async () => {
    const source = '#include <stdio.h>\n\nint main()\n{\n    int c;\n    while ((c = getchar()) != EOF)\n        putchar(c);\n    return 0;\n}\n';
    for (const stdin of ['one line\n', 'two\nlines without a newline at the end', '']) {
      const r = await runInPlayground(page, { source, stdin });
      assert.equal(r.output, stdin);
      assert.equal(r.exit, 'exit status 0');
    }
  });

  test('a shared link runs its program when the page opens', async () => {
    // The Share button's link, opened in a new page.
    const source = '#include <stdio.h>\n\nint main()\n{\n    char line[80];\n    printf("shared: %s", fgets(line, sizeof line, stdin));\n    return 2;\n}\n';
    await runInPlayground(page, { source, stdin: 'caf\u00e9 \u2713\n' });
    await page.click('#share');
    const link = await page.$eval('#share-link', (el) => el.value);
    assert.ok(link.startsWith(env.base + 'index.html#src=' + base64url(source)), link);
    const cases = [
      { url: link, output: 'shared: caf\u00e9 \u2713\n', exit: 'exit status 2' },
      // Made by hand: the source alone, in base64url without padding.
      { url: env.base + 'index.html#src=' + base64url('#include <stdio.h>\nint main() { printf("?>~\\n"); return 0; }\n'),
        output: '?>~\n', exit: 'exit status 0' },
      // A with= that names no folder of examples/ is ignored.
      { url: env.base + 'index.html#src=' + base64url('int main() { return 4; }\n') + '&with=__proto__',
        output: '', exit: 'exit status 4' },
    ];
    for (const c of cases) {
      const fresh = await newPage(env.browser);
      await openPlayground(fresh, c.url);
      const r = await results(fresh);
      assert.equal(r.output, c.output, c.url);
      assert.equal(r.exit, c.exit, c.url);
      assert.deepEqual(fresh.problems, []);
      await fresh.close();
    }
  });

  test('a link that holds no program says so and runs nothing', async () => {
    const bad = [
      '%%%not-base64',
      Buffer.from([0x69, 0x6e, 0x74, 0xff, 0xfe]).toString('base64url'),  // not UTF-8
      'QQ&stdin=%%%',
    ];
    for (const fragment of bad) {
      const fresh = await newPage(env.browser);
      await openPlayground(fresh, env.base + 'index.html#src=' + fragment, { waitForRun: false });
      const r = await results(fresh);
      assert.match(r.status, /does not hold a program/, fragment);
      assert.equal(r.output, '', fragment);
      assert.equal(await fresh.$eval('body', (b) => b.dataset.runs || '0'), '0', fragment);
      assert.deepEqual(fresh.problems, [], fragment);
      await fresh.close();
    }
  });

  test('a run that outlasts the wall clock is stopped and the next run works', async () => {
    await page.$eval('body', (b) => { b.dataset.wallClockMs = '500'; });
    const endless = await runInPlayground(page, { source: 'int main()\n{\n    for (;;);\n}\n', limit: 1e15 });
    assert.equal(endless.status, 'Stopped: the run took longer than 0.5 s.');
    assert.equal(endless.output, '');
    await page.$eval('body', (b) => { delete b.dataset.wallClockMs; });
    const hello = await runInPlayground(page, { source: '#include <stdio.h>\nint main() { printf("again\\n"); return 0; }\n',
                                                limit: 50000000 });
    assert.equal(hello.output, 'again\n');
  });
});
