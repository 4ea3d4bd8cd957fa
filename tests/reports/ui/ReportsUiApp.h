// The application of the report window tests, as a fixture's first base
// class: made, with Qt's own services, before any member installs a
// scripted service (boxes, printer, dialogs), which making the application
// afterwards would replace, so that whichever test runs first keeps its
// scripted answers.
#pragma once

#include "tests/support/QtTestApp.h"

struct TAppFirst {
  TAppFirst() { EnsureQtTestApp("test_reports_ui"); }
};
