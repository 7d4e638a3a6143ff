// Starts the zells language server for ZEL sources.
'use strict';
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function activate(context) {
  const config = vscode.workspace.getConfiguration('zel');
  const command = config.get('server.path') || 'zells';
  const initializationOptions = {
    includeDirs: config.get('includeDirs') || [],
    defines: config.get('defines') || [],
  };
  const database = config.get('compileDatabase');
  if (database) initializationOptions.compileDatabase = database;
  client = new LanguageClient('zells', 'ZEL language server',
    { run: { command }, debug: { command } },
    { documentSelector: [{ scheme: 'file', language: 'zel' }], initializationOptions });
  context.subscriptions.push({ dispose: () => client && client.stop() });
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
