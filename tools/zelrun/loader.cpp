// Loading: checks each module's layout, places code and data in the address
// space, resolves symbols across modules, walks the code and data chains to
// put the real addresses into their slots, and decodes every function once
// so that the interpreter can trust instruction lengths.
//
// A module is untrusted input: every offset, size and chain link is checked
// before it is used, and chains are walked with a visited mark so a cycle
// ends the load instead of hanging it.
#include "tools/zelrun/loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "isa/builtinnum.h"
#include "isa/opcodes.h"
#include "isa/format.h"
#include "support/fileopen.h"
#include "support/strfmt.h"
#include "tools/zelrun/stubs.h"

namespace zelrun {

namespace {

// Limits that keep a corrupt header from asking for absurd amounts of memory.
constexpr uint32_t kCodePadding = 16;

// A symbol as the file records it, together with the address the later passes of loadModules work
// out for it.
struct ModSymbol {
  std::string name;
  SymbolRecord rec;
  uint32_t value = 0;  // VM address (or builtin address) once resolved
};

struct ModInfo {
  std::string path;
  // Points into the caller's input, which must outlive this record.
  const std::vector<uint8_t>* bytes;
  ObjectHeader h;
  std::vector<ModSymbol> syms;
  std::vector<uint32_t> funcIndex;  // code offsets of the function records
  uint32_t firstFunc = 0;
};

// Thrown from any depth of the loading code and caught at the end of loadModules, which turns it
// into the error text.
struct LoadError {
  std::string message;
};

[[noreturn]] void fail(const ModInfo& m, const std::string& what) { throw LoadError{m.path + ": " + what}; }

bool inFile(const ModInfo& m, uint32_t off, uint32_t size) {
  // Comparing with what is left after off avoids a sum that could wrap: 0xFFFFFFF0 + 0x20 is 0x10
  // in 32 bits and would pass.
  return off <= m.bytes->size() && size <= m.bytes->size() - off;
}

void readHeader(ModInfo& m) {
  ByteReader r(m.bytes->data(), m.bytes->size());
  // Must come first: a complete header guarantees that the signature bytes compared next exist.
  if (!decodeObjectHeader(r, m.h)) fail(m, "not an object module (shorter than its header)");
  if (std::memcmp(m.bytes->data(), kObjSignature, 4) != 0) fail(m, "not an object module (bad signature)");
  if (!(m.h.moduleFlags & kModuleComplete)) fail(m, "the module is incomplete (its compilation did not finish)");
  struct Section {
    const char* name;
    uint32_t off, size, unit;
  } sections[] = {
      {"code", m.h.codeOffset, m.h.codeSize, 1},
      {"data", m.h.dataOffset, m.h.initDataSize, 1},
      {"symbol table", m.h.symbolOffset, m.h.symbolSize, kSymbolRecordSize},
      {"string table", m.h.stringOffset, m.h.stringSize, 1},
      {"relocation table", m.h.relocOffset, m.h.relocSize, kDataRelocSize},
  };
  // From here on the code, data, symbol, string and relocation ranges are known to lie in the file
  // and to hold whole entries. The debug block is left out, since damage there does not end the
  // load.
  for (const Section& s : sections) {
    if (!inFile(m, s.off, s.size)) fail(m, strFormat("the %s lies outside the file", s.name));
    if (s.size % s.unit) fail(m, strFormat("the %s has a partial entry", s.name));
  }
  // dataSize covers the initialized part too. Later code subtracts the two to size the
  // uninitialized area, which would wrap if this did not hold.
  if (m.h.dataSize < m.h.initDataSize) fail(m, "the data size is smaller than the initialized data");
  if (m.h.dataSize > kMaxModuleData) fail(m, "the module asks for more data than zelrun supports");
}

void readFunctions(ModInfo& m) {
  ByteReader code(m.bytes->data() + m.h.codeOffset, m.h.codeSize);
  // The records must fill the code section from start to end without gaps, as each one is found
  // from the length of the one before.
  for (uint32_t off = 0; off < m.h.codeSize;) {
    if (!code.has(off, kFuncHeaderSize)) fail(m, strFormat("the function record at code offset %u is cut short", off));
    FunctionHeader fh = decodeFunctionHeader(code, off);
    // A length below the header size, 0 above all, would keep the loop from moving on properly.
    if (fh.recordLength < kFuncHeaderSize || !code.has(off, fh.recordLength))
      fail(m, strFormat("the function record at code offset %u has a bad length", off));
    m.funcIndex.push_back(off);
    off += fh.recordLength;
  }
}

void readSymbols(ModInfo& m) {
  ByteReader all(m.bytes->data(), m.bytes->size());
  // Name offsets count from the start of the string table, and this reader keeps a name from
  // running beyond it.
  ByteReader strings = all.sub(m.h.stringOffset, m.h.stringSize);
  for (uint32_t off = 0; off < m.h.symbolSize; off += kSymbolRecordSize) {
    ModSymbol s;
    s.rec = decodeSymbolRecord(all, m.h.symbolOffset + off);
    if (!strings.cstr(s.rec.nameOffset, s.name)) fail(m, "a symbol's name lies outside the string table");
    m.syms.push_back(std::move(s));
  }
}

// The source name and line table of the debug block, when the block is
// well formed; a module runs the same without them (they only name source
// lines in fault messages), so a damaged block is ignored.
void readDebugLines(const ModInfo& m, Module& vmod) {
  ByteReader all(m.bytes->data(), m.bytes->size());
  ByteReader block = all.sub(m.h.debugOffset, m.h.debugSize);
  // A module without a usable debug block is returned unchanged, with no error.
  if (!block.ok() || block.size() < kDebugHeaderSize) return;
  uint32_t strOff = block.u32(debugTableOffsetAt(DBG_STRINGS)), strSize = block.u32(debugTableSizeAt(DBG_STRINGS));
  uint32_t lineOff = block.u32(debugTableOffsetAt(DBG_LINES)), lineSize = block.u32(debugTableSizeAt(DBG_LINES));
  ByteReader strings = block.sub(strOff, strSize);
  ByteReader lines = block.sub(lineOff, lineSize);
  std::string name;
  // The string at offset 0 is the source name.
  if (!strings.ok() || !lines.ok() || lineSize % kDebugRecordSize[DBG_LINES] || !strings.cstr(0, name)) return;
  // Built aside and handed over only once every record has passed, so a damaged table leaves the
  // module with no lines rather than half of them.
  std::vector<std::pair<uint32_t, int32_t>> table;
  for (uint32_t at = 0; at < lineSize; at += kDebugRecordSize[DBG_LINES]) {
    uint32_t off = lines.u32(at);
    if (!table.empty() && off < table.back().first) return;  // not in code order
    table.emplace_back(off, lines.s32(at + 4));
  }
  vmod.sourceName = name;
  vmod.lines = std::move(table);
  // Kept as raw bytes next to the decoded table, and only when the block lies wholly in the file.
  if (const uint8_t* p = all.ptr(m.h.debugOffset, m.h.debugSize)) vmod.debugBlock.assign(p, p + m.h.debugSize);
}

bool isBuiltinFunctionName(uint32_t number, const std::string& name) {
  const BuiltinRow* row = findBuiltinRow(static_cast<int>(number));
  return row && row->name && name == row->name;
}

// The phases of a load, in order; each throws LoadError.
using Publics = std::unordered_map<std::string, std::pair<size_t, size_t>>;  // module, symbol

// Reads every module's header, function records and symbols.
void readModules(std::vector<ModInfo>& mods, const std::vector<LoadInput>& inputs) {
  uint64_t codeTotal = 0, dataTotal = 0;
  for (size_t i = 0; i < inputs.size(); i++) {
    ModInfo& m = mods[i];
    m.path = inputs[i].path;
    m.bytes = &inputs[i].bytes;
    readHeader(m);
    readFunctions(m);
    readSymbols(m);
    codeTotal = (codeTotal + 3) / 4 * 4 + m.h.codeSize;
    dataTotal = (dataTotal + 7) / 8 * 8 + m.h.dataSize;
  }
  if (codeTotal > (64u << 20) || dataTotal > (1u << 30)) throw LoadError{"the modules are too large to load"};
}

// Places the code and data of each module one after another, copies them
// in and records the functions.
void placeModules(Vm& vm, std::vector<ModInfo>& mods) {
  std::string layoutError;
  vm.modules.resize(mods.size());
  uint32_t codeAt = 0, dataAt = 0;
  for (size_t i = 0; i < mods.size(); i++) {
    codeAt = (codeAt + 3) / 4 * 4;
    dataAt = (dataAt + 7) / 8 * 8;
    Module& vmod = vm.modules[i];
    vmod.path = mods[i].path;
    vmod.codeIndex = codeAt;
    vmod.codeSize = mods[i].h.codeSize;
    vmod.dataAddr = dataAt;  // relative until the layout is known
    vmod.initSize = mods[i].h.initDataSize;
    vmod.dataSize = mods[i].h.dataSize;
    vmod.entryPoint = mods[i].h.entryPoint;
    readDebugLines(mods[i], vmod);
    codeAt += mods[i].h.codeSize;
    dataAt += mods[i].h.dataSize;
  }
  if (!layOutMemory(vm, codeAt, dataAt, layoutError)) throw LoadError{layoutError};
  vm.exec.assign(codeAt + kCodePadding, 0);
  vm.startOwner.assign(codeAt, 0);
  vm.funcAt.assign(codeAt, 0);
  for (size_t i = 0; i < mods.size(); i++) {
    Module& vmod = vm.modules[i];
    vmod.dataAddr += vm.rwLo;
    const uint8_t* file = mods[i].bytes->data();
    std::memcpy(vm.mem + kCodeBase + vmod.codeIndex, file + mods[i].h.codeOffset, vmod.codeSize);
    std::memcpy(vm.mem + vmod.dataAddr, file + mods[i].h.dataOffset, vmod.initSize);
    mods[i].firstFunc = static_cast<uint32_t>(vm.funcs.size());
    for (uint32_t off : mods[i].funcIndex) {
      ByteReader code(file + mods[i].h.codeOffset, mods[i].h.codeSize);
      FunctionHeader fh = decodeFunctionHeader(code, off);
      Function f;
      f.record = vmod.codeIndex + off;
      f.codeStart = f.record + kFuncHeaderSize;
      f.codeEnd = f.record + fh.recordLength;
      f.argDescriptor = fh.argDescriptor;
      f.localWords = fh.localWords;
      f.argWords = fh.argWords;
      f.frameBytes = fh.localWords > 0x3FFFFFF0u ? 0xFFFFFFFFu : 8 + 4 * fh.localWords;
      f.module = static_cast<int>(i);
      vm.funcAt[f.record] = static_cast<uint32_t>(vm.funcs.size()) + 1;
      vm.funcs.push_back(f);
    }
  }
}

// The value of every defined symbol; public definitions into `publics`.
void defineSymbols(Vm& vm, std::vector<ModInfo>& mods, Publics& publics) {
  for (size_t i = 0; i < mods.size(); i++) {
    ModInfo& m = mods[i];
    const Module& vmod = vm.modules[i];
    for (size_t k = 0; k < m.syms.size(); k++) {
      ModSymbol& s = m.syms[k];
      uint32_t flags = s.rec.flags, storage = flags & kSymStorageMask, a = s.rec.address;
      if (!(flags & kSymDefined)) continue;
      switch (storage) {
        case 1: {  // a function compiled to VM code
          if (a >= vmod.codeSize || vm.funcAt[vmod.codeIndex + a] == 0)
            fail(m, strFormat("function %s does not start a function record", s.name.c_str()));
          s.value = kCodeBase + vmod.codeIndex + a;
          Function& f = vm.funcs[vm.funcAt[vmod.codeIndex + a] - 1];
          if (f.name.empty()) f.name = s.name;
          if ((flags & (kSymPublic | kSymFileStatic)) == kSymPublic)
            vm.publicFunctions.emplace(s.name, vm.funcAt[vmod.codeIndex + a] - 1);
          break;
        }
        case kSymStorageInit:
          if (a > vmod.initSize || s.rec.size > vmod.initSize - a)
            fail(m, strFormat("%s lies outside the module's initialized data", s.name.c_str()));
          s.value = vmod.dataAddr + a;
          break;
        case kSymStorageUninit: {
          uint32_t area = vmod.dataSize - vmod.initSize;
          if (a > area || s.rec.size > area - a)
            fail(m, strFormat("%s lies outside the module's uninitialized area", s.name.c_str()));
          s.value = vmod.dataAddr + vmod.initSize + a;
          break;
        }
        case 5:  // a builtin, referred to by a data relocation
          if (!isBuiltinFunctionName(a, s.name)) {
            const BuiltinRow* var = findBuiltinVariableRow(static_cast<int>(a));
            if (var && var->name && s.name == var->name)
              fail(m, strFormat("host variable %s is not available outside the host", s.name.c_str()));
          }
          if (a >= kBuiltinSpan) fail(m, strFormat("builtin %s has a bad number", s.name.c_str()));
          s.value = kBuiltinBase + a;
          break;
        default:
          fail(m, strFormat("symbol %s has an unknown storage code %u", s.name.c_str(), storage));
      }
      bool isPublic = (flags & (kSymPublic | kSymFileStatic)) == kSymPublic;
      if (isPublic && (storage == kSymStorageInit || storage == kSymStorageUninit))
        vm.publicData.emplace(s.name, s.value);
      if (isPublic && storage != 5) {
        auto [it, fresh] = publics.emplace(s.name, std::make_pair(i, k));
        if (!fresh)
          throw LoadError{strFormat("%s is defined in both %s and %s", s.name.c_str(),
                                    mods[it->second.first].path.c_str(), m.path.c_str())};
      }
    }
  }
}

// The value of every reference to another module's definition or to the
// host's native code; every unresolved name is listed, module by module,
// not just the first.
void resolveReferences(Vm& vm, std::vector<ModInfo>& mods, const Publics& publics) {
  std::string unresolved;
  for (ModInfo& m : mods) {
    std::vector<std::string> names;
    for (ModSymbol& s : m.syms) {
      uint32_t flags = s.rec.flags, storage = flags & kSymStorageMask;
      if (flags & kSymDefined) continue;
      if (storage == 0 || storage == 7) {  // nativeCode: only the host has it
        s.value = kNativeBase + static_cast<uint32_t>(vm.nativeNames.size());
        vm.nativeNames.push_back(s.name);
        continue;
      }
      auto it = publics.find(s.name);
      if (it == publics.end()) {
        names.push_back(s.name);
        continue;
      }
      s.value = mods[it->second.first].syms[it->second.second].value;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
      unresolved += (unresolved.empty() ? "" : "\nzelrun: ") + m.path + ": unresolved symbol " + n;
  }
  if (!unresolved.empty()) throw LoadError{unresolved};
}

// Follows each symbol's code and data chains, writing its value into every
// slot (each slot once: a chain that meets itself is corrupt).
void applyChains(Vm& vm, std::vector<ModInfo>& mods) {
  for (size_t i = 0; i < mods.size(); i++) {
    ModInfo& m = mods[i];
    const Module& vmod = vm.modules[i];
    std::vector<uint8_t> codeSeen(vmod.codeSize, 0);
    std::vector<uint8_t> relocSeen(m.h.relocSize / kDataRelocSize, 0);
    ByteReader relocs(m.bytes->data() + m.h.relocOffset, m.h.relocSize);
    for (const ModSymbol& s : m.syms) {
      for (int32_t slot = s.rec.codeChain; slot != -1;) {
        uint32_t at = static_cast<uint32_t>(slot);
        if (at > vmod.codeSize || vmod.codeSize - at < 4)
          fail(m, strFormat("the code chain of %s leaves the code", s.name.c_str()));
        for (uint32_t b = 0; b < 4; b++) {
          if (codeSeen[at + b]) fail(m, strFormat("the code chain of %s is corrupt", s.name.c_str()));
          codeSeen[at + b] = 1;
        }
        uint8_t* p = vm.mem + kCodeBase + vmod.codeIndex + at;
        slot = static_cast<int32_t>(getLe32(p));
        putLe32(p, s.value);
      }
      for (int32_t e = s.rec.dataChain; e != -1;) {
        uint32_t at = static_cast<uint32_t>(e);
        if (at % kDataRelocSize || at >= m.h.relocSize)
          fail(m, strFormat("the data chain of %s leaves the relocation table", s.name.c_str()));
        if (relocSeen[at / kDataRelocSize]) fail(m, strFormat("the data chain of %s is corrupt", s.name.c_str()));
        relocSeen[at / kDataRelocSize] = 1;
        uint32_t slotAt = relocs.u32(at);
        e = relocs.s32(at + 4);
        if (slotAt > vmod.initSize || vmod.initSize - slotAt < 4)
          fail(m, strFormat("a relocation of %s lies outside the initialized data", s.name.c_str()));
        uint8_t* p = vm.mem + vmod.dataAddr + slotAt;
        putLe32(p, getLe32(p) + s.value);
      }
    }
  }
}

// The executable copy and the instruction starts.  Headers stay 0 in the
// copy, so running off a function's end meets opcode 0.
void prepareCode(Vm& vm) {
  for (const Module& vmod : vm.modules)
    std::memcpy(vm.exec.data() + vmod.codeIndex, vm.mem + kCodeBase + vmod.codeIndex, vmod.codeSize);
  for (uint32_t fi = 0; fi < vm.funcs.size(); fi++) {
    const Function& f = vm.funcs[fi];
    std::memset(vm.exec.data() + f.record, 0, kFuncHeaderSize);
    for (uint32_t at = f.codeStart; at < f.codeEnd;) {
      vm.startOwner[at] = fi + 1;
      size_t len = instructionLength(vm.exec.data() + at, f.codeEnd - at);
      if (len == 0) {
        vm.exec[at] = 0;  // unknown or cut short: stops the run if reached
        break;
      }
      if (vm.exec[at] == OP_CALL) {
        // The slot holds the callee's address; the copy holds its index.
        uint32_t target = getLe32(&vm.exec[at + 1]) - kCodeBase;
        uint32_t idx = target < vm.funcAt.size() && vm.funcAt[target] ? vm.funcAt[target] - 1 : 0xFFFFFFFFu;
        putLe32(&vm.exec[at + 1], idx);
      }
      at += static_cast<uint32_t>(len);
    }
  }
}

void findEntry(Vm& vm, std::vector<ModInfo>& mods) {
  vm.entry = -1;
  for (size_t i = 0; i < mods.size() && vm.entry < 0; i++) {
    int32_t ep = mods[i].h.entryPoint;
    if (ep == -1) continue;
    uint32_t at = vm.modules[i].codeIndex + static_cast<uint32_t>(ep);
    if (static_cast<uint32_t>(ep) >= vm.modules[i].codeSize || vm.funcAt[at] == 0)
      fail(mods[i], "the entry point is not a function");
    vm.entry = vm.funcAt[at] - 1;
  }
  if (vm.entry < 0) throw LoadError{"no module defines main"};
}

}  // namespace

bool loadModules(Vm& vm, const std::vector<LoadInput>& inputs, std::string& error) {
  try {
    std::vector<ModInfo> mods(inputs.size());
    readModules(mods, inputs);
    placeModules(vm, mods);
    Publics publics;
    defineSymbols(vm, mods, publics);
    resolveReferences(vm, mods, publics);
    applyChains(vm, mods);
    prepareCode(vm);
    translateCode(vm);
    findEntry(vm, mods);
    return true;
  } catch (const LoadError& e) {
    error = e.message;
    return false;
  }
}

// Read with stdio: a stream iterator throws when the read itself fails (a
// directory opens but cannot be read), which would end the run uncaught.
// On failure `why` is the reason.
bool readInputFile(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
  int err = 0;
  std::FILE* f = openInputFile(path.c_str(), "rb", err);  // a directory is refused everywhere
  if (!f) {
    why = std::strerror(err);
    return false;
  }
  uint8_t buf[65536];
  size_t n;
  errno = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool bad = std::ferror(f) != 0;
  if (bad) why = errno ? std::strerror(errno) : "read error";
  std::fclose(f);
  return !bad;
}

bool prepareRun(Vm& vm, const std::vector<LoadInput>& inputs, std::vector<std::string> args, std::string& error) {
  if (!loadModules(vm, inputs, error)) return false;
  vm.programArgs = std::move(args);
  heapInit(vm);
  bindBuiltins(vm);
  bindStubs(vm);
  libInit(vm);
  return true;
}

}  // namespace zelrun
