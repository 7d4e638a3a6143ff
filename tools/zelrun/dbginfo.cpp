// Decoding the debug block, finding variables and evaluating expressions.
#include "tools/zelrun/dbginfo.h"

#include <algorithm>
#include <cmath>

#include "isa/format.h"
#include "support/strfmt.h"
#include "isa/typecodes.h"

namespace zelrun {

// Turns a module's debug block into type, member, symbol and scope tables, then answers questions
// about a running program from them. The constructor parses each module's block once; typeOf
// resolves an index to a VType, which carries its module number so that later member lookups use
// the right tables. visible and lookup pick a symbol for a frame, addressOf and valueOf place it
// in memory, and readScalar, truth and format read that memory on demand. Records are appended as
// they are decoded, so a failed parse leaves partial tables, which the constructor discards.
bool ModuleDebug::parse(const std::vector<uint8_t>& block) {
  ByteReader r(block.data(), block.size());
  if (block.size() < kDebugHeaderSize) return false;
  // Fetches a table's offset and size from the header and accepts them when the range passes r.has
  // and the size is a whole number of records. A record size of 0 marks a table without fixed
  // records; testing it first also avoids a division by zero.
  auto table = [&](int t, uint32_t& off, uint32_t& size) {
    off = r.u32(debugTableOffsetAt(t));
    size = r.u32(debugTableSizeAt(t));
    return r.has(off, size) && (kDebugRecordSize[t] == 0 || size % kDebugRecordSize[t] == 0);
  };
  uint32_t off, size;
  if (!table(DBG_STRINGS, off, size)) return false;
  // The strings are copied, so str() does not depend on the block after parsing.
  strings_.assign(block.begin() + off, block.begin() + off + size);
  if (!table(DBG_TYPES, off, size)) return false;
  for (uint32_t at = off; at < off + size; at += kDebugRecordSize[DBG_TYPES]) {
    uint16_t code = r.u16(at + 4);
    // These codes keep their reference in 16 bits. The sign extension matters for basic types: a
    // pointer record holding 0xFFFE gets ref -2, which typeOf reads as long.
    bool small = code == TY_PTR || code == TY_FARPTR || code == TY_STRUCT || code == TY_UNION || code == TY_FUNCTION;
    types.push_back(DbgType{r.u32(at), code, small ? static_cast<int16_t>(r.u16(at + 8)) : r.s32(at + 8),
                            r.s32(at + 12), r.u32(at + 16)});
    // A first member is an unsigned index, so the sign extension above is undone: 0x9000 must stay
    // 36864 and not turn negative.
    if (code == TY_STRUCT || code == TY_UNION) types.back().ref = r.u16(at + 8);
  }
  if (!table(DBG_MEMBERS, off, size)) return false;
  for (uint32_t at = off; at < off + size; at += kDebugRecordSize[DBG_MEMBERS])
    members.push_back(DbgMember{r.u16(at), r.s32(at + 4), r.u32(at + 8), static_cast<int16_t>(r.u16(at + 12))});
  if (!table(DBG_SYMBOLS, off, size)) return false;
  for (uint32_t at = off; at < off + size; at += kDebugRecordSize[DBG_SYMBOLS])
    symbols.push_back(DbgSymbol{r.u32(at), r.u32(at + 4), r.s32(at + 8), static_cast<int16_t>(r.u16(at + 12))});
  if (!table(DBG_SCOPES, off, size)) return false;
  for (uint32_t at = off; at < off + size; at += kDebugRecordSize[DBG_SCOPES])
    scopes.push_back(DbgScope{r.u32(at), r.u32(at + 4), r.s32(at + 8), r.s32(at + 12), r.u32(at + 16), r.u32(at + 20),
                              r.u16(at + 24), r.u16(at + 26)});
  return r.ok();
}

std::string ModuleDebug::str(uint32_t offset) const {
  // An offset past the table, or a string with no NUL before the table's end, gives an empty name
  // instead of a read beyond strings_.
  if (offset >= strings_.size()) return "";
  const void* nul = std::memchr(strings_.data() + offset, 0, strings_.size() - offset);
  if (!nul) return "";
  return std::string(reinterpret_cast<const char*>(strings_.data() + offset),
                     static_cast<const uint8_t*>(nul) - (strings_.data() + offset));
}

// mods_ gets its full size here. Variable::sym points into these tables, so a Variable must not
// outlive this object.
ProgramDebug::ProgramDebug(const Vm& vm) : vm_(vm), mods_(vm.modules.size()) {
  for (size_t m = 0; m < vm.modules.size(); m++) {
    if (!mods_[m].dbg.parse(vm.modules[m].debugBlock)) mods_[m].dbg = ModuleDebug();
    mods_[m].hasSymbols = !mods_[m].dbg.symbols.empty();
  }
}

// ---- types ----------------------------------------------------------------

namespace {

// The module stays -1, which tells member, format and typeDefinition that there are no tables to
// consult.
std::shared_ptr<VType> basic(VType::Kind kind, uint32_t size, bool isSigned, const char* name) {
  auto t = std::make_shared<VType>();
  t->kind = kind;
  t->size = size;
  t->isSigned = isSigned;
  t->name = name;
  return t;
}

}  // namespace

std::shared_ptr<VType> basicOfCode(int code) {
  switch (code) {
    case TY_CHAR: return basic(VType::Int, 1, true, "char");
    case TY_SHORT: return basic(VType::Int, 2, true, "short");
    case TY_INT: case TY_LONG: return basic(VType::Int, 4, true, "long");
    // Both codes become an 8-byte double, the one floating-point width that readScalar decodes.
    case TY_FLOAT: case TY_DOUBLE: return basic(VType::Double, 8, true, "double");
    case TY_UCHAR: return basic(VType::Int, 1, false, "unsigned char");
    case TY_USHORT: return basic(VType::Int, 2, false, "unsigned short");
    case TY_ULONG: return basic(VType::Int, 4, false, "unsigned long");
    case TY_VOID: return basic(VType::Void, 0, false, "void");
    default: return nullptr;
  }
}


// The result is never null, so callers dereference it without a test: an index that cannot be
// resolved gives an Opaque type named "?".
std::shared_ptr<VType> ProgramDebug::typeOf(int module, int16_t index, int depth) const {
  switch (index) {
    case -2: return basicOfCode(TY_LONG);
    case -3: return basicOfCode(TY_SHORT);
    case -4: return basicOfCode(TY_CHAR);
    case -5: return basicOfCode(TY_ULONG);
    case -6: return basicOfCode(TY_USHORT);
    case -7: return basicOfCode(TY_UCHAR);
    case -9: return basicOfCode(TY_DOUBLE);
    case -10: return basicOfCode(TY_VOID);
    default: break;
  }
  const ModuleDebug& d = mods_[module].dbg;
  // The depth limit ends a chain of pointer records that leads back to itself; without it such a
  // table would recurse without end.
  if (index < 0 || static_cast<size_t>(index) >= d.types.size() || depth > 16) return basic(VType::Opaque, 4, false, "?");
  const DbgType& rec = d.types[static_cast<size_t>(index)];
  if (auto b = basicOfCode(rec.code)) return b;
  auto t = std::make_shared<VType>();
  t->module = module;
  t->size = rec.size;
  t->name = rec.tag == 0xFFFF ? "" : d.str(rec.tag);
  switch (rec.code) {
    case TY_PTR: case TY_FARPTR:
      // Pointers and arrays share a record code and differ by the count: 0 makes a pointer, 10
      // makes an array of ten elements.
      t->kind = rec.count > 0 ? VType::Array : VType::Pointer;
      t->count = rec.count;
      t->elem = typeOf(module, static_cast<int16_t>(rec.ref), depth + 1);
      if (t->kind == VType::Pointer) t->size = 4;
      break;
    case TY_STRUCT: case TY_UNION:
      t->kind = rec.code == TY_STRUCT ? VType::Struct : VType::Union;
      // Members are not expanded here, just their starting index kept. That is what lets a
      // structure hold a pointer to its own type without endless recursion.
      t->firstMember = static_cast<uint16_t>(rec.ref);
      break;
    case TY_USHORT_BITFIELD: case TY_UINT_BITFIELD:
      t->kind = VType::Bitfield;
      t->isSigned = false;
      // In a bit-field record ref is the position of the lowest bit and count the width; size
      // becomes that of the 2-byte or 4-byte unit to load, which readScalar then shifts and masks.
      t->bitPos = rec.ref;
      t->bitWidth = rec.count;
      t->size = rec.code == TY_USHORT_BITFIELD ? 2 : 4;
      break;
    case TY_FUNCTION:
      t->kind = VType::Function;
      break;
    default:
      t->kind = VType::Opaque;
      break;
  }
  return t;
}

// Pointer and array parts are appended after the element's name, so the result always starts with
// the name of the innermost type. typeDefinition relies on that prefix.
std::string ProgramDebug::typeName(const VType& t) const {
  switch (t.kind) {
    case VType::Pointer: return (t.elem ? typeName(*t.elem) : std::string("void")) + " *";
    case VType::Array: return (t.elem ? typeName(*t.elem) : std::string("void")) + strFormat(" [%d]", t.count);
    case VType::Struct: return "struct " + (t.name.empty() ? std::string("{...}") : t.name);
    case VType::Union: return "union " + (t.name.empty() ? std::string("{...}") : t.name);
    case VType::Bitfield: return strFormat("unsigned : %d", t.bitWidth);
    case VType::Function: return "function";
    default: return t.name.empty() ? "?" : t.name;
  }
}

namespace {

// A member's declaration: the name inside its type's declarator.
std::string declaration(const ProgramDebug& pd, const VType& t, const std::string& name) {
  switch (t.kind) {
    case VType::Pointer:
      // The parentheses keep the star bound to the name. A pointer p to an array of 3 longs passes
      // "(*p)" down and comes out as "long (*p)[3]"; without them it would read as an array of
      // pointers.
      if (t.elem && (t.elem->kind == VType::Array || t.elem->kind == VType::Function))
        return declaration(pd, *t.elem, "(*" + name + ")");
      if (!t.elem) return "void *" + name;
      return declaration(pd, *t.elem, "*" + name);
    case VType::Array:
      if (!t.elem) return "void " + name + strFormat("[%d]", t.count);
      // The dimension is added to the name before descending, so the outer one comes first: a 2 by
      // 3 array a grows to "a[2]", then "a[2][3]".
      return declaration(pd, *t.elem, name + strFormat("[%d]", t.count));
    case VType::Function: return "function " + name + "()";
    case VType::Bitfield: return "unsigned " + name + strFormat(" : %d", t.bitWidth);
    default: {
      std::string type = pd.typeName(t);
      return type + (name.empty() ? "" : " ") + name;
    }
  }
}

}  // namespace

std::string ProgramDebug::typeDefinition(const VType& t) const {
  const VType* base = &t;
  while ((base->kind == VType::Pointer || base->kind == VType::Array) && base->elem) base = base->elem.get();
  std::string whole = typeName(t);
  // Types that do not lead to a structure or union with tables have nothing to spell out, so their
  // plain name is the definition.
  if ((base->kind != VType::Struct && base->kind != VType::Union) || base->module < 0) return whole;
  const ModuleDebug& d = mods_[base->module].dbg;
  std::string s = typeName(*base) + " {\n";
  uint16_t i = base->firstMember;
  // Members form a linked list through next, ended by 0xFFFF. The guard allows at most as many
  // steps as there are members, so a list that loops still ends; member and format walk it the
  // same way.
  for (size_t guard = 0; i != 0xFFFF && i < d.members.size() && guard < d.members.size(); guard++) {
    const DbgMember& m = d.members[i];
    std::string name = m.name >= 0 ? d.str(static_cast<uint32_t>(m.name)) : std::string();
    s += "    " + declaration(*this, *typeOf(base->module, m.type), name) + ";\n";
    i = m.next;
  }
  // Cutting the base name off the whole name leaves the pointer and array suffix to follow the
  // brace: "struct Pt *" minus "struct Pt" leaves " *".
  return s + "}" + whole.substr(typeName(*base).size());
}

bool ProgramDebug::findTag(bool isUnion, const std::string& tag, int module, VType& out) const {
  uint16_t want = isUnion ? TY_UNION : TY_STRUCT;
  for (size_t k = 0; k <= mods_.size(); k++) {
    // The frame's module first, then every module in order.
    int m = k == 0 ? module : static_cast<int>(k - 1);
    // Step 0 tries the given module and step k tries module k - 1, passing over the one already
    // tried. With three modules and module 1 given, the order is 1, 0, 2.
    if (m < 0 || static_cast<size_t>(m) >= mods_.size() || (k > 0 && m == module)) continue;
    const ModuleDebug& d = mods_[static_cast<size_t>(m)].dbg;
    // typeOf takes a signed 16-bit index, so records from 0x8000 on could not be named by it. Tag
    // 0xFFFF means the structure has no tag and cannot match.
    for (size_t t = 0; t < d.types.size() && t < 0x8000; t++)
      if (d.types[t].code == want && d.types[t].tag != 0xFFFF && d.str(d.types[t].tag) == tag) {
        out = *typeOf(m, static_cast<int16_t>(t));
        return true;
      }
  }
  return false;
}

// Unnamed members (negative name) are passed over. The offset returned counts from the start of t,
// so the caller adds it to the address of the object.
bool ProgramDebug::member(const VType& t, const std::string& name, VType& type, uint32_t& offset) const {
  if ((t.kind != VType::Struct && t.kind != VType::Union) || t.module < 0) return false;
  const ModuleDebug& d = mods_[t.module].dbg;
  uint16_t i = t.firstMember;
  for (size_t guard = 0; i != 0xFFFF && i < d.members.size() && guard < d.members.size(); guard++) {
    const DbgMember& m = d.members[i];
    if (m.name >= 0 && d.str(static_cast<uint32_t>(m.name)) == name) {
      type = *typeOf(t.module, m.type);
      offset = m.offset;
      return true;
    }
    i = m.next;
  }
  return false;
}

// ---- variables --------------------------------------------------------------

std::vector<ProgramDebug::Variable> ProgramDebug::visible(const DebugFrame& f) const {
  std::vector<Variable> out;
  int module = vm_.funcs[f.func].module;
  const ModuleDebug& d = mods_[module].dbg;
  // Scopes hold offsets within the module while the frame holds an index into the whole program's
  // code, so the instruction and the function's limits are all brought to module offsets first.
  uint32_t off = f.at - vm_.modules[module].codeIndex;
  const Function& fn = vm_.funcs[f.func];
  uint32_t fnLo = fn.codeStart - vm_.modules[module].codeIndex, fnHi = fn.codeEnd - vm_.modules[module].codeIndex;
  // The scopes that hold the instruction, innermost (smallest) first.
  std::vector<const DbgScope*> holding;
  // A scope's endCode is inclusive but the function's end is not, hence <= for the instruction and
  // < against fnHi. The function limits drop scopes that reach outside this function.
  for (const DbgScope& s : d.scopes)
    if (s.beginCode <= off && off <= s.endCode && s.beginCode >= fnLo && s.endCode < fnHi) holding.push_back(&s);
  // The order gives shadowing its effect: lookup takes the first match, so an inner block's
  // variable hides an outer one of the same name. The stable sort keeps table order between scopes
  // of equal length.
  std::stable_sort(holding.begin(), holding.end(),
                   [](const DbgScope* a, const DbgScope* b) { return a->endCode - a->beginCode < b->endCode - b->beginCode; });
  for (const DbgScope* s : holding)
    for (uint32_t k = s->first; k < s->end && k < d.symbols.size(); k++) {
      const DbgSymbol& sym = d.symbols[k];
      // Frame variables at positive offsets from fp are the parameters; those at zero or below are
      // locals.
      bool frame = (sym.flags & kSymStorageMask) == kSymStorageFrame;
      out.push_back(Variable{d.str(sym.name), module, &sym, frame && sym.address > 0, true});
    }
  // File-level variables: symbols that no scope holds.
  std::vector<uint8_t> inScope(d.symbols.size(), 0);
  // Scopes of the whole module are marked, not just those holding the instruction, so that another
  // function's static locals do not pass for file-level variables.
  for (const DbgScope& s : d.scopes)
    for (uint32_t k = s.first; k < s.end && k < d.symbols.size(); k++) inScope[k] = 1;
  for (size_t k = 0; k < d.symbols.size(); k++)
    if (!inScope[k] && (d.symbols[k].flags & kSymStorageMask) != kSymStorageFrame)
      out.push_back(Variable{d.str(d.symbols[k].name), module, &d.symbols[k], false, false});
  return out;
}

bool ProgramDebug::lookup(const DebugFrame& f, const std::string& name, Variable& out) const {
  for (const Variable& v : visible(f))
    if (v.name == name) {
      out = v;
      return true;
    }
  int here = vm_.funcs[f.func].module;
  for (size_t m = 0; m < mods_.size(); m++) {
    // This module's variables were already covered by visible above.
    if (static_cast<int>(m) == here) continue;
    const ModuleDebug& d = mods_[m].dbg;
    for (const DbgSymbol& s : d.symbols) {
      // Masking with both flags and comparing with the public one demands public set and
      // file-static clear.
      bool isPublic = (s.flags & (kSymPublic | kSymFileStatic)) == kSymPublic;
      uint32_t storage = s.flags & kSymStorageMask;
      if (isPublic && (storage == kSymStorageInit || storage == kSymStorageUninit) && d.str(s.name) == name) {
        out = Variable{name, static_cast<int>(m), &s, false, false};
        return true;
      }
    }
  }
  return false;
}

bool ProgramDebug::addressOf(const DebugFrame& f, const Variable& v, uint32_t& addr) const {
  const Module& m = vm_.modules[v.module];
  switch (v.sym->flags & kSymStorageMask) {
    // The address is signed and the addition wraps modulo 2^32, which handles negative offsets: fp
    // 0x1000 with address -8 gives 0xFF8.
    case kSymStorageFrame: addr = f.fp + static_cast<uint32_t>(v.sym->address); return true;
    case kSymStorageInit: addr = m.dataAddr + static_cast<uint32_t>(v.sym->address); return true;
    // Uninitialized data follows the initialized part: with dataAddr 0x2000, initSize 0x100 and
    // address 0x10 the variable is at 0x2110.
    case kSymStorageUninit: addr = m.dataAddr + m.initSize + static_cast<uint32_t>(v.sym->address); return true;
    default: return false;
  }
}

// Only the type and address are filled in. The contents are read later by format, truth or
// readScalar, so a Value shows memory as it is at that time.
Value ProgramDebug::valueOf(const DebugFrame& f, const Variable& v) const {
  Value val;
  val.type = *typeOf(v.module, v.sym->type);
  val.lvalue = addressOf(f, v, val.addr);
  return val;
}

// ---- values ------------------------------------------------------------------

// Reads the scalar of type t at addr into v (integers and pointers in v.i,
// doubles in v.d); false when the memory cannot be read.
bool readScalar(const Vm& vm, const VType& t, uint32_t addr, Value& v) {
  uint32_t n = t.kind == VType::Double ? 8 : t.size;
  // Sizes 0 and above 8 are not scalars. The range is checked before p is formed, because the
  // reads below go straight into vm.mem.
  if (n == 0 || n > 8 || !vm.readable(addr, n)) return false;
  const uint8_t* p = vm.mem + addr;
  if (t.kind == VType::Double) {
    v.d = getLeDouble(p);
  } else if (t.kind == VType::Bitfield) {
    uint32_t unit = n == 2 ? getLe16(p) : getLe32(p);
    // Shifting a 32-bit 1 by 32 is undefined, so a full-width field gets its mask directly. For
    // bitPos 3, bitWidth 4 and unit 0xE8 the mask is 15, and (232 >> 3) & 15 gives 13.
    uint32_t mask = t.bitWidth >= 32 ? 0xFFFFFFFFu : (1u << t.bitWidth) - 1;
    v.i = (unit >> t.bitPos) & mask;
  } else if (n == 1) {
    v.i = t.isSigned ? static_cast<int8_t>(p[0]) : p[0];
  } else if (n == 2) {
    v.i = t.isSigned ? static_cast<int16_t>(getLe16(p)) : getLe16(p);
  } else {
    uint32_t w = getLe32(p);
    // The kind is tested too because isSigned defaults to true and pointers leave it so. The word
    // 0xFFFFFFFF becomes -1 as a signed integer but 4294967295 as a pointer.
    v.i = t.isSigned && t.kind == VType::Int ? static_cast<int64_t>(static_cast<int32_t>(w)) : static_cast<int64_t>(w);
  }
  return true;
}

namespace {

std::string doubleText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Tries 15, 16 and 17 digits and takes the first text that reads back as the same double: 0.1
  // prints as "0.1", while 0.1 + 0.2 needs 17 digits, 0.30000000000000004. NaN equals nothing, so
  // it was handled before.
  for (int prec = 15; prec <= 17; prec++) {
    std::string s = strFormat("%.*g", prec, d);
    if (std::strtod(s.c_str(), nullptr) == d) return s;
  }
  return strFormat("%.17g", d);
}

std::string charText(int c) {
  switch (c) {
    case 0: return "\\000";
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\\': return "\\\\";
    case '\'': return "\\'";
    case '"': return "\\\"";
    default:
      if (c >= 32 && c < 127) return std::string(1, static_cast<char>(c));
      // Other bytes appear as three octal digits, as in a C string: 7 gives \007 and 200 gives
      // \310.
      return strFormat("\\%03o", c & 0xFF);
  }
}

}  // namespace

