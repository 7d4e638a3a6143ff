/* Error numbers set by the C library. */
#ifndef _ZEL_ERRNO_H
#define _ZEL_ERRNO_H

int *_errno(void);
#define errno (*_errno())

#define ENOENT 2
#define ENOMEM 12
#define EACCES 13
#define EINVAL 22
#define EMFILE 24
#define EDOM 33
#define ERANGE 34

#endif
