/* Declares a two-field struct, its typedef, a macro and a prototype. */
#define MAXPTS 16
struct point {
    long x;
    long y;
};
typedef struct point Point;
long area(Point *p);
