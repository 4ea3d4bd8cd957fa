/*
 * Holds typed parameter values and moves them between variants, dataset fields and raw engine
 * records. A parameter keeps its type, its value and separate null and bound flags; SetValue
 * derives the flags from the variant, while SetDataType discards the value. FillFromEngine builds
 * or retypes the list from engine field definitions and then decodes the record, using SetData for
 * the types stored in place. Collection methods find parameters by name without regard to case and
 * accept several names joined by ";".
 */
#include "datasets/engine/VersoParams.h"

#include <cmath>
#include <cstring>

#include "datasets/engine/EngineTexts.h"
#include "datasets/engine/FieldTypeMapping.h"
#include "platform/db/DBError.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/ExprBcd.h"

namespace {

// A type already set is kept whatever the variant holds; only ftUnknown is replaced. Integers are
// sized by value: 5 gives ftInteger, 3000000000 exceeds INT32_MAX and gives ftLargeint. Variants
// of other kinds leave the type unknown.
TFieldType TypeOfVariant(const Variant& V, TFieldType Current) {
  if (Current != ftUnknown) return Current;
  switch (V.VarType()) {
    case varInt64: {
      const std::int64_t n = V.AsInt64();
      return n >= INT32_MIN && n <= INT32_MAX ? ftInteger : ftLargeint;
    }
    case varDouble: return ftFloat;
    case varCurrency: return ftBCD;
    case varDate: return ftDateTime;
    case varString: return ftString;
    case varBoolean: return ftBoolean;
    default: return ftUnknown;
  }
}

bool IsBlobType(TFieldType Type) {
  return Type == ftBlob || Type == ftGraphic || Type == ftFmtMemo || Type == ftParadoxOle ||
         Type == ftDBaseOle || Type == ftTypedBinary;
}

// Reads up to the first zero byte, so the buffer must contain one, and whatever follows it is not
// taken.
std::string ZeroTerminated(const std::uint8_t* Buffer) {
  return std::string(reinterpret_cast<const char*>(Buffer));
}

std::vector<std::string> SplitNames(const std::string& Names) {
  std::vector<std::string> result;
  std::size_t start = 0;
  // The comparison includes the end of the text, so a trailing separator yields a final empty
  // name: "A;" gives "A" and "", and the empty text gives one empty name. The result therefore has
  // at least one element.
  while (start <= Names.size()) {
    const std::size_t end = Names.find(';', start);
    result.push_back(Names.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

}  // namespace

// The value is lost even when the type stays the same, so set the type before the value.
void TVersoParam::SetDataType(TFieldType Value) {
  FDataType = Value;
  Clear();
}

void TVersoParam::SetValue(const Variant& V) {
  FBound = !V.IsEmpty();
  FNull = VarIsClear(V);
  // The type is settled by the first value that reveals one. Later values of another kind do not
  // change it until SetDataType, SetTyped or an assignment does.
  FDataType = TypeOfVariant(V, FDataType);
  FData = V;
}

void TVersoParam::SetTyped(TFieldType Type, const Variant& V) {
  // The type has to be in place before SetValue, which would otherwise derive one from the variant
  // or keep the previous one.
  FDataType = Type;
  SetValue(V);
}

// Type and bound flag stay as they are; only the value goes.
void TVersoParam::Clear() {
  FNull = true;
  FData = Unassigned();
}

std::string TVersoParam::AsString() const {
  if (IsNull()) return {};
  // Booleans are given as German words here; other values use the variant's own conversion.
  if (FData.VarType() == varBoolean) return FData.AsBoolean() ? "Wahr" : "Falsch";
  return FData.AsString();
}

std::vector<std::uint8_t> TVersoParam::AsBlob() const {
  if (IsNull()) return {};
  // Text is returned as its bytes, without a conversion or a terminating zero.
  if (FData.VarType() == varString) {
    const std::string text = FData.AsString();
    return {text.begin(), text.end()};
  }
  return FData.AsBytes();
}

// Decodes a little-endian value according to the type set beforehand; Buffer points at the value
// itself, past the null flag. The caller must supply as many bytes as the type takes, since no
// length is passed.
void TVersoParam::SetData(const std::uint8_t* Buffer) {
  switch (FDataType) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid:
      SetValue(Variant(ZeroTerminated(Buffer))); break;
    case ftMemo: SetAsMemo(ZeroTerminated(Buffer)); break;
    case ftSmallint: SetAsSmallInt(GetInt16LE(Buffer)); break;
    case ftInteger: case ftAutoInc: SetValue(Variant(int(GetInt32LE(Buffer)))); break;
    // The cast restores the unsigned range: the bytes FF FF are read as -1 and become 65535.
    case ftWord: SetAsWord(static_cast<std::uint16_t>(GetInt16LE(Buffer))); break;
    case ftBoolean: SetAsBoolean(static_cast<std::uint16_t>(GetInt16LE(Buffer)) != 0); break;
    case ftFloat: SetAsFloat(GetDoubleLE(Buffer)); break;
    // Currency is passed as a whole number of ten-thousandths: 12.34 becomes 123400. Rounding is
    // needed because the product of a binary fraction may fall just below the whole number, and
    // truncation would then lose one unit.
    case ftCurrency: SetAsCurrency(std::llround(GetDoubleLE(Buffer) * 10000.0)); break;
    case ftBCD: SetAsBCD(GetBcdCurrency(Buffer)); break;
    // The engine's day number is moved to the zero day of the date values: a stored number equal
    // to vZeroDateDayNumber gives 0.
    case ftDate: SetAsDate(static_cast<double>(GetInt32LE(Buffer)) - vZeroDateDayNumber); break;
    case ftTime: SetAsTime(GetInt32LE(Buffer) / static_cast<double>(vMSecsPerDay)); break;
    case ftDateTime:
      // The stored milliseconds are first divided into days, with the time of day as the fraction,
      // and only then shifted by the zero day, which is itself counted in days.
      SetAsDateTime(GetDoubleLE(Buffer) / static_cast<double>(vMSecsPerDay) - vZeroDateDayNumber);
      break;
    case ftBytes: case ftVarBytes: break;
    case ftLargeint: SetAsLargeInt(GetInt64LE(Buffer)); break;
    case ftUnknown: DatabaseErrorFmt(enginetext::SUnknownParamType, FName);
    default:
      if (IsBlobType(FDataType)) {
        const std::string bytes = ZeroTerminated(Buffer);
        SetAsBlob({bytes.begin(), bytes.end()});
        break;
      }
      DatabaseErrorFmt(enginetext::SUnsupportedParamType, FName);
  }
}

void TVersoParam::Assign(const TVersoParam& Source) {
  if (&Source == this) return;
  FDataType = Source.FDataType;
  FData = Source.FData;
  FNull = Source.FNull;
  FBound = Source.FBound;
  FName = Source.FName;
}

// The members are set directly because the parameter must count as bound even for a null field;
// SetValue would mark it unbound when given an empty variant.
void TVersoParam::AssignField(const TField& Source) {
  FName = Source.FieldName();
  FDataType = Source.DataType();
  FNull = Source.IsNull();
  FData = FNull ? Variant() : Source.Value();
  FBound = true;
}

void TVersoParam::AssignToField(TField& Destination) const {
  if (IsNull())
    Destination.SetValue(Variant());
  else
    Destination.SetValue(FData);
}

// The variant types are compared first, so an integer 1 and a floating-point 1.0 are different.
// Names must match exactly here, including case, unlike in FindParam.
bool TVersoParam::IsEqual(const TVersoParam& Other) const {
  return FData.VarType() == Other.FData.VarType() && FData == Other.FData &&
         FName == Other.FName && FDataType == Other.FDataType && IsNull() == Other.IsNull() &&
         FBound == Other.FBound;
}

TVersoParam* TVersoParams::Items(int Index) const {
  return static_cast<TVersoParam*>(GetItem(Index));
}

TVersoParam* TVersoParams::CreateParam(TFieldType FieldType, const std::string& Name) {
  auto* param = static_cast<TVersoParam*>(Insert(std::make_unique<TVersoParam>()));
  param->SetName(Name);
  param->SetDataType(FieldType);
  return param;
}

TVersoParam* TVersoParams::FindParam(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name(), Name)) return Items(i);
  return nullptr;
}

