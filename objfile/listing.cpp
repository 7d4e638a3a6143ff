// Text listing of an object module: every section, with chains, branch
// targets and switch tables resolved to names.  The format is documented in
// tools/zeldump/README.md; end-to-end cases compare it, so it changes only
// on purpose.
#include "objfile/listing.h"

#include <algorithm>
#include <cstdarg>
#include <map>
#include <set>

#include "isa/builtinnum.h"
#include "support/strfmt.h"

namespace {

class Out {
 public:
  ZEL_PRINTF_FORMAT(2, 3)
  void line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = strFormatV(fmt, ap);
    va_end(ap);
    if (lines) lines->push_back(ListedLine{at, s});
    text += s;
    text += '\n';
  }
  void blank() { text += '\n'; }
  std::string text;
  // When set, every line is also kept apart with the code offset of the
  // instruction it shows (at), -1 for the lines between instructions.
  std::vector<ListedLine>* lines = nullptr;
  int64_t at = -1;
};

// Walks the string as unsigned char so that bytes above 127 compare and print as positive numbers:
// byte 0xE9 becomes \xe9. With a signed char it would be negative and sign-extend in the %02x.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // A zero byte must be escaped, because callers pass the result through c_str() and %s, where
      // a raw zero would cut the line short.
      case 0: out += "\\0"; break;
      default:
        if (ch < 32 || ch >= 127)
          out += strFormat("\\x%02x", ch);
        else
          out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

// Both forms are passed in because some plurals are irregular ("entry", "entries"). Zero takes the
// plural: "0 bytes", "1 byte", "2 bytes".
std::string plural(uint64_t n, const char* one, const char* many) {
  return strFormat("%llu %s", static_cast<unsigned long long>(n), n == 1 ? one : many);
}

// Expects the storage bits alone; flagNames() masks the other flags off first. An unknown code
// gives "storage?", so the listing goes on.
const char* storageName(uint32_t code) {
  switch (code) {
    case kSymStorageNativeVar: return "native-var";
    case kSymStorageVmFunction: return "function";
    case kSymStorageInit: return "data";
    case kSymStorageUninit: return "bss";
    case kSymStorageFrame: return "frame";
    case kSymStorageNativeFn: return "native-function";
    default: return "storage?";
  }
}

std::string flagNames(uint32_t flags) {
  std::string s = storageName(flags & kSymStorageMask);
  // Both bits together mean a third state, block-local, so the pair must be tested before either
  // single bit, which would also match.
  if ((flags & (kSymPublic | kSymFileStatic)) == (kSymPublic | kSymFileStatic))
    s += " block-local";
  else if (flags & kSymPublic)
    s += " public";
  else if (flags & kSymFileStatic)
    s += " static";
  if (flags & kSymDefined) s += " defined";
  if (flags & kSymCommand) s += " command";
  if (flags & kSymReferenced) s += " referenced";
  // Bits above the low eight have no names here and are shown as one hex remainder, so flags
  // containing 0x300 end in " +0x300".
  if (flags & ~0xFFu) s += strFormat(" +0x%x", flags & ~0xFFu);
  return s;
}

// Returns null for a code without a name; typeCodeText() turns that into a number, so code 12
// prints as "code12".
const char* typeCodeName(int code) {
  switch (code) {
    case 1: return "char";
    case 2: return "short";
    case 3: return "int";
    case 4: return "long";
    case 5: return "float";
    case 6: return "double";
    case 7: return "uchar";
    case 8: return "ushort";
    case 9: return "ulong";
    case 10: return "builtin-fn";
    case 11: return "opaque";
    case 14: return "farptr";
    case 15: return "ptr";
    case 17: return "void";
    case 18: return "struct";
    case 19: return "union";
    case 20: return "ushort-bitfield";
    case 21: return "uint-bitfield";
    case 22: return "class";
    case 44: return "function";
    case 78: return "error";
    default: return nullptr;
  }
}

std::string typeCodeText(int code) {
  const char* n = typeCodeName(code);
  return n ? n : strFormat("code%d", code);
}

