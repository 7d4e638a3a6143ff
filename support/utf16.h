// Columns as editors count them: UTF-16 code units of a text read as UTF-8.
#pragma once
#include <cstdint>

// The UTF-16 code units a byte of UTF-8 text adds: continuation bytes none,
// the lead byte of a four-byte sequence two.  Bytes that are no UTF-8 count
// one each as they are.
inline uint32_t utf16Units(unsigned char b) {
  if ((b & 0xC0) == 0x80) return 0;
  return b >= 0xF0 ? 2 : 1;
}
