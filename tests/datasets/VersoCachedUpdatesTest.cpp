// Cached updates through the table component: changes stay in memory until
// applied, a failing change is answered by OnCachedUpdateError, and apply,
// cancel or close end caching, dropping whatever was not applied.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChipTableSupport.h"
#include "EngineTestSupport.h"
#include "datasets/dataset/VersoRecord.h"
#include "datasets/dataset/VersoTable.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "tablestore/expr/EngineError.h"
#include "tests/support/TempFolder.h"

namespace verso_cached_updates_test {

namespace {

using Rows = std::vector<std::string>;

// Punch holds IdNr 1 to 3 (Client "C<IdNr>"). Table caches; Other is a
// second user of the same table.
class VersoCachedUpdates : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    Table = std::make_unique<TVersoTable>(nullptr);
    datasettest::CreateChipTable(*Table, Folder.Path(), "Punch");
    Other = std::make_unique<TVersoTable>(nullptr);
    Other->SetDatabaseName(Folder.Path());
    Other->SetTableName("Punch");
    Table->Open();
    for (int idNr = 1; idNr <= 3; ++idNr) Add(*Table, idNr, "C" + std::to_string(idNr));
  }
  void TearDown() override {
    Table.reset();
    Other.reset();
    StopEngineLayer();
  }

  static void Add(TVersoTable& T, int IdNr, const std::string& Client) {
    T.Append();
    T.FieldByName("IdNr")->SetAsInteger(IdNr);
    T.FieldByName("Client")->SetAsString(Client);
    T.Post();
  }
  static Rows RowsOf(TVersoTable& T) {
    Rows rows;
    for (T.First(); !T.Eof(); T.Next())
      rows.push_back(T.FieldByName("IdNr")->AsString() + "=" + T.FieldByName("Client")->AsString());
    return rows;
  }
  // The table as a fresh reader sees it on disk.
  Rows OnDisk() {
    TVersoTable reader(nullptr);
    reader.SetDatabaseName(Folder.Path());
    reader.SetTableName("Punch");
    reader.Open();
    return RowsOf(reader);
  }
  // While caching: Client of IdNr 1 becomes "X1", IdNr 200 and 201 are
  // inserted. With Clash, the other user inserts IdNr 200 first, so that
  // the cached insert of 200 violates the key when applied.
  void CacheChanges(bool Clash) {
    Table->BeginCachedUpdates();
    ASSERT_TRUE(Table->FindKey({Variant(1)}));
    Table->Edit();
    Table->FieldByName("Client")->SetAsString("X1");
    Table->Post();
    Add(*Table, 200, "Cached");
    Add(*Table, 201, "Cached");
    if (!Clash) return;
    Other->Open();
    Add(*Other, 200, "Other");
    Other->Close();
  }

  TTempFolder Folder;
  std::unique_ptr<TVersoTable> Table;
  std::unique_ptr<TVersoTable> Other;
};

TEST_F(VersoCachedUpdates, CachedChangesStayOffTheDiskUntilApplied) {
  CacheChanges(false);
  EXPECT_TRUE(Table->CachingUpdates());
  EXPECT_TRUE(Table->CachedUpdatesModified());
  EXPECT_EQ(RowsOf(*Table), (Rows{"1=X1", "2=C2", "3=C3", "200=Cached", "201=Cached"}));
  EXPECT_EQ(OnDisk(), (Rows{"1=C1", "2=C2", "3=C3"}));

  Table->ApplyCachedUpdates();

  EXPECT_FALSE(Table->CachingUpdates());
  EXPECT_FALSE(Table->CachedUpdatesModified());
  const Rows applied{"1=X1", "2=C2", "3=C3", "200=Cached", "201=Cached"};
  EXPECT_EQ(OnDisk(), applied);
  EXPECT_EQ(RowsOf(*Table), applied);
}

TEST_F(VersoCachedUpdates, DeletionIsCachedAndApplied) {
  Table->BeginCachedUpdates();
  ASSERT_TRUE(Table->FindKey({Variant(2)}));
  Table->Delete();
  EXPECT_EQ(OnDisk(), (Rows{"1=C1", "2=C2", "3=C3"}));
  Table->ApplyCachedUpdates();
  EXPECT_EQ(OnDisk(), (Rows{"1=C1", "3=C3"}));
}

