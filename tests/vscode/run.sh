#!/bin/sh
# The VS Code extension of editors/vscode: its npm packages installed from
# the committed lock file, packed into a .vsix by vsce, the package checked
# (test/vsix.js), the grammar tokenizing a sample (test/grammar.js), and,
# given zells, the settings reaching the server (test/server.js).
#   sh tests/vscode/run.sh WORKDIR [ZELLS]
set -e
ext=$(cd "$(dirname "$0")/../../editors/vscode" && pwd)
mkdir -p "$1"
work=$(cd "$1" && pwd)
sh "$ext/../../scripts/npm-ci.sh" "$ext"
cd "$ext"
rm -f "$work/zel.vsix"
npx --no-install vsce package --skip-license --allow-missing-repository --out "$work/zel.vsix" >"$work/vsce.log" 2>&1 || {
  cat "$work/vsce.log"; exit 1; }
node test/vsix.js "$work/zel.vsix" "$work/unpacked"
node test/grammar.js
[ -z "$2" ] || node test/server.js "$2"
