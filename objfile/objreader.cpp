// Checked decoding of an object module.
#include "objfile/objreader.h"

#include <set>

#include "support/strfmt.h"

namespace {

using std::size_t;

// Decodes the raw bytes of a module into an ObjectModuleView, stopping at the first check that
// fails. The stages run in a fixed order because later ones lean on earlier ones: layout() proves
// the section ranges that the table decoders index, symbolTable() supplies the symbols that code()
// looks up, and code() collects the instruction starts and reference slots that codeChains(),
// switches() and commands() test against. switches() also needs the slot owners found by
// codeChains(). The stages share the view, the error text, the running section position and the
// per-function sets of instruction offsets.
class ModuleReader {
 public:
  // r_ takes the buffer's address and size here, so m.bytes must already be filled and must not be
  // resized while the reader is in use.
  ModuleReader(ObjectModuleView& m, std::string& err) : m_(m), err_(err), r_(m.bytes.data(), m.bytes.size()) {}

  // A failing stage leaves the results of the earlier stages in the view, so its contents mean
  // something complete only when this returns true.
  bool run() {
    return header() && layout() && stringTable() && symbolTable() && code() && codeChains() &&
           relocations() && switches() && commands() && classTable() && debugBlock();
  }

 private:
  // Returning false lets a stage record its reason and stop the chain in run() with one return
  // statement.
  bool fail(std::string msg) {
    err_ = std::move(msg);
    return false;
  }

  bool header() {
    // This test comes first because the header decoding and the signature comparison below read
    // fixed positions without a check of their own.
    if (m_.bytes.size() < kObjHeaderSize)
      return fail(strFormat("truncated header: %zu bytes, a module has at least %u", m_.bytes.size(),
                            kObjHeaderSize));
    decodeObjectHeader(r_, m_.header);
    if (std::memcmp(m_.bytes.data(), kObjSignature, 4) != 0)
      return fail("not an object module: the signature is not \"tnom\"");
    // objFinish writes the header carrying this bit last, so a module whose writing stopped early
    // is told apart from a finished one.
    if (!(m_.header.moduleFlags & kModuleComplete))
      return fail("incomplete module: bit 0 of moduleFlags is clear");
    return true;
  }

  // One section in the fixed order: it starts where the previous one ended.
  bool section(const char* offName, uint32_t offset, const char* sizeName, uint32_t size) {
    // An empty section must still carry the right offset. With a 112-byte header and codeSize 40,
    // codeOffset must be 112 and dataOffset must be 152, even when initDataSize is 0.
    if (offset != pos_)
      return fail(strFormat("%s is %u, expected %llu (sections follow each other without gaps)",
                            offName, offset, static_cast<unsigned long long>(pos_)));
    // The sum is taken in 64 bits: offset 112 with size 0xFFFFFFF0 would wrap to 96 in 32 bits and
    // pass.
    if (uint64_t{offset} + size > m_.bytes.size())
      return fail(strFormat("%s %u at offset %u runs past the end of the file (%zu bytes)", sizeName,
                            size, offset, m_.bytes.size()));
    pos_ = uint64_t{offset} + size;
    return true;
  }

  // An empty table passes, since 0 is a multiple of any record size; record itself must not be 0.
  bool multiple(const char* name, uint32_t size, uint32_t record) {
    if (size % record)
      return fail(strFormat("%s %u is not a multiple of %u", name, size, record));
    return true;
  }

