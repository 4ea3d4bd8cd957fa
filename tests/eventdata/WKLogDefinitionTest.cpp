// The chip logs and the emergency finish log are kept to the program's own
// definition, as the punch log is: a log whose index key field one damaged
// byte of its index file changed, or that lacks a field, is made over to
// the program's definition when the program checks it, with every row (rows
// sharing the program's primary key get numbers of their own) and one box;
// then a chip that is in the log already is stored again and every row is
// found through each of the program's indexes. A log of the program's
// definition is left as it is, and an old chip log is still brought up to
// date.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "WKTestSupport.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTableDefs.h"
#include "eventdata/WKTables.h"
#include "platform/rtl/Exceptions.h"

namespace w_k_log_definition_test {

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Index definitions stand in slots of 768 bytes from byte 512 of the index
// file; a slot starts with its name (a length byte, then the characters),
// holds its key fields, 16-bit numbers counted from 1, at 259.
constexpr std::size_t kSlotsAt = 512;
constexpr std::size_t kSlotSize = 768;
constexpr std::size_t kKeyFieldsAt = 259;

constexpr int kFirstChip = 7000000;

std::size_t SlotOf(const std::vector<std::uint8_t>& Index, const std::string& Name) {
  for (std::size_t slot = kSlotsAt; slot + kSlotSize <= Index.size(); slot += kSlotSize)
    if (std::string(Index.begin() + slot + 1, Index.begin() + slot + 1 + Index[slot]) == Name) return slot;
  ADD_FAILURE() << "no index " << Name;
  return kSlotsAt;
}

// A log kind: where it lies, how the program checks it and how a row of a
// chip is stored.
struct TLogKind {
  const char* Name;
  const TWKTableLayout& Layout;
  std::function<std::string(TQVWKDaten&)> Folder;
  std::function<void(TQVWKDaten&, TVersoTable&)> Check;
  // The field whose value tells the rows apart in the test's rows.
  const char* RowField;
  std::function<void(TVersoTable&, int Chip)> Store;
};

void StoreChipLogRow(TVersoTable& Log, int Chip) {
  const std::int32_t recordIdNr = NextFreeNumber(Log, "", 1);
  Log.Append();
  Log.FieldByName("RecordIdNr")->SetAsInteger(recordIdNr);
  Log.FieldByName("TbNr")->SetAsInteger(1);
  Log.FieldByName("IdNr")->SetAsInteger(Chip - kFirstChip);
  Log.FieldByName("ChipNr")->SetAsInteger(Chip);
  Log.Post();
}

void StoreFinishLogRow(TVersoTable& Log, int Chip) {
  Log.Append();
  TOLWKDaten::InitFinishLogRec(Log);
  Log.FieldByName("CodeNr")->SetAsInteger(100);
  Log.FieldByName("Zeit")->SetAsInteger(Chip - kFirstChip);
  Log.FieldByName("ChipNr")->SetAsInteger(Chip);
  Log.Post();
}

std::string CompetitionLogs(TQVWKDaten& WK) { return WK.GetAktLogVerz(); }
std::string SettingsLogs(TQVWKDaten&) { return GetSettingsLogsVerz(); }

const TLogKind kChipLog = {"ChipLog1",       ChipLogLayout,
                           &CompetitionLogs, [](TQVWKDaten& WK, TVersoTable& Log) { WK.CheckChipLogDB(1, Log); },
                           "RecordIdNr",     &StoreChipLogRow};
const TLogKind kChipLogEM = {"ChipLog1_EM", ChipLogLayout,
                             &SettingsLogs, [](TQVWKDaten& WK, TVersoTable& Log) { WK.CheckNotfallChipLogDB(1, Log); },
                             "RecordIdNr",  &StoreChipLogRow};
const TLogKind kFinishLogEM = {
    "FinishLog1_EM", FinishLogLayout,
    &SettingsLogs,   [](TQVWKDaten& WK, TVersoTable& Log) { WK.CheckNotfallFinishLogDB(1, Log); },
    "IdNr",          &StoreFinishLogRow};

// One damaged byte: the first key field of the named index made another
// field, on a log of Rows rows.
struct TDamage {
  const TLogKind* Kind;
  const char* IndexName;
  std::uint8_t KeyField;
  int Rows;
};

class WKLogDefinitionTest : public TWKCompetitionTest {
 protected:
  void SetUp() override {
    TWKCompetitionTest::SetUp();
    MakeCompetition(1);
  }

