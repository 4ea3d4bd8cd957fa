// Small helpers shared by the sources of the SportIdent driver: bytes of a
// frame as numbers, byte strings written as lists of numbers, and the
// driver's resting state after a maintenance exchange.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "punch/ChipSI.h"

namespace siwire {

inline uint8_t Byte(std::string_view S, size_t I) { return static_cast<uint8_t>(S[I]); }

inline std::string Bytes(std::initializer_list<int> AValues) {
  std::string s;
  for (int v : AValues) s.push_back(static_cast<char>(v & 0xFF));
  return s;
}

// However an exchange ends, even by an abort, the driver is left receiving
// with its usual reply time-out.
class TRestingScope {
public:
  explicit TRestingScope(TSITreiber& ATreiber) : FTreiber(ATreiber) {}
  ~TRestingScope() {
    FTreiber.TImeOutSek = 5;
    FTreiber.SetIsIdle(true);
  }
  TRestingScope(const TRestingScope&) = delete;
  TRestingScope& operator=(const TRestingScope&) = delete;

private:
  TSITreiber& FTreiber;
};

}  // namespace siwire
