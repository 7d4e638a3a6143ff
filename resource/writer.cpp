// The resource file writer.
#include "resource/writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "resource/convert.h"
#include "support/fileopen.h"
#include "support/le.h"
#include "support/strfmt.h"

// Turns a list of resources into the byte image of a resource file and writes such an image to
// disk. layOutResourceFile groups the resources by type, adds the alias resources format 5 needs,
// computes every offset, and only then fills the buffer; saveFile takes the finished bytes and
// knows nothing of their structure. Header and index fields are little-endian in every file, while
// the alias tables go through LayoutWriter and storeLong in the layout the file declares.
void storeLong(uint8_t* p, uint32_t v, int32_t order) {
  uint8_t le[4];
  putLe32(le, v);
  static const int kMiddle[4] = {2, 3, 0, 1}, kBig[4] = {3, 2, 1, 0}, kLittle[4] = {0, 1, 2, 3};
  const int* map = order == 1 ? kMiddle : order == 2 ? kBig : kLittle;
  for (int k = 0; k < 4; k++) p[k] = le[map[k]];
}

// Order 1 puts the high byte first, so 0x1234 becomes 12 34; any other order, 2 included, gives 34
// 12.
void storeShort(uint8_t* p, uint32_t v, int32_t order) {
  p[order == 1 ? 1 : 0] = static_cast<uint8_t>(v);
  p[order == 1 ? 0 : 1] = static_cast<uint8_t>(v >> 8);
}

namespace {

// Appends values in a stored layout, aligning each long as the layout does
// (from the start of the data).
struct LayoutWriter {
  const DataProps& layout;
  std::vector<uint8_t> bytes;

  // Pads with zeros to a multiple of a: 5 bytes aligned to 4 become 8. Values of 0 and 1 add
  // nothing, which also keeps the modulo from dividing by zero.
  void alignTo(int32_t a) {
    if (a > 1)
      while (bytes.size() % static_cast<std::size_t>(a)) bytes.push_back(0);
  }
  void u32(uint32_t v) {
    alignTo(layout.longAlign);
    // Taken after the padding, so the long lands on its aligned offset.
    std::size_t at = bytes.size();
    bytes.resize(at + 4);
    storeLong(&bytes[at], v, layout.longOrder);
  }
};

struct AliasOut {
  uint32_t hash, serial;
  int32_t id;
  std::string name;
};

// A file whose kind is native or not stated counts as native whatever its props hold. The others
// are compared byte by byte, so a single differing field is enough.
bool needsConversion(const NewResourceFile& s) {
  if (s.kind == kKindNotStated || s.kind == kKindNative) return false;
  return std::memcmp(&s.props, &nativeDataProps(), sizeof(DataProps)) != 0;
}

}  // namespace

