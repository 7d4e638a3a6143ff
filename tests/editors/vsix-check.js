// Reads a .vsix (a zip) with the unzip library vsce itself uses and checks
// that the extension, its grammar and its client are in it, well formed.
'use strict';
const path = require('path');
const yauzl = require(path.join(__dirname, '../../editors/vscode/node_modules/yauzl'));

const want = ['extension/package.json', 'extension/extension.js', 'extension/language-configuration.json',
  'extension/syntaxes/zel.tmLanguage.json', 'extension/node_modules/vscode-languageclient/package.json'];
const texts = {};
yauzl.open(process.argv[2], { lazyEntries: true }, (err, zip) => {
  if (err) throw err;
  const names = new Set();
  zip.readEntry();
  zip.on('entry', (e) => {
    names.add(e.fileName);
    if (!/\.json$/.test(e.fileName) || e.fileName.includes('node_modules')) return zip.readEntry();
    zip.openReadStream(e, (err2, s) => {
      if (err2) throw err2;
      let data = '';
      s.on('data', (d) => { data += d; });
      s.on('end', () => { texts[e.fileName] = data; zip.readEntry(); });
    });
  });
  zip.on('end', () => {
    const failures = want.filter((w) => !names.has(w)).map((w) => 'missing ' + w);
    for (const n of [...names]) if (/@vscode\/vsce/.test(n)) failures.push('a development package was packed: ' + n);
    const pkg = JSON.parse(texts['extension/package.json']);
    if (!pkg.contributes.languages.some((l) => l.id === 'zel' && l.extensions.includes('.zc')))
      failures.push('no zel language');
    const grammar = JSON.parse(texts['extension/syntaxes/zel.tmLanguage.json']);
    // Every pattern of the grammar is a regular expression JavaScript reads.
    const walk = (o) => {
      if (!o || typeof o !== 'object') return;
      for (const k of ['match', 'begin', 'end'])
        if (typeof o[k] === 'string') {
          try { new RegExp(o[k].replace(/\(\?<!\\\\\)/g, '(?<!\\\\)')); } catch (e) { failures.push('bad pattern ' + o[k]); }
        }
      for (const v of Object.values(o)) walk(v);
    };
    walk(grammar);
    if (grammar.scopeName !== 'source.zel') failures.push('scope name');
    JSON.parse(texts['extension/language-configuration.json']);
    if (failures.length) { console.error(failures.join('\n')); process.exit(1); }
  });
});
