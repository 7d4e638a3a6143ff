// Resource data conversion: compiling data definitions into programs of
// conversion steps and running them from the stored layout into the native
// one.
#include "resource/convert.h"

#include <cstring>
#include <limits>
#include <new>

#include "resource/format.h"
#include "support/le.h"

namespace {

// The size also serves as the native alignment of a kind. An unknown kind gives 1, which as an
// alignment adds no padding.
int32_t kindSize(int32_t kind) {
  switch (kind) {
    case DTYPE_CHAR: return 1;
    case DTYPE_SHORT: return 2;
    case DTYPE_LONG: return 4;
    case DTYPE_DOUBLE: return 8;
    default: return 1;
  }
}

// Relies on the scalar kinds being numbered in one unbroken run from char to double.
bool isScalarKind(int32_t kind) { return kind >= DTYPE_CHAR && kind <= DTYPE_DOUBLE; }

// The operation of a scalar of that kind stored in that order; 0 when the
// kind has no such order.
int32_t scalarOp(int32_t kind, int32_t order) {
  // The order is an index into the row of its kind, so the same number differs between kinds: 1 is
  // big-endian for a short but middle-endian for a long. The data properties read by layoutOrder
  // must use this numbering.
  static const int32_t kShort[] = {OP_SHORT_LE, OP_SHORT_BE};
  static const int32_t kLong[] = {OP_LONG_LE, OP_LONG_ME, OP_LONG_BE};
  static const int32_t kDouble[] = {OP_DOUBLE_LE, OP_DOUBLE_BE, OP_DOUBLE_VAX};
  switch (kind) {
    case DTYPE_CHAR: return OP_CHAR;
    case DTYPE_SHORT: return order >= 0 && order < 2 ? kShort[order] : 0;
    case DTYPE_LONG: return order >= 0 && order < 3 ? kLong[order] : 0;
    case DTYPE_DOUBLE: return order >= 0 && order < 3 ? kDouble[order] : 0;
    default: return 0;
  }
}

// A result of 0 marks an operation that moves no element, which Runner::run uses to reject unknown
// steps.
int32_t opElementSize(int32_t op) {
  switch (op) {
    case OP_CHAR: return 1;
    case OP_SHORT_LE: case OP_SHORT_BE: return 2;
    case OP_LONG_LE: case OP_LONG_ME: case OP_LONG_BE: return 4;
    case OP_DOUBLE_LE: case OP_DOUBLE_BE: case OP_DOUBLE_VAX: return 8;
    default: return 0;
  }
}

// Tells which elements may give the count of the step after them. The size test drops numbers in
// the range that belong to no element.
bool isIntegerOp(int32_t op) { return op >= OP_CHAR && op <= 11 && opElementSize(op) != 0; }

// Walks a definition once and appends steps straight to the program. item, array and scalar share
// the position i, and mergeEntry tells scalar whether the last step may still grow.
struct DefCompiler {
  const DataDefinition& def;
  ConvProgram& prog;
  // The entry that made the last step when that step is a scalar one that a
  // following like scalar may join; -1 otherwise.
  long mergeEntry = -1;

  // Keeps the header's summary in line with the steps. Only scalars raise the largest alignments,
  // but a structure step whose two alignments differ also clears allNatural, which rules out
  // conversion in place.
  void addStep(ConvStep s, bool scalar) {
    if (scalar) {
      if (s.nativeAlign > prog.head.maxNative) prog.head.maxNative = s.nativeAlign;
      if (s.storedAlign > prog.head.maxStored) prog.head.maxStored = s.storedAlign;
    }
    if (s.nativeAlign == 8) prog.head.hasAlign8 = 1;
    if (scalar || s.op == OP_STRUCT || s.op == OP_ENDSTRUCT)
      if (s.storedAlign != s.nativeAlign) prog.head.allNatural = 0;
    prog.steps.push_back(s);
  }