// A debug type index as written (16 bits): basic types have fixed negative
// indexes.
std::string typeIndexText(uint16_t raw) {
  // The 16 bits are reread as signed: 0xFFFE becomes -2 and prints "long". Anything without a
  // fixed name, negative or not, prints as a number, so 5 gives "#5" and 0xFFFF gives "#-1".
  int16_t index = static_cast<int16_t>(raw);
  switch (index) {
    case -2: return "long";
    case -3: return "short";
    case -4: return "char";
    case -5: return "ulong";
    case -6: return "ushort";
    case -7: return "uchar";
    case -9: return "double";
    case -10: return "void";
    default: return strFormat("#%d", index);
  }
}

// Shows a packed call descriptor as hex, then its argument codes and result. With word, empty and
// double in the first three positions and a word result, the part in parentheses reads "w - d ->
// w"; with no arguments and no result it reads "-> void".
std::string descText(uint32_t desc) {
  int count = 0;
  // Keeps the position of the last nonzero code rather than stopping at the first zero, so a gap
  // between arguments is still printed, as "-".
  for (int i = 0; i < kDescMaxArgs; i++)
    if (descArgCode(desc, i)) count = i + 1;
  std::string s = strFormat("0x%08x (", desc);
  for (int i = 0; i < count; i++) {
    uint32_t code = descArgCode(desc, i);
    if (i) s += ' ';
    s += code == kDescWord ? "w" : code == kDescDouble ? "d" : code == 0 ? "-" : "?";
  }
  uint32_t result = descResultCode(desc);
  s += count ? " -> " : "-> ";
  s += result == kDescWord ? "w" : result == kDescDouble ? "d" : result == 0 ? "void" : "?";
  return s + ")";
}

class Dumper {
 public:
  Dumper(const ObjectModuleView& m, const DumpOptions& opt) : m_(m), opt_(opt) {}

  std::string run(const std::string& fileName) {
    // A zero mask selects everything. Otherwise the bits choose sections, for instance 6 for code
    // and data, but the order of the tests below fixes the order of output. The module line is
    // printed whatever is chosen.
    unsigned want = opt_.sections ? opt_.sections : DUMP_ALL;
    out_.line("module %s: %zu bytes", fileName.c_str(), m_.bytes.size());
    if (want & DUMP_HEADER) header();
    if (want & DUMP_CODE) code();
    if (want & DUMP_DATA) data();
    if (want & DUMP_SYMBOLS) symbols();
    if (want & DUMP_STRINGS) strings();
    if (want & DUMP_COMMANDS) commands();
    if (want & DUMP_RELOCS) relocs();
    if (want & DUMP_CLASS) classTable();
    if (want & DUMP_DEBUG) debug();
    // out_ is not cleared, so run() is meant to be called once per Dumper, as dumpModule() does.
    return out_.text;
  }

 private:
  // A negative index means no symbol was found and prints "?". Other indexes must lie within
  // symbolNames, since operator[] does not check them.
  std::string symName(int index) const {
    if (index < 0) return "?";
    return m_.symbolNames[static_cast<size_t>(index)];
  }

  // The offset must be the start of a function. Without a symbol for it, the offset itself serves
  // as the name, so 0x40 gives "function@0x0040".
  std::string functionName(uint32_t offset) const {
    int s = m_.functionSymbol(offset);
    return s >= 0 ? symName(s) : strFormat("function@0x%04x", offset);
  }

