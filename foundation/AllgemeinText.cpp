// Text chores over Windows-1252 bytes. Positions count from 1 as in the
// callers' texts; a position or count outside the text gives an empty or
// unchanged result rather than an error.
#include "foundation/AllgemeinText.h"

#include <algorithm>

#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

// Cuts, pads, splits and joins byte strings, keeping no state between calls. GetNextToken and
// GetNextCSVField walk a text through a position the caller holds and they move on, while SplitStr
// takes a whole line in one pass into a list. The other functions work on their arguments alone,
// EscapeAmpersand through ReplaceStr and HexToByte through HexDigit.
std::string StripQuotes(const std::string& AText, char AQuote) {
  if (AText.empty() || AText.front() != AQuote || AText.back() != AQuote) return AText;
  const std::string inner = AText.size() < 2 ? "" : AText.substr(1, AText.size() - 2);
  std::string result;
  result.reserve(inner.size());
  for (char c : inner)
    if (c != AQuote || result.empty() || result.back() != AQuote) result.push_back(c);
  return result;
}

// With "a;b" and the delimiter ";" the first call gives "a" and sets APos to 3, the second gives
// "b" and sets it to 4, one past the end. An empty token between two delimiters also comes back as
// "", so a loop has to test APos against the length, not the result.
std::string GetNextToken(const std::string& AText, int& APos, std::string_view ADelimiters) {
  const std::size_t start = APos < 1 ? 0 : static_cast<std::size_t>(APos - 1);
  if (start >= AText.size()) {
    APos = static_cast<int>(AText.size()) + 1;
    return "";
  }
  std::size_t end = AText.find_first_of(ADelimiters, start);
  if (end == std::string::npos) {
    APos = static_cast<int>(AText.size()) + 1;
    return AText.substr(start);
  }
  APos = static_cast<int>(end) + 2;
  return AText.substr(start, end - start);
}

// The text a;"b;c"; gives two fields, a and "b;c" with its quotes. A quote left open makes the
// rest of the text one field.
int SplitStr(const std::string& AText, char ADelimiter, char AQuote, TStringList& AList) {
  AList.BeginUpdate();
  AList.Clear();
  std::string field;
  bool quoted = false;
  for (char c : AText) {
    // A quote character of 0 turns quoting off; a NUL byte in the text
    // must not then start a quoted part that swallows every delimiter.
    if (AQuote != 0 && c == AQuote) quoted = !quoted;
    if (c == ADelimiter && !quoted) {
      AList.Add(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  if (!field.empty()) AList.Add(field);
  AList.EndUpdate();
  return AList.Count();
}

// From position 1, the line "a;b";c gives a;b without the quotes and moves APos to 7, where c
// stands. Beyond the line APos stays as it is.
std::string GetNextCSVField(int& APos, const std::string& ALine, char ADelimiter, char AQuote) {
  const std::size_t start = APos < 1 ? 0 : static_cast<std::size_t>(APos - 1);
  if (start >= ALine.size()) return "";
  std::size_t end;
  std::string field;
  if (ALine[start] == AQuote) {
    end = ALine.find(AQuote, start + 1);
    if (end == std::string::npos) end = ALine.size();
    field = ALine.substr(start + 1, end - start - 1);
    ++end;  // past the closing quote
    if (end < ALine.size() && ALine[end] == ADelimiter) ++end;
  } else {
    end = ALine.find(ADelimiter, start);
    if (end == std::string::npos) end = ALine.size();
    field = ALine.substr(start, end - start);
    ++end;
  }
  // A field that runs to the end of the line has end one past the length by now; the clamp makes
  // APos stop at length + 1.
  APos = static_cast<int>(std::min(end, ALine.size())) + 1;
  return field;
}

std::string PadStr(const std::string& AText, int AWidth, int AAlignment) {
  if (AWidth <= 0) return "";
  const std::size_t width = static_cast<std::size_t>(AWidth);
  auto lastChars = [width](const std::string& s) {
    return s.size() > width ? s.substr(s.size() - width) : s;
  };
  if (AAlignment == paRight) {
    return AText.size() >= width ? lastChars(AText) : std::string(width - AText.size(), ' ') + AText;
  }
  if (AAlignment == paCenter) {
    // Spaces go on in pairs, so the text can grow one too long: "ab" at width 5 becomes six
    // characters, and the last five keep one space in front and two behind.
    std::string s = Trim(AText);
    while (s.size() < width) s = ' ' + s + ' ';
    return lastChars(s);
  }
  return AText.size() >= width ? AText.substr(0, width) : AText + std::string(width - AText.size(), ' ');
}

// A start below 1 counts as 1 here, while DeleteStr leaves the text alone for one.
std::string CopyStr(const std::string& AText, int AIndex, int ACount) {
  const std::size_t start = AIndex < 1 ? 0 : static_cast<std::size_t>(AIndex - 1);
  if (ACount <= 0 || start >= AText.size()) return "";
  return AText.substr(start, static_cast<std::size_t>(ACount));
}

void DeleteStr(std::string& AText, int AIndex, int ACount) {
  if (AIndex < 1 || ACount <= 0 || static_cast<std::size_t>(AIndex) > AText.size()) return;
  AText.erase(static_cast<std::size_t>(AIndex - 1), static_cast<std::size_t>(ACount));
}

std::string ReplaceStr(const std::string& AText, const std::string& AOld, const std::string& ANew) {
  // An empty search text matches at every position without moving on, so the loop below would
  // never end.
  if (AOld.empty()) return AText;
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = AText.find(AOld); at != std::string::npos; at = AText.find(AOld, from)) {
    result.append(AText, from, at - from);
    result += ANew;
    // The search goes on behind the match in the source, so inserted text is not searched again;
    // EscapeAmpersand relies on this when it turns "&" into "&&".
    from = at + AOld.size();
  }
  result.append(AText, from, std::string::npos);
  return result;
}

std::string EscapeAmpersand(const std::string& AText) { return ReplaceStr(AText, "&", "&&"); }

std::string RepeatStr(const std::string& AText, int ACount) {
  std::string result;
  if (ACount <= 0) return result;
  result.reserve(AText.size() * static_cast<std::size_t>(ACount));
  for (int i = 0; i < ACount; ++i) result += AText;
  return result;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

// "1F" gives 1 * 16 + 15 = 31. A result of 0 stands for "00" as well as for bad input.
int HexToByte(const std::string& AText) {
  if (AText.size() != 2) return 0;
  const int high = HexDigit(AText[0]);
  const int low = HexDigit(AText[1]);
  return high < 0 || low < 0 ? 0 : high * 16 + low;
}

bool IsHexStr(const std::string& AText) {
  return std::all_of(AText.begin(), AText.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::string FormatPersonName(const std::string& AName, const std::string& AVorname, int ALayout) {
  // Trimmed first, so that a part made of blanks counts as empty and leaves no stray separator.
  const std::string name = Trim(AName);
  const std::string vorname = Trim(AVorname);
  if (name.empty()) return vorname;
  if (vorname.empty()) return name;
  switch (ALayout) {
    case 1: return name + ' ' + vorname;
    case 2: return name + ", " + vorname;
    default: return vorname + ' ' + name;
  }
}
