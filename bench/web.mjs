// The playground against the native programs, on the same machine in one
// run (sh scripts/web.sh bench builds both and runs this):
//
//   node bench/web.mjs --site build/web --native build/release/bin --include include
//                      [--runs 11] [--lines 2000]
//
// Prints the bytes the playground loads (the WebAssembly and JavaScript,
// as served and gzip-compressed), then for hello.zc, a program of --lines
// lines from bench/gensource.cpp and fib(32) the median wall time of a compile
// (zelcc -c -i include) and of a run (zelrun), each a whole program start:
// natively a process, in headless Chromium a fresh instance in the
// playground's worker (from modules compiled once, as the page does).
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { startBrowser } from '../tests/web/browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..');

const opts = { site: 'build/web', native: 'build/release/bin', include: 'include', runs: '11', lines: '2000' };
for (let i = 2; i + 1 < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const site = path.resolve(repo, opts.site), native = path.resolve(repo, opts.native);
const include = path.resolve(repo, opts.include), runs = Number(opts.runs);
// High enough for the generated program, and the same for both.
const limit = 4000000000;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b), n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};
const kb = (n) => (n / 1024).toFixed(1) + ' KiB';

// ---- what the page loads ----
const loaded = ['index.html', 'style.css', 'data.js', 'highlight.js', 'playground.js', 'worker.js',
                'zelcc.js', 'zelcc.wasm', 'zeldump.js', 'zeldump.wasm', 'zelrun.js', 'zelrun.wasm'];
// Loaded when the structgen button is first pressed.
const later = ['structgen.js', 'structgen.wasm'];
console.log('What the playground loads (' + site + '):\n');
console.log('file              bytes      gzip');
let total = 0, totalGz = 0, wasmBytes = 0, jsBytes = 0;
for (const f of loaded) {
  const data = fs.readFileSync(path.join(site, f));
  const gz = zlib.gzipSync(data, { level: 9 }).length;
  total += data.length;
  totalGz += gz;
  if (f.endsWith('.wasm')) wasmBytes += data.length;
  if (f.endsWith('.js')) jsBytes += data.length;
  console.log(f.padEnd(14) + String(data.length).padStart(9) + String(gz).padStart(10));
}
console.log('total'.padEnd(14) + String(total).padStart(9) + String(totalGz).padStart(10) +
            '   (WebAssembly ' + kb(wasmBytes) + ', JavaScript ' + kb(jsBytes) + ')');
for (const f of later) {
  const data = fs.readFileSync(path.join(site, f));
  console.log(f.padEnd(14) + String(data.length).padStart(9) + String(zlib.gzipSync(data, { level: 9 }).length).padStart(10) +
              '   (when structgen is first used)');
}
console.log('');

// ---- the programs ----
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zel-web-bench-'));
execFileSync('g++', ['-O2', '-o', path.join(work, 'gensource'), path.join(here, 'gensource.cpp')]);
const programs = [
  { name: 'hello.zc', source: fs.readFileSync(path.join(repo, 'examples/hello.zc'), 'utf8') },
  { name: opts.lines + ' lines', source: execFileSync(path.join(work, 'gensource'), [opts.lines], { encoding: 'utf8' }) },
  // The interpreter's own speed: calls and arithmetic, little start-up.
  { name: 'fib.zc', source: fs.readFileSync(path.join(here, 'fib.zc'), 'utf8') },
];

function timed(cmd, args) {
  const t = process.hrtime.bigint();
  const r = spawnSync(cmd, args, { cwd: work, encoding: 'utf8' });
  return { ms: Number(process.hrtime.bigint() - t) / 1e6, status: r.status };
}

for (const p of programs) {
  fs.writeFileSync(path.join(work, 'example.zc'), p.source);
  const cc = [], run = [];
  let status;
  for (let i = 0; i < runs; ++i) {
    const c = timed(path.join(native, 'zelcc'), ['-c', '-i', include, 'example.zc']);
    if (c.status !== 0) throw new Error(p.name + ': zelcc failed natively');
    cc.push(c.ms);
    const r = timed(path.join(native, 'zelrun'), ['-l', String(limit), 'example.zo']);
    run.push(r.ms);
    status = r.status;
  }
  p.native = { compile: median(cc), run: median(run), status };
}

// ---- the same in headless Chromium ----
const chromium = await startBrowser(site);
const page = await chromium.browser.newPage();
await page.goto(chromium.base + 'index.html');
const startup = await page.evaluate(() => new Promise((resolve) => {
  const t = performance.now();
  window.benchWorker = new Worker('worker.js');
  window.benchWorker.onmessage = (e) => { if (e.data.ready) resolve(performance.now() - t); };
}));
for (const p of programs) {
  const replies = await page.evaluate((source, runs, limit) => new Promise((resolve) => {
    const w = window.benchWorker, out = [];
    let id = 0;
    w.onmessage = (e) => {
      out.push(e.data);
      if (out.length === runs) resolve(out); else w.postMessage({ id: ++id, source, stdin: '', limit, run: true });
    };
    w.postMessage({ id: ++id, source, stdin: '', limit, run: true });
  }), p.source, runs, limit);
  for (const r of replies) {
    if (r.error || r.compile.status !== 0 || !r.run) throw new Error(p.name + ': failed in the browser: ' + JSON.stringify(r).slice(0, 400));
  }
  p.web = {
    compile: median(replies.map((r) => r.times.compile)),
    run: median(replies.map((r) => r.times.run)),
    status: replies[0].run.status,
  };
  if (p.web.status !== p.native.status) {
    throw new Error(p.name + ': exit status ' + p.web.status + ' in the browser, ' + p.native.status + ' natively');
  }
}
await chromium.close();
fs.rmSync(work, { recursive: true, force: true });

console.log('Loading the three programs in the worker (fetch and compile): ' + startup.toFixed(0) + ' ms\n');
console.log('Median of ' + runs + ' runs, milliseconds:\n');
console.log('program        step      native   browser   browser/native');
for (const p of programs) {
  for (const step of ['compile', 'run']) {
    console.log(p.name.padEnd(14) + ' ' + step.padEnd(8) + p.native[step].toFixed(1).padStart(8) +
                p.web[step].toFixed(1).padStart(10) + (p.web[step] / p.native[step]).toFixed(2).padStart(14));
  }
}