// Cancelling, closing and refreshing all drop the cached changes.
TEST_F(VersoCachedUpdates, CachedChangesAreDropped) {
  const struct {
    const char* Way;
    bool StillCaching;
    void (*Drop)(TVersoTable&);
  } cases[] = {
      {"cancel", false, [](TVersoTable& T) { T.CancelCachedUpdates(); }},
      {"close", false, [](TVersoTable& T) { T.Close(); T.Open(); }},
      {"refresh", true, [](TVersoTable& T) { T.Refresh(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Way);
    CacheChanges(false);
    c.Drop(*Table);
    EXPECT_EQ(Table->CachingUpdates(), c.StillCaching);
    EXPECT_FALSE(Table->CachedUpdatesModified());
    EXPECT_EQ(RowsOf(*Table), (Rows{"1=C1", "2=C2", "3=C3"}));
    EXPECT_EQ(OnDisk(), (Rows{"1=C1", "2=C2", "3=C3"}));
    Table->CancelCachedUpdates();
  }
}

// The cache holds what the filtered table showed; the filter is set aside
// while caching and back in force afterwards.
TEST_F(VersoCachedUpdates, FilterIsSetAsideWhileCachingAndRestoredAfter) {
  Table->SetFilterText("IdNr > 1");
  Table->SetFiltered(true);
  Table->BeginCachedUpdates();
  EXPECT_FALSE(Table->Filtered());
  EXPECT_EQ(RowsOf(*Table), (Rows{"2=C2", "3=C3"}));
  Table->CancelCachedUpdates();
  EXPECT_TRUE(Table->Filtered());
  EXPECT_EQ(Table->Filter(), "IdNr > 1");
  EXPECT_EQ(RowsOf(*Table), (Rows{"2=C2", "3=C3"}));
  Table->SetFiltered(false);
  EXPECT_EQ(RowsOf(*Table), (Rows{"1=C1", "2=C2", "3=C3"}));
}

TEST_F(VersoCachedUpdates, ApplyAndCancelOutsideCachingDoNothing) {
  Table->ApplyCachedUpdates();
  Table->CancelCachedUpdates();
  EXPECT_FALSE(Table->CachingUpdates());
  EXPECT_EQ(RowsOf(*Table), (Rows{"1=C1", "2=C2", "3=C3"}));
}

TEST_F(VersoCachedUpdates, BeginNeedsAnOpenTable) {
  Table->Close();
  EXPECT_THROW(Table->BeginCachedUpdates(), EDatabaseError);
  EXPECT_FALSE(Table->CachingUpdates());
}

struct TAnswerCase {
  const char* Name;
  bool Handler;
  TUpdateAction Action;
  enum { None, EngineError, Aborted } Raised;
  Rows Disk;
};

class VersoCachedUpdateAnswers : public VersoCachedUpdates, public ::testing::WithParamInterface<TAnswerCase> {};

// The clash on IdNr 200 reaches the handler once per attempt; a retry is
// given with the key changed to 300.
TEST_P(VersoCachedUpdateAnswers, HandlerAnswerDecidesHowTheApplyGoesOn) {
  const TAnswerCase& c = GetParam();
  struct TCall {
    int IdNr;
    TUpdateType Type;
    int Code;
  };
  std::vector<TCall> calls;
  if (c.Handler)
    Table->OnCachedUpdateError = [&](TObject* Sender, TVersoRecord& Record, const std::exception& E,
                                     TUpdateType Type, TUpdateAction& Action) {
      EXPECT_EQ(Sender, Table.get());
      EXPECT_EQ(Action, uaFail);
      const auto* engine = dynamic_cast<const EVersoEngineError*>(&E);
      calls.push_back({Record.FieldByName("IdNr")->AsInteger(), Type, engine ? engine->ErrorCode() : 0});
      if (c.Action == uaRetry) Record.FieldByName("IdNr")->SetAsInteger(300);
      Action = c.Action;
    };
  CacheChanges(true);

  switch (c.Raised) {
    case TAnswerCase::None:
      EXPECT_NO_THROW(Table->ApplyCachedUpdates());
      break;
    case TAnswerCase::EngineError:
      EXPECT_THROW(Table->ApplyCachedUpdates(), EVersoEngineError);
      break;
    case TAnswerCase::Aborted:
      EXPECT_THROW(Table->ApplyCachedUpdates(), EAbort);
      break;
  }

  if (c.Handler) {
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].IdNr, 200);
    EXPECT_EQ(calls[0].Type, utInsert);
    EXPECT_EQ(calls[0].Code, 9729);
  }
  EXPECT_FALSE(Table->CachingUpdates());
  EXPECT_EQ(OnDisk(), c.Disk);
  EXPECT_EQ(RowsOf(*Table), c.Disk);
}

