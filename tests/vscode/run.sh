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
cd "$ext"
# One install at a time in the folder (builds may test at once), and again
# only when the lock file has changed since the last one.
exec 9>"${TMPDIR:-/tmp}/zel-vscode-$(echo "$ext" | cksum | cut -d' ' -f1).lock"
flock 9
if ! cmp -s package-lock.json node_modules/.zel-installed 2>/dev/null; then
  npm ci --no-audit --no-fund >"$work/npm.log" 2>&1 || { cat "$work/npm.log"; exit 1; }
  cp package-lock.json node_modules/.zel-installed
fi
rm -f "$work/zel.vsix"
npx --no-install vsce package --skip-license --allow-missing-repository --out "$work/zel.vsix" >"$work/vsce.log" 2>&1 || {
  cat "$work/vsce.log"; exit 1; }
exec 9>&-
node test/vsix.js "$work/zel.vsix" "$work/unpacked"
node test/grammar.js
[ -z "$2" ] || node test/server.js "$2"
