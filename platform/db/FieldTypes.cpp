// The field type classes: conversions between each native value and the
// As... forms, ranges and texts.
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/BcdCurrency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

// Never returns, so a caller can use its parsed value right after the failure test. The message
// takes the rejected text first and the field's display name second.
[[noreturn]] void ValueError(const char* message, const std::string& value, const TField* field) {
  DatabaseError(Format(message, {value, field->DisplayName()}));
}

// A text the way the platform's float parsing reads it, or false.
bool TextToFloat(const std::string& text, double& value) { return TryStrToFloat(Trim(text), value); }

}  // namespace

// ---- String ----------------------------------------------------------------

std::string TStringField::AsString() const {
  // GetData fills a buffer of DataSize bytes, and the result ends at the first zero byte, so the
  // padding written by SetAsString does not come back.
  std::string buffer(static_cast<std::size_t>(DataSize()), '\0');
  if (!GetData(buffer.data())) return "";
  return std::string(buffer.c_str());
}

void TStringField::SetAsString(const std::string& value) {
  // Text longer than Size is cut without an error: with Size 5, "Amsterdam" is stored as "Amste".
  // The resize then pads with zeros, so that SetData gets a full DataSize bytes.
  std::string buffer = value.substr(0, static_cast<std::size_t>(Size()));
  buffer.resize(static_cast<std::size_t>(DataSize()), '\0');
  SetData(buffer.data());
}

int TStringField::AsInteger() const { return StrToInt(AsString()); }
std::int64_t TStringField::AsLargeInt() const { return StrToInt64(AsString()); }
void TStringField::SetAsInteger(int value) { SetAsString(IntToStr(value)); }
double TStringField::AsFloat() const { return StrToFloat(AsString()); }
void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }
std::int64_t TStringField::AsCurrency() const { return Variant(AsString()).AsCurrency(); }
double TStringField::AsDateTime() const { return StrToDateTime(AsString()); }
void TStringField::SetAsDateTime(double value) { SetAsString(DateTimeToStr(value)); }

bool TStringField::AsBoolean() const {
  // Only the first character counts, so "yes" and "Total" are true, while "1", "false" and an
  // empty or null value are false.
  const std::string s = AsString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }

Variant TStringField::AsVariant() const { return IsNull() ? Null() : Variant(AsString()); }

void TStringField::SetAsVariant(const Variant& value) {
  if (VarIsClear(value))
    Clear();
  else
    SetAsString(value.AsString());
}

// ---- Numeric formats ----------------------------------------------------------

const std::string& TNumericField::FormatFor(bool displayText) const {
  // Editing falls back to DisplayFormat when EditFormat is empty, but display does not fall back
  // to EditFormat: with only EditFormat set, the display text is unformatted.
  return (displayText || EditFormat.empty()) ? DisplayFormat : EditFormat;
}

void TNumericField::SetIntegerText(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  // Parsing in 64 bits leaves the range test to SetAsLargeInt: "70000" for a SmallInt field parses
  // here and is refused there, with the field's limits in the message.
  std::int64_t v = 0;
  if (!TryStrToInt64(value, v)) ValueError(dbtext::SInvalidIntegerValue, value, this);
  SetAsLargeInt(v);
}

void TNumericField::SetIntegerVariant(const Variant& value) {
  if (VarIsClear(value))
    Clear();
  else
    SetAsLargeInt(value.AsInt64());
}

void TNumericField::IntegerText(std::string& text, bool displayText, std::int64_t value) const {
  if (IsNull()) {
    text.clear();
    return;
  }
  const std::string& format = FormatFor(displayText);
  text = format.empty() ? IntToStr(value) : FormatFloat(format, static_cast<double>(value));
}

// ---- Integer, SmallInt, Word, AutoInc ---------------------------------------

TIntegerField::TIntegerField(TComponent* owner, TFieldType type) : TNumericField(owner, type) {
  // The limits follow the storage type, and CheckRange compares new values with them; types other
  // than SmallInt and Word get the full 32-bit range.
  switch (type) {
    case ftSmallint: MinValue = -32768; MaxValue = 32767; break;
    case ftWord: MinValue = 0; MaxValue = 65535; break;
    default: MinValue = std::numeric_limits<int>::min(); MaxValue = std::numeric_limits<int>::max();
  }
}

int TIntegerField::DataSize() const { return (DataType() == ftSmallint || DataType() == ftWord) ? 2 : 4; }