  int32_t scalar(std::size_t i, int64_t repeat) {
    const DefEntry& e = def[i];
    int32_t op = scalarOp(e.kind, e.attr);
    if (op == 0) return RSRC_BAD_FILE;
    // The first member of a structure is aligned as the kind held in its flags: a char whose flags
    // name double gets a native alignment of 8 instead of 1.
    int32_t alignKind = (e.flags & FIRSTMEM) && isScalarKind(sAlignKind(e.flags)) ? sAlignKind(e.flags) : e.kind;
    // A repeat of 0 is stored as it is, and tells the runner to take the count from the element
    // before.
    ConvStep s{op, kindSize(alignKind), e.align < 1 ? 1 : e.align, static_cast<int32_t>(repeat), 0};
    // Neighbouring like scalars become one step: three longs stored with alignment 4 give a single
    // step with count 3. Equal alignments mean no padding is lost by this. A count of 0 must not
    // be joined, since it would stop meaning "read from the data", and array elements stay apart.
    if (mergeEntry >= 0 && static_cast<std::size_t>(mergeEntry) + 1 == i && repeat > 0) {
      const DefEntry& p = def[i - 1];
      ConvStep& last = prog.steps.back();
      if (p.kind == e.kind && p.attr == e.attr && !(p.flags & ARRAYMEM) && !(e.flags & ARRAYMEM) &&
          s.storedAlign == s.nativeAlign && last.count > 0) {
        // The sum is formed in 64 bits, so that it can be tested before it is narrowed to the
        // step's field.
        int64_t sum = static_cast<int64_t>(last.count) + repeat;
        if (sum > std::numeric_limits<int32_t>::max()) return RSRC_BAD_FILE;
        last.count = static_cast<int32_t>(sum);
        mergeEntry = static_cast<long>(i);
        return RSRC_OK;
      }
    }
    addStep(s, true);
    mergeEntry = static_cast<long>(i);
    return RSRC_OK;
  }

  // Compiles the item at def[i] (an entry, or an array entry with the items
  // of its element) and moves i past it.
  int32_t item(std::size_t& i, int64_t repeat, int depth) {
    const DefEntry& e = def[i];
    if (isScalarKind(e.kind)) {
      int32_t r = scalar(i, repeat);
      i++;
      return r;
    }
    if (e.kind == DTYPE_ARRAY) return array(i, depth);
    // The next step is no scalar, so a later one must not be added to the step before it.
    mergeEntry = -1;
    i++;
    switch (e.kind) {
      case DTYPE_NOCONVERT: addStep({OP_NOCONVERT, 1, 1, 1, 0}, false); break;
      case DTYPE_STRUCT:
      case DTYPE_ENDSTRUCT:
        // For structure entries the flags hold the kind that sets the native alignment, while the
        // stored alignment comes from the entry.
        addStep({e.kind == DTYPE_STRUCT ? OP_STRUCT : OP_ENDSTRUCT, kindSize(e.flags),
                 e.align < 1 ? 1 : e.align, 1, 0},
                false);
        break;
      default: break;  // a kind without a size: skipped
    }
    return RSRC_OK;
  }

