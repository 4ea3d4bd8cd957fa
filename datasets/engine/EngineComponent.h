// The table engine as components: one engine instance per process holds the
// storage core, every engine-wide setting and the list of session
// components; TVersoEngine components (usually the one global Engine) hold
// nothing of their own and forward to that instance. The engine becomes
// active when a session opens; settings other than FilterRecordCounts,
// Functions and the events change only while it is inactive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datasets/engine/VersoFunctions.h"
#include "platform/db/Component.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Variant.h"
#include "tablestore/base/EngineInstance.h"
#include "tablestore/base/SyncObjects.h"

class TVersoEngineManager;
class TVersoSession;
class TVersoDatabase;
class TVersoRecord;
class TVersoCursor;
class TVersoSessionManager;
class TVersoDatabaseManager;
class TVersoParams;
class TStringList;
class TVersoLocaleStringList;

enum TEngineType { etClient, etServer };

inline constexpr const char* VersoEngineVersion = "4.50 Build 5";

// The twelve file extensions, in the order of the settings.
enum TVersoTableExtension {
  teData, teIndex, teBlob, teDataBackup, teIndexBackup, teBlobBackup, teDataUpgrade,
  teIndexUpgrade, teBlobUpgrade, teDataTemp, teIndexTemp, teBlobTemp, teCount
};

struct TVersoEngineSettings {
  TEngineType EngineType = etClient;
  std::string EngineSignature;  // filled from the core's default
  bool FilterRecordCounts = true;
  std::string LockFileName = "verso.lck";
  std::int32_t MaxTableDataBufferSize = 32768;
  std::int32_t MaxTableDataBufferCount = 8192;
  std::int32_t MaxTableIndexBufferSize = 65536;
  std::int32_t MaxTableIndexBufferCount = 8192;
  std::int32_t MaxTableBlobBufferSize = 32768;
  std::int32_t MaxTableBlobBufferCount = 8192;
  std::string Extensions[teCount] = {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk",
                                     ".dup", ".iup", ".bup", ".dat", ".idx", ".blb"};
  bool CreateTempTablesInDatabase = false;
  std::uint8_t TableFilterIndexThreshhold = 1;
  std::uint16_t TableReadLockTimeout = 90;
  std::uint16_t TableWriteLockTimeout = 90;
  std::uint16_t TableTransLockTimeout = 90;
  std::uint16_t TableMaxReadLockCount = 100;
};

class TVersoEngine;

using TVersoCustomFunctionHandler = std::function<void(
    TVersoEngine* Sender, const std::string& FunctionName, TVersoParams& FunctionParams,
    Variant& Result)>;

// Replacements of the built-in cipher and compression. OutData of
// OnCryptoInit must be a std::malloc block (its owner frees it with
// std::free). A compression handler that fails may raise any exception: it
// reaches the caller as engine error 15001 (compress) or 15002 (decompress).
// A decompression handler is given the most it may produce.
using TVersoCryptoInitHandler =
    std::function<void(TVersoEngine* Sender, const void* Key, std::int32_t KeyLen,
                       void*& OutData, std::int32_t& OutDataBytes)>;
using TVersoCryptoBlockHandler =
    std::function<void(TVersoEngine* Sender, void* Data, std::uint8_t* BlockBuffer)>;
using TVersoCryptoResetHandler = std::function<void(TVersoEngine* Sender, void* Data)>;
using TVersoCompressHandler =
    std::function<void(TVersoEngine* Sender, const void* InBuffer, std::int32_t InBytes,
                       std::int32_t Level, std::vector<std::uint8_t>& OutBuffer)>;
using TVersoDecompressHandler =
    std::function<void(TVersoEngine* Sender, const void* InBuffer, std::int32_t InBytes,
                       std::vector<std::uint8_t>& OutBuffer, std::int64_t MaxOutBytes)>;
// The full-text hooks: the text about to be split for the index may be
// changed, and each word found may be left out.
using TVersoTextIndexFilterHandler =
    std::function<void(TVersoEngine* Sender, const std::string& TableName,
                       const std::string& FieldName, std::string& TextToIndex)>;
using TVersoTextIndexTokenFilterHandler = std::function<void(
    TVersoEngine* Sender, const std::string& TableName, const std::string& FieldName,
    const std::string& TextIndexToken, bool& Include)>;