TVersoParam* TVersoParams::ParamByName(const std::string& Name) const {
  TVersoParam* param = FindParam(Name);
  if (!param) DatabaseErrorFmt(enginetext::SParamNotFound, Name);
  return param;
}

// A single name gives the bare value, several give a variant array in the order of the names:
// "A;B" yields the value of A at 0 and that of B at 1. An unknown name raises an error.
Variant TVersoParams::GetParamValue(const std::string& Names) const {
  const std::vector<std::string> names = SplitNames(Names);
  if (names.size() == 1) return ParamByName(names[0])->Value();
  std::vector<Variant> values;
  for (const std::string& name : names) values.push_back(ParamByName(name)->Value());
  return VarArrayOf(std::move(values));
}

// The counterpart of GetParamValue: with several names, Value must be an array with an element for
// each. Values are stored one by one, so when a later name is unknown, the earlier parameters
// already have their new values.
void TVersoParams::SetParamValue(const std::string& Names, const Variant& Value) {
  const std::vector<std::string> names = SplitNames(Names);
  if (names.size() == 1) return ParamByName(names[0])->SetValue(Value);
  for (std::size_t i = 0; i < names.size(); ++i)
    ParamByName(names[i])->SetValue(Value[static_cast<int>(i)]);
}

// Matches by name, not by position, and skips names this list does not have. Assign copies the
// type and the flags along with the value.
void TVersoParams::AssignValues(const TVersoParams& Other) {
  for (int i = 0; i < Other.Count(); ++i)
    if (TVersoParam* param = FindParam(Other.Items(i)->Name())) param->Assign(*Other.Items(i));
}

