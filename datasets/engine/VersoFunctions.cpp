/*
 * Keeps the declared custom functions and converts them into engine definitions. Functions that
 * share a name, ignoring case, also share name and result type: reads and writes of these go
 * through Ref() to the first such item, while the argument lists stay separate. Setters that would
 * change something first demand an inactive engine and then report the change to the collection.
 * BuildDefinitions finally walks the collection in order and translates the field types.
 */
#include "datasets/engine/VersoFunctions.h"

#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/EngineTexts.h"
#include "datasets/engine/FieldTypeMapping.h"
#include "platform/db/DBError.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/expr/CustomFunctions.h"

// --- Arguments -------------------------------------------------------------

void TVersoFunctionParam::SetDataType(TFieldType Value) {
  // Setting the same type again returns before the check, so it is allowed while the engine is
  // active.
  if (Value == FDataType) return;
  CheckEngineInactive();
  FDataType = Value;
  Changed();
}

void TVersoFunctionParam::Assign(const TVersoFunctionParam& Source) {
  CheckEngineInactive();
  FDataType = Source.FDataType;
  Changed();
}

TVersoFunctionParam* TVersoFunctionParams::Items(int Index) const {
  return static_cast<TVersoFunctionParam*>(GetItem(Index));
}

TVersoFunctionParam* TVersoFunctionParams::CreateFunctionParam(TFieldType DataType) {
  // Checked before the insertion, although SetDataType checks again: otherwise an active engine
  // would be noticed only after an item without a type had joined the list.
  CheckEngineInactive();
  auto* param = static_cast<TVersoFunctionParam*>(Insert(std::make_unique<TVersoFunctionParam>()));
  param->SetDataType(DataType);
  return param;
}

void TVersoFunctionParams::Assign(const TVersoFunctionParams& Source) {
  // Without this test, assigning a list to itself would clear the source before it is read.
  if (&Source == this) return;
  CheckEngineInactive();
  BeginUpdate();
  Clear();
  for (int i = 0; i < Source.Count(); ++i) CreateFunctionParam(Source.Items(i)->DataType());
  EndUpdate();
}

// Compares by position: the same types in another order are not equal.
bool TVersoFunctionParams::IsEqual(const TVersoFunctionParams& Other) const {
  if (Count() != Other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->DataType() != Other.Items(i)->DataType()) return false;
  return true;
}

// --- Functions -------------------------------------------------------------

TVersoFunction* TVersoFunction::Ref() {
  auto* owner = static_cast<TVersoFunctions*>(Collection());
  if (!owner || FName.empty()) return this;
  for (int i = 0; i < owner->Count(); ++i) {
    TVersoFunction* item = owner->Items(i);
    if (item == this) break;
    if (AnsiSameText(item->FName, FName)) return item;
  }
  return this;
}

std::string TVersoFunction::Name() const { return Ref()->FName; }

void TVersoFunction::SetName(const std::string& Value) {
  TVersoFunction* target = Ref();
  if (target->FName == Value) return;
  CheckEngineInactive();
  target->FName = Value;
  // This item's own name must change along with the target's. If "foo" at 1 refers to "Foo" at 0
  // and is renamed to "Bar", both become "Bar" and stay linked; with its old name kept, this item
  // would no longer match the first one.
  if (target != this) FName = Value;
  Changed();
}

TFieldType TVersoFunction::ResultType() const { return Ref()->FResultType; }

// Writes to the first function of the same name, so the change shows in the others that refer to
// it.
void TVersoFunction::SetResultType(TFieldType Value) {
  TVersoFunction* target = Ref();
  if (target->FResultType == Value) return;
  CheckEngineInactive();
  target->FResultType = Value;
  Changed();
}

void TVersoFunction::SetParams(const TVersoFunctionParams& Value) { FParams.Assign(Value); }

void TVersoFunction::Assign(const TVersoFunction& Source) {
  if (&Source == this) return;
  CheckEngineInactive();
  // The name goes first because it decides which item Ref() finds, and thereby where the result
  // type is stored. The arguments are copied into this item itself.
  SetName(Source.Name());
  SetResultType(Source.ResultType());
  FParams.Assign(Source.FParams);
}

TVersoFunction* TVersoFunctions::Items(int Index) const {
  return static_cast<TVersoFunction*>(GetItem(Index));
}

TVersoFunction* TVersoFunctions::CreateFunction(TFieldType ResultType, const std::string& Name) {
  CheckEngineInactive();
  auto* function = static_cast<TVersoFunction*>(Insert(std::make_unique<TVersoFunction>()));
  // The name is set before the result type, so for a name already present the type is written to
  // the earlier function: creating "Foo" as ftFloat after a "Foo" of ftInteger turns both into
  // ftFloat.
  function->SetName(Name);
  function->SetResultType(ResultType);
  return function;
}

// For a name declared several times this returns the first item, which is the one the others refer
// to.
TVersoFunction* TVersoFunctions::FindFunction(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name(), Name)) return Items(i);
  return nullptr;
}

TVersoFunction* TVersoFunctions::FunctionByName(const std::string& Name) const {
  TVersoFunction* function = FindFunction(Name);
  if (!function) DatabaseErrorFmt(enginetext::SFunctionNotFound, Name);
  return function;
}

bool TVersoFunctions::IsEqual(const TVersoFunctions& Other) const {
  if (Count() != Other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Name() != Other.Items(i)->Name() ||
        Items(i)->ResultType() != Other.Items(i)->ResultType())
      return false;
  return true;
}

void TVersoFunctions::Assign(const TVersoFunctions& Source) {
  if (&Source == this) return;
  CheckEngineInactive();
  BeginUpdate();
  // Discards the previous functions, so pointers obtained from Items or FindFunction before the
  // call must not be used afterwards.
  Clear();
  for (int i = 0; i < Source.Count(); ++i) {
    auto* function = static_cast<TVersoFunction*>(Insert(std::make_unique<TVersoFunction>()));
    function->Assign(*Source.Items(i));
  }
  EndUpdate();
}

void TVersoFunctions::Update() {
  // Name references are looked up on every access, so there is nothing
  // cached to forget; the collection is told of the change.
  BeginUpdate();
  EndUpdate();
}

std::vector<TVersoFunctionDefinition> TVersoFunctions::BuildDefinitions() const {
  // The limit is tested before anything is converted. Exactly MaxFunctionDefinitions functions
  // still pass.
  if (static_cast<std::size_t>(Count()) > MaxFunctionDefinitions)
    throw Exception(Format("Too many custom functions (%d)", {Count()}));
  std::vector<TVersoFunctionDefinition> definitions;
  for (int i = 0; i < Count(); ++i) {
    const TVersoFunction& function = *Items(i);
    std::vector<TVersoFunctionParamDefinition> params;
    for (int p = 0; p < function.Params().Count(); ++p) {
      const TVersoEngineType type = FunctionTypeToEngineType(function.Params().Items(p)->DataType());
      params.push_back({type.DataType, type.SubType});
    }
    const TVersoEngineType result = FunctionTypeToEngineType(function.ResultType());
    // Functions of the same name give separate definitions, with the shared name and result type
    // but each with its own argument list.
    definitions.push_back(
        BuildFunctionDefinition(function.Name(), result.DataType, result.SubType, params));
  }
  return definitions;
}