// The handlers of the hooked events. The core calls a hook only while its
// handler is assigned.
struct TVersoEngineHookedEvents {
  TVersoCryptoInitHandler OnCryptoInit;
  TVersoCryptoBlockHandler OnEncryptBlock;
  TVersoCryptoBlockHandler OnDecryptBlock;
  TVersoCryptoResetHandler OnCryptoReset;
  TVersoCompressHandler OnCompress;
  TVersoDecompressHandler OnDecompress;
  TVersoTextIndexFilterHandler OnTextIndexFilter;
  TVersoTextIndexTokenFilterHandler OnTextIndexTokenFilter;
};

// The record events. A handler runs in the session and database components
// of the core session and database that perform the change (wrappers when
// no component opened them), on the thread of the change. Before a "before"
// trigger, CurrentRecord is in edit mode over the record the engine is
// about to store, so field writes change what is stored; after triggers
// read it. An error handler sees the failed record in edit mode and says
// how the change goes on (Action: fail, end silently, or try again). An
// exception of a trigger, record-lock or transaction handler ends the
// operation as engine error 11314 (11315 for transactions) unless it is an
// engine error already.
using TVersoTriggerHandler =
    std::function<void(TVersoEngine* Sender, TVersoSession* TriggerSession,
                       TVersoDatabase* TriggerDatabase, const std::string& TableName,
                       TVersoRecord& CurrentRecord)>;
using TVersoRecordErrorHandler = std::function<void(
    TVersoEngine* Sender, TVersoSession* ErrorSession, TVersoDatabase* ErrorDatabase,
    const std::string& TableName, TVersoRecord& CurrentRecord, const std::exception& E,
    TDataAction& Action)>;
using TVersoRecordLockHandler =
    std::function<void(TVersoEngine* Sender, TVersoSession* TriggerSession,
                       TVersoDatabase* TriggerDatabase, const std::string& TableName,
                       std::int32_t RecordNumber)>;
// Tables: the tables of a restricted transaction, else empty.
using TVersoStartTransactionHandler =
    std::function<void(TVersoEngine* Sender, TVersoSession* TriggerSession,
                       TVersoDatabase* TriggerDatabase, const TStringList& Tables)>;
using TVersoTransactionHandler = std::function<void(
    TVersoEngine* Sender, TVersoSession* TriggerSession, TVersoDatabase* TriggerDatabase)>;
using TVersoSQLTriggerHandler = std::function<void(
    TVersoEngine* Sender, TVersoSession* TriggerSession, TVersoDatabase* TriggerDatabase,
    std::uint8_t StatementType, const std::string& SQL, double ExecutionTime,
    std::int32_t RowsAffected)>;

// The handlers of the permanently bridged events: their bridges sit in the
// core for the instance's whole life and return at once without a handler.
struct TVersoEngineTriggerEvents {
  TVersoTriggerHandler BeforeInsertTrigger;
  TVersoTriggerHandler AfterInsertTrigger;
  TVersoRecordErrorHandler OnInsertError;
  TVersoTriggerHandler BeforeUpdateTrigger;
  TVersoTriggerHandler AfterUpdateTrigger;
  TVersoRecordErrorHandler OnUpdateError;
  TVersoTriggerHandler BeforeDeleteTrigger;
  TVersoTriggerHandler AfterDeleteTrigger;
  TVersoRecordErrorHandler OnDeleteError;
  TVersoRecordLockHandler RecordLockTrigger;
  TVersoRecordLockHandler RecordUnlockTrigger;
  TVersoStartTransactionHandler StartTransactionTrigger;
  TVersoTransactionHandler CommitTrigger;
  TVersoTransactionHandler RollbackTrigger;
  TVersoSQLTriggerHandler SQLTrigger;
};

class TVersoEngineInstance : public TVersoEngineInstanceBase {
public:
  // Creates the core and registers the instance; inactive, with defaults.
  TVersoEngineInstance();
  // Deactivates, frees every session, then the core; unregisters.
  ~TVersoEngineInstance() override;

  TVersoEngineManager* EngineManager() const override { return FHandle.get(); }

  bool Active();
  // Activation runs OnStartup, then starts the core; a failure leaves the
  // engine inactive. Deactivation closes every session, resets the core,
  // then runs OnShutdown.
  void SetActive(bool Value);
  void CheckEngineActive();
  void CheckEngineInactive();
  void SetEngineDefaults();

