/* Standard input and output.  A FILE is only ever handled through its
   pointer; stdin, stdout and stderr come from the virtual machine. */
#ifndef _ZEL_STDIO_H
#define _ZEL_STDIO_H

#include <_zeltypes.h>

/* Declares the C library's stream opening, formatted, block and character I/O, and calls that work
   on files by name. A stream obtained from fopen, freopen or tmpfile is passed to the other calls
   until fclose ends its use, while printf, scanf, getchar and puts work on stdout or stdin. */
typedef struct __zelFile { long __slot[4]; } FILE;
typedef long fpos_t;

#define EOF (-1)
#define BUFSIZ 512
#define FILENAME_MAX 260
#define FOPEN_MAX 64
#define L_tmpnam 64
#define TMP_MAX 32767
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define _IOFBF 0
#define _IOLBF 1
#define _IONBF 2

FILE *__getStdin(void);
FILE *__getStdout(void);
FILE *__getStderr(void);
/* Each use of these three names is a function call, so none of them can initialise a static
   object. */
#define stdin (__getStdin())
#define stdout (__getStdout())
#define stderr (__getStderr())

int printf(char *format, ...);
int fprintf(FILE *stream, char *format, ...);
int sprintf(char *s, char *format, ...);
/* args is a char * because stdarg.h defines va_list as that type; a list set up by va_start fits
   without this header including stdarg.h. */
int vprintf(char *format, char *args);
int vfprintf(FILE *stream, char *format, char *args);
int vsprintf(char *s, char *format, char *args);
int scanf(char *format, ...);
int fscanf(FILE *stream, char *format, ...);
int sscanf(char *s, char *format, ...);

FILE *fopen(char *name, char *mode);
FILE *freopen(char *name, char *mode, FILE *stream);
FILE *tmpfile(void);
int fclose(FILE *stream);
size_t fread(void *buf, size_t size, size_t n, FILE *stream);
size_t fwrite(void *buf, size_t size, size_t n, FILE *stream);
int fseek(FILE *stream, long offset, int whence);
long ftell(FILE *stream);
int fgetpos(FILE *stream, fpos_t *pos);
int fsetpos(FILE *stream, fpos_t *pos);
void rewind(FILE *stream);
int fflush(FILE *stream);
void setbuf(FILE *stream, char *buf);
int setvbuf(FILE *stream, char *buf, int mode, size_t size);
int feof(FILE *stream);
int ferror(FILE *stream);
void clearerr(FILE *stream);

/* The result is an int so that EOF (-1) stays distinct from byte 255; keep it in an int until it
   has been tested. */
int fgetc(FILE *stream);
int getc(FILE *stream);
int getchar(void);
int ungetc(int c, FILE *stream);
char *fgets(char *s, int n, FILE *stream);
char *gets(char *s);
int fputc(int c, FILE *stream);
int putc(int c, FILE *stream);
int putchar(int c);
int fputs(char *s, FILE *stream);
int puts(char *s);

int remove(char *name);
int unlink(char *name);
int rename(char *from, char *to);
char *tmpnam(char *s);
void perror(char *s);

#endif
