// One session of the table engine. Its settings apply to every table
// opened through it: how often and how long a lock is retried, which lock
// protocol is used, when buffers go to the disk, how strictly others'
// changes are looked for, how often progress is told and where private
// work files go. It also keeps the table passwords and open databases.
//
// A local session works on disk files here or on the process's in-memory
// files; a remote one would send each operation to a database server as a
// request. The request protocol lives elsewhere: a remote session
// talks through a TVersoSessionRemoteLink plugged into it, and without one
// every remote operation fails with 11280.
//
// Databases: the session keeps one database manager per open directory in
// a handle table (handles 1 to 512) that owns them, each with a count of
// its users. The session sees a database manager through
// TVersoDatabaseManagerBase, the part the database manager inherits for its
// session; the session makes new ones through the process's database
// manager factory (SetDatabaseManagerFactory).
//
// A local session takes no lock of its own: its callers use it from one
// thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/HandleObjects.h"
#include "tablestore/core/Digests.h"
#include "tablestore/sessions/ServerConfig.h"

class TVersoEngineManager;
class TVersoPassword;
class TVersoSessionManager;
class TVersoDatabaseManager;  // the full database manager, derived from TVersoDatabaseManagerBase
class TVersoCursor;
class TVersoDatabaseRemoteRequests;

inline constexpr std::int32_t MaxSessionDatabases = 512;
// Database names keep at most this many characters.
inline constexpr std::size_t MaxDatabaseNameLength = 60;

// Record locking protocols of a session's cursors.
inline constexpr std::uint8_t VersoLockPessimistic = 0;
inline constexpr std::uint8_t VersoLockOptimistic = 1;

// --- Event types of cursors and statements --------------------------------------

using TVersoProgressEvent = std::function<void(std::uint16_t PercentDone)>;
using TVersoSteppedProgressEvent =
    std::function<void(const std::string& Step, std::uint16_t PercentDone)>;
using TVersoLogEvent = std::function<void(const std::string& LogMessage)>;
using TVersoDataLostEvent = std::function<void(std::uint8_t Cause, const std::string& ContextInfo,
                                               bool& Continue, bool& StopAsking)>;
using TVersoFilterEvent = std::function<bool(TVersoCursor* Cursor, std::int32_t RecordSize,
                                             const std::uint8_t* RecordBuffer,
                                             std::int32_t RecordNum)>;
using TVersoAbortEvent = std::function<void(bool& Abort)>;

// The handlers that a server's session thread gives every open database
// (for the cursors and statements made in it).
struct TVersoDatabaseEventHandlers {
  TVersoFilterEvent OnFilter;
  TVersoAbortEvent OnAbort;
  TVersoDataLostEvent OnDataLost;
  TVersoProgressEvent OnProgress;
  TVersoLogEvent OnLog;
  TVersoSteppedProgressEvent OnSteppedProgress;
};

// --- What a session needs of its database managers ----------------------------------

// The session's view of one open database. The database manager derives
// from it; its constructor opens the database (for a disk database the lock
// file) and may raise, and its Reset drops the database's work:
// it rolls back an open transaction, resets its statements and, when
// AResetCursors is set, its cursors and table managers.
class TVersoDatabaseManagerBase : public TVersoHandleObject {
public:
  // Keeps the first 60 characters of the name; the directory as the session
  // worked it out (trimmed, ending in "/", empty for an in-memory database
  // without a path).
  TVersoDatabaseManagerBase(TVersoSessionManager* SessionManager, const std::string& NewName,
                            const std::string& NewDirectory);
  ~TVersoDatabaseManagerBase() override;

  TVersoSessionManager* SessionManager() const { return FSessionManager; }
  const std::string& Name() const { return FName; }
  const std::string& Directory() const { return FDirectory; }
  // The in-memory database: its name is "Memory" in any case.
  bool InMemory() const { return FInMemory; }

  std::uint16_t UseCount() const { return FUseCount; }
  void IncUseCount();
  // Never below 0.
  void DecUseCount();

  // A table's files stay open after its last cursor closed.
  bool KeepTablesOpen = false;
  // The database's handle on the server (remote sessions).
  std::int32_t RemoteID = 0;
  // A read-only database refuses every change.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }

  // True while Reset runs.
  bool Resetting() const { return FResetting; }
  // Runs DoReset with Resetting set; Resetting returns to its earlier value
  // also when DoReset raises.
  void Reset(bool AResetCursors);