  void header() {
    const ObjectHeader& h = m_.header;
    out_.blank();
    out_.line("header:");
    for (size_t i = 0; i < objHeaderFieldCount(); i++) {
      const HeaderField& f = objHeaderFields()[i];
      // A field is described by a pointer to either an unsigned member (u) or a signed one (s).
      // Signed values pass through uint32_t with their bits unchanged, so -1 becomes 0xFFFFFFFF
      // here and -1 again in the Signed branch below.
      uint32_t v = f.u ? h.*(f.u) : static_cast<uint32_t>(h.*(f.s));
      std::string text;
      // The field at offset 0 is shown as text, taken from the first four file bytes rather than
      // from the decoded number, so byte order plays no part.
      if (f.offset == 0) {
        text = quoted(std::string(reinterpret_cast<const char*>(m_.bytes.data()), 4));
      } else if (f.show == FieldShow::Signed) {
        text = strFormat("%d", static_cast<int32_t>(v));
      } else if (f.show == FieldShow::Hex) {
        // Two hex digits per unit of width, zero padded: a field of width 4 prints eight digits.
        text = strFormat("0x%0*x", f.width * 2, v);
      } else {
        text = strFormat("%u", v);
      }
      if (f.u == &ObjectHeader::moduleFlags && (v & kModuleComplete)) text += " (complete)";
      // The version word holds three parts: the low byte, the next byte and the upper 16 bits.
      // 0x00030201 prints as (1:2:3).
      if (f.u == &ObjectHeader::moduleVersion)
        text += strFormat(" (%u:%u:%u)", v & 0xFF, (v >> 8) & 0xFF, v >> 16);
      // An entry point of -1 means the module has none, so no function name is looked up for it.
      if (f.s == &ObjectHeader::entryPoint && h.entryPoint != -1)
        text += " (" + functionName(static_cast<uint32_t>(h.entryPoint)) + ")";
      out_.line("  %-17s %s", f.name, text.c_str());
    }
    bool reservedZero = std::all_of(h.reserved96, h.reserved96 + 16, [](uint8_t b) { return b == 0; });
    // The reserved bytes appear only if one of them is nonzero. The format has no space before %s
    // because each byte brings its own.
    if (!reservedZero) {
      std::string hex;
      for (uint8_t b : h.reserved96) hex += strFormat(" %02x", b);
      out_.line("  %-17s%s", "reserved96", hex.c_str());
    }
  }

  // ---- code ----

  std::string operandText(const DecodedInstruction& ins, const DecodedOperand& op,
                          const std::map<uint32_t, int>& labels) const {
    // Turns one operand into text by its kind. Symbols, labels and built-in names replace raw
    // numbers where a lookup succeeds; where it fails, a number or a "?" form is printed instead
    // of stopping the listing.
    switch (op.kind) {
      case OperandKind::S8:
      case OperandKind::U8:
      case OperandKind::S16:
      case OperandKind::U16:
      case OperandKind::W32: {
        // The conversion operand packs two type codes into one value; cvtTarget() and cvtSource()
        // separate them.
        if (ins.info->number == OP_CVT)
          return strFormat("0x%02llx (%s <- %s)", static_cast<unsigned long long>(op.value),
                           typeCodeText(cvtTarget(static_cast<uint8_t>(op.value))).c_str(),
                           typeCodeText(cvtSource(static_cast<uint8_t>(op.value))).c_str());
        // For these instructions the number selects a built-in variable. If no named row is found,
        // control falls through to the plain number.
        if (ins.info->number == OP_LDBV || ins.info->number == OP_STBV ||
            ins.info->number == OP_BVARADDR) {
          const BuiltinRow* row = findBuiltinVariableRow(static_cast<int>(op.value));
          if (row && row->name) return strFormat("%lld <%s>", static_cast<long long>(op.value), row->name);
        }
        return strFormat("%lld", static_cast<long long>(op.value));
      }
      case OperandKind::Words: return plural(static_cast<uint64_t>(op.value), "word", "words");
      // 17 significant digits are enough to tell any two IEEE doubles apart, at the price of
      // output such as 0.10000000000000001 for 0.1.
      case OperandKind::Dbl: return strFormat("%.17g", op.dbl);
      case OperandKind::Disp: {
        auto it = labels.find(static_cast<uint32_t>(op.value));
        return it != labels.end() ? strFormat("L%d", it->second) : "?";
      }
      case OperandKind::Cref:
      case OperandKind::W32OrCref: {
        // The lookup key is the operand's position in the code, not the value stored there. For
        // W32OrCref a missing entry means a plain integer; for Cref it means the reference belongs
        // to no known symbol.
        auto it = m_.slotSymbol.find(op.at);
        if (it != m_.slotSymbol.end())
          return (op.kind == OperandKind::W32OrCref ? "&" : "") + symName(it->second);
        if (op.kind == OperandKind::W32OrCref) return strFormat("%lld", static_cast<long long>(op.value));
        return strFormat("?unlinked(%lld)", static_cast<long long>(op.value));
      }
      case OperandKind::Bnum: {
        const BuiltinRow* row = findBuiltinRow(static_cast<int>(op.value));
        int n = static_cast<int>(op.value);
        if (row && row->name) return strFormat("%d <%s>", n, row->name);
        return strFormat("%d", n);
      }
      case OperandKind::Desc:
      case OperandKind::OptDesc: return "desc " + descText(static_cast<uint32_t>(op.value));
      case OperandKind::Str:
      case OperandKind::Cstr: return quoted(op.text);
    }
    return "?";
  }

