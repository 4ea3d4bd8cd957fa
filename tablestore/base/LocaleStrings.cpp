/*
 * Implements a string list kept in locale order by binary search, plus free helpers for byte sets,
 * quoting, bounded C buffers and file names. Exact, wildcard and prefix lookups share one search
 * template and differ only in the comparison they pass in; AddObject uses the index a failed
 * lookup leaves behind as its insert position. The list's comparisons depend on its locale, so
 * after a locale change on a filled list, Sort must run before the next lookup. The copying buffer
 * helpers end in one bounded copy that always terminates, and the extension helpers share one rule
 * for where an extension starts.
 */
#include "tablestore/base/LocaleStrings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Uses the fixed casing of locale 0, so file names compare alike whatever locale a list or the
// user has. The length test also keeps b[i] in range.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LocaleZeroUpperChar(a[i]) != LocaleZeroUpperChar(b[i])) return false;
  return true;
}

// Where the extension of a name (ExtractFileExt) starts; npos without one.
std::size_t ExtensionStart(std::string_view name) {
  // Counts back from the end: "a.dat" has the extension ".dat" of length 4, so the result is 5 - 4
  // = 1, the position of the dot.
  const std::size_t length = ExtractFileExt(name).size();
  return length == 0 ? std::string_view::npos : name.size() - length;
}

// Writes at most destSize - 1 bytes and then the terminator; a destSize of 0 leaves no room even
// for that, so nothing is written. memmove allows the text to lie inside dest, and the n > 0 test
// keeps the null data pointer of an empty view away from it.
void CopyCut(char* dest, std::size_t destSize, std::string_view text) {
  if (destSize == 0) return;
  const std::size_t n = std::min(text.size(), destSize - 1);
  if (n > 0) std::memmove(dest, text.data(), n);
  dest[n] = 0;
}

}  // namespace

// --- TVersoLocaleStringList -------------------------------------------------------------------

int TVersoLocaleStringList::CompareItem(const std::string& item, const std::string& s,
                                        std::uint32_t maxLength) const {
  // A maxLength of 0 compares whole texts. Case is ignored here, so "abc" and "ABC" count as
  // duplicates throughout the list.
  return LocaleCompareStr(static_cast<TVersoLocaleID>(FLocaleID), item, s, maxLength,
                          TVersoCase::Insensitive);
}

// Binary search from start to the end; the items there must already be ordered consistently with
// compare, which returns the sign of item against the sought text. Without a match, index is the
// insert position: for "BB" in A, B, C the middle B is smaller (low = 2), then C is greater (high
// = 1), giving index 2. An empty range returns the start itself.
template <class TCompareFn>
bool TVersoLocaleStringList::Search(int start, int& index,
                                    TCompareFn compare) const {
  bool found = false;
  int low = start < 0 ? 0 : start;
  int high = GetCount() - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int c = compare(FItems[middle].Text);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        // Without accepted duplicates a hit ends the loop, since low is now above high. With
        // dupAccept the search goes on to the left, so index ends on the first of several equal
        // items: in B, B, B it hits 1, then 0, and returns 0.
        if (FDuplicates != TVersoDuplicates::dupAccept) low = middle;
      }
    }
  }
  index = low;
  return found;
}

bool TVersoLocaleStringList::Find(const std::string& s, int& index) const {
  return Search(0, index, [&](const std::string& item) { return CompareItem(item, s, 0); });
}

bool TVersoLocaleStringList::FindUsingPartials(const std::string& s, int& index) const {
  return Search(0, index, [&](const std::string& item) {
    // Only a final "*" is a wildcard. For the item "AB*" the prefix "AB" is compared with the
    // first two characters of s, so "abcd" matches.
    if (item.empty() || item.back() != '*') return CompareItem(item, s, 0);
    const std::string prefix = item.substr(0, item.size() - 1);
    if (prefix.empty()) return 0;  // a lone "*" matches every text
    return CompareItem(prefix, s, static_cast<std::uint32_t>(prefix.size()));
  });
}

bool TVersoLocaleStringList::FindPartial(const std::string& s, int& index,
                                         std::uint16_t partialLength) const {
  // index is both input and output: its value is copied as the start before the search overwrites
  // it. A partialLength of 0 compares whole texts.
  return Search(index, index,
                [&](const std::string& item) { return CompareItem(item, s, partialLength); });
}

void TVersoLocaleStringList::Sort() {
  // The stable sort keeps items that compare equal, such as "abc" and "ABC", in their previous
  // order.
  std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem& a, const TItem& b) {
    return CompareItem(a.Text, b.Text, 0) < 0;
  });
}