  // Keeps the handlers for the cursors and statements made from now on;
  // a database manager that has some open passes them on as well.
  virtual void SetEventHandlers(const TVersoDatabaseEventHandlers& Handlers);
  const TVersoDatabaseEventHandlers& EventHandlers() const { return FEventHandlers; }

protected:
  virtual void DoReset(bool AResetCursors) = 0;

private:
  TVersoSessionManager* FSessionManager;
  std::string FName;
  std::string FDirectory;
  bool FInMemory;
  std::uint16_t FUseCount = 0;
  bool FReadOnly = false;
  bool FResetting = false;
  TVersoDatabaseEventHandlers FEventHandlers;
};

// Makes the database manager of a directory for a session (Name as the
// caller gave it, Directory as the session worked it out).
using TVersoDatabaseManagerFactory = std::function<std::unique_ptr<TVersoDatabaseManagerBase>(
    TVersoSessionManager& Session, const std::string& Name, const std::string& Directory)>;
// Sets the process's factory and returns the previous one.
TVersoDatabaseManagerFactory SetDatabaseManagerFactory(TVersoDatabaseManagerFactory Factory);

// --- Remote link --------------------------------------------------------------------

// The requests a remote session sends for its own operations. The request
// protocol implements it; failures raise engine errors.
class TVersoSessionRemoteLink {
public:
  virtual ~TVersoSessionRemoteLink() = default;
  virtual bool Connected() const = 0;
  virtual bool LoggedIn() const = 0;
  // The server's location for error messages.
  virtual std::string Location() const = 0;
  // Request 40: the six session settings.
  virtual void SendSessionParams(const TVersoSessionManager& Session) = 0;
  // Request 60: opens the database on the server; its handle and whether it
  // is read-only come back.
  virtual void OpenDatabase(const std::string& DatabaseName, bool KeepSharedTablesOpen,
                            std::int32_t& RemoteID, bool& ReadOnly) = 0;
  // Request 70.
  virtual void CloseDatabase(std::int32_t RemoteID) = 0;
  // Requests 80, 90 and 100.
  virtual void AddPassword(const std::string& Value) = 0;
  virtual void DeletePassword(const std::string& Value) = 0;
  virtual void DeleteAllPasswords() = 0;
  // Ends the connection and releases its buffers; never raises.
  virtual void Disconnect() noexcept = 0;
  // The requests of the session's databases; nullptr when the link has
  // none, and a database request then fails with 11280.
  virtual TVersoDatabaseRemoteRequests* DatabaseRequests() { return nullptr; }
};

// --- The session ------------------------------------------------------------------------

// Lets the application offer a password for an enciphered table. True
// means the handler put one into the session to be tried.
using TVersoPasswordEvent = std::function<bool()>;
using TVersoGetPathEvent = std::function<void(const std::string& DatabaseName, std::string& Path)>;
using TVersoGetRightsEvent =
    std::function<void(const std::string& DatabaseName, TVersoDatabaseRights& Rights)>;
// Raises when the session's user lacks the right.
using TVersoCheckRightsEvent =
    std::function<void(TVersoDatabaseManagerBase* DatabaseManager,
                       TVersoDatabaseRight RightToCheck)>;
using TVersoProcedureProgressEvent =
    std::function<void(const std::string& Status, std::uint16_t PercentDone, bool& Abort)>;
using TVersoRemoveCursorEvent = std::function<void(TVersoCursor* Cursor)>;
using TVersoRemoveStatementManagerEvent = std::function<void(TVersoBaseObject* StatementManager)>;

class TVersoSessionManager : public TVersoBaseObject {
public:
  explicit TVersoSessionManager(TVersoEngineManager* EngineManager);
  // Resets every database (first without, then with its cursors), frees the
  // callback session object, the databases and the passwords; a remote
  // session disconnects. Failures while tearing down are swallowed.
  ~TVersoSessionManager() override;

  TVersoEngineManager* EngineManager() const { return FEngineManager; }

  // The session name ("<session>_<number>" as the dataset layer sets it).
  std::string Name;

  // The auto-increment value the last write of this session counted.
  std::int32_t LastAutoIncValue = 0;

  // --- Settings ---------------------------------------------------------------------
  // Each setter stores a changed value; a remote session that is logged in
  // then sends all six settings to the server.

