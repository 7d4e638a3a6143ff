// The extension's settings reach the server as it means them: zells is
// started with the command and initialization options that extension.js
// makes from a workspace's settings, through the protocol connection of
// the extension's own client packages, and a source that needs the include
// directory, the -d and the -u of those settings is clean; without them it
// is not.
//   node test/server.js ZELLS
'use strict';

const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const rpc = require('vscode-jsonrpc/node');

const zells = path.resolve(process.argv[2]);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zel-vscode-'));
fs.mkdirSync(path.join(folder, 'inc'));
fs.writeFileSync(path.join(folder, 'inc', 'defs.zh'), '#define SIZE 4\nlong twice(long n);\n');
const source = path.join(folder, 'main.zc');
fs.writeFileSync(source, [
  '#include "defs.zh"',
  '#ifndef LIMIT',
  '#error LIMIT is not defined',
  '#endif',
  '#ifdef winNT',
  '#error winNT is still defined',
  '#endif',
  'long table[SIZE];',
  'long f()',
  '{',
  '    return twice(LIMIT);',
  '}',
  '',
].join('\n'));

const editor = require('./editor');
const { serverSettings } = require('../extension.js');

// The error messages zells publishes for main.zc, started as the settings say.
async function errors(settings) {
  const s = serverSettings(editor.use(settings, folder), folder);
  const env = { ...process.env };
  delete env.ZEL_COMP;
  const child = spawn(s.command, s.args, { cwd: folder, env, stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = rpc.createMessageConnection(new rpc.StreamMessageReader(child.stdout),
                                                 new rpc.StreamMessageWriter(child.stdin));
  const uri = pathToFileURL(source).href;
  const published = new Promise((done) => connection.onNotification('textDocument/publishDiagnostics', (p) => {
    if (p.uri === uri) done(p.diagnostics);
  }));
  connection.listen();
  await connection.sendRequest('initialize', {
    processId: process.pid, rootUri: pathToFileURL(folder).href, capabilities: {}, initializationOptions: s.options,
  });
  await connection.sendNotification('initialized', {});
  await connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'zel', version: 1, text: fs.readFileSync(source, 'utf8') },
  });
  const timeout = new Promise((_, fail) => setTimeout(() => fail(new Error('no diagnostics within 20 s')), 20000).unref());
  const diagnostics = await Promise.race([published, timeout]);
  await connection.sendRequest('shutdown');
  await connection.sendNotification('exit');
  connection.dispose();
  return diagnostics.filter((d) => d.severity === 1).map((d) => d.message);
}

async function main() {
  const configured = {
    'server.path': zells,
    includeDirectories: ['inc'],
    defines: ['LIMIT=3'],
    undefines: ['winNT'],
  };
  assert.deepStrictEqual(await errors(configured), [], 'with the settings');
  const bare = await errors({ 'server.path': zells });
  for (const want of ["can't open #include file defs.zh", 'LIMIT is not defined', 'winNT is still defined'])
    assert(bare.some((m) => m.includes(want)), `without the settings: ${want} is missing from ${JSON.stringify(bare)}`);
  fs.rmSync(folder, { recursive: true, force: true });
  console.log('server: the settings reach zells');
}

main().catch((e) => {
  console.error(e.message || e);
  process.exit(1);
});
