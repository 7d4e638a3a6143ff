/* Prelude of the differential tester's Csmith programs (they include
   "csmith.h"; this one is ours).  zelcc and the reference compiler read the
   same text, and it keeps to the part of the language where the dialect and
   C agree (rewrite.py makes the program itself keep to it): no qualifiers
   (the dialect has no const, volatile or signed), the fixed-width typedefs
   of the 32-bit target, safe-math helpers that compute in long and return
   values already in range, and a checksum of the globals.  Unsigned
   division is made unsigned in the dialect too. */
#pragma unsignedDivide enabled
#include <stdio.h>
#include <string.h>

#define const
#define volatile
#define signed

/* Plain char has to be a signed type here: the int8_t helpers below compare against -128 and test
   for negative values, and the word signed has been defined away. */
typedef char int8_t;
typedef short int16_t;
typedef long int32_t;
typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned long uint32_t;

/* The helpers share one rule: where the true result would not fit or the operation is undefined,
   the first operand comes back unchanged. Here -(-128) would be 128, so -128 is returned. The
   trailing letters of a name give the signedness of each operand. */
static int8_t safe_unary_minus_func_int8_t_s(int8_t si) { return si == (-128) ? si : -si; }
/* The sum is formed in long, where it cannot overflow, and only then checked: 100 + 100 gives 200,
   above 127, so the result is 100. */
static int8_t safe_add_func_int8_t_s_s(int8_t a, int8_t b) {
  long r = (long)a + (long)b;
  return r < (-128) || r > 127 ? a : r;
}
static int8_t safe_sub_func_int8_t_s_s(int8_t a, int8_t b) {
  long r = (long)a - (long)b;
  return r < (-128) || r > 127 ? a : r;
}
/* The largest product, -128 * -128 = 16384, fits in long, so checking after multiplying is enough. */
static int8_t safe_mul_func_int8_t_s_s(int8_t a, int8_t b) {
  long r = (long)a * (long)b;
  return r < (-128) || r > 127 ? a : r;
}
/* Zero is tested first so that the remainder is never taken with it. -128 with -1 is also refused,
   as its quotient 128 does not fit; the result is then -128, not 0. */
static int8_t safe_mod_func_int8_t_s_s(int8_t a, int8_t b) { return b == 0 || (a == (-128) && b == -1) ? a : a % b; }
static int8_t safe_div_func_int8_t_s_s(int8_t a, int8_t b) { return b == 0 || (a == (-128) && b == -1) ? a : a / b; }
/* The count is checked before 127 >> r is evaluated, because a shift by a negative count or by 32
   or more is undefined. For r = 5 the limit is 127 >> 5 = 3: 3 becomes 96, while 4 would become
   128 and is returned as it is. */
static int8_t safe_lshift_func_int8_t_s_s(int8_t a, long r) {
  return a < 0 || r < 0 || r >= 32 || a > (127 >> r) ? a : a << r;
}
/* Negative values are returned unshifted, since C leaves the result of shifting them right to the
   compiler. */
static int8_t safe_rshift_func_int8_t_s_s(int8_t a, long r) { return a < 0 || r < 0 || r >= 32 ? a : a >> r; }
/* An unsigned count needs no test for being negative; the upper bound alone covers it. */
static int8_t safe_lshift_func_int8_t_s_u(int8_t a, unsigned long r) {
  return a < 0 || r >= 32 || a > (127 >> r) ? a : a << r;
}
static int8_t safe_rshift_func_int8_t_s_u(int8_t a, unsigned long r) { return a < 0 || r >= 32 ? a : a >> r; }
/* The 16-bit helpers follow the 8-bit ones with wider limits. The minimum is written as -32767-1
   so that the constant 32768, which a 16-bit int cannot hold, does not appear. */
