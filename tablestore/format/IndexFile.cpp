#include "tablestore/format/IndexFile.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>

#include "platform/rtl/BcdCurrency.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/KeyEncoding.h"
#include "tablestore/base/LocaleCompare.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/OSFiles.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"

namespace {


// Offsets inside an in-memory entry of a page with key size K.
std::int32_t NumberOffset(std::int32_t K) { return K; }
std::int32_t CountOffset(std::int32_t K) { return K + 4; }
std::int32_t DupOffset(std::int32_t K) { return K + 8; }
std::int32_t TrailOffset(std::int32_t K) { return K + 9; }

}  // namespace

// --- Key forms -------------------------------------------------------------------------

namespace {

std::int64_t BcdKeyValue(const std::uint8_t* Value) {
  const TBcd bcd = ReadBcd(Value);
  std::int64_t currency = 0;
  if (TryBcdToCurrency(bcd, currency)) return currency;
  const bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  return negative ? INT64_MIN : INT64_MAX;
}

void StringToKeyBytes(const TVersoFieldDefinition& Field, const std::uint8_t* Value,
                      bool CaseInsensitive, std::uint32_t LocaleID, std::uint8_t* Dest) {
  const std::size_t size = Field.DataSize;
  if (size == 0) return;
  std::memset(Dest, 0, size);
  // The text ends at its terminator, and always inside the value.
  const std::size_t length = strnlen(reinterpret_cast<const char*>(Value), size - 1);
  std::memcpy(Dest, Value, length);
  if (CaseInsensitive && Field.SubType != vstWideChar)
    LocaleUpperCase(LocaleID, reinterpret_cast<char*>(Dest));
}

}  // namespace

void FieldValueToKeyBytes(const TVersoFieldDefinition& Field, const std::uint8_t* Value,
                          bool CaseInsensitive, std::uint32_t LocaleID, std::uint8_t* Dest) {
  switch (Field.DataType) {
    case vdtString: StringToKeyBytes(Field, Value, CaseInsensitive, LocaleID, Dest); break;
    case vdtDate:
    case vdtInteger:
    case vdtTime: IntegerToKeyBytes(GetInt32LE(Value), Dest); break;
    case vdtSmallInt: SmallIntToKeyBytes(GetInt16LE(Value), Dest); break;
    case vdtBoolean:
    case vdtWord: WordToKeyBytes(GetWordLE(Value), Dest); break;
    case vdtFloat:
    case vdtTimestamp: FloatToKeyBytes(Dest, GetDoubleLE(Value)); break;
    case vdtBcd: CurrencyToKeyBytes(Dest, BcdKeyValue(Value)); break;
    case vdtLargeInt: LargeIntToKeyBytes(Dest, GetInt64LE(Value)); break;
    default: std::memcpy(Dest, Value, Field.DataSize); break;
  }
}

// --- TVersoPage: settings and header ---------------------------------------------

TVersoPage::TVersoPage(TVersoBufferedFile* Owner) : TVersoBuffer(Owner) { SetSize(0); }

void TVersoPage::Initialize(int DefinitionPos) {
  // Emptied first, so the base has no content left to clear; the
  // allocation stays for the unpack that usually follows.
  SetSize(0);
  TVersoBuffer::Initialize(DefinitionPos);
  ForgetFileForm();
  FHeader = TVersoPageHeader();
  if (DefinitionPos >= 0 && DefinitionPos < VersoIndexSlotCount) {
    const auto& definition =
        static_cast<TVersoIndexFile*>(BufferedFile())->GetIndexDefinition(DefinitionPos);
    SetKeySettings(definition.KeySize, definition.KeyUnique, definition.KeyCompressionType,
                   definition.NoKeyStatistics);
  } else {
    SetKeySettings(0, false, VersoCompressNone, false);
  }
}

void TVersoPage::SetKeySettings(std::uint16_t KeySize, bool KeyUnique,
                                std::uint8_t KeyCompressionType, bool NoKeyStatistics) {
  ForgetFileForm();
  FKeySize = KeySize;
  FKeyUnique = KeyUnique;
  FKeyCompressionType = KeyCompressionType;
  FNoKeyStatistics = NoKeyStatistics;
}

void TVersoPage::AllocateBuffer() { SetSize(BufferedFile()->BufferSize()); }

void TVersoPage::Copy(const TVersoBuffer& Other) {
  TVersoBuffer::Copy(Other);
  ForgetFileForm();
  const auto* page = dynamic_cast<const TVersoPage*>(&Other);
  if (!page) return;
  FHeader = page->FHeader;
  SetKeySettings(page->FKeySize, page->FKeyUnique, page->FKeyCompressionType,
                 page->FNoKeyStatistics);
}

bool TVersoPage::IsLeaf() const {
  return FHeader.PageType == VersoPageLeaf || FHeader.PageType == VersoPageRootLeaf;
}

void TVersoPage::SetPageType(std::uint8_t Value) {
  if (FHeader.PageType == Value) return;
  FHeader.PageType = Value;
  // The entries' stored form may change with the type.
  ForgetFileForm();
  SetDirty(true);
}

void TVersoPage::SetNumberOfKeys(std::uint16_t Value) {
  if (FHeader.NumberOfKeys == Value) return;
  MarkHeaderChanged();
  MarkEntriesChanged(std::min<std::int32_t>(FHeader.NumberOfKeys, Value) + 1,
                     std::max<std::int32_t>(FHeader.NumberOfKeys, Value));
  FHeader.NumberOfKeys = Value;
  SetSize(Value * EntrySize());
  SetDirty(true);
}

void TVersoPage::SetLeftNumber(std::int32_t Value) {
  if (FHeader.LeftNumber == Value) return;
  MarkHeaderChanged();
  FHeader.LeftNumber = Value;
  SetDirty(true);
}

void TVersoPage::SetRightNumber(std::int32_t Value) {
  if (FHeader.RightNumber == Value) return;
  MarkHeaderChanged();
  FHeader.RightNumber = Value;
  SetDirty(true);
}

void TVersoPage::SetCompressedSize(std::uint16_t Value) {
  if (FHeader.CompressedSize == Value) return;
  MarkHeaderChanged();
  FHeader.CompressedSize = Value;
  SetDirty(true);
}

void TVersoPage::Corrupt() const {
  BufferedFile()->RaiseBufferError();
  // Only reached if a file kind's buffer error returned after all.
  GetVersoEngineManager().RaiseError(VERSO_INDEXCORRUPT);
}

// --- TVersoPage: entries -----------------------------------------------------------------

void TVersoPage::CheckKeyCounter(std::int32_t KeyCounter) const {
  if (KeyCounter < 1 || KeyCounter > FHeader.NumberOfKeys) Corrupt();
}

std::uint8_t* TVersoPage::Entry(std::int32_t KeyCounter) {
  CheckKeyCounter(KeyCounter);
  return Data() + static_cast<std::size_t>(KeyCounter - 1) * EntrySize();
}

const std::uint8_t* TVersoPage::Entry(std::int32_t KeyCounter) const {
  CheckKeyCounter(KeyCounter);
  return Data() + static_cast<std::size_t>(KeyCounter - 1) * EntrySize();
}

const std::uint8_t* TVersoPage::GetKey(std::int32_t KeyCounter) const { return Entry(KeyCounter); }

bool TVersoPage::SameEntryAs(const TVersoPage& Other, std::int32_t KeyCounter) const {
  if (Number() != Other.Number() || !(FHeader == Other.FHeader) || FKeySize != Other.FKeySize)
    return false;
  if (KeyCounter < 1 || KeyCounter > FHeader.NumberOfKeys) return false;
  return std::memcmp(Entry(KeyCounter), Other.Entry(KeyCounter),
                     static_cast<std::size_t>(EntrySize())) == 0;
}

void TVersoPage::InsertKey(const std::uint8_t* NewBuffer, std::int32_t& KeyCounter) {
  const std::int32_t count = FHeader.NumberOfKeys;
  if (KeyCounter < 0 || KeyCounter > count || count == 0xFFFF) Corrupt();
  const std::int32_t size = EntrySize();
  SetNumberOfKeys(static_cast<std::uint16_t>(count + 1));
  MarkEntriesChanged(KeyCounter + 1, count + 1);
  std::uint8_t* slot = Data() + static_cast<std::size_t>(KeyCounter) * size;
  std::memmove(slot + size, slot, static_cast<std::size_t>(count - KeyCounter) * size);
  std::memset(slot, 0, size);
  std::memcpy(slot, NewBuffer, FKeySize);
  ++KeyCounter;
  SetDirty(true);
}

void TVersoPage::UpdateKey(const std::uint8_t* NewBuffer, std::int32_t KeyCounter) {
  std::memcpy(Entry(KeyCounter), NewBuffer, FKeySize);
  MarkEntriesChanged(KeyCounter, KeyCounter);
  SetDirty(true);
}

void TVersoPage::DeleteKey(std::int32_t& KeyCounter) {
  const std::int32_t count = FHeader.NumberOfKeys;
  CheckKeyCounter(KeyCounter);
  const std::int32_t size = EntrySize();
  std::uint8_t* slot = Entry(KeyCounter);
  std::memmove(slot, slot + size, static_cast<std::size_t>(count - KeyCounter) * size);
  MarkEntriesChanged(KeyCounter, count);
  SetNumberOfKeys(static_cast<std::uint16_t>(count - 1));
  if (KeyCounter > FHeader.NumberOfKeys) KeyCounter = FHeader.NumberOfKeys;
  SetDirty(true);
}

std::int32_t TVersoPage::GetRecordNumber(std::int32_t KeyCounter) const {
  if (FHeader.NumberOfKeys == 0) return 0;
  return GetInt32LE(Entry(KeyCounter) + NumberOffset(FKeySize));
}

void TVersoPage::SetRecordNumber(std::int32_t KeyCounter, std::int32_t Value) {
  if (FHeader.NumberOfKeys == 0) return;
  PutInt32LE(Entry(KeyCounter) + NumberOffset(FKeySize), Value);
  MarkEntriesChanged(KeyCounter, KeyCounter);
  SetDirty(true);
}

