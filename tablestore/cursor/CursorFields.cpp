// Field values of record buffers: reading and writing single fields (with
// the string rules of the engine), the values a new record starts with,
// the validity checks of a record, auto-increment values, record IDs, the
// record hash, the expression fields and the copy of the current record
// that becomes a new one.
//
// A record buffer is RecordSize bytes: the 25-byte prefix (status, number
// word, RecordID, MD5 hash), then at each field's Offset one not-null byte
// and DataSize value bytes. The two pseudo fields 65535 (RecordID) and
// 65534 (record hash) live in the prefix and have no not-null byte.
//
// Stored forms of the values (little-endian): date a 32-bit day number
// (0001-01-01 = 1), time 32-bit milliseconds since midnight, timestamp a
// double of day number * 86400000 + milliseconds, boolean a 16-bit 0 or 1,
// BCD a 34-byte TBcd record, strings zero-terminated Windows-1252 text.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/BcdCurrency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/BaseServices.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/FieldConversion.h"
#include "tablestore/base/LocaleCompare.h"
#include "tablestore/base/TextForms.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprToken.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"

namespace {

// CharCase values of a field definition as the dataset layer hands them in.
constexpr std::uint8_t fcLowerCase = 1;
constexpr std::uint8_t fcUpperCase = 2;

constexpr std::int32_t MaxStoredValueSize = 34;  // the largest fixed-size value: a BCD
constexpr std::int32_t BlobHandleSize = 4;
constexpr std::int32_t MaxAutoIncValue = 2147483647;

using TValueBytes = std::array<std::uint8_t, MaxStoredValueSize>;

bool IsPseudoField(std::uint16_t FieldNum) {
  return FieldNum == VersoRecordIDFieldNum || FieldNum == VersoRecordHashFieldNum;
}

// The value after Last in a sequence that wraps from 2147483647 to 1.
std::int32_t NextInSequence(std::int32_t Last) { return Last == MaxAutoIncValue ? 1 : Last + 1; }

std::size_t BoundedTextLength(const std::uint8_t* Text, std::size_t Limit) {
  const void* end = std::memchr(Text, 0, Limit);
  return end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - Text) : Limit;
}

std::string StoredText(const TVersoFieldDefinition& Field, const std::uint8_t* Record) {
  const std::uint8_t* value = Record + Field.Offset + 1;
  return std::string(reinterpret_cast<const char*>(value),
                     BoundedTextLength(value, Field.DataSize));
}

[[noreturn]] void RaiseInvalidInteger(const std::string& Text) {
  throw EConvertError("'" + Text + "' is not a valid integer value");
}

std::int32_t IntegerInRange(const std::string& Text, std::int32_t Low, std::int32_t High) {
  const std::int64_t value = StrToInt64(Text);
  if (value < Low || value > High) RaiseInvalidInteger(Text);
  return static_cast<std::int32_t>(value);
}

double TimestampMSecs(TDateTime Value) { return TimeStampToMSecs(DateTimeToTimeStamp(Value)); }

// Date, time and timestamp texts, CURRENT_* in any letter case included.
void DateTimeTextToValue(std::uint8_t DataType, const std::string& Text, std::uint8_t* Value) {
  if (DataType == vdtDate) {
    const TDateTime date = SameText(Text, "CURRENT_DATE") ? Date() : AnsiStrToDate(Text);
    PutInt32LE(Value, EngineDateFromDateTime(date));
  } else if (DataType == vdtTime) {
    const TDateTime time = SameText(Text, "CURRENT_TIME") ? Time() : AnsiStrToTime(Text);
    PutInt32LE(Value, EngineTimeFromDateTime(time));
  } else if (SameText(Text, "CURRENT_TIMESTAMP")) {
    PutDoubleLE(Value, TimestampMSecs(Now()));
  } else if (SameText(Text, "CURRENT_DATE")) {
    PutDoubleLE(Value, TimestampMSecs(Date()));
  } else if (SameText(Text, "CURRENT_TIME")) {
    // The time of day on the platform's zero date, 1899-12-30.
    PutDoubleLE(Value, TimestampMSecs(Time()));
  } else {
    PutDoubleLE(Value, TimestampMSecs(AnsiStrToDateTime(Text)));
  }
}

void BcdTextToValue(const std::string& Text, std::uint8_t Decimals, std::uint8_t* Value) {
  TBcd bcd;
  if (!CurrencyToBcd(Decimals, bcd, AnsiStrToCurrency(Text))) throw EConvertError("BCD overflow");
  WriteBcd(Value, bcd);
}

