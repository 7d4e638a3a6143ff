// Type codes, shared by the type records, the conversion instruction's
// operand (target code in the high nibble, source in the low) and the
// interpreter that carries it out.
//
// Type codes coincide with the token codes of the words they come from
// (char 1, near 15 the pointer, "(" 44 the function, ERROR 78); 7 to 11 have
// no token, and 20, 21, 22 reuse the codes of enum, unsigned and auto.
#pragma once
#include <cstdint>

constexpr uint16_t TY_CHAR = 1;
constexpr uint16_t TY_SHORT = 2;
constexpr uint16_t TY_INT = 3;  // never given to a declaration: int is long
constexpr uint16_t TY_LONG = 4;
constexpr uint16_t TY_FLOAT = 5;  // never declared: float is double
constexpr uint16_t TY_DOUBLE = 6;
constexpr uint16_t TY_UCHAR = 7;
constexpr uint16_t TY_USHORT = 8;
constexpr uint16_t TY_ULONG = 9;
constexpr uint16_t TY_BUILTIN_FN = 10;
constexpr uint16_t TY_OPAQUE = 11;
constexpr uint16_t TY_FARPTR = 14;
constexpr uint16_t TY_PTR = 15;
constexpr uint16_t TY_VOID = 17;
constexpr uint16_t TY_STRUCT = 18;
constexpr uint16_t TY_UNION = 19;
constexpr uint16_t TY_USHORT_BITFIELD = 20;
constexpr uint16_t TY_UINT_BITFIELD = 21;
constexpr uint16_t TY_CLASS = 22;
constexpr uint16_t TY_FUNCTION = 44;
constexpr uint16_t TY_ERROR = 78;