static int16_t safe_unary_minus_func_int16_t_s(int16_t si) { return si == (-32767-1) ? si : -si; }
static int16_t safe_add_func_int16_t_s_s(int16_t a, int16_t b) {
  long r = (long)a + (long)b;
  return r < (-32767-1) || r > 32767 ? a : r;
}
static int16_t safe_sub_func_int16_t_s_s(int16_t a, int16_t b) {
  long r = (long)a - (long)b;
  return r < (-32767-1) || r > 32767 ? a : r;
}
/* Even -32768 * -32768 = 1073741824 fits in a 32-bit long, so the product can still be checked
   afterwards. */
static int16_t safe_mul_func_int16_t_s_s(int16_t a, int16_t b) {
  long r = (long)a * (long)b;
  return r < (-32767-1) || r > 32767 ? a : r;
}
static int16_t safe_mod_func_int16_t_s_s(int16_t a, int16_t b) { return b == 0 || (a == (-32767-1) && b == -1) ? a : a % b; }
static int16_t safe_div_func_int16_t_s_s(int16_t a, int16_t b) { return b == 0 || (a == (-32767-1) && b == -1) ? a : a / b; }
/* With r = 13 the limit is 32767 >> 13 = 3, so 3 becomes 24576 and 5 stays 5. */
static int16_t safe_lshift_func_int16_t_s_s(int16_t a, long r) {
  return a < 0 || r < 0 || r >= 32 || a > (32767 >> r) ? a : a << r;
}
static int16_t safe_rshift_func_int16_t_s_s(int16_t a, long r) { return a < 0 || r < 0 || r >= 32 ? a : a >> r; }
static int16_t safe_lshift_func_int16_t_s_u(int16_t a, unsigned long r) {
  return a < 0 || r >= 32 || a > (32767 >> r) ? a : a << r;
}
static int16_t safe_rshift_func_int16_t_s_u(int16_t a, unsigned long r) { return a < 0 || r >= 32 ? a : a >> r; }
static int32_t safe_unary_minus_func_int32_t_s(int32_t si) { return si == (-2147483647-1) ? si : -si; }
/* No wider type is at hand for 32-bit values, so overflow is predicted from the operands before
   adding. Operands of opposite sign cannot overflow. For a = 2147483647 and b = 1, a exceeds
   2147483647 - 1 and is returned. */
static int32_t safe_add_func_int32_t_s_s(int32_t a, int32_t b) {
  return (a > 0 && b > 0 && a > 2147483647 - b) || (a < 0 && b < 0 && a < (-2147483647-1) - b) ? a : a + b;
}
/* Only operands of different sign can overflow here, with zero counting as positive: for a = 0 and
   b = -2147483648 the limit is 2147483647 + b = -1, which a exceeds, so the result is 0. */
static int32_t safe_sub_func_int32_t_s_s(int32_t a, int32_t b) {
  return (b > 0 && a < (-2147483647-1) + b) || (b < 0 && a > 2147483647 + b) ? a : a - b;
}
/* There is one division test for each pair of signs, and the zero checks keep every divisor
   nonzero. For a = -2 the limit is 2147483647 / -2 = -1073741823, so b = -1073741824, whose
   product would be 2147483648, yields a. */
