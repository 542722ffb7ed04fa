/*
 * Program entry: hands the arguments to RunQuadrelix and returns its result as the exit code.
 */
#include "app/Startup.h"

int main(int argc, char** argv) { return RunQuadrelix(argc, argv); }
