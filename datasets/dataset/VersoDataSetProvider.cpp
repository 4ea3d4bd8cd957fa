// What the engine's datasets offer a data provider: the update object they
// are bound to, the handler that applies a change in place of the provider,
// and update errors that keep the engine's error codes.
#include <memory>

#include "datasets/dataset/VersoDataSet.h"
#include "platform/db/DBError.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineError.h"

TVersoDataSetUpdateObject::~TVersoDataSetUpdateObject() {
  if (FDataSet) FDataSet->SetUpdateObject(nullptr);
}

void TVersoDataSet::SetUpdateObject(TVersoDataSetUpdateObject* Value) {
  if (Value == FUpdateObject) return;
  if (FUpdateObject && FUpdateObject->DataSet() == this) FUpdateObject->SetDataSet(nullptr);
  FUpdateObject = nullptr;
  if (Value) {
    if (TVersoDataSet* previous = Value->DataSet(); previous && previous != this) previous->SetUpdateObject(nullptr);
    Value->SetDataSet(this);
  }
  FUpdateObject = Value;
}

std::unique_ptr<EUpdateError> TVersoDataSet::PSGetUpdateException(const std::exception_ptr& E,
                                                                  const EUpdateError* Prev) {
  try {
    if (E) std::rethrow_exception(E);
  } catch (const EVersoEngineError& engine) {
    // An engine error keeps its code in the update error made of it.
    return std::make_unique<EUpdateError>(engine.Message(), std::string(), engine.ErrorCode(),
                                          Prev ? Prev->ErrorCode() : 0, E);
  } catch (...) {
    // Any other failure is reported as the framework reports it, below.
  }
  return TVersoBaseDataSet::PSGetUpdateException(E, Prev);
}

void TVersoDataSet::PSReset() {
  TVersoBaseDataSet::PSReset();
  if (FHandle) FHandle->Refresh();
}

bool TVersoDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
  if (!OnUpdateRecord) return false;
  TUpdateAction action = uaFail;
  OnUpdateRecord(Delta, UpdateKind, action);
  return action == uaApplied;
}
