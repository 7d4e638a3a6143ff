// The resource manager: handles, owners, holds, pages, streams, searches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resource/convert.h"
#include "resource/manager.h"
#include "support/le.h"
#include "tests/unit/resource/rsrc_fixture.h"

namespace {

// Drives the resource manager against an in-memory host, with each file built from a short text
// description. A test puts bytes in the host, opens them to get a handle, loads by type and id to
// get a data pointer, and asks the manager about that pointer. A load that returns null leaves its
// reason in lastError, so the error is read before the next call. Handles, holds and pages belong
// to one manager, while the host's files, variables and open count are shared by the managers a
// test makes.
constexpr uint32_t kXlt = fourCC("CXlt");
constexpr uint32_t kCfg = fourCC("rtCf");

class ManagerTest : public ::testing::Test {
 protected:
  // Each test gets a fresh host, and managers are locals of the test body, so the host outlives
  // them.
  MemoryResourceHost host;

  // Uses EXPECT because ASSERT cannot return from a function with a value. After a failed open the
  // result may be 0, which later calls take as a search through the open files.
  int open(ResourceManager& m, const std::string& name) {
    int h = 0;
    EXPECT_EQ(m.openResourceFile(h, name), RSRC_OK) << name;
    return h;
  }
  // The length comes from the manager, since resource data carries no terminating zero. The
  // pointer must still be loaded, otherwise the size query fails.
  std::string text(ResourceManager& m, const uint8_t* p) {
    RsrcQueryValue v;
    EXPECT_EQ(m.queryResource(&v, p, RQ_SIZE), RSRC_OK);
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(v.number));
  }
};

// A type of n resources with ids first, first + step, ...
std::string manyIds(int n, int first = 0, int step = 1) {
  // With a positive step the ids rise, which is the order the index needs: manyIds(3, -150, 3)
  // gives -150, -147 and -144.
  std::string d = "format 5\n";
  for (int k = 0; k < n; k++) d += "resource 'CXlt' " + std::to_string(first + k * step) + " { i8 1 }\n";
  return d;
}

