// What the table component reads from a table's headers, open or closed
// (without opening it), its full name, and GotoCurrent between two
// datasets on one table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChipTableSupport.h"
#include "EngineTestSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "tests/support/TempFolder.h"

namespace verso_table_header_test {

namespace {

using enginetest::ErrorText;

// "Laeufe": a table made with every header value set: user version 12.3,
// description "Läufe 2026" (8-bit), pages of 2048 bytes, BLOB blocks of
// 256, auto-increment at 40 and a full-text index on Client with its own
// stop words and characters.
class VersoTableHeader : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    Table = std::make_unique<TVersoTable>(nullptr);
    Table->SetDatabaseName(Folder.Path());
    Table->SetTableName("Laeufe");
    Table->FieldDefs().Add("IdNr", ftAutoInc);
    Table->FieldDefs().Add("Client", ftString, 40);
    Table->IndexDefs().Add("", "IdNr", ixPrimary | ixUnique);
    TStringList stopWords;
    stopWords.Add("und");
    stopWords.Add("oder");
    Table->CreateTable(0, 12, 3, false, "", "L\xe4ufe 2026", 2048, 256, 40, "Client", &stopWords, " -", "_");
  }
  void TearDown() override {
    Table.reset();
    StopEngineLayer();
  }

  TTempFolder Folder;
  std::unique_ptr<TVersoTable> Table;
};

std::string Joined(const TStringList& List) {
  std::string text;
  for (int i = 0; i < List.Count(); ++i) text += (i ? "," : "") + List.Strings(i);
  return text;
}

TEST_F(VersoTableHeader, ValuesComeFromTheClosedFileAndFromTheOpenTable) {
  const struct {
    const char* Name;
    std::function<std::string(TVersoTable&)> Read;
    std::string Expected;
  } values[] = {
      {"IndexPageSize", [](TVersoTable& T) { return std::to_string(T.IndexPageSize()); }, "2048"},
      {"BlobBlockSize", [](TVersoTable& T) { return std::to_string(T.BlobBlockSize()); }, "256"},
      {"LastAutoIncValue", [](TVersoTable& T) { return std::to_string(T.LastAutoIncValue()); }, "40"},
      {"VersionNum", [](TVersoTable& T) { return T.VersionNum(); }, "4.00"},
      {"UserMajorVersion", [](TVersoTable& T) { return std::to_string(T.UserMajorVersion()); }, "12"},
      {"UserMinorVersion", [](TVersoTable& T) { return std::to_string(T.UserMinorVersion()); }, "3"},
      {"Description", [](TVersoTable& T) { return T.Description(); }, "L\xe4ufe 2026"},
      {"Encrypted", [](TVersoTable& T) { return std::to_string(T.Encrypted()); }, "0"},
      {"Password", [](TVersoTable& T) { return T.Password(); }, ""},
      {"TextIndexFields", [](TVersoTable& T) { return T.TextIndexFields(); }, "Client"},
      {"TextIndexStopWords", [](TVersoTable& T) { return Joined(T.TextIndexStopWords()); }, "oder,und"},
      {"TextIndexSpaceChars", [](TVersoTable& T) { return T.TextIndexSpaceChars(); }, " -"},
      {"TextIndexIncludeChars", [](TVersoTable& T) { return T.TextIndexIncludeChars(); }, "_"},
  };
  for (const bool open : {false, true}) {
    if (open) Table->Open();
    for (const auto& value : values) {
      EXPECT_EQ(value.Read(*Table), value.Expected) << value.Name << (open ? " open" : " closed");
      EXPECT_EQ(Table->Active(), open) << value.Name;
    }
  }
}

// The time of the last change and the auto-increment value follow the
// records; while caching they are still the table's, not the cache's.
TEST_F(VersoTableHeader, ChangesShowAndCachingReadsTheTable) {
  Table->Open();
  const TDateTime before = Table->LastUpdated();
  Table->Append();
  Table->FieldByName("Client")->SetAsString("A");
  Table->Post();
  EXPECT_EQ(Table->LastAutoIncValue(), 41);
  EXPECT_GE(Table->LastUpdated(), before);
  Table->BeginCachedUpdates();
  EXPECT_EQ(Table->LastAutoIncValue(), 41);
  EXPECT_EQ(Table->Description(), "L\xe4ufe 2026");
  EXPECT_EQ(Table->TextIndexFields(), "Client");
  Table->CancelCachedUpdates();
  Table->Close();
  EXPECT_EQ(Table->LastAutoIncValue(), 41);
}