  int32_t array(std::size_t& i, int depth) {
    if (depth >= kMaxArrayNesting) return RSRC_NO_MEMORY;
    const DefEntry& e = def[i];
    int64_t count = e.attr < 0 ? 0 : e.attr;  // a negative count is read from the data
    // The flags of an array entry give the number of items in its element. Each item needs at
    // least one entry, so more items than entries left cannot be right.
    if (e.flags < 0 || static_cast<uint64_t>(e.flags) > def.size() - i - 1) return RSRC_BAD_FILE;
    int32_t items = e.flags;
    i++;
    // For an array of 10 shorts this gives one step with count 10 and no loop.
    if (items == 1 && def[i].kind != DTYPE_ARRAY) {
      // One entry describes the element: it repeats instead of looping.
      return item(i, count, depth + 1);
    }
    mergeEntry = -1;
    if (count == 0) prog.head.varArray = 1;
    // The loop's place is kept as an index, because the vector may move its steps while the body
    // is added.
    std::size_t loopAt = prog.steps.size();
    addStep({OP_LOOP, 1, 1, static_cast<int32_t>(count), 0}, false);
    // Items are counted, not entries: a nested array is one item but moves i past all of its
    // entries. The end of the definition is therefore tested again in each round.
    for (int32_t k = 0; k < items; k++) {
      if (i >= def.size()) return RSRC_BAD_FILE;
      int32_t r = item(i, 1, depth + 1);
      if (r != RSRC_OK) return r;
    }
    // The body length counts steps, which merging or nested loops can make differ from the number
    // of items. With the loop at index 1 and 6 steps in all, it is 6 - 1 - 1 = 4.
    prog.steps[loopAt].body = static_cast<int32_t>(prog.steps.size() - loopAt - 1);
    // A scalar after the array must not join the last step of the body, or it would be repeated
    // with the loop.
    mergeEntry = -1;
    return RSRC_OK;
  }
};

}  // namespace

// Describes the form that encodeDefinition writes: a long count, then that many groups of four
// longs. The array's attr of 0 makes the loop take its count from the long just before it.
const DataDefinition& builtinDataDefDefinition() {
  static const DataDefinition kDef = {
      {DTYPE_LONG, 1, 0, FIRSTMEM | sAlign(DTYPE_LONG)},
      {DTYPE_ARRAY, 0, 0, 4},
      {DTYPE_LONG, 1, 0, FIRSTMEM | sAlign(DTYPE_LONG) | ARRAYMEM},
      {DTYPE_LONG, 1, 0, ARRAYMEM},
      {DTYPE_LONG, 1, 0, ARRAYMEM},
      {DTYPE_LONG, 1, 0, ARRAYMEM},
  };
  return kDef;
}

const DataDefinition& aliasDefinition() {
  static const DataDefinition kDef = {
      {3, 1, 0, 14}, {3, 1, 0, 0}, {5, 0, 0, 4}, {3, 1, 0, 15}, {5, 0, 0, 1},
      {3, 1, 0, 15}, {3, 1, 0, 1}, {5, 0, 0, 1}, {1, 1, 0, 1},
  };
  return kDef;
}

bool decodeDefinition(const uint8_t* data, std::size_t size, DataDefinition& out) {
  out.clear();
  if (size < 4) return false;
  // The count is read as signed, so a value with its top bit set is negative and is treated as
  // empty.
  int32_t count = static_cast<int32_t>(getLe32(data));
  if (count < 1) return true;  // empty: compiling it fails with its own code
  // Dividing the size avoids an overflow in the product, and the test comes before memory is
  // reserved. With 36 bytes at most (36 - 4) / 16 = 2 entries are accepted. Extra bytes at the end
  // are ignored.
  if (static_cast<uint64_t>(count) > (size - 4) / 16) return false;
  out.reserve(static_cast<std::size_t>(count));
  for (int32_t k = 0; k < count; k++) {
    const uint8_t* p = data + 4 + 16 * static_cast<std::size_t>(k);
    out.push_back({static_cast<int32_t>(getLe32(p)), static_cast<int32_t>(getLe32(p + 4)),
                   static_cast<int32_t>(getLe32(p + 8)), static_cast<int32_t>(getLe32(p + 12))});
  }
  return true;
}

std::vector<uint8_t> encodeDefinition(const DataDefinition& def) {
  LeWriter w;
  w.u32(static_cast<uint32_t>(def.size()));
  for (const DefEntry& e : def) {
    w.s32(e.kind);
    w.s32(e.align);
    w.s32(e.attr);
    w.s32(e.flags);
  }
  // The bytes are a member of a local object, which a plain return would copy.
  return std::move(w.bytes);
}

int32_t layoutAlign(const DataProps& p, int32_t kind) {
  switch (kind) {
    case DTYPE_CHAR: return p.charAlign;
    case DTYPE_SHORT: return p.shortAlign;
    case DTYPE_LONG: return p.longAlign;
    case DTYPE_DOUBLE: return p.doubleAlign;
    default: return 1;
  }
}

