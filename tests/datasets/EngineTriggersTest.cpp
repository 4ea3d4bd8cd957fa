// The engine's record, record-lock and transaction events, driven through a
// table component: before triggers change what is stored, a raising
// handler ends its edit and reaches the caller with the engine's code,
// error handlers decide how a failed change goes on, and lock and
// transaction events name their table, record and tables.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "datasets/dataset/VersoRecord.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/Database.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineError.h"
#include "tests/support/TempFolder.h"

namespace engine_triggers_test {

namespace {

using enginetest::EngineCode;
using enginetest::ErrorText;

// The fixture gives each test a fresh Runners table in its own temporary folder, with the engine
// layer running around it. A test installs handlers in the set Events() returns, changes records
// through Table so that the engine calls them, and compares the stored result through Rows().
// Handlers mostly capture locals of the test by reference and stay installed until they are
// replaced, so a test must finish or cancel its changes before its body ends.
class EngineTriggersTest : public ::testing::Test {
protected:
  // The engine layer must run before the table component is created and used. Folder, name, fields
  // and index have to be set before CreateTable, which builds the table from them.
  void SetUp() override {
    StartEngineLayer();
    Table = std::make_unique<TVersoTable>(nullptr);
    Table->SetDatabaseName(Folder.Path());
    Table->SetTableName("Runners");
    Table->FieldDefs().Add("Nr", ftInteger, 0, true);
    Table->FieldDefs().Add("Name", ftString, 20);
    // The unique primary index on Nr is what turns a second record with the same number into
    // VERSO_KEYVIOL in the tests below.
    Table->IndexDefs().Add("", "Nr", ixPrimary | ixUnique);
    Table->CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
    Table->Open();
  }
  // The table goes first because closing it still needs the running engine layer. The folder is a
  // member and outlives this call, so the table's files are closed before it is destroyed.
  void TearDown() override {
    Table.reset();
    StopEngineLayer();
  }
  // The reference leads to the running engine's own events, so assigning a handler takes effect
  // for the next change.
  TVersoEngineTriggerEvents& Events() { return Engine()->TriggerEvents(); }
  // Post is the step that stores the record. When it raises, the exception leaves this method and
  // the table may still be in its insert state, so the caller has to cancel.
  void Append(int Nr, const std::string& Name) {
    Table->Append();
    Table->FieldByName("Nr")->SetAsInteger(Nr);
    Table->FieldByName("Name")->SetAsString(Name);
    Table->Post();
  }
  // Tries an append; the change is cancelled when it fails.
  std::uint16_t AppendCode(int Nr, const std::string& Name) {
    // EngineCode catches engine errors only. Another exception type would leave here before the
    // Cancel below, which is why tests expecting one call Append themselves.
    const std::uint16_t code = EngineCode([&] { Append(Nr, Name); });
    // After a successful Post the table is back in dsBrowse and there is nothing to cancel.
    if (Table->State() != dsBrowse) Table->Cancel();
    return code;
  }
  // Gives one "Nr:Name" text per record, such as "1:Anna". The walk moves the table's cursor and
  // leaves it at the end, so a test that edits afterwards must position it again.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (Table->First(); !Table->Eof(); Table->Next())
      rows.push_back(std::to_string(Table->FieldByName("Nr")->AsInteger()) + ":" +
                     Table->FieldByName("Name")->AsString());
    return rows;
  }
  // The cursor holds the record object that handlers receive. The pointer is borrowed, and it is
  // null when the cursor holds no such object, so the tests ask for it after a trigger has run.
  TVersoRecord* RecordObject() {
    return dynamic_cast<TVersoRecord*>(Table->Handle()->CallbackRecordObject.get());
  }

