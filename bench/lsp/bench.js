// Measures the language server zells against clangd on the same program
// (written as ZEL for zells and as C for clangd) and against a zelcc -c run
// of it, and prints the table of bench/lsp.sh.
//
//   node bench/lsp/bench.js --work DIR --zells PATH --clangd PATH --zelcc PATH
//        [--include DIR] [--runs N] [--files N] [--perf FILE]
//
// DIR holds bench0.zc ... and bench0.c ... (the same text) and the header
// units.h that they include.  Each measure is the median of --runs tries
// after two that warm the server up:
// - diagnostics after an edit: from the didChange notification that puts
//   an error into a function in the middle of the file (or takes it out)
//   to the publishDiagnostics that shows it (or its absence), whatever the
//   server's debounce;
// - completion and hover: from the request to its answer, which must hold
//   what the position asks for;
// - the round trip of a request the server answers at once, the floor of
//   the two above (it is printed, not judged);
// - memory: the server's peak resident memory with --files files open,
//   after it has published the diagnostics of every one.
'use strict';

const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const { LspClient } = require('./client');

function options() {
  const o = { runs: 10, files: 20, include: '' };
  const a = process.argv.slice(2);
  for (let i = 0; i < a.length; i += 2) o[a[i].replace(/^--/, '')] = a[i + 1];
  o.runs = Number(o.runs);
  o.files = Number(o.files);
  for (const k of ['work', 'zells', 'clangd', 'zelcc'])
    if (!o[k]) throw new Error(`bench.js: --${k} is missing`);
  return o;
}

const now = () => Number(process.hrtime.bigint()) / 1e6;
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

// Times fn (which returns a promise) runs + 2 times; the first two warm up.
async function timed(runs, fn) {
  const t = [];
  for (let i = 0; i < runs + 2; ++i) {
    const start = now();
    await fn(i);
    if (i >= 2) t.push(now() - start);
  }
  return median(t);
}

// The positions the measures use, found in the text: the middle unit's
// function, a statement in it, a member access, a call and a member use.
function places(text) {
  const lines = text.split('\n');
  const defs = [];
  lines.forEach((l, i) => { if (/^long f\d+\(long n, long m\)$/.test(l)) defs.push(i); });
  const start = defs[Math.floor(defs.length / 2)];
  const find = (re, from = start) => {
    for (let i = from; i < lines.length; ++i) if (re.test(lines[i])) return i;
    throw new Error(`bench.js: no line ${re} in the source`);
  };
  const statement = find(/^    sum = 0;$/);
  const member = find(/^    s\.a = sum \+ p\[0\];$/);
  const call = find(/^        sum \+= f\w+\(n - 1, m - 1\);$/);
  const use = find(/^    s\.b\[1\] = g\d+\.b\[2\] \+ n;$/);
  return {
    edit: { line: statement, text: lines[statement], broken: '    sum = 0 +;' },
    member: { line: member, character: 6 },                                    // after "s."
    prefix: { line: statement, character: 6 },                                 // after "su"
    call: { line: call, character: lines[call].indexOf('f') + 1, word: lines[call].match(/f\w+/)[0] },
    field: { line: use, character: lines[use].lastIndexOf('.b') + 1 },         // the b of g.b
  };
}

const hasError = (p) => p.diagnostics.some((d) => d.severity === 1);
const labels = (r) => (Array.isArray(r) ? r : (r && r.items) || []).map((i) => i.filterText || i.label.trim());
const hoverText = (h) => {
  if (!h) return '';
  const c = h.contents;
  if (typeof c === 'string') return c;
  if (Array.isArray(c)) return c.map((x) => (typeof x === 'string' ? x : x.value)).join('\n');
  return c.value || '';
};

async function start(o, server, ext) {
  let cmd = server === 'zells' ? [o.zells, []] : [o.clangd, ['--log=error', '--pch-storage=memory']];
  // --perf FILE: zells runs under perf record while its latencies are
  // measured (where its time goes; perf report -i FILE).
  if (server === 'zells' && o.perf && !o.perfDone) {
    o.perfDone = true;
    cmd = ['perf', ['record', '-q', '-o', o.perf, '--', ...[cmd[0], ...cmd[1]]]];
  }
  const client = new LspClient(cmd[0], cmd[1], { cwd: o.work });
  const init = server === 'zells' && o.include ? { includeDirs: [o.include] } : undefined;
  await client.initialize(pathToFileURL(o.work).href, init);
  const open = async (name) => {
    const file = path.join(o.work, name + ext);
    const uri = pathToFileURL(file).href;
    const text = fs.readFileSync(file, 'utf8');
    const published = client.waitFor('textDocument/publishDiagnostics', (p) => p.uri === uri);
    client.notify('textDocument/didOpen', { textDocument: { uri, languageId: ext === '.c' ? 'c' : 'zel', version: 1, text } });
    return { uri, text, published: await published };
  };
  return { client, open };
}

