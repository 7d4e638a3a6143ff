// Data properties: the current set, the platform table and the operations
// behind the data-property pragmas.
#include "types/dataprops.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "core/compiler.h"
#include "core/diag.h"

namespace {

// Holds the target machine's alignments and storage orders and copies them into the shared basic
// type records. A change takes two steps: edit c.types.props, then call applyAlignments or
// applyOrders, without which the records keep their old values. Platform rows supply whole sets,
// which loadDataProps installs, and one saved slot serves push and pop. Each constant lists the
// six alignments first and then the short, long and double orders.
constexpr DataProps kIntel{1, 2, 4, 4, 4, 8, 0, 0, 0};
constexpr DataProps kPacked{1, 1, 1, 1, 1, 1, 0, 0, 0};
constexpr DataProps kMac{1, 2, 2, 2, 2, 2, 1, 2, 1};
constexpr DataProps kBigEndian{1, 2, 4, 4, 4, 8, 1, 2, 1};
constexpr DataProps kVax{1, 1, 1, 1, 1, 1, 0, 0, 2};
// Differs from kBigEndian only in aligning doubles at 4: after a single char, a double starts at
// offset 4 instead of 8.
constexpr DataProps kBigEndianD4{1, 2, 4, 4, 4, 4, 1, 2, 1};
constexpr DataProps kIntelD4{1, 2, 4, 4, 4, 4, 0, 0, 0};

// Strips leading blanks only. A trailing blank stays, so "short " does not match "short" in
// orderArgument.
std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return s;
}

// Separate bits, so that setOrders can test each order on its own; 1 + 2 + 4 makes kAll.
enum OrderWhich { kShort = 1, kLong = 2, kDouble = 4, kAll = 7 };

// An unknown word gives 0, a mask that selects nothing.
int orderArgument(std::string_view arg) {
  arg = skipBlanks(arg);
  if (arg.empty()) return kAll;
  if (arg == "short") return kShort;
  if (arg == "long") return kLong;
  if (arg == "double") return kDouble;
  return 0;
}

// Reads up to the first non-digit: "4abc" gives 4, while "-4" has no leading digit and gives 1.
// The loop stops once v reaches 1000000, so v stays below ten million and cannot overflow however
// many digits follow.
int32_t alignArgument(std::string_view arg) {
  arg = skipBlanks(arg);
  long v = 0;
  size_t i = 0;
  while (i < arg.size() && std::isdigit(static_cast<unsigned char>(arg[i])) && v < 1000000)
    v = v * 10 + (arg[i++] - '0');
  // Alignments live in an 8-bit field; anything larger is kept at 128, the
  // largest power of two that fits.
  if (v < 1) return 1;
  if (v > 128) return 128;
  return static_cast<int32_t>(v);
}

// Clamps again because sets passed to loadDataProps do not go through alignArgument. A bare cast
// would turn 300 into 44; this gives 128.
uint8_t align8(int32_t a) { return static_cast<uint8_t>(a < 1 ? 1 : (a > 128 ? 128 : a)); }

}  // namespace

const Platform kPlatformTable[] = {
    {"4x", 0, kIntel},
    {"4xData", 0, kIntel},
    {"pc", 1, kPacked},
    {"pcData", 1, kPacked},
    {"mac", 3, kMac},
    {"macData", 3, kMac},
    {"clipper", 2, kIntel},
    {"clipperData", 2, kIntel},
    {"clipperEv", 20, kIntel},
    {"clipperX", 21, kIntel},
    {"sparc", 4, kBigEndian},
    {"sparcData", 4, kBigEndian},
    {"hp700", 6, kBigEndian},
    {"hp700Data", 6, kBigEndian},
    {"vax", 5, kVax},
    {"vaxData", 5, kVax},
    {"rs6000", 9, kBigEndianD4},
    {"rs6000Data", 9, kBigEndianD4},
    {"winNT", 10, kIntel},
    {"winNTData", 10, kIntel},
    {"packedLittleEndian", 1, kPacked},
    {"packedLittleEndianData", 1, kPacked},
    {"sgimips", 7, kBigEndian},
    {"sgimipsData", 7, kBigEndian},
    {"SolarisX86", 12, kIntelD4},
    {"SolarisX86Data", 12, kIntelD4},
    {"LinuxX86", 18, kIntelD4},
    {"LinuxX86Data", 18, kIntelD4},
    {"powerMac", 14, kBigEndian},
    {"powerMacData", 14, kBigEndian},
    {"os2x86", 16, kIntel},
    {"os2x86Data", 16, kIntel},
    {"powerMacMWERKS", 22, kBigEndianD4},
    {"powerMacMWERKSData", 22, kBigEndianD4},
    {"macMWERKS", 19, kBigEndianD4},
    {"macMWERKSData", 19, kBigEndianD4},
    {"native", 10, kIntel},
    {"nativeData", 10, kIntel},
    {nullptr, 0, {}},
};

// The match is exact and case-sensitive. The null name must end the loop before any comparison,
// since a string_view cannot be built from null.
const Platform* findPlatform(std::string_view name) {
  for (const Platform* p = kPlatformTable; p->name; ++p)
    if (name == p->name) return p;
  return nullptr;
}

// Ids repeat, for example 10 for both winNT and native, but rows sharing an id carry the same set,
// so taking the first is enough.
const DataProps* platformSet(int32_t id) {
  for (const Platform* p = kPlatformTable; p->name; ++p)
    if (p->id == id) return &p->props;
  return nullptr;
}