int TIntegerField::AsInteger() const {
  // The variable must have the stored width, and its sign decides the meaning: two bytes with all
  // bits set are 65535 in a Word field and -1 in a SmallInt field. Without data the result is 0.
  switch (DataType()) {
    case ftSmallint: {
      std::int16_t v = 0;
      return GetData(&v) ? v : 0;
    }
    case ftWord: {
      std::uint16_t v = 0;
      return GetData(&v) ? v : 0;
    }
    default: {
      std::int32_t v = 0;
      return GetData(&v) ? v : 0;
    }
  }
}

void TIntegerField::CheckRange(std::int64_t value) const {
  if (value < MinValue || value > MaxValue) RangeError(IntToStr(value), IntToStr(MinValue), IntToStr(MaxValue));
}

void TIntegerField::SetAsInteger(int value) {
  CheckRange(value);
  if (DataSize() == 2) {
    // For a Word field the cast keeps the low 16 bits: 40000 becomes -25536 here, and AsInteger
    // reads the same bits back as 40000 through its unsigned variable.
    const std::int16_t v = static_cast<std::int16_t>(value);
    SetData(&v);
  } else {
    const std::int32_t v = value;
    SetData(&v);
  }
}

void TIntegerField::SetAsLargeInt(std::int64_t value) {
  // Checked before the narrowing cast: 4294967297 would turn into 1 as an int and pass the check
  // in SetAsInteger.
  CheckRange(value);
  SetAsInteger(static_cast<int>(value));
}

void TIntegerField::SetAsFloat(double value) {
  // Not-a-number, infinities and magnitudes above 9e18 are refused before Round, whose result has
  // to fit in 64 bits. The field's own, narrower limits are tested after rounding.
  if (!std::isfinite(value) || std::fabs(value) > 9e18) RangeError(FloatToStr(value), IntToStr(MinValue), IntToStr(MaxValue));
  SetAsLargeInt(Round(value));
}

std::string TIntegerField::AsString() const { return IsNull() ? "" : IntToStr(AsInteger()); }

void TIntegerField::SetAsString(const std::string& value) { SetIntegerText(value); }

Variant TIntegerField::AsVariant() const { return IsNull() ? Null() : Variant(AsInteger()); }

void TIntegerField::SetAsVariant(const Variant& value) { SetIntegerVariant(value); }

void TIntegerField::GetText(std::string& text, bool displayText) const {
  IntegerText(text, displayText, IsNull() ? 0 : AsInteger());
}

// ---- LargeInt ----------------------------------------------------------------

std::int64_t TLargeintField::AsLargeInt() const {
  std::int64_t v = 0;
  return GetData(&v) ? v : 0;
}

void TLargeintField::SetAsLargeInt(std::int64_t value) { SetData(&value); }

// The stored value can exceed an int, so it is tested before the cast: 3000000000 raises
// SFieldOutOfRange instead of turning negative.
int TLargeintField::AsInteger() const {
  const std::int64_t v = AsLargeInt();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    DatabaseErrorFmt(dbtext::SFieldOutOfRange, DisplayName());
  return static_cast<int>(v);
}

void TLargeintField::SetAsFloat(double value) {
  std::int64_t v = 0;
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) DatabaseErrorFmt(dbtext::SFieldOutOfRange, DisplayName());
  v = Round(value);
  SetAsLargeInt(v);
}

std::string TLargeintField::AsString() const { return IsNull() ? "" : IntToStr(AsLargeInt()); }

void TLargeintField::SetAsString(const std::string& value) { SetIntegerText(value); }

Variant TLargeintField::AsVariant() const { return IsNull() ? Null() : Variant(AsLargeInt()); }

void TLargeintField::SetAsVariant(const Variant& value) { SetIntegerVariant(value); }

void TLargeintField::GetText(std::string& text, bool displayText) const {
  IntegerText(text, displayText, IsNull() ? 0 : AsLargeInt());
}

// ---- Float and Currency ----------------------------------------------------------

TFloatField::TFloatField(TComponent* owner, TFieldType type) : TNumericField(owner, type) {}

double TFloatField::AsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloat(double value) {
  // Limits of 0 and 0 mean no limits. Once either is nonzero both apply, so 0 and 100 refuse -1 as
  // well as 101.
  if ((MinValue != 0 || MaxValue != 0) && (value < MinValue || value > MaxValue))
    RangeError(FloatToStr(value), FloatToStr(MinValue), FloatToStr(MaxValue));
  SetData(&value);
}