std::int32_t TVersoPage::GetLowerKeyCount(std::int32_t KeyCounter) const {
  if (IsLeaf()) return 1;
  if (FHeader.NumberOfKeys == 0) return 0;
  return GetInt32LE(Entry(KeyCounter) + CountOffset(FKeySize));
}

void TVersoPage::SetLowerKeyCount(std::int32_t KeyCounter, std::int32_t Value) {
  if (IsLeaf() || FHeader.NumberOfKeys == 0 || FNoKeyStatistics) return;
  PutInt32LE(Entry(KeyCounter) + CountOffset(FKeySize), Value);
  MarkEntriesChanged(KeyCounter, KeyCounter);
  SetDirty(true);
}

void TVersoPage::IncLowerKeyCount(std::int32_t KeyCounter) {
  if (IsLeaf() || FHeader.NumberOfKeys == 0 || FNoKeyStatistics) return;
  SetLowerKeyCount(KeyCounter, GetLowerKeyCount(KeyCounter) + 1);
}

void TVersoPage::DecLowerKeyCount(std::int32_t KeyCounter) {
  if (IsLeaf() || FHeader.NumberOfKeys == 0 || FNoKeyStatistics) return;
  SetLowerKeyCount(KeyCounter, GetLowerKeyCount(KeyCounter) - 1);
}

std::int64_t TVersoPage::TotalLowerKeyCount() const {
  if (IsLeaf()) return FHeader.NumberOfKeys;
  std::int64_t total = 0;
  for (std::int32_t i = 1; i <= FHeader.NumberOfKeys; ++i) total += GetLowerKeyCount(i);
  return total;
}

std::int64_t TVersoPage::GetPageKeyCount(std::int32_t KeyCounter) const {
  if (IsLeaf()) return KeyCounter - 1;
  std::int64_t total = 0;
  for (std::int32_t i = 1; i < KeyCounter && i <= FHeader.NumberOfKeys; ++i)
    total += GetLowerKeyCount(i);
  return total;
}

std::int32_t TVersoPage::MaximumKeys() const {
  const std::int32_t room = BufferedFile()->BufferSize();
  return HasCounts() ? room / (FKeySize + 8) : room / (FKeySize + 4);
}

bool TVersoPage::PageDataOverflowed() const {
  if (HasCompression()) return FHeader.CompressedSize > BufferedFile()->BufferSize();
  return FHeader.NumberOfKeys > MaximumKeys();
}

// --- TVersoPage: compression counts -------------------------------------------------------

std::uint8_t TVersoPage::DuplicateCount(std::int32_t KeyCounter) const {
  return Entry(KeyCounter)[DupOffset(FKeySize)];
}

std::uint8_t TVersoPage::TrailingCount(std::int32_t KeyCounter) const {
  return Entry(KeyCounter)[TrailOffset(FKeySize)];
}

std::uint8_t TVersoPage::TrailingZeros(const std::uint8_t* Key, std::int32_t Duplicates) const {
  const std::int32_t k = FKeySize;
  // The record ID that ends a non-unique key is always stored.
  const std::int32_t room = FKeyUnique ? k - Duplicates : k - Duplicates - 4;
  if (room <= 0 || (!FKeyUnique && k - Duplicates < 5)) return 0;
  const std::uint8_t* last = FKeyUnique ? Key + k - 1 : Key + k - 5;
  return static_cast<std::uint8_t>(CountTrailingZeroBytes(last, static_cast<std::uint16_t>(room)));
}

void TVersoPage::ComputeCounts(std::int32_t KeyCounter) {
  ComputeCountsOf(Entry(KeyCounter), KeyCounter > 1 ? Entry(KeyCounter - 1) : nullptr);
}

// d and t of an entry against the one before it (nullptr for the first).
void TVersoPage::ComputeCountsOf(std::uint8_t* TheEntry, const std::uint8_t* Before) const {
  std::uint8_t d = 0;
  std::uint8_t t = 0;
  const std::uint16_t k = FKeySize;
  if (FKeyCompressionType != VersoCompressTrailing && Before)
    d = static_cast<std::uint8_t>(CountEqualLeadingBytes(Before, TheEntry, k));
  if (FKeyCompressionType == VersoCompressTrailing) t = TrailingZeros(TheEntry, 0);
  if (FKeyCompressionType == VersoCompressFull) t = TrailingZeros(TheEntry, d);
  TheEntry[DupOffset(k)] = d;
  TheEntry[TrailOffset(k)] = t;
}

std::int32_t TVersoPage::StoredEntrySize(std::int32_t KeyCounter) const {
  return StoredSizeOf(Entry(KeyCounter));
}

std::int32_t TVersoPage::StoredSizeOf(const std::uint8_t* TheEntry) const {
  const std::int32_t k = FKeySize;
  if (!IsLeaf()) return FNoKeyStatistics ? k + 4 : k + 8;
  const std::int32_t d = TheEntry[DupOffset(k)];
  const std::int32_t t = TheEntry[TrailOffset(k)];
  switch (FKeyCompressionType) {
    case VersoCompressDuplicate: return k - d + 5;
    case VersoCompressTrailing: return k - t + 5;
    case VersoCompressFull: return k - d - t + 6;
    default: return k + 4;
  }
}

void TVersoPage::UpdateCompression(std::int32_t KeyCounter, bool Inserting, bool KeepSize) {
  if (!HasCompression()) return;
  const bool neighbourCounts = FKeyCompressionType != VersoCompressTrailing;
  const std::int32_t next = KeyCounter + 1;
  std::int32_t size = FHeader.CompressedSize;
  if (Inserting) {
    ComputeCounts(KeyCounter);
    size += StoredEntrySize(KeyCounter);
    if (neighbourCounts && next <= FHeader.NumberOfKeys) {
      size -= StoredEntrySize(next);
      ComputeCounts(next);
      size += StoredEntrySize(next);
    }
  } else {
    size -= StoredEntrySize(KeyCounter);
    if (neighbourCounts && next <= FHeader.NumberOfKeys) {
      size -= StoredEntrySize(next);
      // Against the entry before the one that goes.
      std::uint8_t* entry = Entry(next);
      const std::uint8_t* before = KeyCounter > 1 ? Entry(KeyCounter - 1) : nullptr;
      const std::uint16_t k = FKeySize;
      const auto d = before ? static_cast<std::uint8_t>(CountEqualLeadingBytes(before, entry, k))
                            : std::uint8_t{0};
      entry[DupOffset(k)] = d;
      entry[TrailOffset(k)] =
          FKeyCompressionType == VersoCompressFull ? TrailingZeros(entry, d) : 0;
      size += StoredEntrySize(next);
    }
  }
  if (!KeepSize) SetCompressedSize(static_cast<std::uint16_t>(std::clamp(size, 0, 0xFFFF)));
}

void TVersoPage::RecalculateCompressedSize() {
  if (!HasCompression()) {
    SetCompressedSize(0);
    return;
  }
  std::int32_t size = 0;
  for (std::int32_t i = 1; i <= FHeader.NumberOfKeys; ++i) size += StoredEntrySize(i);
  SetCompressedSize(static_cast<std::uint16_t>(std::min(size, 0xFFFF)));
}

// --- TVersoPage: unpack and pack ------------------------------------------------------------

void TVersoPage::Read(std::uint8_t* ReadBuffer) {
  // Bytes read from the file are no longer known to be the kept form,
  // also where the content stays.
  ForgetFileForm();
  if (KeepsContentOnRead()) return;
  BufferedFile()->DecryptBuffer(ReadBuffer, BufferedFile()->IOBlockSize());
  Unpack(ReadBuffer);
  SetDirty(false);
}

void TVersoPage::ReadDeciphered(const std::uint8_t* Bytes) {
  ForgetFileForm();
  Unpack(Bytes);
  SetDirty(false);
}

void TVersoPage::Unpack(const std::uint8_t* Page) {
  const std::int32_t pageSize = BufferedFile()->IOBlockSize();
  if (pageSize < VersoPageHeaderSize) Corrupt();
  FHeader = DecodePageHeader(Page);
  if (FHeader.PageType > VersoPageData) Corrupt();
  if (IsDataPage()) {
    SetSizeUnfilled(BufferedFile()->BufferSize());
    std::memcpy(Data(), Page + VersoPageHeaderSize, BufferedFile()->BufferSize());
    return;
  }
  const std::int32_t count = FHeader.NumberOfKeys;
  if (count > 0 && FKeySize == 0) Corrupt();
  // Both unpackers write every byte of every entry; one that stops at a
  // damaged entry leaves no bytes of the unit this buffer held before.
  SetSizeUnfilled(count * EntrySize());
  TScopeFail clear([this] { std::fill(Data(), Data() + Size(), std::uint8_t{0}); },
                   "TVersoPage::Unpack");
  if (!HasCompression()) {
    UnpackFixedEntries(Page, count, pageSize);
    return;
  }
  std::int32_t pos = VersoPageHeaderSize;
  for (std::int32_t i = 1; i <= count; ++i) pos = UnpackEntry(Page, pos, i, pageSize);
  const std::int32_t used = pos - VersoPageHeaderSize;
  if (used != FHeader.CompressedSize) Corrupt();
}

namespace {

// Copies Count bytes (at least 8) in 8-byte moves, the last one
// overlapping the one before: a call to the library's copy per entry cost
// more than the copying itself.
void CopyEntryBytes(std::uint8_t* To, const std::uint8_t* From, std::int32_t Count) {
  std::int32_t i = 0;
  for (; i + 8 < Count; i += 8) std::memcpy(To + i, From + i, 8);
  std::memcpy(To + Count - 8, From + Count - 8, 8);
}

}  // namespace

// Without compression every entry takes the same bytes on the page (key,
// number and, on a node with statistics, the count), so one check of the
// whole run against the page covers every entry, and each entry is a
// single copy. d and t stay zero; a leaf's count bytes are cleared too.
void TVersoPage::UnpackFixedEntries(const std::uint8_t* Page, std::int32_t Count,
                                    std::int32_t PageSize) {
  const std::int32_t k = FKeySize;
  const std::int32_t stored = k + 4 + (HasCounts() ? 4 : 0);
  if (VersoPageHeaderSize + static_cast<std::int64_t>(Count) * stored > PageSize) Corrupt();
  const std::uint8_t* from = Page + VersoPageHeaderSize;
  std::uint8_t* entry = Data();
  const std::int32_t size = EntrySize();
  static constexpr std::uint8_t zeros[8] = {};
  for (std::int32_t i = 0; i < Count; ++i, from += stored, entry += size) {
    // The last 8 bytes of the entry cleared first (the entry is K + 10
    // bytes, the stored part at least K + 4), then the stored part over them.
    std::memcpy(entry + size - 8, zeros, 8);
    if (stored >= 8)
      CopyEntryBytes(entry, from, stored);
    else
      std::memcpy(entry, from, static_cast<std::size_t>(stored));
  }
}

