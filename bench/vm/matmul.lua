-- Double arithmetic in nested loops: the product of two square matrices.
local n = tonumber(arg[1]) or 200
if n > 200 then n = 200 end
local a, b, c = {}, {}, {}
for i = 0, n - 1 do
  a[i], b[i], c[i] = {}, {}, {}
  for j = 0, n - 1 do
    a[i][j] = ((i + 2 * j) % 11) / 4.0
    b[i][j] = ((3 * i + j) % 7) / 2.0 - 1.0
  end
end
for i = 0, n - 1 do
  local ai, ci = a[i], c[i]
  for j = 0, n - 1 do
    local s = 0.0
    for k = 0, n - 1 do
      s = s + ai[k] * b[k][j]
    end
    ci[j] = s
  end
end
local total = 0.0
for i = 0, n - 1 do
  for j = 0, n - 1 do
    total = total + c[i][j] * (i + 1) - c[j][i]
  end
end
print(string.format("n %d, c[0][0] %.4f, checksum %.4f", n, c[0][0], total))