static int32_t safe_mul_func_int32_t_s_s(int32_t a, int32_t b) {
  return (a > 0 && b > 0 && a > 2147483647 / b) || (a > 0 && b <= 0 && b < (-2147483647-1) / a) ||
         (a <= 0 && b > 0 && a < (-2147483647-1) / b) || (a <= 0 && b <= 0 && a != 0 && b < 2147483647 / a) ? a : a * b;
}
static int32_t safe_mod_func_int32_t_s_s(int32_t a, int32_t b) { return b == 0 || (a == (-2147483647-1) && b == -1) ? a : a % b; }
static int32_t safe_div_func_int32_t_s_s(int32_t a, int32_t b) { return b == 0 || (a == (-2147483647-1) && b == -1) ? a : a / b; }
static int32_t safe_lshift_func_int32_t_s_s(int32_t a, long r) {
  return a < 0 || r < 0 || r >= 32 || a > (2147483647 >> r) ? a : a << r;
}
static int32_t safe_rshift_func_int32_t_s_s(int32_t a, long r) { return a < 0 || r < 0 || r >= 32 ? a : a >> r; }
static int32_t safe_lshift_func_int32_t_s_u(int32_t a, unsigned long r) {
  return a < 0 || r >= 32 || a > (2147483647 >> r) ? a : a << r;
}
static int32_t safe_rshift_func_int32_t_s_u(int32_t a, unsigned long r) { return a < 0 || r >= 32 ? a : a >> r; }
/* Unsigned helpers wrap instead of falling back to the first operand: the work is done in unsigned
   long and the mask keeps the low byte. So 0 - 1 gives 255, and in the next helper 200 + 100 gives
   44. */
static uint8_t safe_unary_minus_func_uint8_t_u(uint8_t a) { return (0 - (unsigned long)a) & 0xFF; }
static uint8_t safe_add_func_uint8_t_u_u(uint8_t a, uint8_t b) { return ((unsigned long)a + b) & 0xFF; }
static uint8_t safe_sub_func_uint8_t_u_u(uint8_t a, uint8_t b) { return ((unsigned long)a - b) & 0xFF; }
static uint8_t safe_mul_func_uint8_t_u_u(uint8_t a, uint8_t b) { return ((unsigned long)a * b) & 0xFF; }
static uint8_t safe_mod_func_uint8_t_u_u(uint8_t a, uint8_t b) { return b == 0 ? a : a % b; }
static uint8_t safe_div_func_uint8_t_u_u(uint8_t a, uint8_t b) { return b == 0 ? a : a / b; }
/* Bits shifted past the top are dropped, so 0x81 << 1 gives 2. Counts from 8 to 31 give 0, but 32
   and above give back a. */
static uint8_t safe_lshift_func_uint8_t_u_s(uint8_t a, long r) { return r < 0 || r >= 32 ? a : ((unsigned long)a << r) & 0xFF; }
static uint8_t safe_rshift_func_uint8_t_u_s(uint8_t a, long r) { return r < 0 || r >= 32 ? a : a >> r; }
static uint8_t safe_lshift_func_uint8_t_u_u(uint8_t a, unsigned long r) { return r >= 32 ? a : ((unsigned long)a << r) & 0xFF; }
static uint8_t safe_rshift_func_uint8_t_u_u(uint8_t a, unsigned long r) { return r >= 32 ? a : a >> r; }
static uint16_t safe_unary_minus_func_uint16_t_u(uint16_t a) { return (0 - (unsigned long)a) & 0xFFFF; }
static uint16_t safe_add_func_uint16_t_u_u(uint16_t a, uint16_t b) { return ((unsigned long)a + b) & 0xFFFF; }
static uint16_t safe_sub_func_uint16_t_u_u(uint16_t a, uint16_t b) { return ((unsigned long)a - b) & 0xFFFF; }
/* The cast matters: 65535 * 65535 overflows a signed 32-bit int but fits in a 32-bit unsigned
   long. */
