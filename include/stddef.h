/* Common definitions.  int and long are 32 bits; a pointer is 32 bits. */
#ifndef _ZEL_STDDEF_H
#define _ZEL_STDDEF_H

#ifndef NULL
#define NULL ((void *)0)
#endif

#ifndef _ZEL_SIZE_T
#define _ZEL_SIZE_T
typedef unsigned long size_t;
#endif

typedef long ptrdiff_t;

#ifndef _ZEL_WCHAR_T
#define _ZEL_WCHAR_T
typedef short wchar_t;
#endif

#define offsetof(type, member) ((size_t)&((type *)0)->member)

#endif
