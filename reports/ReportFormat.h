// Turn field values into the texts of report columns. Null is a database
// null; comparisons with 0 are numeric.
#pragma once

#include <string>

#include "platform/rtl/Variant.h"

std::string VarToIntStrEx(const Variant& AValue, bool ShowZero, bool Plus, bool AllowNegative);
std::string VarToIntStr(const Variant& AValue, bool ShowZero);
std::string VarToNumStr(const Variant& AValue);
std::string VarToTwoDigitStr(const Variant& AValue, bool AMod100);
std::string VarToGeldStr(const Variant& AValue, bool ShowZero, bool AsCurrency = false);
std::string VarToFixedStr(const Variant& AValue, int Decimals);
std::string VarToGeschlechtText(const Variant& AValue);
std::string VarToGeschlechtStr(const Variant& AValue);
std::string VarToXStr(const Variant& AValue);
std::string VarToDatumStr(const Variant& AValue);
std::string VarToLocalDateStr(const Variant& AValue);
