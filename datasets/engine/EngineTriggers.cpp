// The bridges between the core's trigger, error, record-lock, transaction
// and statement hooks and the engine component's events. They sit in the
// core for the instance's whole life; each returns at once while none of
// its events has a handler.
//
// A handler sees the core session and database through their components
// (wrappers kept in the core's callback slots when no component opened
// them) and the record through the record object kept with the cursor, so
// repeated events reuse the same objects.
#include <exception>
#include <iterator>
#include <memory>

#include "datasets/dataset/VersoRecord.h"
#include "datasets/engine/Database.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/StringList.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"

namespace {

TVersoSession* SessionOf(TVersoSessionManager* Core) {
  return Core ? CallbackSession(*Core) : nullptr;
}

TVersoDatabase* DatabaseOf(TVersoDatabaseManager* Core) {
  return Core ? CallbackDatabase(*Core) : nullptr;
}

TVersoRecord& RecordOf(TVersoCursor& Cursor) {
  if (auto* known = dynamic_cast<TVersoRecord*>(Cursor.CallbackRecordObject.get())) return *known;
  auto record = std::make_unique<TVersoRecord>();
  TVersoRecord& result = *record;
  Cursor.CallbackRecordObject = std::move(record);
  return result;
}

// Runs a handler; any failure but an engine error becomes engine error
// Code, so the caller of the table operation always gets the engine's code.
template <class THandlerCall>
void AsTriggerError(TVersoEngineManager& Core, std::uint16_t Code, const std::string& DatabaseName,
                    const std::string& TableName, THandlerCall Call) {
  try {
    Call();
  } catch (const EVersoEngineError&) {
    // An engine error goes on as it is; a handler's own failure becomes the trigger's code below.
    throw;
  } catch (const std::exception& e) {
    Core.RaiseError(Code, {}, {}, DatabaseName, TableName, {}, {}, e.what());
  }
}

void EndOpenEdit(TVersoCursor& Cursor) {
  if (auto* known = dynamic_cast<TVersoRecord*>(Cursor.CallbackRecordObject.get()))
    known->EndEdit();
}

bool IsBeforeKind(std::uint8_t Kind) { return Kind % 2 == 0; }

// Binds the record object to the record being changed and opens an edit,
// unless an edit is open already (the change is being tried again).
void BindForEdit(TVersoRecord& Record, TVersoCursor& Cursor, std::int32_t RecordNumber,
                 std::uint8_t* RecordBuffer, const std::uint8_t* OldRecordBuffer) {
  if (Record.IsEditing()) return;
  Record.Bind(&Cursor, RecordNumber, RecordBuffer, const_cast<std::uint8_t*>(OldRecordBuffer),
              true);
  Record.BeginEdit();
}

}  // namespace

void TVersoEngineInstance::InstallTriggerBridges() {
  TVersoEngineHooks& hooks = GetEngineHooks();
  hooks.OnTrigger = [this](std::uint8_t Kind, TVersoSessionManager* S, TVersoDatabaseManager* D,
                           TVersoCursor* C, std::int32_t N, std::uint8_t* R,
                           const std::uint8_t* Old) { DoTrigger(Kind, S, D, C, N, R, Old); };
  hooks.OnError = [this](std::uint8_t Kind, TVersoSessionManager* S, TVersoDatabaseManager* D,
                         TVersoCursor* C, std::int32_t N, std::uint8_t* R, const std::exception& E,
                         std::uint8_t& Response) { DoError(Kind, S, D, C, N, R, E, Response); };
  hooks.OnRecordLockTrigger = [this](std::uint8_t Kind, TVersoSessionManager* S,
                                     TVersoDatabaseManager* D, TVersoCursor* C,
                                     std::int32_t N) { DoRecordLockTrigger(Kind, S, D, C, N); };
  hooks.OnTransactionTrigger = [this](std::uint8_t Kind, TVersoSessionManager* S,
                                      TVersoDatabaseManager* D,
                                      const std::vector<std::string>* Tables) {
    DoTransactionTrigger(Kind, S, D, Tables);
  };
  hooks.OnSQLTrigger = [this](TVersoSessionManager* S, TVersoDatabaseManager* D,
                              std::uint8_t StatementType, const std::string& SQL,
                              double ExecutionTime, std::int32_t RowsAffected) {
    if (TriggerEvents.SQLTrigger)
      TriggerEvents.SQLTrigger(Component, SessionOf(S), DatabaseOf(D), StatementType, SQL,
                               ExecutionTime, RowsAffected);
  };
}

void TVersoEngineInstance::RemoveTriggerBridges() {
  TVersoEngineHooks& hooks = GetEngineHooks();
  hooks.OnTrigger = nullptr;
  hooks.OnError = nullptr;
  hooks.OnRecordLockTrigger = nullptr;
  hooks.OnTransactionTrigger = nullptr;
  hooks.OnSQLTrigger = nullptr;
}