namespace {

// Most key pieces are a few bytes long: a plain loop copies them faster
// than a call to the library's general copy.
void CopyKeyBytes(std::uint8_t* To, const std::uint8_t* From, std::int32_t Count) {
  if (Count > 16) {
    std::memcpy(To, From, static_cast<std::size_t>(Count));
    return;
  }
  for (std::int32_t i = 0; i < Count; ++i) To[i] = From[i];
}

}  // namespace

// The page size comes from the caller: asking the file for it per entry
// cost more than the decoding itself. Every length is checked against the
// page before a byte is copied.
std::int32_t TVersoPage::UnpackEntry(const std::uint8_t* Page, std::int32_t Pos,
                                     std::int32_t KeyCounter, std::int32_t PageSize) {
  const std::int32_t k = FKeySize;
  std::uint8_t* entry = Data() + static_cast<std::size_t>(KeyCounter - 1) * EntrySize();
  std::int32_t d = 0;
  std::int32_t t = 0;
  if (HasCompression()) {
    const bool hasDup = FKeyCompressionType != VersoCompressTrailing;
    const bool hasTrail = FKeyCompressionType != VersoCompressDuplicate;
    if (Pos + hasDup + hasTrail > PageSize) Corrupt();
    if (hasDup) d = KeyCounter > 1 ? Page[Pos] : 0;
    Pos += hasDup;
    if (hasTrail) t = Page[Pos];
    Pos += hasTrail;
    if (d > k || t > k || d + t > k) Corrupt();
  }
  // A non-unique key keeps its record ID in the last 4 bytes whenever
  // trailing zeros are cut in front of it.
  const bool idAtEnd = !FKeyUnique && t > 0;
  const std::int32_t plain = idAtEnd ? k - d - t - 4 : k - d - t;
  if (plain < 0) Corrupt();
  const std::int32_t stored = plain + (idAtEnd ? 4 : 0) + 4 + (HasCounts() ? 4 : 0);
  if (Pos + stored > PageSize) Corrupt();
  const std::uint8_t* from = Page + Pos;
  if (d > 0) CopyKeyBytes(entry, entry - EntrySize(), d);
  CopyKeyBytes(entry + d, from, plain);
  from += plain;
  for (std::int32_t i = 0; i < t; ++i) entry[d + plain + i] = 0;
  if (idAtEnd) {
    std::memcpy(entry + k - 4, from, 4);
    from += 4;
  }
  std::memcpy(entry + NumberOffset(k), from, 4);
  if (HasCounts())
    std::memcpy(entry + CountOffset(k), from + 4, 4);
  else
    std::memset(entry + CountOffset(k), 0, 4);
  entry[DupOffset(k)] = static_cast<std::uint8_t>(d);
  entry[TrailOffset(k)] = static_cast<std::uint8_t>(t);
  return Pos + stored;
}

inline std::int32_t TVersoPage::PackEntryOf(std::uint8_t* Page, std::int32_t Pos,
                                     const std::uint8_t* TheEntry) const {
  const std::int32_t k = FKeySize;
  std::int32_t d = 0;
  std::int32_t t = 0;
  if (HasCompression()) {
    d = TheEntry[DupOffset(k)];
    t = TheEntry[TrailOffset(k)];
    if (FKeyCompressionType != VersoCompressTrailing) Page[Pos++] = static_cast<std::uint8_t>(d);
    if (FKeyCompressionType != VersoCompressDuplicate) Page[Pos++] = static_cast<std::uint8_t>(t);
  }
  const bool idAtEnd = !FKeyUnique && t > 0;
  const std::int32_t plain = idAtEnd ? k - d - t - 4 : k - d - t;
  CopyKeyBytes(Page + Pos, TheEntry + d, plain);
  Pos += plain;
  if (idAtEnd) {
    std::memcpy(Page + Pos, TheEntry + k - 4, 4);
    Pos += 4;
  }
  std::memcpy(Page + Pos, TheEntry + NumberOffset(k), 4);
  Pos += 4;
  if (HasCounts()) {
    std::memcpy(Page + Pos, TheEntry + CountOffset(k), 4);
    Pos += 4;
  }
  return Pos;
}

void TVersoPage::Write(std::uint8_t* WriteBuffer) {
  ForgetFileForm();
  const std::int32_t pageSize = BufferedFile()->IOBlockSize();
  // Only the bytes behind the entries need clearing; Pack fills the rest.
  const std::int32_t used = Pack(WriteBuffer);
  if (used < pageSize) std::memset(WriteBuffer + used, 0, static_cast<std::size_t>(pageSize - used));
  BufferedFile()->EncryptBuffer(WriteBuffer, pageSize);
}

std::int32_t TVersoPage::Pack(std::uint8_t* Page) {
  const std::int32_t pageSize = BufferedFile()->IOBlockSize();
  if (IsDataPage()) {
    EncodePageHeader(FHeader, Page);
    const std::int32_t copied = std::max(0, std::min(Size(), pageSize - VersoPageHeaderSize));
    std::memcpy(Page + VersoPageHeaderSize, Data(), static_cast<std::size_t>(copied));
    return VersoPageHeaderSize + copied;
  }
  // The counts follow from the keys; recomputing them here keeps a page
  // whose entries were changed without UpdateCompression readable. Each
  // entry's counts depend only on the keys before it, so counting, sizing
  // and packing share one pass over the entries, walked by pointer: a
  // page is packed at every write of it, and an index lookup per entry
  // cost more than the packing.
  if (!HasCompression()) return PackFixedEntries(Page);
  const std::int32_t size = EntrySize();
  std::uint8_t* entry = Data();
  std::int32_t pos = VersoPageHeaderSize;
  for (std::int32_t i = 1; i <= FHeader.NumberOfKeys; ++i, entry += size) {
    ComputeCountsOf(entry, i > 1 ? entry - size : nullptr);
    // An overfull page must be split before it is written, never cut.
    if (pos + StoredSizeOf(entry) > pageSize) Corrupt();
    pos = PackEntryOf(Page, pos, entry);
  }
  if (pos - VersoPageHeaderSize > 0xFFFF) Corrupt();
  FHeader.CompressedSize = static_cast<std::uint16_t>(pos - VersoPageHeaderSize);
  EncodePageHeader(FHeader, Page);
  return pos;
}

// Without compression every entry packs to the same bytes, the head of its
// in-memory form: one check of the whole run against the page, then one
// copy per entry.
std::int32_t TVersoPage::PackFixedEntries(std::uint8_t* Page) {
  const std::int32_t count = FHeader.NumberOfKeys;
  const std::int64_t end = VersoPageHeaderSize + static_cast<std::int64_t>(count) * FixedStoredSize();
  // An overfull page must be split before it is written, never cut.
  if (end > BufferedFile()->IOBlockSize()) Corrupt();
  PackFixedRange(Page, 1, count);
  EncodePageHeader(FHeader, Page);
  return static_cast<std::int32_t>(end);
}

// Entries First..Last to their places on a page without compression.
void TVersoPage::PackFixedRange(std::uint8_t* Page, std::int32_t First, std::int32_t Last) const {
  const std::int32_t stored = FixedStoredSize();
  const std::int32_t size = EntrySize();
  const std::uint8_t* entry = Data() + static_cast<std::size_t>(First - 1) * size;
  std::uint8_t* to = Page + VersoPageHeaderSize + static_cast<std::size_t>(First - 1) * stored;
  for (std::int32_t i = First; i <= Last; ++i, entry += size, to += stored) {
    if (stored >= 8)
      CopyEntryBytes(to, entry, stored);
    else
      std::memcpy(to, entry, static_cast<std::size_t>(stored));
  }
}

// --- TVersoPage: the kept file form -----------------------------------------------------------

// An append changes a node's count and a leaf's last entry, yet packing
// and comparing whole pages cost more than the rest of its write. Only
// where the file takes the bytes as they are (no cipher, which chains over
// the whole page; no fault plan, whose writes are counted as whole units).
bool TVersoPage::KeepsFileForm() const {
  return !IsDataPage() && !BufferedFile()->TableEncrypted() && GetFileFaultInjector() == nullptr;
}

void TVersoPage::ForgetFileForm() {
  FFileFormPacked = false;
  FFileFormStored = false;
  FEntryEndsKnown = false;
  ClearChangeMarks();
}

void TVersoPage::ClearChangeMarks() {
  FHeaderChanged = false;
  FChangedFirst = NoChangedEntry;
  FChangedLast = 0;
}

void TVersoPage::MarkEntriesChanged(std::int32_t First, std::int32_t Last) {
  FChangedFirst = std::min(FChangedFirst, First);
  FChangedLast = std::max(FChangedLast, Last);
}

TVersoUnitSpan TVersoPage::WriteChanged(std::uint8_t* WriteBuffer) {
  const std::int32_t pageSize = BufferedFile()->IOBlockSize();
  if (!KeepsFileForm()) {
    Write(WriteBuffer);
    return {0, pageSize};
  }
  const bool stored = FFileFormStored && FFileForm.size() == static_cast<std::size_t>(pageSize);
  const TVersoUnitSpan span = stored ? PackChangedFileForm() : PackWholeFileForm();
  assert(FileFormIsWholePack());
  FFileFormStored = false;
  FFileFormPacked = true;
  if (span.End > span.First)
    std::memcpy(WriteBuffer + span.First, FFileForm.data() + span.First,
                static_cast<std::size_t>(span.End - span.First));
  return span;
}

void TVersoPage::Written() {
  FFileFormStored = FFileFormPacked;
  FFileFormPacked = false;
}

