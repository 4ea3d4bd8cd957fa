// The session component: one session of the storage core with its lock and
// progress settings, its table passwords and its database components.
// Opening a session starts the engine (and the default session first);
// closing it closes its named databases and frees its temporary ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datasets/base/SyncObjects.h"
#include "platform/db/Component.h"
#include "platform/rtl/Classes.h"

class TVersoSessionManager;
class TVersoDatabase;
class TStringList;

enum TLockProtocol { lpPessimistic, lpOptimistic };
enum TSessionType { stLocal, stRemote };

using TVersoSessionPasswordEvent = std::function<void(TObject* Sender, bool& Continue)>;

class TVersoSession : public TComponent {
public:
  explicit TVersoSession(TComponent* Owner);
  ~TVersoSession() override;

  bool Active() const { return FHandle != nullptr; }
  // A failing activation leaves the session inactive with no core session.
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool AcquiredHandle() const { return FAcquiredHandle; }
  // The core session; opens the session first.
  TVersoSessionManager* Handle();

  const std::string& SessionName() const { return FSessionName; }
  // Only while inactive; a name another session has is refused.
  void SetSessionName(const std::string& Value);
  bool AutoSessionName() const { return FAutoSessionName; }
  // Names the session "<component name>_<n>" with the lowest free n.
  void SetAutoSessionName(bool Value);
  std::int32_t SessionNumber() const { return FSessionNumber; }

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
  void AddPassword(const std::string& Password);
  void RemovePassword(const std::string& Password);
  void RemoveAllPasswords();
  // The core's request for a password it lacks.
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

private:
  void Activate();
  void Deactivate();
  void ConfigureCoreSession();
  void CheckActive();
  void CheckInactive();
  template <class T, class Apply>
  void ChangeSetting(T& Field, T Value, Apply ApplyToCore);

  TVersoSessionManager* FHandle = nullptr;
  bool FAcquiredHandle = false;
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