// The stored value of a default or limit text of a field that is neither a
// string, a BLOB nor a bytes field. Raises the converter's EConvertError.
void TextToFieldValue(const TVersoFieldDefinition& Field, const std::string& Text,
                      std::uint8_t* Value) {
  switch (Field.DataType) {
    case vdtDate:
    case vdtTime:
    case vdtTimestamp:
      DateTimeTextToValue(Field.DataType, Text, Value);
      break;
    case vdtBoolean:
      PutWordLE(Value, AnsiStrToBoolean(Text) ? 1 : 0);
      break;
    case vdtSmallInt:
      PutInt16LE(Value, static_cast<std::int16_t>(IntegerInRange(Text, -32768, 32767)));
      break;
    case vdtWord:
      PutWordLE(Value, static_cast<std::uint16_t>(IntegerInRange(Text, 0, 65535)));
      break;
    case vdtInteger:
      PutInt32LE(Value, StrToInt(Text));
      break;
    case vdtLargeInt:
      PutInt64LE(Value, StrToInt64(Text));
      break;
    case vdtFloat:
      PutDoubleLE(Value, AnsiStrToFloat(Text));
      break;
    case vdtBcd:
      BcdTextToValue(Text, Field.DataDecimals, Value);
      break;
    default:
      break;
  }
}

// Types whose texts are converted; bytes and variable bytes take a text at
// creation but have no conversion of it, and BLOBs take none.
bool ConvertsValueText(std::uint8_t DataType) {
  return DataType != vdtBlob && DataType != vdtBytes && DataType != vdtVarBytes;
}

std::string StringValueText(const std::string& Text) {
  return SameText(Text, "CURRENT_GUID") ? NewGUIDString() : Text;
}

template <typename T>
int CompareValues(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

std::int64_t BcdCurrency(const std::uint8_t* Value) { return BcdToCurrency(ReadBcd(Value)); }

// Orders a stored value against a stored limit of the same field type.
int CompareStoredValues(std::uint8_t DataType, const std::uint8_t* A, const std::uint8_t* B) {
  switch (DataType) {
    case vdtDate:
    case vdtTime:
    case vdtInteger:
      return CompareValues(GetInt32LE(A), GetInt32LE(B));
    case vdtTimestamp:
    case vdtFloat:
      return CompareValues(GetDoubleLE(A), GetDoubleLE(B));
    case vdtBoolean:
      return CompareValues(NormalizeBooleanWord(GetWordLE(A)), NormalizeBooleanWord(GetWordLE(B)));
    case vdtSmallInt:
      return CompareValues(GetInt16LE(A), GetInt16LE(B));
    case vdtWord:
      return CompareValues(GetWordLE(A), GetWordLE(B));
    case vdtLargeInt:
      return CompareValues(GetInt64LE(A), GetInt64LE(B));
    case vdtBcd:
      return CompareValues(BcdCurrency(A), BcdCurrency(B));
    default:
      return 0;
  }
}

// Guards the expression calculation of a cursor against running again
// inside itself (a field write from within the calculation).
thread_local const TVersoCursor* CalculatingCursor = nullptr;

class TCalculationGuard {
public:
  explicit TCalculationGuard(const TVersoCursor* Cursor) : FPrevious(CalculatingCursor) {
    CalculatingCursor = Cursor;
  }
  ~TCalculationGuard() { CalculatingCursor = FPrevious; }
  TCalculationGuard(const TCalculationGuard&) = delete;
  TCalculationGuard& operator=(const TCalculationGuard&) = delete;

private:
  const TVersoCursor* FPrevious;
};

// A field's value as the evaluator reads it: strings as their text with a
// terminating zero, a BLOB as its whole value (BlobValue; a memo with a
// terminating zero), every other type as its raw bytes.
void ReadFieldIntoToken(const TVersoFieldDefinition& Field, const std::uint8_t* Record,
                        const std::vector<std::uint8_t>& BlobValue, TVersoExprToken& Token) {
  const bool isNull = Record[Field.Offset] == 0;
  if (Field.DataType == vdtString) {
    const std::string text = StoredText(Field, Record);
    Token.SetDataSize(static_cast<std::int32_t>(text.size()) + 1);
    Token.ClearValue();
    std::memcpy(Token.Value(), text.data(), text.size());
  } else if (Field.DataType == vdtBlob) {
    const auto size = static_cast<std::int32_t>(BlobValue.size());
    Token.SetDataSize(Field.SubType == vstMemo ? size + 1 : size);
    Token.ClearValue();
    if (size > 0) std::memcpy(Token.Value(), BlobValue.data(), BlobValue.size());
  } else {
    Token.SetDataSize(Field.DataSize);
    Token.ClearValue();
    std::memcpy(Token.Value(), Record + Field.Offset + 1, Field.DataSize);
  }
  Token.SetIsNull(isNull);
}

// The evaluated result in the field's stored form; false when it has none
// (null, a BLOB field, or a value that does not convert to the field's type).
bool ResultToFieldValue(const TVersoFieldDefinition& Field, TVersoExprToken& Result,
                        std::vector<std::uint8_t>& Value) {
  if (Result.IsNull() || Field.DataType == vdtBlob) return false;
  const std::size_t size =
      std::max<std::size_t>(Field.DataSize, static_cast<std::size_t>(Result.DataSize()));
  Value.assign(size + 1, 0);
  if (Field.DataType == vdtString || Result.DataType() == Field.DataType) {
    std::memcpy(Value.data(), Result.Value(),
                std::min<std::size_t>(Field.DataSize, static_cast<std::size_t>(Result.DataSize())));
    return true;
  }
  std::memcpy(Value.data(), Result.Value(), static_cast<std::size_t>(Result.DataSize()));
  return ConvertFieldValue(Result.DataType(), static_cast<std::uint16_t>(Result.DataSize()),
                           Result.DataDecimals(), Field.DataType, Field.DataSize,
                           Field.DataDecimals, Value.data(), Value.size());
}

}  // namespace