TVersoUnitSpan TVersoPage::PackWholeFileForm() {
  const std::int32_t pageSize = BufferedFile()->IOBlockSize();
  FFileForm.resize(static_cast<std::size_t>(pageSize));
  const std::int32_t used = Pack(FFileForm.data());
  std::memset(FFileForm.data() + used, 0, static_cast<std::size_t>(pageSize - used));
  FFileFormEnd = used;
  FEntryEndsKnown = false;
  ClearChangeMarks();
  return {0, pageSize};
}

namespace {

TVersoUnitSpan Widened(const TVersoUnitSpan& Span, std::int32_t First, std::int32_t End) {
  if (First >= End) return Span;
  if (Span.First >= Span.End) return {First, End};
  return {std::min(Span.First, First), std::max(Span.End, End)};
}

}  // namespace

// The kept form brought up to date where the page changed; the span of
// bytes that may now differ from the file's (empty when none may).
TVersoUnitSpan TVersoPage::PackChangedFileForm() {
  std::int32_t used = 0;
  TVersoUnitSpan span = HasCompression() ? PackChangedCompressedEntries(used) : PackChangedFixedEntries(used);
  if (FHeaderChanged) {
    EncodePageHeader(FHeader, FFileForm.data());
    span = Widened(span, 0, VersoPageHeaderSize);
  }
  if (used < FFileFormEnd) {
    std::memset(FFileForm.data() + used, 0, static_cast<std::size_t>(FFileFormEnd - used));
    span = Widened(span, used, FFileFormEnd);
  }
  FFileFormEnd = used;
  ClearChangeMarks();
  return span.First < span.End ? span : TVersoUnitSpan{};
}

TVersoUnitSpan TVersoPage::PackChangedFixedEntries(std::int32_t& Used) {
  const std::int32_t count = FHeader.NumberOfKeys;
  const std::int32_t stored = FixedStoredSize();
  const std::int64_t end = VersoPageHeaderSize + static_cast<std::int64_t>(count) * stored;
  if (end > BufferedFile()->IOBlockSize()) Corrupt();
  Used = static_cast<std::int32_t>(end);
  const std::int32_t from = std::max(FChangedFirst, 1);
  const std::int32_t to = std::min(FChangedLast, count);
  if (from > to) return {};
  PackFixedRange(FFileForm.data(), from, to);
  return {VersoPageHeaderSize + (from - 1) * stored, VersoPageHeaderSize + to * stored};
}

// A compressed entry's bytes depend on the entry before it, and a change of
// its size moves every later one: the entries before the first changed one
// keep their bytes and places, the rest are packed again behind them. For
// an append at the end of a leaf that is the new entry alone.
TVersoUnitSpan TVersoPage::PackChangedCompressedEntries(std::int32_t& Used) {
  const std::int32_t pageSize = BufferedFile()->IOBlockSize();
  const std::int32_t count = FHeader.NumberOfKeys;
  const std::int32_t from = std::min(std::max(FChangedFirst, 1), count + 1);
  const std::int32_t size = EntrySize();
  const std::int32_t first = KeptEntriesEnd(from);
  // The entries kept were packed last time inside the bytes then in use.
  if (first > FFileFormEnd) Corrupt();
  FEntryEnds.resize(static_cast<std::size_t>(count));
  std::uint8_t* entry = Data() + static_cast<std::size_t>(from - 1) * size;
  std::int32_t pos = first;
  for (std::int32_t i = from; i <= count; ++i, entry += size) {
    ComputeCountsOf(entry, i > 1 ? entry - size : nullptr);
    // An overfull page must be split before it is written, never cut.
    if (pos + StoredSizeOf(entry) > pageSize) Corrupt();
    pos = PackEntryOf(FFileForm.data(), pos, entry);
    FEntryEnds[static_cast<std::size_t>(i - 1)] = pos;
  }
  FEntryEndsKnown = true;
  if (pos - VersoPageHeaderSize > 0xFFFF) Corrupt();
  const auto compressed = static_cast<std::uint16_t>(pos - VersoPageHeaderSize);
  if (FHeader.CompressedSize != compressed) {
    FHeader.CompressedSize = compressed;
    MarkHeaderChanged();
  }
  Used = pos;
  return {first, pos};
}

// Where the entries before entry From end in the kept form: known from the
// last pack of a part of the page, else summed up (a whole pack does not
// note them), which a page of a few hundred entries would repeat at every
// append otherwise.
std::int32_t TVersoPage::KeptEntriesEnd(std::int32_t From) {
  const auto kept = static_cast<std::size_t>(From - 1);
  if (kept == 0) return VersoPageHeaderSize;
  if (FEntryEndsKnown && FEntryEnds.size() >= kept) return FEntryEnds[kept - 1];
  FEntryEnds.resize(kept);
  const std::int32_t size = EntrySize();
  const std::uint8_t* entry = Data();
  std::int32_t pos = VersoPageHeaderSize;
  for (std::size_t i = 0; i < kept; ++i, entry += size) {
    pos += StoredSizeOf(entry);
    FEntryEnds[i] = pos;
  }
  return pos;
}

// Checked in the test build after every write: the kept form equals what
// a whole pack of the page gives.
bool TVersoPage::FileFormIsWholePack() {
  std::vector<std::uint8_t> whole(FFileForm.size(), 0);
  const std::int32_t used = Pack(whole.data());
  return used == FFileFormEnd && whole == FFileForm;
}

// --- TVersoIndexFile: setup and units --------------------------------------------------------

TVersoIndexFile::TVersoIndexFile(TVersoTableManagerBase* TableManager)
    : TVersoUnitFile(TableManager) {}

TVersoIndexFile::~TVersoIndexFile() { CloseFile(); }

std::int32_t TVersoIndexFile::TableUnitSize() const {
  TVersoDataFile* data = TableManager() ? TableManager()->DataFile() : nullptr;
  return data ? data->IndexPageSize() : 0;
}

void TVersoIndexFile::RaiseBufferError() { RaiseTableError(VERSO_INDEXCORRUPT); }

std::int32_t TVersoIndexFile::MaxBufferCount() const {
  return BufferCountWithin(GetVersoEngineManager().MaxIndexBufferCount, GetVersoEngineManager().MaxIndexBufferSize);
}

bool TVersoIndexFile::GetPage(TVersoCursorBase* Cursor, std::int32_t IndexPos,
                              std::int32_t Number, TVersoPage*& Page) {
  TVersoBuffer* buffer = nullptr;
  Page = nullptr;
  if (!GetBuffer(Cursor, IndexPos, buffer, ReadAheadNone, false, Number)) return false;
  Page = static_cast<TVersoPage*>(buffer);
  return true;
}

// --- TVersoIndexFile: file life ------------------------------------------------------------

void TVersoIndexFile::CheckPageSize() const {
  const std::int32_t size = IndexPageSize();
  if (size < VersoMinIndexPageSize || size > VersoMaxIndexPageSize)
    RaiseTableError(VERSO_HEADERCORRUPT);
}

void TVersoIndexFile::CreateFile() {
  CheckPageSize();
  TVersoBufferedFile::CreateFile();
  FHeader = NewIndexHeader(GetVersoEngineManager().SignatureDigest());
  FIndexDefinitions.fill(TVersoIndexDefinition());
  FIndexesAreDirty = false;
}

void TVersoIndexFile::OpenFile() {
  if (IsOpen()) return;
  CheckPageSize();
  TVersoBufferedFile::OpenFile();
  TScopeFail closeAgain([this] { CloseFile(); }, "TVersoIndexFile::OpenFile");
  OpenChecked();
}

void TVersoIndexFile::OpenChecked() {
  FHeader = TVersoIndexHeader();
  FIndexDefinitions.fill(TVersoIndexDefinition());
  ReadHeader();
  const std::uint16_t code =
      CheckIndexHeaderOnOpen(FHeader, GetVersoEngineManager().SignatureDigest(),
                             FOpenUnchecked);
  if (code != 0) RaiseTableError(code);
  ReadIndexDefinitions();
  InitializeBuffers();
}

void TVersoIndexFile::CloseFile() {
  FIndexDefinitions.fill(TVersoIndexDefinition());
  TVersoBufferedFile::CloseFile();
}

// --- TVersoIndexFile: header -----------------------------------------------------------------

bool TVersoIndexFile::WriteHeader(bool ForceHeader) {
  return WriteChangedHeader(ForceHeader, /*StoreAsDirty=*/true);
}

void TVersoIndexFile::ClearHeader() {
  TVersoBufferedFile::ClearHeader();
  SetEmptyHeader();
  MarkHeaderDirty();
}

void TVersoIndexFile::StoreEmptyHeader() {
  SetEmptyHeader();
  WriteHeader(true);
}

void TVersoIndexFile::SetEmptyHeader() {
  FHeader.VersionNum = VersoCurrentVersion;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingPage = 1;
  FHeader.NextFreePage = 0;
  FHeader.RootPages.fill(0);
  FHeader.DataRootPages.fill(0);
}


const std::vector<TVersoFieldDefinition>& TVersoIndexFile::TableFields() const {
  static const std::vector<TVersoFieldDefinition> none;
  TVersoDataFile* data = TableManager() ? TableManager()->DataFile() : nullptr;
  return data ? data->FieldDefinitions() : none;
}

void TVersoIndexFile::CheckHeader() {
  const std::uint16_t code =
      CheckIndexFileConsistency(FHeader, FIndexDefinitions, TableFields(), IndexPageSize());
  if (code != 0) RaiseTableError(code);
}

// --- TVersoIndexFile: definitions area ----------------------------------------------------------

void TVersoIndexFile::ReadIndexDefinitions() {
  std::vector<std::uint8_t> area(VersoIndexDefinitionsSize);
  ReadAt(VersoFileHeaderSize, area.data(), VersoIndexDefinitionsSize);
  DecryptBuffer(area.data(), VersoIndexDefinitionsSize);
  FIndexDefinitions.fill(TVersoIndexDefinition());
  const std::int32_t last = std::min<std::int32_t>(FHeader.IndexCount, VersoMaxSecondaryIndexes);
  for (std::int32_t slot = 0; slot <= last; ++slot)
    FIndexDefinitions[slot] = DecodeIndexDefinition(area.data() + slot * VersoIndexDefinitionSize);
  FIndexDefinitions[VersoTextIndexPos] =
      DecodeIndexDefinition(area.data() + VersoTextIndexPos * VersoIndexDefinitionSize);
  FIndexesAreDirty = false;
}