// Reads the current set directly, so the result is not clamped by align8 as the records' values
// are. Codes without a case get the char alignment.
int32_t alignForCode(const Compiler& c, uint16_t code) {
  const DataProps& p = c.types.props;
  switch (code) {
    case TY_SHORT: case TY_USHORT: return p.shortAlign;
    case TY_INT: return p.intAlign;
    case TY_LONG: case TY_ULONG: case TY_PTR: return p.longAlign;
    case TY_FLOAT: return p.floatAlign;
    case TY_DOUBLE: return p.doubleAlign;
    default: return p.charAlign;
  }
}

// TY_INT has its own alignment but shares the order of longs; codes without a case give 0.
int32_t orderForCode(const Compiler& c, uint16_t code) {
  const DataProps& p = c.types.props;
  switch (code) {
    case TY_SHORT: case TY_USHORT: return p.shortOrder;
    case TY_INT: case TY_LONG: case TY_ULONG: case TY_PTR: return p.longOrder;
    case TY_FLOAT: case TY_DOUBLE: return p.doubleFormat;
    default: return 0;
  }
}

void applyAlignments(Compiler& c) {
  TypeState& ts = c.types;
  const DataProps& p = ts.props;
  ts.charRec.align = ts.ucharRec.align = align8(p.charAlign);
  ts.shortRec.align = ts.ushortRec.align = align8(p.shortAlign);
  ts.longRec.align = ts.ulongRec.align = ts.voidRec.align = ts.functionRec.align = align8(p.longAlign);
  ts.doubleRec.align = align8(p.doubleAlign);
  ts.floatRec.align = align8(p.floatAlign);
  // Emptied together with the last-used pointers, so that no lookup returns an entry made under
  // the old alignments.
  ts.decayed[0].clear();
  ts.decayed[1].clear();
  ts.lastDecayedRef[0] = ts.lastDecayedRef[1] = nullptr;
  ts.lastDecayed[0] = ts.lastDecayed[1] = nullptr;
}

void applyOrders(Compiler& c) {
  TypeState& ts = c.types;
  const DataProps& p = ts.props;
  ts.shortRec.order = ts.ushortRec.order = p.shortOrder;
  ts.longRec.order = ts.ulongRec.order = ts.voidRec.order = ts.functionRec.order = p.longOrder;
  ts.doubleRec.order = ts.floatRec.order = p.doubleFormat;
}

// The set must be stored first, as both apply functions read it from c.types.props.
void loadDataProps(Compiler& c, const DataProps& p) {
  c.types.props = p;
  applyAlignments(c);
  applyOrders(c);
}

namespace {

// Sets the orders the argument selects to the given values.
void setOrders(Compiler& c, std::string_view arg, int32_t shortOrder, int32_t longOrder,
               int32_t doubleFormat) {
  // With 0 no field changes, and applyOrders just writes the same values again.
  int which = orderArgument(arg);
  DataProps& p = c.types.props;
  if (which & kShort) p.shortOrder = shortOrder;
  if (which & kLong) p.longOrder = longOrder;
  if (which & kDouble) p.doubleFormat = doubleFormat;
  applyOrders(c);
}

}  // namespace

void pragmaLittleEndian(Compiler& c, std::string_view arg) { setOrders(c, arg, 0, 0, 0); }

// The long order is 2 because 1 means middle-endian on that scale; the other two use 1 for
// big-endian.
void pragmaBigEndian(Compiler& c, std::string_view arg) { setOrders(c, arg, 1, 2, 1); }

void pragmaMiddleEndian(Compiler& c) {
  c.types.props.longOrder = 1;
  applyOrders(c);
}

void pragmaVaxdDoubles(Compiler& c) {
  c.types.props.doubleFormat = 2;
  applyOrders(c);
}

bool pragmaSetAlign(Compiler& c, std::string_view which, std::string_view arg) {
  DataProps& p = c.types.props;
  // Picks the field's address so that one assignment serves all six names; an unknown name leaves
  // before anything is written.
  int32_t* field = which == "charAlign"     ? &p.charAlign
                   : which == "shortAlign"  ? &p.shortAlign
                   : which == "longAlign"   ? &p.longAlign
                   : which == "intAlign"    ? &p.intAlign
                   : which == "floatAlign"  ? &p.floatAlign
                   : which == "doubleAlign" ? &p.doubleAlign
                                            : nullptr;
  if (!field) return false;
  *field = alignArgument(arg);
  applyAlignments(c);
  return true;
}

// There is a single slot. A second push warns and keeps the first saved set, so pushes do not
// nest.
void pushDataProps(Compiler& c) {
  TypeState& ts = c.types;
  if (ts.savedOccupied) {
    reportWarning(c, "Data properties cannot be pushed again", c.currentLine);
    return;
  }
  ts.saved = ts.props;
  ts.savedOccupied = true;
}

void popDataProps(Compiler& c) {
  TypeState& ts = c.types;
  if (!ts.savedOccupied) {
    reportWarning(c, "There are no pushed properties to be popped", c.currentLine);
    return;
  }
  // Goes through loadDataProps so that the records follow the restored set: after push, bigEndian
  // and pop, they have their earlier orders back.
  loadDataProps(c, ts.saved);
  ts.savedOccupied = false;
}