// --- Field definitions of the record path --------------------------------------------------------

namespace {

[[noreturn]] void RaiseFieldError(const TVersoCursor& Cursor, std::uint16_t Code,
                                  const std::string& FieldName) {
  Cursor.DatabaseManager()->EngineManager().RaiseError(Code, {}, {}, Cursor.ProperDatabaseName(),
                                                       Cursor.ProperTableName(), FieldName);
}

// The table behind an open cursor; a closed cursor has none (11010).
TVersoTableManager& OpenTable(const TVersoCursor& Cursor) {
  if (!Cursor.TableManager()) Cursor.RaiseError(VERSO_OSENOENT);
  return *Cursor.TableManager();
}

// The definition behind a field number of the cursor's numbering: the pseudo
// fields from the data file, otherwise by position, or by field number while
// the structure is being altered.
TVersoFieldDefinition* MappedField(const TVersoCursor& Cursor, std::uint16_t FieldNum) {
  if (IsPseudoField(FieldNum)) return OpenTable(Cursor).GetFieldDefinitionByNumber(FieldNum);
  if (!Cursor.AlteringStructure) return Cursor.FieldDefinition(FieldNum);
  for (std::int32_t i = 1; i <= Cursor.FieldCount(); ++i) {
    TVersoFieldDefinition* field = Cursor.FieldDefinition(i);
    if (field->FieldNum == FieldNum) return field;
  }
  return nullptr;
}

TVersoFieldDefinition* PhysicalField(const TVersoCursor& Cursor, std::uint16_t FieldNum) {
  TVersoTableManager& table = OpenTable(Cursor);
  return IsPseudoField(FieldNum) ? table.GetFieldDefinitionByNumber(FieldNum)
                                 : table.GetFieldDefinitionByPos(FieldNum);
}

TVersoFieldDefinition& RequireField(const TVersoCursor& Cursor, TVersoFieldDefinition* Field,
                                    std::uint16_t FieldNum) {
  if (!Field) RaiseFieldError(Cursor, VERSO_OUTOFRANGE, IntToStr(FieldNum));
  return *Field;
}

void ReadFieldValue(std::uint16_t FieldNum, const TVersoFieldDefinition& Field,
                    const std::uint8_t* Record, std::uint8_t* FieldBuffer, bool& IsBlank) {
  if (IsPseudoField(FieldNum)) {
    IsBlank = false;
    if (FieldBuffer) std::memcpy(FieldBuffer, Record + Field.Offset, Field.DataSize);
    return;
  }
  IsBlank = Record[Field.Offset] == 0;
  if (!FieldBuffer) return;
  const std::size_t size = Field.DataType == vdtBlob ? BlobHandleSize : Field.DataSize;
  std::memcpy(FieldBuffer, Record + Field.Offset + 1, size);
}

}  // namespace

