// The ZEL extension: starts the zells language server over standard input
// and output for every ZEL source (.zc), header (.zh) and structgen source
// (.zt), and restarts it when its settings change.
'use strict';

const path = require('path');
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function workspaceFolder() {
  const folders = vscode.workspace.workspaceFolders;
  return folders && folders.length ? folders[0].uri.fsPath : undefined;
}

// ${workspaceFolder} in a setting is the first folder of the workspace.
function expand(text, folder) {
  return folder ? text.split('${workspaceFolder}').join(folder) : text;
}

// The server's command and its initialization options from the settings.
// The server reads includeDirs (-i), defines (-d) and arguments (any other
// zelcc option, here -u) for the sources that no compile database names.
function serverSettings(config, folder) {
  const list = (key) => (config.get(key) || []).map((s) => expand(String(s), folder));
  let command = expand(config.get('server.path') || 'zells', folder);
  // A relative path with a directory part is taken from the workspace, as
  // "zells" alone is looked up on the PATH.
  if (folder && command.includes('/') && !path.isAbsolute(command)) command = path.join(folder, command);
  const options = {
    includeDirs: list('includeDirectories').map((d) => (folder && !path.isAbsolute(d) ? path.join(folder, d) : d)),
    defines: list('defines'),
    arguments: list('undefines').map((name) => '-u' + name),
  };
  const database = expand(config.get('compileDatabase') || '', folder);
  if (database) options.compileDatabase = folder && !path.isAbsolute(database) ? path.join(folder, database) : database;
  return { command, args: list('server.arguments'), options };
}

function start() {
  const folder = workspaceFolder();
  const s = serverSettings(vscode.workspace.getConfiguration('zel'), folder);
  const executable = { command: s.command, args: s.args, options: folder ? { cwd: folder } : undefined };
  client = new LanguageClient('zel', 'ZEL language server', { run: executable, debug: executable }, {
    // The server reads files: a buffer never saved has no place for its includes.
    documentSelector: [{ scheme: 'file', language: 'zel' }],
    initializationOptions: s.options,
    synchronize: { fileEvents: vscode.workspace.createFileSystemWatcher('**/zel_commands.json') },
  });
  return client.start();
}

async function restart() {
  if (client) {
    const old = client;
    client = undefined;
    await old.stop();
  }
  await start();
}

function activate(context) {
  context.subscriptions.push(
    vscode.commands.registerCommand('zel.restartServer', restart),
    vscode.workspace.onDidChangeConfiguration((e) => {
      if (e.affectsConfiguration('zel') && !e.affectsConfiguration('zel.trace')) restart();
    }),
  );
  return start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate, serverSettings };