void TVersoEngineInstance::DoTrigger(std::uint8_t Kind, TVersoSessionManager* SessionManager,
                                     TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor,
                                     std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                                     const std::uint8_t* OldRecordBuffer) {
  const TVersoEngineTriggerEvents& ev = TriggerEvents;
  const TVersoTriggerHandler* handlers[] = {&ev.BeforeInsertTrigger, &ev.AfterInsertTrigger,
                                            &ev.BeforeUpdateTrigger, &ev.AfterUpdateTrigger,
                                            &ev.BeforeDeleteTrigger, &ev.AfterDeleteTrigger};
  if (Kind >= std::size(handlers) || !Cursor) return;
  // An edit left open by a change that was tried again ends with that
  // change, handlers or not; else the next event would find it open and
  // write into this change's buffer.
  if (!IsBeforeKind(Kind)) EndOpenEdit(*Cursor);
  bool any = false;
  for (const TVersoTriggerHandler* h : handlers) any = any || static_cast<bool>(*h);
  if (!any) return;
  const TVersoTriggerHandler& handler = *handlers[Kind];
  AsTriggerError(*FHandle, VERSO_TRIGGERERROR, Cursor->ProperDatabaseName(),
                 Cursor->ProperTableName(), [&] {
    TVersoSession* session = SessionOf(SessionManager);
    TVersoDatabase* database = DatabaseOf(DatabaseManager);
    TVersoRecord& record = RecordOf(*Cursor);
    if (IsBeforeKind(Kind)) {
      // The handler may read or write the record's BLOBs; the record must
      // not share the stored ones while the change is under way.
      if (Kind != VersoBeforeInsertTrigger && Cursor->TableManager() &&
          Cursor->TableManager()->HasBlobFields())
        Cursor->CreateBlobCopies(RecordBuffer, true);
      BindForEdit(record, *Cursor, RecordNumber, RecordBuffer, OldRecordBuffer);
      if (!handler) return;
      const TScopeFail endEdit([&record] { record.EndEdit(); }, "TVersoEngineInstance::DoTrigger");
      handler(Component, session, database, Cursor->TableName(), record);
      return;
    }
    record.EndEdit();
    if (!handler) return;
    record.Bind(Cursor, RecordNumber, RecordBuffer, const_cast<std::uint8_t*>(OldRecordBuffer),
                true);
    handler(Component, session, database, Cursor->TableName(), record);
  });
}

void TVersoEngineInstance::DoError(std::uint8_t Kind, TVersoSessionManager* SessionManager,
                                   TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor,
                                   std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                                   const std::exception& E, std::uint8_t& Response) {
  if (!Cursor) return;
  const TVersoEngineTriggerEvents& ev = TriggerEvents;
  if (!ev.OnInsertError && !ev.OnUpdateError && !ev.OnDeleteError) {
    // A before trigger's edit must not outlive the failed change.
    EndOpenEdit(*Cursor);
    return;
  }
  const TVersoRecordErrorHandler& handler = Kind == VersoInsertError   ? ev.OnInsertError
                                            : Kind == VersoUpdateError ? ev.OnUpdateError
                                                                       : ev.OnDeleteError;
  TVersoSession* session = SessionOf(SessionManager);
  TVersoDatabase* database = DatabaseOf(DatabaseManager);
  TVersoRecord& record = RecordOf(*Cursor);
  if (RecordBuffer) BindForEdit(record, *Cursor, RecordNumber, RecordBuffer, nullptr);
  else if (!record.IsEditing()) record.RecordDataSet().Close();  // nothing stale to show
  // The core's answers and the data actions share their order.
  auto action = static_cast<TDataAction>(Response);
  {
    const TScopeFail endEdit([&record] { record.EndEdit(); }, "TVersoEngineInstance::DoError");
    if (handler) handler(Component, session, database, Cursor->TableName(), record, E, action);
  }
  Response = static_cast<std::uint8_t>(action);
  if (action != daRetry) record.EndEdit();
}

void TVersoEngineInstance::DoRecordLockTrigger(std::uint8_t Kind,
                                               TVersoSessionManager* SessionManager,
                                               TVersoDatabaseManager* DatabaseManager,
                                               TVersoCursor* Cursor, std::int32_t RecordNumber) {
  const TVersoRecordLockHandler& handler = Kind == VersoRecordLocked
                                               ? TriggerEvents.RecordLockTrigger
                                               : TriggerEvents.RecordUnlockTrigger;
  if (!handler || !Cursor) return;
  AsTriggerError(*FHandle, VERSO_TRIGGERERROR, Cursor->ProperDatabaseName(),
                 Cursor->ProperTableName(), [&] {
    handler(Component, SessionOf(SessionManager), DatabaseOf(DatabaseManager),
            Cursor->TableName(), RecordNumber);
  });
}

void TVersoEngineInstance::DoTransactionTrigger(std::uint8_t Kind,
                                                TVersoSessionManager* SessionManager,
                                                TVersoDatabaseManager* DatabaseManager,
                                                const std::vector<std::string>* Tables) {
  const TVersoEngineTriggerEvents& ev = TriggerEvents;
  const bool starting = Kind == VersoTransactionStarted;
  const TVersoTransactionHandler& ending =
      Kind == VersoTransactionCommitted ? ev.CommitTrigger : ev.RollbackTrigger;
  if (starting ? !ev.StartTransactionTrigger : !ending) return;
  const std::string databaseName = DatabaseManager ? DatabaseManager->ProperDatabaseName() : "";
  AsTriggerError(*FHandle, VERSO_TRANSTRIGGERERROR, databaseName, {}, [&] {
    TVersoSession* session = SessionOf(SessionManager);
    TVersoDatabase* database = DatabaseOf(DatabaseManager);
    if (!starting) {
      ending(Component, session, database);
      return;
    }
    TStringList tables;
    if (Tables)
      for (const std::string& name : *Tables) tables.Add(name);
    ev.StartTransactionTrigger(Component, session, database, tables);
  });
}