  std::uint16_t Progress() const { return FProgress; }
  void SetProgress(std::uint16_t Value);
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value);
  // Attempts of a record or table lock.
  std::uint8_t LockRetries() const { return FLockRetries; }
  void SetLockRetries(std::uint8_t Value);
  // Milliseconds between lock attempts.
  std::uint16_t LockWait() const { return FLockWait; }
  void SetLockWait(std::uint16_t Value);
  // VersoLockPessimistic or VersoLockOptimistic.
  std::uint8_t LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(std::uint8_t Value);

  // How many percent a long operation advances between two reports to
  // the application: 100 div Progress, or 100 (one report) when Progress
  // is 0.
  std::uint16_t GetProgressPercent() const;

  // The stored directory, or when none is stored the process's current
  // directory; trimmed, ending in "/".
  std::string PrivateDirectory() const;
  // Stores the trimmed value with a trailing "/"; an empty value clears it.
  void SetPrivateDirectory(const std::string& Value);

  // --- Remote --------------------------------------------------------------------------

  bool IsRemote() const { return FIsRemote; }
  // Changes only while the link is not connected; ignored otherwise.
  void SetIsRemote(bool Value);
  TVersoSessionRemoteLink* RemoteLink() const { return FRemoteLink.get(); }
  void SetRemoteLink(std::unique_ptr<TVersoSessionRemoteLink> Value);

  // --- Inside the engine ---------------------------------------------------------------

  // The session works for the engine's own process (a trigger handler, the
  // dataset layer's own session) rather than for a remote client.
  bool InsideEngine() const { return FInsideEngine; }
  // True saves OnPassword aside; false puts the saved handler back. Setting
  // the value it already has changes nothing.
  void SetInsideEngine(bool Value);
  // The engine is a server engine and the session serves a remote client.
  bool GetIsServer() const;

  // --- Databases ------------------------------------------------------------------------

  // The database of the directory with one more user. The directory is the
  // trimmed DatabasePath, or the current directory when it is empty, made
  // canonical (absolute, "." and ".." and links resolved) and ending in
  // "/"; two spellings of one directory share one manager, directories
  // compare exactly. For the in-memory database ("Memory") it is the
  // trimmed path with a trailing "/", or empty, compared without regard to
  // case. With CompareNames the trimmed names must also be equal
  // (without regard to case). A new manager takes KeepSharedTablesOpen; a
  // shared one keeps its setting. More than 512 databases raise Exception
  // "Handle objects container capacity (512) exceeded".
  // TManager is the type the factory makes (the database manager).
  template <class TManager = TVersoDatabaseManager>
  TManager* OpenDatabase(const std::string& DatabaseName, const std::string& DatabasePath,
                         bool KeepSharedTablesOpen, bool NoRemoteCall = false,
                         bool CompareNames = false) {
    return static_cast<TManager*>(OpenDatabaseManager(DatabaseName, DatabasePath,
                                                      KeepSharedTablesOpen, NoRemoteCall,
                                                      CompareNames));
  }
  TVersoDatabaseManagerBase* OpenDatabaseManager(const std::string& DatabaseName,
                                                 const std::string& DatabasePath,
                                                 bool KeepSharedTablesOpen, bool NoRemoteCall,
                                                 bool CompareNames);
  // One user less; the last user's close removes, resets and frees the
  // manager (unless it is being reset); a remote session then tells the
  // server, ignoring a failure. A manager that is not the session's or has
  // no users is left alone.
  void CloseDatabase(TVersoDatabaseManagerBase* ExistingDatabaseManager,
                     bool NoRemoteCall = false);
  bool GetHasOpenDirectories() const;
  std::int32_t DatabaseCount() const;
  // Walks the databases in handle order: start with Handle 0; false after
  // the last.
  bool NextDatabase(std::int32_t& Handle, TVersoDatabaseManagerBase*& DatabaseManager) const;
  // Gives every open database these handlers.
  void SetDatabaseEventHandlers(const TVersoDatabaseEventHandlers& Handlers);

  // The directory OpenDatabase uses for a database name and path.
  static std::string DatabaseDirectory(const std::string& DatabaseName,
                                       const std::string& DatabasePath);

  // --- Passwords -------------------------------------------------------------------------
  // A local session keeps a list of passwords and a stack of removed ones;
  // removed objects stay alive (open tables borrow their cipher state) and
  // are reused when the same password is added again. A remote session
  // sends the three changes to the server and keeps no list.

  // An empty password or one already known is ignored.
  void AddPassword(const std::string& Value);
  // Moves the first object of that password to the stack.
  void DeletePassword(const std::string& Value);
  // Moves every object to the stack, the last first.
  void DeleteAllPasswords();
  bool CheckForPassword(const std::string& Value) const;
  TVersoPassword* GetDataPassword(const std::string& Value) const;
  // The password whose MD5 digest equals Digest.
  TVersoPassword* FindPasswordByDigest(const TMD5Digest& Digest) const;
  // The password list in order, for checks against a table's stored digest.
  std::int32_t PasswordCount() const { return static_cast<std::int32_t>(FPasswords.size()); }
  TVersoPassword* GetPassword(std::int32_t Index) const;
  // OnPassword's answer; false when it is unassigned.
  bool AskForPassword();

  // --- Events ---------------------------------------------------------------------------

  TVersoPasswordEvent OnPassword;
  TVersoGetPathEvent OnGetPath;
  TVersoGetRightsEvent OnGetRights;
  TVersoCheckRightsEvent OnCheckRights;
  TVersoProcedureProgressEvent OnProcedureProgress;
  TVersoRemoveStatementManagerEvent OnRemoveStatementManager;
  TVersoRemoveCursorEvent OnRemoveCursor;

  // Each calls its event when assigned and does nothing otherwise.
  void DoGetPath(const std::string& DatabaseName, std::string& Path);
  void DoGetRights(const std::string& DatabaseName, TVersoDatabaseRights& Rights);
  void DoCheckRights(TVersoDatabaseManagerBase* DatabaseManager, TVersoDatabaseRight RightToCheck);
  void DoProcedureProgress(const std::string& Status, std::uint16_t PercentDone, bool& Abort);

  // Hands a server procedure call to the engine's server configuration.
  void ServerProcedure(const std::string& ProcedureName, TVersoProcedureParams& Params);

  // The dataset layer's session object made for trigger handlers; owned.
  TObject* CallbackSessionObject() const { return FCallbackSessionObject.get(); }
  void SetCallbackSessionObject(std::unique_ptr<TObject> Value);

