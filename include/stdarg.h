/* Variable argument lists.  Arguments lie in the frame one after another,
   the first at the lowest address, each taking a multiple of 4 bytes. */
#ifndef _ZEL_STDARG_H
#define _ZEL_STDARG_H

typedef char *va_list;

#define __va_size(type) ((sizeof(type) + 3) & ~3)
#define va_start(ap, last) ((ap) = (char *)&(last) + __va_size(last))
#define va_arg(ap, type) (*(type *)(((ap) += __va_size(type)) - __va_size(type)))
#define va_end(ap) ((ap) = (char *)0)

#endif
