#include "tablestore/format/PackedLeaf.h"

#include <algorithm>
#include <cstring>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/format/FileFormats.h"

namespace {

// One stored entry, its bounds checked, its bytes still on the page.
struct TStoredEntry {
  std::int32_t Dup = 0;       // d: leading bytes taken from the key before
  std::int32_t Trailing = 0;  // t: zero bytes cut from the end of the key
  std::int32_t Plain = 0;     // key bytes stored from byte d on
  const std::uint8_t* PlainBytes = nullptr;
  const std::uint8_t* RecordID = nullptr;  // a non-unique key's last 4 bytes, when cut off
  const std::uint8_t* Record = nullptr;
  std::int32_t RecordNumber() const { return GetInt32LE(Record); }
};

// Reads the entries one after the other, checking each as unpacking does.
class TEntryReader {
public:
  TEntryReader(const std::uint8_t* Page, std::int32_t End, const TVersoLeafLayout& Layout)
      : FPage(Page),
        FEnd(End),
        FKeySize(Layout.KeySize),
        FUnique(Layout.KeyUnique),
        FHasDup(Layout.Compression != VersoCompressTrailing),
        FHasTrail(Layout.Compression != VersoCompressDuplicate) {}

  // False for an entry that does not fit its key or the entry area.
  bool Next(bool First, TStoredEntry& Entry) {
    std::int32_t pos = FPos;
    if (pos + FHasDup + FHasTrail > FEnd) return false;
    // The first entry's d is ignored: there is no key before it.
    Entry.Dup = FHasDup && !First ? FPage[pos] : 0;
    pos += FHasDup;
    Entry.Trailing = FHasTrail ? FPage[pos] : 0;
    pos += FHasTrail;
    const std::int32_t k = FKeySize;
    if (Entry.Dup > k || Entry.Trailing > k || Entry.Dup + Entry.Trailing > k) return false;
    // A non-unique key keeps its record ID in the last 4 bytes whenever
    // trailing zeros are cut in front of it.
    const bool idAtEnd = !FUnique && Entry.Trailing > 0;
    Entry.Plain = k - Entry.Dup - Entry.Trailing - (idAtEnd ? 4 : 0);
    if (Entry.Plain < 0) return false;
    const std::int32_t stored = Entry.Plain + (idAtEnd ? 4 : 0) + 4;
    if (pos + stored > FEnd) return false;
    Entry.PlainBytes = FPage + pos;
    Entry.RecordID = idAtEnd ? Entry.PlainBytes + Entry.Plain : nullptr;
    Entry.Record = Entry.PlainBytes + stored - 4;
    FPos = pos + stored;
    return true;
  }

  // Passes, at most Count, the entries that stand to the search key Key as
  // the entry before them did (less, sharing Matching < Length bytes),
  // reading only their d, t and at most one key byte: one with d above
  // Matching agrees with the entry before up to and including byte
  // Matching; one with d equal to it agrees up to that byte, and when its
  // byte there is below the search key's it is less by the same bytes. The
  // first entry, whose d means nothing, is never passed. Stops in front of
  // any entry Next would refuse, leaving the refusal to it. The count
  // passed.
  std::int32_t PassEntriesStillLess(std::int32_t Matching, const std::uint8_t* Key,
                                    std::int32_t Count) {
    if (!FHasDup) return 0;
    const std::int32_t head = 1 + FHasTrail;
    const std::int32_t k = FKeySize;
    const std::uint8_t searched = Key[Matching];
    std::int32_t pos = FPos;
    std::int32_t passed = 0;
    for (; passed < Count && pos + head <= FEnd; ++passed) {
      const std::int32_t d = FPage[pos];
      const std::int32_t t = FHasTrail ? FPage[pos + 1] : 0;
      if (d < Matching || d + t > k) break;
      const std::int32_t idBytes = !FUnique && t > 0 ? 4 : 0;
      const std::int32_t plain = k - d - t - idBytes;
      if (plain < 0) break;
      const std::int32_t next = pos + head + plain + idBytes + 4;
      if (next > FEnd) break;
      // Byte Matching of an entry sharing exactly Matching bytes: checked
      // only when stored plainly, any other entry is left to the compare.
      if (d == Matching && (plain == 0 || FPage[pos + head] >= searched)) break;
      pos = next;
    }
    FPos = pos;
    return passed;
  }

  // Byte J (J >= d) of the entry's key.
  std::uint8_t KeyByte(const TStoredEntry& Entry, std::int32_t J) const {
    if (J < Entry.Dup + Entry.Plain) return Entry.PlainBytes[J - Entry.Dup];
    if (Entry.RecordID && J >= FKeySize - 4) return Entry.RecordID[J - (FKeySize - 4)];
    return 0;
  }

  // The key over the one before it in Key (its first d bytes stay). Most
  // pieces are a byte or two: a plain loop beats a call to the library.
  void Rebuild(const TStoredEntry& Entry, std::uint8_t* Key) const {
    std::uint8_t* to = Key + Entry.Dup;
    for (std::int32_t i = 0; i < Entry.Plain; ++i) to[i] = Entry.PlainBytes[i];
    to += Entry.Plain;
    for (std::int32_t i = 0; i < Entry.Trailing; ++i) to[i] = 0;
    if (Entry.RecordID) std::memcpy(Key + FKeySize - 4, Entry.RecordID, 4);
  }

private:
  const std::uint8_t* FPage;
  std::int32_t FEnd;
  std::int32_t FPos = VersoPageHeaderSize;
  std::int32_t FKeySize;
  bool FUnique;
  bool FHasDup;
  bool FHasTrail;
};

// How the last key compared stands to the search key: its leading bytes
// equal to the search key's (at most Length) and the order (-1, 0, 1).
struct TKeyStanding {
  std::int32_t Matching = 0;
  int Order = -1;

