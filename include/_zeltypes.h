/* NULL, size_t and wchar_t, shared by the headers that must define them. */
#ifndef _ZEL_TYPES_H
#define _ZEL_TYPES_H

#define NULL ((void *)0)
typedef unsigned long size_t;
typedef short wchar_t;

#endif