// Each check that can fail comes before out is assigned, so on false the caller's buffer is
// unchanged.
bool layOutResourceFile(const NewResourceFile& file, std::vector<uint8_t>& out, std::string& error) {
  if (file.format != 4 && file.format != 5) {
    error = strFormat("format %d is neither 4 nor 5", file.format);
    return false;
  }
  // Group by type in order of first appearance; each type's resources
  // sorted by id, equal ids in the order given.
  // The index holds the resources by address: their data is copied once,
  // into the file.
  std::vector<uint32_t> types;
  // The pointers lead into file.resources and later into made; neither may grow or move while this
  // map is in use.
  std::map<uint32_t, std::vector<const NewResource*>> byType;
  auto add = [&](const NewResource& r) {
    if (!byType.count(r.type)) types.push_back(r.type);
    byType[r.type].push_back(&r);
  };
  for (const NewResource& r : file.resources) add(r);
  for (uint32_t t : types)
    std::stable_sort(byType[t].begin(), byType[t].end(),
                     [](const NewResource* a, const NewResource* b) { return a->id < b->id; });

  // Format 5: the alias names of each type go into its 'Alia' resource; the
  // index entries name them by hash and serial number.
  // By type, id and name: the alias fields of an index entry.
  std::map<std::tuple<uint32_t, int32_t, std::string>, AliasOut> aliasOf;
  // Collected apart because types is being iterated while these are created; they join the index
  // after the loop.
  std::vector<NewResource> made;
  if (file.format == 5) {
    for (uint32_t t : types) {
      std::vector<AliasOut> list;
      std::vector<const NewResource*>& rs = byType[t];
      for (std::size_t k = 0; k < rs.size(); k++) {
        const NewResource& r = *rs[k];
        if (r.alias.empty()) continue;
        // Serials start at 1 for each type and count only resources with an alias: if the first
        // and third have one, they get 1 and 2.
        AliasOut a{aliasHash(r.alias), static_cast<uint32_t>(list.size() + 1), r.id, r.alias};
        aliasOf.emplace(std::make_tuple(t, r.id, r.alias), a);
        list.push_back(a);
      }
      if (list.empty()) continue;
      // The type code itself serves as the id of its alias resource, so there is one per type.
      int32_t id = static_cast<int32_t>(t);
      // count() comes first because operator[] would create an empty entry, and the merge below
      // would then take the type as present and leave it out of types.
      if (byType.count(kTypeAlias))
        for (const NewResource* r : byType[kTypeAlias])
          if (r->id == id) {
            error = strFormat("the aliases of type %s need the 'Alia' resource %d, which is given too",
                              typeCodeText(t).c_str(), id);
            return false;
          }
      LayoutWriter w{file.props, {}};
      w.u32(0);
      w.u32(static_cast<uint32_t>(list.size()));
      for (const AliasOut& a : list) {
        w.u32(4);
        w.u32(a.hash);
        w.u32(a.serial);
        w.u32(static_cast<uint32_t>(a.id));
        w.u32(0);
        // This length includes the terminating zero, unlike the one in the index entry: "abc"
        // gives 4 here and 3 there.
        w.u32(static_cast<uint32_t>(a.name.size() + 1));
        w.alignTo(file.props.charAlign);
        w.bytes.insert(w.bytes.end(), a.name.begin(), a.name.end());
        w.bytes.push_back(0);
      }
      NewResource alia;
      alia.type = kTypeAlias;
      alia.id = id;
      alia.data = std::move(w.bytes);
      made.push_back(std::move(alia));
    }
    if (!made.empty() && needsConversion(file)) {
      bool given = false;
      if (byType.count(kTypeDataDef))
        for (const NewResource* r : byType[kTypeDataDef]) given = given || r->id == static_cast<int32_t>(kTypeAlias);
      if (!given) {
        NewResource def;
        def.type = kTypeDataDef;
        def.id = static_cast<int32_t>(kTypeAlias);
        def.data = encodeDefinition(rebindDefinition(aliasDefinition(), file.props));
        made.push_back(std::move(def));
      }
    }
    // made is complete: the addresses of its resources stay.
    for (const NewResource& r : made) {
      if (!byType.count(r.type)) types.push_back(r.type);
      auto& list = byType[r.type];
      // Inserting after equal ids keeps the list sorted without another sort.
      auto at = std::upper_bound(list.begin(), list.end(), r.id,
                                 [](int32_t id, const NewResource* s) { return id < s->id; });
      list.insert(at, &r);
    }
  } else {
    // Format 4 stores the alias text inside the index entry, so a longer one would run over the
    // fields that follow it.
    for (uint32_t t : types)
      for (const NewResource* r : byType[t])
        if (r->alias.size() > kAliasFieldSize) {
          error = strFormat("the alias \"%s\" is longer than the %u characters of a format 4 index entry",
                            r->alias.c_str(), kAliasFieldSize);
          return false;
        }
  }

  // Offsets: header, type table, indexes, data.
  uint64_t at = kRsrcHeaderReserved;
  // Offsets are summed in 64 bits so that a total beyond 32 bits is noticed before the casts below
  // could cut it.
  uint64_t tableAt = at;
  at += static_cast<uint64_t>(types.size()) * kTypeEntrySize;
  std::vector<uint64_t> indexAt;
  for (uint32_t t : types) {
    indexAt.push_back(at);
    at += static_cast<uint64_t>(byType[t].size()) * kIndexEntrySize;
  }
  uint64_t dataAt = at;
  for (uint32_t t : types)
    for (const NewResource* r : byType[t]) at += r->data.size();
  if (at > 0xFFFFFFFFu) {
    error = "the resources do not fit in the 4 GB a resource file can address";
    return false;
  }
  // The zero fill matters: fields not written below, and the rest of a short format 4 alias, stay
  // zero.
  out.assign(static_cast<std::size_t>(at), 0);

  uint8_t* h = out.data();
  std::memcpy(h, kRsrcText, sizeof kRsrcText - 1);
  // Takes the place of the text's own terminating zero.
  h[sizeof kRsrcText - 1] = 0x1A;
  putLe32(h + kRsrcFormatWordAt, file.format == 4 ? kRsrcFormatWord4 : kRsrcFormatWord5);
  putLe32(h + kRsrcCreatorAt, file.creator);
  std::memcpy(h + kRsrcSignatureAt, file.format == 4 ? kRsrcSignature4 : kRsrcSignature5, 4);
  putLe32(h + kRsrcTypeTableAt, static_cast<uint32_t>(tableAt));
  putLe32(h + kRsrcTypeCountAt, static_cast<uint32_t>(types.size()));
  if (file.format == 5) {
    putLe32(h + kRsrcKindAt, static_cast<uint32_t>(file.kind));
    putLe32(h + kRsrcAliasModeAt, kAliasModeBit);
    // Reads nine consecutive int32_t fields starting at charAlign, so the field order of DataProps
    // is part of the file format.
    const int32_t* f = &file.props.charAlign;
    for (int k = 0; k < 9; k++) putLe32(h + kRsrcPropsAt + 4 * k, static_cast<uint32_t>(f[k]));
  }

  // Must advance in the same order and by the same sizes as the sum above, or the copies would
  // leave the buffer. With data at 200 and sizes 10, 0 and 5, the offsets are 200, 210 and 210.
  uint64_t data = dataAt;
  for (std::size_t ti = 0; ti < types.size(); ti++) {
    uint32_t t = types[ti];
    const std::vector<const NewResource*>& rs = byType[t];
    uint8_t* te = out.data() + tableAt + ti * kTypeEntrySize;
    putLe32(te + 4, t);
    putLe32(te + 8, static_cast<uint32_t>(rs.size()));
    putLe32(te + 12, static_cast<uint32_t>(indexAt[ti]));
    for (std::size_t k = 0; k < rs.size(); k++) {
      const NewResource& r = *rs[k];
      uint8_t* ie = out.data() + indexAt[ti] + k * kIndexEntrySize;
      putLe32(ie, r.deleted ? 1 : 0);
      putLe32(ie + 4, static_cast<uint32_t>(r.id));
      putLe32(ie + 8, static_cast<uint32_t>(data));
      putLe32(ie + 12, static_cast<uint32_t>(r.data.size()));
      if (file.format == 4) {
        std::memcpy(ie + 16, r.alias.data(), r.alias.size());
      } else if (!r.alias.empty()) {
        auto it = aliasOf.find(std::make_tuple(t, r.id, r.alias));
        if (it != aliasOf.end()) {
          putLe32(ie + 16, it->second.hash);
          putLe32(ie + 20, it->second.serial);
          putLe32(ie + 24, static_cast<uint32_t>(it->second.name.size()));
        }
      }
      if (!r.data.empty()) std::memcpy(out.data() + data, r.data.data(), r.data.size());
      data += r.data.size();
    }
  }
  return true;
}

bool saveFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    error = strFormat("cannot create %s: %s", temp.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs even after a short write, and its result counts because buffered bytes may fail
  // only when flushed.
  ok = std::fclose(f) == 0 && ok;
  if (ok && !replaceFile(temp.c_str(), path.c_str())) {
    // The message is built before remove, which may change errno.
    error = strFormat("cannot write %s: %s", path.c_str(), std::strerror(errno));
    std::remove(temp.c_str());
    return false;
  }
  if (!ok) {
    error = strFormat("cannot write %s", path.c_str());
    std::remove(temp.c_str());
  }
  return ok;
}
