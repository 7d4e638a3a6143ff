// What the browser tests share: the built site served on a free port of
// 127.0.0.1, one headless Chromium, and pages that wait for the playground.
//
//   ZEL_WEB_SITE       the built site (default build/web)
//   ZEL_WEB_ARTIFACTS  where screenshots go (default build/web-test)
//   CHROMIUM           the browser (default /usr/bin/chromium)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { serve } from '../../web/serve.mjs';

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = process.env.ZEL_WEB_SITE || path.join(repo, 'build/web');
export const artifacts = process.env.ZEL_WEB_ARTIFACTS || path.join(repo, 'build/web-test');

// The site (by default the one built by scripts/web.sh) served on a free
// port, and headless Chromium.
export async function startBrowser(dir = site) {
  if (!fs.existsSync(path.join(dir, 'index.html'))) {
    throw new Error(dir + ' has no site: run sh scripts/web.sh first');
  }
  const server = await serve(dir, 0);
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    // Root in a container has no user namespaces for the sandbox.
    args: ['--no-sandbox', '--disable-gpu'],
  });
  return {
    base: 'http://127.0.0.1:' + server.address().port + '/',
    browser,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// A new page with every console error, uncaught exception and failed
// request recorded in page.problems.
export async function newPage(browser) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  page.problems = [];
  page.requests = [];
  page.on('request', (r) => page.requests.push(r.url()));
  page.on('console', (m) => { if (m.type() === 'error') page.problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => page.problems.push('exception: ' + e.message));
  page.on('requestfailed', (r) => page.problems.push('request failed: ' + r.url()));
  page.on('response', (r) => { if (r.status() >= 400) page.problems.push(r.status() + ': ' + r.url()); });
  // The worker that runs the programs counts too.
  page.on('workercreated', (worker) => {
    worker.on('console', (m) => { if (m.type() === 'error') page.problems.push('worker console: ' + m.text()); });
    worker.on('error', (e) => page.problems.push('worker exception: ' + (e.message || e)));
  });
  return page;
}

// Waits until the playground has finished more runs than `before`.
export function runsAfter(page, before) {
  return page.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n &&
                              document.body.dataset.state === 'done', { timeout: 60000 }, before);
}

// Presses a button (#run, #compile, #structgen) and waits for its result.
export async function press(page, button) {
  const before = await page.$eval('body', (b) => Number(b.dataset.runs || 0));
  await page.click(button);
  await runsAfter(page, before);
  return results(page);
}

// Opens the playground at url and waits until it is ready and, when the
// fragment names a program, until that program's run is over.
export async function openPlayground(page, url, { waitForRun = /#src=/.test(url) } = {}) {
  await page.goto(url);
  await page.waitForSelector('body[data-state=done], body[data-state=failed]', { timeout: 60000 });
  if (waitForRun) await runsAfter(page, 0);
}

// Puts source (and stdin, and the limit when given) in the boxes, alone
// (without the files of an example picked before), presses the button
// (#run or #compile) and waits for the result.
export async function runInPlayground(page, { source, stdin = '', limit, button = '#run' }) {
  if (await page.$('#drop-with:not([hidden])')) await page.click('#drop-with');
  await page.$eval('#source', (el, text) => {
    el.value = text;
    el.dispatchEvent(new Event('input'));
  }, source);
  await page.$eval('#stdin', (el, text) => { el.value = text; }, stdin);
  if (limit !== undefined) await page.$eval('#limit', (el, n) => { el.value = String(n); }, limit);
  return press(page, button);
}

// What the playground shows.
export function results(page) {
  return page.evaluate(() => ({
    diagnostics: document.getElementById('diagnostics').textContent,
    output: document.getElementById('output').textContent,
    exit: document.getElementById('exit').textContent,
    dump: document.getElementById('dump').textContent,
    status: document.getElementById('status').textContent,
    marked: [...document.querySelectorAll('#gutter .line[data-line]')].map((el) => ({
      line: Number(el.dataset.line),
      kind: el.className.includes('diag-error') ? 'error' : 'warning',
      title: el.title,
    })),
  }));
}

export function base64url(text) {
  return Buffer.from(text, 'utf8').toString('base64url');
}
