// Every request of zells through vscode-jsonrpc's client, then malformed
// input written as raw bytes: the server answers with the protocol's errors
// and goes on.
'use strict';
const cp = require('child_process');
const path = require('path');
const rpc = require('vscode-jsonrpc/node');
const lsp = require('vscode-languageserver-protocol');

const zells = process.env.ZELLS;
const root = process.env.PROJECT;
const failures = [];
function check(ok, what) { if (!ok) failures.push(what); }
const uri = (f) => 'file://' + path.join(root, f);
const fs = require('fs');

async function requests() {
  const child = cp.spawn(zells, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const conn = rpc.createMessageConnection(new rpc.StreamMessageReader(child.stdout),
                                           new rpc.StreamMessageWriter(child.stdin));
  const diags = {};
  conn.onNotification(lsp.PublishDiagnosticsNotification.type, (p) => { diags[p.uri] = p.diagnostics; });
  conn.listen();
  // A request before initialize.
  try {
    await conn.sendRequest('textDocument/hover', { textDocument: { uri: uri('main.zc') }, position: { line: 0, character: 0 } });
    check(false, 'hover before initialize was answered');
  } catch (e) { check(e.code === -32002, 'before initialize: ' + e.code); }
  const init = await conn.sendRequest(lsp.InitializeRequest.type, { processId: process.pid, rootUri: 'file://' + root, capabilities: {} });
  check(init.capabilities.hoverProvider && init.capabilities.textDocumentSync.change === 2, 'capabilities');
  conn.sendNotification(lsp.InitializedNotification.type, {});
  for (const f of ['main.zc', 'util.zc'])
    conn.sendNotification(lsp.DidOpenTextDocumentNotification.type,
      { textDocument: { uri: uri(f), languageId: 'zel', version: 1, text: fs.readFileSync(path.join(root, f), 'utf8') } });
  const at = (f, line, character) => ({ textDocument: { uri: uri(f) }, position: { line, character } });
  const hover = await conn.sendRequest(lsp.HoverRequest.type, at('util.zc', 4, 14));
  check(hover && /offset 0/.test(hover.contents.value), 'hover on p->x');
  const def = await conn.sendRequest(lsp.DefinitionRequest.type, at('main.zc', 5, 14));
  check(def && /shapes\.h$/.test(def.uri) && def.range.start.line === 0, 'definition of a macro');
  const decl = await conn.sendRequest(lsp.DeclarationRequest.type, at('main.zc', 2, 12));
  check(decl && /shapes\.h$/.test(decl.uri) && decl.range.start.line === 5, 'declaration of a typedef');
  const mh = await conn.sendRequest(lsp.HoverRequest.type, at('main.zc', 5, 14));
  check(mh && /#define MAXPTS 16/.test(mh.contents.value) && /Expands to:\n```zel\n16\n/.test(mh.contents.value),
        'macro hover: ' + JSON.stringify(mh));
  // A function declared in the header and defined in util.zc.
  const fdecl = await conn.sendRequest(lsp.DeclarationRequest.type, at('util.zc', 2, 6));
  const fdef = await conn.sendRequest(lsp.DefinitionRequest.type, at('util.zc', 2, 6));
  check(fdecl && /shapes\.h$/.test(fdecl.uri) && fdecl.range.start.line === 6, 'declaration of area: ' + JSON.stringify(fdecl));
  check(fdef && /util\.zc$/.test(fdef.uri) && fdef.range.start.line === 2, 'definition of area: ' + JSON.stringify(fdef));
  const ih = await conn.sendRequest(lsp.HoverRequest.type, at('main.zc', 0, 12));
  check(ih && /include\/shapes\.h\n/.test(ih.contents.value), 'hover on #include: ' + JSON.stringify(ih));
  const inc = await conn.sendRequest(lsp.DefinitionRequest.type, at('main.zc', 0, 12));
  check(inc && /include\/shapes\.h$/.test(inc.uri), '#include target');
  const refs = await conn.sendRequest(lsp.ReferencesRequest.type, { ...at('util.zc', 2, 6), context: { includeDeclaration: true } });
  // The open files, the header, and other.zc of the project, never opened.
  check(refs && refs.length === 4 && refs.some((r) => /other\.zc$/.test(r.uri) && r.range.start.line === 5),
        'references of area: ' + JSON.stringify(refs));
  const ren = await conn.sendRequest(lsp.RenameRequest.type, { ...at('util.zc', 2, 6), newName: 'surface' });
  check(ren && Object.keys(ren.changes).length === 4, 'rename edits four files');
  try {
    await conn.sendRequest(lsp.RenameRequest.type, { ...at('util.zc', 2, 6), newName: '1bad' });
    check(false, 'rename to a non-identifier');
  } catch (e) { check(e.code === -32803, 'bad new name: ' + e.code); }
  // On no word the names in scope come first, before the builtins that
  // overflow the list.
  const comp = await conn.sendRequest(lsp.CompletionRequest.type, at('main.zc', 5, 4));
  const labels = new Set(comp.items.map((i) => i.label));
  check(labels.has('scale') && labels.has('MAXPTS') && labels.has('q') && labels.has('Point'), 'scope completion');
  check(comp.isIncomplete === true, 'a capped list says it is incomplete');
  const sig = await conn.sendRequest(lsp.SignatureHelpRequest.type, at('main.zc', 7, 16));
  check(sig && /area/.test(sig.signatures[0].label), 'signature help: ' + JSON.stringify(sig));
  const syms = await conn.sendRequest(lsp.DocumentSymbolRequest.type, { textDocument: { uri: uri('main.zc') } });
  check(syms.some((s) => s.name === 'scale'), 'document symbols');
  const ws = await conn.sendRequest(lsp.WorkspaceSymbolRequest.type, { query: 'tw' });
  check(ws.some((s) => s.name === 'twice' && /other\.zc$/.test(s.location.uri)), 'workspace symbols of the project');
  const folds = await conn.sendRequest(lsp.FoldingRangeRequest.type, { textDocument: { uri: uri('main.zc') } });
  check(folds.some((r) => r.startLine === 3 && r.endLine === 8), 'folding: ' + JSON.stringify(folds));
  const sem = await conn.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: { uri: uri('main.zc') } });
  check(sem.data.length > 0 && sem.data.length % 5 === 0, 'semantic tokens');
  // Pragmas, their arguments, #include names, and a structgen source.
  const extra = 'file://' + path.join(root, 'extra.zc');
  conn.sendNotification(lsp.DidOpenTextDocumentNotification.type, { textDocument: { uri: extra, languageId: 'zel', version: 1,
    text: '#pragma incompatibleReturn warn\n#pragma \n#pragma incompatibleReturn \n#include "include/\nlong z(void) { return printf("%d", 1); }\nlong w(void) { return VfP; }\n' } });
  const complete = async (u, line, character) => (await conn.sendRequest(lsp.CompletionRequest.type,
    { textDocument: { uri: u }, position: { line, character } })).items.map((i) => i.label);
  check((await complete(extra, 1, 8)).includes('translate'), 'pragma names');
  check((await complete(extra, 2, 27)).includes('warn'), 'pragma argument words');
  check((await complete(extra, 3, 18)).includes('include/shapes.h'), '#include names');
  const bh = await conn.sendRequest(lsp.HoverRequest.type, { textDocument: { uri: extra }, position: { line: 4, character: 23 } });
  check(bh && /long printf\(\.\.\.\)/.test(bh.contents.value) && /number 1 /.test(bh.contents.value) &&
        /class variable arguments/.test(bh.contents.value), 'builtin hover: ' + JSON.stringify(bh));
  const bs = await conn.sendRequest(lsp.SignatureHelpRequest.type, { textDocument: { uri: extra }, position: { line: 4, character: 35 } });
  check(bs && bs.signatures[0].label === 'long printf(...)' && bs.activeParameter === 1, 'builtin signature: ' + JSON.stringify(bs));
  // The word before the cursor picks the names, whatever its case.
  const vfp = await conn.sendRequest(lsp.CompletionRequest.type, { textDocument: { uri: extra }, position: { line: 5, character: 25 } });
  check(vfp.isIncomplete === false && vfp.items.length > 0 && vfp.items.every((i) => /^vfp/i.test(i.label)) &&
        vfp.items.some((i) => i.label === 'vfprintf' && i.detail === 'long vfprintf(long, long, long)'),
        'builtin rows in completion: ' + JSON.stringify(vfp));
  const ph = await conn.sendRequest(lsp.HoverRequest.type, { textDocument: { uri: extra }, position: { line: 0, character: 12 } });
  check(ph && /pragma incompatibleReturn warn/.test(ph.contents.value) && /`error`/.test(ph.contents.value), 'pragma hover');
  const gen = 'file://' + path.join(root, 'gen.zt');
  const genDiags = new Promise((resolve) => { const t = setInterval(() => { if (diags[gen]) { clearInterval(t); resolve(diags[gen]); } }, 20); });
  conn.sendNotification(lsp.DidOpenTextDocumentNotification.type, { textDocument: { uri: gen, languageId: 'zel', version: 1,
    text: 'typedef struct s { long a; } S;\nlong notTypedef;\npublishStructures(s);\n' } });
  const gd = await genDiags;
  check(gd.length === 1 && gd[0].message === 'Data declarations must be typedefs.' && gd[0].range.start.line === 1,
        'structgen rules: ' + JSON.stringify(gd));
  // Diagnostics after an incremental change: the error goes.
  conn.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: { uri: uri('main.zc'), version: 2 },
    contentChanges: [{ range: { start: { line: 7, character: 25 }, end: { line: 7, character: 32 } }, text: '1' }] });
  await new Promise((r) => setTimeout(r, 500));
  check(diags[uri('main.zc')] && !diags[uri('main.zc')].some((d) => d.severity === 1), 'error gone after the edit');
  // An edit of an open header: the sources that include it are analysed
  // again and publish what it broke.
  const hdr = uri('include/shapes.h');
  conn.sendNotification(lsp.DidOpenTextDocumentNotification.type, { textDocument: { uri: hdr, languageId: 'zel', version: 1,
    text: fs.readFileSync(path.join(root, 'include/shapes.h'), 'utf8') } });
  delete diags[uri('util.zc')];
  conn.sendNotification(lsp.DidChangeTextDocumentNotification.type, { textDocument: { uri: hdr, version: 2 },
    contentChanges: [{ range: { start: { line: 3, character: 9 }, end: { line: 3, character: 10 } }, text: 'yy' }] });
  await new Promise((r) => setTimeout(r, 500));
  const ud = diags[uri('util.zc')] || [];
  check(ud.some((d) => /y is not a member/.test(d.message) && d.range.start.line === 4), 'header edit: ' + JSON.stringify(ud));
  // Wrong types and unknown methods.
  try { await conn.sendRequest('textDocument/hover', { textDocument: { uri: 5 }, position: 'x' }); check(false, 'wrong types answered'); }
  catch (e) { check(e.code === -32602, 'wrong types: ' + e.code); }
  try { await conn.sendRequest('no/such/method', {}); check(false, 'unknown method answered'); }
  catch (e) { check(e.code === -32601, 'unknown method: ' + e.code); }
  await conn.sendRequest(lsp.ShutdownRequest.type);
  conn.sendNotification(lsp.ExitNotification.type);
  const code = await new Promise((r) => child.on('exit', r));
  check(code === 0, 'exit status after shutdown: ' + code);
}

