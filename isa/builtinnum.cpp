// Lookup of a builtin number in the generated tables.
#include "isa/builtinnum.h"

namespace {

// The row at a given position among the named rows of a row array.
const BuiltinRow* namedRow(const BuiltinRow* rows, int rowCount, int namedCount, int position) {
  if (position < 0 || position >= namedCount) return nullptr;
  if (rowCount == namedCount) return &rows[position];
  for (int i = 0; i < rowCount; ++i)
    if (rows[i].name && position-- == 0) return &rows[i];
  return nullptr;
}

int namedVariableCount() {
  int n = 0;
  for (int i = 0; i < builtinVariableCount; ++i) n += builtinVariables[i].name != nullptr;
  return n;
}

}  // namespace

const BuiltinRow* findBuiltinRow(int number) {
  if (number < 0 || builtinGroupOf(number) >= builtinGroupCount) return nullptr;
  const BuiltinGroup& g = builtinGroups[builtinGroupOf(number)];
  return namedRow(g.rows, g.rowCount, g.namedCount, builtinPositionOf(number));
}

const BuiltinRow* findBuiltinVariableRow(int index) {
  static const int named = namedVariableCount();
  return namedRow(builtinVariables, builtinVariableCount, named, index);
}