// --- Field read and write ------------------------------------------------------------------------

void TCursorRecords::GetField(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                              std::uint8_t* FieldBuffer, bool& IsBlank) {
  ReadFieldValue(FieldNum, RequireField(Self(), MappedField(Self(), FieldNum), FieldNum),
                 RecordBuffer, FieldBuffer, IsBlank);
}

void TCursorRecords::GetPhysicalField(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                                      std::uint8_t* FieldBuffer, bool& IsBlank) {
  ReadFieldValue(FieldNum, RequireField(Self(), PhysicalField(Self(), FieldNum), FieldNum),
                 RecordBuffer, FieldBuffer, IsBlank);
}

namespace {

// Copies a zero-terminated text into the field: cut to DataSize - 1
// characters, trailing blanks removed unless kept, case converted; an empty
// text is null.
void PutStringValue(const TVersoFieldDefinition& Field, std::uint32_t LocaleID, bool KeepBlanks,
                    std::uint8_t* Record, const std::uint8_t* Text) {
  std::uint8_t* value = Record + Field.Offset + 1;
  const std::size_t room = Field.DataSize > 0 ? Field.DataSize - 1u : 0u;
  std::size_t length = BoundedTextLength(Text, room);
  std::memmove(value, Text, length);
  if (!KeepBlanks)
    while (length > 0 && value[length - 1] == ' ') --length;
  std::memset(value + length, 0, Field.DataSize - length);
  char* chars = reinterpret_cast<char*>(value);
  if (Field.CharCase == fcUpperCase) LocaleUpperCase(LocaleID, chars);
  if (Field.CharCase == fcLowerCase) LocaleLowerCase(LocaleID, chars);
  Record[Field.Offset] = value[0] != 0 ? 1 : 0;
}

// A BLOB field holds the 4-byte block number or, while its value is open,
// the negated handle of its BLOB buffer; only an open handle decides the
// not-null byte (an empty BLOB is null).
void PutBlobValue(const TVersoFieldDefinition& Field, std::uint8_t* Record,
                  const std::uint8_t* Handle, bool BlobEmpty) {
  std::memmove(Record + Field.Offset + 1, Handle, BlobHandleSize);
  if (GetInt32LE(Handle) < 0) Record[Field.Offset] = BlobEmpty ? 0 : 1;
}

void PutFixedValue(const TVersoFieldDefinition& Field, std::uint8_t* Record,
                   const std::uint8_t* FieldBuffer) {
  std::uint8_t* value = Record + Field.Offset + 1;
  std::memmove(value, FieldBuffer, Field.DataSize);
  if (Field.DataType == vdtBoolean) PutWordLE(value, NormalizeBooleanWord(GetWordLE(value)));
  Record[Field.Offset] = 1;
}

void PutNullValue(const TVersoFieldDefinition& Field, std::uint8_t* Record) {
  if (Field.DataType != vdtBlob) std::memset(Record + Field.Offset + 1, 0, Field.DataSize);
  Record[Field.Offset] = 0;
}

// FieldBuffer nullptr writes null.
void PutFieldValue(const TVersoFieldDefinition& Field, std::uint32_t LocaleID,
                   bool SuppressFieldTrimming, std::uint8_t* Record,
                   const std::uint8_t* FieldBuffer, bool BlobEmpty) {
  if (!FieldBuffer)
    PutNullValue(Field, Record);
  else if (Field.DataType == vdtString)
    PutStringValue(Field, LocaleID, Field.SubType == vstFixedChar || SuppressFieldTrimming, Record,
                   FieldBuffer);
  else if (Field.DataType == vdtBlob)
    PutBlobValue(Field, Record, FieldBuffer, BlobEmpty);
  else
    PutFixedValue(Field, Record, FieldBuffer);
}

}  // namespace

void TCursorRecords::PutField(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                              const std::uint8_t* FieldBuffer, bool WriteToExpressions,
                              bool BlobEmpty) {
  if (IsPseudoField(FieldNum)) return;
  const TVersoFieldDefinition& field =
      RequireField(Self(), MappedField(Self(), FieldNum), FieldNum);
  if (field.ExpressionField && !WriteToExpressions) return;
  PutFieldValue(field, FLocaleID, SuppressFieldTrimming, RecordBuffer, FieldBuffer, BlobEmpty);
  if (!field.ExpressionField) CalculateExpressionFields(RecordBuffer);
}

