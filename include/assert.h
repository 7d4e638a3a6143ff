/* Diagnostics.  A failed assertion prints the expression, the file and the
   line, and ends the program as abort does. */
#undef assert
#ifdef NDEBUG
#define assert(e) ((void)0)
#else
void __assert(char *expression, char *file, int line);
#define assert(e) ((e) ? 0 : (__assert(#e, __FILE__, __LINE__), 0))
#endif
