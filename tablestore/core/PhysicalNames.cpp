// Physical names of files and folders; see PhysicalNames.h.
#include "tablestore/core/PhysicalNames.h"

#include <climits>
#include <cstdlib>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

// Where the path leads with every link followed, or "" when some part of
// it does not exist.
std::string LinkTarget(const std::string& Path) {
  char buffer[PATH_MAX];
  if (realpath(ToOsPath(Path).c_str(), buffer) == nullptr) return "";
  return FromOsPath(buffer);
}

}  // namespace

std::string PhysicalFileName(const std::string& Name) {
  const std::string trimmed = Trim(Name);
  if (trimmed.empty()) return trimmed;
  std::string resolved = ResolveFileNameCase(ExcludeTrailingPathDelimiter(ExpandFileName(trimmed)));
  if (resolved.empty()) return "/";
  if (const std::string target = LinkTarget(resolved); !target.empty()) return target;
  const std::string folder = ExtractFilePath(resolved);
  if (const std::string target = LinkTarget(folder); !target.empty())
    return IncludeTrailingPathDelimiter(target) + ExtractFileName(resolved);
  return resolved;
}

std::string PhysicalDirectory(const std::string& Path) {
  return IncludeTrailingPathDelimiter(PhysicalFileName(Path));
}
