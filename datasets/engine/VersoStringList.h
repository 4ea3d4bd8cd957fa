// The locale-aware sorted string list under the name the engine's
// components use for their word, stop-word and table lists.
#pragma once

#include <cstdint>
#include <string>

#include "tablestore/base/LocaleStrings.h"

class TVersoStringList : public TVersoLocaleStringList {
public:
  bool FindUsingPartials(const std::string& S, int& Index) const override {
    return TVersoLocaleStringList::FindUsingPartials(S, Index);
  }
  bool FindPartial(const std::string& S, int& Index, std::uint16_t PartialLength) const override {
    return TVersoLocaleStringList::FindPartial(S, Index, PartialLength);
  }
};
