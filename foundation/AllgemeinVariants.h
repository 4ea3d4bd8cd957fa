// Field values read as numbers and numbers written as field values, where
// Null, 0 or a negative number stands for "no value". Nothing raises.
#pragma once

#include "platform/rtl/Variant.h"

// The value as an integer variant. Where 0 and negative numbers mean "no
// value" (unless AAllowNonPositive), they become Null instead, so an empty
// field stays empty.
Variant IntToVarNull(int AValue, bool AAllowNonPositive = false);
// The integer; for Null or a value that does not convert, 0 when
// AZeroForNull is set, else -1.
int VarToIntDef(const Variant& AValue, bool AZeroForNull);
int VarToInt(const Variant& AValue);            // -1 for Null and errors
double VarToFloat(const Variant& AValue);       // 0 for Null and errors
double VarToPosFloat(const Variant& AValue);    // 0 unless above 0