bool TVersoIndexFile::WriteIndexDefinitions(bool Force) {
  if (!Force && !FIndexesAreDirty) return false;
  std::vector<std::uint8_t> area(VersoIndexDefinitionsSize, 0);
  const std::int32_t last = std::min<std::int32_t>(FHeader.IndexCount, VersoMaxSecondaryIndexes);
  for (std::int32_t slot = 0; slot <= last; ++slot)
    EncodeIndexDefinition(FIndexDefinitions[slot], area.data() + slot * VersoIndexDefinitionSize);
  EncodeIndexDefinition(FIndexDefinitions[VersoTextIndexPos],
                        area.data() + VersoTextIndexPos * VersoIndexDefinitionSize);
  EncryptBuffer(area.data(), VersoIndexDefinitionsSize);
  WriteAt(VersoFileHeaderSize, area.data(), VersoIndexDefinitionsSize);
  if (SessionForcesFlush()) Flush();
  FIndexesAreDirty = false;
  return true;
}

// --- TVersoIndexFile: definitions ------------------------------------------------------------------

void TVersoIndexFile::CheckSlot(std::int32_t IndexPos) const {
  if (IndexPos < 0 || IndexPos >= VersoIndexSlotCount) RaiseTableError(VERSO_INDEXLIMIT);
}

void TVersoIndexFile::RaiseIndexError(std::uint16_t Code, const std::string& IndexName,
                                      const std::string& FieldName) const {
  GetVersoEngineManager().RaiseError(Code, {}, {}, ProperDatabaseName(), ProperFileName(), FieldName, IndexName);
}

bool TVersoIndexFile::AutoPrimaryIndex() const {
  return FIndexDefinitions[VersoPrimaryIndexPos].KeyFields[0] == VersoRecordIDFieldNum;
}

const TVersoIndexDefinition& TVersoIndexFile::GetIndexDefinition(std::int32_t IndexPos) const {
  CheckSlot(IndexPos);
  return FIndexDefinitions[IndexPos];
}

void TVersoIndexFile::SetIndexDefinition(std::int32_t IndexPos,
                                         const TVersoIndexDefinition& Definition) {
  CheckSlot(IndexPos);
  TVersoIndexDefinition& slot = FIndexDefinitions[IndexPos];
  slot = TVersoIndexDefinition();
  slot.IndexName = Definition.IndexName;
  slot.KeySize = Definition.KeySize;
  slot.KeyDescending = Definition.KeyDescending;
  slot.KeyCaseInsensitive = Definition.KeyCaseInsensitive;
  slot.KeyUnique = Definition.KeyUnique;
  slot.KeyCompressionType = Definition.KeyCompressionType;
  slot.NoKeyStatistics = Definition.NoKeyStatistics;
  slot.KeyFieldCount = Definition.KeyFieldCount;
  slot.KeyFields = Definition.KeyFields;
  slot.KeyDescendingFields = Definition.KeyDescendingFields;
  FHeader.RootPages[IndexPos] = 0;
  MarkHeaderDirty();
  FIndexesAreDirty = true;
}

void TVersoIndexFile::ReadPagesBy(std::int32_t IndexPos, const TVersoIndexDefinition& Definition) {
  CheckSlot(IndexPos);
  assert(!HasQueuedUnits());
  FreeBuffers();
  FIndexDefinitions[IndexPos] = Definition;
  FIndexesAreDirty = true;
}

void TVersoIndexFile::UpdateIndexDefinition(std::int32_t IndexPos,
                                            const TVersoIndexDefinition& Definition) {
  CheckSlot(IndexPos);
  TVersoIndexDefinition& slot = FIndexDefinitions[IndexPos];
  slot.IndexName = Definition.IndexName;
  slot.KeyFields = Definition.KeyFields;
  slot.KeyDescendingFields = Definition.KeyDescendingFields;
  FIndexesAreDirty = true;
}

void TVersoIndexFile::CheckNoBlobKeyField(const TVersoIndexDefinition& Definition,
                                          const std::string& IndexName) {
  const std::vector<TVersoFieldDefinition>& fields = TableFields();
  for (std::int32_t i = 0; i < Definition.KeyFieldCount && i < VersoMaxKeyFields; ++i) {
    const std::uint16_t number = Definition.KeyFields[i];
    if (number >= 1 && number <= fields.size() && fields[number - 1].DataType == vdtBlob)
      RaiseIndexError(VERSO_SEARCHCOLREQD, IndexName, fields[number - 1].FieldName);
  }
}

void TVersoIndexFile::AddPrimaryIndex(const TVersoIndexDefinition& Definition) {
  const std::string name = "Primary";
  const TVersoIndexDefinition& current = FIndexDefinitions[VersoPrimaryIndexPos];
  if (current.KeySize != 0 && !AutoPrimaryIndex()) RaiseIndexError(VERSO_PRIMARYKEYREDEFINE, name);
  if (Definition.KeyFieldCount > VersoMaxKeyFields) RaiseIndexError(VERSO_INDEXLIMIT, name);
  CheckNoBlobKeyField(Definition, name);
  TVersoIndexDefinition primary = Definition;
  primary.IndexName.clear();
  primary.KeyUnique = true;
  SetIndexDefinition(VersoPrimaryIndexPos, primary);
  FHeader.DataRootPages[VersoPrimaryIndexPos] = 0;
}

void TVersoIndexFile::AddSecondaryIndex(const TVersoIndexDefinition& Definition) {
  const std::string& name = Definition.IndexName;
  if (FHeader.IndexCount >= VersoMaxSecondaryIndexes) RaiseIndexError(VERSO_INDEXLIMIT, name);
  if (Definition.KeyFieldCount > VersoMaxKeyFields) RaiseIndexError(VERSO_INDEXLIMIT, name);
  if (name.empty()) RaiseIndexError(VERSO_INDEXNAMEREQUIRED, name);
  if (!IsValidFieldName(name.substr(0, 1))) RaiseIndexError(VERSO_INVALIDINDEXNAME, name);
  const std::string key = TrimmedUpperCaseName(name);
  for (std::int32_t slot = 1; slot <= FHeader.IndexCount; ++slot)
    if (TrimmedUpperCaseName(FIndexDefinitions[slot].IndexName) == key)
      RaiseIndexError(VERSO_INDEXEXISTS, name);
  CheckNoBlobKeyField(Definition, name);
  const std::int32_t slot = FHeader.IndexCount + 1;
  SetIndexDefinition(slot, Definition);
  FHeader.DataRootPages[slot] = 0;
  FHeader.IndexCount = static_cast<std::uint8_t>(slot);
}

void TVersoIndexFile::DeleteIndex(std::int32_t IndexPos, bool AdjustIndexDefinitions) {
  CheckSlot(IndexPos);
  if (AdjustIndexDefinitions && IndexPos >= 1 && IndexPos <= VersoMaxSecondaryIndexes) {
    for (std::int32_t slot = IndexPos; slot < VersoMaxSecondaryIndexes; ++slot) {
      FIndexDefinitions[slot] = FIndexDefinitions[slot + 1];
      FHeader.RootPages[slot] = FHeader.RootPages[slot + 1];
      FHeader.DataRootPages[slot] = FHeader.DataRootPages[slot + 1];
    }
    FIndexDefinitions[VersoMaxSecondaryIndexes] = TVersoIndexDefinition();
    FHeader.RootPages[VersoMaxSecondaryIndexes] = 0;
    FHeader.DataRootPages[VersoMaxSecondaryIndexes] = 0;
    if (FHeader.IndexCount > 0) FHeader.IndexCount--;
  } else if (IndexPos != VersoPrimaryIndexPos || !AutoPrimaryIndex()) {
    FHeader.RootPages[IndexPos] = 0;
    if (IndexPos == VersoPrimaryIndexPos)
      FIndexDefinitions[VersoPrimaryIndexPos] = AutoPrimaryIndexDefinition();
  }
  MarkHeaderDirty();
  FIndexesAreDirty = true;
}

bool TVersoIndexFile::IndexExists(const std::string& Name) const {
  const std::string upper = UpperCaseName(Name);
  for (std::int32_t slot = 0; slot <= FHeader.IndexCount && slot < VersoIndexSlotCount; ++slot)
    if (UpperCaseName(FIndexDefinitions[slot].IndexName) == upper) return true;
  return false;
}

std::int32_t TVersoIndexFile::GetRootPageNumber(std::int32_t IndexPos) const {
  CheckSlot(IndexPos);
  return FHeader.RootPages[IndexPos];
}

void TVersoIndexFile::SetRootPageNumber(std::int32_t IndexPos, std::int32_t Value) {
  CheckSlot(IndexPos);
  if (FHeader.RootPages[IndexPos] == Value) return;
  FHeader.RootPages[IndexPos] = Value;
  MarkHeaderDirty();
}

std::int32_t TVersoIndexFile::GetDataRootPageNumber(std::int32_t IndexPos) const {
  CheckSlot(IndexPos);
  return FHeader.DataRootPages[IndexPos];
}

void TVersoIndexFile::SetDataRootPageNumber(std::int32_t IndexPos, std::int32_t Value) {
  CheckSlot(IndexPos);
  if (FHeader.DataRootPages[IndexPos] == Value) return;
  FHeader.DataRootPages[IndexPos] = Value;
  MarkHeaderDirty();
}

