// TStringList with the platform's comparison, text and delimited-text rules.
#include "platform/rtl/StringList.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

// The unsigned conversion keeps characters from 0x80 up from counting as negative. The range is 1
// to 32; a zero byte is not a blank, and JoinDelimited tests for it separately.
bool IsBlankOrControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 1 && b <= ' ';
}

}  // namespace

TStringList::TStringList() = default;

TStringList::TStringList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}

// The copied items point to the same objects as the source's. FOwnsObjects and OnChange are left
// out and start from their defaults, because two owning lists would each delete those objects.
TStringList::TStringList(const TStringList& other)
    : FItems(other.FItems),
      FSorted(other.FSorted),
      FCaseSensitive(other.FCaseSensitive),
      FStrictDelimiter(other.FStrictDelimiter),
      FDuplicates(other.FDuplicates),
      FDelimiter(other.FDelimiter),
      FQuoteChar(other.FQuoteChar),
      FNameValueSeparator(other.FNameValueSeparator) {}

TStringList& TStringList::operator=(const TStringList& other) {
  if (this != &other) {
    // The copy is made before anything is released, so a failed allocation leaves this list as it
    // was. It then receives this list's own ownership flag and handler, because the move
    // assignment below overwrites both.
    TStringList copy(other);
    copy.FOwnsObjects = FOwnsObjects;
    copy.OnChange = OnChange;
    ReleaseObjects();
    *this = std::move(copy);
  }
  return *this;
}

TStringList::TStringList(TStringList&& other) noexcept
    : OnChange(std::move(other.OnChange)),
      FItems(std::move(other.FItems)),
      FSorted(other.FSorted),
      FCaseSensitive(other.FCaseSensitive),
      FOwnsObjects(other.FOwnsObjects),
      FStrictDelimiter(other.FStrictDelimiter),
      FDuplicates(other.FDuplicates),
      FDelimiter(other.FDelimiter),
      FQuoteChar(other.FQuoteChar),
      FNameValueSeparator(other.FNameValueSeparator) {
  // The new list may now own the objects, so the source must hold no items when its destructor
  // runs.
  other.FItems.clear();
}

TStringList& TStringList::operator=(TStringList&& other) noexcept {
  if (this != &other) {
    // The objects held so far must be released while FOwnsObjects still has this list's value; it
    // is replaced further down.
    ReleaseObjects();
    FItems = std::move(other.FItems);
    other.FItems.clear();
    OnChange = std::move(other.OnChange);
    FSorted = other.FSorted;
    FCaseSensitive = other.FCaseSensitive;
    FOwnsObjects = other.FOwnsObjects;
    FStrictDelimiter = other.FStrictDelimiter;
    FDuplicates = other.FDuplicates;
    FDelimiter = other.FDelimiter;
    FQuoteChar = other.FQuoteChar;
    FNameValueSeparator = other.FNameValueSeparator;
  }
  return *this;
}

TStringList::~TStringList() { ReleaseObjects(); }

void TStringList::ReleaseObjects() {
  if (!FOwnsObjects) return;
  for (TItem& item : FItems) {
    delete item.Object;
    // Clearing the pointer makes a second call harmless. Copy assignment relies on this: it
    // releases the objects itself and then reaches this method again through the move assignment.
    item.Object = nullptr;
  }
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStringList::Changed() {
  // While an update is open nothing is reported; the EndUpdate that brings the count back to 0
  // sends a single notification for the whole batch.
  if (FUpdateCount == 0 && OnChange) OnChange(nullptr);
}

void TStringList::EndUpdate() {
  // A surplus EndUpdate is ignored, so the count never drops below zero here.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return FItems[static_cast<std::size_t>(index)].Text;
}

void TStringList::SetStrings(int index, std::string s) {
  // Replacing a text in place could break the order that Find depends on. SetValues and
  // SetValueFromIndex therefore delete and add again on a sorted list.
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  CheckIndex(index);
  FItems[static_cast<std::size_t>(index)].Text = std::move(s);
  Changed();
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index);
  return FItems[static_cast<std::size_t>(index)].Object;
}

void TStringList::SetObjects(int index, TObject* object) {
  CheckIndex(index);
  TObject*& slot = FItems[static_cast<std::size_t>(index)].Object;
  // Storing the same pointer again must not delete it, or the slot would keep a dangling object.
  if (FOwnsObjects && slot != object) delete slot;
  slot = object;
  Changed();
}

// Sort, Find, IndexOf and IndexOfName all compare through this method, so ordering and searching
// follow the same case rule. Equals does not use it and compares the bytes exactly.
int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

// The index is not checked here: AddSorted and AddObject compute a valid one, and InsertObject
// checks the caller's.
void TStringList::InsertItem(int index, std::string s, TObject* object) {
  FItems.insert(FItems.begin() + index, TItem{std::move(s), object});
  Changed();
}

int TStringList::AddSorted(std::string s, TObject* object) {
  int index = 0;
  if (Find(s, index)) {
    // Find has set index to the first equal item, so the caller gets the existing position and
    // nothing is inserted. If duplicates are accepted, the new item goes in front of its equals.
    if (FDuplicates == dupIgnore) return index;
    if (FDuplicates == dupError) throw EListError("String list does not allow duplicates");
  }
  InsertItem(index, std::move(s), object);
  return index;
}

