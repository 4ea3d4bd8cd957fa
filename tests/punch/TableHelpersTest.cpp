// The table helper routines and the punch log over real tables in a
// temporary folder: the error boxes per engine code (scripted, nothing
// blocks), opening and closing with those boxes, emptying a table another
// process holds, next free numbers, structure comparisons and the punch
// log from its creation on first use to its deletion.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PunchLogSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoDefs.h"
#include "foundation/WKZeit.h"
#include "platform/db/Fields.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"
#include "tablestore/expr/EngineError.h"
#include "tests/datasets/TableHolderProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"

namespace table_helpers_test {

namespace {

const std::string kExclusiveText =
    "Fuer diese Aufgabe wird exclusiver Zugriff auf die Daten benoetigt.\r\n"
    "Beenden Sie alle anderen Programme, die auf diesen Wettkampf zugreifen.";

EVersoEngineError EngineError(std::uint16_t Code, const std::string& Message = "engine text",
                              std::int32_t OSError = 0) {
  TVersoLastError last;
  last.ErrorNumber = Code;
  last.OSErrorNumber = OSError;
  last.DatabaseName = "/daten/lauf1";
  last.TableName = "PunchLog";
  last.Message = Message;
  return EVersoEngineError(last, Message);
}

class TableHelpersTest : public TPunchLogRoutinesTest {
protected:
  std::unique_ptr<TVersoTable> NewTable(const std::string& Name) {
    auto table = std::make_unique<TVersoTable>(nullptr);
    table->SetDatabaseName(Folder.Path());
    table->SetTableName(Name);
    return table;
  }
  // The punch log made by its own routine, opened shared.
  void OpenPunchLog() {
    Log = OpenNewPunchLog(Folder.Path());
  }
  void AppendPunch(std::int32_t IdNr, std::int16_t Code, std::int32_t ChipNr) {
    Log->Append();
    InitPunchLogRec(*Log);
    Log->FieldByName("IdNr")->SetAsInteger(IdNr);
    Log->FieldByName("ChipStempelP")->SetAsInteger(Code);
    Log->FieldByName("ChipNr")->SetAsInteger(ChipNr);
    Log->Post();
  }
  std::string LastBoxText() const { return Boxes.Shown.empty() ? "no box" : Boxes.Shown.back().Text; }