// Id -1 is an ordinary id and no wildcard: the file that lacks it must fail the load even though
// it has another resource of the type. The three failures tell apart a missing id, a missing type
// and a handle that was not given out.
TEST_F(ManagerTest, IdsAreMatchedExactlyMinusOneIncluded) {
  host.files["t.rsc"] = buildRsc(R"(
    resource 'CXlt' -1 { text "minus one" }
    resource 'CXlt' 1 { text "one" }
    resource 'rtCf' 4 { text "cfg" })");
  host.files["u.rsc"] = buildRsc("resource 'CXlt' 1 { text \"only one\" }");
  ResourceManager m(host);
  int h = open(m, "t.rsc"), u = open(m, "u.rsc");
  const uint8_t* p = m.loadResource(h, kXlt, -1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(text(m, p), "minus one");
  EXPECT_EQ(m.loadResource(u, kXlt, -1), nullptr);
  EXPECT_EQ(m.lastError, RSRC_NO_SUCH_RESOURCE);
  EXPECT_EQ(m.loadResource(u, kCfg, -1), nullptr);
  EXPECT_EQ(m.lastError, RSRC_NO_SUCH_TYPE);
  EXPECT_EQ(m.loadResource(99, kCfg, -1), nullptr);
  EXPECT_EQ(m.lastError, RSRC_BAD_HANDLE);
}

TEST_F(ManagerTest, TheSameOwnerOpeningTwiceGetsOneHandleAndCloseOnlyCountsDown) {
  host.files["t.rsc"] = buildRsc("resource 'CXlt' -1 { text \"x\" }");
  ResourceManager m(host);
  int a = open(m, "t.rsc"), b = open(m, "t.rsc");
  // The second open only raises the handle's count, so the host sees one open and two closes are
  // needed to end it.
  EXPECT_EQ(a, b);
  EXPECT_EQ(host.opens, 1);
  const uint8_t* p = m.loadResource(a, kXlt, -1);
  ASSERT_NE(p, nullptr);
  m.closeResourceFile(a);
  EXPECT_EQ(m.fileState(a), FH_ACTIVE);
  EXPECT_EQ(text(m, p), "x");  // survives the first close
  m.closeResourceFile(a);
  EXPECT_EQ(m.fileState(a), FH_NOT_IN_USE);
  RsrcQueryValue v;
  // The pointer is stale here, so the manager has to answer by looking it up among its loaded
  // records and not by reading through it.
  EXPECT_EQ(m.queryResource(&v, p, RQ_SIZE), RSRC_NOT_LOADED);  // released at once

  // Another owner shares the open-file record under a handle of its own.
  int first = open(m, "t.rsc");
  // Opens and loads act for the current owner. The manager starts with owner 0, which is why
  // setOwner(0) below returns to the owner of the first handle.
  int other = m.addOwner();
  m.setOwner(other);
  int second = open(m, "t.rsc");
  EXPECT_NE(first, second);
  // One open was counted in the first half and one for the reopened file; the second owner's open
  // adds none.
  EXPECT_EQ(host.opens, 2);
  const uint8_t* q1 = m.loadResource(second, kXlt, -1);
  m.setOwner(0);
  const uint8_t* q0 = m.loadResource(first, kXlt, -1);
  EXPECT_EQ(q0, q1);  // one loaded record, two holds
  EXPECT_EQ(m.queryResource(&v, q0, RQ_HANDLE), RSRC_OK);
  // The record was loaded through the second handle first, yet the query answers with the handle
  // under which the current owner, 0, holds it.
  EXPECT_EQ(v.number, first);
  m.closeResourceFile(first);
  EXPECT_EQ(text(m, q1), "x");  // the other owner's hold keeps it
  EXPECT_EQ(m.fileState(second), FH_ACTIVE);
  // Owner 0 is still current here, so closing goes by the handle and not by who is current.
  m.closeResourceFile(second);
  EXPECT_EQ(m.loadedResources(), 0);
}

TEST_F(ManagerTest, LoadingTwiceSharesTheDataAndEachHoldIsFreed) {
  host.files["t.rsc"] = buildRsc("resource 'CXlt' -1 alias \"latin\" { text \"abc\" } resource 'CXlt' 2 { }");
  ResourceManager m(host);
  int h = open(m, "t.rsc");
  const uint8_t* p = m.loadResource(h, kXlt, -1);
  // Equal pointers mean one copy of the data with two holds. The first free leaves it readable,
  // the second releases it, and a third finds nothing to free.
  EXPECT_EQ(m.loadResource(h, kXlt, -1), p);
  EXPECT_EQ(m.freeResource(p), RSRC_OK);
  EXPECT_EQ(text(m, p), "abc");
  EXPECT_EQ(m.freeResource(p), RSRC_OK);
  RsrcQueryValue v;
  EXPECT_EQ(m.queryResource(&v, p, RQ_SIZE), RSRC_NOT_LOADED);
  EXPECT_EQ(m.freeResource(p), RSRC_NOT_LOADED);
  int local = 0;
  // An address that did not come from a load is refused in the same way as a released one.
  EXPECT_EQ(m.freeResource(&local), RSRC_NOT_LOADED);

  // Repeated holds all end with the handle.
  p = m.loadResource(h, kXlt, -1);
  m.loadResource(h, kXlt, -1);
  // Expected answers by query code. Numeric queries leave text null in this table, which skips the
  // string check, while text queries are expected to set the number to 0.
  struct Query {
    int code;
    int64_t number;
    const char* text;
  } queries[] = {{RQ_SIZE, 3, nullptr}, {RQ_TYPE, kXlt, nullptr}, {RQ_ID, -1, nullptr},
                 {RQ_HANDLE, h, nullptr}, {RQ_FILE_NAME, 0, "t.rsc"}, {RQ_ALIAS, 0, "latin"},
                 {RQ_FILE_SIZE, 3, nullptr}, {RQ_KIND, 10, nullptr}};
  for (const Query& q : queries) {
    ASSERT_EQ(m.queryResource(&v, p, q.code), RSRC_OK) << q.code;
    EXPECT_EQ(v.number, q.number) << q.code;
    if (q.text) {
      EXPECT_STREQ(v.text, q.text) << q.code;
    }
  }
  EXPECT_EQ(m.queryResource(&v, p, RQ_PROPS), RSRC_OK);
  EXPECT_EQ(v.props->longAlign, 4);
  // Code 8 is outside the known queries, and a null result argument has an error of its own.
  EXPECT_EQ(m.queryResource(&v, p, 8), RSRC_BAD_QUERY);
  EXPECT_EQ(m.queryResource(nullptr, p, RQ_SIZE), RSRC_NO_OUT_ARGUMENT);
  // An empty resource still has a pointer of its own, and no alias.
  const uint8_t* e = m.loadResource(h, kXlt, 2);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e, p);
  EXPECT_EQ(m.queryResource(&v, e, RQ_ALIAS), RSRC_OK);
  EXPECT_EQ(v.text, nullptr);
  // Neither hold on p nor the one on e was freed, so the count of 0 shows that closing the handle
  // drops them together.
  m.closeResourceFile(h);
  EXPECT_EQ(m.loadedResources(), 0);
}