  std::unique_ptr<TVersoTable> Log(const TLogKind& Kind) { return Table(Kind.Folder(*Daten), Kind.Name); }

  // The program's check when it opens the log.
  void Check(const TLogKind& Kind) {
    TVersoTable log(nullptr);
    Kind.Check(*Daten, log);
  }

  // The program's log of the kind with Rows rows, each of a chip of its own.
  void MakeLog(const TLogKind& Kind, int Rows) {
    CreateLayoutTable(Kind.Layout, Kind.Folder(*Daten), Kind.Name);
    auto log = Log(Kind);
    log->Open();
    for (int row = 1; row <= Rows; ++row) Kind.Store(*log, kFirstChip + row);
    log->Close();
  }

  void DamageKeyField(const TLogKind& Kind, const char* IndexName, std::uint8_t Field) {
    const std::string file = IncludeTrailingPathDelimiter(Kind.Folder(*Daten)) + Kind.Name + ".idx";
    std::vector<std::uint8_t> index = ReadTestBytes(file);
    index[SlotOf(index, IndexName) + kKeyFieldsAt] = Field;
    WriteTestBytes(file, index);
  }

  bool StoresChip(const TLogKind& Kind, int Chip) {
    auto log = Log(Kind);
    log->Open();
    try {
      Kind.Store(*log, Chip);
    } catch (const std::exception& E) {
      ADD_FAILURE() << "not stored: " << E.what();
      log->Cancel();
      log->Close();
      return false;
    }
    log->Close();
    return true;
  }

  // How many rows the program's indexes find by the rows' own key values,
  // counted once per index; every row by every index when they are sound.
  int FoundByTheirKeys(const TLogKind& Kind) {
    auto log = Log(Kind);
    log->Open();
    int found = 0;
    for (const TWKIndex& index : ExpandIndexes(Kind.Layout)) {
      const std::vector<std::string> fields = SplitFields(index.Fields);
      std::vector<std::pair<int, std::vector<Variant>>> rows;
      for (log->First(); !log->Eof(); log->Next()) rows.emplace_back(RowId(*log, Kind), KeyOf(*log, fields));
      log->SetIndexName(index.Name);
      for (const auto& [rowId, key] : rows) found += log->FindKey(key) && FindsRow(*log, Kind, fields, key, rowId);
    }
    log->Close();
    return found;
  }

  int RowCount(const TLogKind& Kind) {
    auto log = Log(Kind);
    log->Open();
    const int rows = log->RecordCount();
    log->Close();
    return rows;
  }

 private:
  static std::vector<std::string> SplitFields(const std::string& Fields) {
    std::vector<std::string> names;
    std::size_t from = 0;
    for (std::size_t end; (end = Fields.find(';', from)) != std::string::npos; from = end + 1)
      names.push_back(Fields.substr(from, end - from));
    names.push_back(Fields.substr(from));
    return names;
  }

  static std::vector<Variant> KeyOf(const TVersoTable& Log, const std::vector<std::string>& Fields) {
    std::vector<Variant> key;
    for (const std::string& field : Fields) key.push_back(Log.FieldByName(field)->Value());
    return key;
  }

  static int RowId(const TVersoTable& Log, const TLogKind& Kind) { return Log.FieldByName(Kind.RowField)->AsInteger(); }