 public:
  std::vector<ListedLine> functionLines(const DecodedFunction& f) {
    std::vector<ListedLine> lines;
    out_.lines = &lines;
    function(f);
    out_.lines = nullptr;
    return lines;
  }

 private:
  void function(const DecodedFunction& f) {
    const FunctionHeader& h = f.header;
    out_.blank();
    out_.line("function %s at 0x%04x: %u bytes", functionName(f.offset).c_str(), f.offset,
              h.recordLength);
    out_.line("  argDescriptor %s, localWords %u, argWords %u", descText(h.argDescriptor).c_str(),
              h.localWords, h.argWords);
    // Labels: every branch and case target, numbered in code order.
    std::set<uint32_t> targets;
    for (const DecodedInstruction& ins : f.code)
      for (const DecodedOperand& op : ins.operands)
        if (op.kind == OperandKind::Disp) targets.insert(static_cast<uint32_t>(op.value));
    for (const auto& [at, sw] : f.switches) {
      targets.insert(sw.defaultTarget);
      for (const SwitchCase& sc : sw.cases) targets.insert(sc.target);
    }
    std::map<uint32_t, int> labels;
    int next = 1;
    for (uint32_t t : targets) labels[t] = next++;

    const uint8_t* base = m_.bytes.data() + m_.header.codeOffset;
    for (const DecodedInstruction& ins : f.code) {
      auto lab = labels.find(ins.offset);
      if (lab != labels.end()) out_.line("L%d:", lab->second);
      std::string ops;
      for (const DecodedOperand& op : ins.operands) {
        if (!ops.empty()) ops += ", ";
        ops += operandText(ins, op, labels);
      }
      std::string bytes;
      if (opt_.bytes) {
        // Up to 8 bytes; a longer instruction shows 7 and "..".
        uint32_t shown = ins.length <= 8 ? ins.length : 7;
        for (uint32_t i = 0; i < shown; i++) bytes += strFormat("%02x ", base[ins.offset + i]);
        if (shown < ins.length) bytes += ".. ";
        bytes.resize(std::max<size_t>(bytes.size(), 26), ' ');
      }
      std::string text = strFormat("  %04x  %s%-13s %s", ins.offset, bytes.c_str(), ins.info->name,
                                   ops.c_str());
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out_.at = ins.offset;
      out_.line("%s", text.c_str());
      out_.at = -1;
      auto sw = f.switches.find(ins.offset);
      if (sw != f.switches.end()) switchTable(sw->second, labels);
    }
    auto lab = labels.find(f.offset + h.recordLength);
    if (lab != labels.end()) out_.line("L%d:", lab->second);
  }

  // labels must come from the same function: at() throws for a missing target, and function() has
  // entered the default and case targets beforehand.
  void switchTable(const DecodedSwitch& sw, const std::map<uint32_t, int>& labels) {
    std::string pad(8, ' ');
    out_.line("%s%s table %s at data 0x%04x, %u bytes, min %d, max %d, default L%d", pad.c_str(),
              sw.dense ? "dense" : "sparse", symName(sw.symbol).c_str(), sw.tableAt, sw.tableSize,
              sw.min, sw.max, labels.at(sw.defaultTarget));
    for (const SwitchCase& sc : sw.cases)
      out_.line("%s  case %d: L%d", pad.c_str(), sc.value, labels.at(sc.target));
  }

  void code() {
    out_.blank();
    out_.line("code: %s, %s", plural(m_.functions.size(), "function", "functions").c_str(),
              plural(m_.header.codeSize, "byte", "bytes").c_str());
    for (const DecodedFunction& f : m_.functions) function(f);
  }

  // ---- data ----

