// What the report windows take from the layers above the report engine:
// the engine's own error box for database errors of a report build and the
// label layout designer.
#pragma once

void InstallReportHooks();
