-- The checks of the tests that run in headless Neovim (nvim_test.lua,
-- tests/editors/neovim_check.lua): every failed check is kept, and
-- finish() ends Neovim with them on stderr and a failing status, or with
-- success when there are none.
local M = { failures = {} }

function M.check(ok, what)
  if not ok then table.insert(M.failures, what) end
end

function M.finish()
  if #M.failures > 0 then
    io.stderr:write(table.concat(M.failures, '\n') .. '\n')
    vim.cmd('cquit 1')
  else
    vim.cmd('qall!')
  end
end

return M
