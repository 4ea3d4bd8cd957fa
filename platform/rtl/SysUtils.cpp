// String and integer helpers with the platform's semantics.
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Win1252.h"

namespace {

// The cast to unsigned keeps bytes from 0x80 up, such as accented letters, from counting as blanks
// where char is signed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Turns a 1-based index into a 0-based offset within 0..size. An index below 1 becomes 0 and one
// past the end becomes size, an offset that substr and insert still accept without throwing; with
// size 3, index 10 gives 3.
std::size_t ClampIndex(int index1, std::size_t size) {
  if (index1 < 1) return 0;
  return std::min(static_cast<std::size_t>(index1 - 1), size);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digits of an integer text. Decimal values must fit `limit` (the
// magnitude of the type's largest value, one more for a negative one); hex
// values may use all bits of the type and are taken as two's complement,
// so a 32-bit mask written in hex reads back as the same bits ("$FFFFFFFF"
// is -1).
bool ParseInteger(std::string_view s, int bits, std::int64_t& value) {
  // Only spaces are skipped here, not tabs, and nothing skips trailing ones, so "12 " fails at the
  // digit loop. On failure value is left untouched.
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  // The increment happens for either sign, while negative records only a minus.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A text that ends after its blanks, sign or prefix has no digits, so "", "-" and "$" are all
  // rejected here.
  if (i >= s.size()) return false;
  // For 32 bits the decimal limit is 2147483647, or 2147483648 after a minus; hex allows up to
  // 0xFFFFFFFF. The 64-bit hex case is separate because shifting a 64-bit value by 64 is
  // undefined.
  const std::uint64_t maxMagnitude = hex ? (bits == 64 ? ~0ULL : (1ULL << bits) - 1)
                                         : (1ULL << (bits - 1)) - (negative ? 0 : 1);
  const unsigned base = hex ? 16 : 10;
  std::uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    const int digit = hex ? HexValue(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (digit < 0) return false;
    // Tests the limit before multiplying, so magnitude itself can't wrap. For "2147483648" in 32
    // bits, the last step has magnitude 214748364 and digit 8; (2147483647 - 8) / 10 is 214748363,
    // which is smaller, so the text is rejected. With a final 7 the quotient is 214748364 and the
    // digit is accepted.
    if (magnitude > (maxMagnitude - static_cast<unsigned>(digit)) / base) return false;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
  }
  // Negating in unsigned arithmetic is defined for every magnitude, including 2^63, which as a
  // signed value has no positive counterpart.
  std::uint64_t bitsValue = negative ? (~magnitude + 1) : magnitude;
  if (bits == 32) {
    // Keeps the low 32 bits and sign-extends them. "-$FFFFFFFF" therefore gives 1: the negated
    // 64-bit pattern ends in 00000001.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bitsValue));
  } else {
    value = static_cast<std::int64_t>(bitsValue);
  }
  return true;
}

[[noreturn]] void RaiseInvalidInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

}  // namespace

// TrimRight views the temporary string made by TrimLeft, which lives until the whole expression is
// done; the result is a string of its own.
std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

int Pos(std::string_view sub, std::string_view s) { return PosEx(sub, s, 1); }

// The result counts from the start of s, not from offset: PosEx("a", "banana", 3) is 4. An offset
// below 1 or past the end finds nothing instead of being clamped.
int PosEx(std::string_view sub, std::string_view s, int offset) {
  if (sub.empty() || offset < 1 || static_cast<std::size_t>(offset) > s.size()) return 0;
  const std::size_t at = s.find(sub, static_cast<std::size_t>(offset - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// The position found in the upper-cased copy is used for s as it is, which relies on AnsiUpperCase
// keeping every character at its place.
int AnsiPosText(std::string_view sub, std::string_view s) {
  return Pos(AnsiUpperCase(sub), AnsiUpperCase(s));
}

// An index below 1 is moved to the first character without shortening count, so Copy("abc", 0, 2)
// is "ab".
std::string Copy(std::string_view s, int index, int count) {
  if (count <= 0) return {};
  const std::size_t from = ClampIndex(index, s.size());
  return std::string(s.substr(from, static_cast<std::size_t>(count)));
}

// Unlike Copy, an index outside s changes nothing. A count that runs past the end erases up to the
// end.
void Delete(std::string& s, int index, int count) {
  if (count <= 0 || index < 1 || static_cast<std::size_t>(index) > s.size()) return;
  s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

// An index below 1 inserts at the front, and one past the end appends.
void Insert(std::string_view source, std::string& s, int index) {
  s.insert(ClampIndex(index, s.size()), source);
}

std::string LeftStr(std::string_view s, int count) { return Copy(s, 1, count); }

std::string RightStr(std::string_view s, int count) {
  if (count <= 0) return {};
  const std::size_t n = std::min(s.size(), static_cast<std::size_t>(count));
  return std::string(s.substr(s.size() - n));
}

std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, TReplaceFlags flags) {
  // An empty pattern would match at every position without moving from forward, so replacing all
  // would never end.
  if (oldPattern.empty()) return std::string(s);
  const bool ignoreCase = flags & rfIgnoreCase;
  // Matches are sought in the upper-cased copies, but the text between them is taken from s and
  // keeps its case. Offsets are shared between the two, so both must have the same length.
  const std::string searchIn = ignoreCase ? AnsiUpperCase(s) : std::string(s);
  const std::string pattern = ignoreCase ? AnsiUpperCase(oldPattern) : std::string(oldPattern);
  std::string out;
  std::size_t from = 0;
  while (from <= s.size()) {
    const std::size_t at = searchIn.find(pattern, from);
    if (at == std::string::npos) break;
    out.append(s.substr(from, at - from)).append(newPattern);
    // The search goes on after the matched text and never looks at what was inserted: replacing
    // all "aa" in "aaa" with "a" gives "aa".
    from = at + pattern.size();
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(s.substr(std::min(from, s.size())));
  return out;
}

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string out(1, quote);
  for (char c : s) {
    out += c;
    if (c == quote) out += c;
  }
  out += quote;
  return out;
}

// Without an opening quote at pos the result is empty and pos doesn't move. Otherwise pos ends
// just after the closing quote, so a caller can go on from there: reading 'a''b'c from 0 gives a'b
// and leaves pos at 6, on the c.
std::string AnsiExtractQuotedStr(std::string_view s, std::size_t& pos, char quote) {
  std::string out;
  if (pos >= s.size() || s[pos] != quote) return out;
  ++pos;
  while (pos < s.size()) {
    if (s[pos] == quote) {
      // Two quotes in a row stand for one quote character; a single one closes the text.
      if (pos + 1 < s.size() && s[pos + 1] == quote) {
        out += quote;
        pos += 2;
        continue;
      }
      ++pos;
      return out;
    }
    out += s[pos++];
  }
  return out;
}

std::string AnsiDequotedStr(std::string_view s, char quote) {
  std::size_t pos = 0;
  std::string out = AnsiExtractQuotedStr(s, pos, quote);
  const bool atEnd = pos >= s.size();
  // An empty result may mean a missing opening quote, and reaching the end may mean a missing
  // closing one; checking both ends of s tells these from a proper quoted text. So 'abc comes back
  // unchanged and '' becomes empty, while 'ab'c gives ab because reading stopped before the end.
  if ((out.empty() || atEnd) && !s.empty() && (s.front() != quote || s.back() != quote))
    return std::string(s);
  return out;
}

// substr shortens itself when s is shorter than prefix, so no length check is needed.
bool StartsStr(std::string_view prefix, std::string_view s) { return s.substr(0, prefix.size()) == prefix; }
bool EndsStr(std::string_view suffix, std::string_view s) {
  // The size test must come first, since the unsigned subtraction would wrap for a suffix longer
  // than s.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
// An empty sub counts as contained, whereas Pos returns 0 for it.
bool ContainsStr(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }
bool StartsText(std::string_view prefix, std::string_view s) {
  return StartsStr(AnsiUpperCase(prefix), AnsiUpperCase(s));
}
bool EndsText(std::string_view suffix, std::string_view s) {
  return EndsStr(AnsiUpperCase(suffix), AnsiUpperCase(s));
}
bool ContainsText(std::string_view s, std::string_view sub) {
  return ContainsStr(AnsiUpperCase(s), AnsiUpperCase(sub));
}

std::string StringOfChar(char c, int count) {
  // A negative count must not reach the cast, which would turn it into a huge size.
  return count > 0 ? std::string(static_cast<std::size_t>(count), c) : std::string();
}

int LastDelimiter(std::string_view delimiters, std::string_view s) {
  const std::size_t at = s.find_last_of(delimiters);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

bool IsDelimiter(std::string_view delimiters, std::string_view s, int index) {
  if (index < 1 || static_cast<std::size_t>(index) > s.size()) return false;
  return delimiters.find(s[static_cast<std::size_t>(index - 1)]) != std::string_view::npos;
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }
std::string UIntToStr(std::uint64_t value) { return std::to_string(value); }

std::string IntToHex(std::int64_t value, int digits) {
  std::uint64_t bitsValue = static_cast<std::uint64_t>(value);
  // Without the mask a negative value would show 16 digits; -1 gives FFFFFFFF. Values below the
  // 32-bit range keep all 64 bits.
  if (value < 0 && value >= INT32_MIN) bitsValue &= 0xFFFFFFFFULL;
  static const char HexDigits[] = "0123456789ABCDEF";
  std::string out;
  // The body runs at least once, so 0 still yields one digit.
  do {
    out.insert(out.begin(), HexDigits[bitsValue & 0xF]);
    bitsValue >>= 4;
  } while (bitsValue != 0);
  // Digits only pads and never cuts: 255 with 4 digits is 00FF, and -1 with 2 is still FFFFFFFF.
  if (static_cast<int>(out.size()) < digits) out.insert(0, static_cast<std::size_t>(digits) - out.size(), '0');
  return out;
}

bool TryStrToInt(std::string_view s, int& value) {
  std::int64_t v = 0;
  if (!ParseInteger(s, 32, v)) return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(std::string_view s) {
  int v = 0;
  if (!TryStrToInt(s, v)) RaiseInvalidInteger(s);
  return v;
}

// The default covers out-of-range numbers as well as malformed text.
int StrToIntDef(std::string_view s, int defaultValue) {
  int v = 0;
  return TryStrToInt(s, v) ? v : defaultValue;
}

// Hex is read at the full 64-bit width, so "$FFFFFFFF" is 4294967295 here but -1 through
// TryStrToInt.
bool TryStrToInt64(std::string_view s, std::int64_t& value) { return ParseInteger(s, 64, value); }

std::int64_t StrToInt64(std::string_view s) {
  std::int64_t v = 0;
  if (!TryStrToInt64(s, v)) RaiseInvalidInteger(s);
  return v;
}

std::int64_t StrToInt64Def(std::string_view s, std::int64_t defaultValue) {
  std::int64_t v = 0;
  return TryStrToInt64(s, v) ? v : defaultValue;
}

std::string BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? "True" : "False";
  return value ? "-1" : "0";
}

bool TryStrToBool(std::string_view s, bool& value) {
  // Trimming lets trailing blanks through, which the integer parser alone would refuse.
  const std::string text = Trim(s);
  if (SameText(text, "True")) { value = true; return true; }
  if (SameText(text, "False")) { value = false; return true; }
  std::int64_t number = 0;
  // Integers go before floats so that hex forms work too: "$0" is false. The float attempt then
  // takes fractions, and any non-zero one is true.
  if (TryStrToInt64(text, number)) { value = number != 0; return true; }
  double real = 0;
  if (TryStrToFloat(text, real)) { value = real != 0; return true; }
  return false;
}

bool StrToBool(std::string_view s) {
  bool v = false;
  if (!TryStrToBool(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid boolean value");
  return v;
}

bool StrToBoolDef(std::string_view s, bool defaultValue) {
  bool v = false;
  return TryStrToBool(s, v) ? v : defaultValue;
}

std::uint64_t GetTickCount64() {
  // The steady clock doesn't jump when the system time is set, but its starting point is
  // unspecified, so only differences between two calls mean anything.
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void Sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::string SysErrorMessage(int errorCode) {
  char buffer[256] = {};
  // The GNU form returns the text, in buffer or elsewhere.
  const char* text = strerror_r(errorCode, buffer, sizeof buffer);
  return Utf8ToWin1252(text ? text : "");
}
