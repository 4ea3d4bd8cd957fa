// What the engine's datasets tell and do for a data provider (update
// object, update handler, update errors, transactions, order, keys and
// parameters), and the table's semaphores and record-lock query.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChipTableSupport.h"
#include "EngineTestSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoParams.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"
#include "tablestore/expr/EngineError.h"
#include "tests/support/TempFolder.h"

namespace provider_support_test {

namespace {

using enginetest::ErrorText;

// The chip table (IdNr primary, ChipNr indexed by "ChipIdx") holding IdNr
// 1 to 6 with ChipNr = 100 * (IdNr % 3).
class ProviderSupport : public ::testing::Test {
protected:
  // The retry count and wait time of 1 let a refused lock give up quickly, so the tests that
  // expect a refusal don't sit out the session's default retries.
  void SetUp() override {
    StartEngineLayer();
    Session()->SetLockRetryCount(1);
    Session()->SetLockWaitTime(1);
    Table = NewTable();
    datasettest::CreateChipTable(*Table, Folder.Path(), "Chips");
    Table->Open();
    // IdNr 1 to 6 get ChipNr 100, 200, 0, 100, 200, 0. Each ChipNr occurs twice, so ChipIdx can't
    // serve as a unique key, and its order (3, 6, 1, 4, 2, 5) differs from the primary one.
    for (int idNr = 1; idNr <= 6; ++idNr) Table->AppendRecord({Variant(idNr), Variant(100 * (idNr % 3))});
    Table->First();
  }
  // The tables have to go while the engine layer still runs. As members they would otherwise live
  // until the fixture is destroyed, which is after StopEngineLayer.
  void TearDown() override {
    Other.reset();
    Table.reset();
    StopEngineLayer();
  }
  // The table comes back closed, so a test can still change its table or session name before
  // opening it.
  std::unique_ptr<TVersoTable> NewTable() {
    auto table = std::make_unique<TVersoTable>(nullptr);
    table->SetDatabaseName(Folder.Path());
    table->SetTableName("Chips");
    return table;
  }
  // Walks the table in its active order and range, which makes the result show both. The walk
  // leaves the table at its end, so a test that needs a certain record has to locate it again.
  static std::vector<int> Ids(TVersoTable& Table) {
    std::vector<int> ids;
    for (Table.First(); !Table.Eof(); Table.Next()) ids.push_back(Table.FieldByName("IdNr")->AsInteger());
    return ids;
  }
  // A failed ASSERT_TRUE only leaves this helper: the test is marked as failed but carries on from
  // whatever record the table is at.
  void GoToId(TVersoTable& Table, int IdNr) {
    ASSERT_TRUE(Table.Locate("IdNr", Variant(IdNr), {}));
  }