int32_t layoutOrder(const DataProps& p, int32_t kind) {
  switch (kind) {
    case DTYPE_SHORT: return p.shortOrder;
    case DTYPE_LONG: return p.longOrder;
    case DTYPE_DOUBLE: return p.doubleFormat;
    default: return 0;
  }
}

// Copies a definition and gives it the alignments and byte orders of another layout. Kinds, flags
// and array counts stay, so the shape of the data is unchanged.
DataDefinition rebindDefinition(const DataDefinition& def, const DataProps& layout) {
  DataDefinition out = def;
  for (DefEntry& e : out) {
    if (isScalarKind(e.kind)) {
      // Only the alignment follows the kind in a first member's flags. The byte order below always
      // comes from the entry's own kind.
      int32_t k = (e.flags & FIRSTMEM) ? sAlignKind(e.flags) : e.kind;
      e.align = layoutAlign(layout, isScalarKind(k) ? k : e.kind);
      e.attr = layoutOrder(layout, e.kind);
    } else if (e.kind == DTYPE_STRUCT || e.kind == DTYPE_ENDSTRUCT) {
      e.align = layoutAlign(layout, e.flags);
    }
  }
  return out;
}

// Replaces whatever out held. After an error out may contain the steps made so far, but its step
// count and size have not been filled in.
int32_t compileDefinition(const DataDefinition& def, ConvProgram& out) {
  out = ConvProgram{};
  std::memcpy(out.head.tag, "povc", 4);
  // The maxima start at 1 and allNatural at true, because addStep only raises the former and only
  // clears the latter.
  out.head.maxNative = out.head.maxStored = 1;
  out.head.allNatural = 1;
  if (def.empty()) return RSRC_EMPTY_DEFINITION;
  DefCompiler dc{def, out};
  for (std::size_t i = 0; i < def.size();) {
    int32_t r = dc.item(i, 1, 0);
    if (r != RSRC_OK) return r;
  }
  if (out.steps.empty()) return RSRC_EMPTY_DEFINITION;
  // The size field must hold 32 bytes plus 20 for each step, so 3 steps give 92. The limit is
  // tested before the sum is narrowed.
  if (out.steps.size() > (static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) - 32) / 20)
    return RSRC_BAD_FILE;
  out.head.stepCount = static_cast<int32_t>(out.steps.size());
  out.head.size = static_cast<int32_t>(32 + 20 * out.steps.size());
  return RSRC_OK;
}

// ---------------------------------------------------------------------------
// Running.

void vaxToIeee(const uint8_t in[8], uint8_t out[8]) {
  // VAX D stores its 16-bit words with the most significant first, each of them little-endian.
  // Swapping the halves of each 32-bit word puts the bits in order.
  auto halves = [](uint32_t w) { return (w << 16) | (w >> 16); };
  uint32_t h = halves(getLe32(in));
  uint32_t l = halves(getLe32(in + 4));
  uint32_t s = h & 0x80000000u;
  h &= 0x7fffffffu;
  // VAX D has 8 exponent bits where IEEE has 11, so the fraction moves down by 3 and its lowest 3
  // bits are dropped without rounding. The low word must take its bits from h before h itself is
  // shifted.
  l = (l >> 3) | (h << 29);
  h >>= 3;
  // Adds 894 to the exponent, the difference between the two biases. For 1.0 the high word
  // 0x40800000 becomes 0x08100000 after the shift and 0x3ff00000 here. Zero is left alone so that
  // it stays zero.
  if (h != 0) h += 0x37e00000u;
  putLe32(out, l);
  putLe32(out + 4, h | s);
}

