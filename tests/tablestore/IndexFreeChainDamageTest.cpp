// One damaged link of the index file's free page chain on a punch log:
// a loop, a link past the file, or a link into a page a tree or the text
// parameters hold. Splits take their pages from that chain, so each would
// hand out a page in use or fail the appends that follow. Verification
// tells each, repair builds the indexes again (which starts the chain
// anew), and four hundred more rows then go in, enough to take every free
// page, with every row read back by each index as it was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FolderDatabase.h"
#include "tests/tablestore/LogLines.h"
#include "tests/tablestore/PunchTableFixture.h"

namespace index_free_chain_damage_test {

namespace {

using namespace punchtable;
using TBytes = std::vector<std::uint8_t>;

constexpr const char* TableName = "PunchLog";
constexpr std::int32_t Rows = 700;
// Deleted rows: a run of IdNrs long enough to empty whole leaves of the
// primary index, whose pages then go onto the free chain.
constexpr std::int32_t FirstDeleted = 151;
constexpr std::int32_t LastDeleted = 600;
constexpr std::int32_t MoreRows = 400;

// Index header words and the right link of a page header.
constexpr std::size_t NextFreePageAt = 25;
constexpr std::size_t NextEndingPageAt = 29;
constexpr std::size_t RootPagesAt = 34;
constexpr std::size_t DataRootPagesAt = 162;
constexpr std::size_t PageTypeAt = 0;
constexpr std::size_t NumberOfKeysAt = 1;
constexpr std::size_t RightNumberAt = 7;

class TsIndexFreeChainDamage : public TsFolderDatabase {
protected:
  void SetUp() override {
    TsFolderDatabase::SetUp();
    auto log = NewCursor();
    // The smallest pages, so that the deleted run empties whole leaves.
    TVersoTableProperties properties;
    properties.IndexPageSize = VersoMinIndexPageSize;
    CreateTable(*log, properties, false, PunchLogFields(), 1, PunchLogIndexes(), true);
    Append(*log, 1, Rows);
    // The first close stores the text parameters on a page of their own,
    // so that none of the pages the deletes free is taken for them.
    log->CloseCursor();
    log->OpenCursor();
    std::vector<std::uint8_t> record(log->RecordSize());
    log->SetIndexPos(PrimaryIndexPos);
    for (std::int32_t idNr = FirstDeleted; idNr <= LastDeleted; ++idNr) {
      const auto key = IntegerKey(idNr);
      ASSERT_TRUE(log->SetToKey(key.data(), IntegerKeyLength, false, false));
      ASSERT_EQ(log->GetCurrentRecord(record.data(), true), 0);
      log->DeleteRecord(record.data(), true);
    }
    log->CloseCursor();
    PristineData = ReadTestBytes(File(".dat"));
    PristineIndex = ReadTestBytes(File(".idx"));
  }

  std::string File(const char* Extension) const {
    return Folder.File(std::string(TableName) + Extension);
  }

  std::unique_ptr<TVersoCursor> NewCursor() {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName(TableName);
    cursor->Exclusive = true;
    return cursor;
  }

  static void Append(TVersoCursor& Log, std::int32_t First, std::int32_t Last) {
    std::vector<std::uint8_t> record(Log.RecordSize());
    for (std::int32_t idNr = First; idNr <= Last; ++idNr) {
      FillPunchRecord(Log, record.data(), PunchRowFor(idNr));
      Log.AppendRecord(record.data(), true, true, false, false, false);
    }
  }

  bool Check(bool VerifyOnly, TLogLines& Lines) {
    auto log = NewCursor();
    log->OnLog = [&Lines](const std::string& Line) { Lines.push_back(Line); };
    return log->RepairTable(VerifyOnly, false, false, true, false, false);
  }

public:
  // --- The index file's bytes ---

  std::int32_t PageSize() const {
    return static_cast<std::int32_t>(VersoMinIndexPageSize);
  }
  std::size_t PageAt(std::int32_t Number) const {
    return static_cast<std::size_t>(VersoIndexHeaderSize) +
           static_cast<std::size_t>(Number - 1) * static_cast<std::size_t>(PageSize());
  }
  std::int32_t Word(std::size_t At) const { return GetInt32LE(Index.data() + At); }
  void SetWord(std::size_t At, std::int32_t Value) { PutInt32LE(Index.data() + At, Value); }

  std::vector<std::int32_t> FreePages() const {
    std::vector<std::int32_t> chain;
    for (std::int32_t page = Word(NextFreePageAt); page != 0 && chain.size() < 100;
         page = Word(PageAt(page) + RightNumberAt))
      chain.push_back(page);
    return chain;
  }

  // A leaf of the primary index: the first page of type 2 with keys.
  std::int32_t LeafInUse() const {
    for (std::int32_t page = 1; page < Word(NextEndingPageAt); ++page)
      if (Index[PageAt(page) + PageTypeAt] == VersoPageLeaf &&
          GetWordLE(Index.data() + PageAt(page) + NumberOfKeysAt) != 0)
        return page;
    return 0;
  }

  void LinkFreePage(std::int32_t Page, std::int32_t Target) {
    SetWord(PageAt(Page) + RightNumberAt, Target);
  }

