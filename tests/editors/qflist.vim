" Writes the quickfix list as file|line|type|text lines to qf.txt.
call writefile(map(getqflist(), {_, e -> bufname(e.bufnr) . '|' . e.lnum . '|' . e.type . '|' . e.text}), 'qf.txt')
qa!