  void hexLines(uint32_t from, uint32_t to, const char* indent) {
    // Prints the half-open range from..to, so an empty range prints nothing. Rows count from the
    // start of the range, not from multiples of 16: 0x0a to 0x1e gives a row of 16 bytes at 0x0a
    // and one of 4 at 0x1a.
    const uint8_t* image = m_.dataImage();
    for (uint32_t at = from; at < to; at += 16) {
      uint32_t end = std::min(to, at + 16);
      std::string hex, ascii;
      for (uint32_t i = at; i < end; i++) {
        hex += strFormat("%02x ", image[i]);
        ascii += image[i] >= 32 && image[i] < 127 ? static_cast<char>(image[i]) : '.';
      }
      // 16 bytes at three characters each make 48; padding a short last row to that keeps the text
      // column aligned.
      hex.resize(48, ' ');
      out_.line("%s%04x  %s|%s|", indent, at, hex.c_str(), ascii.c_str());
    }
  }

  void data() {
    const ObjectHeader& h = m_.header;
    out_.blank();
    out_.line("data: %s initialized, %s uninitialized",
              plural(h.initDataSize, "byte", "bytes").c_str(),
              plural(m_.uninitSize(), "byte", "bytes").c_str());
    // Initialized symbols by address; the bytes between them are listed
    // under the symbol before (padding) or alone.
    std::multimap<uint32_t, int> init, uninit;
    for (size_t i = 0; i < m_.symbols.size(); i++) {
      const SymbolRecord& s = m_.symbols[i];
      if (!(s.flags & kSymDefined)) continue;
      uint32_t storage = s.flags & kSymStorageMask;
      if (storage == kSymStorageInit && s.address < h.initDataSize)
        init.emplace(s.address, static_cast<int>(i));
      else if (storage == kSymStorageUninit)
        uninit.emplace(s.address, static_cast<int>(i));
    }
    uint32_t at = 0;
    auto it = init.begin();
    // Bytes before the first symbol have no owner. With no initialized symbols at all, this prints
    // the whole image and the loop below does not run.
    if (it == init.end() || it->first > 0) {
      uint32_t end = it == init.end() ? h.initDataSize : it->first;
      if (end > 0) {
        out_.line("  (no symbol):");
        hexLines(0, end, "    ");
      }
      at = end;
    }
    while (it != init.end()) {
      uint32_t start = it->first;
      uint64_t size = 0;
      std::string names;
      // Symbols at the same address share one heading, and the largest of their sizes decides how
      // many bytes belong to them.
      while (it != init.end() && it->first == start) {
        if (!names.empty()) names += ", ";
        names += symName(it->second);
        size = std::max<uint64_t>(size, m_.symbols[static_cast<size_t>(it->second)].size);
        ++it;
      }
      uint32_t next = it == init.end() ? h.initDataSize : it->first;
      // The sum is made in 64 bits so a large size cannot wrap, then clipped at the next symbol.
      // With start 0x10, size 5 and next 0x18, the symbol gets 0x10-0x14 and the padding is
      // 0x15-0x17.
      uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(next, start + size));
      out_.line("  %s:", names.c_str());
      hexLines(start, end, "    ");
      if (end < next) {
        out_.line("  (padding):");
        hexLines(end, next, "    ");
      }
      at = next;
    }
    (void)at;
    if (!uninit.empty()) {
      out_.line("  uninitialized:");
      for (const auto& [address, index] : uninit)
        out_.line("    %04x  %s (%s)", address, symName(index).c_str(),
                  plural(m_.symbols[static_cast<size_t>(index)].size, "byte", "bytes").c_str());
    }
  }

  // ---- tables ----

  void symbols() {
    out_.blank();
    out_.line("symbols: %s", plural(m_.symbols.size(), "record", "records").c_str());
    // symbols, symbolNames, codeChain and dataChain are parallel: index i means the same symbol in
    // all four.
    for (size_t i = 0; i < m_.symbols.size(); i++) {
      const SymbolRecord& s = m_.symbols[i];
      out_.line("  [%zu] %s: flags 0x%02x <%s>, address 0x%04x, size %u, align %u", i,
                m_.symbolNames[i].c_str(), s.flags, flagNames(s.flags).c_str(), s.address, s.size,
                s.align);
      if (!m_.codeChain[i].empty()) {
        std::string slots;
        for (uint32_t slot : m_.codeChain[i]) {
          auto in = m_.crefSlots.find(slot);
          slots += strFormat(" 0x%04x", slot);
          // A code slot found in crefSlots also names the function around it; one that is not
          // found shows its offset alone.
          if (in != m_.crefSlots.end()) {
            uint32_t fn = functionAt(in->second);
            slots += " (" + functionName(fn) + ")";
          }
        }
        out_.line("      code slots:%s", slots.c_str());
      }
      if (!m_.dataChain[i].empty()) {
        std::string entries;
        for (uint32_t e : m_.dataChain[i])
          entries += strFormat(" [%u] slot 0x%04x", e, m_.relocs[e].slot);
        out_.line("      relocations:%s", entries.c_str());
      }
    }
  }

  // Takes the last function starting at or before the offset, so the list must be in ascending
  // order. With functions at 0, 0x40 and 0x90, offset 0x75 gives 0x40. If none qualifies the
  // result is 0.
  uint32_t functionAt(uint32_t codeOffset) const {
    uint32_t fn = 0;
    for (const DecodedFunction& f : m_.functions)
      if (f.offset <= codeOffset) fn = f.offset;
    return fn;
  }

  void strings() {
    out_.blank();
    out_.line("strings: %s", plural(m_.header.stringSize, "byte", "bytes").c_str());
    for (const auto& [offset, text] : m_.strings) out_.line("  %04x  %s", offset, quoted(text).c_str());
  }

  void commands() {
    out_.blank();
    out_.line("commands: %s", plural(m_.commands.size(), "entry", "entries").c_str());
    for (const CommandEntry& e : m_.commands)
      out_.line("  %u -> %s (0x%04x)", e.commandNumber, functionName(e.function).c_str(), e.function);
  }

  void relocs() {
    out_.blank();
    out_.line("relocations: %s", plural(m_.relocs.size(), "entry", "entries").c_str());
    for (size_t i = 0; i < m_.relocs.size(); i++) {
      const DataReloc& r = m_.relocs[i];
      ByteReader image(m_.dataImage(), m_.header.initDataSize);
      // The addend is not part of the relocation record; it is read as a signed value from the
      // data image, at the slot being relocated.
      int32_t addend = image.s32(r.slot);
      out_.line("  [%zu] slot 0x%04x -> %s + %d, previous %d", i, r.slot,
                symName(m_.relocSymbol[i]).c_str(), addend, r.previous);
    }
  }

  void classTable() {
    const ObjectHeader& h = m_.header;
    out_.blank();
    if (h.classTableSize == 0) {
      out_.line("class table: none");
      return;
    }
    out_.line("class table: at %u", h.classTableOffset);
    if (m_.hasSelector)
      out_.line("  selector-list entry at %u: data offset %u", m_.selectorAt, m_.selectorValue);
    static const char* const names[kClassTableWords] = {
        "tag", "selectorOffset", "selectorSize", "classListOffset", "classListSize", "word5", "word6"};
    // names and classWords are matched by position. If kClassTableWords grew without new names,
    // the extra entries would be null pointers passed to %s.
    for (int i = 0; i < kClassTableWords; i++) out_.line("  %-15s %u", names[i], m_.classWords[i]);
  }

  // ---- debug block ----

  // Looked up through an index built on first use: a debug block with many
  // names would otherwise be listed in quadratic time.
  std::string debugString(uint32_t offset) {
    // The index stores pointers into the module's own strings, valid because the module is held by
    // const reference. Only the exact start of a string matches; other offsets print as "?" and
    // the number.
    if (debugStringIndex_.empty())
      for (const auto& [at, text] : m_.debug.strings) debugStringIndex_.emplace(at, &text);
    auto it = debugStringIndex_.find(offset);
    if (it != debugStringIndex_.end()) return quoted(*it->second);
    return strFormat("?%u", offset);
  }

  void debug() {
    const DebugBlock& d = m_.debug;
    out_.blank();
    if (!d.present) {
      out_.line("debug: none");
      return;
    }
    out_.line("debug: %s at %u, lineCount %u", plural(m_.header.debugSize, "byte", "bytes").c_str(),
              m_.header.debugOffset, d.lineCount);
    for (int t = 0; t < kDebugTableCount; t++)
      out_.line("  %-8s offset %u, size %u", kDebugTableNames[t], d.tableOffset[t], d.tableSize[t]);
    // Reads positions relative to the start of the debug block, the same base that tableOffset
    // uses.
    ByteReader r(d.bytes.data(), d.bytes.size());
    out_.line("  strings:");
    for (const auto& [offset, text] : d.strings) out_.line("    %04x  %s", offset, quoted(text).c_str());
    records(DBG_TYPES, [&](uint32_t i, uint32_t at) {
      uint32_t tag = r.u32(at);
      int code = r.u16(at + 4);
      std::string ref;
      // The field at offset 8 depends on the type code: an element type for pointers, a first
      // member for struct and union with 0xFFFF for none, and a plain number otherwise.
      if (code == 14 || code == 15)
        ref = "element " + typeIndexText(r.u16(at + 8));
      else if (code == 18 || code == 19)
        ref = r.u16(at + 8) == 0xFFFF ? "no members" : strFormat("first member #%u", r.u16(at + 8));
      else
        ref = strFormat("ref %d", r.s32(at + 8));
      out_.line("    [%u] %s, tag %s, %s, count %d, size %u", i, typeCodeText(code).c_str(),
                tag == 0xFFFF ? "-" : debugString(tag).c_str(), ref.c_str(), r.s32(at + 12),
                r.u32(at + 16));
    });
    records(DBG_MEMBERS, [&](uint32_t i, uint32_t at) {
      uint16_t nextMember = r.u16(at);
      // An unnamed member is marked by -1 over the full 32 bits, while the end of the member chain
      // is 0xFFFF in a 16-bit field, so the two tests differ.
      int32_t name = r.s32(at + 4);
      out_.line("    [%u] %s, offset %u, type %s, next %s", i,
                name == -1 ? "(unnamed)" : debugString(static_cast<uint32_t>(name)).c_str(),
                r.u32(at + 8), typeIndexText(r.u16(at + 12)).c_str(),
                nextMember == 0xFFFF ? "-" : strFormat("#%u", nextMember).c_str());
    });
    records(DBG_SYMBOLS, [&](uint32_t i, uint32_t at) {
      uint32_t flags = r.u32(at + 4);
      out_.line("    [%u] %s: flags 0x%02x <%s>, address %d, type %s", i,
                debugString(r.u32(at)).c_str(), flags, flagNames(flags).c_str(), r.s32(at + 8),
                typeIndexText(r.u16(at + 12)).c_str());
    });
    records(DBG_SCOPES, [&](uint32_t i, uint32_t at) {
      // Scopes without a name, printed as "(block)", hold 0xFFFF in this 32-bit field, not -1 as
      // members do.
      uint32_t name = r.u32(at);
      out_.line("    [%u] %s: flags 0x%02x, lines %d-%d, code 0x%04x-0x%04x, symbols %u-%u", i,
                name == 0xFFFF ? "(block)" : debugString(name).c_str(), r.u32(at + 4),
                r.s32(at + 8), r.s32(at + 12), r.u32(at + 16), r.u32(at + 20), r.u16(at + 24),
                r.u16(at + 26));
    });
    records(DBG_LINES, [&](uint32_t, uint32_t at) {
      out_.line("    %04x  line %d", r.u32(at), r.s32(at + 4));
    });
  }

  // Prints the table heading and calls each(index, position) per fixed-size record. A 40-byte
  // table of 20-byte records gives indexes 0 and 1, at the table offset plus 0 and plus 20. An
  // empty table prints only its heading.
  template <class F>
  void records(int table, F each) {
    const DebugBlock& d = m_.debug;
    uint32_t size = kDebugRecordSize[table];
    out_.line("  %s:", kDebugTableNames[table]);
    for (uint32_t i = 0; i * size < d.tableSize[table]; i++) each(i, d.tableOffset[table] + i * size);
  }

  const ObjectModuleView& m_;
  const DumpOptions& opt_;
  Out out_;
  std::map<uint32_t, const std::string*> debugStringIndex_;
};

}  // namespace

// The Dumper is a temporary that refers to m and opt only during this call; the returned string is
// independent of both.
std::string dumpModule(const ObjectModuleView& m, const std::string& fileName,
                       const DumpOptions& opt) {
  return Dumper(m, opt).run(fileName);
}

std::vector<ListedLine> listFunction(const ObjectModuleView& m, const DecodedFunction& f, const DumpOptions& opt) {
  return Dumper(m, opt).functionLines(f);
}
