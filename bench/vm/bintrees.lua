-- Allocation: binary trees built, walked and dropped.
local function make(depth)
  if depth > 0 then
    return { make(depth - 1), make(depth - 1) }
  end
  return { false, false }
end

local function check(t)
  if not t[1] then return 1 end
  return 1 + check(t[1]) + check(t[2])
end

local maxdepth = tonumber(arg[1]) or 15
local t = make(maxdepth + 1)
print(string.format("stretch tree of depth %d check %d", maxdepth + 1, check(t)))
t = nil
local longlived = make(maxdepth)
for depth = 4, maxdepth, 2 do
  local iterations = 2 ^ (maxdepth - depth + 4)
  local sum = 0
  for i = 1, iterations do
    sum = sum + check(make(depth))
  end
  print(string.format("%d trees of depth %d check %d", iterations, depth, sum))
end
print(string.format("long lived tree of depth %d check %d", maxdepth, check(longlived)))