// Diagnostics, completion and hover on one open file.
async function latencies(o, server, ext) {
  const { client, open } = await start(o, server, ext);
  const opened = now();
  const doc = await open('bench0');
  const r = { open: now() - opened };
  if (hasError(doc.published))
    throw new Error(`${server} finds errors in the unchanged source: ${JSON.stringify(doc.published.diagnostics.slice(0, 3))}`);
  const p = places(doc.text);
  const td = { uri: doc.uri };

  let version = 1;
  let broken = false;
  r.diagnostics = await timed(o.runs, async () => {
    broken = !broken;
    const [from, to] = broken ? [p.edit.text, p.edit.broken] : [p.edit.broken, p.edit.text];
    const want = broken;
    const published = client.waitFor('textDocument/publishDiagnostics', (d) => d.uri === doc.uri && hasError(d) === want);
    client.notify('textDocument/didChange', {
      textDocument: { uri: doc.uri, version: ++version },
      contentChanges: [{ range: { start: { line: p.edit.line, character: 0 }, end: { line: p.edit.line, character: from.length } }, text: to }],
    });
    await published;
  });
  if (broken) {
    // Leave the source as it was, so that completion and hover see it whole.
    const published = client.waitFor('textDocument/publishDiagnostics', (d) => d.uri === doc.uri && !hasError(d));
    client.notify('textDocument/didChange', {
      textDocument: { uri: doc.uri, version: ++version },
      contentChanges: [{ range: { start: { line: p.edit.line, character: 0 }, end: { line: p.edit.line, character: p.edit.broken.length } }, text: p.edit.text }],
    });
    await published;
  }

  const complete = (pos, want) => async () => {
    const got = labels(await client.request('textDocument/completion', { textDocument: td, position: pos }));
    for (const w of want)
      if (!got.includes(w)) throw new Error(`${server}: completion at ${JSON.stringify(pos)} lacks ${w} (${got.slice(0, 10)})`);
  };
  r.member = await timed(o.runs, complete(p.member, ['a', 'b', 'name']));
  r.prefix = await timed(o.runs, complete(p.prefix, ['sum']));
  const hover = (pos, want) => async () => {
    const text = hoverText(await client.request('textDocument/hover', { textDocument: td, position: pos }));
    if (!want.test(text)) throw new Error(`${server}: hover at ${JSON.stringify(pos)} says ${JSON.stringify(text)}`);
  };
  r.hoverCall = await timed(o.runs, hover(p.call, new RegExp(p.call.word)));
  r.hoverMember = await timed(o.runs, hover(p.field, /\bb\b/));
  // The floor under the two: a request the server answers at once (with
  // the protocol's error for an unknown method), through the same pipes.
  r.roundTrip = await timed(o.runs, () => client.request('bench/unknown', {}).catch(() => {}));
  await client.shutdown();
  return r;
}

// Peak memory with o.files files open.
async function memory(o, server, ext) {
  const { client, open } = await start(o, server, ext);
  const docs = [];
  for (let i = 0; i < o.files; ++i) docs.push(open(`bench${i}`));
  await Promise.all(docs);
  const m = client.memory();
  await client.shutdown();
  return m.peak;
}

function zelcc(o) {
  const t = [];
  for (let i = 0; i < o.runs + 2; ++i) {
    const start = now();
    const include = o.include ? ['-i', o.include] : [];
    const r = spawnSync(o.zelcc, ['-c', ...include, '-o', 'bench0.zo', 'bench0.zc'], { cwd: o.work, stdio: 'ignore' });
    if (r.status !== 0) throw new Error(`zelcc -c bench0.zc ends with status ${r.status}`);
    if (i >= 2) t.push(now() - start);
  }
  return median(t);
}

// Times below 10 ms with two decimals: hover and completion sit near the
// round trip's tenth of a millisecond.
function fmt(v, digits) {
  if (v === undefined) return '';
  return v.toFixed(digits === undefined ? (v < 10 ? 2 : 1) : digits);
}

async function main() {
  const o = options();
  const lines = fs.readFileSync(path.join(o.work, 'bench0.zc'), 'utf8').split('\n').length - 1;
  const z = await latencies(o, 'zells', '.zc');
  const c = await latencies(o, 'clangd', '.c');
  const compile = zelcc(o);
  const zm = await memory(o, 'zells', '.zc');
  const cm = await memory(o, 'clangd', '.c');

  const rows = [
    ['diagnostics after an edit, ms', z.diagnostics, c.diagnostics, compile],
    ['completion after "s.", ms', z.member, c.member],
    ['completion of "su", ms', z.prefix, c.prefix],
    ['hover on a call, ms', z.hoverCall, c.hoverCall],
    ['hover on a member, ms', z.hoverMember, c.hoverMember],
    [`peak memory, ${o.files} files open, MiB`, zm / 1024, cm / 1024, undefined, 0.5],
    ['(round trip of an unknown request, ms)', z.roundTrip, c.roundTrip],
    ['(first diagnostics after open, ms)', z.open, c.open],
  ];
  console.log(`${lines} lines a file, each including units.h and stdio.h; medians of ${o.runs} runs`);
  const head = ['measure', 'zells', 'clangd', 'zells/clangd', 'goal', 'zelcc -c', 'zells/zelcc', 'goal'];
  const w = [38, 9, 9, 13, 6, 9, 12, 6];
  const line = (cells) => cells.map((s, i) => (i === 0 ? String(s).padEnd(w[i]) : String(s).padStart(w[i]))).join(' ');
  console.log(line(head));
  let missed = 0;
  for (const [name, zv, cv, zc, goal = 0.1] of rows) {
    const informative = name.startsWith('(');
    const rc = zv / cv;
    const rz = zc === undefined ? undefined : zv / zc;
    const mark = (ratio, limit) => {
      if (ratio === undefined || informative) return '';
      if (ratio > limit) missed++;
      return ratio <= limit ? `${limit}` : `${limit}!`;
    };
    console.log(line([name, fmt(zv), fmt(cv), fmt(rc, 3), mark(rc, goal), fmt(zc), fmt(rz, 2), mark(rz, 1.5)]));
  }
  console.log(missed ? `${missed} goal(s) missed (marked !)` : 'every goal met');
}

main().catch((e) => {
  console.error(e.message || e);
  process.exit(1);
});
