-- Integer and double conversions in an inner loop: scaled values truncated
-- to integers, integers turned back into doubles and summed.
local floor = math.floor
local n = tonumber(arg[1]) or 2000000
local s, acc, scale = 0, 0.0, 0.37
for i = 1, n do
  local d = i * scale
  local k = floor(d)
  s = s + k % 7
  local m = i % 1000
  acc = acc + m / 3.0
  if floor(acc / 1000.0) % 2 == 1 then
    s = s + 1
  end
end
print(string.format("%d %.3f", s, acc))
