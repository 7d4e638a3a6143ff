// The editor's API, as far as loading extension.js and reading its settings
// go, for the tests that run it outside the editor: require('vscode') gives
// the workspace of the current settings and folder, empty classes for the
// editor's classes (which the client's classes extend), and nothing else.
'use strict';

const Module = require('module');

let settings = {};
let folder;

function workspace() {
  return {
    workspaceFolders: folder ? [{ uri: { fsPath: folder } }] : undefined,
    getConfiguration: () => ({ get: (key) => settings[key] }),
  };
}

const resolve = Module._resolveFilename;
// check(request, found) may refuse a module that the extension resolves.
let check = () => {};
Module._resolveFilename = function (request, ...rest) {
  if (request === 'vscode') return 'vscode';
  const found = resolve.call(this, request, ...rest);
  check(request, found);
  return found;
};
require.cache.vscode = { id: 'vscode', filename: 'vscode', loaded: true, exports: new Proxy({}, {
  get: (_, key) => (key === 'workspace' ? workspace() : /^[A-Z]/.test(String(key)) ? class {} : undefined),
}) };

module.exports = {
  // The settings (keys below "zel.") and the workspace folder from now on.
  use(given, dir) {
    settings = given;
    folder = dir;
    return workspace().getConfiguration('zel');
  },
  checkResolved(fn) {
    check = fn;
  },
};
