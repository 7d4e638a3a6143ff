// Times a language server through the protocol, as an editor meets it:
//   node bench.js SERVER DIR MAIN COUNT
// opens DIR/MAIN, then edits it RUNS times and takes the time from each
// change notification to the diagnostics published for that version (the
// server's own debounce included); then completion after `p->` and hover on
// `p` in the last function of the file; then opens COUNT copies of MAIN
// (DIR/copyN.ext) and reads the server's resident memory.  Prints one JSON
// line of medians (milliseconds) and the memory (KiB).
'use strict';
const cp = require('child_process');
const fs = require('fs');
const path = require('path');
const rpc = require('vscode-jsonrpc/node');
const lsp = require('vscode-languageserver-protocol');

const [server, dir, main, count] = process.argv.slice(2);
const runs = Number(process.env.BENCH_RUNS || 9);
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
const now = () => Number(process.hrtime.bigint()) / 1e6;

function rssKiB(pid) {
  let total = 0;
  // The server and the processes it started.
  const pids = [pid];
  try {
    for (const p of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(p)) continue;
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) pids.push(Number(p));
    }
  } catch (e) { /* not Linux */ }
  for (const p of pids) {
    const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p}/status`, 'utf8'));
    if (m) total += Number(m[1]);
  }
  return total;
}

async function bench() {
  const args = path.basename(server).startsWith('clangd') ? ['--background-index=false', '--log=error'] : [];
  const child = cp.spawn(server, args, { stdio: ['pipe', 'pipe', 'ignore'], cwd: dir });
  const conn = rpc.createMessageConnection(new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  const waiting = new Map();  // uri -> { version, resolve }
  conn.onNotification(lsp.PublishDiagnosticsNotification.type, (p) => {
    const w = waiting.get(p.uri);
    if (w && (p.version === undefined || p.version === null || p.version >= w.version)) { waiting.delete(p.uri); w.resolve(); }
  });
  conn.onRequest(() => null);  // workDoneProgress/create and the like
  conn.listen();
  const diagnosed = (uri, version) => new Promise((resolve) => waiting.set(uri, { version, resolve }));
  await conn.sendRequest(lsp.InitializeRequest.type, {
    processId: process.pid, rootUri: 'file://' + dir,
    capabilities: { textDocument: { publishDiagnostics: { versionSupport: true }, completion: {}, hover: {} } } });
  conn.sendNotification(lsp.InitializedNotification.type, {});
  const file = path.join(dir, main);
  const uri = 'file://' + file;
  let text = fs.readFileSync(file, 'utf8');
  let version = 1;
  let done = diagnosed(uri, version);
  conn.sendNotification(lsp.DidOpenTextDocumentNotification.type, { textDocument: { uri, languageId: 'c', version, text } });
  await done;
  const lines = text.split('\n');
  // An edit in the middle of the file: a constant changes, so the text is
  // really different each time.
  const mid = Math.floor(lines.length / 2);
  const edits = [];
  for (let r = 0; r < runs; r++) {
    version++;
    done = diagnosed(uri, version);
    const t0 = now();
    conn.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version },
      contentChanges: [{ range: { start: { line: mid, character: 0 }, end: { line: mid, character: 0 } }, text: `/* ${r} */` }] });
    await done;
    edits.push(now() - t0);
  }
  // Completion after `p->` and hover on `p` in the last function.
  let pline = -1;
  for (let i = lines.length - 1; i >= 0 && pline < 0; i--) if (lines[i].includes('p->a')) pline = i;
  const pcol = lines[pline].indexOf('p->a');
  const comp = [], hov = [];
  let items = 0;
  for (let r = 0; r < runs; r++) {
    let t0 = now();
    const c = await conn.sendRequest(lsp.CompletionRequest.type, { textDocument: { uri }, position: { line: pline, character: pcol + 3 } });
    comp.push(now() - t0);
    items = Array.isArray(c) ? c.length : (c && c.items ? c.items.length : 0);
    t0 = now();
    await conn.sendRequest(lsp.HoverRequest.type, { textDocument: { uri }, position: { line: pline, character: pcol } });
    hov.push(now() - t0);
  }
  // Memory with COUNT files of this size open.
  const ext = path.extname(main);
  const opened = [];
  for (let i = 0; i < Number(count); i++) {
    const copy = path.join(dir, `copy${i}${ext}`);
    fs.writeFileSync(copy, text);
    const u = 'file://' + copy;
    opened.push(diagnosed(u, 1));
    conn.sendNotification(lsp.DidOpenTextDocumentNotification.type, { textDocument: { uri: u, languageId: 'c', version: 1, text } });
  }
  await Promise.all(opened);
  await new Promise((r) => setTimeout(r, 500));
  const memory = rssKiB(child.pid);
  await conn.sendRequest(lsp.ShutdownRequest.type);
  conn.sendNotification(lsp.ExitNotification.type);
  console.log(JSON.stringify({ edit: median(edits), completion: median(comp), hover: median(hov), items, memory }));
  setTimeout(() => process.exit(0), 200);
}

bench().catch((e) => { console.error(e); process.exit(1); });