static uint16_t safe_mul_func_uint16_t_u_u(uint16_t a, uint16_t b) { return ((unsigned long)a * b) & 0xFFFF; }
static uint16_t safe_mod_func_uint16_t_u_u(uint16_t a, uint16_t b) { return b == 0 ? a : a % b; }
static uint16_t safe_div_func_uint16_t_u_u(uint16_t a, uint16_t b) { return b == 0 ? a : a / b; }
static uint16_t safe_lshift_func_uint16_t_u_s(uint16_t a, long r) { return r < 0 || r >= 32 ? a : ((unsigned long)a << r) & 0xFFFF; }
static uint16_t safe_rshift_func_uint16_t_u_s(uint16_t a, long r) { return r < 0 || r >= 32 ? a : a >> r; }
static uint16_t safe_lshift_func_uint16_t_u_u(uint16_t a, unsigned long r) { return r >= 32 ? a : ((unsigned long)a << r) & 0xFFFF; }
static uint16_t safe_rshift_func_uint16_t_u_u(uint16_t a, unsigned long r) { return r >= 32 ? a : a >> r; }
/* No mask is needed at this width, since a 32-bit unsigned long already wraps modulo 2^32. */
static uint32_t safe_unary_minus_func_uint32_t_u(uint32_t a) { return (0 - (unsigned long)a); }
static uint32_t safe_add_func_uint32_t_u_u(uint32_t a, uint32_t b) { return ((unsigned long)a + b); }
static uint32_t safe_sub_func_uint32_t_u_u(uint32_t a, uint32_t b) { return ((unsigned long)a - b); }
static uint32_t safe_mul_func_uint32_t_u_u(uint32_t a, uint32_t b) { return ((unsigned long)a * b); }
static uint32_t safe_mod_func_uint32_t_u_u(uint32_t a, uint32_t b) { return b == 0 ? a : a % b; }
static uint32_t safe_div_func_uint32_t_u_u(uint32_t a, uint32_t b) { return b == 0 ? a : a / b; }
static uint32_t safe_lshift_func_uint32_t_u_s(uint32_t a, long r) { return r < 0 || r >= 32 ? a : ((unsigned long)a << r); }
static uint32_t safe_rshift_func_uint32_t_u_s(uint32_t a, long r) { return r < 0 || r >= 32 ? a : a >> r; }
static uint32_t safe_lshift_func_uint32_t_u_u(uint32_t a, unsigned long r) { return r >= 32 ? a : ((unsigned long)a << r); }
static uint32_t safe_rshift_func_uint32_t_u_u(uint32_t a, unsigned long r) { return r >= 32 ? a : a >> r; }

/* Stays all zero until crc32_gentab has run, which must therefore happen before the first
   transparent_crc call. */
static uint32_t crc32_tab[256];
/* Running checksum, kept in its uncomplemented form; every hashed value changes it, so the order
   of the calls matters. */
static uint32_t crc32_context = 0xFFFFFFFFUL;

/* Builds the table of the reflected CRC-32, low bit first: each entry is its index put through
   eight shift steps. Index 128 is shifted down to 1 in seven steps, and the eighth turns it into
   0xEDB88320. */
static void crc32_gentab(void) {
  uint32_t crc;
  int i, j;
  for (i = 0; i < 256; i++) {
    crc = i;
    for (j = 8; j > 0; j--) {
      if (crc & 1) crc = (crc >> 1) ^ 0xEDB88320UL;
      else crc = crc >> 1;
    }
    crc32_tab[i] = crc;
  }
}

/* The low byte of the state, combined with b, picks the table entry; the other three bytes move
   down one place. */
static void crc32_byte(uint32_t b) {
  crc32_context = ((crc32_context >> 8) & 0x00FFFFFF) ^ crc32_tab[(crc32_context ^ b) & 0xFF];
}

/* Hashes val as four bytes, lowest first, whatever the width of the variable it came from, so the
   result does not depend on the byte order of the machine. */
static void transparent_crc(uint32_t val, char *vname, int flag) {
  crc32_byte(val & 0xFF);
  crc32_byte((val >> 8) & 0xFF);
  crc32_byte((val >> 16) & 0xFF);
  crc32_byte((val >> 24) & 0xFF);
  /* Only the printed copy is complemented; the state itself goes on unchanged to the next value. */
  if (flag) printf("...checksum after hashing %s : %lX\n", vname, (unsigned long)(crc32_context ^ 0xFFFFFFFFUL));
}

static void platform_main_begin(void) {}

/* Prints crc exactly as passed, so any final complement is up to the caller. */
static void platform_main_end(uint32_t crc, int flag) {
  printf("checksum = %lX\n", (unsigned long)crc);
}