TEST_F(VersoTableHeader, AnEncryptedTableTellsItsPassword) {
  TVersoTable secret(nullptr);
  secret.SetDatabaseName(Folder.Path());
  secret.SetTableName("Secret");
  secret.FieldDefs().Add("IdNr", ftInteger, 0, true);
  secret.IndexDefs().Add("", "IdNr", ixPrimary | ixUnique);
  secret.CreateTable(0, 1, 0, true, "Geheim", "", 4096, 512, 0, "", nullptr, "", "");
  Session()->AddPassword("Geheim");
  EXPECT_TRUE(secret.Encrypted());
  EXPECT_EQ(secret.Password(), "Geheim");
  secret.Open();
  EXPECT_TRUE(secret.Encrypted());
  EXPECT_EQ(secret.Password(), "Geheim");
  // The cache of cached updates is a plain copy; the table stays encrypted.
  secret.BeginCachedUpdates();
  EXPECT_TRUE(secret.Encrypted());
  EXPECT_EQ(secret.Password(), "Geheim");
}

TEST_F(VersoTableHeader, TheFullNameNeedsAnOpenTable) {
  EXPECT_EQ(ErrorText([&] { Table->FullTableName(); }), "Operation bei geschlossener Datenmenge nicht ausf\xfchrbar");
  Table->Open();
  EXPECT_EQ(Table->FullTableName(), Folder.Path() + "Laeufe");
}

// ---- GotoCurrent ------------------------------------------------------------------------

class VersoTableGotoCurrent : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    datasettest::CreateChipTable(Shown, Folder.Path(), "Punch");
    Shown.Open();
    for (int idNr = 1; idNr <= 5; ++idNr) {
      Shown.Append();
      Shown.FieldByName("IdNr")->SetAsInteger(idNr);
      Shown.FieldByName("ChipNr")->SetAsInteger(100 - idNr);
      Shown.Post();
    }
    Other.SetDatabaseName(Folder.Path());
    Other.SetTableName("Punch");
  }
  void TearDown() override {
    Shown.Close();
    Other.Close();
    StopEngineLayer();
  }

  TTempFolder Folder;
  TVersoTable Shown{nullptr};
  TVersoTable Other{nullptr};
};

// The moved table keeps its own index: ChipIdx orders the records the
// other way round.
TEST_F(VersoTableGotoCurrent, MovesOntoTheOtherDatasetsRecord) {
  Other.SetIndexName("ChipIdx");
  Other.Open();
  ASSERT_TRUE(Shown.FindKey({Variant(4)}));
  int before = 0;
  int after = 0;
  Other.BeforeScroll = [&](TDataSet*) { ++before; };
  Other.AfterScroll = [&](TDataSet*) { ++after; };
  Other.GotoCurrent(Shown);
  EXPECT_EQ(Other.FieldByName("IdNr")->AsInteger(), 4);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  Other.Next();
  EXPECT_EQ(Other.FieldByName("IdNr")->AsInteger(), 3);
  // A pending edit of the source is posted first and the record found.
  Shown.Edit();
  Shown.FieldByName("ChipNr")->SetAsInteger(7);
  Other.GotoCurrent(Shown);
  EXPECT_EQ(Shown.State(), dsBrowse);
  EXPECT_EQ(Other.FieldByName("IdNr")->AsInteger(), 4);
  EXPECT_EQ(Other.FieldByName("ChipNr")->AsInteger(), 7);
  Other.First();
  EXPECT_EQ(Other.FieldByName("IdNr")->AsInteger(), 4);
}

// A record this table does not show (outside its range) is not found:
// the engine's 8710, and the table stays where it was.
TEST_F(VersoTableGotoCurrent, ARecordOutsideTheRangeIsNotFound) {
  Other.Open();
  Other.SetRange({Variant(1)}, {Variant(2)});
  Other.Last();
  ASSERT_TRUE(Shown.FindKey({Variant(4)}));
  EXPECT_EQ(enginetest::EngineCode([&] { Other.GotoCurrent(Shown); }), 8710);
  EXPECT_EQ(Other.FieldByName("IdNr")->AsInteger(), 2);
  EXPECT_EQ(Other.RecordCount(), 2);
}

TEST_F(VersoTableGotoCurrent, RefusesAnotherTableAndAClosedOne) {
  TVersoTable elsewhere(nullptr);
  datasettest::CreateChipTable(elsewhere, Folder.Path(), "Punch2");
  const struct {
    const char* Case;
    std::function<void()> Prepare;
    TVersoTable* Source;
    std::string Error;
  } cases[] = {
      {"closed target", [] {}, &Shown, "Operation bei geschlossener Datenmenge nicht ausf\xfchrbar"},
      {"closed source", [&] { Other.Open(); }, &elsewhere, "Operation bei geschlossener Datenmenge nicht ausf\xfchrbar"},
      {"other table", [&] { elsewhere.Open(); }, &elsewhere, "Source and destination tables are incompatible"},
  };
  for (const auto& c : cases) {
    c.Prepare();
    EXPECT_EQ(ErrorText([&] { Other.GotoCurrent(*c.Source); }), c.Error) << c.Case;
  }
}

}  // namespace

}  // namespace verso_table_header_test
