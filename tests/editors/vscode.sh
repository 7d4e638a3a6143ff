#!/bin/sh
# Packs editors/vscode into a .vsix with @vscode/vsce (installed by npm ci
# from the committed lock file) and checks what the package holds.
#   sh tests/editors/vscode.sh
set -e
here=$(cd "$(dirname "$0")" && pwd)
ext=$here/../../editors/vscode
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$ext"
[ -d node_modules/@vscode/vsce ] && [ -d node_modules/vscode-languageclient ] || npm ci --no-audit --no-fund >/dev/null
timeout 120 npx --no-install vsce package -o "$work/zel.vsix" >"$work/vsce.log" 2>&1 || { cat "$work/vsce.log"; exit 1; }
node "$here/vsix-check.js" "$work/zel.vsix"
