-- Run by neovim.sh in Neovim started with the setup of docs/editors.md: the
-- three kinds of ZEL file get the file type zel and one zells client for
-- the folder, and the diagnostics of each reach the buffer at their line.
local checks = dofile(vim.fn.fnamemodify(debug.getinfo(1, 'S').source:sub(2), ':h') .. '/../lsp/nvim_checks.lua')
local check = checks.check

-- file, 0-based line of its error, a word of the message
local files = {
  { 'main.zc', 3, 'missing' },
  { 'shapes.zh', 1, 'stop here' },
  { 'types.zt', 1, 'typedef' },
}
local buffers = {}
for _, f in ipairs(files) do
  vim.cmd('edit ' .. f[1])
  local buf = vim.api.nvim_get_current_buf()
  buffers[#buffers + 1] = buf
  check(vim.bo[buf].filetype == 'zel', f[1] .. ': file type ' .. vim.bo[buf].filetype)
  vim.wait(10000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
  local found = false
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    if d.severity == vim.diagnostic.severity.ERROR and d.lnum == f[2] and d.message:find(f[3], 1, true) then
      found = true
    end
  end
  check(found, f[1] .. ': no error on line ' .. (f[2] + 1) .. ': ' .. vim.inspect(vim.diagnostic.get(buf)))
end

local clients = vim.lsp.get_active_clients()
check(#clients == 1 and clients[1].name == 'zells', 'clients: ' .. vim.inspect(vim.tbl_map(function(c) return c.name end, clients)))
for _, buf in ipairs(buffers) do
  check(#vim.tbl_keys(vim.lsp.buf_get_clients(buf)) == 1, vim.api.nvim_buf_get_name(buf) .. ' has no client')
end

-- Hover through the client the setup made: the member x of p->x.
local main = buffers[1]
local r = vim.lsp.buf_request_sync(main, 'textDocument/hover',
  { textDocument = { uri = vim.uri_from_bufnr(main) }, position = { line = 3, character = 14 } }, 5000)
local text = ''
for _, answer in pairs(r or {}) do
  if answer.result and answer.result.contents then text = answer.result.contents.value or '' end
end
check(text:find('x', 1, true) and text:find('offset', 1, true), 'hover on p->x: ' .. text)

for _, c in ipairs(clients) do c.stop() end
checks.finish()
