/* Date and time.  time_t is a 32-bit count of seconds; clock() counts
   milliseconds. */
#ifndef _ZEL_TIME_H
#define _ZEL_TIME_H

#include <_zeltypes.h>

typedef long time_t;
typedef long clock_t;

#define CLOCKS_PER_SEC 1000

struct tm {
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    int tm_mon;
    int tm_year;
    int tm_wday;
    int tm_yday;
    int tm_isdst;
};

time_t time(time_t *t);
clock_t clock(void);
double difftime(time_t later, time_t earlier);
time_t mktime(struct tm *t);
char *ctime(time_t *t);
char *asctime(struct tm *t);
struct tm *gmtime(time_t *t);
struct tm *localtime(time_t *t);
size_t strftime(char *s, size_t max, char *format, struct tm *t);

#endif
