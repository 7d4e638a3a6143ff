-- Bit manipulation: a shift-and-xor generator kept to 31 bits, the bits of
-- each value counted, reversed and folded.  (The operators come from the
-- bit library under LuaJIT, as functions of the operators under Lua 5.4.)
local band, bor, bxor, shl, shr
if bit then
  band, bor, bxor, shl, shr = bit.band, bit.bor, bit.bxor, bit.lshift, bit.rshift
else
  band, bor, bxor, shl, shr = load([[return function(a, b) return a & b end, function(a, b) return a | b end,
    function(a, b) return a ~ b end, function(a, b) return a << b end, function(a, b) return a >> b end]])()
end
local MASK = 0x7fffffff

local function popcount(x)
  local c = 0
  while x ~= 0 do
    x = band(x, x - 1)
    c = c + 1
  end
  return c
end

local function reverse16(x)
  local r = 0
  for _ = 1, 16 do
    r = bor(shl(r, 1), band(x, 1))
    x = shr(x, 1)
  end
  return r
end

local n = tonumber(arg[1]) or 300000
local x, bits, fold, rev = 12345, 0, 0, 0
for i = 0, n - 1 do
  x = bxor(x, band(shl(x, 5), MASK))
  x = bxor(x, shr(x, 7))
  x = bxor(x, band(shl(x, 3), MASK))
  bits = bits + popcount(x)
  rev = band(rev + reverse16(band(x, 0xffff)), 0xfffff)
  fold = bxor(fold, band(shr(x, band(i, 15)), 0xff))
end
print(string.format("last %d, %d bits set, reversed %d, fold %d", x, bits, rev, fold))
