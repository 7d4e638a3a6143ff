-- Library callbacks: a sort and a binary search with a comparison function.
local n = tonumber(arg[1]) or 200000
local data = {}
local seed = 42
for i = 1, n do
  -- (seed * 1103515245 + 12345) modulo 2^31, in parts that stay exact
  -- where numbers are doubles (LuaJIT)
  seed = (seed * 20077 + (seed * 16838 % 32768) * 65536 + 12345) % 2147483648
  data[i] = seed % 1000000
end
table.sort(data, function(a, b) return a < b end)
local sum = 0
for i = 1, n, 1000 do sum = sum + data[i] end

local function compare(a, b)
  if a < b then return -1 end
  if a > b then return 1 end
  return 0
end

local function bsearch(key, t, count, cmp)
  local lo, hi = 1, count
  while lo <= hi do
    local mid = math.floor((lo + hi) / 2)
    local c = cmp(key, t[mid])
    if c == 0 then return mid end
    if c < 0 then hi = mid - 1 else lo = mid + 1 end
  end
  return nil
end

local hits = 0
for i = 0, n - 1 do
  if bsearch(i * 5, data, n, compare) then hits = hits + 1 end
end
print(string.format("first %d last %d sample sum %d, %d of %d keys found", data[1], data[n], sum, hits, n))
