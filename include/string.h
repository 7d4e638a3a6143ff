/* Memory and string functions. */
#ifndef _ZEL_STRING_H
#define _ZEL_STRING_H

#include <_zeltypes.h>

/* Declares the C library's operations on counted memory blocks and on strings that end in a NUL;
   where source and destination may overlap, memmove is the copy to use, not memcpy. */
void *memcpy(void *dst, void *src, size_t n);
void *memmove(void *dst, void *src, size_t n);
int memcmp(void *a, void *b, size_t n);
void *memchr(void *s, int c, size_t n);
void *memset(void *s, int c, size_t n);

char *strcpy(char *dst, char *src);
/* No NUL is added when src has n or more characters, so the caller must then terminate dst. */
char *strncpy(char *dst, char *src, size_t n);
char *strcat(char *dst, char *src);
char *strncat(char *dst, char *src, size_t n);
char *strdup(char *s);
int strcmp(char *a, char *b);
int strncmp(char *a, char *b, size_t n);
int strcmpi(char *a, char *b);
int strcoll(char *a, char *b);
size_t strxfrm(char *dst, char *src, size_t n);
size_t strlen(char *s);
char *strchr(char *s, int c);
char *strrchr(char *s, int c);
size_t strspn(char *s, char *accept);
size_t strcspn(char *s, char *reject);
char *strpbrk(char *s, char *accept);
char *strstr(char *s, char *find);
char *strtok(char *s, char *delimiters);
char *strupr(char *s);
char *strlwr(char *s);
char *strerror(int n);

#endif
