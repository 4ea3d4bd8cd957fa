#include "reports/NumberedFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Win1252.h"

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

// The user's name is compared as written: a '?' or '*' in it is a character
// of the name, never a pattern, so no file of another name is ever deleted.
// Case is ignored as everywhere in file names.
bool IsSectionFileOf(const std::string& AName, const std::string& AStem, const std::string& AExt) {
  if (AName.size() != AStem.size() + 1 + 4 + AExt.size()) return false;
  const auto same = [](const std::string& a, const std::string& b) { return AnsiUpperCase(a) == AnsiUpperCase(b); };
  return same(AName.substr(0, AStem.size() + 1), AStem + "_") &&
         IsSectionNumber(AName.substr(AStem.size() + 1, 4)) &&
         same(AName.substr(AName.size() - AExt.size()), AExt);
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
  for (const std::string& name : FindFiles(folder.empty() ? "./" : folder, "*"))
    if (IsSectionFileOf(name, stem, ext) && !DeleteFile(folder + name))
      // The new run still writes its own sections; an old one of a higher
      // number stays beside them.
      LogWrite(TLogLevel::Warning, "DeleteNumberedFiles",
               "Abschnittsdatei eines frueheren Laufs nicht geloescht: " + folder + name, std::strerror(errno));
}