int TFloatField::AsInteger() const { return Variant(AsFloat()).AsInteger(); }
std::int64_t TFloatField::AsLargeInt() const { return Variant(AsFloat()).AsInt64(); }
std::string TFloatField::AsString() const { return IsNull() ? "" : FloatToStr(AsFloat()); }

void TFloatField::SetAsString(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  double v = 0;
  if (!TextToFloat(value, v)) ValueError(dbtext::SInvalidFloatValue, value, this);
  SetAsFloat(v);
}

Variant TFloatField::AsVariant() const { return IsNull() ? Null() : Variant(AsFloat()); }

void TFloatField::SetAsVariant(const Variant& value) {
  if (VarIsClear(value))
    Clear();
  else
    SetAsFloat(value.AsDouble());
}

void TFloatField::GetText(std::string& text, bool displayText) const {
  if (IsNull()) {
    text.clear();
    return;
  }
  // A format string wins over FCurrency. Without one, a currency field uses ffCurrency for display
  // but ffFixed for editing, which adds no currency symbol; other fields use ffGeneral with
  // Precision digits.
  const std::string& format = FormatFor(displayText);
  if (!format.empty())
    text = FormatFloat(format, AsFloat());
  else if (FCurrency)
    text = FloatToStrF(AsFloat(), displayText ? ffCurrency : ffFixed, Precision, FormatSettings.CurrencyDecimals);
  else
    text = FloatToStrF(AsFloat(), ffGeneral, Precision, 0);
}

// ---- BCD ---------------------------------------------------------------------

std::int64_t TBCDField::AsCurrency() const {
  // The amount is a whole number of ten-thousandths: 12.34 is held as 123400. Without data the
  // result is 0.
  std::int64_t v = 0;
  return GetData(&v, false) ? v : 0;
}

void TBCDField::SetAsCurrency(std::int64_t value) {
  // The limits are in ten-thousandths too, so a maximum of 100 is a MaxValue of 1000000; 0 and 0
  // together mean no limits. CurrencyToText turns the scaled numbers into readable amounts for the
  // message.
  if ((MinValue != 0 || MaxValue != 0) && (value < MinValue || value > MaxValue))
    RangeError(CurrencyToText(value, FormatSettings.DecimalSeparator),
               CurrencyToText(MinValue, FormatSettings.DecimalSeparator),
               CurrencyToText(MaxValue, FormatSettings.DecimalSeparator));
  SetData(&value, false);
}

// FromCurrency marks the number as scaled; a plain Variant of 123400 would convert to 123400
// rather than to the 12.34 it stands for.
int TBCDField::AsInteger() const { return Variant::FromCurrency(AsCurrency()).AsInteger(); }
std::int64_t TBCDField::AsLargeInt() const { return Variant::FromCurrency(AsCurrency()).AsInt64(); }
double TBCDField::AsFloat() const { return Variant::FromCurrency(AsCurrency()).AsDouble(); }

// The operand is widened before multiplying: 300000 times 10000 is 3000000000, which overflows a
// 32-bit int.
void TBCDField::SetAsInteger(int value) { SetAsCurrency(std::int64_t(value) * 10000); }

void TBCDField::SetAsFloat(double value) {
  std::int64_t v = 0;
  if (!TryFloatToCurrency(value, v)) DatabaseErrorFmt(dbtext::SFieldOutOfRange, DisplayName());
  SetAsCurrency(v);
}

std::string TBCDField::AsString() const {
  return IsNull() ? "" : CurrencyToText(AsCurrency(), FormatSettings.DecimalSeparator);
}

void TBCDField::SetAsString(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  std::int64_t v = 0;
  if (!TryTextToCurrency(value, FormatSettings.DecimalSeparator, v)) ValueError(dbtext::SInvalidFloatValue, value, this);
  SetAsCurrency(v);
}

Variant TBCDField::AsVariant() const { return IsNull() ? Null() : Variant::FromCurrency(AsCurrency()); }

void TBCDField::SetAsVariant(const Variant& value) {
  if (VarIsClear(value))
    Clear();
  else
    SetAsCurrency(value.AsCurrency());
}

void TBCDField::GetText(std::string& text, bool displayText) const {
  if (IsNull()) {
    text.clear();
    return;
  }
  const std::string& format = FormatFor(displayText);
  text = format.empty() ? AsString() : FormatFloat(format, AsFloat());
}

// ---- Boolean -----------------------------------------------------------------

