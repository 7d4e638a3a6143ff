// An optimizer barrier: no instruction at run time, but the compiler may not
// merge the memory accesses before it with those after it.
//
// Where a few narrow fields are stored one by one and then copied at once,
// the optimizer likes to merge the copies into one wide load; that load
// waits until all the narrow stores have retired (the store cannot be
// forwarded).  The lexer's token push-back does exactly that for every
// statement that begins with a name, and measures faster with the copies
// kept apart.
#pragma once

inline void keepAccessesApart() {
#if defined(__GNUC__)
  __asm__ __volatile__("" ::: "memory");
#endif
}