void TCursorRecords::PutPhysicalField(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                      const std::uint8_t* FieldBuffer, bool BlobEmpty) {
  if (IsPseudoField(FieldNum)) return;
  PutFieldValue(RequireField(Self(), PhysicalField(Self(), FieldNum), FieldNum), FLocaleID,
                SuppressFieldTrimming, RecordBuffer, FieldBuffer, BlobEmpty);
  CalculateExpressionFields(RecordBuffer);
}

// --- Expression fields ---------------------------------------------------------------------------

void TCursorRecords::CalculateExpressionFields(std::uint8_t* RecordBuffer) {
  if (!FFields.HasExpressionFields() || CalculatingCursor == &Self()) return;
  TCalculationGuard guard(&Self());
  const TVersoFieldValueEvent readField = [this](void* Record, TVersoExprToken& Token) {
    const TVersoFieldDefinition* field = FieldDefinition(Token.FieldNumber());
    if (!field) RaiseFieldError(Self(), VERSO_OUTOFRANGE, Token.FieldName());
    const auto* record = static_cast<const std::uint8_t*>(Record);
    ReadFieldIntoToken(*field, record, ReadBlobValue(*field, record), Token);
    Token.SetDataSource(this);
  };
  std::vector<std::uint8_t> value;
  for (std::int32_t i = 1; i <= FieldCount(); ++i) {
    const TVersoFieldDefinition& field = *FieldDefinition(i);
    if (!field.ExpressionTokens) continue;
    EvaluateFunction(field.ExpressionTokens, RecordBuffer, FLocaleID, readField);
    const bool hasValue = ResultToFieldValue(field, *field.ExpressionTokens, value);
    PutField(static_cast<std::uint16_t>(i), RecordBuffer, hasValue ? value.data() : nullptr, true);
  }
}

// Filters name the table's own fields, whatever the mapping.
void TCursorFilters::GetFilterFieldValue(void* RecordBuffer, TVersoExprToken& FieldToken) {
  const TVersoFieldDefinition* field =
      GetPhysicalFieldDefinitionByNumber(FieldToken.FieldNumber());
  if (!field) RaiseFieldError(Self(), VERSO_OUTOFRANGE, FieldToken.FieldName());
  const auto* record = static_cast<const std::uint8_t*>(RecordBuffer);
  ReadFieldIntoToken(*field, record, Self().ReadBlobValue(*field, record), FieldToken);
  FieldToken.SetDataSource(this);
}

// --- New records ---------------------------------------------------------------------------------

void TCursorRecords::ClearRecord(std::uint8_t* RecordBuffer) {
  std::memset(RecordBuffer, 0, FRecordSize);
}

// Bytes and variable-bytes fields with a default text start null: their
// texts have no conversion, and a value made of the text's characters or of
// zero bytes would claim a value nobody gave.
void TCursorRecords::InitRecord(std::uint8_t* RecordBuffer) {
  ClearRecord(RecordBuffer);
  if (!FFields.HasDefaultValues()) return;
  const std::int32_t count = OpenTable(Self()).GetFieldCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    const TVersoFieldDefinition& field = *FTableManager->GetFieldDefinitionByPos(i);
    if (field.Default.empty() || !ConvertsValueText(field.DataType)) continue;
    const auto fieldNum = static_cast<std::uint16_t>(i);
    if (field.DataType == vdtString) {
      const std::string text = StringValueText(field.Default);
      PutPhysicalField(fieldNum, RecordBuffer, reinterpret_cast<const std::uint8_t*>(text.c_str()));
      continue;
    }
    TValueBytes value{};
    TextToFieldValue(field, field.Default, value.data());
    PutPhysicalField(fieldNum, RecordBuffer, value.data());
  }
}

// --- Validity ------------------------------------------------------------------------------------

namespace {

// -1, 0 or 1 as the field's value lies below, at or above the limit text
// (a null string field counts as the empty text). Bytes fields are never
// compared.
int CompareWithLimit(const TVersoFieldDefinition& Field, std::uint32_t LocaleID,
                     const std::uint8_t* Record, const std::string& Limit) {
  if (Field.DataType == vdtString) {
    const std::string limit = StringValueText(Limit);
    const std::string text = Record[Field.Offset] != 0 ? StoredText(Field, Record) : std::string();
    return LocaleCompareStr(LocaleID, text, limit, 0, TVersoCase::Sensitive);
  }
  if (!ConvertsValueText(Field.DataType)) return 0;
  TValueBytes limit{};
  TextToFieldValue(Field, Limit, limit.data());
  return CompareStoredValues(Field.DataType, Record + Field.Offset + 1, limit.data());
}

}  // namespace

