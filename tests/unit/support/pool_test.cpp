#include "support/pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/fatal.h"

namespace {

struct Rec {
  char bytes[40];
};

TEST(Pool, SecondBlockAndReuseZeroFilled) {
  Support s;
  Pool pool;
  poolCreate(pool, s, sizeof(Rec), 100);
  std::vector<Rec*> got;
  for (int i = 0; i < 101; ++i) got.push_back(static_cast<Rec*>(poolAlloc(pool)));
  EXPECT_EQ(pool.blocks.size(), 2u);
  std::memset(got[5]->bytes, 0x5a, sizeof got[5]->bytes);
  poolFree(got[5]);
  Rec* again = static_cast<Rec*>(poolAlloc(pool));
  EXPECT_EQ(again, got[5]);
  for (char b : again->bytes) EXPECT_EQ(b, 0);
  EXPECT_EQ(pool.blocks.size(), 2u);
}

// Past the first megabytes, blocks come from regions: records stay zero
// filled and distinct, freed records are reused, and a pool, the arena and
// the store going away release only what they took from malloc.
TEST(Pool, LargeRunTakesBlocksFromRegions) {
  Support s;
  Pool pool;
  poolCreate(pool, s, sizeof(Rec), 1000);
  TextArena a;
  a.support = &s;
  TextStore st;
  st.support = &s;
  std::vector<Rec*> got;
  for (int i = 0; i < 100000; ++i) {
    Rec* r = static_cast<Rec*>(poolAlloc(pool));
    for (char b : r->bytes) ASSERT_EQ(b, 0);
    std::memset(r->bytes, i & 0x7f, sizeof r->bytes);
    got.push_back(r);
  }
#if defined(__linux__)
  EXPECT_LT(pool.blocks.size(), 100u);  // the rest came from regions
#endif
  for (int i = 0; i < 100000; i += 9973) EXPECT_EQ(got[i]->bytes[39], static_cast<char>(i & 0x7f));
  poolFree(got.back());
  EXPECT_EQ(poolAlloc(pool), got.back());
  for (int i = 0; i < 1000; ++i) {
    char* t = arenaText(a, 9000);
    char* u = storeText(st, 8000);
    ASSERT_EQ(t[8999], 0);
    ASSERT_EQ(u[7999], 0);
    t[8999] = u[7999] = 1;
  }
}

TEST(Pool, FreeingForeignRecordEndsWithMinusOne) {
  alignas(void*) char fake[64] = {};
  testing::internal::CaptureStdout();
  int status = 0;
  try {
    poolFree(fake + sizeof(void*));
  } catch (const FatalExit& e) {
    status = e.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad call to fixedmem_free.\n");
  EXPECT_EQ(status, -1);
}

TEST(TextArena, BlocksAndLargeTexts) {
  Support s;
  TextArena a;
  a.support = &s;
  char* first = arenaText(a, 9000);
  char* second = arenaText(a, 2000);  // does not fit the rest of the block
  EXPECT_EQ(a.blocks.size(), 2u);
  EXPECT_NE(first, second);
  char* big = arenaText(a, 50000);
  big[49999] = 'x';
  EXPECT_STREQ(arenaCopy(a, "abc"), "abc");
}

TEST(TextStore, PiecesRoundedAndZeroFilled) {
  Support s;
  TextStore st;
  st.support = &s;
  char* p = storeText(st, 3);
  char* q = storeText(st, 9);
  EXPECT_EQ(p - q, 16);  // taken downward in units of 8
  for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], 0);
  char* big = storeText(st, 20000);
  big[19999] = 1;
  releaseText(st, 9, q);
  EXPECT_NE(storeText(st, 9), q);  // released pieces are not handed out again
}

TEST(GrowArray, KeepsOldElementsZeroFillsRest) {
  Support s;
  int* a = static_cast<int*>(checkedAlloc(s, 3 * sizeof(int)));
  a[0] = 1, a[1] = 2, a[2] = 3;
  int* b = static_cast<int*>(growArray(s, a, 3, 6, sizeof(int)));
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(b[5], 0);
  std::free(b);
}

}  // namespace
