/*
 * Hands the command line to runZelrun and returns its exit status.
 */
#include "tools/zelrun/loader.h"

int main(int argc, char** argv) { return zelrun::runZelrun(argc, argv); }
