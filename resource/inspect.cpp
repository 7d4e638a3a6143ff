// zelrsc's listing and extraction, through the resource manager.
#include "resource/inspect.h"

#include <cstring>

#include "support/strfmt.h"

namespace {

// Kinds count from 1 while the table counts from 0, hence the kind - 1: kind 2 gives DTYPE_SHORT.
// Anything outside 1 to 8 gives "?", so a damaged definition can still be described.
const char* kindName(int32_t kind) {
  static const char* const kNames[] = {"DTYPE_CHAR", "DTYPE_SHORT", "DTYPE_LONG", "DTYPE_DOUBLE",
                                       "DTYPE_ARRAY", "DTYPE_NOCONVERT", "DTYPE_STRUCT", "DTYPE_ENDSTRUCT"};
  return kind >= 1 && kind <= 8 ? kNames[kind - 1] : "?";
}

// The attribute of a scalar entry as DataDef text writes it.
std::string attrName(int32_t kind, int32_t order) {
  // The order number indexes each table, so one number means different things by kind: 1 is
  // big-endian for a short but middle-endian for a long, whose big-endian is 2.
  static const char* const kShort[] = {"ATTR_S_LE", "ATTR_S_BE"};
  static const char* const kLong[] = {"ATTR_L_LE", "ATTR_L_ME", "ATTR_L_BE"};
  static const char* const kDouble[] = {"ATTR_D_LE", "ATTR_D_BE", "ATTR_D_VD"};
  // Each test bounds the order by its own table's length. An order outside it, or a kind without a
  // table such as DTYPE_CHAR, falls through to the plain number: a short with order 2 prints "2".
  if (kind == DTYPE_SHORT && order >= 0 && order < 2) return kShort[order];
  if (kind == DTYPE_LONG && order >= 0 && order < 3) return kLong[order];
  if (kind == DTYPE_DOUBLE && order >= 0 && order < 3) return kDouble[order];
  return std::to_string(order);
}

// Compares the whole record, byte orders as well as alignments.
bool sameLayout(const DataProps& a, const DataProps& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The definition of a type held by the file itself; 0 or the load's result.
int32_t fileDefinition(ResourceManager& m, int h, uint32_t type, DataDefinition& def) {
  // A definition is stored as a 'dDef' resource whose id is the code of the type it describes,
  // hence the cast.
  const uint8_t* p = m.loadResource(h, kTypeDataDef, static_cast<int32_t>(type));
  if (!p) return m.lastError;
  // The size must be asked for while the load's hold lasts, since the query finds the resource by
  // its data pointer.
  RsrcQueryValue size;
  m.queryResource(&size, p, RQ_SIZE);
  bool ok = decodeDefinition(p, static_cast<std::size_t>(size.number), def);
  m.freeResource(p);
  // Data that loads but does not decode gives RSRC_BAD_FILE, which callers can tell from the codes
  // for an absent definition.
  return ok ? RSRC_OK : RSRC_BAD_FILE;
}

}  // namespace

// Rebinds a copy of the definition to the layout and reports the first entry that the rebinding
// changed. The walk indexes both by the same i, so it relies on rebindDefinition keeping the
// number and order of entries.
std::string layoutMismatch(const DataDefinition& def, const DataProps& layout) {
  DataDefinition bound = rebindDefinition(def, layout);
  for (std::size_t i = 0; i < def.size(); i++) {
    const DefEntry& a = def[i];
    const DefEntry& b = bound[i];
    if (a == b) continue;
    bool scalar = a.kind >= DTYPE_CHAR && a.kind <= DTYPE_DOUBLE;
    // Arrays, structures and the other non-scalar kinds are described by alignment alone; attrName
    // has names only for scalar orders. Entries are numbered from 1 in both messages.
    if (!scalar)
      return strFormat("entry %zu (%s) has alignment %d where the layout has %d", i + 1, kindName(a.kind), a.align,
                       b.align);
    return strFormat("entry %zu (%s) has alignment %d, %s where the layout has %d, %s", i + 1, kindName(a.kind),
                     a.align, attrName(a.kind, a.attr).c_str(), b.align, attrName(b.kind, b.attr).c_str());
  }
  return {};
}

// Tries the conversions for real: each live resource of a convertible type is loaded and released,
// and failures become notes. An empty list also results when the handle's file information cannot
// be had.
std::vector<std::string> conversionNotes(ResourceManager& m, int h) {
  std::vector<std::string> notes;
  RsrcFileInfo info;
  if (m.fileInfo(h, info) != RSRC_OK) return notes;
  const RsrcHeader& hd = info.header;
  bool statesRecord = hd.aliasMode & kAliasModeBit;
  // Only a header with the alias mode bit states a record, so without it there is nothing to
  // compare with the native one.
  if (statesRecord && (hd.kind == kKindNotStated || hd.kind == kKindNative) &&
      !sameLayout(hd.props, nativeDataProps()))
    notes.push_back(strFormat("kind %d is never converted, but the record is not the native one: "
                              "resources load as stored",
                              hd.kind));
  for (const TypeEntry& t : info.typeTable) {
    if ((t.flags & kDeletedBit) || t.type == kTypeDataDef || t.type == kTypeAlias) continue;
    if (!m.needsConversion(h, t.type)) continue;
    std::vector<RsrcEntryInfo> entries;
    if (m.listEntries(h, t.type, entries) != RSRC_OK) continue;
    // A type whose entries are all deleted has nothing to load, so it must not draw a note about
    // its definition.
    bool live = false;
    for (const RsrcEntryInfo& e : entries) live = live || !e.deleted;
    if (!live) continue;
    std::string type = typeCodeText(t.type);
    DataDefinition def;
    int32_t r = fileDefinition(m, h, t.type, def);
    // One note stands for the whole type here; going on to the loads could repeat the same cause
    // for each resource.
    if (r == RSRC_NO_SUCH_TYPE || r == RSRC_NO_SUCH_RESOURCE) {
      notes.push_back(strFormat("%s has no definition in a file of kind %d: its resources load in the native "
                                "layout only where another open file defines it (result %d)",
                                type.c_str(), hd.kind, RSRC_NO_DEFINITION));
      continue;
    }
    // Any other failure to get the definition, such as RSRC_BAD_FILE, adds no note here; the loads
    // below report what comes of it.
    if (r == RSRC_OK) {
      std::string mismatch = layoutMismatch(def, hd.props);
      if (!mismatch.empty())
        notes.push_back(strFormat("the definition of %s is not in the file's layout (kind %d): %s; its resources "
                                  "convert as the definition says",
                                  type.c_str(), hd.kind, mismatch.c_str()));
    }
    for (const RsrcEntryInfo& e : entries) {
      if (e.deleted) continue;
      const uint8_t* p = m.loadResource(h, t.type, e.id);
      // Only success matters, so the hold is given back at once. lastError is read only after a
      // null, as it describes the last failed load.
      if (p) {
        m.freeResource(p);
        continue;
      }
      notes.push_back(strFormat("%s %d cannot be converted to the native layout: result %d (%s)", type.c_str(), e.id,
                                m.lastError, rsrcResultText(m.lastError)));
    }
  }
  return notes;
}

std::string quotedText(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    // Where char is signed, a byte from 0x80 up would be negative, and %02x would print it
    // sign-extended to more than two digits.
    unsigned char c = static_cast<unsigned char>(ch);
    // The backslash is escaped too, so a literal \x0a in the text cannot be mistaken for an
    // escaped newline byte.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7f) {
      out += strFormat("\\x%02x", c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// With 20 bytes the second line starts at 00000010 and holds 4 bytes and 12 blanks. Empty data
// gives an empty string.
std::string hexDump(const std::vector<uint8_t>& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 16) {
    out += strFormat("%08zx ", at);
    std::string chars;
    for (std::size_t k = 0; k < 16; k++) {
      if (at + k < data.size()) {
        uint8_t b = data[at + k];
        out += strFormat(" %02x", b);
        chars += b >= 0x20 && b < 0x7f ? static_cast<char>(b) : '.';
      } else {
        // Three spaces, the width of one " %02x", keep the character column aligned on a short
        // last line.
        out += "   ";
      }
    }
    out += "  |" + chars + "|\n";
  }
  return out;
}

// Appends to text without clearing it, and adds nothing when the open fails.
int32_t listResourceFile(ResourceManager& m, const std::string& file, std::string& text) {
  int h = 0;
  if (int32_t r = m.openResourceFile(h, file, 0)) return r;
  RsrcFileInfo info;
  m.fileInfo(h, info);
  const RsrcHeader& hd = info.header;
  bool aliasRecords = hd.aliasMode & kAliasModeBit;
  text += strFormat("file %s: %llu bytes\n", info.name.c_str(), static_cast<unsigned long long>(info.size));
  text += strFormat("header: format %d (signature \"%s\"), format word 0x%x, creator 0x%x\n", hd.format,
                    hd.format == 4 ? "liFr" : "5lFr", hd.formatWord, hd.creator);
  text += "text: " + quotedText(hd.text) + "\n";
  if (aliasRecords) {
    const DataProps& p = hd.props;
    text += strFormat("data properties: kind %d, record %d %d %d %d %d %d %d %d %d\n", hd.kind, p.charAlign,
                      p.shortAlign, p.longAlign, p.intAlign, p.floatAlign, p.doubleAlign, p.shortOrder,
                      p.longOrder, p.doubleFormat);
    text += "aliases: in 'Alia' resources\n";
  } else {
    text += strFormat("data properties: kind %d, no record\n", hd.kind);
    text += "aliases: in the index entries\n";
  }
  text += strFormat("type table: %u entr%s at offset %u\n", hd.typeCount, hd.typeCount == 1 ? "y" : "ies",
                    hd.typeTableOffset);
  // This pass shows the raw table, deleted types included; the next lists entries only for types
  // not deleted.
  for (std::size_t k = 0; k < info.typeTable.size(); k++) {
    const TypeEntry& t = info.typeTable[k];
    text += strFormat("type %zu: %s, %u entr%s, index at %u%s\n", k, typeCodeText(t.type).c_str(), t.count,
                      t.count == 1 ? "y" : "ies", t.indexOffset, (t.flags & kDeletedBit) ? ", deleted" : "");
  }
  for (const TypeEntry& t : info.typeTable) {
    if (t.flags & kDeletedBit) continue;
    std::vector<RsrcEntryInfo> entries;
    // A second live entry of one type code is ignored by the reader too.
    if (m.listEntries(h, t.type, entries) != RSRC_OK) continue;
    for (const RsrcEntryInfo& e : entries) {
      text += strFormat("%s %d", typeCodeText(t.type).c_str(), e.id);
      // The ids of definitions and alias tables are type codes.
      if (t.type == kTypeDataDef || t.type == kTypeAlias)
        text += " (" + typeCodeText(static_cast<uint32_t>(e.id)) + ")";
      text += strFormat(": offset %u, size %u", e.offset, e.size);
      if (e.hasAlias) {
        // In this mode the entry holds just a hash and a serial number, so an empty alias means no
        // name was found for them.
        if (aliasRecords && e.alias.empty())
          text += strFormat(", alias hash 0x%08x serial %u (no such record)", e.aliasHash, e.aliasSerial);
        else
          text += ", alias " + quotedText(e.alias);
      }
      if (e.deleted) text += ", deleted";
      text += "\n";
    }
  }
  m.closeResourceFile(h);
  return RSRC_OK;
}

// step is set before each operation, so on failure it names the one that gave the result; a stored
// read sets "read".
int32_t showResource(ResourceManager& m, const std::string& file, const ShowRequest& req, ShowResult& out,
                     std::string& step) {
  int h = 0;
  step = "open";
  if (int32_t r = m.openResourceFile(h, file, 0)) return r;
  RsrcFileInfo info;
  m.fileInfo(h, info);
  out.fileName = info.name;
  out.kind = info.header.kind;
  out.id = req.id;
  int32_t r = RSRC_OK;
  if (req.byAlias) {
    step = "find";
    // Position 0 takes the first match when several resources share the alias.
    r = m.findResourceByAlias(&out.id, h, req.type, kAliasQueryId, 0, req.alias.c_str());
  }
  if (r == RSRC_OK && req.native) {
    step = "load";
    out.converted = m.needsConversion(h, req.type);
    const uint8_t* p = m.loadResource(h, req.type, out.id);
    if (!p) {
      r = m.lastError;
    } else {
      RsrcQueryValue size;
      m.queryResource(&size, p, RQ_SIZE);
      // The bytes are copied before the release, after which the pointer may no longer be valid.
      // The size is that of the loaded data, which conversion can make differ from the stored
      // size.
      out.data.assign(p, p + size.number);
      m.freeResource(p);
    }
    if (r == RSRC_OK && out.converted) {
      std::vector<uint8_t> stored;
      // A failed stored read leaves unchanged false and does not fail the request, which already
      // has its data.
      out.unchanged = m.readStored(h, req.type, out.id, stored) == RSRC_OK && stored == out.data;
      DataDefinition def;
      // A missing or undecodable definition simply leaves the text empty. r is already settled, so
      // this lookup cannot alter the result.
      if (req.type != kTypeDataDef && fileDefinition(m, h, req.type, def) == RSRC_OK)
        out.definition = layoutMismatch(def, info.header.props);
    }
  } else if (r == RSRC_OK) {
    step = "read";
    r = m.readStored(h, req.type, out.id, out.data);
  }
  // Failures after the open also come through here, so the handle is closed on every path that
  // opened it.
  m.closeResourceFile(h);
  return r;
}