// A page is cut from a chunk of 128 entries. If more entries follow, the last id of the chunk is
// left for the next page, because its run of equal ids could continue there. So 129 entries give
// 127 and 2, while 128 fit one page because nothing follows them.
TEST_F(ManagerTest, IndexPagesHoldAtMost127EntriesUnlessTheyAreTheLast) {
  struct Case {
    int n;
    std::vector<uint32_t> pages;
  } cases[] = {{300, {127, 127, 46}}, {128, {128}}, {129, {127, 2}}, {1, {1}}, {0, {}}};
  for (const Case& c : cases) {
    // A description without resources would not create the type, so the case for 0 uses a type
    // whose sole entry is deleted. There the test asks only that counting pages succeeds.
    host.files["p.rsc"] = c.n ? buildRsc(manyIds(c.n, -150, 3)) : buildRsc("resource 'CXlt' 1 deleted { }");
    ResourceManager m(host);
    int h = open(m, "p.rsc");
    std::vector<uint32_t> pages;
    ASSERT_EQ(m.pageCounts(h, kXlt, pages), RSRC_OK);
    if (c.n == 0) continue;
    EXPECT_EQ(pages, c.pages) << c.n;
    // Every id is found in its page, and only those ids.
    for (int k = 0; k < c.n; k++) EXPECT_NE(m.loadResource(h, kXlt, -150 + 3 * k), nullptr) << k;
    // Id -149 lies between -150 and -147, so a search that settles for the nearest id would show
    // up here.
    EXPECT_EQ(m.loadResource(h, kXlt, -149), nullptr);
  }
}

TEST_F(ManagerTest, ARunOfEqualIdsStaysInOnePage) {
  // 126 distinct ids, then 5 equal ones across the first chunk's end; then
  // a run longer than a chunk, which doubles it to 512 (cut to 511), and
  // the rest in chunks of 128 again.
  std::string d = manyIds(126);
  for (int k = 0; k < 5; k++) d += "resource 'CXlt' 500 { i8 " + std::to_string(k) + " }\n";
  for (int k = 0; k < 300; k++) d += "resource 'CXlt' 600 { i8 7 }\n";
  for (int k = 0; k < 400; k++) d += "resource 'CXlt' " + std::to_string(1000 + k) + " { i8 8 }\n";
  host.files["r.rsc"] = buildRsc(d);
  ResourceManager m(host);
  int h = open(m, "r.rsc");
  std::vector<uint32_t> pages;
  ASSERT_EQ(m.pageCounts(h, kXlt, pages), RSRC_OK);
  // The first chunk ends inside the 500s and is cut back to 126. The next holds five 500s and 123
  // of the 600s, and is cut to 5. The third is all 600s until it has grown to 512, which takes 300
  // of them and 212 later ids, less the last one. Of the 189 entries left, 127 fill a page and 62
  // remain.
  EXPECT_EQ(pages, (std::vector<uint32_t>{126, 5, 511, 127, 62}));
  ASSERT_NE(m.loadResource(h, kXlt, 500), nullptr);
  ASSERT_NE(m.loadResource(h, kXlt, 600), nullptr);
}

TEST_F(ManagerTest, AtMostEightyPagesStayLoaded) {
  host.files["big.rsc"] = buildRsc(manyIds(127 * 90));
  ResourceManager m(host);
  int h = open(m, "big.rsc");
  // The type has 90 pages of 127 entries, so a step of 127 touches the first id of each page once.
  // Ten pages have to be dropped on the way, and the loads must still succeed.
  for (int k = 0; k < 127 * 90; k += 127) ASSERT_NE(m.loadResource(h, kXlt, k), nullptr) << k;
  EXPECT_EQ(m.loadedPages(), 80);
  RsrcLimits few;
  few.maxPages = 2;
  ResourceManager small(host, few);
  h = open(small, "big.rsc");
  // Ids 0 to 600 in steps of 100 fall in five pages, some visited twice in a row, with room for
  // two.
  for (int k = 0; k < 127 * 5; k += 100) ASSERT_NE(small.loadResource(h, kXlt, k), nullptr) << k;
  EXPECT_EQ(small.loadedPages(), 2);
}

