/* Type descriptions and data definitions of a few structures, for the host
   to read the data of an extension program:

       structgen examples/shapes.h        writes examples/shapes.r

   The resource compiler of the host turns shapes.r into resources. */

typedef struct point {
  long x;
  long y;
} Point;

typedef struct color {
  unsigned char red, green, blue, alpha;
} Color;

typedef struct shape {
  char name[16];
  Color fill;
  unsigned visible : 1, layer : 7, flags : 24;
  short corners;
  Point points[4];
  double area;
  struct shape *next;
} Shape;

/* The type descriptions of every structure reachable from shape. */
publishStructures(shape);

/* The data definitions, under the resource type they describe. */
createDataDef(point, 'Pnt ');
createDataDef(shape, 'Shap');