// Raw bytes: each answer is read back as frames.
function raw(input) {
  const r = cp.spawnSync(zells, [], { input, timeout: 10000 });
  const out = r.stdout.toString();
  const bodies = [];
  let rest = out;
  for (;;) {
    const m = /^Content-Length: (\d+)\r\n\r\n/.exec(rest);
    if (!m) break;
    const n = Number(m[1]);
    bodies.push(JSON.parse(rest.substr(m[0].length, n)));
    rest = rest.substr(m[0].length + n);
  }
  return { bodies, status: r.status, signal: r.signal };
}
const frame = (o) => { const b = JSON.stringify(o); return `Content-Length: ${Buffer.byteLength(b)}\r\n\r\n${b}`; };

function malformed() {
  const init = frame({ jsonrpc: '2.0', id: 1, method: 'initialize', params: {} });
  const probe = frame({ jsonrpc: '2.0', id: 9, method: 'shutdown' });
  const cases = [
    ['not JSON', init + 'Content-Length: 5\r\n\r\n{oops' + probe, -32700],
    ['no Content-Length', init + 'Content-Type: x\r\n\r\n{}' + probe, -32700],
    ['a Content-Length too short', init + 'Content-Length: 10\r\n\r\n{"jsonrpc":"2.0","id":3,"method":"shutdown"}' + probe, -32700],
    ['a header line that is none', init + 'garbage\r\n\r\n' + probe, -32700],
    ['an id of the wrong type', init + frame({ jsonrpc: '2.0', id: { a: 1 }, method: 'shutdown' }) + probe, -32600],
    ['an array for a message', init + frame([1, 2]) + probe, -32600],
  ];
  for (const [what, input, code] of cases) {
    const r = raw(input);
    check(r.bodies.some((b) => b.error && b.error.code === code), what + ': ' + JSON.stringify(r.bodies));
    check(r.bodies.some((b) => b.id === 9 && 'result' in b), what + ': the server went on');
  }
  // A request cancelled before it was run gets RequestCancelled.
  const hover = frame({ jsonrpc: '2.0', id: 5, method: 'workspace/symbol', params: { query: '' } });
  const cancel = frame({ jsonrpc: '2.0', method: '$/cancelRequest', params: { id: 5 } });
  const c = raw(init + hover + cancel + probe);
  check(c.bodies.some((b) => b.id === 5 && b.error && b.error.code === -32800), 'cancel: ' + JSON.stringify(c.bodies));
  // Changes that arrive together are analysed once (the debounce): only the
  // last version's diagnostics are published.
  const docUri = 'file:///zells-debounce/doc.zc';
  let burst = init + frame({ jsonrpc: '2.0', method: 'textDocument/didOpen',
    params: { textDocument: { uri: docUri, languageId: 'zel', version: 1, text: 'long v;\n' } } });
  for (let v = 2; v <= 6; v++)
    burst += frame({ jsonrpc: '2.0', method: 'textDocument/didChange', params: { textDocument: { uri: docUri, version: v },
      contentChanges: [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, text: ' ' }] } });
  const b = raw(burst + probe);
  const versions = b.bodies.filter((m) => m.method === 'textDocument/publishDiagnostics').map((m) => m.params.version);
  check(JSON.stringify(versions) === '[1,6]', 'debounce: published ' + JSON.stringify(versions));
  // A frame cut short ends the input: the server ends without a crash.
  const cut = raw(init + 'Content-Length: 100\r\n\r\n{"jsonrpc"');
  check(cut.signal === null && cut.status === 1, 'truncated frame: ' + cut.status + ' ' + cut.signal);
}

requests().then(() => {
  malformed();
  if (failures.length) { console.error(failures.join('\n')); process.exit(1); }
}, (e) => { console.error(e); process.exit(1); });
