// The -a listing: one line per leaf member of a typedef's type, with the
// member's dotted path and a short type word.
#include <string>

#include "core/compiler.h"
#include "core/diag.h"
#include "support/strfmt.h"
#include "lexer/lexer.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

const char* typeWord(const Type* t) {
  if (!t) return "<<Unknown Type>>";
  switch (t->code) {
    case TY_CHAR: return "<<char>>";
    case TY_SHORT: return "<<short>>";
    case TY_INT: return "<<int>>";
    case TY_LONG: return "<<long>>";
    case TY_FLOAT: case TY_DOUBLE: return "<<double>>";
    case TY_UCHAR: return "<<uchar>>";
    case TY_USHORT: return "<<ushort>>";
    case TY_ULONG: return "<<ulong>>";
    case TY_BUILTIN_FN: return "<<func *>>";
    case TY_OPAQUE: return "<<incomplete>>";
    case TY_PTR: return "<<*>>";
    case TY_VOID: return "<<void>>";
    case TY_UNION: return "<<union>>";
    case TY_USHORT_BITFIELD: return "<<ushort_bitfield>>";
    case TY_UINT_BITFIELD: return "<<uint_bitfield>>";
    default: return nullptr;  // far pointers, class objects, functions, errors
  }
}

}  // namespace

// A listing that long is of no use to anyone reading it, and the leaves of
// nested structures multiply: a few hundred bytes of source would otherwise
// print gigabytes.
constexpr uint32_t kMaxListedMembers = 1048576;

namespace {

// Prints the lines of t under `path` while `left` allows; false once it is
// spent.
bool listLines(Compiler& c, const Type* t, std::string_view path, uint32_t& left) {
  if (t && t->code == TY_STRUCT) {
    MemberWalk walk(t);
    if (walk.cycle()) return true;
    for (const Member* m = t->members; m; m = m->next) {
      // An unnamed bit field is padding that no path can name: not listed.
      if (!m->name) continue;
      std::string sub(path);
      if (!sub.empty()) sub += '.';
      sub += m->name->text;
      if (!listLines(c, m->type, sub, left)) return false;
    }
    return true;
  }
  if (const char* word = typeWord(t)) {
    if (left == 0) return false;
    --left;
    std::fwrite(path.data(), 1, path.size(), stdout);
    std::printf(" %s\n", word);
  }
  return true;
}

}  // namespace

void listType(Compiler& c, const Type* t, std::string_view path) {
  uint32_t left = kMaxListedMembers;
  if (!listLines(c, t, path, left))
    reportWarning(c, strFormat("-a lists at most %u members; the rest are left out", kMaxListedMembers),
                  c.currentLine);
}

void listTypedef(Compiler& c, std::string_view name) {
  c.opt.listTypedef = false;
  if (name.empty()) return;
  Name* n = findOrAddName(c, name, TK_IDENT);
  Symbol* s = n->binding;
  if (s && s->kind == SYM_TYPEDEF) listType(c, s->type, "");
}
