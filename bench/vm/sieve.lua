-- Array loops over bytes and words: a sieve of Eratosthenes on a byte per
-- number, the primes kept in an array, then a pass over that array.
local n = tonumber(arg[1]) or 2000000
local flags, primes = {}, {}
local count = 0
for pass = 0, 3 do
  for i = 0, n do flags[i] = 1 end
  count = 0
  for i = 2, n do
    if flags[i] ~= 0 then
      primes[count] = i
      count = count + 1
      for k = i + i, n, i do flags[k] = 0 end
    end
  end
end
local maxgap, sum = 0, 0
for pass = 0, 7 do
  for i = 1, count - 1 do
    local gap = primes[i] - primes[i - 1]
    if gap > maxgap then maxgap = gap end
    sum = sum + gap
  end
end
print(string.format("%d primes up to %d, largest gap %d, gap sum %d", count, n, maxgap, sum))
