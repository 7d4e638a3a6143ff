/*
 * Passes the arguments on unchanged; runStructgen's result becomes the process's exit status.
 */
#include "structgen/structgen.h"

int main(int argc, char** argv) { return runStructgen(argc, argv); }
