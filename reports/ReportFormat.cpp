/*
 * Turns nullable database values into the texts of report cells; a blank value gives an empty text
 * unless the column has a sign or word for it. The integer texts run through VarToIntStrEx, which
 * the shorter functions call with fixed switches, while money, decimals and dates go to the
 * runtime's formatters.
 */
#include "reports/ReportFormat.h"

#include "foundation/AllgemeinDates.h"
#include "foundation/GWML.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace {

bool IsBlank(const Variant& AValue) { return AValue.IsNull() || AValue.IsEmpty(); }

}  // namespace

std::string VarToIntStrEx(const Variant& AValue, bool ShowZero, bool Plus, bool AllowNegative) {
  if (IsBlank(AValue)) return {};
  const std::int64_t value = AValue.AsInt64();
  // With ShowZero off negatives vanish as well, whatever AllowNegative says: -5 gives an empty
  // text.
  if ((value <= 0 && !ShowZero) || (value < 0 && !AllowNegative)) return {};
  return (Plus && value > 0 ? "+" : "") + IntToStr(value);
}

std::string VarToIntStr(const Variant& AValue, bool ShowZero) { return VarToIntStrEx(AValue, ShowZero, false, true); }

std::string VarToNumStr(const Variant& AValue) { return VarToIntStrEx(AValue, true, false, true); }

std::string VarToTwoDigitStr(const Variant& AValue, bool AMod100) {
  if (IsBlank(AValue) || AValue.AsInt64() < 0) return {};
  // With AMod100 2007 becomes 7 and then "07"; without it 2007 stays whole, as only a single digit
  // is padded.
  const std::int64_t value = AMod100 ? AValue.AsInt64() % 100 : AValue.AsInt64();
  const std::string text = VarToNumStr(Variant(value));
  return text.size() == 1 ? "0" + text : text;
}

std::string VarToGeldStr(const Variant& AValue, bool ShowZero, bool AsCurrency) {
  if (IsBlank(AValue)) return {};
  const double value = AValue.AsDouble();
  // Tests the unrounded value, so 0.001 is still printed with ShowZero off.
  if (value == 0 && !ShowZero) return {};
  return FloatToStrF(value, AsCurrency ? ffCurrency : ffFixed, 15, FormatSettings.CurrencyDecimals);
}

std::string VarToFixedStr(const Variant& AValue, int Decimals) {
  if (IsBlank(AValue)) return {};
  return FloatToStrF(AValue.AsDouble(), ffFixed, 15, Decimals);
}

std::string VarToGeschlechtText(const Variant& AValue) {
  // Null is a value of its own here, mixed, and not a missing entry.
  if (IsBlank(AValue)) return MLText("X_Mixed");
  return MLText(AValue.AsBoolean() ? "M_Male" : "W_Female");
}

std::string VarToGeschlechtStr(const Variant& AValue) {
  if (IsBlank(AValue)) return "B";
  return AValue.AsBoolean() ? "M" : "F";
}

std::string VarToXStr(const Variant& AValue) { return !IsBlank(AValue) && AValue.AsBoolean() ? "X" : "0"; }

std::string VarToDatumStr(const Variant& AValue) {
  // Day 0 and anything below it count as no date.
  if (IsBlank(AValue) || AValue.AsDouble() <= 0) return {};
  return DateToStrDMY(TDateTime(AValue.AsDouble()));
}

std::string VarToLocalDateStr(const Variant& AValue) {
  if (IsBlank(AValue) || AValue.AsDouble() <= 0) return {};
  return DateToStr(TDateTime(AValue.AsDouble()));
}