  TTempFolder Folder;
  TScriptedMessageService Boxes;
};

// ---- The engine error texts ---------------------------------------------------------

struct TEngineTextCase {
  std::uint16_t Code;
  std::string Text;
  // The caller's name rather than the error's table stands after the text.
  bool CallerName;
  // The line that tells the operator what to do, empty when none.
  std::string Advice = {};
  std::int32_t OSError = 0;
};

const std::string kGiveRights = "\nGeben Sie dem Benutzer Schreibrechte auf diesen Ordner.";
const std::string kEndOthers = "\nBeenden Sie die anderen Programme, die diese Datei benutzen.";
const std::string kFreeSpace = "\nSchaffen Sie Platz auf dem Laufwerk dieses Ordners.";

TEST_F(TableHelpersTest, EachEngineCodeShowsItsTextWithTheFileAndFolderConcerned) {
  const std::vector<TEngineTextCase> cases = {
      {8708, "Daten wurden im Netzwerk geaendert.\r\nBitte Aktualisieren druecken und nochmal versuchen.", false},
      {8961, "Datei korrupt, bitte reparieren", false},
      {8965, "Datei korrupt, bitte reparieren", false},
      {9218, "Platten-Speicher zu klein", false, kFreeSpace, ENOSPC},
      {9218, "Platten-Speicher zu klein", false, kFreeSpace},
      {9729, "Indexfehler", false},
      {10031, kExclusiveText, false},
      {10253, kExclusiveText, false},
      {10227, "Zugriffskonflikt", false},
      {10241, "Datei von anderem Benutzer gesperrt", false},
      {11013, "Datei von anderem Benutzer gesperrt", false, kEndOthers},
      {11013, "Keine Schreibrechte auf die Datei", false, kGiveRights, EACCES},
      {11013, "Keine Schreibrechte auf die Datei", false, kGiveRights, EROFS},
      {10258, "Zugriffskonflikt", false},
      {11010, "Datei nicht gefunden", false},
      {11016, "Zuwenig RAM-Speicher", true},
      {11023, "Laufwerk nicht bereit", true},
      {11023, "Laufwerk nicht bereit", true, kGiveRights, EACCES},
      {12035, "Alte Verso-Version.\r\nVersuchen Sie die Reparatur-Funktion.", false},
      {15878, "Diese Datenbank-Sortierordnung ist auf diesem Rechner nicht verfuegbar.", false},
      {4711, "Fehlercode 4711\r\nengine text", false},
  };
  for (const TEngineTextCase& c : cases) {
    ShowEngineError(nullptr, EngineError(c.Code, "engine text", c.OSError), "Aufrufer");
    ASSERT_FALSE(Boxes.Shown.empty()) << c.Code;
    EXPECT_EQ(Boxes.Shown.back().Caption, "Datenbank-Fehler") << c.Code;
    EXPECT_EQ(Boxes.Shown.back().Typ, mdtFehler) << c.Code;
    EXPECT_EQ(LastBoxText(), c.Text + "\nDatei: " + (c.CallerName ? "Aufrufer" : "PunchLog") +
                                 "\nOrdner: /daten/lauf1" + c.Advice)
        << c.Code << " " << c.OSError;
  }
  EXPECT_EQ(Boxes.Shown.size(), cases.size());
}

// The folder of the table the caller opened stands before the one the
// error names, which may be empty.
TEST_F(TableHelpersTest, TheCallersFolderIsNamedWhenItGivesOne) {
  ShowEngineError(nullptr, EngineError(11010), "Aufrufer", "/einstellungen/");
  EXPECT_EQ(LastBoxText(), "Datei nicht gefunden\nDatei: PunchLog\nOrdner: /einstellungen/");
}

// As the program meets it at a start: a settings folder the user may not
// write, where the punch log is still to be made.
TEST_F(TableHelpersTest, ASettingsFolderWithoutWriteRightsIsNamedWithWhatToDo) {
  Folder.OpenToOtherUsers();
  const std::string settings = Folder.Path() + "Einstellungen/";
  std::filesystem::create_directories(settings);
  ::chmod(settings.c_str(), 0555);
  const std::string expected = "Keine Schreibrechte auf die Datei\nDatei: PunchLog\nOrdner: " + settings + kGiveRights;
  const int result = AsUnprivileged([&] {
    TVersoTable log(nullptr);
    bool aborted = false;
    try {
      CheckPunchLogDB(settings, "PunchLog", log);
    } catch (const EAbort&) {
      aborted = true;
    } catch (const std::exception& error) {
      // The child must end here, never run on into the other tests.
      std::fprintf(stderr, "raised: %s\n", error.what());
    }
    if (LastBoxText() != expected) std::fprintf(stderr, "box: %s\n", LastBoxText().c_str());
    return aborted && Boxes.Shown.size() == 1 && LastBoxText() == expected;
  });
  if (result == 2) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(result, 1);
}

// Files the user may not write in a folder the user may: the advice names
// those files, since rights on the folder would mend nothing.
TEST_F(TableHelpersTest, ReadOnlyFilesInAWritableFolderAreNamedWithWhatToDo) {
  Folder.OpenToOtherUsers();
  const std::string settings = Folder.Path() + "Einstellungen/";
  std::filesystem::create_directories(settings);
  ::chmod(settings.c_str(), 0777);
  CreatePunchLogDB(settings, "PunchLog");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(settings)) {
    ::chmod(entry.path().c_str(), 0444);
    const std::string name = entry.path().filename().string();
    if (name.rfind("PunchLog.", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string files;
  for (const std::string& name : names) files += (files.empty() ? "" : ", ") + name;
  const std::optional<std::string> box = TextAsUnprivileged([&] {
    TVersoTable log(nullptr);
    log.SetDatabaseName(settings);
    log.SetTableName("PunchLog");
    try {
      OpenTableForWriting(log);
    } catch (const EAbort&) {
      return LastBoxText();
    }
    return std::string("opened for writing");
  });
  if (!box) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(*box, "Keine Schreibrechte auf die Datei\nDatei: PunchLog\nOrdner: " + settings +
                      "\nGeben Sie dem Benutzer Schreibrechte auf diese Dateien: " + files);
}

TEST_F(TableHelpersTest, AnAccessConflictStartsTheDefaultSessionAfresh) {
  Session()->Open();
  OpenPunchLog();
  ShowEngineError(nullptr, EngineError(10221), "");
  EXPECT_EQ(LastBoxText(), "Zugriffskonflikt\nDatei: PunchLog\nOrdner: /daten/lauf1");
  EXPECT_TRUE(Session()->Active());
  // Closing the session closed the tables open in it.
  EXPECT_FALSE(Log->Active());
  OpenTableChecked(*Log);
  EXPECT_TRUE(Log->Active());
}

// ---- Opening, closing, exclusive access ------------------------------------------------

TEST_F(TableHelpersTest, AMissingTableIsShownAndEndsTheOperationSilently) {
  const auto table = NewTable("Fehlt");
  EXPECT_THROW(OpenTableChecked(*table), EAbort);
  EXPECT_EQ(LastBoxText(), "Datei nicht gefunden\nDatei: Fehlt\nOrdner: " + Folder.Path());
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(CanOpenExclusive("Fehlt", Folder.Path()));
}

TEST_F(TableHelpersTest, ExclusiveAccessIsRefusedWhileAnotherProcessHoldsTheTable) {
  CreatePunchLogDB(Folder.Path(), "PunchLog");
  EXPECT_TRUE(CanOpenExclusive("PunchLog", Folder.Path()));
  EXPECT_TRUE(Boxes.Shown.empty());
  TTableHolderProcess holder(Folder.Path(), "PunchLog");
  ASSERT_TRUE(holder.Holding());
  EXPECT_FALSE(CanOpenExclusive("PunchLog", Folder.Path()));
  EXPECT_EQ(LastBoxText(), "Datei von anderem Benutzer gesperrt\nDatei: PunchLog\nOrdner: " + Folder.Path() + kEndOthers);
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_TRUE(CanOpenExclusive("PunchLog", Folder.Path()));
}

// Another process that cannot open its table ends at once, and the test
// learns how it ended instead of waiting for it for ever.
TEST_F(TableHelpersTest, AHolderThatCannotOpenItsTableIsToldAtOnce) {
  TTableHolderProcess holder(Folder.Path(), "Fehlt");
  const ::testing::AssertionResult holding = holder.Holding();
  EXPECT_FALSE(holding);
  EXPECT_STREQ(holding.message(), "the holder process ended with code 90 before it held the table");
}

TEST_F(TableHelpersTest, EmptyingRefusedByAnotherProcessShowsWhyAndReopensTheTable) {
  OpenPunchLog();
  AppendPunch(1, 31, 4711);
  Log->LockTable();
  {
    TTableHolderProcess holder(Folder.Path(), "PunchLog");
    ASSERT_TRUE(holder.Holding());
    EXPECT_THROW(EmptyTableExclusive(*Log, true), EAbort);
    EXPECT_EQ(LastBoxText(), kExclusiveText + "\nDatei: PunchLog.DAT");
    EXPECT_TRUE(Log->Active());
    EXPECT_TRUE(Log->TableIsLocked());
    EXPECT_EQ(Log->RecordCount(), 1);
    Log->UnlockTable();
    EXPECT_EQ(holder.Release(), 0);
  }
  EXPECT_TRUE(EmptyTableExclusive(*Log, false));
  EXPECT_TRUE(Log->Active());
  EXPECT_EQ(Log->RecordCount(), 0);
}

TEST_F(TableHelpersTest, ATableFileIsCopiedWithItsRowsOverAnOlderCopy) {
  OpenPunchLog();
  AppendPunch(1, 31, 4711);
  AppendPunch(2, 32, 4712);
  CloseTableChecked(*Log);
  TTempFolder other;
  CreatePunchLogDB(other.Path(), "Kopie");  // an older copy, without rows
  ASSERT_TRUE(CopyTableFile("PunchLog.DAT", Folder.Path(), "Kopie", other.Path()));
  TVersoTable copy(nullptr);
  copy.SetDatabaseName(other.Path());
  copy.SetTableName("Kopie");
  OpenTableChecked(copy);
  std::vector<int> chips;
  for (copy.First(); !copy.Eof(); copy.Next()) chips.push_back(copy.FieldByName("ChipNr")->AsInteger());
  EXPECT_EQ(chips, (std::vector<int>{4711, 4712}));
  CloseTableChecked(copy);
  // The source can be opened exclusively again: nothing of the copy holds it.
  EXPECT_TRUE(CanOpenExclusive("PunchLog.DAT", Folder.Path()));
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(TableHelpersTest, ACopyThatFailsAnswersFalseAndShowsNothing) {
  EXPECT_FALSE(CopyTableFile("Fehlt", Folder.Path(), "Kopie", Folder.Path()));
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_FALSE(CanOpenExclusive("Kopie", Folder.Path()));
}

// A table that is there but cannot be copied is no missing table: the
// caller learns why, and the older copy stays as it was.
TEST_F(TableHelpersTest, ACopyRefusedByAnotherProcessRaisesTheEnginesReason) {
  OpenPunchLog();
  AppendPunch(1, 31, 4711);
  CloseTableChecked(*Log);
  TTempFolder other;
  CreatePunchLogDB(other.Path(), "Kopie");
  TTableHolderProcess holder(other.Path(), "Kopie");
  ASSERT_TRUE(holder.Holding());
  EXPECT_THROW(CopyTableFile("PunchLog.DAT", Folder.Path(), "Kopie", other.Path()), EVersoEngineError);
  EXPECT_EQ(holder.Release(), 0);
  TVersoTable copy(nullptr);
  copy.SetDatabaseName(other.Path());
  copy.SetTableName("Kopie");
  OpenTableChecked(copy);
  EXPECT_EQ(copy.RecordCount(), 0);
  CloseTableChecked(copy);
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(TableHelpersTest, ClosingReportsSuccessAndRelinkingPointsElsewhere) {
  OpenPunchLog();
  EXPECT_EQ(CloseTableChecked(*Log), 0);
  EXPECT_EQ(CloseTableChecked(*Log), 0);
  RelinkTable(*Log, "/anderswo/");
  EXPECT_EQ(Log->DatabaseName(), "/anderswo/");
  EXPECT_EQ(Log->TableName(), "PunchLog.DAT");
  EXPECT_FALSE(Log->Exclusive());
  const auto copy = NewTable("Kopie");
  copy->SetExclusive(true);
  CopyTableLink(*copy, *Log);
  EXPECT_EQ(Log->DatabaseName(), copy->DatabaseName());
  EXPECT_EQ(Log->TableName(), "Kopie");
  EXPECT_TRUE(Log->Exclusive());
}

// ---- Numbers and structures -------------------------------------------------------------

struct TNextNumberCase {
  std::vector<std::int32_t> Keys;
  std::int32_t Min;
  std::int32_t Expected;
};

TEST_F(TableHelpersTest, NextFreeNumberFollowsTheHighestKeyButNeverFallsBelowTheMinimum) {
  const std::vector<TNextNumberCase> cases = {
      {{}, 1, 1}, {{}, 100, 100}, {{41, 7, 12}, 1, 42}, {{41}, 100, 100}, {{-5}, 1, 1},
  };
  for (const TNextNumberCase& c : cases) {
    OpenPunchLog();
    for (const std::int32_t key : c.Keys) AppendPunch(key, 31, 1);
    EXPECT_EQ(NextFreeNumber(*Log, "", c.Min), c.Expected) << c.Keys.size() << " keys, min " << c.Min;
    EXPECT_EQ(NextFreeNumberMovingToLast(*Log, c.Min), c.Expected) << c.Keys.size() << " keys, min " << c.Min;
    // A filtered table hides rows from its own last row; the answer stays.
    Log->SetFilterText("IdNr < 10");
    Log->SetFiltered(true);
    EXPECT_EQ(NextFreeNumberMovingToLast(*Log, c.Min), c.Expected) << c.Keys.size() << " keys, filtered";
    EXPECT_TRUE(Log->Filtered());
    Log->SetFiltered(false);
    EXPECT_TRUE(Log->Active());
    CloseTableChecked(*Log);
  }
}

TEST_F(TableHelpersTest, FieldTypesAndValuesAreMatchedByName) {
  const auto narrow = NewTable("Schmal");
  const auto wide = NewTable("Breit");
  for (TVersoTable* table : {narrow.get(), wide.get()}) {
    table->FieldDefs().Add("IdNr", ftInteger);
    table->FieldDefs().Add("Name", ftString, 20);
  }
  wide->FieldDefs().Add("Extra", ftInteger);
  for (TVersoTable* table : {narrow.get(), wide.get()}) {
    table->CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
    OpenTableChecked(*table);
  }
  EXPECT_TRUE(SameFieldTypes(*narrow, *wide));
  EXPECT_FALSE(SameFieldTypes(*wide, *narrow));
  narrow->Append();
  narrow->FieldByName("IdNr")->SetAsInteger(7);
  narrow->FieldByName("Name")->SetAsString("Huber");
  narrow->Post();
  wide->Append();
  CopyFieldValues(*narrow, *wide);
  wide->Post();
  EXPECT_EQ(wide->FieldByName("IdNr")->AsInteger(), 7);
  EXPECT_EQ(wide->FieldByName("Name")->AsString(), "Huber");
  EXPECT_TRUE(wide->FieldByName("Extra")->IsNull());
}

// ---- The punch log -----------------------------------------------------------------------

TEST_F(TableHelpersTest, ThePunchLogNameCarriesTheStage) {
  EXPECT_EQ(GetPunchLogDBName(0), "PunchLog");
  EXPECT_EQ(GetPunchLogDBName(-1), "PunchLog");
  EXPECT_EQ(GetPunchLogDBName(2), "PunchLog2");
}

TEST_F(TableHelpersTest, ThePunchLogIsCreatedWithItsSchemaAndReplacedWhenMadeAgain) {
  OpenPunchLog();
  const std::vector<std::pair<std::string, TFieldType>> schema = {
      {"IdNr", ftInteger},         {"TransOK", ftBoolean},     {"opTyp", ftSmallint}, {"ChipStempelP", ftSmallint},
      {"ChipStempelTag", ftSmallint}, {"ChipStempel", ftInteger}, {"ChipNr", ftInteger},
  };
  ASSERT_EQ(Log->FieldCount(), static_cast<int>(schema.size()));
  for (std::size_t i = 0; i < schema.size(); ++i) {
    EXPECT_EQ(Log->Fields()[static_cast<int>(i)]->FieldName(), schema[i].first);
    EXPECT_EQ(Log->Fields()[static_cast<int>(i)]->DataType(), schema[i].second) << schema[i].first;
  }
  Log->IndexDefs().Update();
  ASSERT_EQ(Log->IndexDefs().Count(), 1);
  EXPECT_EQ(Log->IndexDefs().Items(0)->Fields(), "IdNr");
  EXPECT_EQ(Log->LocaleID(), 0);
  AppendPunch(1, 31, 4711);
  CloseTableChecked(*Log);
  CreatePunchLogDB(Folder.Path(), "PunchLog.DAT");
  OpenTableChecked(*Log);
  EXPECT_EQ(Log->RecordCount(), 0);
}

TEST_F(TableHelpersTest, ANewRowIsNotTransferredAndHasNoTime) {
  OpenPunchLog();
  Log->Append();
  InitPunchLogRec(*Log);
  EXPECT_FALSE(Log->FieldByName("TransOK")->AsBoolean());
  EXPECT_EQ(Log->FieldByName("ChipStempel")->AsInteger(), WKZeitNull);
  for (const char* name : {"IdNr", "opTyp", "ChipStempelP", "ChipStempelTag", "ChipNr"})
    EXPECT_TRUE(Log->FieldByName(name)->IsNull()) << name;
  Log->Cancel();
  // A row that cannot take the defaults says so and lets the append go on.
  CloseTableChecked(*Log);
  InitPunchLogRec(*Log);
  EXPECT_EQ(LastBoxText(), "Datenbank inkonsistent\nDatei: PunchLog.DAT");
}

TEST_F(TableHelpersTest, RowsWithoutAnOpTypeGetOneFromTheirCode) {
  OpenPunchLog();
  AppendPunch(1, 999, 4711);
  AppendPunch(2, 31, 4711);
  Log->Append();
  InitPunchLogRec(*Log);
  Log->FieldByName("IdNr")->SetAsInteger(3);
  Log->FieldByName("ChipStempelP")->SetAsInteger(999);
  Log->FieldByName("opTyp")->SetAsInteger(5);
  Log->Post();
  CloseTableChecked(*Log);
  FillPunchLogOpTyp(*Log);
  EXPECT_FALSE(Log->Active());
  OpenTableChecked(*Log);
  std::vector<int> opTypes;
  for (Log->First(); !Log->Eof(); Log->Next()) opTypes.push_back(Log->FieldByName("opTyp")->AsInteger());
  EXPECT_EQ(opTypes, (std::vector<int>{9, 0, 5}));
}

TEST_F(TableHelpersTest, ThePunchLogFromFirstUseToDeletion) {
  // First use: the log does not exist yet and is made by its own routine.
  Log = NewTable("PunchLog.DAT");
  ASSERT_FALSE(Log->Exists());
  OpenPunchLog();
  for (std::int32_t id = 1; id <= 3; ++id) {
    AppendPunch(NextFreeNumber(*Log, "", 1), 31, 4700 + id);
    Log->FlushBuffers();
  }
  EXPECT_EQ(Log->RecordCount(), 3);
  ASSERT_TRUE(Log->Locate("IdNr", Variant(2), {}));
  EXPECT_EQ(Log->FieldByName("ChipNr")->AsInteger(), 4702);
  Log->Edit();
  Log->FieldByName("TransOK")->SetAsBoolean(true);
  Log->Post();
  Log->FlushBuffers();
  // The punches still to send.
  Log->SetFilterText("TransOK = False");
  Log->SetFiltered(true);
  std::vector<int> unsent;
  for (Log->First(); !Log->Eof(); Log->Next()) unsent.push_back(Log->FieldByName("IdNr")->AsInteger());
  EXPECT_EQ(unsent, (std::vector<int>{1, 3}));
  Log->SetFiltered(false);
  {
    // Another program reads what was flushed.
    TTableHolderProcess holder(Folder.Path(), "PunchLog");
    ASSERT_TRUE(holder.Holding());
    EXPECT_THROW(EmptyTableExclusive(*Log, false), EAbort);
    EXPECT_EQ(LastBoxText(), kExclusiveText + "\nDatei: PunchLog.DAT");
    EXPECT_EQ(Log->RecordCount(), 3);
    EXPECT_EQ(holder.Release(), 0);
  }
  ASSERT_TRUE(Log->Locate("IdNr", Variant(2), {}));
  EXPECT_TRUE(Log->FieldByName("TransOK")->AsBoolean());
  EXPECT_TRUE(EmptyTableExclusive(*Log, false));
  EXPECT_EQ(Log->RecordCount(), 0);
  CloseTableChecked(*Log);
  Log->DeleteTable();
  EXPECT_FALSE(Log->Exists());
}

}  // namespace

}  // namespace table_helpers_test

// A check run as another user that throws counts as failed, and the test
// program is root again afterwards: the tests after it must not run as
// nobody.
TEST(UnprivilegedCheck, ACheckThatThrowsCountsAsFailedAndTheRightsComeBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a run as root lowers its rights for a check";
  uid_t seenAs = 0;
  const int result = AsUnprivileged([&]() -> bool {
    seenAs = ::geteuid();
    throw std::runtime_error("the check broke");
  });
  if (result == 2) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(result, 3);
  EXPECT_EQ(seenAs, 65534u);
  EXPECT_EQ(::geteuid(), 0u);
  EXPECT_EQ(::getuid(), 0u);
  EXPECT_EQ(::getegid(), 0u);
}

// A check needs what other threads of the test program hold at the moment
// it begins (an allocator's lock, Qt's, a receiver's): they let go of it
// while the check waits, and the check goes on. A copy of the program made
// for the check would wait on its copy of the lock for ever.
TEST(UnprivilegedCheck, ACheckTakesALockAnotherThreadHoldsWhenItBegins) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a run as root lowers its rights for a check";
  std::timed_mutex shared;
  std::promise<void> taken;
  std::atomic<bool> begun = false;
  std::thread holder([&] {
    const std::lock_guard hold(shared);
    taken.set_value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!begun && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  taken.get_future().wait();
  const int result = AsUnprivileged([&] {
    begun = true;
    if (!shared.try_lock_for(std::chrono::seconds(60))) return false;
    shared.unlock();
    return true;
  });
  holder.join();
  if (result == 2) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(result, 1);
}
