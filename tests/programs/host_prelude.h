/* Included first when a test program is built by the host C compiler: makes
   the host's C look like the dialect, so the same source gives the same
   output.  long becomes the host's 32-bit int and float becomes double; the
   formatted input and output functions drop the length modifiers that then
   no longer fit (every integer argument is an int, every floating one a
   double). */
#include <assert.h>
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Rewrites a format: in output formats every l, L, z, j, t modifier goes;
   in input formats integer conversions lose it and floating conversions get
   an l (they store a double). */
static const char *zel_host_format(const char *format, int input, char *buf, size_t size) {
  size_t n = 0;
  const char *p = format;
  while (*p && n + 3 < size) {
    if (*p != '%') {
      buf[n++] = *p++;
      continue;
    }
    buf[n++] = *p++;
    while (*p && strchr("-+ #0123456789.*", *p)) buf[n++] = *p++;
    while (*p && strchr("lLzjt", *p)) p++;
    if (input && *p && strchr("feEgGaA", *p)) buf[n++] = 'l';
    if (*p == '[') {
      while (*p && *p != ']' && n + 3 < size) buf[n++] = *p++;
    }
    if (*p) buf[n++] = *p++;
  }
  buf[n] = 0;
  return buf;
}

/* zel_host_NAME(leading parameters, format, ...) calls the v-form with the
   rewritten format. */
#define ZEL_HOST_WRAP(name, input, call, ...)                      \
  static int zel_host_##name(__VA_ARGS__, const char *format, ...) { \
    char buf[4096];                                                \
    va_list ap;                                                    \
    int r;                                                         \
    const char *fmt = zel_host_format(format, input, buf, sizeof buf); \
    va_start(ap, format);                                          \
    r = call;                                                      \
    va_end(ap);                                                    \
    return r;                                                      \
  }
static int zel_host_printf(const char *format, ...) {
  char buf[4096];
  va_list ap;
  int r;
  va_start(ap, format);
  r = vprintf(zel_host_format(format, 0, buf, sizeof buf), ap);
  va_end(ap);
  return r;
}
static int zel_host_scanf(const char *format, ...) {
  char buf[4096];
  va_list ap;
  int r;
  va_start(ap, format);
  r = vscanf(zel_host_format(format, 1, buf, sizeof buf), ap);
  va_end(ap);
  return r;
}
ZEL_HOST_WRAP(fprintf, 0, vfprintf(f, fmt, ap), FILE *f)
ZEL_HOST_WRAP(sprintf, 0, vsprintf(s, fmt, ap), char *s)
ZEL_HOST_WRAP(sscanf, 1, vsscanf(s, fmt, ap), const char *s)
ZEL_HOST_WRAP(fscanf, 1, vfscanf(f, fmt, ap), FILE *f)

/* The dialect's rand: the generator of the C standard's example. */
static unsigned int zel_host_next = 1;
static int zel_host_rand(void) {
  zel_host_next = zel_host_next * 1103515245u + 12345u;
  return (int)((zel_host_next / 65536u) % 32768u);
}
static void zel_host_srand(unsigned int seed) { zel_host_next = seed; }

#define printf zel_host_printf
#define fprintf zel_host_fprintf
#define sprintf zel_host_sprintf
#define scanf zel_host_scanf
#define sscanf zel_host_sscanf
#define fscanf zel_host_fscanf
#define rand zel_host_rand
#define srand zel_host_srand
#define long int
#define float double
