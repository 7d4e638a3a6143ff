// zelrsc's listing and extraction, through the resource manager.
#include "resource/inspect.h"

#include "support/strfmt.h"

// Prints a resource file's structure as text and fetches the data of one resource, both by way of
// a ResourceManager. listResourceFile and showResource open the file, ask the manager for what
// they need and close the handle again, so nothing they return points into the manager. quotedText
// and hexDump turn arbitrary bytes into printable ASCII; quotedText also escapes quotes and
// backslashes, so the end of a quoted text stays recognisable.
std::string quotedText(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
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

std::string hexDump(const std::vector<uint8_t>& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 16) {
    out += strFormat("%08zx ", at);
    std::string chars;
    // The loop runs to 16 on a short last line too, so that its character column lines up: 20
    // bytes give a second line at 00000010 with 4 values and 12 blanks of three spaces.
    for (std::size_t k = 0; k < 16; k++) {
      if (at + k < data.size()) {
        uint8_t b = data[at + k];
        out += strFormat(" %02x", b);
        chars += b >= 0x20 && b < 0x7f ? static_cast<char>(b) : '.';
      } else {
        out += "   ";
      }
    }
    out += "  |" + chars + "|\n";
  }
  return out;
}

int32_t listResourceFile(ResourceManager& m, const std::string& file, std::string& text) {
  int h = 0;
  // RSRC_OK is zero, so a nonzero result leaves here with text unchanged.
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
  // The table is printed first as it stands, deleted types included; the loop after it lists the
  // entries of live types.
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
        // listEntries leaves the name empty when no alias record has the entry's hash and serial,
        // so those two numbers are printed in its place.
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

int32_t showResource(ResourceManager& m, const std::string& file, const ShowRequest& req, ShowResult& out,
                     std::string& step) {
  int h = 0;
  // step is set before the operation it names, so after a failure it tells which one gave the
  // result code.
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
    // Position 0 asks for the first match. out.id, preset from the request, is replaced by the id
    // that is found, and the branches below use out.id.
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
      // The bytes are copied before freeResource, which may destroy the buffer. The length has to
      // come from RQ_SIZE, because an empty resource still has a buffer of one byte.
      out.data.assign(p, p + size.number);
      m.freeResource(p);
    }
  } else if (r == RSRC_OK) {
    step = "read";
    // readStored returns the bytes as they are in the file and takes no hold, so there is nothing
    // to free.
    r = m.readStored(h, req.type, out.id, out.data);
  }
  m.closeResourceFile(h);
  return r;
}
