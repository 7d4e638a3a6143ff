" Vim, with the GNU-style message formats of docs/editors.md:
"   VADADERA_ERROR='%s:%d: error: %s'  VADADERA_WARN='%s:%d: warning: %s'
setlocal makeprg=zelcc\ -c\ %
setlocal errorformat=%f:%l:\ %trror:\ %m,%f:%l:\ %tarning:\ %m,%+GPrevious\ declaration:\ %f\ line\ %l,%-G%.%#