// Returns false, with out untouched, for a value that VAX D cannot hold.
bool ieeeToVax(double value, uint8_t out[8]) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  uint32_t h = static_cast<uint32_t>(bits >> 32), l = static_cast<uint32_t>(bits);
  uint32_t s = h & 0x80000000u;
  h &= 0x7fffffffu;
  uint32_t w0 = 0, w1 = 0;
  // The sign is already removed, so minus zero also skips this block and is written as plain zero.
  if (h != 0 || l != 0) {
    // The limits are 894 + 1 and 894 + 255. Infinities and NaNs, with exponent 2047, and nonzero
    // denormals, with exponent 0, fall outside them.
    uint32_t exponent = h >> 20;
    // VAX D holds exponents 2^-128 .. 2^126 (biased 1 .. 255).
    if (exponent < 895 || exponent > 1149) return false;
    h -= 0x37e00000u;
    // The three extra fraction bits of VAX D are filled with zeros, so a value in range is
    // converted exactly.
    h = (h << 3) | (l >> 29);
    l <<= 3;
    w0 = h | s;
    w1 = l;
  }
  auto halves = [](uint32_t w) { return (w << 16) | (w >> 16); };
  putLe32(out, halves(w0));
  putLe32(out + 4, halves(w1));
  return true;
}

namespace {

// Works for alignments that are not powers of two as well. With alignment 4, position 5 gives 5 +
// 3 = 8, and 8 stays 8 because of the outer remainder.
uint64_t alignUp(uint64_t pos, int32_t a) {
  if (a <= 1) return pos;
  uint64_t m = static_cast<uint64_t>(a);
  return pos + (m - pos % m) % m;
}

// Converts one element from stored bytes into native bytes (the two may be
// the same bytes).
void convertElement(int32_t op, const uint8_t* in, uint8_t* out) {
  // Reordered bytes are gathered here first, because writing them directly would destroy input
  // still to be read when in and out are the same.
  uint8_t t[8];
  switch (op) {
    case OP_CHAR: out[0] = in[0]; break;
    case OP_SHORT_LE: std::memmove(out, in, 2); break;
    case OP_SHORT_BE: t[0] = in[1]; t[1] = in[0]; std::memcpy(out, t, 2); break;
    case OP_LONG_LE: std::memmove(out, in, 4); break;
    case OP_LONG_ME: t[0] = in[2]; t[1] = in[3]; t[2] = in[0]; t[3] = in[1]; std::memcpy(out, t, 4); break;
    case OP_LONG_BE: for (int k = 0; k < 4; k++) t[k] = in[3 - k]; std::memcpy(out, t, 4); break;
    case OP_DOUBLE_LE: std::memmove(out, in, 8); break;
    case OP_DOUBLE_BE: for (int k = 0; k < 8; k++) t[k] = in[7 - k]; std::memcpy(out, t, 8); break;
    case OP_DOUBLE_VAX: vaxToIeee(in, t); std::memcpy(out, t, 8); break;
    default: break;
  }
}

// The value of a native-layout integer element as a count.
int64_t nativeCount(int32_t op, const uint8_t* p) {
  // A char count is unsigned, 0 to 255. Shorts and longs keep their sign, and Runner::count turns
  // a negative result into 0.
  switch (opElementSize(op)) {
    case 1: return p[0];
    case 2: return static_cast<int16_t>(getLe16(p));
    default: return static_cast<int32_t>(getLe32(p));
  }
}

// Runs the steps with two positions, ip in the stored data and op in the native data, each padded
// by its own alignment. Without an output buffer the same walk only measures the size.
struct Runner {
  const ConvProgram& prog;
  const uint8_t* in;
  std::size_t inSize;
  uint8_t* out;  // null: sizing only
  std::size_t outLimit;
  uint64_t ip = 0, op = 0;
  uint64_t budget;
  // Per step, the offsets of the last element it produced (-1: none yet).
  std::vector<int64_t> lastIn, lastOut;
  struct Frame {
    uint64_t ip, op;
  };
  std::vector<Frame> frames;