  // A key the rows do not hold alone stands for several: they are walked
  // from the one found until the key changes.
  static bool FindsRow(TVersoTable& Log, const TLogKind& Kind, const std::vector<std::string>& Fields,
                       const std::vector<Variant>& Key, int Id) {
    for (; !Log.Eof() && KeyOf(Log, Fields) == Key; Log.Next())
      if (RowId(Log, Kind) == Id) return true;
    return false;
  }
};

// Field numbers, counted from 1 in the layouts' order; each damage moves a
// key onto a field of the same size, which the open does not refuse.
constexpr std::uint8_t kChipLogIdNr = 2;
constexpr std::uint8_t kChipLogChipNr = 8;
constexpr std::uint8_t kFinishLogChipNr = 11;

TEST_F(WKLogDefinitionTest, ALogOfAnotherDefinitionIsMadeOverWithEveryRowAndAChipIsStoredAgain) {
  const std::vector<TDamage> damages = {
      {&kChipLog, "", kChipLogChipNr, 0},           {&kChipLog, "", kChipLogChipNr, 3},
      {&kChipLogEM, "ChipNr", kChipLogIdNr, 0},  {&kChipLogEM, "ChipNr", kChipLogIdNr, 3},
      {&kFinishLogEM, "", kFinishLogChipNr, 0},     {&kFinishLogEM, "", kFinishLogChipNr, 3},
      {&kFinishLogEM, "Zeit", kFinishLogChipNr, 0}, {&kFinishLogEM, "Zeit", kFinishLogChipNr, 3},
  };
  for (const TDamage& damage : damages) {
    const TLogKind& kind = *damage.Kind;
    SCOPED_TRACE(std::string(kind.Name) + ", index '" + damage.IndexName + "', " + std::to_string(damage.Rows) +
                 " rows");
    MakeLog(kind, damage.Rows);
    DamageKeyField(kind, damage.IndexName, damage.KeyField);
    Boxes.Shown.clear();
    Check(kind);
    EXPECT_THAT(BoxTexts(), ElementsAre(HasSubstr("neu aufgebaut"))) << "the rebuild is told once";
    const int chip = kFirstChip + 1;
    if (damage.Rows == 0) {
      EXPECT_TRUE(StoresChip(kind, chip));
    }
    EXPECT_TRUE(StoresChip(kind, chip));
    const int rows = std::max(damage.Rows, 1) + 1;
    EXPECT_EQ(RowCount(kind), rows);
    EXPECT_EQ(FoundByTheirKeys(kind), rows * static_cast<int>(ExpandIndexes(kind.Layout).size()));
    Check(kind);
    EXPECT_EQ(Boxes.Shown.size(), 1u) << "a log of the program's definition is left alone";
  }
}

// Under a primary key moved onto the chip number a row was stored with a
// key number a row holds already: the rebuild keeps both and gives the
// later one the next free number, also where the number counts itself.
TEST_F(WKLogDefinitionTest, RowsSharingAPrimaryKeyAreKeptWithNumbersOfTheirOwn) {
  const std::vector<TDamage> damages = {
      {&kChipLog, "", kChipLogChipNr, 3},
      {&kFinishLogEM, "", kFinishLogChipNr, 3},
  };
  for (const TDamage& damage : damages) {
    const TLogKind& kind = *damage.Kind;
    SCOPED_TRACE(kind.Name);
    MakeLog(kind, damage.Rows);
    DamageKeyField(kind, damage.IndexName, damage.KeyField);
    {
      auto log = Log(kind);
      log->Open();
      log->Append();
      log->FieldByName(kind.RowField)->SetAsInteger(2);
      log->FieldByName("ChipNr")->SetAsInteger(kFirstChip + 40);
      if (kind.RowField == std::string("RecordIdNr")) log->FieldByName("TbNr")->SetAsInteger(1);
      log->Post();
      log->Close();
    }
    Boxes.Shown.clear();
    Check(kind);
    EXPECT_THAT(BoxTexts(), ElementsAre(HasSubstr(std::string("neue ") + kind.RowField)));
    std::vector<int> ids;
    auto log = Log(kind);
    log->Open();
    for (log->First(); !log->Eof(); log->Next()) ids.push_back(log->FieldByName(kind.RowField)->AsInteger());
    log->Close();
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(FoundByTheirKeys(kind), 4 * static_cast<int>(ExpandIndexes(kind.Layout).size()));
  }
}

TEST_F(WKLogDefinitionTest, TheProgramsOwnLogsAreLeftUntouched) {
  for (const TLogKind* kind : {&kChipLog, &kChipLogEM, &kFinishLogEM}) {
    SCOPED_TRACE(kind->Name);
    MakeLog(*kind, 3);
    const std::string file = IncludeTrailingPathDelimiter(kind->Folder(*Daten)) + kind->Name;
    const std::vector<std::uint8_t> data = ReadTestBytes(file + ".dat");
    const std::vector<std::uint8_t> index = ReadTestBytes(file + ".idx");
    Check(*kind);
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(ReadTestBytes(file + ".dat"), data);
    EXPECT_EQ(ReadTestBytes(file + ".idx"), index);
  }
}

// A chip log without part numbers is of the older structure, not of another
// definition: it is upgraded with its rows, and what the upgrade makes is
// the program's own definition, so the next check tells nothing.
TEST_F(WKLogDefinitionTest, AnOldChipLogIsUpgradedAndThenOfTheProgramsDefinition) {
  auto old = Log(kChipLog);
  old->FieldDefs().Add("RecordIdNr", ftInteger);
  old->FieldDefs().Add("IdNr", ftInteger);
  old->FieldDefs().Add("ChipNr", ftInteger);
  old->IndexDefs().Add("", "RecordIdNr", ixPrimary | ixUnique, "", icFull, false);
  old->CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
  for (int row = 1; row <= 3; ++row)
    AppendRow(kChipLog.Folder(*Daten), kChipLog.Name,
              {{"RecordIdNr", row}, {"IdNr", row}, {"ChipNr", kFirstChip + row}});
  Check(kChipLog);
  Check(kChipLog);
  EXPECT_TRUE(Boxes.Shown.empty()) << BoxTexts().front();
  EXPECT_EQ(RowCount(kChipLog), 3);
  EXPECT_EQ(FoundByTheirKeys(kChipLog), 3 * static_cast<int>(ExpandIndexes(ChipLogLayout).size()));
  EXPECT_TRUE(StoresChip(kChipLog, kFirstChip + 1));
}

// A log that lacks one of the program's fields gets it empty: the field
// after the gap carries a name of the program's, so its values stay with
// it rather than moving into the missing one.
TEST_F(WKLogDefinitionTest, AMissingFieldComesBackEmptyAndTheNextKeepsItsValues) {
  auto log = Log(kChipLog);
  DefineLayout(*log, ChipLogLayout);
  log->FieldDefs().Delete(log->FieldDefs().IndexOf("EmitProdWeek"));
  log->CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
  AppendRow(kChipLog.Folder(*Daten), kChipLog.Name,
            {{"RecordIdNr", 1}, {"IdNr", 1}, {"TbNr", 1}, {"EmitProdYear", 2024}, {"ChipNr", kFirstChip}});
  Check(kChipLog);
  EXPECT_THAT(BoxTexts(), ElementsAre(HasSubstr("neu aufgebaut")));
  log->Open();
  EXPECT_EQ(log->RecordCount(), 1);
  EXPECT_TRUE(log->FieldByName("EmitProdWeek")->IsNull());
  EXPECT_EQ(log->FieldByName("EmitProdYear")->AsInteger(), 2024);
  EXPECT_EQ(log->FieldByName("ChipNr")->AsInteger(), kFirstChip);
  log->Close();
}

}  // namespace

}  // namespace w_k_log_definition_test
