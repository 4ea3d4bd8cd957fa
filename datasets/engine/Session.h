// The session component: one session of the storage core with its lock and
// progress settings, its table passwords and its database components.
// Opening a session starts the engine (and the default session first);
// closing it closes its named databases and frees its temporary ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/Component.h"
#include "platform/db/DBPassword.h"
#include "platform/rtl/Classes.h"
#include "tablestore/base/SyncObjects.h"

class TVersoSessionManager;
class TVersoSession;
class TVersoDatabase;
class TStringList;

enum TLockProtocol { lpPessimistic, lpOptimistic };
enum TSessionType { stLocal, stRemote };

using TVersoSessionPasswordEvent = std::function<void(TObject* Sender, bool& Continue)>;

// A component that works in a named session: database components and the
// engine's datasets. An automatically named session keeps the session
// names of the clients that share its owner in step with its own.
class IVersoSessionClient {
public:
  virtual const std::string& SessionName() const = 0;
  virtual void SetSessionName(const std::string& Value) = 0;
  // The client has joined an owner that holds an automatically named
  // session; it takes that session's name.
  virtual void JoinAutoSession(TVersoSession& Session);

protected:
  ~IVersoSessionClient() = default;
};

class TVersoSession : public TComponent, public IDBSession {
public:
  // Refused when the owner already holds an automatically named session.
  explicit TVersoSession(TComponent* Owner);
  ~TVersoSession() override;

  bool Active() const { return FHandle != nullptr; }
  // A failing activation leaves the session inactive with no core session.
  // While the component is being loaded the value is kept for Loaded.
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool StoreActive() const { return FStoreActive; }
  void SetStoreActive(bool Value) { FStoreActive = Value; }
  // Wraps a core session it did not open (see CallbackSession): closing
  // it only lets go of the core session.
  bool AcquiredHandle() const { return FAcquiredHandle; }
  // Made for a core session and owned by it: the core frees it with
  // itself, nobody else may.
  bool CoreOwned() const { return FCoreOwned; }
  // The core session; opens the session first.
  TVersoSessionManager* Handle();

  const std::string& SessionName() const { return FSessionName; }
  // Only while inactive; a name another session has is refused, and so is
  // any change while the name is made automatically.
  void SetSessionName(const std::string& Value);
  bool AutoSessionName() const { return FAutoSessionName; }
  // Names the session "<component name>_<n>" with the lowest free n and
  // gives that name to the session clients of the same owner. Only while
  // inactive, and only when no other session shares the owner.
  void SetAutoSessionName(bool Value);
  std::int32_t SessionNumber() const { return FSessionNumber; }
  // An automatically named session is renamed with its component; it must
  // be inactive then.
  void SetName(const std::string& Value) override;
  void Loaded() override;

  // Tells the sessions that share the client's owner that the client has
  // joined it; a client's constructor calls it once it is complete.
  static void AnnounceClient(TComponent& Client);

  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value);
  std::uint8_t LockRetryCount() const { return FLockRetryCount; }
  void SetLockRetryCount(std::uint8_t Value);
  std::uint16_t LockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(std::uint16_t Value);
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol Value);
  const std::string& PrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const std::string& Value);
  std::uint16_t ProgressSteps() const { return FProgressSteps; }
  // Values above 100 are ignored.
  void SetProgressSteps(std::uint16_t Value);
  TSessionType SessionType() const { return FSessionType; }
  // Only local sessions exist here; stRemote is refused when opening.
  void SetSessionType(TSessionType Value);
  std::string EngineVersion() const;

  // Table passwords; the session must be active.
  void AddPassword(const std::string& Password) override;
  void RemovePassword(const std::string& Password) override;
  void RemoveAllPasswords() override;
  // The core's request for a password it lacks: OnPassword, else (on a
  // client engine) the installed password dialog. True only when the
  // answer was yes and a password was added, since trying the same
  // passwords again cannot succeed.
  bool GetPassword();

  // Databases.
  std::int32_t DatabaseCount();
  TVersoDatabase* Databases(std::int32_t Index);
  TVersoDatabase* FindDatabase(const std::string& DatabaseName);
  // Finds or creates (as a temporary database) and connects the database
  // and counts one more user. A database made here that fails to connect
  // is freed again.
  TVersoDatabase* OpenDatabase(const std::string& DatabaseName);
  void CloseDatabase(TVersoDatabase* Database);
  // Frees the temporary databases nobody uses.
  void DropConnections();
  void GetDatabaseNames(TStringList& List);
  void GetTableNames(const std::string& DatabaseName, TStringList& List);

  TNotifyEvent OnStartup;
  TNotifyEvent OnShutdown;
  TVersoSessionPasswordEvent OnPassword;

  // Kept up to date by the database components themselves.
  void AddDatabase(TVersoDatabase* Database);
  void RemoveDatabase(TVersoDatabase* Database);

protected:
  void Notification(TComponent* Component, TOperation Operation) override;

private:
  friend TVersoSession* CallbackSession(TVersoSessionManager& Core);
  // Takes the core session's name and settings, and answers its password
  // requests unless the component that opened it does.
  void AttachHandle(TVersoSessionManager& Core);
  void UpdateAutoSessionName();
  bool OwnerHasOtherSession(bool AutoNamedOnly) const;
  void Activate();
  void Deactivate();
  void ConfigureCoreSession();
  void CheckActive();
  void CheckInactive();
  template <class T, class Apply>
  void ChangeSetting(T& Field, T Value, Apply ApplyToCore);

  TVersoSessionManager* FHandle = nullptr;
  bool FAcquiredHandle = false;
  bool FCoreOwned = false;
  bool FAnswersCorePasswords = false;
  bool FStreamedActive = false;
  bool FStoreActive = true;
  bool FUpdatingAutoSessionName = false;
  std::vector<TVersoDatabase*> FDatabases;
  TVersoCriticalSection FDatabaseSection;
  bool FKeepConnections = true;
  bool FAutoSessionName = false;
  std::string FSessionName;
  std::int32_t FSessionNumber = -1;
  std::string FPrivateDir;
  std::uint16_t FProgressSteps = 20;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  std::uint8_t FLockRetryCount = 15;
  std::uint16_t FLockWaitTime = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
  TSessionType FSessionType = stLocal;
};

// The session component of a core session that no component opened for
// the application (the session a trigger runs in): made on the first
// request, attached to the core session and kept in its callback slot, so
// later requests get the same one and it goes with the core session.
TVersoSession* CallbackSession(TVersoSessionManager& Core);