  bool layout() {
    const ObjectHeader& h = m_.header;
    pos_ = kObjHeaderSize;
    if (!section("codeOffset", h.codeOffset, "codeSize", h.codeSize) ||
        !section("dataOffset", h.dataOffset, "initDataSize", h.initDataSize) ||
        !section("symbolOffset", h.symbolOffset, "symbolSize", h.symbolSize) ||
        !section("stringOffset", h.stringOffset, "stringSize", h.stringSize) ||
        !section("commandOffset", h.commandOffset, "commandSize", h.commandSize) ||
        !section("relocOffset", h.relocOffset, "relocSize", h.relocSize))
      return false;
    // Whole records are required here because the decoders get their entry counts by dividing
    // these sizes, which would silently drop a partial record.
    if (!multiple("symbolSize", h.symbolSize, kSymbolRecordSize) ||
        !multiple("commandSize", h.commandSize, kCommandEntrySize) ||
        !multiple("relocSize", h.relocSize, kDataRelocSize))
      return false;
    // dataSize covers the initialized and the uninitialized data together. symbolTable() and
    // uninitSize() subtract the two values as unsigned numbers and depend on this order.
    if (h.dataSize < h.initDataSize)
      return fail(strFormat("dataSize %u is below initDataSize %u", h.dataSize, h.initDataSize));
    // The class table is optional, and a size of 0 means it is absent; its offset must then be 0
    // as well.
    if (h.classTableSize != 0) {
      if (h.classTableSize != kClassTableSize)
        return fail(strFormat("classTableSize is %u, expected 0 or %u", h.classTableSize,
                              kClassTableSize));
      // An optional selector-list word comes first.
      if (h.classTableOffset == pos_ + 4) {
        // Only the position reveals the word: if the previous section ends at 500 and the table
        // claims offset 504, the word is at 500. classTable() later compares this finding with the
        // table's own entries.
        m_.hasSelector = true;
        m_.selectorAt = static_cast<uint32_t>(pos_);
        pos_ += 4;
      }
      // This check also covers the selector word, which lies directly before the table and so
      // inside the file once the table does.
      if (!section("classTableOffset", h.classTableOffset, "classTableSize", h.classTableSize))
        return false;
    } else if (h.classTableOffset != 0) {
      return fail(strFormat("classTableOffset is %u with classTableSize 0", h.classTableOffset));
    }
    // Either field being nonzero brings the block under the section check, so a debugOffset with
    // size 0 still has to equal the current position.
    if (h.debugSize != 0 || h.debugOffset != 0) {
      if (!section("debugOffset", h.debugOffset, "debugSize", h.debugSize)) return false;
    }
    // pos_ cannot exceed the file size at this point, because section() checked the last end, so
    // the subtraction in the message does not wrap.
    if (pos_ != m_.bytes.size())
      return fail(strFormat("%llu byte(s) follow the last section",
                            static_cast<unsigned long long>(m_.bytes.size() - pos_)));
    return true;
  }

  // NUL-terminated texts back to back; returns false when the last lacks
  // its NUL.
  static bool splitStrings(const uint8_t* p, uint32_t size,
                           std::vector<std::pair<uint32_t, std::string>>& out) {
    // start is the offset of the text being scanned. The bytes "a", NUL, "bc", NUL give the pairs
    // (0, "a") and (2, "bc"), and two NULs in a row give an empty text.
    uint32_t start = 0;
    for (uint32_t i = 0; i < size; i++) {
      if (p[i] == 0) {
        out.emplace_back(start, std::string(reinterpret_cast<const char*>(p + start), i - start));
        start = i + 1;
      }
    }
    // After a final NUL start has moved to size. An empty table passes too, as both are 0.
    return start == size;
  }

  bool stringTable() {
    const ObjectHeader& h = m_.header;
    // The stored offsets count from the start of the table, as the nameOffset of a symbol does.
    if (!splitStrings(m_.bytes.data() + h.stringOffset, h.stringSize, m_.strings))
      return fail("the string table does not end with a NUL");
    return true;
  }

