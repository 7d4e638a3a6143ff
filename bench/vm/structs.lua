-- Arrays of structures and structure copies: particles moved in a box,
-- each read into a local copy, changed and written back to a second array,
-- the arrays swapped by copying.
local COUNT = 256

local function copy(s)
  return { id = s.id, x = s.x, y = s.y, vx = s.vx, vy = s.vy, hits = s.hits, tag = s.tag }
end

local rounds = tonumber(arg[1]) or 3000
local a, b = {}, {}
for i = 0, COUNT - 1 do
  a[i] = { id = i, x = (i * 37) % 1000, y = (i * 91) % 1000, vx = i % 7 - 3, vy = i % 5 - 2, hits = 0,
           tag = 97 + i % 26 }
  b[i] = copy(a[i])
end
for r = 0, rounds - 1 do
  for i = 0, COUNT - 1 do
    local p = copy(a[i])
    p.x = p.x + p.vx
    p.y = p.y + p.vy
    if p.x < 0 or p.x > 999 then
      p.vx = -p.vx
      p.hits = p.hits + 1
    end
    if p.y < 0 or p.y > 999 then
      p.vy = -p.vy
      p.hits = p.hits + 1
    end
    b[(i * 7 + r) % COUNT] = p
  end
  for i = 0, COUNT - 1 do
    a[i] = copy(b[i])
  end
end
local sum = 0
for i = 0, COUNT - 1 do
  sum = sum + a[i].id * (a[i].x + 3 * a[i].y) + a[i].hits + a[i].tag
end
print(string.format("checksum %d, first id %d at %d,%d", sum, a[0].id, a[0].x, a[0].y))
