// Field values as numbers. A value that does not convert gives the
// documented fallback here, so callers test for one number instead of
// catching conversion errors.
#include "foundation/AllgemeinVariants.h"

#include "platform/rtl/Exceptions.h"

Variant IntToVarNull(int AValue, bool AAllowNonPositive) {
  if (AValue <= 0 && !AAllowNonPositive) return Null();
  return Variant(AValue);
}

int VarToIntDef(const Variant& AValue, bool AZeroForNull) {
  const int fallback = AZeroForNull ? 0 : -1;
  if (AValue.IsNull()) return fallback;
  try {
    return AValue.AsInteger();
  } catch (const Exception&) {
    // Not a number: the fallback is the answer.
    return fallback;
  }
}

int VarToInt(const Variant& AValue) { return VarToIntDef(AValue, false); }

double VarToFloat(const Variant& AValue) {
  if (AValue.IsNull()) return 0;
  try {
    return AValue.AsDouble();
  } catch (const Exception&) {
    // Not a number: 0 is the answer.
    return 0;
  }
}

double VarToPosFloat(const Variant& AValue) {
  const double value = VarToFloat(AValue);
  return value > 0 ? value : 0;
}
