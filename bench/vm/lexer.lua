-- A state machine: a text of words, numbers, blanks and punctuation,
-- generated once, scanned character by character into tokens.
local SIZE = 60000
local START, WORD, NUMBER = 0, 1, 2
local A, Z, D0, D9, COMMA, DOT = 97, 122, 48, 57, 44, 46
local passes = tonumber(arg[1]) or 40
local text = {}
local seed = 7
for i = 0, SIZE - 1 do
  seed = (seed * 1103 + 12345) % 65536
  local c = seed % 20
  if c < 9 then text[i] = A + c
  elseif c < 14 then text[i] = D0 + c - 9
  elseif c < 18 then text[i] = 32
  elseif c == 18 then text[i] = COMMA
  else text[i] = DOT end
end
text[SIZE] = 0
local words, numbers, puncts, value, longest = 0, 0, 0, 0, 0
for _ = 1, passes do
  local state, len = START, 0
  for i = 0, SIZE do
    local c = text[i]
    local more = false
    if state == WORD then
      if c >= A and c <= Z then
        len = len + 1
        more = true
      else
        if len > longest then longest = len end
        words = words + 1
      end
    elseif state == NUMBER then
      if c >= D0 and c <= D9 then
        value = (value * 10 + c - D0) % 1000000
        more = true
      else
        numbers = numbers + 1
      end
    end
    if not more then
      if c >= A and c <= Z then
        state, len = WORD, 1
      elseif c >= D0 and c <= D9 then
        state = NUMBER
        value = (value * 10 + c - D0) % 1000000
      else
        state = START
        if c == COMMA or c == DOT then puncts = puncts + 1 end
      end
    end
  end
end
print(string.format("%d words, %d numbers, %d marks, longest word %d, value %d", words, numbers, puncts, longest, value))
