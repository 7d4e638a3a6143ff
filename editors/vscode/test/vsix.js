// Checks the package that vsce made: it holds the extension's files and the
// run-time packages it needs (nothing of the tests or the build tools), its
// manifest is this folder's package.json, and extension.js, loaded from the
// unpacked package, finds every module it requires there and turns the
// settings into the server's command and initialization options.
//   node test/vsix.js ZEL.VSIX WORKDIR
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const yauzl = require('yauzl');
const editor = require('./editor');

const [vsix, work] = process.argv.slice(2);
const source = path.join(__dirname, '..');

function unpack(file, dir) {
  return new Promise((resolve, reject) => {
    const names = [];
    yauzl.open(file, { lazyEntries: true }, (err, zip) => {
      if (err) return reject(err);
      zip.on('error', reject);
      zip.on('end', () => resolve(names));
      zip.on('entry', (entry) => {
        names.push(entry.fileName);
        const out = path.join(dir, entry.fileName);
        if (!out.startsWith(dir + path.sep)) return reject(new Error(`entry outside the package: ${entry.fileName}`));
        if (entry.fileName.endsWith('/')) return zip.readEntry();
        fs.mkdirSync(path.dirname(out), { recursive: true });
        zip.openReadStream(entry, (e, stream) => {
          if (e) return reject(e);
          stream.pipe(fs.createWriteStream(out)).on('finish', () => zip.readEntry());
        });
      });
      zip.readEntry();
    });
  });
}

async function main() {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  const names = await unpack(vsix, path.resolve(work));
  for (const want of [
    'extension/package.json',
    'extension/extension.js',
    'extension/language-configuration.json',
    'extension/syntaxes/zel.tmLanguage.json',
    'extension/node_modules/vscode-languageclient/package.json',
  ])
    assert(names.includes(want), `the package lacks ${want}`);
  for (const unwanted of [/^extension\/test\//, /node_modules\/@vscode\/vsce\//, /node_modules\/vscode-textmate\//, /\.vsix$/])
    assert(!names.some((n) => unwanted.test(n)), `the package holds ${unwanted}`);

  const ext = path.resolve(work, 'extension');
  assert.deepStrictEqual(
    JSON.parse(fs.readFileSync(path.join(ext, 'package.json'), 'utf8')),
    JSON.parse(fs.readFileSync(path.join(source, 'package.json'), 'utf8')),
  );

  // Every module the extension requires comes from the package itself:
  // the search stops at the unpacked folder, and "vscode" is the editor's.
  editor.checkResolved((request, found) => {
    if (path.isAbsolute(found) && !found.startsWith(ext + path.sep))
      throw new Error(`${request} is not in the package (found ${found})`);
  });
  const extension = require(path.join(ext, 'extension.js'));
  assert.strictEqual(typeof extension.activate, 'function');
  require(path.join(ext, 'node_modules/vscode-languageclient/node'));

  // settings, workspace folder -> command, arguments, initialization options
  const cases = [
    [{}, undefined, 'zells', [], { includeDirs: [], defines: [], arguments: [] }],
    [
      {
        'server.path': 'build/bin/zells',
        'server.arguments': ['--stdio'],
        includeDirectories: ['include', '/opt/zel/share/zel/include', '${workspaceFolder}/lib'],
        defines: ['DEBUG', 'LIMIT=3'],
        undefines: ['winNT', '_X86_'],
        compileDatabase: 'build/zel_commands.json',
      },
      '/w',
      '/w/build/bin/zells',
      ['--stdio'],
      {
        includeDirs: ['/w/include', '/opt/zel/share/zel/include', '/w/lib'],
        defines: ['DEBUG', 'LIMIT=3'],
        arguments: ['-uwinNT', '-u_X86_'],
        compileDatabase: '/w/build/zel_commands.json',
      },
    ],
    [{ 'server.path': '/usr/bin/zells', includeDirectories: ['inc'] }, undefined, '/usr/bin/zells', [],
      { includeDirs: ['inc'], defines: [], arguments: [] }],
  ];
  for (const [given, dir, command, args, options] of cases) {
    const got = extension.serverSettings(editor.use(given, dir), dir);
    assert.deepStrictEqual(got, { command, args, options }, JSON.stringify(given));
  }
  console.log(`vsix: ${names.length} files, the client and its settings load from the package`);
}

main().catch((e) => {
  console.error(e.message || e);
  process.exit(1);
});
