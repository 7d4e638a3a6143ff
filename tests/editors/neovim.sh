#!/bin/sh
# The Neovim setup of docs/editors.md, as a user copies it: the init.lua of
# Neovim 0.8 and later, and the init.vim of Neovim 0.7 (Debian 12's), each
# with the Neovim that runs it (tests/editors/neovim_check.lua).
#   sh tests/editors/neovim.sh ZELLS WORKDIR
set -e
here=$(cd "$(dirname "$0")" && pwd)
doc=$here/../../docs/editors.md
zells=$(realpath "$1")
rm -rf "$2"
mkdir -p "$2"
work=$(cd "$2" && pwd)
export PATH="$(dirname "$zells"):$PATH"

# The indented block that follows the first line holding MARKER, without
# its indentation.
block() {
  awk -v marker="$1" '
    !found { if (index($0, marker)) found = 1; next }
    /^    / { sub(/^    /, ""); print; started = 1; next }
    /^$/ { if (started) print; next }
    { if (started) exit }' "$doc"
}
block 'In `~/.config/nvim/init.lua`:' >"$work/init.lua"
block 'there, in `init.vim`:' >"$work/init.vim"

version=$(nvim --version | sed -n '1s/^NVIM v\([0-9]*\)\.\([0-9]*\).*/\1 \2/p')
set -- $version
if [ "$1" -gt 0 ] || [ "$2" -ge 8 ]; then inits="init.lua init.vim"; else inits="init.vim"; fi
for init in $inits; do
  [ -s "$work/$init" ] || { echo "docs/editors.md has no $init block" >&2; exit 1; }
  project=$work/${init%.*}
  mkdir -p "$project"
  # A source with an error, a header and a structgen source with one each.
  printf '#include "shapes.zh"\nlong f(Pt *p)\n{\n    return p->x + missing;\n}\n' >"$project/main.zc"
  printf 'typedef struct pt { long x; } Pt;\n#error stop here\n' >"$project/shapes.zh"
  printf 'typedef struct pt { long x; } Pt;\nlong x;\npublishStructures(pt);\n' >"$project/types.zt"
  (cd "$project" && XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
     timeout 60 nvim --headless -n -i NONE -u "$work/$init" -c "luafile $here/neovim_check.lua" </dev/null 2>&1) || {
    echo "with the $init of docs/editors.md" >&2; exit 1; }
done
