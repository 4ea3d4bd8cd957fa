// The application's declarations of custom functions: a collection of
// functions, each with a result type and a list of argument types. The
// engine turns them into its function definitions when it starts, so that
// filter expressions may call them. Every change of a declaration needs an
// inactive engine.
#pragma once

#include <string>
#include <vector>

#include "platform/db/Collections.h"
#include "platform/db/DBTypes.h"
#include "tablestore/expr/EngineDefinitions.h"

class TComponent;

class TVersoFunctionParam : public TCollectionItem {
public:
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value);
  void Assign(const TVersoFunctionParam& Source);

private:
  TFieldType FDataType = ftUnknown;
};

class TVersoFunctionParams : public TCollection {
public:
  TVersoFunctionParams() : TCollection("TVersoFunctionParams") {}
  TVersoFunctionParam* Items(int Index) const;
  TVersoFunctionParam* CreateFunctionParam(TFieldType DataType);
  void Assign(const TVersoFunctionParams& Source);
  bool IsEqual(const TVersoFunctionParams& Other) const;
};

class TVersoFunction : public TCollectionItem {
public:
  // Name and result type are those of the first function of the collection
  // with the same name (ignoring case).
  std::string Name() const;
  void SetName(const std::string& Value);
  TFieldType ResultType() const;
  void SetResultType(TFieldType Value);
  TVersoFunctionParams& Params() { return FParams; }
  const TVersoFunctionParams& Params() const { return FParams; }
  void SetParams(const TVersoFunctionParams& Value);
  void Assign(const TVersoFunction& Source);
  std::string DisplayName() const override { return Name(); }

private:
  friend class TVersoFunctions;
  TVersoFunction* Ref();
  const TVersoFunction* Ref() const { return const_cast<TVersoFunction*>(this)->Ref(); }

  std::string FName;
  TFieldType FResultType = ftUnknown;
  TVersoFunctionParams FParams;
  TVersoFunction* FRef = nullptr;
};

class TVersoFunctions : public TCollection {
public:
  explicit TVersoFunctions(TComponent* Owner = nullptr)
      : TCollection("TVersoFunctions"), FOwner(Owner) {}
  TComponent* Owner() const { return FOwner; }
  TVersoFunction* Items(int Index) const;
  TVersoFunction* CreateFunction(TFieldType ResultType, const std::string& Name);
  TVersoFunction* FindFunction(const std::string& Name) const;
  // As FindFunction; raises EDatabaseError when there is none.
  TVersoFunction* FunctionByName(const std::string& Name) const;
  bool IsEqual(const TVersoFunctions& Other) const;
  void Assign(const TVersoFunctions& Source);
  // Forgets every item's name reference (after names changed).
  void Update();
  // The engine's definitions, in collection order. Raises Exception for a
  // function without result type or with an argument without type, and
  // beyond the engine's limits of functions and arguments.
  std::vector<TVersoFunctionDefinition> BuildDefinitions() const;

private:
  TComponent* FOwner;
};
