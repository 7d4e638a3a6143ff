/* Diagnostics.  A failed assertion prints the file and the line (the
   preprocessor has no operator that turns an argument into a string), and
   ends the program as abort does. */
#undef assert
#ifdef NDEBUG
#define assert(e) ((void)0)
#else
void __assert(char *expression, char *file, int line);
#define assert(e) ((e) ? 0 : (__assert("", __FILE__, __LINE__), 0))
#endif
