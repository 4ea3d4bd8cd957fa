// Parameter lists: named, typed values. The engine hands the arguments of a
// custom-function call to the application as one such list.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/Collections.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/Variant.h"
#include "tablestore/expr/EngineDefinitions.h"

class TComponent;
class TField;

class TVersoParam : public TCollectionItem {
public:
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  TFieldType DataType() const { return FDataType; }
  // Stores the type and clears the value.
  void SetDataType(TFieldType Value);

  // The value; a parameter of type ftUnknown takes its type from the first
  // value given.
  const Variant& Value() const { return FData; }
  void SetValue(const Variant& V);
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }
  bool IsNull() const { return FNull || VarIsClear(FData); }
  void Clear();

  // Typed access: a setter also sets the type; a getter of a null
  // parameter gives 0, false, an empty text or the zero date.
  void SetAsString(const std::string& V) { SetTyped(ftString, Variant(V)); }
  void SetAsMemo(const std::string& V) { SetTyped(ftMemo, Variant(V)); }
  void SetAsSmallInt(std::int16_t V) { SetTyped(ftSmallint, Variant(int(V))); }
  void SetAsWord(std::uint16_t V) { SetTyped(ftWord, Variant(int(V))); }
  void SetAsInteger(std::int32_t V) { SetTyped(ftInteger, Variant(int(V))); }
  void SetAsLargeInt(std::int64_t V) { SetTyped(ftLargeint, Variant(V)); }
  void SetAsBoolean(bool V) { SetTyped(ftBoolean, Variant(V)); }
  void SetAsFloat(double V) { SetTyped(ftFloat, Variant(V)); }
  // Ten-thousandths.
  void SetAsCurrency(std::int64_t V) { SetTyped(ftCurrency, Variant::FromCurrency(V)); }
  void SetAsBCD(std::int64_t V) { SetTyped(ftBCD, Variant::FromCurrency(V)); }
  void SetAsDate(double V) { SetTyped(ftDate, Variant::FromDateTime(V)); }
  void SetAsTime(double V) { SetTyped(ftTime, Variant::FromDateTime(V)); }
  void SetAsDateTime(double V) { SetTyped(ftDateTime, Variant::FromDateTime(V)); }
  void SetAsBlob(const std::vector<std::uint8_t>& V) { SetTyped(ftBlob, Variant::FromBytes(V)); }
  // Keeps the type.
  void SetText(const std::string& V) { SetValue(Variant(V)); }

  std::string AsString() const;
  std::int32_t AsInteger() const { return IsNull() ? 0 : FData.AsInteger(); }
  std::int64_t AsLargeInt() const { return IsNull() ? 0 : FData.AsInt64(); }
  bool AsBoolean() const { return !IsNull() && FData.AsBoolean(); }
  double AsFloat() const { return IsNull() ? 0 : FData.AsDouble(); }
  std::int64_t AsCurrency() const { return IsNull() ? 0 : FData.AsCurrency(); }
  double AsDateTime() const { return IsNull() ? 0 : FData.AsDateTime(); }
  std::vector<std::uint8_t> AsBlob() const;

  // Loads a value in the engine's native form of the parameter's type.
  void SetData(const std::uint8_t* Buffer);
  void Assign(const TVersoParam& Source);
  // From a field: its name, type and value; the parameter counts as bound.
  void AssignField(const TField& Source);
  // The field takes the parameter's value (a null parameter clears it).
  void AssignToField(TField& Destination) const;
  bool IsEqual(const TVersoParam& Other) const;

private:
  void SetTyped(TFieldType Type, const Variant& V);

  Variant FData;
  bool FNull = true;
  std::string FName;
  TFieldType FDataType = ftUnknown;
  bool FBound = false;
};

class TVersoParams : public TCollection {
public:
  explicit TVersoParams(TComponent* Owner = nullptr)
      : TCollection("TVersoParams"), FOwner(Owner) {}
  TComponent* Owner() const { return FOwner; }
  TVersoParam* Items(int Index) const;
  TVersoParam* CreateParam(TFieldType FieldType, const std::string& Name);
  // The first parameter of the name, case ignored; nullptr when none.
  TVersoParam* FindParam(const std::string& Name) const;
  // As FindParam; raises EDatabaseError when there is none.
  TVersoParam* ParamByName(const std::string& Name) const;
  // ";"-separated names give an array of their values.
  Variant GetParamValue(const std::string& Names) const;
  void SetParamValue(const std::string& Names, const Variant& Value);
  void AssignValues(const TVersoParams& Other);
  bool IsEqual(const TVersoParams& Other) const;
  void Update();

  // Fills the list from the engine's argument descriptions and argument
  // record of a custom-function call (each value behind its not-null byte
  // at the description's Offset; BLOBs as a 32-bit length and a pointer).
  void FillFromEngine(std::uint16_t Count, const TVersoFieldDefinition* const* Definitions,
                      const std::uint8_t* Record, bool SetValues);

private:
  TComponent* FOwner;
};
