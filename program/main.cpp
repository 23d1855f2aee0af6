// The marbo executable.
#include "program/marbo_main.h"

int main(int argc, char** argv) { return marbo_main(argc, argv); }