  const TVersoEngineSettings& Settings() const { return FSettings; }
  // Stores a changed setting in the instance and the core; refused while
  // active. The clamps of each setting are applied first.
  void ChangeSettings(const std::function<void(TVersoEngineSettings&)>& Change);
  void SetFilterRecordCounts(bool Value) { FSettings.FilterRecordCounts = Value; }

  TVersoFunctions& Functions() { return *FFunctions; }

  // Sessions, in creation order.
  void AddSession(TVersoSession* Session);
  void RemoveSession(TVersoSession* Session);
  std::vector<TVersoSession*> Sessions();
  std::int32_t AllocateSessionNumber();
  void ReleaseSessionNumber(std::int32_t Number);
  void CloseSessions();
  void FreeSessions();

  TVersoEngine* Component = nullptr;  // Sender of the events
  TNotifyEvent OnStartup;
  TNotifyEvent OnShutdown;
  void SetOnCustomFunction(TVersoCustomFunctionHandler Handler);
  const TVersoCustomFunctionHandler& OnCustomFunction() const { return FOnCustomFunction; }

  // Each setter keeps the handler and installs its bridge in the core (or
  // removes it for an empty handler).
  const TVersoEngineHookedEvents& HookedEvents() const { return FHooked; }
  void SetOnCryptoInit(TVersoCryptoInitHandler Handler);
  void SetOnEncryptBlock(TVersoCryptoBlockHandler Handler);
  void SetOnDecryptBlock(TVersoCryptoBlockHandler Handler);
  void SetOnCryptoReset(TVersoCryptoResetHandler Handler);
  void SetOnCompress(TVersoCompressHandler Handler);
  void SetOnDecompress(TVersoDecompressHandler Handler);
  void SetOnTextIndexFilter(TVersoTextIndexFilterHandler Handler);
  void SetOnTextIndexTokenFilter(TVersoTextIndexTokenFilterHandler Handler);

  TVersoEngineTriggerEvents TriggerEvents;

private:
  // Empties every event slot and takes every bridge out of the core.
  void ClearEvents();
  // The permanent bridges of the trigger, error, record-lock, transaction
  // and statement events; removed again as the instance goes.
  void InstallTriggerBridges();
  void RemoveTriggerBridges();
  void DoTrigger(std::uint8_t Kind, TVersoSessionManager* SessionManager,
                 TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor,
                 std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                 const std::uint8_t* OldRecordBuffer);
  void DoError(std::uint8_t Kind, TVersoSessionManager* SessionManager,
               TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor,
               std::int32_t RecordNumber, std::uint8_t* RecordBuffer, const std::exception& E,
               std::uint8_t& Response);
  void DoRecordLockTrigger(std::uint8_t Kind, TVersoSessionManager* SessionManager,
                           TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor,
                           std::int32_t RecordNumber);
  void DoTransactionTrigger(std::uint8_t Kind, TVersoSessionManager* SessionManager,
                            TVersoDatabaseManager* DatabaseManager,
                            const std::vector<std::string>* Tables);
  void ApplySettingsToCore();
  void DoCustomFunction(const std::string& FunctionName, std::uint16_t ParamCount,
                        const TVersoFieldDefinition* const* ParamDefinitions,
                        const std::uint8_t* ParamBuffer, std::uint8_t ResultType,
                        std::uint8_t ResultSubType,
                        std::optional<std::vector<std::uint8_t>>& Result);

  std::unique_ptr<TVersoEngineManager> FHandle;
  TVersoCriticalSection FSection;
  bool FDestroying = false;
  std::vector<TVersoSession*> FSessions;
  TVersoCriticalSection FSessionSection;
  std::vector<bool> FSessionNumbers;
  std::unique_ptr<TVersoFunctions> FFunctions;
  TVersoEngineSettings FSettings;
  TVersoCustomFunctionHandler FOnCustomFunction;
  TVersoEngineHookedEvents FHooked;
};

// Raises "Cannot perform this operation when the engine is active" while a
// registered engine instance is active.
void CheckEngineInactive();

class TVersoEngine : public TComponent {
public:
  // The first engine component creates the instance; the last one frees it.
  explicit TVersoEngine(TComponent* Owner);
  ~TVersoEngine() override;

