" Vim: read zelcc's messages into the quickfix list (:make, :cfile).
" Errors "file(line): message", warnings "file(line) : warning: message" and
" the "Previous declaration: file line N" line after a redeclaration error;
" every other line (the banner) is left out.
setlocal makeprg=zelcc\ -c\ %
setlocal errorformat=%f(%l)\ :\ %tarning:\ %m,%f(%l):\ %m,%+GPrevious\ declaration:\ %f\ line\ %l,%-G%.%#
