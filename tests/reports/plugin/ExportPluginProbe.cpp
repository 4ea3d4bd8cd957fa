// A stand-in export plug-in for the tests: it keeps the path it was handed,
// so the test can read it back through its own handle on the same object,
// and whether it could open the file by that path, and throws when the path
// asks it to, to show the caller survives that.
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {
std::string GLastPath;
int GCalls = 0;
int GOpened = 0;
}  // namespace

extern "C" {

#ifndef STELVAR_PROBE_WITHOUT_ENTRY
__attribute__((visibility("default"))) void ExecuteExportFile(const char* APath) {
  ++GCalls;
  GLastPath = APath;
  if (std::FILE* file = std::fopen(APath, "rb")) {
    GOpened = 1;
    std::fclose(file);
  } else {
    GOpened = 0;
  }
  if (GLastPath.find("throw") != std::string::npos) throw std::runtime_error("plug-in failed");
}
#endif

__attribute__((visibility("default"))) const char* ProbeLastPath() { return GLastPath.c_str(); }
__attribute__((visibility("default"))) int ProbeCalls() { return GCalls; }
__attribute__((visibility("default"))) int ProbeOpened() { return GOpened; }
}