// Files are searched from the last one opened. For id 1, other.rsc lacks the type and new.rsc has
// just a deleted entry, so the search goes on to old.rsc. For id 2 the newer file wins.
TEST_F(ManagerTest, HandleZeroFindsTheNewestFileWithALiveEntry) {
  host.files["old.rsc"] = buildRsc("resource 'CXlt' 1 { text \"old\" } resource 'CXlt' 2 { text \"old2\" }");
  host.files["new.rsc"] = buildRsc("resource 'CXlt' 1 deleted { text \"gone\" } resource 'CXlt' 2 { text \"new2\" }");
  host.files["other.rsc"] = buildRsc("resource 'rtCf' 1 { text \"cfg\" } resource 'rtCf' 3 deleted { }");
  ResourceManager m(host);
  int oldH = open(m, "old.rsc");
  int newH = open(m, "new.rsc");
  open(m, "other.rsc");
  const uint8_t* p = m.loadResource(0, kXlt, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(text(m, p), "old");
  RsrcQueryValue v;
  m.queryResource(&v, p, RQ_HANDLE);
  EXPECT_EQ(v.number, oldH);
  EXPECT_EQ(text(m, m.loadResource(0, kXlt, 2)), "new2");
  EXPECT_EQ(m.loadResource(0, kXlt, 9), nullptr);
  // No open file has an entry for id 9. Id 3 below does have one, but deleted, and that gives a
  // different error.
  EXPECT_EQ(m.lastError, RSRC_NOT_FOUND);
  EXPECT_EQ(m.loadResource(0, kCfg, 3), nullptr);
  EXPECT_EQ(m.lastError, RSRC_NO_SUCH_RESOURCE);
  // Closing the file releases what handle 0 loaded from it.
  m.closeResourceFile(newH);
  m.closeResourceFile(oldH);
  EXPECT_EQ(m.queryResource(&v, p, RQ_SIZE), RSRC_NOT_LOADED);
}

TEST_F(ManagerTest, ThirteenOpenFilesShareTwelveStreams) {
  for (int k = 0; k < 13; k++)
    host.files["f" + std::to_string(k) + ".rsc"] =
        buildRsc("resource 'CXlt' 1 { text \"file " + std::to_string(k) + "\" }");
  ResourceManager m(host);
  std::vector<int> handles;
  for (int k = 0; k < 13; k++) handles.push_back(open(m, "f" + std::to_string(k) + ".rsc"));
  EXPECT_EQ(m.openStreams(), 12);
  // Losing its stream does not invalidate a handle: the file goes dormant and is opened again when
  // a load needs it.
  EXPECT_EQ(m.fileState(handles[0]), FH_DORMANT);  // the first active one found
  for (int k = 1; k < 13; k++) EXPECT_EQ(m.fileState(handles[k]), FH_ACTIVE);
  const uint8_t* p = m.loadResource(handles[0], kXlt, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(text(m, p), "file 0");
  // Thirteen first opens and one reopening of f0.rsc. That reopening needs a stream too, so
  // another file has to give one up.
  EXPECT_EQ(host.opens, 14);
  EXPECT_EQ(m.fileState(handles[0]), FH_ACTIVE);
  // The next victim is searched from the last one chosen.
  EXPECT_EQ(m.fileState(handles[1]), FH_DORMANT);
  EXPECT_EQ(m.openStreams(), 12);
}

TEST_F(ManagerTest, HandlesGrowByTenUntilTheLimit) {
  host.files["t.rsc"] = buildRsc("resource 'CXlt' 1 { }");
  RsrcLimits limits;
  limits.maxHandles = 12;
  ResourceManager m(host, limits);
  std::vector<int> handles;
  for (int k = 0; k < 12; k++) {
    // Without a new owner for each round, the open would return the same handle and the table
    // would not fill.
    m.setOwner(m.addOwner());
    handles.push_back(open(m, "t.rsc"));
  }
  EXPECT_EQ(handles.back(), 12);
  m.setOwner(m.addOwner());
  int h = 0;
  EXPECT_EQ(m.openResourceFile(h, "t.rsc"), RSRC_NO_FREE_HANDLE);
  m.closeResourceFile(handles[3]);
  EXPECT_EQ(m.openResourceFile(h, "t.rsc"), RSRC_OK);
  // A closed handle's number is given out again, so a number kept after its close may come to mean
  // another file.
  EXPECT_EQ(h, handles[3]);
  // The table is full again at this point, yet both errors concern the name, so the file is looked
  // for before a free handle is.
  EXPECT_EQ(m.openResourceFile(h, ""), RSRC_NOT_FOUND);
  EXPECT_EQ(m.openResourceFile(h, "missing.rsc"), RSRC_BAD_FILE);
}

// A plain name is tried in the current directory, then in the TL_RSRCPATH list. A name with a
// prefix is tried in the directories of that variable, then in TL_RSRCPATH, and finally in the
// current directory, with the prefix removed for each of these. Lists are separated by semicolons
// and searched in order.
TEST_F(ManagerTest, ThePathSearch) {
  host.files["d2/a.rsc"] = buildRsc("resource 'CXlt' 1 { }");
  host.files["p/b.rsc"] = host.files["d2/a.rsc"];
  host.files["b.rsc"] = host.files["d2/a.rsc"];
  host.files["c:b.rsc"] = host.files["d2/a.rsc"];
  host.files["drive/b.rsc"] = host.files["d2/a.rsc"];
  host.files["TL_RSRCPATH/e.rsc"] = host.files["d2/a.rsc"];
  host.env["PREFIX"] = "d1;d2";
  struct Case {
    const char* name;
    const char* found;  // null: not found
  } cases[] = {
      {"PREFIX:a.rsc", "d2/a.rsc"},
      {"prefix:a.rsc", "d2/a.rsc"},   // the prefix is looked up in upper case
      {"a.rsc", nullptr},             // not in the current directory
      {"c:b.rsc", "c:b.rsc"},         // no variable C: a name like any other
      {"TL_RSRCPATH/e.rsc", "TL_RSRCPATH/e.rsc"},
      {"e.rsc", "TL_RSRCPATH/e.rsc"},  // an unset variable is a directory of its name
  };
  // In this first round C and TL_RSRCPATH are unset; the second round sets both and then removes
  // files one by one to expose the next place searched.
  for (const Case& c : cases) {
    std::string found;
    int32_t r = searchResourcePath(host, c.name, found);
    if (c.found) {
      EXPECT_EQ(r, RSRC_OK) << c.name;
      EXPECT_EQ(found, c.found) << c.name;
    } else {
      EXPECT_EQ(r, RSRC_BAD_FILE) << c.name;
    }
  }
  host.env["TL_RSRCPATH"] = "x;p";
  host.env["C"] = "drive";
  std::string found;
  EXPECT_EQ(searchResourcePath(host, "b.rsc", found), RSRC_OK);
  EXPECT_EQ(found, "b.rsc");  // the current directory first
  EXPECT_EQ(searchResourcePath(host, "c:b.rsc", found), RSRC_OK);
  // The file literally named c:b.rsc still exists, but once C is set the prefix is taken as a
  // variable first.
  EXPECT_EQ(found, "drive/b.rsc");  // now C names a directory list
  host.files.erase("drive/b.rsc");
  EXPECT_EQ(searchResourcePath(host, "C:b.rsc", found), RSRC_OK);
  EXPECT_EQ(found, "p/b.rsc");  // then TL_RSRCPATH
  host.files.erase("p/b.rsc");
  EXPECT_EQ(searchResourcePath(host, "C:b.rsc", found), RSRC_OK);
  EXPECT_EQ(found, "b.rsc");  // and last the current directory
  // The directory part sub is kept in each place searched, so the b.rsc in the current directory
  // does not match. Once sub/b.rsc exists, the name is found with its backslash turned into a
  // slash.
  EXPECT_EQ(searchResourcePath(host, "C:sub\\b.rsc", found), RSRC_BAD_FILE);
  host.files["sub/b.rsc"] = host.files["b.rsc"];
  EXPECT_EQ(searchResourcePath(host, "sub\\b.rsc", found), RSRC_OK);
  EXPECT_EQ(found, "sub/b.rsc");

  // A long path is no problem.
  std::string deep(300, 'd');
  host.files[deep + "/long.rsc"] = host.files["b.rsc"];
  host.env["LONG"] = deep;
  ResourceManager m(host);
  int h = open(m, "LONG:long.rsc");
  RsrcFileInfo info;
  m.fileInfo(h, info);
  // The recorded name is the path that was found, not the name passed to the open.
  EXPECT_EQ(info.name, deep + "/long.rsc");
}

// Format 4 and format 5 files with the same aliases answer alike.
TEST_F(ManagerTest, AliasLookupsAgreeInBothFormats) {
  // The live ids in ascending order are -3, 7, 9 and 12; id 11 is deleted and must not be counted
  // or take a position.
  const char* body = R"(
    resource 'rtCf' 7 alias "japanese" { i8 1 }
    resource 'rtCf' -3 alias "korean" { i8 2 }
    resource 'rtCf' 9 alias "sixteen_chars_ab" { i8 3 }
    resource 'rtCf' 11 alias "old" deleted { i8 4 }
    resource 'rtCf' 12 { i8 5 })";
  host.files["f4.rsc"] = buildRsc(std::string("format 4\n") + body);
  host.files["f5.rsc"] = buildRsc(std::string("format 5\n") + body);
  for (const char* file : {"f4.rsc", "f5.rsc"}) {
    SCOPED_TRACE(file);
    ResourceManager m(host);
    int h = open(m, file);
    // Query 3 returns the id at a position among the matches and query 6 returns their number. A
    // null or empty alias matches every live resource, so position 3 gives 12 and position 4 is
    // past the end.
    struct Case {
      int handle;
      int query;
      int32_t position;
      const char* alias;
      int32_t result, value;
    } cases[] = {
        {0, 3, 0, "japanese", RSRC_OK, 7},
        {h, 3, 0, "korean", RSRC_OK, -3},
        {h, 3, 0, "sixteen_chars_ab", RSRC_OK, 9},
        {h, 3, 0, "Japanese", RSRC_NO_SUCH_RESOURCE, 0},  // case matters
        {h, 3, 1, "japanese", RSRC_NO_SUCH_RESOURCE, 0},
        {h, 3, 0, "old", RSRC_NO_SUCH_RESOURCE, 0},       // deleted
        {h, 6, 0, "japanese", RSRC_OK, 1},
        {h, 6, 0, "nothing", RSRC_OK, 0},
        {h, 6, 0, "", RSRC_OK, 4},                         // every live resource
        {h, 3, 0, "", RSRC_OK, -3},                        // ascending ids
        {h, 3, 3, nullptr, RSRC_OK, 12},
        {h, 3, 4, nullptr, RSRC_NO_SUCH_RESOURCE, 0},
        {h, 4, 0, "japanese", RSRC_BAD_QUERY, 0},
        {h + 1, 3, 0, "japanese", RSRC_BAD_HANDLE, 0},
    };
    for (const Case& c : cases) {
      int32_t v = 0;
      EXPECT_EQ(m.findResourceByAlias(&v, c.handle, kCfg, c.query, c.position, c.alias), c.result)
          << c.query << " " << (c.alias ? c.alias : "(null)") << " " << c.position;
      if (c.result == RSRC_OK) {
        EXPECT_EQ(v, c.value) << c.query << " " << (c.alias ? c.alias : "(null)");
      }
    }
    // These two calls cover a null result argument and a type the file does not have.
    EXPECT_EQ(m.findResourceByAlias(nullptr, h, kCfg, 3, 0, "japanese"), RSRC_NO_OUT_ARGUMENT);
    EXPECT_EQ(m.findResourceByAlias(&cases[0].value, h, kXlt, 3, 0, "japanese"), RSRC_NO_SUCH_TYPE);
    const uint8_t* p = m.loadResource(h, kCfg, 9);
    RsrcQueryValue q;
    m.queryResource(&q, p, RQ_ALIAS);
    // This alias fills all sixteen characters, so a reader that relied on a terminating zero in
    // the stored field would run on.
    EXPECT_STREQ(q.text, "sixteen_chars_ab");
  }
  // Through handle 0, positions run across the owner's files, newest first.
  ResourceManager m(host);
  open(m, "f4.rsc");
  open(m, "f5.rsc");
  int32_t v = 0;
  EXPECT_EQ(m.findResourceByAlias(&v, 0, kCfg, 6, 0, "korean"), RSRC_OK);
  EXPECT_EQ(v, 2);
  // Both files have this alias once. Position 0 belongs to f5.rsc, opened last, and position 1 to
  // f4.rsc.
  EXPECT_EQ(m.findResourceByAlias(&v, 0, kCfg, 3, 1, "korean"), RSRC_OK);
  EXPECT_EQ(v, -3);
}

// Two matches within one file make the id lookup fail instead of picking the first. The same alias
// in two files, as in the test above, is not ambiguous through handle 0.
TEST_F(ManagerTest, AnAliasOfTwoResourcesIsAmbiguous) {
  for (const char* format : {"4", "5"}) {
    host.files["d.rsc"] = buildRsc(std::string("format ") + format +
                                   " resource 'rtCf' 1 alias \"twice\" { } resource 'rtCf' 2 alias \"twice\" { }");
    ResourceManager m(host);
    int h = open(m, "d.rsc");
    int32_t v;
    EXPECT_EQ(m.findResourceByAlias(&v, h, kCfg, 3, 0, "twice"), RSRC_ALIAS_AMBIGUOUS) << format;
  }
}

TEST_F(ManagerTest, DataInAnotherLayoutIsConvertedWithItsDefinition) {
  // Describes a char and a big-endian long stored without padding, five bytes in all. Loading has
  // to insert three bytes after the char and reverse the long.
  const char* point = R"(
    DataDefBlock 'Pnt ' = {
      {DTYPE_STRUCT, 1, 0, DTYPE_LONG},
      {DTYPE_CHAR, 1, 0, FIRSTMEM | S_ALIGN(DTYPE_LONG)},
      {DTYPE_LONG, 1, ATTR_L_BE, 0},
      {DTYPE_ENDSTRUCT, 1, DTYPE_CHAR, DTYPE_LONG}
    };)";
  const char* data = "resource 'Pnt ' 1 alias \"p\" { i8 65 i32.be 0x12345678 }\n";
  host.files["packed.rsc"] = buildRsc(std::string("kind 5 props 1 1 1 1 1 1 0 2 2\n") + data + point);
  host.files["nodef.rsc"] = buildRsc(std::string("platform vax\n") + data);
  host.files["native.rsc"] = buildRsc(std::string("platform native\n") + data);
  ResourceManager m(host);
  int h = open(m, "packed.rsc");
  EXPECT_TRUE(m.needsConversion(h, fourCC("Pnt ")));
  const uint8_t* p = m.loadResource(h, fourCC("Pnt "), 1);
  ASSERT_NE(p, nullptr);
  RsrcQueryValue v;
  m.queryResource(&v, p, RQ_SIZE);
  // The size query reports the converted data, 1 + 3 + 4 = 8 bytes, and the file size query the
  // five bytes as stored.
  EXPECT_EQ(v.number, 8);
  EXPECT_EQ(std::memcmp(p, "A\0\0\0\x78\x56\x34\x12", 8), 0);
  m.queryResource(&v, p, RQ_FILE_SIZE);
  EXPECT_EQ(v.number, 5);
  int32_t id = 0;
  EXPECT_EQ(m.findResourceByAlias(&id, h, fourCC("Pnt "), 3, 0, "p"), RSRC_OK);  // the 'Alia' converted too
  EXPECT_EQ(id, 1);

  // The native file needs nothing.  The VAX one has no definition of its
  // own: handle 0 finds the packed file's and rebinds it to the VAX layout;
  // without the packed file open there is none.
  int n = open(m, "native.rsc");
  EXPECT_FALSE(m.needsConversion(n, fourCC("Pnt ")));
  const uint8_t* q = m.loadResource(n, fourCC("Pnt "), 1);
  ASSERT_NE(q, nullptr);
  // The file's declared layout decides, not its contents: the long was written big-endian, but a
  // file marked native is handed over byte for byte.
  EXPECT_EQ(std::memcmp(q, "A\x12\x34\x56\x78", 5), 0);
  int x = open(m, "nodef.rsc");
  const uint8_t* r = m.loadResource(x, fourCC("Pnt "), 1);
  ASSERT_NE(r, nullptr);
  // Rebound to the VAX layout the long is little-endian: its bytes stay
  // as they are, and the char gets its padding.
  EXPECT_EQ(std::memcmp(r, "A\0\0\0\x12\x34\x56\x78", 8), 0);
  m.closeResourceFile(h);
  // In a separate manager handle 0 has no other file to take a definition from. The load then
  // fails instead of returning data in the wrong layout.
  ResourceManager alone(host);
  x = open(alone, "nodef.rsc");
  EXPECT_EQ(alone.loadResource(x, fourCC("Pnt "), 1), nullptr);
  EXPECT_EQ(alone.lastError, RSRC_NO_DEFINITION);
}