  Runner(const ConvProgram& p, const uint8_t* i, std::size_t n, uint8_t* o, std::size_t limit)
      : prog(p), in(i), inSize(n), out(o), outLimit(limit),
        lastIn(p.steps.size(), -1), lastOut(p.steps.size(), -1) {
    // Steps that read nothing (structure begins and ends, loops, counts of
    // 0) come a few to each byte read in any real definition; a loop whose
    // iterations read nothing would otherwise run its count of up to 2^31
    // times.
    budget = kStepsPerByte * (static_cast<uint64_t>(n) + 1) + 16 * (p.steps.size() + 1) + 4096;
  }

  int32_t count(std::size_t k, int64_t& n) {
    const ConvStep& s = prog.steps[k];
    if (s.count != 0) {
      n = s.count < 0 ? 0 : s.count;
      return RSRC_OK;
    }
    // A count of 0 refers to the last element made by the step just before, which must be an
    // integer that has already been produced.
    if (k == 0 || !isIntegerOp(prog.steps[k - 1].op) || lastOut[k - 1] < 0) return RSRC_VAR_COUNT;
    int32_t pop = prog.steps[k - 1].op;
    // When writing, the count is read from the output: in place, the stored bytes there have
    // already been replaced. When only sizing, there is no output, so the stored element is
    // converted into a small buffer.
    if (out) {
      n = nativeCount(pop, out + lastOut[k - 1]);
    } else {
      uint8_t t[8];
      convertElement(pop, in + lastIn[k - 1], t);
      n = nativeCount(pop, t);
    }
    if (n < 0) n = 0;
    return RSRC_OK;
  }

  // Runs the steps from first up to end, and calls itself for each round of a loop body. A nonzero
  // code from any level stops the whole run.
  int32_t run(std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end;) {
      if (budget-- == 0) return RSRC_BAD_FILE;
      const ConvStep& s = prog.steps[k];
      switch (s.op) {
        case OP_LOOP: {
          int64_t n;
          if (int32_t r = count(k, n)) return r;
          std::size_t bodyEnd = k + 1 + static_cast<std::size_t>(s.body < 0 ? 0 : s.body);
          // A body may not reach past the range being run, so an inner loop stays inside the outer
          // one.
          if (bodyEnd > end) return RSRC_NOT_PROGRAM;
          for (int64_t it = 0; it < n; it++) {
            // Each round is charged as well, so that even a loop with an empty body uses up the
            // budget.
            if (budget-- == 0) return RSRC_BAD_FILE;
            if (int32_t r = run(k + 1, bodyEnd)) return r;
          }
          k = bodyEnd;
          continue;
        }
        case OP_STRUCT:
          ip = alignUp(ip, s.storedAlign);
          op = alignUp(op, s.nativeAlign);
          if (frames.size() >= static_cast<std::size_t>(kMaxStructNesting)) return RSRC_NO_MEMORY;
          frames.push_back({ip, op});
          break;
        case OP_ENDSTRUCT: {
          if (frames.empty()) return RSRC_STRUCT_UNDERFLOW;
          Frame f = frames.back();
          frames.pop_back();
          // The padding at the end is measured from the start of the structure. With start 4,
          // position 13 and alignment 4, the 9 bytes used become 12 and the position 16.
          ip = f.ip + alignUp(ip - f.ip, s.storedAlign);
          op = f.op + alignUp(op - f.op, s.nativeAlign);
          break;
        }
        case OP_NOCONVERT: break;
        default: {
          int32_t size = opElementSize(s.op);
          if (size == 0) return RSRC_NOT_PROGRAM;
          int64_t n;
          if (int32_t r = count(k, n)) return r;
          // Both positions are aligned before the count is looked at, so an empty array still adds
          // its padding.
          ip = alignUp(ip, s.storedAlign);
          op = alignUp(op, s.nativeAlign);
          if (n == 0) break;
          uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(size);
          // Comparing with the room left, rather than adding to the position, avoids an overflow
          // in the test.
          if (ip > inSize || bytes > inSize - ip) return RSRC_BAD_FILE;
          if (op > outLimit || bytes > outLimit - op) return out ? RSRC_BAD_FILE : RSRC_NO_MEMORY;
          if (out)
            for (int64_t e = 0; e < n; e++)
              convertElement(s.op, in + ip + e * size, out + op + e * size);
          // Keeps the place of the last element in case the next step takes its count from it: 3
          // longs at 8 fill 12 bytes, and the last is at 8 + 12 - 4 = 16.
          lastIn[k] = static_cast<int64_t>(ip + bytes - size);
          lastOut[k] = static_cast<int64_t>(op + bytes - size);
          ip += bytes;
          op += bytes;
        }
      }
      k++;
    }
    return RSRC_OK;
  }
};

