/* Mathematical functions.  float is double. */
#ifndef _ZEL_MATH_H
#define _ZEL_MATH_H

/* Declares the double-precision functions of the standard C library: angles are in radians, and
   frexp and modf return one part of x while storing the other through their pointer argument. */
double sin(double x);
double cos(double x);
double tan(double x);
double asin(double x);
double acos(double x);
double atan(double x);
double atan2(double y, double x);
double sinh(double x);
double cosh(double x);
double tanh(double x);
double exp(double x);
double log(double x);
double log10(double x);
double pow(double x, double y);
double sqrt(double x);
double ceil(double x);
double floor(double x);
double fabs(double x);
double ldexp(double x, int e);
double frexp(double x, int *e);
double modf(double x, double *whole);
double fmod(double x, double y);

#endif
