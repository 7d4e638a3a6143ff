" Vim, with the GNU-style message formats of docs/editors.md:
"   VADADERA_ERROR='%s:%d: error: %s'  VADADERA_WARN='%s:%d: warning: %s'
" Errors (type e), warnings (type w) and the "Previous declaration: file
" line N" line for :make, :cfile and :cexpr.  Sourced it sets the global
" values (:cexpr and :cgetexpr read only those); as a compiler plugin
" (~/.vim/compiler/zel-gnu.vim), ":compiler zel-gnu" sets them for the
" current buffer and ":compiler! zel-gnu" globally.
let current_compiler = 'zel-gnu'
let s:sourced = exists(':CompilerSet') != 2
if s:sourced
  command -nargs=* CompilerSet set <args>
endif
CompilerSet makeprg=zelcc\ -c\ %
CompilerSet errorformat=%f:%l:\ %trror:\ %m,%f:%l:\ %tarning:\ %m,%+GPrevious\ declaration:\ %f\ line\ %l,%-G%.%#
if s:sourced
  delcommand CompilerSet
endif