void TBooleanField::SetDisplayValues(const std::string& value) {
  FDisplayValues = value;
  // The text before the first semicolon stands for true and the rest for false: "Yes;No" gives
  // "Yes" and "No". A value without a semicolon leaves the false text empty, and an empty value
  // restores the default texts.
  const std::size_t semicolon = value.find(';');
  if (value.empty()) {
    FTextTrue = dbtext::STextTrue;
    FTextFalse = dbtext::STextFalse;
  } else if (semicolon == std::string::npos) {
    FTextTrue = value;
    FTextFalse = "";
  } else {
    FTextTrue = value.substr(0, semicolon);
    FTextFalse = value.substr(semicolon + 1);
  }
}

bool TBooleanField::AsBoolean() const {
  std::int16_t v = 0;
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  const std::int16_t v = value ? 1 : 0;
  SetData(&v);
}

std::string TBooleanField::AsString() const {
  if (IsNull()) return "";
  return AsBoolean() ? FTextTrue : FTextFalse;
}

void TBooleanField::SetAsString(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  // A leading part of either text is enough, ignoring case: with "Yes;No", "y" sets true and "NO"
  // sets false, while "yesterday" is longer than "Yes" and is refused.
  const auto leads = [&](const std::string& text) {
    return value.size() <= text.size() && AnsiSameText(text.substr(0, value.size()), value);
  };
  // False is tried first, so a beginning shared by both texts sets false. An empty false text
  // cannot match, since value has at least one character here.
  if (leads(FTextFalse))
    SetAsBoolean(false);
  else if (leads(FTextTrue))
    SetAsBoolean(true);
  else
    ValueError(dbtext::SInvalidBoolValue, value, this);
}

Variant TBooleanField::AsVariant() const { return IsNull() ? Null() : Variant(AsBoolean()); }

void TBooleanField::SetAsVariant(const Variant& value) {
  if (VarIsClear(value))
    Clear();
  else
    SetAsBoolean(value.AsBoolean());
}

// ---- Date, Time, DateTime ---------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type) {}

int TDateTimeField::DataSize() const { return DataType() == ftDateTime ? 8 : 4; }

double TDateTimeField::AsDateTime() const {
  // The buffer is an 8-byte double even for dates and times, whose DataSize is 4, so it is passed
  // with false, as not being in the field's stored form. SetAsDateTime does the same.
  double v = 0;
  return GetData(&v, false) ? v : 0;
}

void TDateTimeField::SetAsDateTime(double value) { SetData(&value, false); }

void TDateTimeField::GetText(std::string& text, bool displayText) const {
  if (IsNull()) {
    text.clear();
    return;
  }
  // DisplayFormat applies to display only. The editing text, which AsString also returns, takes
  // the default of the field's type; "c" stands for the short date followed by the long time.
  std::string format = displayText ? DisplayFormat : "";
  if (format.empty()) {
    if (DataType() == ftDate) format = FormatSettings.ShortDateFormat;
    else if (DataType() == ftTime) format = FormatSettings.LongTimeFormat;
    else format = "c";
  }
  text = FormatDateTime(format, AsDateTime());
}

std::string TDateTimeField::AsString() const {
  std::string text;
  GetText(text, false);
  return text;
}

void TDateTimeField::SetAsString(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate: SetAsDateTime(StrToDate(value)); break;
    case ftTime: SetAsDateTime(StrToTime(value)); break;
    default: SetAsDateTime(StrToDateTime(value));
  }
}

Variant TDateTimeField::AsVariant() const { return IsNull() ? Null() : Variant::FromDateTime(AsDateTime()); }

void TDateTimeField::SetAsVariant(const Variant& value) {
  if (VarIsClear(value))
    Clear();
  else
    SetAsDateTime(value.AsDateTime());
}

// ---- Bytes and VarBytes ----------------------------------------------------------

int TBinaryField::DataSize() const { return DataType() == ftVarBytes ? Size() + 2 : Size(); }

// VarBytes keep a two-byte length before the data, so with Size 10 the buffer has 12 bytes, and
// three stored bytes come back as three. Plain Bytes keep no length and come back as all Size
// bytes, including any zeros added as padding. Without data the result is an empty array.
TBytes TBinaryField::AsBytes() const {
  TBytes buffer(static_cast<std::size_t>(DataSize()));
  if (!GetData(buffer.data())) return {};
  if (DataType() != ftVarBytes) return buffer;
  std::uint16_t length = 0;
  std::memcpy(&length, buffer.data(), 2);
  // The length comes from the record; limiting it to Size keeps the copy inside the buffer, so
  // with Size 10 a length of 500 yields 10 bytes.
  length = std::min<std::uint16_t>(length, static_cast<std::uint16_t>(Size()));
  return TBytes(buffer.begin() + 2, buffer.begin() + 2 + length);
}

