-- Text formatting: numbers and names into fixed-width records with
-- string.format, measured and sampled.
local names = { "alpha", "beta", "gamma", "delta", "epsilon" }
local format, byte = string.format, string.byte
local n = tonumber(arg[1]) or 150000
local total, sample, buf = 0, 0, ""
for i = 0, n - 1 do
  buf = format("%6d|%-8s|%09.3f|%x|%c", i, names[i % 5 + 1], i / 7.0, i * 13, 65 + i % 26)
  local len = #buf
  total = total + len
  sample = sample + byte(buf, i % len + 1)
end
print(format("%d characters, sample %d, last %s", total, sample, buf))