void TCursorRecords::CheckRecordValidity(const std::uint8_t* RecordBuffer) {
  const std::int32_t count = OpenTable(Self()).GetFieldCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    const TVersoFieldDefinition& field = *FTableManager->GetFieldDefinitionByPos(i);
    if (!field.Required && field.Minimum.empty() && field.Maximum.empty()) continue;
    const bool isNull = RecordBuffer[field.Offset] == 0;
    if (field.Required && isNull) RaiseFieldError(Self(), VERSO_REQDERR, field.FieldName);
    if (isNull && field.DataType != vdtString) continue;
    if (!field.Minimum.empty() &&
        CompareWithLimit(field, FLocaleID, RecordBuffer, field.Minimum) < 0)
      RaiseFieldError(Self(), VERSO_MINVALERR, field.FieldName);
    if (!field.Maximum.empty() &&
        CompareWithLimit(field, FLocaleID, RecordBuffer, field.Maximum) > 0)
      RaiseFieldError(Self(), VERSO_MAXVALERR, field.FieldName);
  }
}

// --- Auto-increment values and record IDs --------------------------------------------------------

void TCursorRecords::SetAutoIncFields(std::uint8_t* RecordBuffer, bool Increment) {
  const std::int32_t count = OpenTable(Self()).GetFieldCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    const TVersoFieldDefinition& field = *FTableManager->GetFieldDefinitionByPos(i);
    if (!IsAutoIncField(field)) continue;
    std::uint8_t* value = RecordBuffer + field.Offset + 1;
    const std::int32_t last = FTableManager->GetLastAutoIncID();
    if (!Increment) {
      if (RecordBuffer[field.Offset] != 0) continue;  // a value given by the caller stays
      std::uint8_t next[4];
      PutInt32LE(next, NextInSequence(last));
      PutPhysicalField(static_cast<std::uint16_t>(i), RecordBuffer, next);
      continue;
    }
    // After the wrap the field's value, whatever it is, starts the count anew.
    const std::int32_t given = GetInt32LE(value);
    const std::int32_t counted = last == MaxAutoIncValue ? given : std::max(last, given);
    FTableManager->SetLastAutoIncID(counted);
    SessionManager()->LastAutoIncValue = counted;
  }
}

void TCursorTableWork::NoteCounters(const std::uint8_t* Record, TCounterCatchUp& Counters) {
  Counters.RecordIDs.push_back(GetRecordID(Record));
  if (!FFields.HasAutoIncFields()) return;
  const std::int32_t count = FTableManager->GetFieldCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    const TVersoFieldDefinition& field = *FTableManager->GetFieldDefinitionByPos(i);
    if (IsAutoIncField(field) && Record[field.Offset] != 0)
      Counters.MaxAutoInc = std::max(Counters.MaxAutoInc, GetInt32LE(Record + field.Offset + 1));
  }
}

// Record IDs wrap, so only the run of IDs straight after the counter counts
// as taken; auto-increment values count as the appends count them.
void TCursorTableWork::CatchUpCounters(TCounterCatchUp& Counters) {
  TVersoDataFile& data = FTableManager->Data();
  std::vector<std::int32_t>& ids = Counters.RecordIDs;
  std::sort(ids.begin(), ids.end());
  std::int32_t lastID = data.GetLastRecordID();
  for (std::size_t steps = 0;
       steps < ids.size() && std::binary_search(ids.begin(), ids.end(), NextInSequence(lastID));
       ++steps)
    lastID = NextInSequence(lastID);
  data.SetLastRecordID(lastID);
  const std::int32_t lastAutoInc = data.GetLastAutoIncID();
  if (lastAutoInc != MaxAutoIncValue && Counters.MaxAutoInc > lastAutoInc)
    data.SetLastAutoIncID(Counters.MaxAutoInc);
}

