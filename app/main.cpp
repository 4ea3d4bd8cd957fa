/*
 * Leaves the whole run, including the process exit code, to RunStelvar.
 */
#include "app/Startup.h"

int main(int argc, char** argv) { return RunStelvar(argc, argv); }