  // Declared before Table so that it is destroyed after it, as members go in reverse order.
  TTempFolder Folder;
  std::unique_ptr<TVersoTable> Table;
};

// The first append leaves the name empty and the handler fills it; the second brings "Berta",
// which the handler leaves alone. The arguments are copied to locals and checked after the
// changes.
TEST_F(EngineTriggersTest, ABeforeInsertHandlerChangesTheStoredRecord) {
  std::string tableName;
  TVersoSession* session = nullptr;
  TVersoDatabase* database = nullptr;
  Events().BeforeInsertTrigger = [&](TVersoEngine* Sender, TVersoSession* S, TVersoDatabase* D,
                                     const std::string& TableName, TVersoRecord& Record) {
    EXPECT_EQ(Sender, Engine());
    // The record arrives already open for editing, so the handler can set fields without opening
    // or posting an edit itself.
    EXPECT_TRUE(Record.IsEditing());
    session = S;
    database = D;
    tableName = TableName;
    if (Record.FieldByName("Name")->AsString().empty())
      Record.SetFieldValue("Name", Variant(std::string("Ohne Namen")));
  };
  Append(1, "");
  Append(2, "Berta");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:Ohne Namen", "2:Berta"}));
  EXPECT_EQ(tableName, "Runners");
  ASSERT_NE(database, nullptr);
  // Handles are compared rather than component addresses, so the handler may get another component
  // object for the same open database. The session is compared the same way.
  EXPECT_EQ(database->Handle(), Table->DBHandle());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->Handle(), Table->Database()->Session()->Handle());
  EXPECT_FALSE(RecordObject()->IsEditing());
}

TEST_F(EngineTriggersTest, EachChangeRunsItsBeforeAndAfterTriggersInOrder) {
  std::vector<std::string> seen;
  // Builds a handler that notes its kind and the record's name. Kind is captured by value, since
  // the parameter is gone when the handler runs; seen is shared by reference so that the six
  // handlers write one common sequence.
  auto note = [&](const char* Kind) {
    // After a delete the record is gone; its values are the old ones.
    return [&seen, Kind](TVersoEngine*, TVersoSession*, TVersoDatabase*, const std::string&,
                         TVersoRecord& Record) {
      TField* name = Record.FieldByName("Name");
      // The "(edit)" mark makes the expected list show that before handlers get an editable record
      // and after handlers do not.
      seen.push_back(std::string(Kind) + (Record.IsEditing() ? "(edit) " : " ") +
                     (std::string(Kind) == "ad" ? name->OldValue().AsString() : name->AsString()));
    };
  };
  TVersoEngineTriggerEvents& ev = Events();
  ev.BeforeInsertTrigger = note("bi");
  ev.AfterInsertTrigger = note("ai");
  ev.BeforeUpdateTrigger = note("bu");
  ev.AfterUpdateTrigger = note("au");
  ev.BeforeDeleteTrigger = note("bd");
  ev.AfterDeleteTrigger = note("ad");
  Append(1, "Anna");
  Table->Edit();
  Table->FieldByName("Name")->SetAsString("Anne");
  Table->Post();
  // The cursor still stands on the record just posted, so this deletes Anne.
  Table->Delete();
  EXPECT_EQ(seen, (std::vector<std::string>{"bi(edit) Anna", "ai Anna", "bu(edit) Anne", "au Anne",
                                            "bd(edit) Anne", "ad Anne"}));
  EXPECT_TRUE(Rows().empty());
}