void TBinaryField::SetAsBytes(const TBytes& value) {
  // This test must come before the copy below, as the buffer has room for only Size data bytes.
  // Shorter values leave zeros at the end.
  if (value.size() > static_cast<std::size_t>(Size())) DatabaseErrorFmt(dbtext::SInvalidVarByteArray, DisplayName());
  TBytes buffer(static_cast<std::size_t>(DataSize()), 0);
  std::size_t at = 0;
  if (DataType() == ftVarBytes) {
    const std::uint16_t length = static_cast<std::uint16_t>(value.size());
    std::memcpy(buffer.data(), &length, 2);
    at = 2;
  }
  std::copy(value.begin(), value.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
  SetData(buffer.data());
}

std::string TBinaryField::AsString() const {
  const TBytes bytes = AsBytes();
  return std::string(bytes.begin(), bytes.end());
}

void TBinaryField::SetAsString(const std::string& value) { SetAsBytes(TBytes(value.begin(), value.end())); }

Variant TBinaryField::AsVariant() const { return IsNull() ? Null() : Variant::FromBytes(AsBytes()); }

void TBinaryField::SetAsVariant(const Variant& value) {
  if (VarIsClear(value)) {
    Clear();
    return;
  }
  if (value.VarType() == varString) {
    SetAsString(value.AsString());
    return;
  }
  if (value.VarType() != varBytes) DatabaseErrorFmt(dbtext::SInvalidVarByteArray, DisplayName());
  SetAsBytes(value.AsBytes());
}

// ---- BLOB, Memo, Graphic -----------------------------------------------------

int TBlobField::BlobSize() const {
  const std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return static_cast<int>(stream->Size());
}

void TBlobField::LoadFromStream(TStream& stream) {
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(this, bmWrite);
  // The source is rewound so that all of it is copied, whatever its position was. SaveToStream, by
  // contrast, does not move its target before writing.
  stream.SetPosition(0);
  const std::string bytes = stream.ReadRest();
  blob->WriteString(bytes);
}

void TBlobField::SaveToStream(TStream& stream) const {
  const std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  stream.WriteString(blob->ReadRest());
}

std::string TBlobField::AsString() const {
  // The content is reached through a stream that the dataset creates, so a field without a dataset
  // has to be refused before the call.
  if (!DataSet()) DatabaseErrorFmt(dbtext::SDataSetMissing, DisplayName());
  const std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return blob->ReadRest();
}

void TBlobField::SetAsString(const std::string& value) {
  if (!DataSet()) DatabaseErrorFmt(dbtext::SDataSetMissing, DisplayName());
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(this, bmWrite);
  blob->WriteString(value);
}

TBytes TBlobField::AsBytes() const {
  const std::string s = AsString();
  return TBytes(s.begin(), s.end());
}

void TBlobField::SetAsBytes(const TBytes& value) { SetAsString(std::string(value.begin(), value.end())); }

Variant TBlobField::AsVariant() const { return IsNull() ? Null() : Variant::FromBytes(AsBytes()); }

void TBlobField::SetAsVariant(const Variant& value) {
  if (VarIsClear(value))
    Clear();
  else if (value.VarType() == varBytes)
    SetAsBytes(value.AsBytes());
  else
    SetAsString(value.AsString());
}

// Clearing writes an empty string through SetAsString, so it needs an attached dataset as well and
// raises SDataSetMissing without one.
void TBlobField::Clear() { SetAsString(""); }

void TBlobField::GetText(std::string& text, bool displayText) const {
  // The editing text, and any text of an ftMemo field, is the content itself. Other types display
  // only their type name, whose case tells whether there is data: "(Graphic)" for a null field and
  // "(GRAPHIC)" for a filled one.
  if (!displayText || DataType() == ftMemo) {
    text = AsString();
    return;
  }
  text = IsNull() ? "(" + std::string(FieldTypeName(DataType())) + ")"
                  : "(" + AnsiUpperCase(FieldTypeName(DataType())) + ")";
}

// A memo gives its content as a string, where TBlobField gives a byte array.
Variant TMemoField::AsVariant() const { return IsNull() ? Null() : Variant(AsString()); }