bool TVersoParams::IsEqual(const TVersoParams& Other) const {
  if (Count() != Other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (!Items(i)->IsEqual(*Other.Items(i))) return false;
  return true;
}

void TVersoParams::Update() {
  BeginUpdate();
  EndUpdate();
}

// Definitions and Record must belong together, as each value is found at its definition's Offset.
// With SetValues the list is rebuilt from nothing. Without it, Record is not read, and existing
// parameters are matched by position and keep their names, but lose their values when a type is
// set.
void TVersoParams::FillFromEngine(std::uint16_t ParamCount,
                                  const TVersoFieldDefinition* const* Definitions,
                                  const std::uint8_t* Record, bool SetValues) {
  if (SetValues) Clear();
  for (int i = 0; i < ParamCount; ++i) {
    const TVersoFieldDefinition& definition = *Definitions[i];
    TVersoParam* param = i < Count() ? Items(i) : CreateParam(ftUnknown, definition.FieldName);
    // Data type 0 leaves the parameter's type alone. A new parameter then stays ftUnknown, for
    // which SetData raises an error if a value is present.
    if (definition.DataType != 0)
      param->SetDataType(EngineTypeToFieldType(definition.DataType, definition.SubType));
    if (!SetValues) continue;
    const std::uint8_t* value = Record + definition.Offset;
    // The first byte of a value tells whether there is one: 0 means null, otherwise the data
    // begins at the next byte.
    if (value[0] == 0) {
      param->Clear();
    } else if (definition.DataType == 3) {
      // Values of data type 3 are not stored in the record itself: a 4-byte length follows the
      // flag, and the address of the data follows at offset 5. The explicit length keeps zero
      // bytes within the data, which SetData would stop at.
      const auto length = static_cast<std::size_t>(GetInt32LE(value + 1));
      const std::uint8_t* bytes = nullptr;
      // Copied bytewise because the address is not necessarily aligned at this offset. The data is
      // then copied into a string or vector, but the memory it points to must be valid during the
      // call.
      std::memcpy(&bytes, value + 5, sizeof bytes);
      if (definition.SubType == 22) {
        param->SetAsMemo(std::string(reinterpret_cast<const char*>(bytes), length));
      } else {
        param->SetAsBlob(std::vector<std::uint8_t>(bytes, bytes + length));
      }
    } else {
      param->SetData(value + 1);
    }
  }
}