void TCursorRecords::SetRecordID(std::uint8_t* RecordBuffer, bool Increment) {
  const std::int32_t last = OpenTable(Self()).GetLastRecordID();
  if (!Increment) {
    if (!SuppressRecordIDs) ::PutRecordID(RecordBuffer, NextInSequence(last));
    return;
  }
  const std::int32_t id = ::GetRecordID(RecordBuffer);
  // After 2147483647 the IDs start again at 1; taking the larger value there
  // would hand out 1 to every later record.
  const bool wrapped = last == MaxAutoIncValue && id == NextInSequence(last);
  FTableManager->Data().SetLastRecordID(wrapped ? id : std::max(last, id));
}

// --- Record hash ---------------------------------------------------------------------------------

TMD5Digest TCursorRecords::CalcRecordHash(const std::uint8_t* RecordBuffer) {
  static const std::vector<TVersoFieldDefinition> NoFields;
  const std::int32_t size = OpenTable(Self()).GetRecordSize();
  if (!FTableManager->HasBlobFields() && !ResultSet)
    return CalculateRecordHash(RecordBuffer, size, NoFields, false);
  // BLOB contents and hidden fields never enter the hash: only the other
  // fields' bytes, on a zeroed copy.
  std::uint8_t* copy = FHashRecord->Data();
  std::memset(copy, 0, static_cast<std::size_t>(FHashRecord->Size()));
  const std::int32_t count = FTableManager->GetFieldCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    const TVersoFieldDefinition& field = *FTableManager->GetFieldDefinitionByPos(i);
    if (field.DataType == vdtBlob || field.Hidden) continue;
    if (field.Offset + 1 + field.DataSize > size) continue;
    std::memcpy(copy + field.Offset, RecordBuffer + field.Offset, field.DataSize + 1u);
  }
  return CalculateRecordHash(copy, size, NoFields, false);
}

// --- Copy of the current record ------------------------------------------------------------------

std::uint16_t TCursorRecords::CloneCurrentRecord(std::uint8_t* RecordBuffer) {
  BeginReadAccess();
  {
    const TScopeExit endRead([this] { EndReadAccess(); },
                             "TVersoCursor::CloneCurrentRecord");
    RefreshCurrentRecord();
    VerifyCurrentRecord(0);
  }
  if (FIsBOF || FIsEOF) {
    if (RecordBuffer) ClearRecord(RecordBuffer);
    return VERSO_NOCURRREC;
  }
  if (!RecordBuffer) return 0;
  ClearRecord(RecordBuffer);
  const std::uint8_t* source = FCurrentRecord->Data();
  std::vector<std::uint8_t> value;
  for (std::int32_t i = 1; i <= FieldCount(); ++i) {
    const TVersoFieldDefinition& field = *FieldDefinition(i);
    // Auto-increment fields stay null so that the append assigns new values.
    if (IsAutoIncField(field) || field.ExpressionField) continue;
    if (source[field.Offset] == 0) continue;
    if (field.DataType == vdtBlob) {
      CopyBlobValue(static_cast<std::uint16_t>(i), field, source, RecordBuffer);
      continue;
    }
    value.assign(field.DataSize + 1u, 0);
    std::memcpy(value.data(), source + field.Offset + 1, field.DataSize);
    PutField(static_cast<std::uint16_t>(i), RecordBuffer, value.data());
  }
  return 0;
}

// The copy gets a value of its own in a new buffer of the engine, written
// into a chain of its own when the copy is appended; the source's chain is
// only read.
void TCursorRecords::CopyBlobValue(std::uint16_t FieldNum, const TVersoFieldDefinition& Field,
                                   const std::uint8_t* Source, std::uint8_t* Target) {
  const std::vector<std::uint8_t> value = ReadBlobValue(Field, Source);
  OpenBlob(FieldNum, Target, BlobOpenReadWrite, true);
  PutBlob(FieldNum, Target, false, static_cast<std::int32_t>(value.size()), value.data(), 0);
}

// --- Sizes ---------------------------------------------------------------------------------------

std::int32_t TCursorRecords::GetPhysicalRecordSize() const {
  return FTableManager ? FTableManager->GetRecordSize() : 0;
}

std::int32_t TCursorRecords::GetPhysicalFieldCount() const {
  return FTableManager ? FTableManager->GetFieldCount() : 0;
}

std::int32_t TCursorRecords::GetBlobFieldCount() const {
  return FTableManager ? FTableManager->GetBlobFieldCount() : 0;
}

const std::uint8_t* TCursorRecords::GetCurrentRecordBuffer() const {
  return FCurrentRecord ? FCurrentRecord->Data() : nullptr;
}