std::int32_t TVersoIndexFile::GetNextFreePageNumber() const {
  return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TVersoIndexFile::SetNextFreePageNumber(std::int32_t Value) {
  if (FHeader.NextFreePage == Value) return;
  FHeader.NextFreePage = Value;
  MarkHeaderDirty();
}

TVersoPageHeader TVersoIndexFile::PageHeaderAt(std::int32_t Number) {
  TVersoPageHeader header;
  VisitRun(Number, 1, [&](std::int32_t, std::int32_t, std::uint8_t* Bytes) {
    header = DecodePageHeader(Bytes);
  });
  return header;
}

// --- TVersoIndexFile: repair ----------------------------------------------------------------------

namespace {

std::string SqlTypeName(const TVersoFieldDefinition& Field) {
  const std::string size = "(" + std::to_string(Field.Length) + ")";
  switch (Field.DataType) {
    case vdtString:
      if (Field.SubType == vstGUID) return "GUID";
      if (Field.SubType == vstFixedChar) return "CHAR" + size;
      if (Field.SubType == vstWideChar) return "WIDECHAR" + size;
      return "VARCHAR" + size;
    case vdtDate: return "DATE";
    case vdtBlob:
      if (Field.SubType == vstMemo) return "MEMO";
      if (Field.SubType == vstGraphic) return "GRAPHIC";
      return "BLOB";
    case vdtBoolean: return "BOOLEAN";
    case vdtSmallInt: return "SMALLINT";
    case vdtInteger: return Field.SubType == vstAutoInc ? "AUTOINC" : "INTEGER";
    case vdtFloat: return Field.SubType == vstMoney ? "MONEY" : "FLOAT";
    case vdtBcd: return "DECIMAL(0," + std::to_string(Field.Decimals) + ")";
    case vdtBytes: return "BYTES" + size;
    case vdtTime: return "TIME";
    case vdtTimestamp: return "TIMESTAMP";
    case vdtWord: return "WORD";
    case vdtVarBytes: return "VARBYTES" + size;
    case vdtLargeInt: return "LARGEINT";
    default: return "UNKNOWN";
  }
}

// Whether the tree of a slot reads as one built by a definition.
using TPagesReadBy = std::function<bool(std::int32_t, const TVersoIndexDefinition&)>;

// The checks of the index header and definitions over working copies.
class TIndexHeaderRepair {
public:
  TIndexHeaderRepair(TVersoCursorBase* Cursor, bool VerifyOnly,
                     std::vector<TVersoFieldDefinition> Fields, std::int32_t PageSize,
                     TPagesReadBy PagesReadBy)
      : FCursor(Cursor), FVerifyOnly(VerifyOnly), FFields(std::move(Fields)),
        FPageSize(PageSize), FPagesReadBy(std::move(PagesReadBy)) {}

  void Report(const std::string& Text, const std::string& FixedEnding) {
    FFound = true;
    if (FCursor) FCursor->LogRepairMessage(FVerifyOnly ? Text : Text + FixedEnding);
  }
  // A finding no field of the header can settle: the repair changes
  // nothing and says why.
  void Refuse(const std::string& Text, const std::string& Reason) {
    FRefused = true;
    Report(Text, ", error cannot be fixed: " + Reason);
  }
  bool Found() const { return FFound; }
  bool Refused() const { return FRefused; }
  // The same checks with nothing found yet and nothing logged.
  TIndexHeaderRepair Silent() const {
    return TIndexHeaderRepair(nullptr, true, FFields, FPageSize, FPagesReadBy);
  }

  // Fixes go to the working copy even when only verifying, so that the
  // later checks see what a repair would leave; names are compared with
  // the stored ones (Stored), and messages name the index as stored.
  void CheckSecondaryName(TVersoIndexDefinition& Slot,
                          const std::array<TVersoIndexDefinition, VersoIndexSlotCount>& Stored,
                          std::int32_t Pos, std::int32_t IndexCount);
  void CheckPrimary(TVersoIndexDefinition& Slot);
  void CheckTextIndex(TVersoIndexDefinition& Slot);
  void CheckRemovalMark(TVersoIndexDefinition& Slot, const std::string& Name);
  // False when the key fields cannot be told (the repair is refused).
  bool CheckKeyFields(TVersoIndexDefinition& Slot, bool TextIndex, const std::string& Name);
  void CheckKeySize(TVersoIndexDefinition& Slot, std::int32_t Pos, const std::string& Name);
  void CheckCompression(TVersoIndexDefinition& Slot, const std::string& Name);
  void CheckStatisticsFlag(TVersoIndexDefinition& Slot, std::int32_t Pos, const std::string& Name);
  void CheckKeyFieldCount(TVersoIndexDefinition& Slot, const std::string& Name);
  void CheckPages(const TVersoIndexHeader& Header, std::int32_t Pos, const std::string& Name);
  // Every check of a secondary slot, in order.
  void CheckSecondary(TVersoIndexDefinition& Slot,
                      const std::array<TVersoIndexDefinition, VersoIndexSlotCount>& Stored,
                      std::int32_t Pos, std::int32_t IndexCount);

private:
  const TVersoFieldDefinition* Field(std::uint16_t Number) const {
    return Number >= 1 && Number <= FFields.size() ? &FFields[Number - 1] : nullptr;
  }
  bool UsableKeyField(std::uint16_t Number, bool TextIndex) const;
  static void RemoveKeyField(TVersoIndexDefinition& Slot, std::int32_t Entry);
  // What KeyLength answers for a key whose count holds an entry that reads 0.
  static constexpr std::int32_t KeyEntryZeroed = -2;
  std::int32_t KeyLength(const TVersoIndexDefinition& Slot, bool TextIndex) const;
  void RemoveForZeroedEntry(TVersoIndexDefinition& Slot, const std::string& Name);
  bool KeySizeFits(const TVersoIndexDefinition& Slot, std::int32_t Length) const;
  void SettleUniqueFlag(TVersoIndexDefinition& Slot, std::int32_t Pos, std::int32_t Computed,
                        const std::string& Name);
  void ClearPadding(TVersoIndexDefinition& Slot, std::int32_t From, const std::string& Name);
  void CheckListedFields(TVersoIndexDefinition& Slot, std::int32_t Length, bool TextIndex,
                         const std::string& Name);

  TVersoCursorBase* FCursor;
  bool FVerifyOnly;
  bool FFound = false;
  bool FRefused = false;
  std::vector<TVersoFieldDefinition> FFields;
  std::int32_t FPageSize;
  TPagesReadBy FPagesReadBy;
};

void TIndexHeaderRepair::CheckSecondaryName(
    TVersoIndexDefinition& Slot,
    const std::array<TVersoIndexDefinition, VersoIndexSlotCount>& Stored, std::int32_t Pos,
    std::int32_t IndexCount) {
  TVersoIndexDefinition& slot = Slot;
  const std::string name = Stored[Pos].IndexName;
  if (name.empty()) {
    Report("Invalid index name (blank) for index " + name, ", error fixed");
    slot.IndexName = "Repaired_Index" + std::to_string(Pos);
    return;
  }
  if (!IsValidFieldName(name.substr(0, 1))) {
    Report("Invalid index name for index " + name, ", error fixed");
    slot.IndexName = ("_" + slot.IndexName).substr(0, VersoMaxNameLength);
  }
  if (name.size() > VersoMaxNameLength) {
    Report("Invalid index name (too long) for index " + name, ", error fixed");
    slot.IndexName = slot.IndexName.substr(0, VersoMaxNameLength);
  }
  for (std::int32_t other = 1; other <= IndexCount; ++other)
    if (other != Pos && TrimmedUpperCaseName(Stored[other].IndexName) == TrimmedUpperCaseName(name)) {
      Report("Duplicate index name for index " + name, ", error fixed");
      slot.IndexName = ("_" + slot.IndexName).substr(0, VersoMaxNameLength);
      break;
    }
}

void TIndexHeaderRepair::CheckPrimary(TVersoIndexDefinition& Slot) {
  if (Slot.IndexName.empty() && Slot.KeyUnique && Slot.KeyFields[0] != 0) return;
  if (Slot.KeyFields[0] == 0) {
    // Nothing tells which field the key was: the rows keep their order by
    // record ID, and the log says the key is gone.
    Report("Invalid primary index definition",
           ", error fixed and index removed: no key field, the record ID keys the table");
    Slot = AutoPrimaryIndexDefinition();
    return;
  }
  Report("Invalid primary index definition", ", error fixed");
  Slot.IndexName.clear();
  Slot.KeyUnique = true;
}

void TIndexHeaderRepair::CheckTextIndex(TVersoIndexDefinition& Slot) {
  if (Slot.IndexName == VersoTextIndexName && Slot.KeySize == VersoTextIndexKeySize &&
      Slot.KeyCompressionType == VersoCompressFull && Slot.NoKeyStatistics)
    return;
  Report("Invalid index definition for index " + Slot.IndexName, ", error fixed");
  Slot.IndexName = VersoTextIndexName;
  Slot.KeySize = VersoTextIndexKeySize;
  Slot.KeyCompressionType = VersoCompressFull;
  Slot.NoKeyStatistics = true;
}

bool TIndexHeaderRepair::UsableKeyField(std::uint16_t Number, bool TextIndex) const {
  if (!TextIndex && (Number == VersoRecordIDFieldNum || Number == VersoRecordHashFieldNum))
    return true;
  const TVersoFieldDefinition* field = Field(Number);
  // A BLOB field cannot take part in a key of an ordinary index.
  return field && (TextIndex || field->DataType != vdtBlob);
}

void TIndexHeaderRepair::RemoveKeyField(TVersoIndexDefinition& Slot, std::int32_t Entry) {
  for (std::int32_t i = Entry; i + 1 < VersoMaxKeyFields; ++i) {
    Slot.KeyFields[i] = Slot.KeyFields[i + 1];
    Slot.KeyDescendingFields[i] = Slot.KeyDescendingFields[i + 1];
  }
  Slot.KeyFields[VersoMaxKeyFields - 1] = 0;
  Slot.KeyDescendingFields[VersoMaxKeyFields - 1] = false;
}

std::int32_t ListedKeyFields(const TVersoIndexDefinition& Slot) {
  std::int32_t count = 0;
  while (count < VersoMaxKeyFields && Slot.KeyFields[count] != 0) ++count;
  return count;
}

// The number of key fields the index was made with, or -1 when that cannot
// be told. A definition is written with its fields from the first entry on
// and the count of them; when count and entries disagree, one of them was
// damaged, and the stored key size, made from the fields, says which. The
// full-text index has a fixed key size, so only its count can be trusted.
std::int32_t TIndexHeaderRepair::KeyLength(const TVersoIndexDefinition& Slot,
                                           bool TextIndex) const {
  const std::int32_t count = std::min<std::int32_t>(Slot.KeyFieldCount, VersoMaxKeyFields);
  const std::int32_t listed = ListedKeyFields(Slot);
  if (count == listed || TextIndex) return count;
  if (count >= 1 && count < listed && KeySizeFits(Slot, count)) return count;
  if (KeySizeFits(Slot, listed)) return listed;
  if (count > listed) return KeyEntryZeroed;
  return -1;
}

// An entry inside the count that reads 0 while the listed fields before it
// do not give the stored key size: that entry was a field, and which one
// the definition no longer says.
void TIndexHeaderRepair::RemoveForZeroedEntry(TVersoIndexDefinition& Slot,
                                              const std::string& Name) {
  Report("Invalid field number 0 in index " + Name,
         ", error fixed and index removed: the key field it held cannot be told");
  Slot.RemoveIndex = true;
}

bool TIndexHeaderRepair::KeySizeFits(const TVersoIndexDefinition& Slot,
                                     std::int32_t Length) const {
  if (Length < 1) return false;
  TVersoIndexDefinition key = Slot;
  std::fill(key.KeyFields.begin() + Length, key.KeyFields.end(), 0);
  return StoredKeySize(key, FFields) == Slot.KeySize;
}

// Entries after the key are padding: one that is not zero was damaged and
// is never taken into the key.
void TIndexHeaderRepair::ClearPadding(TVersoIndexDefinition& Slot, std::int32_t From,
                                      const std::string& Name) {
  for (std::int32_t i = From; i < VersoMaxKeyFields; ++i) {
    if (Slot.KeyFields[i] == 0) continue;
    Report("Invalid field number " + std::to_string(Slot.KeyFields[i]) + " in index " + Name,
           ", error fixed and field removed from index");
    Slot.KeyFields[i] = 0;
    Slot.KeyDescendingFields[i] = false;
  }
}

// The writer never stores the mark: one found on the disk was damaged,
// and carried out it would drop the index (or put the record ID in place
// of a primary key) without a word.
void TIndexHeaderRepair::CheckRemovalMark(TVersoIndexDefinition& Slot, const std::string& Name) {
  if (!Slot.RemoveIndex) return;
  Report("Invalid removal mark for index " + Name, ", error fixed and index kept");
  Slot.RemoveIndex = false;
}

bool TIndexHeaderRepair::CheckKeyFields(TVersoIndexDefinition& Slot, bool TextIndex,
                                        const std::string& Name) {
  const std::int32_t length = KeyLength(Slot, TextIndex);
  if (length == KeyEntryZeroed) {
    RemoveForZeroedEntry(Slot, Name);
    return false;
  }
  if (length < 0) {
    Refuse("Invalid key field count of " + std::to_string(Slot.KeyFieldCount) + " for index " +
               Name,
           "neither the count nor the listed fields give the stored key size");
    return false;
  }
  ClearPadding(Slot, length, Name);
  CheckListedFields(Slot, length, TextIndex, Name);
  return true;
}

// The first Length entries, judged as stored; the fixes go to Slot, where
// a removed field's followers move up in its place. Zeros at the end only
// make the count too large, which the caller mends.
void TIndexHeaderRepair::CheckListedFields(TVersoIndexDefinition& Slot, std::int32_t Length,
                                           bool TextIndex, const std::string& Name) {
  const std::string removed = ", error fixed and field removed from index";
  const TVersoIndexDefinition work = Slot;
  const auto end = work.KeyFields.begin() + Length;
  std::int32_t i = 0;
  for (std::int32_t stored = 0; stored < Length; ++stored) {
    const std::uint16_t number = work.KeyFields[stored];
    if (number == 0 && std::all_of(work.KeyFields.begin() + stored, end,
                                   [](std::uint16_t n) { return n == 0; }))
      break;
    if (!UsableKeyField(number, TextIndex)) {
      Report("Invalid field number " + std::to_string(number) + " in index " + Name, removed);
      RemoveKeyField(Slot, i);
      continue;
    }
    const TVersoFieldDefinition* field = Field(number);
    if (TextIndex && !(field->DataType == vdtString ||
                       (field->DataType == vdtBlob && field->SubType == vstMemo))) {
      Report("Invalid field type " + SqlTypeName(*field) + " in index " + Name, removed);
      RemoveKeyField(Slot, i);
      continue;
    }
    ++i;
  }
}

void TIndexHeaderRepair::CheckKeySize(TVersoIndexDefinition& Slot, std::int32_t Pos,
                                      const std::string& Name) {
  const std::int32_t computed = CalculateKeySize(Slot, FFields);
  const std::int32_t pageLimit = (FPageSize - VersoPageHeaderSize) / 3;
  if (computed <= 0 || computed > VersoMaxKeySize || computed > pageLimit) {
    Report("Invalid key size of " + std::to_string(std::max(computed, 0)) + " for index " + Name,
           ", error fixed and index removed");
    Slot.RemoveIndex = true;
    return;
  }
  const std::int32_t stored = computed + (Slot.KeyUnique ? 0 : 4);
  if (Slot.KeySize == stored) return;
  if (Pos != VersoPrimaryIndexPos && Slot.KeySize == computed + (Slot.KeyUnique ? 4 : 0)) {
    SettleUniqueFlag(Slot, Pos, computed, Name);
    return;
  }
  Report("Invalid key size of " + std::to_string(Slot.KeySize) + " for index " + Name,
         ", error fixed");
  Slot.KeySize = static_cast<std::uint16_t>(stored);
}

// A stored key size that the key fields give under the other flag (a
// non-unique key ends with the record's 4-byte ID): either byte may be the
// damaged one, and only the index's pages can say which, by reading under
// one of the two and not the other. Where they cannot tell (no pages, or
// both read), the index is kept not unique: rebuilt unique on no evidence
// it would refuse every second row of a key from then on, while an index
// kept not unique refuses no row. The primary index is unique whatever its
// flag says and never comes here.
void TIndexHeaderRepair::SettleUniqueFlag(TVersoIndexDefinition& Slot, std::int32_t Pos,
                                          std::int32_t Computed, const std::string& Name) {
  TVersoIndexDefinition byFlag = Slot;
  byFlag.KeySize = static_cast<std::uint16_t>(Computed + (Slot.KeyUnique ? 0 : 4));
  TVersoIndexDefinition bySize = Slot;
  bySize.KeyUnique = !Slot.KeyUnique;
  const bool flagReads = FPagesReadBy(Pos, byFlag);
  const bool sizeReads = FPagesReadBy(Pos, bySize);
  const std::string flagText = "Invalid unique flag for index " + Name;
  const std::string sizeText =
      "Invalid key size of " + std::to_string(Slot.KeySize) + " for index " + Name;
  if (flagReads != sizeReads) {
    Report(sizeReads ? flagText : sizeText, ", error fixed");
    Slot = sizeReads ? bySize : byFlag;
    return;
  }
  const bool flagSaysUnique = Slot.KeyUnique;
  Report(flagSaysUnique ? flagText : sizeText,
         ", error fixed: no pages tell which of the two was damaged, the index is kept not "
         "unique");
  Slot = flagSaysUnique ? bySize : byFlag;
}

// Nodes that keep key statistics carry each child's key count in every
// entry: read by the other setting, the entries after the first come
// apart. A tree that reads only by the setting the flag does not hold says
// the flag was damaged; a rebuild by it would count no key of any range.
void TIndexHeaderRepair::CheckStatisticsFlag(TVersoIndexDefinition& Slot, std::int32_t Pos,
                                             const std::string& Name) {
  TVersoIndexDefinition other = Slot;
  other.NoKeyStatistics = !Slot.NoKeyStatistics;
  if (!FPagesReadBy(Pos, other) || FPagesReadBy(Pos, Slot)) return;
  Report("Invalid key statistics flag for index " + Name, ", error fixed");
  Slot.NoKeyStatistics = other.NoKeyStatistics;
}

void TIndexHeaderRepair::CheckKeyFieldCount(TVersoIndexDefinition& Slot, const std::string& Name) {
  const std::int32_t listed = ListedKeyFields(Slot);
  if (Slot.KeyFieldCount == listed || Slot.RemoveIndex) return;
  Report("Invalid key field count of " + std::to_string(Slot.KeyFieldCount) + " for index " + Name,
         ", error fixed");
  Slot.KeyFieldCount = static_cast<std::uint8_t>(listed);
}

void TIndexHeaderRepair::CheckSecondary(
    TVersoIndexDefinition& Slot,
    const std::array<TVersoIndexDefinition, VersoIndexSlotCount>& Stored, std::int32_t Pos,
    std::int32_t IndexCount) {
  const std::string name = Slot.IndexName;
  CheckRemovalMark(Slot, name);
  CheckSecondaryName(Slot, Stored, Pos, IndexCount);
  if (!CheckKeyFields(Slot, false, name)) return;
  if (!Slot.RemoveIndex) {
    CheckKeySize(Slot, Pos, name);
    CheckCompression(Slot, name);
    CheckStatisticsFlag(Slot, Pos, name);
  }
  CheckKeyFieldCount(Slot, name);
}

// The pages were packed by a type no reader knows: the rebuild that a
// finding here brings packs them again by the one put in its place.
void TIndexHeaderRepair::CheckCompression(TVersoIndexDefinition& Slot, const std::string& Name) {
  if (IsKnownKeyCompression(Slot.KeyCompressionType)) return;
  Report("Invalid key compression type of " + std::to_string(Slot.KeyCompressionType) +
             " for index " + Name,
         ", error fixed");
  Slot.KeyCompressionType = VersoCompressNone;
}

void TIndexHeaderRepair::CheckPages(const TVersoIndexHeader& Header, std::int32_t Pos,
                                    const std::string& Name) {
  if (!IsValidUnitNumber(Header.RootPages[Pos], Header.NextEndingPage))
    Report("Invalid root page pointer for index " + Name, ", error fixed");
  if (!IsValidUnitNumber(Header.DataRootPages[Pos], Header.NextEndingPage))
    Report("Invalid data root page pointer for index " + Name, ", error fixed");
}

}  // namespace

// More pages counted than the file holds would send every walk past its
// end; pages past the count are left over from a cut-short write.
bool TVersoIndexFile::IndexPageCountFits(std::int32_t NextEndingPage) {
  const std::int32_t pageSize = IndexPageSize();
  if (NextEndingPage < 1 || pageSize <= 0) return false;
  const std::int64_t pages = std::max<std::int64_t>(GetSize() - VersoIndexHeaderSize, 0) / pageSize;
  return NextEndingPage - 1 <= pages;
}

std::vector<std::pair<bool, TVersoIndexDefinition>> TVersoIndexFile::ReadSecondarySlots() {
  // A file whose definitions were never written holds none.
  if (GetSize() < VersoIndexHeaderSize) return {};
  std::vector<std::uint8_t> area(VersoIndexDefinitionsSize);
  ReadAt(VersoFileHeaderSize, area.data(), VersoIndexDefinitionsSize);
  DecryptBuffer(area.data(), VersoIndexDefinitionsSize);
  std::vector<std::pair<bool, TVersoIndexDefinition>> slots;
  for (std::int32_t pos = 1; pos <= VersoMaxSecondaryIndexes; ++pos) {
    const std::uint8_t* bytes = area.data() + pos * VersoIndexDefinitionSize;
    const bool held = std::any_of(bytes, bytes + VersoIndexDefinitionSize,
                                  [](std::uint8_t b) { return b != 0; });
    slots.emplace_back(held, DecodeIndexDefinition(bytes));
  }
  return slots;
}

bool TVersoIndexFile::PageReadsBy(std::int32_t Number, const TVersoIndexDefinition& Definition,
                                  TVersoPage& Page) {
  bool read = false;
  VisitRun(Number, 1, [&](std::int32_t, std::int32_t, std::uint8_t* Bytes) {
    Page.SetKeySettings(Definition.KeySize, Definition.KeyUnique, Definition.KeyCompressionType,
                        Definition.NoKeyStatistics);
    Page.SetNumber(Number);
    try {
      Page.ReadDeciphered(Bytes);
      read = true;
    } catch (const EVersoEngineError& error) {
      if (error.ErrorCode() != VERSO_INDEXCORRUPT) throw;
      // Entries that do not fit the layout are the answer asked for.
      read = false;
    }
  });
  return read;
}

bool TVersoIndexFile::PagesReadBy(std::int32_t IndexPos, const TVersoIndexDefinition& Definition) {
  const std::int32_t ending = FHeader.NextEndingPage;
  std::int32_t number = FHeader.RootPages[IndexPos];
  if (!IndexPageCountFits(ending) || number < 1 || !IsValidUnitNumber(number, ending) ||
      !IsKnownKeyCompression(Definition.KeyCompressionType) || Definition.KeySize == 0)
    return false;
  TVersoDataFile* data = TableManager() ? TableManager()->DataFile() : nullptr;
  const std::int64_t records = data ? data->RecordsInFile() : 0;
  TVersoPage page(this);
  for (std::int32_t level = 1; level <= VersoMaxIndexLevels; ++level) {
    if (!PageReadsBy(number, Definition, page) || page.NumberOfKeys() == 0) return false;
    const std::uint8_t type = page.PageType();
    const bool placed = level == 1 ? type == VersoPageRootNode || type == VersoPageRootLeaf
                                   : type == VersoPageInnerNode || type == VersoPageLeaf;
    if (!placed) return false;
    if (page.IsLeaf()) {
      for (std::int32_t entry = 1; entry <= page.NumberOfKeys(); ++entry) {
        const std::int32_t record = page.GetRecordNumber(entry);
        if (record < 1 || record > records) return false;
      }
      return true;
    }
    for (std::int32_t entry = 1; entry <= page.NumberOfKeys(); ++entry) {
      const std::int32_t child = page.GetRecordNumber(entry);
      if (child < 1 || !IsValidUnitNumber(child, ending)) return false;
    }
    number = page.GetRecordNumber(1);
  }
  return false;
}

namespace {

// A slot past the count holds a definition the index file lost when the
// count went down: one that passes every check as it stands is an index
// the file still has pages for.
bool SoundPastCount(const TIndexHeaderRepair& Repair, TVersoIndexDefinition Slot,
                    std::array<TVersoIndexDefinition, VersoIndexSlotCount> Slots,
                    const TVersoIndexHeader& Header, std::int32_t Pos) {
  TIndexHeaderRepair check = Repair.Silent();
  Slots[Pos] = Slot;
  check.CheckSecondary(Slot, Slots, Pos, Pos);
  check.CheckPages(Header, Pos, Slot.IndexName);
  return !check.Found();
}

using TSecondarySlots = std::vector<std::pair<bool, TVersoIndexDefinition>>;

// The writer fills the secondary slots from the first on, without a gap,
// and zeroes the rest. A count past the last slot, or one that takes in
// slots never written, was damaged: the definitions say how many there
// are, and the checks that follow judge each of them.
void CountFromDefinitions(TIndexHeaderRepair& Repair, const TSecondarySlots& Secondary,
                          TVersoIndexHeader& Header,
                          std::array<TVersoIndexDefinition, VersoIndexSlotCount>& Slots) {
  const std::int32_t count = Header.IndexCount;
  const std::int32_t last = std::min<std::int32_t>(count, VersoMaxSecondaryIndexes);
  if (Secondary.empty() || (count <= last && (count == 0 || Secondary[count - 1].first))) return;
  std::int32_t written = 0;
  while (written < last && Secondary[written].first) ++written;
  Repair.Report("Invalid index count of " + std::to_string(count), ", error fixed");
  Header.IndexCount = static_cast<std::uint8_t>(written);
  for (std::int32_t pos = written + 1; pos <= VersoMaxSecondaryIndexes; ++pos)
    Slots[pos] = TVersoIndexDefinition();
}

// The writer zeroes every slot past the count. Sound definitions that
// follow the count without a gap are indexes a lowered count left out:
// they are kept with their pages. Anything else there is told and goes.
void KeepSlotsPastCount(TIndexHeaderRepair& Repair, const TSecondarySlots& Secondary,
                        TVersoIndexHeader& Header,
                        std::array<TVersoIndexDefinition, VersoIndexSlotCount>& Slots) {
  const std::int32_t count = std::min<std::int32_t>(Header.IndexCount, VersoMaxSecondaryIndexes);
  const TSecondarySlots past(Secondary.begin() + std::min<std::size_t>(count, Secondary.size()),
                            Secondary.end());
  bool following = true;
  for (std::size_t i = 0; i < past.size(); ++i) {
    const auto pos = static_cast<std::int32_t>(count + 1 + i);
    const auto& [held, definition] = past[i];
    if (!held) {
      following = false;
      continue;
    }
    if (following && SoundPastCount(Repair, definition, Slots, Header, pos)) {
      Repair.Report("Invalid index count of " + std::to_string(count) + ", index " +
                        definition.IndexName + " in slot " + std::to_string(pos) + " left out",
                    ", error fixed and index kept");
      Slots[pos] = definition;
      Header.IndexCount = static_cast<std::uint8_t>(pos);
      continue;
    }
    following = false;
    Repair.Report("Invalid index definition in unused slot " + std::to_string(pos),
                  ", error fixed and definition removed");
  }
}

}  // namespace

bool TVersoIndexFile::RepairHeader(TVersoCursorBase* Cursor, bool VerifyOnly) {
  FHeaderRefused = false;
  const TPagesReadBy pagesReadBy = [this](std::int32_t Pos, const TVersoIndexDefinition& D) {
    return PagesReadBy(Pos, D);
  };
  TIndexHeaderRepair repair(Cursor, VerifyOnly, TableFields(), IndexPageSize(), pagesReadBy);
  TVersoIndexHeader header = FHeader;
  auto slots = FIndexDefinitions;
  if (!IndexPageCountFits(header.NextEndingPage))
    repair.Report("Physical index page count not correct", ", error fixed");
  if (!IsValidUnitNumber(header.NextFreePage, header.NextEndingPage))
    repair.Report("Invalid free index page pointer", ", error fixed");
  const TSecondarySlots secondary = ReadSecondarySlots();
  CountFromDefinitions(repair, secondary, header, slots);
  KeepSlotsPastCount(repair, secondary, header, slots);
  const std::int32_t count = std::min<std::int32_t>(header.IndexCount, VersoMaxSecondaryIndexes);
  const auto stored = slots;
  for (std::int32_t pos = 0; pos <= count; ++pos) {
    TVersoIndexDefinition& slot = slots[pos];
    const std::string name = slot.IndexName;
    if (pos == VersoPrimaryIndexPos) {
      repair.CheckRemovalMark(slot, name);
      repair.CheckPrimary(slot);
      if (repair.CheckKeyFields(slot, false, name) && !slot.RemoveIndex) {
        repair.CheckKeySize(slot, pos, name);
        repair.CheckCompression(slot, name);
        repair.CheckStatisticsFlag(slot, pos, name);
      }
      repair.CheckKeyFieldCount(slot, name);
    } else {
      repair.CheckSecondary(slot, stored, pos, count);
    }
    repair.CheckPages(header, pos, name);
  }
  TVersoIndexDefinition& text = slots[VersoTextIndexPos];
  const std::string textName = text.IndexName;
  repair.CheckRemovalMark(text, textName);
  repair.CheckTextIndex(text);
  if (repair.CheckKeyFields(text, true, textName)) repair.CheckKeyFieldCount(text, textName);
  repair.CheckPages(header, VersoTextIndexPos, textName);
  // The open checks the page links of every slot, the unused ones too:
  // a table that passes here must open.
  for (std::int32_t pos = count + 1; pos < VersoTextIndexPos; ++pos)
    repair.CheckPages(header, pos, std::string(1, '#').append(std::to_string(pos)));
  if (repair.Refused()) {
    FHeaderRefused = true;
    return false;
  }
  if (!VerifyOnly) {
    FHeader = header;
    FIndexDefinitions = slots;
    // The index rebuild of the table repair fills the removed slots' place.
    for (std::int32_t pos = VersoIndexSlotCount - 1; pos >= 0; --pos)
      if (FIndexDefinitions[pos].RemoveIndex) {
        FIndexDefinitions[pos].RemoveIndex = false;
        DeleteIndex(pos, true);
      }
    FHeader.VersionNum = VersoCurrentVersion;
    MarkHeaderDirty();
    FIndexesAreDirty = true;
  }
  return !repair.Found();
}