// A handler that raises ends the open edit; the caller gets the engine's
// code, and an engine error of the handler passes unchanged.
TEST_F(EngineTriggersTest, ARaisingBeforeTriggerEndsTheEditAndFailsTheChange) {
  // One row for each way a handler can fail, with the code the caller must see.
  struct Case {
    const char* Name;
    bool RaiseEngineError;
    std::uint16_t Code;
  };
  const Case cases[] = {{"plain exception", false, VERSO_TRIGGERERROR},
                        {"engine error", true, VERSO_KEYVIOL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The handler is installed anew for each case because it captures c by reference, and c lives
    // for one round of the loop.
    Events().BeforeInsertTrigger = [&](TVersoEngine*, TVersoSession*, TVersoDatabase*,
                                       const std::string&, TVersoRecord& Record) {
      // The record is changed before the exception, so the empty table checked below also shows
      // that a half-finished change is not stored.
      Record.SetFieldValue("Name", Variant(std::string("halb")));
      // RaiseError throws, so the line after it is reached in the plain case only. The table is
      // empty, so the key violation code can come from nowhere but the handler.
      if (c.RaiseEngineError) GetVersoEngineInstance()->EngineManager()->RaiseError(c.Code);
      throw std::runtime_error("Startnummer gesperrt");
    };
    EXPECT_EQ(AppendCode(7, "Carl"), c.Code);
    EXPECT_FALSE(RecordObject()->IsEditing());
    EXPECT_TRUE(Rows().empty());
  }
  // An empty handler means no trigger. The same append must now succeed, which shows that the
  // failed attempts left nothing behind.
  Events().BeforeInsertTrigger = nullptr;
  const std::string text = ErrorText([&] { Append(7, "Carl"); });
  EXPECT_EQ(text, "no error");
  Events().BeforeUpdateTrigger = [](TVersoEngine*, TVersoSession*, TVersoDatabase*,
                                    const std::string&, TVersoRecord&) {
    throw std::runtime_error("gesperrt");
  };
  Table->Edit();
  Table->FieldByName("Name")->SetAsString("Dora");
  const std::string message = ErrorText([&] { Table->Post(); });
  EXPECT_NE(message.find("gesperrt"), std::string::npos) << message;
  // The failed Post leaves the edit open; it has to be cancelled before Rows() moves the cursor.
  Table->Cancel();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"7:Carl"}));
}

// A key violation reaches the insert error event with its code; the
// handler's action decides: fail passes the error on, abort ends the change
// silently, retry runs it again with the handler's corrected record.
TEST_F(EngineTriggersTest, TheInsertErrorEventDecidesHowAFailedInsertGoesOn) {
  Append(1, "Anna");
  std::uint16_t seenCode = 0;
  // The handler reads this through a reference, so one handler serves all three steps.
  TDataAction answer = daFail;
  Events().OnInsertError = [&](TVersoEngine*, TVersoSession*, TVersoDatabase*, const std::string&,
                               TVersoRecord& Record, const std::exception& E,
                               TDataAction& Action) {
    EXPECT_TRUE(Record.IsEditing());
    // The action is preset to daFail, so a handler that leaves it alone passes the error on.
    EXPECT_EQ(Action, daFail);
    if (auto* engineError = dynamic_cast<const EVersoEngineError*>(&E))
      seenCode = engineError->ErrorCode();
    // Without a new key the retry would meet the same violation again. Here 1 becomes 2, which is
    // free because the two earlier attempts were cancelled.
    if (answer == daRetry) Record.SetFieldValue("Nr", Variant(Record.GetFieldValue("Nr").AsInteger() + 1));
    Action = answer;
  };
  EXPECT_EQ(AppendCode(1, "Fail"), VERSO_KEYVIOL);
  EXPECT_EQ(seenCode, VERSO_KEYVIOL);
  answer = daAbort;
  // Cleared so that the check after the abort proves a new call of the handler.
  seenCode = 0;
  // The caller of an aborted change gets an Exception with this text instead of the key violation.
  // ErrorText does not cancel, hence the Cancel that follows.
  EXPECT_EQ(ErrorText([&] { Append(1, "Abort"); }), "Operation aborted");
  Table->Cancel();
  EXPECT_EQ(seenCode, VERSO_KEYVIOL);
  answer = daRetry;
  Append(1, "Retry");
  EXPECT_FALSE(RecordObject()->IsEditing());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:Anna", "2:Retry"}));
}

