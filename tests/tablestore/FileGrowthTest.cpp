// The growth check that the index and the BLOB file share: a new unit is
// refused with 9479 once the file has passed the engine's maximum file
// size, and the refused unit is not counted; a file at the limit, or an
// engine with no limit set (the format's ceiling), still grows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/format/BlobFile.h"
#include "tablestore/format/IndexFile.h"
#include "tests/tablestore/ErrorCodeOf.h"

namespace file_growth_test {

namespace {

int NameCounter = 0;

std::string NewMemoryName(const char* AExtension) {
  return "Memory/tc_growth_" + std::to_string(++NameCounter) + AExtension;
}

template <class TFile>
std::unique_ptr<TVersoBufferedFile> Created(std::unique_ptr<TFile> AFile, const char* AExtension) {
  AFile->SetInMemory(true);
  AFile->SetFileName(NewMemoryName(AExtension));
  AFile->CreateFile();
  AFile->InitializeBuffers();
  return AFile;
}

std::unique_ptr<TVersoBufferedFile> NewBlobFile() {
  auto file = std::make_unique<TVersoBlobFile>();
  file->SetBlobBlockSize(512);
  return Created(std::move(file), ".blb");
}

std::unique_ptr<TVersoBufferedFile> NewIndexFile() {
  auto file = std::make_unique<TVersoIndexFile>();
  file->SetIndexPageSize(1024);
  return Created(std::move(file), ".idx");
}

struct TFileKind {
  const char* What;
  std::function<std::unique_ptr<TVersoBufferedFile>()> Make;
};

struct TLimitCase {
  const char* What;
  // The limit against the file's size before the new unit; nullopt: none set.
  std::optional<std::int64_t> OverSize;
  bool Grows;
};

class FileGrowth : public ::testing::TestWithParam<std::tuple<TFileKind, TLimitCase>> {
protected:
  ~FileGrowth() override { GetVersoEngineManager().MaximumFileSize = FSavedLimit; }

private:
  std::int64_t FSavedLimit = GetVersoEngineManager().MaximumFileSize;
};

TEST_P(FileGrowth, NewUnitPastTheMaximumFileSizeIsRefused) {
  const auto& [kind, limit] = GetParam();
  const std::unique_ptr<TVersoBufferedFile> file = kind.Make();
  const std::int32_t used = file->IOBlocksUsed();
  GetVersoEngineManager().MaximumFileSize = limit.OverSize ? file->FileSize() + *limit.OverSize : 0;
  TVersoBuffer* unit = nullptr;
  const int code = ErrorCodeOf([&] { file->GetBuffer(nullptr, 0, unit, ReadAheadNone, false, used + 1); });
  EXPECT_EQ(code, limit.Grows ? 0 : VERSO_TABLEFULL);
  EXPECT_EQ(file->IOBlocksUsed(), limit.Grows ? used + 1 : used);
  EXPECT_EQ(unit != nullptr, limit.Grows);
  if (unit) file->PutBuffer(unit);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FileGrowth,
    ::testing::Combine(::testing::Values(TFileKind{"Blob", NewBlobFile}, TFileKind{"Index", NewIndexFile}),
                       ::testing::Values(TLimitCase{"PastTheLimit", -1, false}, TLimitCase{"AtTheLimit", 0, true},
                                         TLimitCase{"NoLimitSet", std::nullopt, true})),
    [](const auto& AInfo) {
      return std::string(std::get<0>(AInfo.param).What) + std::get<1>(AInfo.param).What;
    });

}  // namespace

}  // namespace file_growth_test
