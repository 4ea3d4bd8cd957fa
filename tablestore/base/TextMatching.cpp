// Both matchers walk value and pattern with one backtrack point (the last
// multi-character wildcard seen): on a mismatch the wildcard takes one more
// character of the value. For patterns made of literals, single-character
// wildcards and multi-character wildcards this finds every match a full
// recursive search finds, in linear stack and quadratic time at worst.
#include "tablestore/base/TextMatching.h"

#include <cstring>

namespace {

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

struct TBacktrack {
  bool Valid = false;
  std::size_t Pattern = 0;  // position of the wildcard
  std::size_t Value = 0;    // value position the wildcard was tried at
};

// Whether the rest of a filter pattern compares equal to "%" under the
// locale: one "%" and otherwise only characters the collation ignores.
bool RestIsSingleWildcard(TVersoLocaleID localeId, const char* p) {
  if (p[0] == '%' && p[1] == 0) return true;
  if (localeId == 0) return false;
  int wildcards = 0;
  for (; *p; ++p) {
    if (*p == '%') {
      if (++wildcards > 1) return false;
    } else if (!IsCollationIgnorable(localeId, *p)) {
      return false;
    }
  }
  return wildcards == 1;
}

}  // namespace

bool LikeMatch(std::string_view value, std::string_view pattern,
               std::uint8_t wildcardStyle, std::string_view escape,
               bool caseSensitive) {
  const char many = wildcardStyle == 0 ? '*' : '%';
  const bool hasSingle = wildcardStyle != 0;
  const bool hasEscape = escape.size() == 1;
  const auto same = [caseSensitive](char a, char b) {
    return SameCharUserLocale(a, b, caseSensitive);
  };
  std::size_t v = 0, p = 0;
  TBacktrack back;
  for (;;) {
    const std::size_t rest = pattern.size() - p;
    if (rest == 1 && pattern[p] == many) return true;
    bool advanced = false;
    if (v == value.size()) {
      if (p == pattern.size()) return true;
    } else if (p == pattern.size()) {
      // the pattern ended before the value
    } else if (hasEscape && pattern[p] == escape[0] && rest >= 2) {
      if (same(value[v], pattern[p + 1])) {
        ++v;
        p += 2;
        advanced = true;
      }
    } else if (pattern[p] == many) {
      back = {true, p, v};
      ++p;
      advanced = true;
    } else if (hasSingle && pattern[p] == '_') {
      ++v;
      ++p;
      advanced = true;
    } else if (same(value[v], pattern[p])) {
      ++v;
      ++p;
      advanced = true;
    }
    if (advanced) continue;
    if (!back.Valid || back.Value >= value.size()) return false;
    p = back.Pattern;
    v = ++back.Value;
  }
}

bool MatchLikePattern(TVersoLocaleID localeId, const char* value,
                      const char* pattern, char escape) {
  const char* v = value;
  const char* p = pattern;
  const char* backP = nullptr;
  const char* backV = nullptr;
  const auto backtrack = [&]() {
    if (!backP) return false;
    p = backP;
    NextCharMBCS(localeId, backV);
    v = backV;
    backP = nullptr;
    return true;
  };
  for (;;) {
    if (RestIsSingleWildcard(localeId, p)) return true;
    if (*v == 0 && *p != 0) {
      if (backtrack()) continue;
      return false;
    }
    if (*v == 0 && *p == 0) return true;
    bool escaped = false;
    if (escape != 0 && *p == escape) {
      ++p;
      escaped = true;
    }
    if (!escaped && *p == '%') {
      backP = p;
      backV = v;
      NextCharMBCS(localeId, p);
      continue;
    }
    if (!escaped && *p == '_') {
      NextCharMBCS(localeId, v);
      NextCharMBCS(localeId, p);
      continue;
    }
    // A pattern that ends in the escape character compares the value's
    // character with the terminator: never equal, since the value goes on.
    if (*p != 0 && CompareCharMBCS(localeId, v, p) == 0) {
      NextCharMBCS(localeId, v);
      NextCharMBCS(localeId, p);
      continue;
    }
    if (backtrack()) continue;
    return false;
  }
}

bool IsIdentStartChar(char c) {
  const unsigned char b = Byte(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' ||
         (b >= 128 && b <= 254);
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

bool IsIdentChar(char c) { return IsIdentStartChar(c) || IsDigitChar(c); }

bool IsExtraIdentChar(char c) { return c == '!' || c == '$' || c == '@'; }

bool IsOperatorChar(char c) {
  const unsigned char b = Byte(c);
  return (b >= 42 && b <= 47) || (b >= 58 && b <= 62) || b == 92 || b == 96;
}