bool ProgramDebug::truth(const Value& v, bool& out, std::string& error) const {
  // The scalar is read into a copy, so the caller's value is left as it was.
  Value x = v;
  if (x.type.kind != VType::Int && x.type.kind != VType::Double && x.type.kind != VType::Pointer &&
      x.type.kind != VType::Bitfield) {
    error = "the condition is not a number or a pointer";
    return false;
  }
  if (x.lvalue && !readScalar(vm_, x.type, x.addr, x)) {
    error = strFormat("cannot read memory at address 0x%08X", x.addr);
    return false;
  }
  out = x.type.kind == VType::Double ? x.d != 0 : x.i != 0;
  return true;
}

std::string ProgramDebug::format(const Value& v, int depth) const {
  const VType& t = v.type;
  // Bounds the recursion through nested structures and arrays.
  if (depth > 8) return "{...}";
  auto readable = [&](uint32_t a, uint32_t n) { return vm_.readable(a, n); };
  if (v.lvalue && (t.kind == VType::Struct || t.kind == VType::Union)) {
    if (t.module < 0) return "{...}";
    // A structure of size 0 is still checked for one readable byte. Members are checked again, one
    // by one, when format is called on them.
    if (!readable(v.addr, std::max<uint32_t>(t.size, 1)))
      return strFormat("<cannot read memory at address 0x%08X>", v.addr);
    const ModuleDebug& d = mods_[t.module].dbg;
    std::string s = "{";
    uint16_t i = t.firstMember;
    for (size_t guard = 0; i != 0xFFFF && i < d.members.size() && guard < d.members.size(); guard++) {
      const DbgMember& m = d.members[i];
      Value mv;
      mv.type = *typeOf(t.module, m.type);
      mv.lvalue = true;
      mv.addr = v.addr + m.offset;
      if (s.size() > 1) s += ", ";
      s += (m.name >= 0 ? d.str(static_cast<uint32_t>(m.name)) : std::string("(unnamed)")) + " = " + format(mv, depth + 1);
      i = m.next;
    }
    return s + "}";
  }
  if (!v.lvalue && t.kind == VType::Array) {
    // A string constant: its text without the NUL that ends it.
    std::string s = "\"";
    // Writing the bound as k + 1 < size() drops the final NUL and also copes with an empty string,
    // where size() - 1 would wrap around.
    for (size_t k = 0; k + 1 < v.bytes.size(); k++) s += charText(static_cast<unsigned char>(v.bytes[k]));
    return s + "\"";
  }
  if (v.lvalue && t.kind == VType::Array) {
    if (!t.elem) return "{...}";
    uint32_t n = static_cast<uint32_t>(std::max(0, t.count)), size = t.elem->size;
    if (t.elem->kind == VType::Int && size == 1) {
      // A character array reads as its text up to the first NUL.
      if (!readable(v.addr, n)) return strFormat("<cannot read memory at address 0x%08X>", v.addr);
      std::string s = "\"";
      uint32_t k = 0;
      for (; k < n && vm_.mem[v.addr + k]; k++) s += charText(vm_.mem[v.addr + k]);
      return s + "\"";
    }
    std::string s = "{";
    // Long arrays stop after 200 elements and end in "...".
    for (uint32_t k = 0; k < n && k < 200; k++) {
      Value e;
      e.type = *t.elem;
      e.lvalue = true;
      e.addr = v.addr + k * size;
      if (k) s += ", ";
      s += format(e, depth + 1);
    }
    if (n > 200) s += "...";
    return s + "}";
  }
  Value x = v;
  if (x.lvalue && !readScalar(vm_, t, x.addr, x))
    return strFormat("<cannot read memory at address 0x%08X>", x.addr);
  switch (t.kind) {
    case VType::Double: return doubleText(x.d);
    case VType::Pointer: {
      uint32_t a = static_cast<uint32_t>(x.i);
      std::string s = strFormat("(%s) 0x%08X", typeName(t).c_str(), a);
      // The text is shown only for a pointer to one-byte integers that is not null and whose first
      // byte can be read; others print as a cast and an address.
      if (t.elem && t.elem->kind == VType::Int && t.elem->size == 1 && a && readable(a, 1)) {
        std::string text;
        uint32_t k = 0;
        // Each byte is checked before it is read, so text running into unreadable memory just ends
        // there. Reaching 200 characters adds "..." after the quote.
        for (; k < 200 && readable(a + k, 1) && vm_.mem[a + k]; k++) text += charText(vm_.mem[a + k]);
        s = strFormat("0x%08X \"", a) + text + (k == 200 ? "\"..." : "\"");
      }
      return s;
    }
    case VType::Int:
      // The number keeps its sign while the character uses the low 8 bits: 65 prints as 65 'A' and
      // -1 as -1 '\377'.
      if (t.size == 1) return strFormat("%lld '%s'", static_cast<long long>(x.i), charText(static_cast<int>(x.i & 0xFF)).c_str());
      return t.isSigned ? strFormat("%lld", static_cast<long long>(x.i))
                        : strFormat("%llu", static_cast<unsigned long long>(static_cast<uint32_t>(x.i)));
    case VType::Bitfield: return strFormat("%llu", static_cast<unsigned long long>(x.i));
    // Structures in memory returned earlier, so only a computed one gets here, and it has no
    // address to read members from.
    case VType::Struct: case VType::Union: return "{...}";
    case VType::Void: return "void";
    default: return strFormat("<%s at 0x%08X>", typeName(t).c_str(), x.addr);
  }
}

}  // namespace zelrun
