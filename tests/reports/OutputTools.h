// Runs the Debian tools that check output files (qpdf, pdfinfo, tidy,
// xmllint, ...) and hands back their exit code and what they printed.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace rpttest {

struct TToolResult {
  int Exit = -1;
  std::string Output;
};

inline TToolResult RunTool(const std::string& ACommand) {
  TToolResult result;
  FILE* pipe = ::popen((ACommand + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.Output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline bool HaveTool(const std::string& AName) { return RunTool("command -v " + AName).Exit == 0; }

// The value of a "Key: value" line of a tool's report (pdfinfo), empty
// when the key is missing.
inline std::string ReportValue(const std::string& AReport, const std::string& AKey) {
  std::istringstream lines(AReport);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(AKey + ":", 0) == 0) {
      std::string value = line.substr(AKey.size() + 1);
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
  return {};
}

}  // namespace rpttest