  // An entry with d > Matching stands as the key before it; any other is
  // compared from byte d on, its first d bytes being the search key's.
  void Update(const TEntryReader& Reader, const TStoredEntry& Entry, const std::uint8_t* Key,
              std::int32_t Length) {
    if (Entry.Dup > Matching) return;
    std::int32_t j = Entry.Dup;
    while (j < Length && Reader.KeyByte(Entry, j) == Key[j]) ++j;
    Matching = j;
    Order = j == Length ? 0 : (Reader.KeyByte(Entry, j) < Key[j] ? -1 : 1);
  }
};

}  // namespace

TVersoPackedLeaf::TVersoPackedLeaf(const std::uint8_t* Page, std::int32_t PageSize,
                                   const TVersoLeafLayout& Layout)
    : FPage(Page), FPageSize(PageSize), FLayout(Layout) {
  if (PageSize < VersoPageHeaderSize) return;
  const TVersoPageHeader header = DecodePageHeader(Page);
  FPageType = header.PageType;
  FCount = header.NumberOfKeys;
  FRightNumber = header.RightNumber;
  FEntryBytes = header.CompressedSize;
}

bool TVersoPackedLeaf::HeaderFits() const {
  const bool leaf = FPageType == VersoPageLeaf || FPageType == VersoPageRootLeaf;
  const bool compressed = FLayout.Compression == VersoCompressDuplicate ||
                          FLayout.Compression == VersoCompressTrailing ||
                          FLayout.Compression == VersoCompressFull;
  return leaf && compressed && FCount > 0 && FLayout.KeySize > 0 &&
         VersoPageHeaderSize + FEntryBytes <= FPageSize;
}

bool TVersoPackedLeaf::Search(const std::uint8_t* Key, std::int32_t Length, bool Strict,
                              std::uint8_t* EntryKey, TFound& Found) const {
  Length = std::clamp<std::int32_t>(Length, 0, FLayout.KeySize);
  return Strict ? SearchNotLess(Key, Length, EntryKey, Found)
                : SearchLastNotGreater(Key, Length, EntryKey, Found);
}

// Passes entries without rebuilding their keys: the entry found was
// compared (a passed one was less, as the one before it), so its first d
// bytes are the search key's and the rest its own.
bool TVersoPackedLeaf::SearchNotLess(const std::uint8_t* Key, std::int32_t Length,
                                     std::uint8_t* EntryKey, TFound& Found) const {
  TEntryReader reader(FPage, VersoPageHeaderSize + FEntryBytes, FLayout);
  TKeyStanding standing;
  TStoredEntry entry;
  for (std::int32_t i = 1; i <= FCount; ++i) {
    if (i > 1) {
      i += reader.PassEntriesStillLess(standing.Matching, Key, FCount - i + 1);
      if (i > FCount) break;
    }
    if (!reader.Next(i == 1, entry)) return false;
    standing.Update(reader, entry, Key, Length);
    if (standing.Order >= 0) {
      std::memcpy(EntryKey, Key, static_cast<std::size_t>(entry.Dup));
      reader.Rebuild(entry, EntryKey);
      Found = {i, entry.RecordNumber(), false};
      return true;
    }
  }
  // Every key is less: the last one, rebuilt by a second walk.
  if (!LastEntry(EntryKey, Found)) return false;
  Found.PassedAll = true;
  return true;
}

// Rebuilds every key on the way: the answer is the entry before the first
// greater one, which need not have been compared.
bool TVersoPackedLeaf::SearchLastNotGreater(const std::uint8_t* Key, std::int32_t Length,
                                            std::uint8_t* EntryKey, TFound& Found) const {
  TEntryReader reader(FPage, VersoPageHeaderSize + FEntryBytes, FLayout);
  TKeyStanding standing;
  TStoredEntry entry;
  std::int32_t recordBefore = 0;
  for (std::int32_t i = 1; i <= FCount; ++i) {
    if (!reader.Next(i == 1, entry)) return false;
    standing.Update(reader, entry, Key, Length);
    if (standing.Order > 0 && i > 1) {
      // EntryKey still holds the key before this one.
      Found = {i - 1, recordBefore, false};
      return true;
    }
    reader.Rebuild(entry, EntryKey);
    if (standing.Order > 0) {
      Found = {i, entry.RecordNumber(), false};
      return true;
    }
    recordBefore = entry.RecordNumber();
  }
  Found = {FCount, recordBefore, false};
  return true;
}

bool TVersoPackedLeaf::LastEntry(std::uint8_t* EntryKey, TFound& Found) const {
  TEntryReader reader(FPage, VersoPageHeaderSize + FEntryBytes, FLayout);
  TStoredEntry entry;
  for (std::int32_t i = 1; i <= FCount; ++i) {
    if (!reader.Next(i == 1, entry)) return false;
    reader.Rebuild(entry, EntryKey);
  }
  Found = {FCount, entry.RecordNumber(), false};
  return true;
}
