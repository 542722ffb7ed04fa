#include "readout/Readout.h"

int main(int argc, char** argv) { return RunReadout(argc, argv); }
