// Session manager: defaults and settings, the private directory, the
// databases of a session (sharing, names, closing, capacity, teardown),
// passwords, InsideEngine and the remote branches through a fake link.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/base/OSWrappers.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/TableCipher.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/support/TempFolder.h"

namespace session_manager_test {

namespace {

using TLog = std::vector<std::string>;

// A database manager that writes what happens to it into a log.
class TFakeDatabase : public TVersoDatabaseManagerBase {
public:
  // Keeps a reference to the log, not a copy, so the log has to outlive the database.
  TFakeDatabase(TVersoSessionManager& Session, const std::string& Name,
                const std::string& Directory, TLog& Log)
      : TVersoDatabaseManagerBase(&Session, Name, Directory), FLog(Log) {}
  // Name() can still be called here, because the base part is destroyed only after this body has
  // run.
  ~TFakeDatabase() override { FLog.push_back("free " + Name()); }

protected:
  // The suffix tells the two kinds of reset apart, which lets tests check their order.
  void DoReset(bool AResetCursors) override {
    FLog.push_back("reset " + Name() + (AResetCursors ? " cursors" : ""));
  }

private:
  TLog& FLog;
};

// Installs a factory of fake databases for one test.
class TFakeDatabaseFactory {
public:
  // Puts the fake factory in place and keeps the one it replaces. The lambda captures this object,
  // so it must stay where it is until the destructor has swapped the factory back.
  explicit TFakeDatabaseFactory(TLog& Log) {
    FPrevious = SetDatabaseManagerFactory(
        [&Log, this](TVersoSessionManager& Session, const std::string& Name,
                     const std::string& Directory) -> std::unique_ptr<TVersoDatabaseManagerBase> {
          // Counted before the failure check, so a failed attempt counts too.
          ++Made;
          if (FailNext) {
            // Cleared before throwing, so that one failure is followed by a normal attempt.
            FailNext = false;
            throw Exception("cannot open the lock file");
          }
          return std::make_unique<TFakeDatabase>(Session, Name, Directory, Log);
        });
  }
  ~TFakeDatabaseFactory() { SetDatabaseManagerFactory(std::move(FPrevious)); }

  int Made = 0;
  bool FailNext = false;

private:
  TVersoDatabaseManagerFactory FPrevious;
};

// Kept apart from the link because the session owns the link: tests can still read what happened
// after the session and its link are gone.
struct TLinkState {
  bool Connected = true;
  bool LoggedIn = true;
  bool FailClose = false;
  // One line for each recorded call: a request number, then the argument where there is one, such
  // as "70 77".
  std::vector<std::string> Requests;
};

// Gives each test a fresh manager with one session whose databases are fakes. The order of the
// members matters: log, factory and link state are built before the manager and destroyed after
// it, so they are still there while it tears down its sessions.
class TsSessionManager : public ::testing::Test {
protected:
  // The two fixed false values mean that tables are not kept open and that a remote session does
  // ask its server. Tests that need other values call OpenDatabase directly.
  TFakeDatabase* Open(const std::string& Name, const std::string& Path,
                      bool CompareNames = false) {
    return Session->OpenDatabase<TFakeDatabase>(Name, Path, false, false, CompareNames);
  }