  bool Active() const;
  void SetActive(bool Value);
  std::string EngineVersion() const { return VersoEngineVersion; }
  void SetEngineVersion(const std::string&) {}
  TEngineType EngineType() const { return S().EngineType; }
  void SetEngineType(TEngineType Value);
  std::string EngineSignature() const { return S().EngineSignature; }
  void SetEngineSignature(const std::string& Value);
  TVersoFunctions& Functions() const;
  void SetFunctions(const TVersoFunctions& Value) { Functions().Assign(Value); }
  bool FilterRecordCounts() const { return S().FilterRecordCounts; }
  void SetFilterRecordCounts(bool Value);
  std::string LockFileName() const { return S().LockFileName; }
  void SetLockFileName(const std::string& Value);

  std::int32_t MaxTableDataBufferSize() const { return S().MaxTableDataBufferSize; }
  void SetMaxTableDataBufferSize(std::int32_t Value);
  std::int32_t MaxTableDataBufferCount() const { return S().MaxTableDataBufferCount; }
  void SetMaxTableDataBufferCount(std::int32_t Value);
  std::int32_t MaxTableIndexBufferSize() const { return S().MaxTableIndexBufferSize; }
  void SetMaxTableIndexBufferSize(std::int32_t Value);
  std::int32_t MaxTableIndexBufferCount() const { return S().MaxTableIndexBufferCount; }
  void SetMaxTableIndexBufferCount(std::int32_t Value);
  std::int32_t MaxTableBlobBufferSize() const { return S().MaxTableBlobBufferSize; }
  void SetMaxTableBlobBufferSize(std::int32_t Value);
  std::int32_t MaxTableBlobBufferCount() const { return S().MaxTableBlobBufferCount; }
  void SetMaxTableBlobBufferCount(std::int32_t Value);

  // A value without a leading "." gets one; an empty one is refused.
  std::string TableExtension(TVersoTableExtension Kind) const { return S().Extensions[Kind]; }
  void SetTableExtension(TVersoTableExtension Kind, const std::string& Value);
  std::string TableDataExtension() const { return TableExtension(teData); }
  void SetTableDataExtension(const std::string& V) { SetTableExtension(teData, V); }
  std::string TableIndexExtension() const { return TableExtension(teIndex); }
  void SetTableIndexExtension(const std::string& V) { SetTableExtension(teIndex, V); }
  std::string TableBlobExtension() const { return TableExtension(teBlob); }
  void SetTableBlobExtension(const std::string& V) { SetTableExtension(teBlob, V); }

  bool CreateTempTablesInDatabase() const { return S().CreateTempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool Value);
  std::uint8_t TableFilterIndexThreshhold() const { return S().TableFilterIndexThreshhold; }
  void SetTableFilterIndexThreshhold(std::uint8_t Value);
  std::uint16_t TableReadLockTimeout() const { return S().TableReadLockTimeout; }
  void SetTableReadLockTimeout(std::uint16_t Value);
  std::uint16_t TableWriteLockTimeout() const { return S().TableWriteLockTimeout; }
  void SetTableWriteLockTimeout(std::uint16_t Value);
  std::uint16_t TableTransLockTimeout() const { return S().TableTransLockTimeout; }
  void SetTableTransLockTimeout(std::uint16_t Value);
  std::uint16_t TableMaxReadLockCount() const { return S().TableMaxReadLockCount; }
  void SetTableMaxReadLockCount(std::uint16_t Value);
  bool StoreActive() const { return FStoreActive; }
  void SetStoreActive(bool Value) { FStoreActive = Value; }

  // Events, kept by the instance.
  void SetOnStartup(TNotifyEvent Handler);
  void SetOnShutdown(TNotifyEvent Handler);
  void SetOnCustomFunction(TVersoCustomFunctionHandler Handler);
  const TVersoEngineHookedEvents& HookedEvents() const { return Instance().HookedEvents(); }
  void SetOnCryptoInit(TVersoCryptoInitHandler H) { Instance().SetOnCryptoInit(std::move(H)); }
  void SetOnEncryptBlock(TVersoCryptoBlockHandler H) { Instance().SetOnEncryptBlock(std::move(H)); }
  void SetOnDecryptBlock(TVersoCryptoBlockHandler H) { Instance().SetOnDecryptBlock(std::move(H)); }
  void SetOnCryptoReset(TVersoCryptoResetHandler H) { Instance().SetOnCryptoReset(std::move(H)); }
  void SetOnCompress(TVersoCompressHandler H) { Instance().SetOnCompress(std::move(H)); }
  void SetOnDecompress(TVersoDecompressHandler H) { Instance().SetOnDecompress(std::move(H)); }
  void SetOnTextIndexFilter(TVersoTextIndexFilterHandler H) {
    Instance().SetOnTextIndexFilter(std::move(H));
  }
  void SetOnTextIndexTokenFilter(TVersoTextIndexTokenFilterHandler H) {
    Instance().SetOnTextIndexTokenFilter(std::move(H));
  }

