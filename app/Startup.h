// The program's start-up order and shutdown.
#pragma once

// Runs the program: creates the application, the configuration and the
// main window, runs the event loop until the window closes, then saves the
// configuration. Returns the process exit code.
int RunStelvar(int argc, char** argv);
