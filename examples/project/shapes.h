/* Shapes shared by the modules of the example project. */
#define SHAPE_SIDES 4

struct shape {
    long width;
    long height;
};

long area(struct shape *s);
long perimeter(struct shape *s);