TEST_F(ManagerTest, ATypeWithAnEmptyIndexHoldsNothing) {
  std::vector<uint8_t> b = buildRsc("resource 'CXlt' 1 { text \"abc\" }");
  // Sets the entry count of the first type to 0. The type itself remains, so a load reports a
  // missing resource, not a missing type, and counting by alias succeeds.
  putLe32(&b[getLe32(&b[kRsrcTypeTableAt]) + 8], 0);
  host.files["e.rsc"] = b;
  ResourceManager m(host);
  int h = open(m, "e.rsc");
  EXPECT_EQ(m.loadResource(h, kXlt, 1), nullptr);
  EXPECT_EQ(m.lastError, RSRC_NO_SUCH_RESOURCE);
  // Starts at -1 so that the 0 checked below must have been written by the call.
  int32_t n = -1;
  EXPECT_EQ(m.findResourceByAlias(&n, h, kXlt, 6, 0, ""), RSRC_OK);
  EXPECT_EQ(n, 0);
}

// Damaged files: each gives -901 on open, or fails the load, never more.
TEST_F(ManagerTest, DamagedFilesAreRefused) {
  std::vector<uint8_t> good = buildRsc("resource 'CXlt' 1 alias \"a\" { text \"abc\" } resource 'CXlt' 2 { }");
  // Each case changes one field of a fresh copy of the good file, so a refusal can be put down to
  // that field.
  auto patched = [&](std::size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    putLe32(&b[at], v);
    return b;
  };
  uint32_t typeAt = getLe32(&good[kRsrcTypeTableAt]);
  // In a type entry +8 is the number of index entries and +12 their offset; in an index entry +4
  // is the id and +12 the data offset. Writing 5 as the first id puts it above the 2 that follows.
  // An offset of 0xFFFFFFF0 is 16 below 2^32, so a range end summed in 32 bits would wrap and seem
  // to fit.
  uint32_t indexAt = getLe32(&good[typeAt + 12]);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
      {"signature", patched(kRsrcSignatureAt, 0x12345678)},
      {"type table past the end", patched(kRsrcTypeTableAt, 0xFFFFFFF0u)},
      {"type count past the end", patched(kRsrcTypeCountAt, 0x10000000u)},
      {"type table over the header", patched(kRsrcTypeTableAt, 64)},
      {"index count past the end", patched(typeAt + 8, 0x7FFFFFFFu)},
      {"index over the type table", patched(typeAt + 12, typeAt)},
      {"index not sorted", patched(indexAt + 4, 5)},
      {"truncated index", std::vector<uint8_t>(good.begin(), good.begin() + indexAt + 40)},
  };
  for (const Case& c : cases) {
    host.files["bad.rsc"] = c.bytes;
    ResourceManager m(host);
    int h = 0;
    EXPECT_EQ(m.openResourceFile(h, "bad.rsc"), RSRC_BAD_FILE) << c.what;
    // A refused open must give its stream back, or bad files would use up the limited number of
    // streams.
    EXPECT_EQ(m.openStreams(), 0) << c.what;
  }
  // Data past the end is found but cannot be read.
  host.files["bad.rsc"] = patched(indexAt + 12, 0xFFFFFFF0u);
  ResourceManager m(host);
  int h = open(m, "bad.rsc");
  EXPECT_EQ(m.loadResource(h, kXlt, 1), nullptr);
  EXPECT_EQ(m.lastError, RSRC_BAD_FILE);
  // Every truncation of a good file is refused or read without fault.
  host.files["good.rsc"] = buildRsc(R"(platform sparc
    resource 'Pnt ' 1 alias "p" { i32.be 1 }
    DataDefBlock 'Pnt ' = { {DTYPE_LONG, 4, ATTR_L_BE, 0} };)");
  const std::vector<uint8_t> whole = host.files["good.rsc"];
  // Runs from an empty file to one byte short of the whole. Either result of the open and load is
  // accepted, so this loop fails by crashing or under a memory checker. The type needs conversion
  // and has an alias and a definition, so longer cuts can reach that code as well.
  for (std::size_t n = 0; n < whole.size(); n++) {
    host.files["cut.rsc"].assign(whole.begin(), whole.begin() + n);
    ResourceManager cut(host);
    int c = 0;
    if (cut.openResourceFile(c, "cut.rsc") == RSRC_OK) cut.loadResource(c, fourCC("Pnt "), 1);
  }
}

}  // namespace