  // Declared before the tables so that it is destroyed after them; the table files lie in this
  // folder.
  TTempFolder Folder;
  std::unique_ptr<TVersoTable> Table;
  std::unique_ptr<TVersoTable> Other;
};

// --- The dataset's part ------------------------------------------------------------------------

TEST_F(ProviderSupport, AnUpdateObjectServesOneDataSetAndIsLetGoOnEitherSideFreed) {
  Other = NewTable();
  auto object = std::make_unique<TVersoDataSetUpdateObject>(nullptr);
  Table->SetUpdateObject(object.get());
  EXPECT_EQ(object->DataSet(), Table.get());
  // Handing the object to a second dataset has to change both ends of the link. If only the
  // object's side moved, Table would go on using an object that now serves Other.
  Other->SetUpdateObject(object.get());
  EXPECT_EQ(object->DataSet(), Other.get());
  EXPECT_EQ(Table->UpdateObject(), nullptr);
  EXPECT_EQ(Other->UpdateObject(), object.get());
  // The object is freed first here, so it must clear the pointer its dataset holds. Further down
  // the dataset is freed first and the object has to forget it.
  object.reset();
  EXPECT_EQ(Other->UpdateObject(), nullptr);

  object = std::make_unique<TVersoDataSetUpdateObject>(nullptr);
  Other->SetUpdateObject(object.get());
  Other->SetUpdateObject(nullptr);
  EXPECT_EQ(object->DataSet(), nullptr);
  Other->SetUpdateObject(object.get());
  Other.reset();
  EXPECT_EQ(object->DataSet(), nullptr);
}

TEST_F(ProviderSupport, OnlyAnUpdateHandlerThatAnswersAppliedAppliesTheRecord) {
  Other = NewTable();
  // With no handler assigned nobody has applied the record, and the answer is false.
  EXPECT_FALSE(Table->PSUpdateRecord(ukModify, Other.get()));
  const struct {
    TUpdateAction Answer;
    bool Applied;
  } cases[] = {{uaFail, false}, {uaAbort, false}, {uaSkip, false}, {uaRetry, false}, {uaApplied, true}};
  for (const auto& each : cases) {
    TDataSet* seenDelta = nullptr;
    TUpdateKind seenKind = ukModify;
    // Starts as the opposite of what is expected. Finding uaFail in it later proves that the
    // dataset sets Action before it calls the handler; seenKind starts as ukModify for the same
    // reason.
    TUpdateAction preset = uaApplied;
    Table->OnUpdateRecord = [&](TDataSet* Delta, TUpdateKind Kind, TUpdateAction& Action) {
      seenDelta = Delta;
      seenKind = Kind;
      preset = Action;
      Action = each.Answer;
    };
    EXPECT_EQ(Table->PSUpdateRecord(ukDelete, Other.get()), each.Applied) << each.Answer;
    EXPECT_EQ(seenDelta, Other.get());
    EXPECT_EQ(seenKind, ukDelete);
    // Since Action arrives as uaFail, a handler that returns without touching it counts as not
    // having applied the record.
    EXPECT_EQ(preset, uaFail);
  }
}

TEST_F(ProviderSupport, UpdateErrorsKeepTheEngineCodeAndChainThePreviousOne) {
  std::exception_ptr duplicate;
  try {
    // IdNr 1 is taken, so the primary key refuses the record. The exception is kept as an
    // exception_ptr because it has to outlive the catch block.
    Table->AppendRecord({Variant(1), Variant(7)});
  } catch (const EVersoEngineError&) {
    duplicate = std::current_exception();
  }
  ASSERT_TRUE(duplicate);
  // Discards whatever the refused append left pending, so the table is back to browsing.
  Table->Cancel();
  const std::unique_ptr<EUpdateError> first = Table->PSGetUpdateException(duplicate, nullptr);
  EXPECT_EQ(first->ErrorCode(), 9729);
  EXPECT_EQ(first->PreviousError(), 0);
  EXPECT_EQ(first->Context(), "");
  EXPECT_EQ(first->Message(), ExceptionMessage(duplicate));
  EXPECT_EQ(first->OriginalException(), duplicate);

  // The second argument is the error before this one: its ErrorCode becomes the new error's
  // PreviousError. With nullptr, as for the first error, PreviousError is 0.
  const std::unique_ptr<EUpdateError> second = Table->PSGetUpdateException(duplicate, first.get());
  EXPECT_EQ(second->PreviousError(), 9729);
  // A plain database error carries no engine code, so ErrorCode falls to 0 while the message is
  // kept. PreviousError still reads 9729, taken from the second error.
  const std::exception_ptr plain = std::make_exception_ptr(EDatabaseError("Feld fehlt"));
  const std::unique_ptr<EUpdateError> third = Table->PSGetUpdateException(plain, second.get());
  EXPECT_EQ(third->Message(), "Feld fehlt");
  EXPECT_EQ(third->ErrorCode(), 0);
  EXPECT_EQ(third->PreviousError(), 9729);
}

TEST_F(ProviderSupport, ResetKeepsTheDataSetWhereItWas) {
  EXPECT_TRUE(Table->PSIsSQLSupported());
  // Record 4 is neither first nor last, so a reset that moved to either end would be noticed.
  GoToId(*Table, 4);
  Table->PSReset();
  EXPECT_EQ(Table->FieldByName("IdNr")->AsInteger(), 4);
  EXPECT_EQ(Ids(*Table), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// --- The table's part --------------------------------------------------------------------------

TEST_F(ProviderSupport, TheTableIsNoSqlSourceAndItsNameIsTheCommandText) {
  EXPECT_EQ(Table->PSGetQuoteChar(), "\"");
  EXPECT_FALSE(Table->PSIsSQLBased());
  EXPECT_EQ(Table->PSGetTableName(), "Chips");
  Table->Close();
  Table->PSSetCommandText("");
  EXPECT_EQ(Table->TableName(), "Chips");
  Table->PSSetCommandText("Runs");
  EXPECT_EQ(Table->PSGetTableName(), "Runs");
}

TEST_F(ProviderSupport, ATransactionHoldsTheDatabaseUntilItIsCommittedOrRolledBack) {
  EXPECT_FALSE(Table->PSInTransaction());
  Table->PSStartTransaction();
  EXPECT_TRUE(Table->PSInTransaction());
  // Flag 6 goes along with the transaction: it is set after the start and cleared by the end,
  // whichever way that goes.
  EXPECT_TRUE(Table->DBFlag(6));
  Table->AppendRecord({Variant(7), Variant(700)});
  // The argument chooses between commit and rollback. False drops record 7, so the list below ends
  // at 6; true keeps record 8 in the second round. Different numbers show which round a record
  // came from.
  Table->PSEndTransaction(false);
  EXPECT_FALSE(Table->PSInTransaction());
  EXPECT_FALSE(Table->DBFlag(6));
  EXPECT_EQ(Ids(*Table), (std::vector<int>{1, 2, 3, 4, 5, 6}));

  Table->PSStartTransaction();
  Table->AppendRecord({Variant(8), Variant(800)});
  Table->PSEndTransaction(true);
  EXPECT_FALSE(Table->PSInTransaction());
  EXPECT_EQ(Ids(*Table), (std::vector<int>{1, 2, 3, 4, 5, 6, 8}));
}

TEST_F(ProviderSupport, AFailedStartOrEndLetsGoOfTheDatabase) {
  Table->PSStartTransaction();
  // The refused second start clears flag 6 even though the first transaction is still open.
  EXPECT_NE(ErrorText([&] { Table->PSStartTransaction(); }), "no error");
  EXPECT_FALSE(Table->DBFlag(6));
  // The first transaction survived the refused start and can be committed normally. The next call
  // finds nothing to end and throws.
  Table->PSEndTransaction(true);
  EXPECT_NE(ErrorText([&] { Table->PSEndTransaction(true); }), "no error");
  EXPECT_FALSE(Table->DBFlag(6));
}

TEST_F(ProviderSupport, TheDefaultOrderIsTheActiveIndexElseThePrimary) {
  const struct {
    const char* IndexName;
    const char* IndexFieldNames;
    const char* Fields;
  } cases[] = {{"", "", "IdNr"}, {"ChipIdx", "", "ChipNr"}, {"", "ChipNr", "ChipNr"}, {"", "IdNr", "IdNr"}};
  // All cases run on the same open table, so each setting has to replace the one before it: the
  // last case returns to IdNr after two that ordered by ChipNr.
  for (const auto& each : cases) {
    if (*each.IndexFieldNames)
      Table->SetIndexFieldNames(each.IndexFieldNames);
    else
      Table->SetIndexName(each.IndexName);
    // The definition is a new object that belongs to the caller; the same holds for the list from
    // PSGetIndexDefs.
    const std::unique_ptr<TIndexDef> order = Table->PSGetDefaultOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Fields(), each.Fields) << each.IndexName << each.IndexFieldNames;
  }
}

TEST_F(ProviderSupport, IndexDefinitionsAreCopiedByTheirTypes) {
  // Types is a bit mask. 0 copies every index; otherwise one shared bit is enough: ixPrimary |
  // ixDescending finds the primary index, although ixDescending alone finds none.
  const struct {
    TIndexOptions Types;
    std::vector<std::string> Names;
  } cases[] = {{0, {"", "ChipIdx"}}, {ixUnique, {""}}, {ixPrimary | ixDescending, {""}}, {ixDescending, {}}};
  for (const auto& each : cases) {
    const std::unique_ptr<TIndexDefs> copies = Table->PSGetIndexDefs(each.Types);
    std::vector<std::string> names;
    for (int i = 0; i < copies->Count(); ++i) names.push_back(copies->Items(i)->Name());
    EXPECT_EQ(names, each.Names) << each.Types;
  }
}

TEST_F(ProviderSupport, KeyFieldsComeFromTheFirstUniqueIndexOverShownFields) {
  EXPECT_EQ(Table->PSGetKeyFields(), "IdNr");
  Table->Close();
  EXPECT_EQ(Table->PSGetKeyFields(), "");  // a closed table shows no fields
  Other = NewTable();
  // No table of this name was created. The question has to be answered without an exception, since
  // a provider may ask before the table exists.
  Other->SetTableName("Missing");
  EXPECT_EQ(Other->PSGetKeyFields(), "");
}

TEST_F(ProviderSupport, ParametersBecomeARangeOnTheActiveIndex) {
  // Closed on purpose: PSSetParams has to open the table itself, which the check of Active shows.
  Table->Close();
  Table->SetIndexName("ChipIdx");
  TVersoParams named;
  // The parameter's value is looked up in the active index, so 100 selects the two records with
  // that ChipNr, 1 and 4.
  named.CreateParam(ftInteger, "ChipNr")->SetValue(Variant(100));
  Table->PSSetParams(&named);
  EXPECT_TRUE(Table->Active());
  EXPECT_EQ(Ids(*Table), (std::vector<int>{1, 4}));
  TVersoParams unnamed;
  unnamed.CreateParam(ftInteger, "")->SetValue(Variant(200));
  // The new range replaces the old one instead of narrowing it: 200 leaves 2 and 5, while both
  // ranges together would leave nothing.
  Table->PSSetParams(&unnamed);
  EXPECT_EQ(Ids(*Table), (std::vector<int>{2, 5}));
  // No parameters means no range. All six records return in ChipIdx order: ChipNr 0 (3, 6), then
  // 100 (1, 4), then 200 (2, 5).
  Table->PSSetParams(nullptr);
  EXPECT_FALSE(Table->Ranged());
  EXPECT_EQ(Ids(*Table), (std::vector<int>{3, 6, 1, 4, 2, 5}));
}

// --- Semaphores and record locks ---------------------------------------------------------------

// Semaphores belong to a session's table, so the rival opens the table in
// a session of its own.
TEST_F(ProviderSupport, ASemaphoreIsHeldByOneSessionAtATime) {
  TVersoSession second(nullptr);
  // The table finds its session by this name, so it has to be set before Other refers to it.
  second.SetSessionName("Zwei");
  second.SetLockRetryCount(1);
  second.SetLockWaitTime(1);
  Other = NewTable();
  Other->SetSessionName("Zwei");
  Other->Open();
  EXPECT_TRUE(Table->LockSemaphore(5));
  EXPECT_FALSE(Other->LockSemaphore(5));
  EXPECT_FALSE(Other->UnlockSemaphore(5));  // not its own
  // Semaphores are independent by number: holding 5 in one session doesn't hinder 6 in another.
  EXPECT_TRUE(Other->LockSemaphore(6));
  EXPECT_TRUE(Table->UnlockSemaphore(5));
  EXPECT_FALSE(Table->UnlockSemaphore(5));
  // Other now holds 5 and 6, and both must be free again once it closes.
  EXPECT_TRUE(Other->LockSemaphore(5));
  EXPECT_FALSE(Table->LockSemaphore(0));  // numbers start at 1
  Other->Close();
  EXPECT_TRUE(Table->LockSemaphore(5));  // closing gave them back
  EXPECT_TRUE(Table->LockSemaphore(6));
  // The second session lives on this test's stack and ends before TearDown, so the table that uses
  // it has to go first.
  Other.reset();
}

TEST_F(ProviderSupport, RecordIsLockedWhileAnotherComponentEditsTheCurrentRecord) {
  // Other shares the default session with Table. Its edit still counts as a foreign lock, so
  // record locks are told apart by component, not only by session.
  Other = NewTable();
  Other->Open();
  GoToId(*Other, 3);
  // The lock is taken by Edit itself, not when the record is posted.
  Other->Edit();
  GoToId(*Table, 3);
  EXPECT_TRUE(Table->RecordIsLocked());
  GoToId(*Table, 2);
  EXPECT_FALSE(Table->RecordIsLocked());
  // Returns to the locked record first, so that between the two answers only the cancelled edit
  // makes a difference.
  GoToId(*Table, 3);
  Other->Cancel();
  EXPECT_FALSE(Table->RecordIsLocked());
}

TEST_F(ProviderSupport, SemaphoresAndRecordLocksNeedAnOpenTable) {
  Table->Close();
  // std::function gives the three lambdas, each of a type of its own, one common type for the
  // list. On a closed table each call must throw and not just return false.
  for (const auto& action : {std::function<void()>([&] { Table->LockSemaphore(1); }),
                             std::function<void()>([&] { Table->UnlockSemaphore(1); }),
                             std::function<void()>([&] { Table->RecordIsLocked(); })})
    EXPECT_EQ(ErrorText(action), dbtext::SDataSetClosed);
}

}  // namespace

}  // namespace provider_support_test