  bool symbolTable() {
    const ObjectHeader& h = m_.header;
    uint32_t count = h.symbolSize / kSymbolRecordSize;
    // The reader is narrowed to the string table so that a name cannot run on into the section
    // that follows it.
    ByteReader strings = r_.sub(h.stringOffset, h.stringSize);
    for (uint32_t i = 0; i < count; i++) {
      SymbolRecord s = decodeSymbolRecord(r_, h.symbolOffset + size_t{i} * kSymbolRecordSize);
      std::string name;
      if (!strings.cstr(s.nameOffset, name))
        return fail(strFormat("symbol %u: nameOffset %u is outside the string table", i,
                              s.nameOffset));
      // symbols and symbolNames grow together, so one index serves both, as well as the two chain
      // tables sized below.
      m_.symbols.push_back(s);
      m_.symbolNames.push_back(std::move(name));
    }
    // Defined variables lie in the initialized data or the uninitialized
    // area, as their storage code says.
    uint64_t area = h.dataSize - h.initDataSize;
    for (uint32_t i = 0; i < count; i++) {
      const SymbolRecord& s = m_.symbols[i];
      // The address and size of an undefined symbol are not held against the data areas.
      if (!(s.flags & kSymDefined)) continue;
      uint32_t storage = s.flags & kSymStorageMask;
      // Ending exactly at the limit is allowed: with an area of 16 bytes, 4 bytes at 12 pass and 4
      // bytes at 13 do not. The 64-bit sum keeps a huge address from wrapping.
      if (storage == kSymStorageUninit && uint64_t{s.address} + s.size > area)
        return fail(strFormat("symbol %s: %u bytes at %u lie outside the uninitialized area "
                              "(%llu bytes)",
                              m_.symbolNames[i].c_str(), s.size, s.address,
                              static_cast<unsigned long long>(area)));
      if (storage == kSymStorageInit && uint64_t{s.address} + s.size > h.initDataSize)
        return fail(strFormat("symbol %s: %u bytes at %u lie outside the initialized data "
                              "(%u bytes)",
                              m_.symbolNames[i].c_str(), s.size, s.address, h.initDataSize));
    }
    // A symbol without references keeps an empty list, so both tables can be indexed with a symbol
    // number.
    m_.codeChain.resize(count);
    m_.dataChain.resize(count);
    return true;
  }

  // Walks the operands in the order given by the opcode table, with `at` as the module code offset
  // and `q` as the matching byte. It does no bounds check, so the instruction must already have
  // been measured by instructionLength().
  bool decodeOperands(DecodedInstruction& ins, const uint8_t* p) {
    uint32_t at = ins.offset + 1;
    // Remembers the latest builtin number, because a trailing OptDesc operand exists for one
    // particular builtin.
    int lastBnum = -1;
    for (int k = 0; k < ins.info->operandCount; k++) {
      DecodedOperand op;
      op.kind = ins.info->operands[k];
      op.at = at;
      const uint8_t* q = p + (at - ins.offset);
      uint32_t width = 0;
      switch (op.kind) {
        case OperandKind::S8: op.value = static_cast<int8_t>(q[0]); width = 1; break;
        case OperandKind::U8:
        case OperandKind::Words: op.value = q[0]; width = 1; break;
        case OperandKind::S16: op.value = static_cast<int16_t>(getLe16(q)); width = 2; break;
        case OperandKind::U16:
        case OperandKind::Bnum: op.value = getLe16(q); width = 2; break;
        case OperandKind::Disp:
          // A displacement counts from the end of its two bytes. One stored at 0x20 with the value
          // -6 leads to 0x20 + 2 - 6 = 0x1C.
          op.value = int64_t{at} + 2 + static_cast<int16_t>(getLe16(q));
          width = 2;
          break;
        case OperandKind::W32:
        case OperandKind::W32OrCref:
        case OperandKind::Cref: op.value = static_cast<int32_t>(getLe32(q)); width = 4; break;
        case OperandKind::Desc: op.value = getLe32(q); width = 4; break;
        case OperandKind::Dbl: {
          ByteReader d(q, 8);
          op.dbl = d.f64(0);
          width = 8;
          break;
        }
        case OperandKind::Str: {
          // The text has a 16-bit length in front and may contain NULs, so it is copied by count,
          // whereas a Cstr below is copied up to its NUL.
          uint32_t n = getLe16(q);
          op.text.assign(reinterpret_cast<const char*>(q + 2), n);
          op.value = n;
          width = 2 + n;
          break;
        }
        case OperandKind::Cstr: {
          op.text.assign(reinterpret_cast<const char*>(q));
          width = static_cast<uint32_t>(op.text.size()) + 1;
          break;
        }
        case OperandKind::OptDesc:
          // The continue skips the rest of the loop body: an absent descriptor takes no bytes and
          // leaves no entry. A present one is stored as a plain Desc.
          if (lastBnum != kBuiltinWithDescriptor) continue;
          op.kind = OperandKind::Desc;
          op.value = getLe32(q);
          width = 4;
          break;
      }
      if (op.kind == OperandKind::Bnum) lastBnum = static_cast<int>(op.value);
      at += width;
      ins.operands.push_back(std::move(op));
    }
    return at == ins.offset + ins.length;
  }

