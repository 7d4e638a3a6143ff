#!/bin/sh
# Runs tests/lsp/nvim_test.lua in headless Neovim against zells.
#   sh tests/lsp/nvim.sh ZELLS
set -e
here=$(cd "$(dirname "$0")" && pwd)
zells=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/project/." "$work/"
cd "$work"
ZELLS=$zells PROJECT=$work timeout 60 nvim --headless --clean -n -i NONE -c "luafile $here/nvim_test.lua" 2>&1 </dev/null
