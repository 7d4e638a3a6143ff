-- Neovim's own client against zells on tests/lsp/project (copied to a
-- scratch directory by nvim.sh): diagnostics, hover, definition, completion
-- and rename as an editor user meets them.
local zells = os.getenv('ZELLS')
local root = os.getenv('PROJECT')
local checks = dofile(vim.fn.fnamemodify(debug.getinfo(1, 'S').source:sub(2), ':h') .. '/nvim_checks.lua')
local check = checks.check

local client_id = vim.lsp.start_client({ name = 'zells', cmd = { zells }, root_dir = root })
assert(client_id, 'zells did not start')
local client = vim.lsp.get_client_by_id(client_id)

local function open(path)
  vim.cmd('edit ' .. path)
  local buf = vim.api.nvim_get_current_buf()
  vim.bo[buf].filetype = 'zel'
  vim.lsp.buf_attach_client(buf, client_id)
  return buf
end

local function request(buf, method, params)
  local r = client.request_sync(method, params, 5000, buf)
  return r and r.result
end

local main = open(root .. '/main.zc')
local util = open(root .. '/util.zc')
vim.cmd('buffer ' .. main)
vim.wait(5000, function() return #vim.diagnostic.get(main) >= 2 end, 20)
local diags = vim.diagnostic.get(main)
local err, warn
for _, d in ipairs(diags) do
  if d.severity == vim.diagnostic.severity.ERROR then err = d end
  if d.severity == vim.diagnostic.severity.WARN then warn = d end
end
-- `missing` at line 8 (0-based 7), column 25; the warning at the 5 of
-- `q = 5;` on line 7, column 8.
check(err and err.lnum == 7 and err.col == 25 and err.end_col == 32 and err.message:find('missing'),
      'error at 8:26: ' .. vim.inspect(err))
check(warn and warn.lnum == 6 and warn.col == 8 and warn.message:find('integer to a pointer'),
      'warning at 7:9: ' .. vim.inspect(warn))

local uri = vim.uri_from_bufnr(util)
local function at(line, col) return { textDocument = { uri = uri }, position = { line = line, character = col } } end

-- Hover on the member y of p->y (util.zc line 5) shows its offset.
local hover = request(util, 'textDocument/hover', at(4, 21))
local text = hover and hover.contents and hover.contents.value or ''
check(text:find('offset 4') and text:find('size 4'), 'hover on a member: ' .. text)

-- Definition of the macro MAXPTS (main.zc line 6) and of area (line 8).
local muri = vim.uri_from_bufnr(main)
local function mat(line, col) return { textDocument = { uri = muri }, position = { line = line, character = col } } end
local def = request(main, 'textDocument/definition', mat(5, 14))
if def and def[1] then def = def[1] end
check(def and def.uri:find('include/shapes.h$') and def.range.start.line == 0 and def.range.start.character == 8,
      'definition of a macro: ' .. vim.inspect(def))
def = request(main, 'textDocument/definition', mat(7, 12))
if def and def[1] then def = def[1] end
check(def and def.uri:find('include/shapes.h$') and def.range.start.line == 6, 'definition of a function: ' .. vim.inspect(def))

-- Completion after `p->` lists the members.
vim.cmd('buffer ' .. util)
vim.api.nvim_buf_set_lines(util, 4, 5, false, { '    return p->' })
vim.wait(300)
local comp = request(util, 'textDocument/completion', at(4, 14))
local labels = {}
for _, item in ipairs((comp and (comp.items or comp)) or {}) do labels[item.label] = true end
check(labels.x and labels.y, 'completion after p->: ' .. vim.inspect(labels))
vim.cmd('silent! undo')
vim.api.nvim_buf_set_lines(util, 4, 5, false, { '    return p->x * p->y;' })
vim.wait(300)

-- Renaming area changes the header, both sources that are open and the
-- project's source that is not.
local edit = request(util, 'textDocument/rename', { textDocument = { uri = uri }, position = { line = 2, character = 6 },
                                                   newName = 'surface' })
check(edit ~= nil, 'rename gave no edit')
if edit then vim.lsp.util.apply_workspace_edit(edit, 'utf-16') end
vim.cmd('silent! wall')
local function fileHas(path, word)
  local f = io.open(path)
  if not f then return false end
  local s = f:read('*a')
  f:close()
  return s:find(word) ~= nil
end
check(fileHas(root .. '/util.zc', 'long surface%(Point') and fileHas(root .. '/include/shapes.h', 'long surface%(Point')
      and fileHas(root .. '/main.zc', 'return surface%(p%)') and fileHas(root .. '/other.zc', '2 %* surface%(p%)'),
      'rename changed the files')

client.stop()
checks.finish()