int32_t checkProgram(const ConvProgram& prog) {
  if (std::memcmp(prog.head.tag, "povc", 4) != 0) return RSRC_NOT_PROGRAM;
  if (prog.head.stepCount < 0 || static_cast<std::size_t>(prog.head.stepCount) != prog.steps.size())
    return RSRC_NOT_PROGRAM;
  return RSRC_OK;
}

}  // namespace

int32_t runProgram(const ConvProgram& prog, const uint8_t* in, std::size_t inSize, uint8_t* out,
                   std::size_t outCapacity, std::size_t& outSize, bool inPlace) {
  if (int32_t r = checkProgram(prog)) return r;
  // A program that starts with this step asks for no conversion. The code lets the caller tell
  // this from a finished run, and convertResource treats such a program as success.
  if (!prog.steps.empty() && prog.steps[0].op == OP_NOCONVERT) return RSRC_NO_CONVERSION;
  // In place, both positions must advance alike, or output could overwrite input that has not been
  // read yet.
  if (inPlace && !prog.head.allNatural) return RSRC_IN_PLACE_CHANGE;
  // A sizing run has no buffer to limit it, so the result is held to a multiple of the input plus
  // some slack. The first test keeps that product from overflowing.
  std::size_t limit = out ? outCapacity
                          : (inSize > (std::numeric_limits<std::size_t>::max() - kGrowthSlack) / kMaxGrowth
                                 ? std::numeric_limits<std::size_t>::max()
                                 : inSize * kMaxGrowth + kGrowthSlack);
  Runner r(prog, in, inSize, out, limit);
  if (int32_t rc = r.run(0, prog.steps.size())) return rc;
  if (inPlace) {
    outSize = inSize;
    return RSRC_OK;
  }
  // The end is padded to the largest scalar alignment: 13 bytes with alignment 4 give 16.
  uint64_t end = alignUp(r.op, prog.head.maxNative);
  if (end > limit) return out ? RSRC_BAD_FILE : RSRC_NO_MEMORY;
  outSize = static_cast<std::size_t>(end);
  return RSRC_OK;
}

// Replaces data with its native form. Programs with only natural alignments run in place; the
// others are run twice, first to find the size and then to write.
int32_t convertResource(const ConvProgram& prog, std::vector<uint8_t>& data) {
  if (int32_t r = checkProgram(prog)) return r;
  if (!prog.steps.empty() && prog.steps[0].op == OP_NOCONVERT) return RSRC_OK;
  std::size_t size = 0;
  if (prog.head.allNatural)
    return runProgram(prog, data.data(), data.size(), data.data(), data.size(), size, true);
  if (int32_t r = runProgram(prog, data.data(), data.size(), nullptr, 0, size, false)) return r;
  std::vector<uint8_t> converted;
  try {
    // The buffer starts as zeros, so the padding between elements, which the runner skips, has a
    // fixed value.
    converted.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return RSRC_NO_MEMORY;
  }
  std::size_t written = 0;
  if (int32_t r = runProgram(prog, data.data(), data.size(), converted.data(), size, written, false))
    return r;
  // The swap comes only after the second run has succeeded, so an error on this path leaves data
  // as it was.
  data.swap(converted);
  return RSRC_OK;
}
