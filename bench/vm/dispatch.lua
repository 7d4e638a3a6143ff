-- A dispatched loop: a small stack-machine interpreter running a program
-- that sums (3 * i) % 7 + i % 5 for i from n down to 1.
local PUSH, LOAD, STORE, ADD, SUB, MUL, MOD, JZ, JMP, HALT = 0, 1, 2, 3, 4, 5, 6, 7, 8, 9

local program = {
  LOAD, 0, JZ, 33,
  LOAD, 0, PUSH, 3, MUL, PUSH, 7, MOD,
  LOAD, 0, PUSH, 5, MOD, ADD,
  LOAD, 1, ADD, STORE, 1,
  LOAD, 0, PUSH, 1, SUB, STORE, 0,
  JMP, 0,
  HALT, HALT
}

local function run(code, regs)
  local stack = {}
  local sp, pc, steps = 0, 0, 0
  while true do
    steps = steps + 1
    local op = code[pc + 1]
    if op == PUSH then
      stack[sp] = code[pc + 2]; sp = sp + 1; pc = pc + 2
    elseif op == LOAD then
      stack[sp] = regs[code[pc + 2]]; sp = sp + 1; pc = pc + 2
    elseif op == STORE then
      sp = sp - 1; regs[code[pc + 2]] = stack[sp]; pc = pc + 2
    elseif op == ADD then
      sp = sp - 1; stack[sp - 1] = stack[sp - 1] + stack[sp]; pc = pc + 1
    elseif op == SUB then
      sp = sp - 1; stack[sp - 1] = stack[sp - 1] - stack[sp]; pc = pc + 1
    elseif op == MUL then
      sp = sp - 1; stack[sp - 1] = stack[sp - 1] * stack[sp]; pc = pc + 1
    elseif op == MOD then
      sp = sp - 1; stack[sp - 1] = stack[sp - 1] % stack[sp]; pc = pc + 1
    elseif op == JZ then
      sp = sp - 1
      if stack[sp] ~= 0 then pc = pc + 2 else pc = code[pc + 2] end
    elseif op == JMP then
      pc = code[pc + 2]
    else
      return steps
    end
  end
end

local regs = { [0] = tonumber(arg[1]) or 300000, [1] = 0 }
local steps = run(program, regs)
print(string.format("%d steps, result %d", steps, regs[1]))
