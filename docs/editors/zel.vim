" Vim: read zelcc's messages into the quickfix list with :make, :cfile and
" :cexpr.  Errors "file(line): message", warnings "file(line) : warning:
" message" and the "Previous declaration: file line N" line after a
" redeclaration error; every other line (the banner) is left out.
"
" Sourced (":source zel.vim", or from your vimrc) it sets the global values,
" which every buffer uses and which :cexpr and :cgetexpr read (they take no
" buffer's own value).  As a compiler plugin (copied to
" ~/.vim/compiler/zel.vim), ":compiler zel" sets them for the current
" buffer, for :make and :cfile there, and ":compiler! zel" globally.
let current_compiler = 'zel'
let s:sourced = exists(':CompilerSet') != 2
if s:sourced
  command -nargs=* CompilerSet set <args>
endif
CompilerSet makeprg=zelcc\ -c\ %
CompilerSet errorformat=%f(%l)\ :\ %tarning:\ %m,%f(%l):\ %m,%+GPrevious\ declaration:\ %f\ line\ %l,%-G%.%#
if s:sourced
  delcommand CompilerSet
endif