void TVersoLocaleStringList::SetSorted(bool value) {
  // Sorts only on the change from unsorted to sorted. Setting true on a list already marked sorted
  // does nothing, so re-ordering after a locale change needs a direct call of Sort.
  if (value && !FSorted) Sort();
  FSorted = value;
}

void TVersoLocaleStringList::CheckIndex(int index) const {
  if (index < 0 || index >= GetCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// The returned reference points into the item vector; adding, inserting or deleting items can
// invalidate it.
const std::string& TVersoLocaleStringList::Get(int index) const {
  CheckIndex(index);
  return FItems[index].Text;
}

void* TVersoLocaleStringList::GetObject(int index) const {
  CheckIndex(index);
  return FItems[index].Object;
}

void TVersoLocaleStringList::PutObject(int index, void* object) {
  CheckIndex(index);
  FItems[index].Object = object;
}

int TVersoLocaleStringList::Add(const std::string& s) { return AddObject(s, nullptr); }

int TVersoLocaleStringList::AddObject(const std::string& s, void* object) {
  // An unsorted list appends and does not look for duplicates. On a sorted list Find replaces this
  // index with the place of the equal item or the insert position.
  int index = GetCount();
  if (FSorted && Find(s, index)) {
    if (FDuplicates == TVersoDuplicates::dupIgnore) return index;
    if (FDuplicates == TVersoDuplicates::dupError)
      throw EListError("String list does not allow duplicates");
  }
  // Under dupAccept, index is the first equal item, so a new duplicate goes in front of the older
  // ones.
  FItems.insert(FItems.begin() + index, TItem{s, object});
  return index;
}

void TVersoLocaleStringList::Insert(int index, const std::string& s, void* object) {
  // A caller-chosen position could break the order that the binary search relies on.
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  // Unlike CheckIndex this allows index == GetCount(), which appends.
  if (index < 0 || index > GetCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  FItems.insert(FItems.begin() + index, TItem{s, object});
}

// Only the entry goes; the object in its slot is not freed and stays the caller's concern.
void TVersoLocaleStringList::Delete(int index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
}

void TVersoLocaleStringList::Clear() { FItems.clear(); }

void TVersoLocaleStringList::Assign(const TVersoLocaleStringList& source) {
  // Without this test, Clear would empty the source before it is read.
  if (&source == this) return;
  Clear();
  // Each item passes through this list's own sorted flag, locale and duplicate mode. Under
  // dupIgnore the result can hold fewer items than the source; under dupError a duplicate raises
  // with the items copied so far left in place.
  for (const TItem& item : source.FItems) AddObject(item.Text, item.Object);
}

int TVersoLocaleStringList::IndexOf(const std::string& s) const {
  // The sorted path is a binary search, the other a linear scan that returns the first equal item.
  if (FSorted) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < GetCount(); ++i)
    if (CompareItem(FItems[i].Text, s, 0) == 0) return i;
  return -1;
}

bool SameLocaleStringLists(TVersoLocaleID localeId, const TVersoLocaleStringList* a,
                           const TVersoLocaleStringList* b) {
  // Two absent lists are equal, one absent list is not. Beyond this point both pointers are valid.
  if (!a || !b) return !a && !b;
  if (a->GetCount() != b->GetCount()) return false;
  for (int i = 0; i < a->GetCount(); ++i)
    if (LocaleCompareStr(localeId, a->Get(i), b->Get(i), 0, TVersoCase::Insensitive) != 0)
      return false;
  return true;
}

// --- Text helpers --------------------------------------------------------------------------

void FreeMemAndNil(void*& block) {
  // The variable is cleared before the block is released, so it never holds a freed pointer. A
  // null block is fine, as std::free ignores it.
  void* held = block;
  block = nullptr;
  std::free(held);
}

bool BitIsSet(std::uint32_t value, int bit) {
  // The range test comes first because shifting a 32-bit value by 32 or more, or by a negative
  // count, is undefined.
  return bit >= 0 && bit < 32 && ((value >> bit) & 1u) != 0;
}

void SetBitValue(std::uint32_t& value, int bit, bool set) {
  if (bit < 0 || bit >= 32) return;
  if (set) value |= (1u << bit);
  else value &= ~(1u << bit);
}

// Meant for repeated calls: "a;b;c" with ";" returns "a" and leaves "b;c". A leading delimiter
// returns an empty part. "a;" and "a" both return "a" and leave an empty text, so a final empty
// part cannot be told apart. An empty delimiter counts as not found.
std::string ExtractFirstPart(std::string& text, std::string_view delimiter) {
  const std::size_t at = delimiter.empty() ? std::string::npos : text.find(delimiter);
  std::string first;
  if (at == std::string::npos) {
    first.swap(text);
  } else {
    first = text.substr(0, at);
    text.erase(0, at + delimiter.size());
  }
  return first;
}

std::string CharSetToString(const TVersoCharSet& set) {
  std::string s;
  // Starts at 1, so a zero byte in the set is dropped. The character "A" (65) is bit 1 of byte 8.
  for (int c = 1; c < 256; ++c)
    if (set[c / 8] & (1u << (c % 8))) s += static_cast<char>(c);
  return s;
}

TVersoCharSet StringToCharSet(std::string_view text) {
  TVersoCharSet set{};
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    set[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
  }
  return set;
}

std::string PadLeftStr(std::string_view text, int length, char fill) {
  std::string s(text);
  // The size is compared as int so that a negative length adds nothing instead of turning into a
  // huge unsigned value. A text longer than length is not cut.
  if (static_cast<int>(s.size()) < length) s.insert(0, length - s.size(), fill);
  return s;
}

std::string PadRightStr(std::string_view text, int length, char fill) {
  std::string s(text);
  if (static_cast<int>(s.size()) < length) s.append(length - s.size(), fill);
  return s;
}

std::string ReplicateStr(std::string_view text, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += text;
  return s;
}

std::string CopyLeft(std::string_view text, int count) { return LeftStr(text, count); }

std::string CopyMid(std::string_view text, int start, int count) { return Copy(text, start, count); }

int PosStr(std::string_view sub, std::string_view text) { return Pos(sub, text); }

int LastPosStr(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  const std::size_t at = text.rfind(sub);
  // rfind counts from 0, hence the + 1: the last "ab" in "abab" is at offset 2, position 3.
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string s;
  for (char c : text)
    if (c != '\r' && c != '\n') s += c;
  return s;
}

std::string RemoveDoubledQuotes(char quote, std::string_view text) {
  std::string s(text);
  // A pair must consist of the same character twice in either mode; a " next to a ' stays as it
  // is.
  const bool anyKind = quote != '"' && quote != '\'';
  const auto isQuote = [&](char c) { return anyKind ? (c == '"' || c == '\'') : c == quote; };
  for (std::size_t i = s.size(); i >= 2;) {
    if (isQuote(s[i - 1]) && s[i - 2] == s[i - 1]) {
      s.erase(i - 1, 1);
      // Steps over both characters of the pair, so the quote that is kept cannot pair again with
      // the one before it: four quotes become two, not one. i is at least 2 here, so the
      // subtraction cannot wrap.
      i -= 2;
    } else {
      --i;
    }
  }
  return s;
}

std::string QuotedStringLiteral(std::string_view text) {
  std::string out = "'";
  // Tracks whether a quoted section is open. A control character closes it and is written as +#n,
  // the next ordinary character reopens it with +'. A text starting with CR therefore begins with
  // an empty section: ''+#13.
  bool quoted = true;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32) {
      if (quoted) out += '\'';
      quoted = false;
      out += "+#" + std::to_string(c);
    } else {
      if (!quoted) out += "+'";
      quoted = true;
      out += ch;
      if (ch == '\'') out += '\'';
    }
  }
  if (quoted) out += '\'';
  return out;
}

