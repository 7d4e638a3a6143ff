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

static int zel_host_printf(const char *format, ...) {
  char buf[4096];
  va_list ap;
  int r;
  va_start(ap, format);
  r = vprintf(zel_host_format(format, 0, buf, sizeof buf), ap);
  va_end(ap);
  return r;
}
static int zel_host_fprintf(FILE *f, const char *format, ...) {
  char buf[4096];
  va_list ap;
  int r;
  va_start(ap, format);
  r = vfprintf(f, zel_host_format(format, 0, buf, sizeof buf), ap);
  va_end(ap);
  return r;
}
static int zel_host_sprintf(char *s, const char *format, ...) {
  char buf[4096];
  va_list ap;
  int r;
  va_start(ap, format);
  r = vsprintf(s, zel_host_format(format, 0, buf, sizeof buf), ap);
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
static int zel_host_sscanf(const char *s, const char *format, ...) {
  char buf[4096];
  va_list ap;
  int r;
  va_start(ap, format);
  r = vsscanf(s, zel_host_format(format, 1, buf, sizeof buf), ap);
  va_end(ap);
  return r;
}
static int zel_host_fscanf(FILE *f, const char *format, ...) {
  char buf[4096];
  va_list ap;
  int r;
  va_start(ap, format);
  r = vfscanf(f, zel_host_format(format, 1, buf, sizeof buf), ap);
  va_end(ap);
  return r;
}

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
