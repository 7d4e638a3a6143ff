-- String library work: formatting, copies, concatenation, comparisons and
-- lengths in a loop.
local n = tonumber(arg[1]) or 400000
local total, rising, found = 0, 0, 0
local prev = ""
for i = 0, n - 1 do
  local buf = string.format("key%d:%d/%s", i % 1000, i * 7, i % 3 ~= 0 and "odd" or "even")
  local copy = buf .. "-tail"
  total = total + #copy
  if copy > prev then rising = rising + 1 end
  if string.find(copy, "9", 1, true) then found = found + 1 end
  prev = copy
end
print(string.format("%d characters, %d rising, %d with a nine, last %s", total, rising, found, prev))
