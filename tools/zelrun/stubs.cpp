// Host stubs (see stubs.h).
#include "tools/zelrun/stubs.h"

#include "isa/builtinnum.h"
#include "isa/opcodes.h"
#include "support/strfmt.h"

namespace zelrun {

namespace {

// A builtin that a stub stands in for: the stub, called with the builtin's
// argument words.
void callStub(Vm& vm, uint32_t args, uint32_t words) {
  // The lookup is used unchecked: bindStubs sets callStub only in slots whose name it also files
  // in stubFunctions, so inBuiltin has to hold that same name.
  auto it = vm.stubFunctions.find(vm.inBuiltin);
  std::vector<uint32_t> argv(words);
  for (uint32_t i = 0; i < words; i++) argv[i] = vm.ld32(args + 4 * i);
  callFunction(vm, it->second, argv.data(), words);
}

// Width and sign of a host variable's value, from its row's type code
// (base char 1, short 2, double 7; pointers and everything else a word).
void variableWidth(const BuiltinRow& row, uint32_t& bytes, bool& isSigned) {
  // Code 7 gives base 7, depth 0, so 8 bytes; code 15 also has base 7 but depth (15 - 1) / 8 = 1,
  // a pointer, so 4 bytes.
  int code = row.typeCode, base = code % 8, depth = code > 8 ? (code - 1) / 8 : 0;
  isSigned = true;
  bytes = 4;
  if (depth > 0) return;
  if (base == 1) bytes = 1;
  else if (base == 2) bytes = 2;
  else if (base == 7) bytes = 8;
}

}  // namespace

void bindStubs(Vm& vm) {
  if (vm.publicFunctions.empty() && vm.publicData.empty()) return;
  // Only builtin names that begin like a public definition are looked up,
  // so a run without stubs hashes few of the table's names.
  bool first[256] = {};
  // The cast keeps the index within 0 to 255 where char is signed.
  for (const auto& [name, fn] : vm.publicFunctions) first[static_cast<unsigned char>(name[0])] = true;
  for (const auto& [name, addr] : vm.publicData) first[static_cast<unsigned char>(name[0])] = true;
  struct Stubbed {
    uint32_t number, function;
    const char* name;
  };
  std::vector<Stubbed> stubbed;
  if (!vm.publicFunctions.empty()) {
    for (int g = 0; g < builtinGroupCount; g++) {
      const BuiltinGroup& group = builtinGroups[g];
      uint32_t number = static_cast<uint32_t>(g) * 256;
      for (int r = 0; r < group.rowCount; r++) {
        const char* name = group.rows[r].name;
        if (!name) continue;
        // Numbers start at 256 per group and advance over named rows only: in group 2, rows A,
        // null, B give A 512 and B 513. The count must move before the filter below, or a skipped
        // name would shift those after it.
        uint32_t b = number++;
        if (!first[static_cast<unsigned char>(name[0])] || b >= vm.builtinCount) continue;
        auto it = vm.publicFunctions.find(name);
        if (it != vm.publicFunctions.end()) stubbed.push_back(Stubbed{b, it->second, name});
      }
    }
  }
  if (!stubbed.empty()) {
    // The run gets its own copy of both tables, so the stubs replace entries there and not in the
    // tables the pointers came from. The pointers are moved to the vectors' data below, so these
    // vectors must not be resized afterwards.
    vm.ownBuiltins.assign(vm.builtins, vm.builtins + vm.builtinCount);
    vm.ownBuiltinNames.assign(vm.builtinNames, vm.builtinNames + vm.builtinCount);
    for (const Stubbed& st : stubbed) {
      vm.ownBuiltins[st.number] = callStub;
      vm.ownBuiltinNames[st.number] = st.name;
      vm.stubFunctions[st.name] = st.function;
    }
    vm.builtins = vm.ownBuiltins.data();
    vm.builtinNames = vm.ownBuiltinNames.data();
  }
  // Host variable i is the i-th named row of the variable table.
  size_t index = 0;
  for (int r = 0; !vm.publicData.empty() && r < builtinVariableCount; r++) {
    const BuiltinRow& row = builtinVariables[r];
    if (!row.name) continue;
    // Counted before the filters, so names without a stub still use up their index.
    size_t i = index++;
    if (!first[static_cast<unsigned char>(row.name[0])]) continue;
    auto it = vm.publicData.find(row.name);
    if (it == vm.publicData.end()) continue;
    // Gaps are filled with 0, which hostVariableInstruction takes as no stub: if only variable 5
    // has one, slots 0 to 4 hold 0.
    if (vm.hostVariables.size() <= i) vm.hostVariables.resize(i + 1, 0);
    vm.hostVariables[i] = it->second;
  }
}

uint32_t hostVariableInstruction(Vm& vm) {
  uint8_t op = vm.ip[0], index = vm.ip[1];
  const BuiltinRow* row = findBuiltinVariableRow(index);
  uint32_t addr = index < vm.hostVariables.size() ? vm.hostVariables[index] : 0;
  // Everything below uses row and addr without another check, relying on fault not to return.
  if (!addr || !row)
    vm.fault(kStatusUnavailable,
             row && row->name ? strFormat("host variable %s is not available outside the host", row->name)
                              : strFormat("host variable number %u is not available outside the host", index));
  uint32_t bytes;
  bool isSigned;
  variableWidth(*row, bytes, isSigned);
  // Pushes and pops move this local copy only; vm.sp stays as it was, and the caller takes the new
  // value from the result.
  uint32_t sp = vm.sp;
  auto grow = [&](uint32_t n) {
    if (sp - vm.stackLimit < n) vm.fault(kStatusStack, "stack overflow");
    sp -= n;
  };
  auto need = [&](uint32_t n) {
    if (vm.top - sp < n) vm.fault(kStatusStack, "stack underflow (more values popped than pushed)");
  };
  if (op == OP_BVARADDR || row->argCount != 0) {
    if (op != OP_BVARADDR) vm.fault(kStatusUnavailable, strFormat("host variable %s is an array", row->name));
    grow(4);
    putLe32(vm.mem + sp, addr);
  } else if (op == OP_LDBV) {
    if (bytes == 8) {
      uint64_t v = getLe64(vm.rd(addr, 8));
      grow(8);
      putLe64(vm.mem + sp, v);
    } else {
      // Narrow values are sign-extended to a full word: a char holding 0xFF is pushed as
      // 0xFFFFFFFF.
      uint32_t v = bytes == 1 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(vm.ld8(addr))))
                   : bytes == 2 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(vm.ld16(addr))))
                                : vm.ld32(addr);
      grow(4);
      putLe32(vm.mem + sp, v);
    }
  } else {
    // A char or short still occupies a whole word on the stack, and its low bytes are stored:
    // 0x12345678 leaves 0x78 in a char and 0x5678 in a short.
    uint32_t popped = bytes == 8 ? 8 : 4;
    need(popped);
    if (bytes == 8) std::memcpy(vm.wr(addr, 8), vm.mem + sp, 8);
    else if (bytes == 1) vm.st8(addr, vm.mem[sp]);
    else if (bytes == 2) vm.st16(addr, static_cast<uint16_t>(getLe32(vm.mem + sp)));
    else vm.st32(addr, getLe32(vm.mem + sp));
    sp += popped;
  }
  return sp;
}

// The translator computes stack depths from this count, so it must agree with what
// hostVariableInstruction pushes and pops. It depends on the row alone, whether or not a stub is
// bound.
uint32_t hostVariableWords(uint32_t index) {
  const BuiltinRow* row = findBuiltinVariableRow(static_cast<int>(index));
  if (!row) return 0;
  uint32_t bytes;
  bool isSigned;
  variableWidth(*row, bytes, isSigned);
  return bytes == 8 ? 2 : 1;
}

}  // namespace zelrun