  bool code() {
    const ObjectHeader& h = m_.header;
    const uint8_t* base = m_.bytes.data() + h.codeOffset;
    uint32_t off = 0;
    while (off < h.codeSize) {
      uint32_t left = h.codeSize - off;
      // The record header is decoded next, so the bytes left must hold at least that much.
      if (left < kFuncHeaderSize)
        return fail(strFormat("function record at 0x%04x: %u bytes left, a header takes %u", off,
                              left, kFuncHeaderSize));
      DecodedFunction f;
      f.offset = off;
      f.header = decodeFunctionHeader(r_, h.codeOffset + size_t{off});
      uint32_t len = f.header.recordLength;
      // The lower bound keeps the loop moving forward, since a length of 0 would read the same
      // record again. A record may consist of its header alone.
      if (len < kFuncHeaderSize || len > left)
        return fail(strFormat("function record at 0x%04x: recordLength %u does not fit the code "
                              "section (%u bytes left)",
                              off, len, left));
      std::set<uint32_t> starts;
      uint32_t at = off + kFuncHeaderSize;
      while (at < off + len) {
        size_t n = instructionLength(base + at, off + len - at);
        // A length of 0 stands for two failures, told apart by looking up the opcode: it is
        // unknown, or its operands do not fit into the rest of the record.
        if (n == 0) {
          if (!opInfo(base[at]))
            return fail(strFormat("function at 0x%04x: unknown instruction %u at 0x%04x", off,
                                  base[at], at));
          return fail(strFormat("function at 0x%04x: instruction %s at 0x%04x runs past the end "
                                "of its record",
                                off, opInfo(base[at])->name, at));
        }
        DecodedInstruction ins{at, static_cast<uint32_t>(n), opInfo(base[at]), {}};
        decodeOperands(ins, base + at);
        starts.insert(at);
        f.code.push_back(std::move(ins));
        at += static_cast<uint32_t>(n);
      }
      // The offset just past the last instruction counts as a valid target, so a branch to the end
      // of the function is accepted.
      starts.insert(off + len);
      // Branches are checked in a second pass because a forward branch names an instruction that
      // was not yet decoded when the branch was read.
      for (const DecodedInstruction& ins : f.code)
        for (const DecodedOperand& op : ins.operands) {
          if (op.kind == OperandKind::Disp && !starts.count(static_cast<uint32_t>(op.value)))
            return fail(strFormat("function at 0x%04x: %s at 0x%04x branches to 0x%04llx, which "
                                  "is not an instruction of the function",
                                  off, ins.info->name, ins.offset,
                                  static_cast<unsigned long long>(op.value & 0xFFFFFFFF)));
          // The slot is keyed by the operand's offset, not the instruction's, because chain links
          // point at the operand.
          if (op.kind == OperandKind::Cref || op.kind == OperandKind::W32OrCref)
            m_.crefSlots[op.at] = ins.offset;
        }
      // The key doubles as the list of record starts that isFunction() consults, so even a
      // function without instructions gets an entry.
      starts_[off] = std::move(starts);
      f.symbol = m_.functionSymbol(off);
      m_.functions.push_back(std::move(f));
      off += len;
    }
    // An entryPoint of -1 means the module has none. The test waits until the whole section is
    // decoded because the entry may be in any record.
    if (h.entryPoint != -1 && !isFunction(static_cast<uint32_t>(h.entryPoint)))
      return fail(strFormat("entryPoint 0x%x is not the start of a function record",
                            static_cast<uint32_t>(h.entryPoint)));
    return true;
  }

  bool isFunction(uint32_t offset) const { return starts_.count(offset) != 0; }

