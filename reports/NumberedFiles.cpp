#include "reports/NumberedFiles.h"

#include <cstdio>

#include "platform/rtl/FileUtils.h"

namespace {

std::string StemOf(const std::string& AMainName) {
  const std::string name = ExtractFileName(AMainName);
  return name.substr(0, name.size() - ExtractFileExt(name).size());
}

bool IsSectionNumber(const std::string& AText) {
  if (AText.size() != 4) return false;
  for (char c : AText)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string NumberedFileName(const std::string& AMainName, int ANr) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", ANr);
  return ExtractFilePath(AMainName) + StemOf(AMainName) + "_" + digits + ExtractFileExt(AMainName);
}

void DeleteNumberedFiles(const std::string& AMainName) {
  const std::string folder = ExtractFilePath(AMainName);
  const std::string stem = StemOf(AMainName);
  const std::string ext = ExtractFileExt(AMainName);
  for (const std::string& name : FindFiles(folder.empty() ? "./" : folder, stem + "_????" + ext))
    if (IsSectionNumber(name.substr(stem.size() + 1, 4))) DeleteFile(folder + name);
}
