#include "tablestore/core/CutReplacement.h"

#include <cstdint>
#include <vector>

#include "tablestore/core/EngineManager.h"
#include "tablestore/core/OSFiles.h"

namespace {

struct TCutKind {
  std::string Staged;
  std::string Current;
  std::string Aside;
};

std::vector<TCutKind> ReplacedKinds(TVersoEngineManager& Engine, const std::string& Base) {
  return {{Base + Engine.DataExtension() + ".new", Base + Engine.DataExtension(), Base + Engine.DataBackupExtension},
          {Base + Engine.IndexExtension + ".new", Base + Engine.IndexExtension, Base + Engine.IndexBackupExtension},
          {Base + Engine.BlobExtension + ".new", Base + Engine.BlobExtension, Base + Engine.BlobBackupExtension}};
}

// Every staged file was whole and on the disk before the first file went
// aside, the data file first: a data file aside with its rebuilt one
// still staged, or a data file installed while another kind waits staged
// beside its own aside, is a replacement that had begun and is finished.
bool ReplacementBegun(TVersoEngineManager& Engine, const std::vector<TCutKind>& Kinds) {
  const auto exists = [&](const std::string& Name) { return Engine.FileExists(Name, false, false); };
  const TCutKind& data = Kinds.front();
  if (!exists(data.Current)) return exists(data.Staged);
  if (exists(data.Staged) || !exists(data.Aside)) return false;
  for (std::size_t i = 1; i < Kinds.size(); ++i)
    if (exists(Kinds[i].Staged) && !exists(Kinds[i].Current)) return true;
  return false;
}

}  // namespace

bool FinishCutReplacement(TVersoEngineManager& Engine, const std::string& Directory, const std::string& TableName) {
  const std::vector<TCutKind> kinds = ReplacedKinds(Engine, Directory + TableName);
  if (!ReplacementBegun(Engine, kinds)) return false;
  const auto check = [&](std::int32_t Result) {
    if (Result < 0) Engine.RaiseError(static_cast<std::uint16_t>(-Result), {}, {}, Directory, TableName);
  };
  for (const TCutKind& kind : kinds) {
    if (!Engine.FileExists(kind.Staged, false, false)) continue;
    if (Engine.FileExists(kind.Current, false, false)) check(Engine.RenameFile(kind.Current, false, kind.Aside));
    check(Engine.RenameFile(kind.Staged, false, kind.Current));
  }
  VersoFlushFolder(Directory);
  return true;
}
