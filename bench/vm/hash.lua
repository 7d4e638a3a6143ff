-- String hashing: pseudo-random words hashed character by character and
-- counted in a table of chained buckets.
local BUCKETS, PRIME = 4096, 1000003
local byte, char, concat = string.byte, string.char, table.concat

local function hashWord(s)
  local h = 0
  for k = 1, #s do
    h = (h * 31 + byte(s, k)) % PRIME
  end
  return h
end

local n = tonumber(arg[1]) or 300000
local heads, nxt, hashes = {}, {}, {}
for b = 0, BUCKETS - 1 do heads[b] = -1 end
local seed, found, stored, total = 1, 0, 0, 0
local letters = {}
for i = 1, n do
  seed = (seed * 1103 + 12345) % 65536
  local len = 2 + seed % 4
  for k = 1, len do
    seed = (seed * 1103 + 12345) % 65536
    letters[k] = char(97 + seed % 7)
  end
  local h = hashWord(concat(letters, "", 1, len))
  total = (total + h) % PRIME
  local b = h % BUCKETS
  local e = heads[b]
  while e >= 0 and hashes[e] ~= h do e = nxt[e] end
  if e >= 0 then
    found = found + 1
  elseif stored < 100000 then
    hashes[stored] = h
    nxt[stored] = heads[b]
    heads[b] = stored
    stored = stored + 1
  end
end
print(string.format("%d words, %d distinct hashes, %d repeats, hash sum %d", n, stored, found, total))