private:
  template <class T>
  void StoreSetting(T& Field, T Value);
  void SendSessionParams();
  TVersoSessionRemoteLink& RequireRemoteLink() const;
  TVersoDatabaseManagerBase* FindDatabase(const std::string& Directory, bool InMemory,
                                          const std::string& DatabaseName,
                                          bool CompareDirectories, bool CompareNames) const;
  TVersoDatabaseManagerBase* AddDatabase(const std::string& DatabaseName,
                                         const std::string& Directory,
                                         bool KeepSharedTablesOpen);
  bool IsRegistered(TVersoDatabaseManagerBase* DatabaseManager) const;
  void ResetDatabases(bool AResetCursors) noexcept;

  TVersoEngineManager* FEngineManager;
  std::string FPrivateDirectory;
  std::uint16_t FProgress = 20;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  std::uint8_t FLockRetries = 15;
  std::uint16_t FLockWait = 100;
  std::uint8_t FLockProtocol = VersoLockPessimistic;
  bool FIsRemote = false;
  bool FInsideEngine = false;
  TVersoPasswordEvent FSavedOnPassword;
  std::unique_ptr<TVersoSessionRemoteLink> FRemoteLink;
  std::vector<std::unique_ptr<TVersoPassword>> FPasswords;
  std::vector<std::unique_ptr<TVersoPassword>> FRemovedPasswords;  // a stack: last is top
  TVersoHandleObjects FDatabases{MaxSessionDatabases, false};
  std::unique_ptr<TObject> FCallbackSessionObject;
};

// Marks a session as working for the engine's own process while a handler
// of the application runs: on leaving, InsideEngine goes back to false only
// when it was false on entry, so nested handlers leave the outermost one
// inside the engine. A nullptr session is ignored.
class TVersoInsideEngineScope {
public:
  explicit TVersoInsideEngineScope(TVersoSessionManager* Session);
  ~TVersoInsideEngineScope();
  TVersoInsideEngineScope(const TVersoInsideEngineScope&) = delete;
  TVersoInsideEngineScope& operator=(const TVersoInsideEngineScope&) = delete;

private:
  TVersoSessionManager* FSession;
  bool FWasInside = false;
};

// Creates a session owned by the engine manager (its session list frees
// it); the manager's CloseSession removes and frees it.
TVersoSessionManager* StartSession(TVersoEngineManager& EngineManager);