  // A symbol's references form a list threaded through the code itself: the record holds the
  // newest slot, and the four bytes at a slot hold the next one. A head of 0x40, with 0x18 stored
  // at 0x40 and -1 at 0x18, gives the slots 0x40 and 0x18.
  bool codeChains() {
    const uint8_t* base = m_.bytes.data() + m_.header.codeOffset;
    for (size_t i = 0; i < m_.symbols.size(); i++) {
      int32_t link = m_.symbols[i].codeChain;
      while (link != -1) {
        uint32_t slot = static_cast<uint32_t>(link);
        // Membership also proves that the four bytes read below lie inside the code, since the
        // slots were collected from decoded operands.
        if (!m_.crefSlots.count(slot))
          return fail(strFormat("code chain of %s: 0x%x is not a reference slot",
                                m_.symbolNames[i].c_str(), slot));
        // slotSymbol serves as the visited set, so this one test catches a chain that loops and
        // two chains that meet, and it guarantees that the walk ends.
        if (m_.slotSymbol.count(slot))
          return fail(strFormat("code chain of %s: slot 0x%04x is already on a chain",
                                m_.symbolNames[i].c_str(), slot));
        m_.slotSymbol[slot] = static_cast<int>(i);
        m_.codeChain[i].push_back(slot);
        link = static_cast<int32_t>(getLe32(base + slot));
      }
    }
    return true;
  }

  bool relocations() {
    const ObjectHeader& h = m_.header;
    uint32_t count = h.relocSize / kDataRelocSize;
    for (uint32_t i = 0; i < count; i++) {
      size_t at = h.relocOffset + size_t{i} * kDataRelocSize;
      DataReloc e{r_.u32(at), r_.s32(at + 4)};
      if (uint64_t{e.slot} + 4 > h.initDataSize)
        return fail(strFormat("relocation %u: slot 0x%x lies outside the initialized data", i,
                              e.slot));
      m_.relocs.push_back(e);
    }
    // An entry that no chain reaches keeps -1 and is accepted.
    m_.relocSymbol.assign(count, -1);
    for (size_t i = 0; i < m_.symbols.size(); i++) {
      int32_t link = m_.symbols[i].dataChain;
      while (link != -1) {
        uint32_t entry = static_cast<uint32_t>(link);
        // Links are byte offsets into the table, not indexes: with 8-byte entries, link 24 is
        // entry 3. A negative link other than -1 turns into a large unsigned value and fails the
        // range test.
        if (entry % kDataRelocSize || entry >= h.relocSize)
          return fail(strFormat("data chain of %s: %d is not a relocation entry",
                                m_.symbolNames[i].c_str(), link));
        uint32_t index = entry / kDataRelocSize;
        if (m_.relocSymbol[index] != -1)
          return fail(strFormat("data chain of %s: relocation %u is already on a chain",
                                m_.symbolNames[i].c_str(), index));
        m_.relocSymbol[index] = static_cast<int>(i);
        m_.dataChain[i].push_back(index);
        link = m_.relocs[index].previous;
      }
    }
    return true;
  }

  bool caseTarget(const DecodedFunction& f, uint32_t operandAt, uint32_t offset, uint32_t& target) {
    // Case offsets count from the first byte of the switch operand, unlike branch displacements.
    // With the operand at 0x31, offset 0x20 leads to 0x51.
    target = operandAt + offset;
    if (!starts_[f.offset].count(target))
      return fail(strFormat("switch at 0x%04x: case offset %u lands at 0x%04x, which is not an "
                            "instruction of the function",
                            operandAt - 1, offset, target));
    return true;
  }