  // Declared before the manager: the manager's end frees the sessions,
  // whose databases still write into the log.
  TLog Log;
  TFakeDatabaseFactory Factory{Log};
  TLinkState State;  // what the fake remote link saw
  TVersoEngineManager Manager;
  // Owned by Manager; after Manager.CloseSession(Session) the pointer must not be used again.
  TVersoSessionManager* Session = StartSession(Manager);
  TTempFolder Folder;
};

TEST_F(TsSessionManager, NewSessionHasTheDefaults) {
  EXPECT_EQ(Session->EngineManager(), &Manager);
  EXPECT_EQ(Session->LockRetries(), 15);
  EXPECT_EQ(Session->LockWait(), 100);
  EXPECT_EQ(Session->LockProtocol(), VersoLockPessimistic);
  EXPECT_EQ(Session->Progress(), 20);
  // Follows from the progress value above: 100 divided by 20.
  EXPECT_EQ(Session->GetProgressPercent(), 5);
  EXPECT_FALSE(Session->ForceBufferFlush());
  EXPECT_FALSE(Session->StrictChangeDetection());
  EXPECT_FALSE(Session->IsRemote());
  EXPECT_FALSE(Session->InsideEngine());
  EXPECT_EQ(Session->PrivateDirectory(), GetTempDirectoryStr());
  EXPECT_FALSE(Session->GetHasOpenDirectories());
  EXPECT_EQ(Manager.SessionCount(), 1);
}

// The division drops the remainder: 3 gives 33 and 101 gives 0. Zero cannot be divided by and
// gives 100, the same as 1.
TEST_F(TsSessionManager, ProgressPercentIsHundredDivProgress) {
  const struct {
    std::uint16_t Progress;
    std::uint16_t Percent;
  } cases[] = {{20, 5}, {0, 100}, {3, 33}, {1, 100}, {100, 1}, {101, 0}};
  for (const auto& c : cases) {
    Session->SetProgress(c.Progress);
    EXPECT_EQ(Session->GetProgressPercent(), c.Percent) << c.Progress;
  }
}

TEST_F(TsSessionManager, PrivateDirectoryIsTrimmedWithTrailingDelimiter) {
  Session->SetPrivateDirectory("  /srv/stelvar/tmp  ");
  EXPECT_EQ(Session->PrivateDirectory(), "/srv/stelvar/tmp/");
  // A delimiter already present is not doubled.
  Session->SetPrivateDirectory("/srv/other/");
  EXPECT_EQ(Session->PrivateDirectory(), "/srv/other/");
  // An empty text means the current directory, not an empty setting.
  Session->SetPrivateDirectory("");
  EXPECT_EQ(Session->PrivateDirectory(), AddTrailingBackslash(GetCurrentDirectoryStr()));
}

// Databases are shared by the directory they really stand for, not by the text of the path.
// Spaces, dot segments, a trailing delimiter and a symbolic link are resolved before the
// comparison. "data" finds "Data" as well, since only that entry was created.
TEST_F(TsSessionManager, SpellingsOfOneDirectoryShareOneDatabase) {
  // Stops the test at once, as an empty folder path would send the steps below to a wrong place on
  // disk.
  ASSERT_FALSE(Folder.Path().empty());
  const std::string dir = Folder.File("Data");
  std::filesystem::create_directory(dir);
  std::filesystem::create_directory_symlink(dir, Folder.File("link"));

  TFakeDatabase* first = Open("Data", dir);
  ASSERT_NE(first, nullptr);
  for (const std::string& spelling :
       {dir + "/", "  " + dir + "  ", Folder.Path() + "./Data/", Folder.Path() + "x/../Data",
        Folder.File("link"), Folder.File("data")})
    EXPECT_EQ(Open("Data", spelling), first) << spelling;
  // One first open plus six spellings.
  EXPECT_EQ(first->UseCount(), 7);
  EXPECT_EQ(first->Directory(), std::filesystem::canonical(dir).string() + "/");
  EXPECT_EQ(Factory.Made, 1);
}

// The counterpart of the spelling test: once both entries exist, each path takes its exact match
// and the difference in case is kept. Both opens use the name "A", so the directory alone
// separates them.
TEST_F(TsSessionManager, DirectoriesDifferingInCaseAreDifferentDatabases) {
  std::filesystem::create_directory(Folder.File("Data"));
  std::filesystem::create_directory(Folder.File("data"));
  TFakeDatabase* upper = Open("A", Folder.File("Data"));
  TFakeDatabase* lower = Open("A", Folder.File("data"));
  EXPECT_NE(upper, lower);
  EXPECT_EQ(upper->Directory(), Folder.File("Data") + "/");
  EXPECT_EQ(lower->Directory(), Folder.File("data") + "/");
}

TEST_F(TsSessionManager, EmptyPathOpensTheCurrentDirectory) {
  TFakeDatabase* database = Open("Current", "");
  EXPECT_EQ(database->Directory(),
            std::filesystem::canonical(std::filesystem::current_path()).string() + "/");
}

// Names are compared trimmed and without regard to case, so " alpha " finds "Alpha".
TEST_F(TsSessionManager, CompareNamesSeparatesNamesOnOneDirectory) {
  TFakeDatabase* a = Open("Alpha", Folder.Path(), true);
  TFakeDatabase* b = Open("Beta", Folder.Path(), true);
  EXPECT_NE(a, b);
  EXPECT_EQ(Open(" alpha ", Folder.Path(), true), a);
  // Without CompareNames the directory alone decides: the first one wins.
  EXPECT_EQ(Open("Gamma", Folder.Path(), false), a);
  // Opened as "Alpha", " alpha " and "Gamma"; the last counts here although its name differs.
  EXPECT_EQ(a->UseCount(), 3);
  EXPECT_EQ(b->UseCount(), 1);
}

// The first open decides. A later open that passes false gets the same manager and does not switch
// the setting off for the earlier user.
TEST_F(TsSessionManager, SharedDatabaseKeepsItsKeepTablesOpen) {
  auto* first = Session->OpenDatabase<TFakeDatabase>("A", Folder.Path(), true);
  EXPECT_TRUE(first->KeepTablesOpen);
  auto* again = Session->OpenDatabase<TFakeDatabase>("A", Folder.Path(), false);
  EXPECT_EQ(again, first);
  EXPECT_TRUE(first->KeepTablesOpen);
}

// The name "Memory", in whatever case is used here, selects an in-memory database, and its path is
// then only a label. The label is trimmed and given a delimiter, " events " becoming "events/",
// and is compared without regard to case.
TEST_F(TsSessionManager, InMemoryDatabasesAreMatchedApartFromDiskOnes) {
  TFakeDatabase* memory = Open("Memory", "");
  EXPECT_TRUE(memory->InMemory());
  EXPECT_EQ(memory->Directory(), "");
  EXPECT_EQ(Open("MEMORY", ""), memory);

  TFakeDatabase* memoryAtPath = Open("Memory", " events ");
  EXPECT_EQ(memoryAtPath->Directory(), "events/");
  EXPECT_EQ(Open("memory", "EVENTS/"), memoryAtPath);

  // The same text as a disk directory is another database.
  TFakeDatabase* disk = Open("Events", Folder.Path());
  // Same path text as the disk database, so only the kind of database keeps the two apart.
  TFakeDatabase* memoryAtDisk = Open("Memory", Folder.Path());
  EXPECT_NE(disk, memoryAtDisk);
  EXPECT_FALSE(disk->InMemory());
}

// Two opens need two closes. The first only lowers the use count, which is why the log is still
// empty; the second resets the manager and then frees it.
TEST_F(TsSessionManager, LastCloseResetsAndFreesTheDatabase) {
  TFakeDatabase* database = Open("A", Folder.Path());
  Open("A", Folder.Path());
  Session->CloseDatabase(database);
  EXPECT_TRUE(Log.empty());
  EXPECT_TRUE(Session->GetHasOpenDirectories());
  Session->CloseDatabase(database);
  EXPECT_EQ(Log, (TLog{"reset A", "free A"}));
  EXPECT_FALSE(Session->GetHasOpenDirectories());
  // A new open makes a new manager.
  Open("A", Folder.Path());
  // The freed manager is not kept for reuse, so the factory is asked a second time.
  EXPECT_EQ(Factory.Made, 2);
}

// A session closes only databases it holds itself; another session's database or a null pointer
// changes nothing.
TEST_F(TsSessionManager, CloseOfAForeignOrUnusedDatabaseIsIgnored) {
  TVersoSessionManager* other = StartSession(Manager);
  TFakeDatabase* foreign = other->OpenDatabase<TFakeDatabase>("B", Folder.Path(), false);
  Session->CloseDatabase(foreign);
  Session->CloseDatabase(nullptr);
  EXPECT_EQ(foreign->UseCount(), 1);
  EXPECT_TRUE(Log.empty());
  Manager.CloseSession(other);
  // Ending a session resets a database twice, the second time with its cursors, while closing the
  // database by itself resets it once.
  EXPECT_EQ(Log, (TLog{"reset B", "reset B cursors", "free B"}));
}

// An exception from the factory reaches the caller, and the session must not keep an entry for the
// database that was never made. The same open then succeeds.
TEST_F(TsSessionManager, FailingDatabaseManagerLeavesNothingRegistered) {
  Factory.FailNext = true;
  EXPECT_THROW(Open("A", Folder.Path()), Exception);
  EXPECT_FALSE(Session->GetHasOpenDirectories());
  EXPECT_NE(Open("A", Folder.Path()), nullptr);
}

TEST_F(TsSessionManager, FiveHundredThirteenthDatabaseFailsAndOthersStayOpen) {
  // The labels "m1" to "m512" make the in-memory databases differ, so the limit is reached without
  // creating directories.
  for (int i = 1; i <= MaxSessionDatabases; ++i) Open("Memory", "m" + std::to_string(i));
  try {
    Open("Memory", "m513");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Handle objects container capacity (512) exceeded");
  }
  // Still 512: the limit is checked before the factory is called, so no manager is made only to be
  // thrown away.
  EXPECT_EQ(Factory.Made, MaxSessionDatabases);
  EXPECT_EQ(Session->DatabaseCount(), MaxSessionDatabases);
  // The limit applies to new databases; one that is already open can still be shared when the
  // session is full.
  EXPECT_EQ(Open("Memory", "m7")->UseCount(), 2);
}

// The steps go through the databases in rounds: a plain reset of each, then a reset with cursors
// of each, and only then the freeing. No database is freed while another still waits for a reset.
TEST_F(TsSessionManager, ClosingTheSessionResetsTwiceThenFreesEveryDatabase) {
  Open("A", Folder.Path());
  Open("Memory", "");
  Manager.CloseSession(Session);
  EXPECT_EQ(Log, (TLog{"reset A", "reset Memory", "reset A cursors", "reset Memory cursors",
                       "free A", "free Memory"}));
  EXPECT_EQ(Manager.SessionCount(), 0);
}

// The handlers are set after both opens, so they must be passed on to databases that already
// exist.
TEST_F(TsSessionManager, EventHandlersReachEveryOpenDatabase) {
  TFakeDatabase* a = Open("A", Folder.Path());
  TFakeDatabase* b = Open("Memory", "");
  std::vector<std::string> lines;
  TVersoDatabaseEventHandlers handlers;
  handlers.OnLog = [&lines](const std::string& Line) { lines.push_back(Line); };
  Session->SetDatabaseEventHandlers(handlers);
  a->EventHandlers().OnLog("a");
  b->EventHandlers().OnLog("b");
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

TEST_F(TsSessionManager, NoFactoryIsAClearError) {
  // Hands back the fixture's fake factory, which is put in place again below.
  TVersoDatabaseManagerFactory saved = SetDatabaseManagerFactory(nullptr);
  EXPECT_THROW(Open("A", Folder.Path()), Exception);
  SetDatabaseManagerFactory(std::move(saved));
}

// --- Passwords -------------------------------------------------------------------------

TEST_F(TsSessionManager, PasswordsAreKeptOnceAndReusedAfterDeletion) {
  // The repeated password and the empty one add nothing, so the count stays at one.
  Session->AddPassword("secret");
  Session->AddPassword("secret");
  Session->AddPassword("");
  ASSERT_EQ(Session->PasswordCount(), 1);
  TVersoPassword* object = Session->GetDataPassword("secret");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->SessionManager(), Session);
  EXPECT_FALSE(Session->CheckForPassword("SECRET"));  // passwords are case-sensitive
  // Finds a password by its MD5 digest without the caller knowing the text.
  EXPECT_EQ(Session->FindPasswordByDigest(MD5String("secret")), object);
  EXPECT_EQ(Session->FindPasswordByDigest(MD5String("other")), nullptr);

  Session->DeletePassword("unknown");
  EXPECT_EQ(Session->PasswordCount(), 1);
  // Deletion takes the password out of use but keeps its object. Adding the same text again brings
  // back the same pointer, as the last check shows.
  Session->DeletePassword("secret");
  EXPECT_FALSE(Session->CheckForPassword("secret"));
  Session->AddPassword("secret");
  EXPECT_EQ(Session->GetDataPassword("secret"), object);
}

TEST_F(TsSessionManager, DeleteAllPasswordsKeepsTheObjectsForReuse) {
  Session->AddPassword("one");
  Session->AddPassword("two");
  TVersoPassword* two = Session->GetDataPassword("two");
  Session->DeleteAllPasswords();
  EXPECT_EQ(Session->PasswordCount(), 0);
  Session->AddPassword("two");
  // "two" comes back in its former object although "one" had been added first; its position is now
  // 0 because the list starts anew.
  EXPECT_EQ(Session->GetPassword(0), two);
  // An index past the last password gives null instead of an error.
  EXPECT_EQ(Session->GetPassword(1), nullptr);
}

// Without a handler the answer is false. With one, the handler adds the password itself and its
// result is passed on.
TEST_F(TsSessionManager, AskForPasswordAsksTheHandler) {
  EXPECT_FALSE(Session->AskForPassword());
  Session->OnPassword = [this] {
    Session->AddPassword("given");
    return true;
  };
  EXPECT_TRUE(Session->AskForPassword());
  EXPECT_TRUE(Session->CheckForPassword("given"));
}

// --- InsideEngine ------------------------------------------------------------------------

TEST_F(TsSessionManager, InsideEngineSavesAndRestoresThePasswordHandler) {
  Session->OnPassword = [] { return true; };
  // Entering saves the current handler, the one that answers true.
  Session->SetInsideEngine(true);
  Session->SetInsideEngine(true);  // no change: the saved handler stays
  // Replaces the handler only for the time inside the engine; leaving brings the saved one back.
  Session->OnPassword = [] { return false; };
  EXPECT_FALSE(Session->AskForPassword());
  Session->SetInsideEngine(false);
  EXPECT_TRUE(Session->AskForPassword());
  Session->OnPassword = nullptr;
  Session->SetInsideEngine(false);  // no change: nothing is put back
  // Had the repeated call restored the saved handler, the answer would be true again.
  EXPECT_FALSE(Session->AskForPassword());
}

// Both conditions are needed: a server engine, and a session that is not inside the engine at that
// moment. Work done inside therefore does not count as serving a client.
TEST_F(TsSessionManager, ServesAClientOnlyOnAServerEngineOutsideTheEngine) {
  EXPECT_FALSE(Session->GetIsServer());
  Manager.IsServer = true;
  EXPECT_TRUE(Session->GetIsServer());
  Session->SetInsideEngine(true);
  EXPECT_FALSE(Session->GetIsServer());
}

// The inner scope finds the flag already set and must leave it so; clearing it would put the rest
// of the outer scope outside the engine.
TEST_F(TsSessionManager, NestedInsideEngineScopesLeaveTheOutermostInside) {
  {
    TVersoInsideEngineScope outer(Session);
    {
      TVersoInsideEngineScope inner(Session);
      EXPECT_TRUE(Session->InsideEngine());
    }
    EXPECT_TRUE(Session->InsideEngine());
  }
  EXPECT_FALSE(Session->InsideEngine());
  // A scope without a session is allowed and does nothing.
  TVersoInsideEngineScope none(nullptr);
}

TEST_F(TsSessionManager, EventsAreCalledOnlyWhenAssigned) {
  std::string path = "unchanged";
  TVersoDatabaseRights rights = 0;
  bool abort = false;
  // With no handler assigned, the calls return quietly and leave their arguments as they were.
  Session->DoGetPath("db", path);
  Session->DoGetRights("db", rights);
  Session->DoCheckRights(nullptr, drRead);
  Session->DoProcedureProgress("step", 50, abort);
  EXPECT_EQ(path, "unchanged");
  Session->OnGetPath = [](const std::string& Name, std::string& Path) { Path = "/srv/" + Name; };
  Session->OnGetRights = [](const std::string&, TVersoDatabaseRights& Rights) {
    Rights = DatabaseRightBit(drRead) | DatabaseRightBit(drBackup);
  };
  Session->OnProcedureProgress = [](const std::string&, std::uint16_t Percent, bool& Abort) {
    // The call above reports 50 percent, which is over 40, so the abort flag comes back set.
    Abort = Percent > 40;
  };
  Session->DoGetPath("db", path);
  Session->DoGetRights("db", rights);
  Session->DoProcedureProgress("step", 50, abort);
  EXPECT_EQ(path, "/srv/db");
  // The two granted rights occupy one bit each, 1 and 0x200.
  EXPECT_EQ(rights, 0x201);
  EXPECT_TRUE(abort);
}

// --- Remote ----------------------------------------------------------------------------

class TFakeLink : public TVersoSessionRemoteLink {
public:
  explicit TFakeLink(TLinkState& State) : FState(State) {}
  bool Connected() const override { return FState.Connected; }
  bool LoggedIn() const override { return FState.LoggedIn; }
  std::string Location() const override { return "127.0.0.1"; }
  void SendSessionParams(const TVersoSessionManager& Session) override {
    // Writes only the lock retries, so a change of another setting is logged with the same text.
    FState.Requests.push_back("40 " + std::to_string(Session.LockRetries()));
  }
  void OpenDatabase(const std::string& Name, bool, std::int32_t& RemoteID,
                    bool& ReadOnly) override {
    FState.Requests.push_back("60 " + Name);
    // A fixed number that a test can recognise again in the close request.
    RemoteID = 77;
    ReadOnly = true;
  }
  void CloseDatabase(std::int32_t RemoteID) override {
    // Recorded before the possible exception, so a test sees the request even when it fails.
    FState.Requests.push_back("70 " + std::to_string(RemoteID));
    if (FState.FailClose) throw Exception("connection lost");
  }
  void AddPassword(const std::string& Value) override { FState.Requests.push_back("80 " + Value); }
  void DeletePassword(const std::string& Value) override {
    FState.Requests.push_back("90 " + Value);
  }
  void DeleteAllPasswords() override { FState.Requests.push_back("100"); }
  void Disconnect() noexcept override { FState.Connected = false; }

private:
  TLinkState& FState;
};

TEST_F(TsSessionManager, RemoteSessionWithoutLinkCannotConnect) {
  Session->SetIsRemote(true);
  // Turns a call into its error code, or 0 if nothing is raised. The 0 is cast because both
  // returns of the lambda must have the same type; an exception of another type passes through.
  const auto code = [](auto&& Body) {
    try {
      Body();
    } catch (const EVersoEngineError& e) {
      return e.ErrorCode();
    }
    return std::uint16_t(0);
  };
  EXPECT_EQ(code([&] { Open("Events", ""); }), VERSO_REMOTECONNECT);
  EXPECT_EQ(code([&] { Session->AddPassword("pw"); }), VERSO_REMOTECONNECT);
  Session->SetLockRetries(3);  // nothing to send to, nothing raised
  EXPECT_EQ(Session->LockRetries(), 3);
}

TEST_F(TsSessionManager, RemoteSettingsAreSentWhenChangedWhileLoggedIn) {
  // Set before the link: the fake link reports itself connected, and the setting would then be
  // ignored.
  Session->SetIsRemote(true);
  Session->SetRemoteLink(std::make_unique<TFakeLink>(State));
  // 15 is the default, so there is no change and no request.
  Session->SetLockRetries(15);  // unchanged
  Session->SetLockRetries(4);
  Session->SetLockWait(250);
  State.LoggedIn = false;
  Session->SetProgress(10);
  // The second line stems from SetLockWait, as the fake prints only the retries. SetProgress came
  // after the login had ended: its value is kept locally but not sent.
  EXPECT_EQ(State.Requests, (std::vector<std::string>{"40 4", "40 4"}));
  EXPECT_EQ(Session->Progress(), 10);
}

// Switching is ignored without an error while a link is connected, so a caller has to read
// IsRemote back to know the result.
TEST_F(TsSessionManager, IsRemoteChangesOnlyWhileNotConnected) {
  Session->SetRemoteLink(std::make_unique<TFakeLink>(State));
  Session->SetIsRemote(true);
  EXPECT_FALSE(Session->IsRemote());
  State.Connected = false;
  Session->SetIsRemote(true);
  EXPECT_TRUE(Session->IsRemote());
}

TEST_F(TsSessionManager, RemoteDatabasesAreOpenedAndClosedOnTheServer) {
  Session->SetIsRemote(true);
  Session->SetRemoteLink(std::make_unique<TFakeLink>(State));
  // The server looks the database up by name, so the path plays no part and Directory stays empty.
  // The number and the read-only state come from the link's answer.
  TFakeDatabase* database = Open("Events", "ignored");
  EXPECT_EQ(database->RemoteID, 77);
  EXPECT_TRUE(database->ReadOnly());
  EXPECT_EQ(database->Directory(), "");
  // Without a remote call the session looks the name up.
  EXPECT_EQ(Session->OpenDatabase<TFakeDatabase>(" EVENTS ", "", false, true), database);
  // The true leaves the server out of it and only takes back the local open above, bringing the
  // use count from 2 to 1.
  Session->CloseDatabase(database, true);
  State.FailClose = true;
  // The last close sends the request and the link throws. The exception does not reach the caller,
  // and the local manager is still reset and freed.
  Session->CloseDatabase(database);
  EXPECT_EQ(State.Requests, (std::vector<std::string>{"60 Events", "70 77"}));
  EXPECT_EQ(Log, (TLog{"reset Events", "free Events"}));
}

TEST_F(TsSessionManager, RemotePasswordsGoToTheServerOnly) {
  Session->SetIsRemote(true);
  Session->SetRemoteLink(std::make_unique<TFakeLink>(State));
  Session->AddPassword("pw");
  Session->DeletePassword("pw");
  Session->DeleteAllPasswords();
  EXPECT_EQ(State.Requests, (std::vector<std::string>{"80 pw", "90 pw", "100"}));
  // The session keeps no local copy, not even between adding and deleting.
  EXPECT_EQ(Session->PasswordCount(), 0);
}

// IsRemote is not set here: having a link is enough for the session to disconnect it when it ends.
TEST_F(TsSessionManager, RemoteSessionDisconnectsWhenItEnds) {
  Session->SetRemoteLink(std::make_unique<TFakeLink>(State));
  Manager.CloseSession(Session);
  EXPECT_FALSE(State.Connected);
}

}  // namespace

}  // namespace session_manager_test