int TStringList::Add(std::string s) { return AddObject(std::move(s), nullptr); }

int TStringList::AddObject(std::string s, TObject* object) {
  if (FSorted) return AddSorted(std::move(s), object);
  InsertItem(Count(), std::move(s), object);
  return Count() - 1;
}

void TStringList::AddStrings(const TStringList& strings) {
  BeginUpdate();
  for (const TItem& item : strings.FItems) AddObject(item.Text, item.Object);
  EndUpdate();
}

void TStringList::Insert(int index, std::string s) { InsertObject(index, std::move(s), nullptr); }

void TStringList::InsertObject(int index, std::string s, TObject* object) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  // Unlike CheckIndex, this allows index == Count(), which appends.
  if (index < 0 || index > Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  InsertItem(index, std::move(s), object);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  if (FOwnsObjects) delete FItems[static_cast<std::size_t>(index)].Object;
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list sends no change notification.
  if (FItems.empty()) return;
  ReleaseObjects();
  FItems.clear();
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(FItems[static_cast<std::size_t>(index1)], FItems[static_cast<std::size_t>(index2)]);
  Changed();
}

void TStringList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  TItem item = std::move(FItems[static_cast<std::size_t>(curIndex)]);
  FItems.erase(FItems.begin() + curIndex);
  // newIndex is the item's final position, counted after the removal: moving 0 to 2 in A, B, C, D
  // leaves B, C, D, and the insertion gives B, C, A, D.
  FItems.insert(FItems.begin() + newIndex, std::move(item));
  Changed();
}

void TStringList::Assign(const TStringList& source) {
  if (this == &source) return;
  BeginUpdate();
  Clear();
  FDelimiter = source.FDelimiter;
  FQuoteChar = source.FQuoteChar;
  FStrictDelimiter = source.FStrictDelimiter;
  FNameValueSeparator = source.FNameValueSeparator;
  // A sorted list keeps its own order, case and duplicate rules, so each item goes through
  // AddObject and may land elsewhere or be refused as a duplicate. An unsorted list takes the
  // source's items as they are.
  if (FSorted) {
    for (const TItem& item : source.FItems) AddObject(item.Text, item.Object);
  } else {
    FItems = source.FItems;
  }
  EndUpdate();
}

bool TStringList::Equals(const TStringList& other) const {
  if (Count() != other.Count()) return false;
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Text != other.FItems[i].Text) return false;
  return true;
}

int TStringList::IndexOf(std::string_view s) const {
  if (FSorted) {
    int index = 0;
    return Find(s, index) ? index : -1;
  }
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (CompareStrings(FItems[i].Text, s) == 0) return static_cast<int>(i);
  return -1;
}

int TStringList::IndexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const std::string& text = FItems[i].Text;
    const std::size_t at = text.find(FNameValueSeparator);
    // Lines without a separator have no name and are passed over. The scan is linear even on a
    // sorted list, because the order is that of whole lines, not of names.
    if (at != std::string::npos && CompareStrings(std::string_view(text).substr(0, at), name) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

int TStringList::IndexOfObject(const TObject* object) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Object == object) return static_cast<int>(i);
  return -1;
}

// Binary search for the first item not less than s; the list must already be ordered by
// CompareStrings. When s is missing, index is the place where it would have to be inserted, which
// AddSorted uses.
bool TStringList::Find(std::string_view s, int& index) const {
  int low = 0;
  int high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int c = CompareStrings(FItems[static_cast<std::size_t>(mid)].Text, s);
    if (c < 0) {
      low = mid + 1;
    } else {
      // A match does not end the search but continues to the left, so the first of several equals
      // is found: for b in a, b, b, c the middle 1 matches, then 0 is too small, and index becomes
      // 1.
      high = mid - 1;
      if (c == 0) found = true;
    }
  }
  index = low;
  return found;
}

void TStringList::Sort() {
  // The stable sort keeps items with equal texts in their previous order, which matters when they
  // differ in their objects or only in case.
  std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem& a, const TItem& b) {
    return CompareStrings(a.Text, b.Text) < 0;
  });
  Changed();
}

void TStringList::CustomSort(const TCompare& compare) {
  // The comparison sees indexes into the list, so sort a permutation first.
  std::vector<int> order(FItems.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // The items must stay in place during this sort, because compare looks them up in the list by
  // index. Afterwards order[k] is the old index of the item that belongs at k: 2, 0, 1 turns A, B,
  // C into C, A, B.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<TItem> sorted;
  sorted.reserve(FItems.size());
  for (int i : order) sorted.push_back(std::move(FItems[static_cast<std::size_t>(i)]));
  FItems = std::move(sorted);
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (value == FSorted) return;
  // Sorting comes before the flag is set, so the list is in order by the time Find is used on it.
  // Switching the flag off leaves the items where they are.
  if (value) Sort();
  FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == FCaseSensitive) return;
  // The flag must change before the sort, which compares by it. A sorted list has to be reordered,
  // as a binary search under the new rule could miss items placed under the old one.
  FCaseSensitive = value;
  if (FSorted) Sort();
}