TEST_F(EngineTriggersTest, UpdateAndDeleteErrorsReachTheirOwnEvents) {
  Append(1, "Anna");
  Append(2, "Berta");
  std::vector<std::string> seen;
  auto note = [&](const char* Kind) {
    // The parameter Table hides the fixture's member here and holds the table's name. The action
    // is not touched, so each error also reaches the caller.
    return [&seen, Kind](TVersoEngine*, TVersoSession*, TVersoDatabase*, const std::string& Table,
                         TVersoRecord&, const std::exception& E, TDataAction&) {
      const auto* engineError = dynamic_cast<const EVersoEngineError*>(&E);
      seen.push_back(std::string(Kind) + " " + Table + " " +
                     std::to_string(engineError ? engineError->ErrorCode() : 0));
    };
  };
  Events().OnInsertError = note("insert");
  Events().OnUpdateError = note("update");
  Events().OnDeleteError = note("delete");
  // The last record is Berta with Nr 2; changing it to 1 collides with Anna.
  Table->Last();
  Table->Edit();
  Table->FieldByName("Nr")->SetAsInteger(1);
  EXPECT_EQ(EngineCode([&] { Table->Post(); }), VERSO_KEYVIOL);
  Table->Cancel();
  Events().BeforeDeleteTrigger = [](TVersoEngine*, TVersoSession*, TVersoDatabase*,
                                    const std::string&, TVersoRecord&) {
    throw std::runtime_error("nicht l\xF6schen");
  };
  EXPECT_EQ(EngineCode([&] { Table->Delete(); }), VERSO_TRIGGERERROR);
  // The delete handler throws a plain exception, yet the error event reports VERSO_TRIGGERERROR
  // and not 0: the exception has become an engine error before the event runs.
  EXPECT_EQ(seen, (std::vector<std::string>{"update Runners " + std::to_string(VERSO_KEYVIOL),
                                            "delete Runners " + std::to_string(VERSO_TRIGGERERROR)}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:Anna", "2:Berta"}));
}

// Without an error handler the edit a before trigger opened ends with the
// failed change, so the next trigger binds the next record.
TEST_F(EngineTriggersTest, AFailedChangeWithoutErrorHandlerEndsTheTriggersEdit) {
  Append(1, "Anna");
  std::vector<int> seen;
  Events().BeforeInsertTrigger = [&](TVersoEngine*, TVersoSession*, TVersoDatabase*,
                                     const std::string&, TVersoRecord& Record) {
    seen.push_back(Record.GetFieldValue("Nr").AsInteger());
  };
  EXPECT_EQ(AppendCode(1, "Doppelt"), VERSO_KEYVIOL);
  EXPECT_FALSE(RecordObject()->IsEditing());
  Append(2, "Berta");
  // A record still bound to the failed insert would show 1 a second time.
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// An error handler that raises ends the edit too; its exception passes on.
TEST_F(EngineTriggersTest, ARaisingErrorHandlerEndsTheEdit) {
  Append(1, "Anna");
  Events().OnInsertError = [](TVersoEngine*, TVersoSession*, TVersoDatabase*, const std::string&,
                              TVersoRecord& Record, const std::exception&, TDataAction&) {
    EXPECT_TRUE(Record.IsEditing());
    throw std::runtime_error("Handler kaputt");
  };
  // The handler's exception arrives with its own type and is not turned into an engine code,
  // unlike one from a before trigger.
  EXPECT_THROW(Append(1, "Doppelt"), std::runtime_error);
  Table->Cancel();
  EXPECT_FALSE(RecordObject()->IsEditing());
  // The raising handler is still installed; Nr 2 is a free key, so it is not called.
  Append(2, "Berta");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:Anna", "2:Berta"}));
}

// A memo changed by an update trigger is stored with the record, and the
// stored memo of another record stays as it was.
TEST_F(EngineTriggersTest, AnUpdateTriggerChangesAMemo) {
  // A local table closes at the end of the test body, before TearDown stops the engine layer.
  TVersoTable notes(nullptr);
  notes.SetDatabaseName(Folder.Path());
  notes.SetTableName("Notes");
  notes.FieldDefs().Add("Nr", ftInteger, 0, true);
  notes.FieldDefs().Add("Text", ftMemo);
  notes.IndexDefs().Add("", "Nr", ixPrimary | ixUnique);
  notes.CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
  notes.Open();
  for (int nr : {1, 2}) {
    notes.Append();
    notes.FieldByName("Nr")->SetAsInteger(nr);
    notes.FieldByName("Text")->SetAsString("Notiz " + std::to_string(nr));
    notes.Post();
  }
  std::string seenText;
  Events().BeforeUpdateTrigger = [&](TVersoEngine*, TVersoSession*, TVersoDatabase*,
                                     const std::string&, TVersoRecord& Record) {
    seenText = Record.FieldByName("Text")->AsString();
    // The literal is split because the "f" of "ft" is a hexadecimal digit and would otherwise be
    // read as part of the \xFC escape.
    Record.FieldByName("Text")->SetAsString(seenText + " (gepr\xFC" "ft)");
  };
  notes.First();
  notes.Edit();
  notes.FieldByName("Text")->SetAsString("Neu");
  notes.Post();
  // The handler sees the caller's new text, not the stored "Notiz 1".
  EXPECT_EQ(seenText, "Neu");
  std::vector<std::string> texts;
  for (notes.First(); !notes.Eof(); notes.Next()) texts.push_back(notes.FieldByName("Text")->AsString());
  EXPECT_EQ(texts, (std::vector<std::string>{"Neu (gepr\xFC" "ft)", "Notiz 2"}));
}

TEST_F(EngineTriggersTest, RecordLocksAndUnlocksAreAnnounced) {
  // Nr is 4 while the events below report 1, which tells the record number apart from the key
  // value.
  Append(4, "Anna");
  std::vector<std::string> seen;
  auto note = [&](const char* Kind) {
    return [&seen, Kind](TVersoEngine*, TVersoSession*, TVersoDatabase* D, const std::string& T,
                         std::int32_t RecordNumber) {
      EXPECT_NE(D, nullptr);
      seen.push_back(std::string(Kind) + " " + T + " " + std::to_string(RecordNumber));
    };
  };
  Events().RecordLockTrigger = note("lock");
  Events().RecordUnlockTrigger = note("unlock");
  Table->Edit();
  Table->Cancel();
  EXPECT_EQ(seen, (std::vector<std::string>{"lock Runners 1", "unlock Runners 1"}));
  Events().RecordLockTrigger = [](TVersoEngine*, TVersoSession*, TVersoDatabase*,
                                  const std::string&, std::int32_t) {
    throw std::runtime_error("kein Zugriff");
  };
  // Edit takes the lock, so a raising lock handler makes Edit itself fail.
  EXPECT_EQ(EngineCode([&] { Table->Edit(); }), VERSO_TRIGGERERROR);
}

TEST_F(EngineTriggersTest, TransactionsAnnounceStartCommitAndRollback) {
  std::vector<std::string> seen;
  TVersoEngineTriggerEvents& ev = Events();
  ev.StartTransactionTrigger = [&](TVersoEngine*, TVersoSession*, TVersoDatabase* D,
                                   const TStringList& Tables) {
    std::string names;
    // Each name gets a leading blank, so one table gives "start Runners" and an empty list gives
    // plain "start".
    for (int i = 0; i < Tables.Count(); ++i) names += " " + Tables[i];
    seen.push_back("start" + names);
    EXPECT_EQ(D->Handle(), Table->DBHandle());
  };
  ev.CommitTrigger = [&](TVersoEngine*, TVersoSession*, TVersoDatabase*) { seen.push_back("commit"); };
  ev.RollbackTrigger = [&](TVersoEngine*, TVersoSession*, TVersoDatabase*) { seen.push_back("rollback"); };
  TVersoDatabase& db = *Table->Database();
  TStringList tables;
  tables.Add("Runners");
  db.StartTransaction(&tables);
  Append(1, "Anna");
  db.Commit();
  // Started without a table list, the event receives an empty one.
  db.StartTransaction();
  Append(2, "Berta");
  db.Rollback();
  EXPECT_EQ(seen, (std::vector<std::string>{"start Runners", "commit", "start", "rollback"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:Anna"}));
  ev.CommitTrigger = [](TVersoEngine*, TVersoSession*, TVersoDatabase*) {
    throw std::runtime_error("kein Commit");
  };
  db.StartTransaction();
  // Transaction handlers have their own error code, distinct from the VERSO_TRIGGERERROR of record
  // and lock handlers.
  EXPECT_EQ(EngineCode([&] { db.Commit(); }), VERSO_TRANSTRIGGERERROR);
  // Covers both outcomes of the failed commit, so that no transaction is open when the table
  // closes.
  if (db.InTransaction()) db.Rollback();
}

}  // namespace

}  // namespace engine_triggers_test