  TBytes PristineData;
  TBytes PristineIndex;
  TBytes Index;
};

struct TDamage {
  const char* Name;
  std::function<void(TsIndexFreeChainDamage&)> Apply;
  // The finding's text, or empty when the chain is sound.
  std::function<std::string(TsIndexFreeChainDamage&)> Finding;
};

std::string InPage(std::int32_t Page) {
  return "Invalid free index page pointer in page # " + std::to_string(Page);
}

// Every live row, as it was written, by a walk over each index and by its
// IdNr.
void ExpectEveryRow(TVersoCursor& Log, std::int32_t Last) {
  std::vector<std::int32_t> live;
  for (std::int32_t idNr = 1; idNr <= Last; ++idNr)
    if (idNr < FirstDeleted || idNr > LastDeleted) live.push_back(idNr);
  std::vector<std::uint8_t> record(Log.RecordSize());
  Log.SetIndexPos(PrimaryIndexPos);
  std::vector<std::int32_t> walked;
  Log.SetToBegin();
  while (Log.GetNextRecord(record.data()) == 0) {
    const TPunchRow row = ReadPunchRecord(Log, record.data());
    EXPECT_EQ(row, PunchRowFor(row.IdNr)) << "IdNr " << row.IdNr;
    walked.push_back(row.IdNr);
  }
  EXPECT_EQ(walked, live);
  for (const std::int32_t idNr : live) {
    const auto key = IntegerKey(idNr);
    EXPECT_TRUE(Log.SetToKey(key.data(), IntegerKeyLength, false, false)) << "IdNr " << idNr;
  }
  Log.SetIndexPos(ChipNrIndexPos);
  std::vector<std::int32_t> chips;
  Log.SetToBegin();
  while (Log.GetNextRecord(record.data()) == 0)
    chips.push_back(ReadPunchRecord(Log, record.data()).ChipNr);
  std::vector<std::int32_t> expected;
  for (const std::int32_t idNr : live) expected.push_back(PunchRowFor(idNr).ChipNr);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(chips, expected);
}

TEST_F(TsIndexFreeChainDamage, ADamagedLinkIsToldAndTheRepairedLogTakesMoreRows) {
  Index = PristineIndex;
  ASSERT_GE(FreePages().size(), 2u) << "the deleted rows should have freed leaves " << Word(NextEndingPageAt) << " " << Word(NextFreePageAt) << " size " << Index.size();
  ASSERT_NE(LeafInUse(), 0);
  ASSERT_NE(Word(DataRootPagesAt + 4 * VersoTextIndexPos), 0);
  const std::vector<TDamage> damages = {
      {"the last free page linking back to the first",
       [](auto& T) { T.LinkFreePage(T.FreePages().back(), T.FreePages().front()); },
       [](auto& T) { return InPage(T.FreePages().back()); }},
      {"the last free page linking past the file",
       [](auto& T) { T.LinkFreePage(T.FreePages().back(), T.Word(NextEndingPageAt) + 3); },
       [](auto& T) { return InPage(T.FreePages().back()); }},
      {"the first free page linking into a leaf in use",
       [](auto& T) { T.LinkFreePage(T.FreePages().front(), T.LeafInUse()); },
       [](auto& T) { return InPage(T.FreePages().front()); }},
      {"the first free page linking into the text parameters",
       [](auto& T) {
         T.LinkFreePage(T.FreePages().front(), T.Word(DataRootPagesAt + 4 * VersoTextIndexPos));
       },
       [](auto& T) { return InPage(T.FreePages().front()); }},
      {"the chain's head on the chip index's root",
       [](auto& T) { T.SetWord(NextFreePageAt, T.Word(RootPagesAt + 4 * ChipNrIndexPos)); },
       [](auto&) { return std::string("Invalid free index page pointer"); }},
      {"a sound chain", [](auto&) {}, [](auto&) { return std::string(); }},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    Index = PristineIndex;
    const std::string finding = damage.Finding(*this);
    damage.Apply(*this);
    WriteTestBytes(File(".dat"), PristineData);
    WriteTestBytes(File(".idx"), Index);
    TLogLines found;
    EXPECT_EQ(Check(true, found), finding.empty()) << Joined(found);
    if (!finding.empty()) {
      EXPECT_TRUE(HasLine(found, finding)) << Joined(found);
      TLogLines mended;
      Check(false, mended);
      EXPECT_TRUE(HasLine(mended, finding + ", error fixed")) << Joined(mended);
    }
    auto log = NewCursor();
    log->OpenCursor();
    EXPECT_EQ(ErrorCodeOf([&] { Append(*log, Rows + 1, Rows + MoreRows); }), 0);
    ExpectEveryRow(*log, Rows + MoreRows);
    log->CloseCursor();
    TLogLines after;
    EXPECT_TRUE(Check(true, after)) << Joined(after);
  }
}

// Appends of a program that has not repaired the table yet: the first
// free page links into the text parameters, which hold no entries either.
// A split never takes that page: the append that reaches it stops with
// the index corrupt, and the parameters stay as they were.
TEST_F(TsIndexFreeChainDamage, AppendsBeforeAnyRepairNeverTakeTheTextParametersPage) {
  Index = PristineIndex;
  const std::int32_t textPage = Word(DataRootPagesAt + 4 * VersoTextIndexPos);
  ASSERT_NE(textPage, 0);
  LinkFreePage(FreePages().front(), textPage);
  WriteTestBytes(File(".dat"), PristineData);
  WriteTestBytes(File(".idx"), Index);
  const auto textBytes = [this, textPage](const TBytes& File) {
    return TBytes(File.begin() + static_cast<std::ptrdiff_t>(PageAt(textPage)),
                  File.begin() + static_cast<std::ptrdiff_t>(PageAt(textPage) + PageSize()));
  };
  {
    auto log = NewCursor();
    log->OpenCursor();
    EXPECT_EQ(ErrorCodeOf([&] { Append(*log, Rows + 1, Rows + MoreRows); }), VERSO_INDEXCORRUPT);
    // What the failed append left queued is not this test's question.
    ErrorCodeOf([&] { log->CloseCursor(); });
  }
  EXPECT_EQ(textBytes(ReadTestBytes(File(".idx"))), textBytes(PristineIndex));
}

}  // namespace

}  // namespace index_free_chain_damage_test