  bool switches() {
    const uint8_t* image = m_.dataImage();
    uint32_t imageSize = m_.header.initDataSize;
    for (DecodedFunction& f : m_.functions)
      for (const DecodedInstruction& ins : f.code) {
        if (!(ins.info->flags & OPF_SWITCH)) continue;
        uint32_t operandAt = ins.operands[0].at;
        // The operand holds a chain link, not a table address, so the table is found through the
        // symbol whose chain owns the slot.
        auto found = m_.slotSymbol.find(operandAt);
        if (found == m_.slotSymbol.end())
          return fail(strFormat("switch at 0x%04x: its table slot is on no symbol's chain",
                                ins.offset));
        DecodedSwitch sw;
        sw.dense = ins.info->number == OP_SWITCH_DENSE;
        sw.symbol = found->second;
        const SymbolRecord& s = m_.symbols[static_cast<size_t>(sw.symbol)];
        // In another storage class the symbol's address would not be an offset into the data
        // image.
        if ((s.flags & kSymStorageMask) != kSymStorageInit)
          return fail(strFormat("switch at 0x%04x: table %s has no initialized data", ins.offset,
                                m_.symbolNames[static_cast<size_t>(sw.symbol)].c_str()));
        sw.tableAt = s.address;
        ByteReader t(image, imageSize);
        // The fixed part is checked before its fields are read; the full size depends on the count
        // or the range found there and is checked further down.
        if (!t.has(sw.tableAt, kSparseHeaderSize))
          return fail(strFormat("switch at 0x%04x: table at 0x%x lies outside the data", ins.offset,
                                sw.tableAt));
        sw.min = t.s32(sw.tableAt + kSwitchMinAt);
        sw.max = t.s32(sw.tableAt + kSwitchMaxAt);
        if (!caseTarget(f, operandAt, t.u16(sw.tableAt + kSwitchDefaultAt), sw.defaultTarget))
          return false;
        uint64_t count, size;
        if (sw.dense) {
          if (sw.max < sw.min)
            return fail(strFormat("switch at 0x%04x: dense table with max %d below min %d",
                                  ins.offset, sw.max, sw.min));
          // The 64-bit arithmetic matters for the full range: min -2147483648 and max 2147483647
          // give 4294967296 cases, which 32 bits cannot hold.
          count = static_cast<uint64_t>(int64_t{sw.max} - sw.min) + 1;
          size = denseTableSize(count);
        } else {
          count = t.u16(sw.tableAt + kSparseCountAt);
          size = sparseTableSize(count);
        }
        // This comes before the loop, so a huge count is refused by the size of the data image
        // instead of filling the case list.
        if (!t.has(sw.tableAt, static_cast<size_t>(size)))
          return fail(strFormat("switch at 0x%04x: table of %llu bytes at 0x%x lies outside the "
                                "data",
                                ins.offset, static_cast<unsigned long long>(size), sw.tableAt));
        sw.tableSize = static_cast<uint32_t>(size);
        for (uint64_t k = 0; k < count; k++) {
          SwitchCase sc;
          uint32_t offset;
          if (sw.dense) {
            // A dense table stores no case values: with min 5, entry 2 belongs to the value 7.
            sc.value = static_cast<int32_t>(sw.min + static_cast<int64_t>(k));
            offset = t.u16(sw.tableAt + kDenseEntriesAt + kSwitchOffsetSize * k);
          } else {
            // A sparse table keeps its values first and its offsets after them. With 3 cases of
            // 4-byte values and 2-byte offsets, the offset of case 1 is 12 + 2 = 14 bytes past the
            // first value.
            sc.value = t.s32(sw.tableAt + kSparseValuesAt + kSparseValueSize * k);
            offset = t.u16(sw.tableAt + kSparseValuesAt + kSparseValueSize * count + kSwitchOffsetSize * k);
          }
          if (!caseTarget(f, operandAt, offset, sc.target)) return false;
          sw.cases.push_back(sc);
        }
        f.switches[ins.offset] = std::move(sw);
      }
    return true;
  }

  bool commands() {
    const ObjectHeader& h = m_.header;
    for (uint32_t i = 0; i < h.commandSize / kCommandEntrySize; i++) {
      size_t at = h.commandOffset + size_t{i} * kCommandEntrySize;
      CommandEntry e{r_.u32(at), r_.u32(at + 4)};
      // Several entries may name the same function; repeated command numbers are accepted as well.
      if (!isFunction(e.function))
        return fail(strFormat("command %u: function 0x%x is not the start of a function record",
                              e.commandNumber, e.function));
      m_.commands.push_back(e);
    }
    return true;
  }