std::string TStringList::Names(int index) const {
  const std::string& text = Strings(index);
  const std::size_t at = text.find(FNameValueSeparator);
  return at == std::string::npos ? std::string() : text.substr(0, at);
}

std::string TStringList::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  // A missing name and a line with nothing after the separator both give an empty string;
  // IndexOfName tells them apart.
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  // An empty value removes the line instead of storing a bare name, and does nothing if the name
  // is not there.
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  // The line is built before any Delete, so name and value may refer to text inside the item being
  // replaced.
  std::string line = std::string(name) + FNameValueSeparator + std::string(value);
  if (index < 0) {
    Add(std::move(line));
  } else if (FSorted) {
    Delete(index);
    Add(std::move(line));
  } else {
    SetStrings(index, std::move(line));
  }
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& text = Strings(index);
  const std::size_t at = text.find(FNameValueSeparator);
  // The value starts after the first separator and may contain more of them: with '=' as
  // separator, a=b=c has the value b=c.
  return at == std::string::npos ? std::string() : text.substr(at + 1);
}

void TStringList::SetValueFromIndex(int index, std::string_view value) {
  if (value.empty()) {
    Delete(index);
    return;
  }
  std::string line = Names(index) + FNameValueSeparator + std::string(value);
  if (FSorted) {
    Delete(index);
    Add(std::move(line));
  } else {
    SetStrings(index, std::move(line));
  }
}

std::string TStringList::Text() const {
  std::string out;
  // The last item gets a line break too. SetText does not take that as the start of another item,
  // so a list whose items hold no line breaks comes back with the same texts.
  for (const TItem& item : FItems) out.append(item.Text).append("\r\n");
  return out;
}

void TStringList::SetText(std::string_view text) {
  BeginUpdate();
  // The list is emptied before text is read, so text must not point into this list's own strings.
  Clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    Add(std::string(text.substr(start, end - start)));
    // CR, LF and the pair CR LF each count as one break. In a, CR LF, CR LF, b the second pair
    // ends an empty line, which gives the items a, an empty string and b.
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    start = end;
  }
  EndUpdate();
}

std::string TStringList::JoinDelimited(char delimiter, char quote) const {
  // An empty list gives an empty text, so a single empty item is written as two quote characters
  // to stay distinguishable.
  if (FItems.size() == 1 && FItems[0].Text.empty()) return std::string(2, quote);
  std::string out;
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const std::string& s = FItems[i].Text;
    const bool needsQuote = std::any_of(s.begin(), s.end(), [&](char c) {
      // These are the characters SplitDelimited could not read back as part of an unquoted item.
      // Blanks and control characters matter only without FStrictDelimiter, where they separate
      // items too.
      return c == quote || c == delimiter || c == '\0' || (!FStrictDelimiter && IsBlankOrControl(c));
    });
    if (i > 0) out += delimiter;
    out += needsQuote ? AnsiQuotedStr(s, quote) : s;
  }
  return out;
}

void TStringList::SplitDelimited(std::string_view text, char delimiter, char quote) {
  BeginUpdate();
  Clear();
  std::size_t p = 0;
  auto skipBlanks = [&] {
    if (!FStrictDelimiter)
      while (p < text.size() && IsBlankOrControl(text[p])) ++p;
  };
  skipBlanks();
  while (p < text.size()) {
    // A quote counts only at the start of an item; AnsiExtractQuotedStr must move p past the
    // quoted part for the loop to go on. Inside an unquoted item it is an ordinary character.
    if (text[p] == quote) {
      Add(AnsiExtractQuotedStr(text, p, quote));
    } else {
      const std::size_t start = p;
      while (p < text.size() && text[p] != delimiter && (FStrictDelimiter || !IsBlankOrControl(text[p]))) ++p;
      Add(std::string(text.substr(start, p - start)));
    }
    skipBlanks();
    if (p < text.size() && text[p] == delimiter) {
      // A delimiter as the last character stands for one more empty item, which the loop would not
      // see because p reaches the end: "a," gives a and an empty string. Two delimiters in a row
      // need no special case, since the next pass adds an empty piece.
      if (p + 1 == text.size()) Add(std::string());
      ++p;
      skipBlanks();
    }
  }
  EndUpdate();
}

std::string TStringList::CommaText() const { return JoinDelimited(',', '"'); }
void TStringList::SetCommaText(std::string_view text) { SplitDelimited(text, ',', '"'); }
std::string TStringList::DelimitedText() const { return JoinDelimited(FDelimiter, FQuoteChar); }
void TStringList::SetDelimitedText(std::string_view text) { SplitDelimited(text, FDelimiter, FQuoteChar); }

void TStringList::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TStringList::SaveToFile(const std::string& fileName) const {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

// Reading starts at the stream's current position, not at its beginning, and replaces the whole
// list.
void TStringList::LoadFromStream(TStream& stream) { SetText(stream.ReadRest()); }

void TStringList::SaveToStream(TStream& stream) const { stream.WriteString(Text()); }
