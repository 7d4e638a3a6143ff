/* General utilities: memory, conversions, the environment, sorting. */
#ifndef _ZEL_STDLIB_H
#define _ZEL_STDLIB_H

#include <_zeltypes.h>

/* Declares the C library's allocation, program exit, number conversion, random number,
   environment, and sorting and searching functions. */
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#define RAND_MAX 32767

void *malloc(size_t size);
void *calloc(size_t n, size_t size);
void *realloc(void *p, size_t size);
void free(void *p);

void exit(int status);
void abort(void);

double atof(char *s);
int atoi(char *s);
long atol(char *s);
double strtod(char *s, char **end);
long strtol(char *s, char **end, int base);
unsigned long strtoul(char *s, char **end, int base);

void srand(unsigned int seed);
int rand(void);

char *getenv(char *name);
int putenv(char *setting);

/* The empty parameter list of compare leaves its arguments unchecked, so a comparison function
   written for specific pointer types can be passed without a cast. */
void qsort(void *base, size_t n, size_t size, int (*compare)());
void *bsearch(void *key, void *base, size_t n, size_t size, int (*compare)());

int abs(int n);
long labs(long n);

#endif
