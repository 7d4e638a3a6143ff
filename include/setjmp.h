/* Non-local jumps.  The buffer names a context kept by the virtual machine;
   longjmp is valid while the function that called setjmp is active. */
#ifndef _ZEL_SETJMP_H
#define _ZEL_SETJMP_H

typedef long jmp_buf[4];

int setjmp(jmp_buf env);
void longjmp(jmp_buf env, int value);

#endif