  // The trigger, error, record-lock, transaction and statement events.
  TVersoEngineTriggerEvents& TriggerEvents() const { return Instance().TriggerEvents; }

  // Sessions.
  std::int32_t GetSessionCount() const;
  TVersoSession* GetSession(std::int32_t Index) const;
  // Empty name: the default session; else the first session of the name
  // (case ignored); nullptr when none.
  TVersoSession* FindSession(const std::string& SessionName) const;
  // As FindSession; raises "Session name '%s' is not valid" when none.
  TVersoSession* GetSessionByName(const std::string& SessionName) const;
  void GetSessionNames(TStringList& List) const;
  // Finds or creates the session and opens it.
  TVersoSession* OpenSession(const std::string& SessionName);

  // Locales; each needs an active engine.
  bool IsValidLocale(std::uint32_t LocaleID) const;
  bool IsValidLocaleConstant(const std::string& LocaleConstant) const;
  std::uint32_t ConvertLocaleConstantToID(const std::string& LocaleConstant) const;
  std::string ConvertIDToLocaleConstant(std::uint32_t LocaleID) const;
  // Every locale name, each with its id in the item's object slot (read it
  // with LocaleIDAt). A list that owns its objects is refused: it would
  // free the ids as objects.
  void GetLocaleNames(TStringList& List) const;

  // Full text; each needs an active engine. Character sets travel as the
  // texts of their characters. BuildWordList replaces the list's entries
  // by the words of WordBuffer, each with its occurrence count or its
  // first offset (WordListValue); the default parameters replace the
  // list's entries by the stop words.
  void BuildWordList(const std::string& TableName, const std::string& FieldName,
                     bool PartialWords, bool Occurrences, const std::string& IncludeChars,
                     const std::string& SpaceChars, TVersoLocaleStringList& WordList,
                     const std::string& WordBuffer) const;
  void GetDefaultTextIndexParams(TVersoLocaleStringList& StopWordsList,
                                 std::string& TextSpaceChars,
                                 std::string& TextIncludeChars) const;

  // The engine's fixed text forms, the same on every machine. Times are
  // written on a 24-hour clock with MilitaryTime, else with AM/PM.
  // Currency values are counts of ten-thousandths. A text that does not
  // read raises EConvertError.
  static std::string QuotedSQLStr(const std::string& Value);
  static std::string DateToAnsiStr(double Value);
  static std::string TimeToAnsiStr(double Value, bool MilitaryTime);
  static std::string DateTimeToAnsiStr(double Value, bool MilitaryTime);
  static double AnsiStrToDate(const std::string& Value);
  static double AnsiStrToTime(const std::string& Value);
  static double AnsiStrToDateTime(const std::string& Value);
  static std::string BooleanToAnsiStr(bool Value);
  static bool AnsiStrToBoolean(const std::string& Value);
  static std::string FloatToAnsiStr(double Value);
  static double AnsiStrToFloat(const std::string& Value);
  static std::string CurrToAnsiStr(std::int64_t Value);
  static std::int64_t AnsiStrToCurr(const std::string& Value);

  void Loaded() override;

private:
  static TVersoEngineInstance& Instance();
  const TVersoEngineSettings& S() const { return Instance().Settings(); }

  bool FStreamedActive = false;
  bool FStoreActive = true;
};

// The locale id GetLocaleNames put beside the name at Index.
std::uint32_t LocaleIDAt(const TStringList& List, int Index);

// --- The layer's process-wide objects --------------------------------------

// Creates the engine component and the default session "Default". Start-up
// and shutdown are explicit so that their order is fixed: a failure while
// starting frees what was made and leaves nothing behind.
void StartEngineLayer();
// Frees the engine component; its instance frees every session still
// listed, the default session included. Safe to call when not started.
void StopEngineLayer();
// The engine component; nullptr outside StartEngineLayer/StopEngineLayer.
TVersoEngine* Engine();
// The default session; nullptr outside StartEngineLayer/StopEngineLayer.
TVersoSession* Session();
// The registered engine instance as the component layer's type.
TVersoEngineInstance* GetVersoEngineInstance();
// Called by a session as it goes, so that Session() never returns a freed
// one.
void ForgetDefaultSession(TVersoSession* Session);
