// BCD values in value buffers, read and written through their currency
// form (a signed 64-bit count of ten-thousandths).
#pragma once

#include <cstdint>

#include "platform/rtl/BcdCurrency.h"

// The currency value of the 34-byte record at p; a damaged record or one
// outside the currency range counts as 0.
inline std::int64_t GetBcdCurrency(const std::uint8_t* p) {
  std::int64_t value = 0;
  if (!TryBcdToCurrency(ReadBcd(p), value)) return 0;
  return value;
}

// Writes the currency value as a record of precision 32 with the decimals.
inline void PutBcdCurrency(std::uint8_t* p, std::uint8_t decimals, std::int64_t value) {
  TBcd bcd;
  CurrencyToBcd(decimals, bcd, value);
  WriteBcd(p, bcd);
}
