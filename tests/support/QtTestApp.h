// The application object of a widget test program: made once, with the
// program's Qt services installed, and torn down when the test program's
// environment ends (not by a static destructor, which would run after Qt's
// thread storage).
#pragma once

// True when this call made the application.
bool EnsureQtTestApp(const char* AProgramName);
