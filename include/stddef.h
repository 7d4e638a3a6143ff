/* Common definitions.  int and long are 32 bits; a pointer is 32 bits. */
#ifndef _ZEL_STDDEF_H
#define _ZEL_STDDEF_H

#include <_zeltypes.h>

typedef long ptrdiff_t;

#define offsetof(type, member) ((size_t)&((type *)0)->member)

#endif