std::string SlashesToBackslashes(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\\', PathDelim);
  return s;
}

// --- Zero-terminated buffers --------------------------------------------------------------------

void TrimLeadingChar(char* text, char c) {
  // The test for the terminator stops the scan at the end of the text even when c is itself 0.
  std::size_t n = 0;
  while (text[n] != 0 && text[n] == c) ++n;
  // Source and target overlap, so memmove is required; the + 1 moves the terminator along.
  if (n > 0) std::memmove(text, text + n, std::strlen(text + n) + 1);
}

void TrimTrailingChar(char* text, char c) {
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == c) text[--n] = 0;
}

void TrimChar(char* text, char c) {
  TrimLeadingChar(text, c);
  TrimTrailingChar(text, c);
}

void StrCopyCount(char* dest, std::size_t destSize, const char* source, std::size_t count) {
  // strnlen looks at no more than count bytes, so the source needs no terminator within them.
  CopyCut(dest, destSize, std::string_view(source, strnlen(source, count)));
}

void StrRightPart(char* dest, std::size_t destSize, const char* source, std::size_t count) {
  const std::size_t n = std::strlen(source);
  // For "abcde" and count 2 the copy starts at 5 - 2 = 3 and gives "de". If dest is too small, the
  // end of that part is cut, not its start.
  CopyCut(dest, destSize, n < count ? std::string_view() : std::string_view(source + n - count, count));
}

void StrReplicate(char* dest, std::size_t destSize, const char* source, int count) {
  const std::string text(source);
  CopyCut(dest, destSize, ReplicateStr(text, count < 1 ? 1 : count));
}

int StrPosIndex(const char* text, const char* sub) { return PosStr(sub, text); }