const Rows StoppedAtClash{"1=X1", "2=C2", "3=C3", "200=Other"};
const Rows SkippedClash{"1=X1", "2=C2", "3=C3", "200=Other", "201=Cached"};

INSTANTIATE_TEST_SUITE_P(
    Answers, VersoCachedUpdateAnswers,
    ::testing::Values(TAnswerCase{"NoHandler", false, uaFail, TAnswerCase::EngineError, StoppedAtClash},
                      TAnswerCase{"Fail", true, uaFail, TAnswerCase::EngineError, StoppedAtClash},
                      TAnswerCase{"Abort", true, uaAbort, TAnswerCase::Aborted, StoppedAtClash},
                      TAnswerCase{"Skip", true, uaSkip, TAnswerCase::None, SkippedClash},
                      TAnswerCase{"Applied", true, uaApplied, TAnswerCase::None, SkippedClash},
                      TAnswerCase{"RetryWithChangedKey", true, uaRetry, TAnswerCase::None,
                                  Rows{"1=X1", "2=C2", "3=C3", "200=Other", "201=Cached", "300=Cached"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace

namespace {

// The handler of a failed change reads the old record's BLOB as the table
// holds it and the new one as the cache had it (on a retry: as the
// handler changed it). Notes has IdNr 1 with a
// memo; the other user changes it after caching began, so the cached
// change meets a record changed by another user (8708).
class VersoCachedBlobUpdates : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    Table = std::make_unique<TVersoTable>(nullptr);
    Table->SetDatabaseName(Folder.Path());
    Table->SetTableName("Notes");
    Table->FieldDefs().Add("IdNr", ftInteger, 0, true);
    Table->FieldDefs().Add("Notiz", ftMemo);
    Table->FieldDefs().Add("Client", ftString, 20);
    Table->IndexDefs().Add("", "IdNr", ixPrimary | ixUnique);
    Table->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
    Table->Open();
    Table->Append();
    Table->FieldByName("IdNr")->SetAsInteger(1);
    Table->FieldByName("Notiz")->SetAsString(std::string(700, 'a'));
    Table->Post();
  }
  void TearDown() override {
    Table.reset();
    StopEngineLayer();
  }
  // The client changes with the memo, so that the record's hash changes.
  void WriteNotiz(TVersoTable& T, const std::string& Text) {
    T.First();
    T.Edit();
    T.FieldByName("Notiz")->SetAsString(Text);
    T.FieldByName("Client")->SetAsString(Text.substr(0, 4));
    T.Post();
  }

  TTempFolder Folder;
  std::unique_ptr<TVersoTable> Table;
};

TEST_F(VersoCachedBlobUpdates, TheHandlerReadsTheOldRecordsBlob) {
  const std::string other(900, 'o');
  const std::string cached = "kurz";
  struct TSeen {
    std::string Old;
    std::string New;
    bool OldAgain = false;
  };
  std::vector<TSeen> seen;
  Table->OnCachedUpdateError = [&](TObject*, TVersoRecord& Record, const std::exception&, TUpdateType,
                                   TUpdateAction& Action) {
    TField* notiz = Record.FieldByName("Notiz");
    seen.push_back({notiz->OldValue().AsString(), notiz->AsString(), false});
    // The new text changes before the old one is read again.
    if (seen.size() == 1) notiz->SetAsString(std::string(1500, 'n'));
    // A second read finds the same old value.
    seen.back().OldAgain = notiz->OldValue().AsString() == seen.back().Old;
    Action = seen.size() == 1 ? uaRetry : uaSkip;
  };
  Table->BeginCachedUpdates();
  WriteNotiz(*Table, cached);
  {
    TVersoTable otherUser(nullptr);
    otherUser.SetDatabaseName(Folder.Path());
    otherUser.SetTableName("Notes");
    otherUser.Open();
    WriteNotiz(otherUser, other);
  }
  EXPECT_NO_THROW(Table->ApplyCachedUpdates());
  ASSERT_EQ(seen.size(), 2u);
  const std::string newTexts[] = {cached, std::string(1500, 'n')};
  for (std::size_t call = 0; call < seen.size(); ++call) {
    EXPECT_TRUE(seen[call].Old == other) << "call " << call;
    EXPECT_TRUE(seen[call].New == newTexts[call]) << "call " << call;
    EXPECT_TRUE(seen[call].OldAgain) << "call " << call;
  }
  // The copies went with the apply: the table keeps the other user's text.
  Table->First();
  EXPECT_EQ(Table->FieldByName("Notiz")->AsString(), other);
}

}  // namespace

}  // namespace verso_cached_updates_test