  bool classTable() {
    const ObjectHeader& h = m_.header;
    if (h.classTableSize == 0) return true;
    for (int i = 0; i < kClassTableWords; i++) m_.classWords[i] = r_.u32(h.classTableOffset + 4u * i);
    if (m_.hasSelector) m_.selectorValue = r_.u32(m_.selectorAt);
    uint32_t selector = m_.classWords[1], selectorSize = m_.classWords[2];
    // Words 1 and 2 must agree with what layout() found: a size of 4 exactly when the extra word
    // is there, and then its file offset. Without the word, the offset entry is not looked at.
    if (m_.hasSelector != (selectorSize == 4) || (m_.hasSelector && selector != m_.selectorAt))
      return fail("the class table's selector-list entry does not match its position");
    return true;
  }

  bool debugBlock() {
    const ObjectHeader& h = m_.header;
    DebugBlock& d = m_.debug;
    if (h.debugSize == 0) return true;
    if (h.debugSize < kDebugHeaderSize)
      return fail(strFormat("debugSize %u is smaller than the %u-byte debug header", h.debugSize,
                            kDebugHeaderSize));
    d.present = true;
    d.bytes.assign(m_.bytes.begin() + h.debugOffset, m_.bytes.begin() + h.debugOffset + h.debugSize);
    // The tables are read from the block's own copy, so their offsets count from the start of the
    // block and not of the file.
    ByteReader r(d.bytes.data(), d.bytes.size());
    d.lineCount = r.u32(kDebugLineCountAt);
    uint64_t running = kDebugHeaderSize;
    for (int t = 0; t < kDebugTableCount; t++) {
      d.tableOffset[t] = r.u32(debugTableOffsetAt(t));
      d.tableSize[t] = r.u32(debugTableSizeAt(t));
      // A table that was not collected does not move the running position, so the next one must
      // start where the last collected table ended.
      if (d.tableOffset[t] == 0 && d.tableSize[t] == 0) continue;  // not collected
      if (d.tableOffset[t] != running)
        return fail(strFormat("debug %s table at %u, expected %llu (tables follow the header in "
                              "order)",
                              kDebugTableNames[t], d.tableOffset[t],
                              static_cast<unsigned long long>(running)));
      if (running + d.tableSize[t] > h.debugSize)
        return fail(strFormat("debug %s table of %u bytes runs past the debug block",
                              kDebugTableNames[t], d.tableSize[t]));
      // A record size of 0 exempts a table from the whole-record test.
      if (kDebugRecordSize[t] && d.tableSize[t] % kDebugRecordSize[t])
        return fail(strFormat("debug %s table size %u is not a multiple of %u", kDebugTableNames[t],
                              d.tableSize[t], kDebugRecordSize[t]));
      running += d.tableSize[t];
    }
    if (running != h.debugSize)
      return fail(strFormat("debugSize is %u but the debug tables end at %llu", h.debugSize,
                            static_cast<unsigned long long>(running)));
    // If the strings table was not collected, its size is 0 and the split succeeds with no
    // entries.
    if (!splitStrings(d.bytes.data() + d.tableOffset[DBG_STRINGS], d.tableSize[DBG_STRINGS],
                      d.strings))
      return fail("the debug strings table does not end with a NUL");
    return true;
  }

  ObjectModuleView& m_;
  std::string& err_;
  ByteReader r_;
  uint64_t pos_ = 0;
  // Keyed by record offset; each set also holds the offset just past its record.
  std::map<uint32_t, std::set<uint32_t>> starts_;  // per function: instruction offsets
};

}  // namespace

int ObjectModuleView::functionSymbol(uint32_t offset) const {
  for (size_t i = 0; i < symbols.size(); i++) {
    const SymbolRecord& s = symbols[i];
    // The storage code has to match too, because a variable's data offset can equal a function's
    // code offset. The first match in table order wins.
    if (s.address == offset && (s.flags & kSymDefined) && (s.flags & kSymStorageMask) == kSymStorageVmFunction)
      return static_cast<int>(i);
  }
  return -1;
}

bool readObjectModule(std::vector<uint8_t> bytes, ObjectModuleView& out, std::string& error) {
  // Starting from a fresh view keeps results of an earlier call from mixing with the new ones.
  out = ObjectModuleView();
  out.bytes = std::move(bytes);
  ModuleReader reader(out, error);
  return reader.run();
}