int StrCountOccurrences(const char* text, const char* sub) {
  const std::string_view t(text), s(sub);
  if (s.empty()) return 0;
  int n = 0;
  // Continues behind each hit, so occurrences do not overlap: "aaa" holds "aa" once. StrReplaceAll
  // advances the same way, which keeps StrReplacedLength in step with it.
  for (std::size_t at = t.find(s); at != std::string_view::npos; at = t.find(s, at + s.size()))
    ++n;
  return n;
}

std::size_t StrReplacedLength(const char* text, const char* oldSub, const char* newSub) {
  const std::size_t oldLen = std::strlen(oldSub), newLen = std::strlen(newSub);
  const std::size_t n = static_cast<std::size_t>(StrCountOccurrences(text, oldSub));
  // The terminator is not counted. Replacing "-" by "--" in "a-b-c" gives 5 - 2 + 4 = 7, so the
  // buffer needs 8 bytes.
  return std::strlen(text) - n * oldLen + n * newLen;
}

void StrReplaceAll(char* dest, std::size_t destSize, const char* text, const char* oldSub,
                   const char* newSub) {
  const std::string_view t(text), o(oldSub), r(newSub);
  // An empty search text would be found at every position without from advancing, and the loop
  // below would never end.
  if (o.empty() || o == r) {
    CopyCut(dest, destSize, t);
    return;
  }
  // The result is built apart and copied last, so dest may be the same buffer as text. Inserted
  // replacements are not searched again, as the search runs on the original text.
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = t.find(o); at != std::string_view::npos; at = t.find(o, from)) {
    out.append(t.substr(from, at - from));
    out.append(r);
    from = at + o.size();
  }
  out.append(t.substr(from));
  CopyCut(dest, destSize, out);
}

// --- Paths and names ------------------------------------------------------------------------------

std::string RemoveFileExtension(std::string_view name, std::string_view extension) {
  const std::size_t dot = ExtensionStart(name);
  if (dot == std::string_view::npos) return std::string(name);
  if (!extension.empty() && !SameTextIgnoringCase(name.substr(dot), extension))
    return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string ChangeFileExtension(std::string_view name, std::string_view oldExtension,
                                std::string_view newExtension) {
  std::string s = Trim(name);
  const std::size_t dot = ExtensionStart(s);
  const std::string_view current =
      dot == std::string::npos ? std::string_view() : std::string_view(s).substr(dot);
  // The test for npos matters when both extensions are empty: they compare equal, and erasing at
  // npos would throw. With ".dat" to ".idx", "t.dat" becomes "t.idx", while "t.bak" becomes
  // "t.bak.idx".
  if (SameTextIgnoringCase(current, oldExtension) && dot != std::string::npos) s.erase(dot);
  return s + std::string(newExtension);
}

std::string AddTrailingBackslash(std::string_view path) {
  std::string s = Trim(path);
  // An empty path stays empty; adding a separator would turn it into the root directory.
  if (!s.empty() && s.back() != PathDelim) s += PathDelim;
  return s;
}

std::string RemoveTrailingBackslash(std::string_view path) {
  std::string s = Trim(path);
  if (!s.empty() && s.back() == PathDelim) s.pop_back();
  return s;
}

std::string RemoveLeadingBackslash(std::string_view path) {
  std::string s = Trim(path);
  if (!s.empty() && s.front() == PathDelim) s.erase(0, 1);
  return s;
}

std::string RemoveLeadingBackslashes(std::string_view path) {
  const std::size_t first = path.find_first_not_of(PathDelim);
  return first == std::string_view::npos ? std::string() : std::string(path.substr(first));
}

std::string RemoveTrailingBackslashes(std::string_view path) {
  // A path made only of separators ends up empty, so the root "/" is lost here.
  std::string s = Trim(path);
  while (!s.empty() && s.back() == PathDelim) s.pop_back();
  return s;
}

std::string StripBackslashes(std::string_view path) {
  // Blanks are not trimmed, so " Memory" is not taken for the in-memory database, while "/memory/"
  // is.
  std::string s = RemoveLeadingBackslashes(path);
  while (!s.empty() && s.back() == PathDelim) s.pop_back();
  return s;
}

bool IsPathName(std::string_view name) { return name.find(PathDelim) != std::string_view::npos; }

bool IsMemoryDatabaseName(std::string_view name) {
  return SameTextIgnoringCase(StripBackslashes(name), "Memory");
}

std::string ExtractBaseFileName(std::string_view name, std::string_view extension) {
  // The directory goes first, leaving only the file name for the extension test:
  // "/db.v1/items.dat" gives "items".
  const std::size_t slash = name.rfind(PathDelim);
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return RemoveFileExtension(file, extension);
}
