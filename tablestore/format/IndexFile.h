// The index file of a table (".idx"): the 512-byte index header, 32 index
// definitions of 768 bytes (slot 0 primary, 1 to 30 secondary, 31 the
// full-text index "Sys Text") and the B-tree pages of every index, each
// IndexPageSize bytes (the size is the data header's). TVersoIndexFile
// holds the header and the definitions in memory, where every change to an
// index definition, its checks and its repair happen before they are
// written; it also tells where each tree starts and which page is free
// next. A TVersoPage is a page as the buffer cache holds it.
//
// Page on disk: a 13-byte header, then the entries, then unused bytes.
//   0  1  PageType: 0 root node, 1 inner node, 2 leaf, 3 root leaf, 4 data
//   1  2  NumberOfKeys
//   3  4  LeftNumber     7  4  RightNumber (also next free / next data page)
//   11 2  CompressedSize (all entry bytes of a compressed leaf, else 0)
// Entries (K = KeySize; number = record number on leaves, child page on
// nodes; count = keys below a node entry, absent with NoKeyStatistics):
//   node              key(K) number count
//   leaf, none        key(K) number
//   leaf, 1 dup       d key[d..K-1] number
//   leaf, 2 trailing  t key[0..K-t-1] number   (non-unique: key[0..K-t-5],
//                                              then the last 4 key bytes)
//   leaf, 3 full      d t key[d..K-t-1] number (non-unique with K-d >= 5:
//                                              key[d..K-t-5], last 4 bytes)
// d: leading bytes shared with the previous key (0 for the first), t:
// trailing zero bytes, both at most 254; a non-unique key's record ID (its
// last 4 bytes) never counts in t.
//
// In memory a page holds NumberOfKeys entries of K + 10 bytes: key (K),
// number (4), lower-key count (4), d (1), t (1). Unpacking checks every
// entry against the page (counts within the key, bytes within the page,
// the compressed size) and raises 8965 for anything that does not fit;
// packing recomputes d and t from the keys, so what it writes always reads
// back as the same entries.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tablestore/format/BufferCache.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/UnitFile.h"

class TVersoIndexFile;

// Key forms of field values, which sort correctly as unsigned bytes (every
// key field is a not-null byte followed by this form):
//   string              the zero-terminated text, zero-filled to DataSize;
//                       upper-cased with the table's locale for a
//                       case-insensitive index (locale 0: the fixed casing)
//   date, integer, time 4 bytes big-endian, top bit flipped
//   small integer       2 bytes big-endian, top bit flipped
//   boolean, word       2 bytes big-endian
//   float, timestamp    8 bytes: big-endian double, top bit set for values
//                       >= 0, every bit inverted for negative ones
//   BCD                 8 bytes: the value in 1/10000 as a 64-bit integer,
//                       big-endian, top bit flipped (a damaged BCD value
//                       takes the smallest or largest key by its sign)
//   large integer       8 bytes big-endian, top bit flipped
//   bytes, other        the DataSize value bytes unchanged
// Value holds the stored value (DataSize bytes); Dest receives
// FieldKeySize bytes.
void FieldValueToKeyBytes(const TVersoFieldDefinition& Field, const std::uint8_t* Value,
                          bool CaseInsensitive, std::uint32_t LocaleID, std::uint8_t* Dest);

// A page the free chain may hand out: no entries, and not one of the
// text parameters' data pages, which hold no entries either.
inline bool IsFreePage(const TVersoPageHeader& Header) {
  return Header.NumberOfKeys == 0 && Header.PageType != VersoPageData;
}

class TVersoPage : public TVersoBuffer {
public:
  explicit TVersoPage(TVersoBufferedFile* Owner);

  // A clean page: header and entries zeroed, and the key layout taken from
  // the definition at DefinitionPos. Positions 128 and 255 stand for pages
  // that belong to no index, which get a zero layout.
  void Initialize(int DefinitionPos) override;
  // Sizes the content to BufferSize bytes (data pages).
  void AllocateBuffer();
  void Copy(const TVersoBuffer& Other) override;
  void Read(std::uint8_t* ReadBuffer) override;
  // The page from IOBlockSize bytes already deciphered (a copy made past
  // the cache), clean; the key settings and the number must be set.
  void ReadDeciphered(const std::uint8_t* Bytes);
  void Write(std::uint8_t* WriteBuffer) override;
  // A page of fixed-size entries keeps the form it last handed the file
  // and repacks only the entries changed since; the span returned covers
  // the header when it changed, those entries and the bytes freed behind
  // the last one. Other pages, and every page while its kept form is not
  // known to be the file's, are packed and handed out whole.
  TVersoUnitSpan WriteChanged(std::uint8_t* WriteBuffer) override;
  void Written() override;
  // Key settings of a page, as Initialize takes them from a definition.
  void SetKeySettings(std::uint16_t KeySize, bool KeyUnique, std::uint8_t KeyCompressionType,
                      bool NoKeyStatistics);

  // --- Header (setters mark the page dirty only on a change) ---------------
  const TVersoPageHeader& Header() const { return FHeader; }
  std::uint8_t PageType() const { return FHeader.PageType; }
  void SetPageType(std::uint8_t Value);
  std::uint16_t NumberOfKeys() const { return FHeader.NumberOfKeys; }
  // Also resizes the entry area.
  void SetNumberOfKeys(std::uint16_t Value);
  std::int32_t LeftNumber() const { return FHeader.LeftNumber; }
  void SetLeftNumber(std::int32_t Value);
  std::int32_t RightNumber() const { return FHeader.RightNumber; }
  void SetRightNumber(std::int32_t Value);
  std::uint16_t CompressedSize() const { return FHeader.CompressedSize; }
  void SetCompressedSize(std::uint16_t Value);
  std::uint16_t KeySize() const { return FKeySize; }
  bool KeyUnique() const { return FKeyUnique; }
  std::uint8_t KeyCompressionType() const { return FKeyCompressionType; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  bool IsLeaf() const;
  bool IsDataPage() const { return FHeader.PageType == VersoPageData; }

  // --- Entries (KeyCounter counts from 1) ------------------------------------
  const std::uint8_t* GetKey(std::int32_t KeyCounter) const;
  // Makes room for one entry behind entry KeyCounter (before the first when
  // KeyCounter is 0), puts K key bytes there and leaves KeyCounter on the
  // new entry, ready for the next insert behind it.
  void InsertKey(const std::uint8_t* NewBuffer, std::int32_t& KeyCounter);
  void UpdateKey(const std::uint8_t* NewBuffer, std::int32_t KeyCounter);
  // KeyCounter is lowered to NumberOfKeys when it points past the end.
  void DeleteKey(std::int32_t& KeyCounter);
  std::int32_t GetRecordNumber(std::int32_t KeyCounter) const;
  void SetRecordNumber(std::int32_t KeyCounter, std::int32_t Value);
  std::int32_t GetLowerKeyCount(std::int32_t KeyCounter) const;
  void SetLowerKeyCount(std::int32_t KeyCounter, std::int32_t Value);
  void IncLowerKeyCount(std::int32_t KeyCounter);
  void DecLowerKeyCount(std::int32_t KeyCounter);
  std::int64_t TotalLowerKeyCount() const;
  std::int64_t GetPageKeyCount(std::int32_t KeyCounter) const;
  std::int32_t MaximumKeys() const;
  bool PageDataOverflowed() const;
  // Recomputes d and t of an inserted entry and of the one after it, or,
  // before an entry is deleted, of the one after it; adjusts
  // CompressedSize unless KeepSize.
  void UpdateCompression(std::int32_t KeyCounter, bool Inserting, bool KeepSize);
  void RecalculateCompressedSize();
  std::uint8_t DuplicateCount(std::int32_t KeyCounter) const;
  std::uint8_t TrailingCount(std::int32_t KeyCounter) const;
  // Bytes the entry takes on disk.
  std::int32_t StoredEntrySize(std::int32_t KeyCounter) const;
  // Whether Other is the same page with the same header and the same entry
  // KeyCounter (false when either has no such entry).
  bool SameEntryAs(const TVersoPage& Other, std::int32_t KeyCounter) const;

private:
  static constexpr std::int32_t NoChangedEntry = 0x7FFFFFFF;
  std::int32_t EntrySize() const { return FKeySize + 10; }
  // Bytes of an entry on a page without compression.
  std::int32_t FixedStoredSize() const { return FKeySize + 4 + (HasCounts() ? 4 : 0); }
  std::uint8_t* Entry(std::int32_t KeyCounter);
  const std::uint8_t* Entry(std::int32_t KeyCounter) const;
  void CheckKeyCounter(std::int32_t KeyCounter) const;
  bool HasCompression() const { return IsLeaf() && FKeyCompressionType != VersoCompressNone; }
  bool HasCounts() const { return !IsLeaf() && !FNoKeyStatistics; }
  // d and t of entry i against the entry before it (none for i = 1).
  void ComputeCounts(std::int32_t KeyCounter);
  std::uint8_t TrailingZeros(const std::uint8_t* Key, std::int32_t Duplicates) const;
  [[noreturn]] void Corrupt() const;
  void Unpack(const std::uint8_t* Page);
  void UnpackFixedEntries(const std::uint8_t* Page, std::int32_t Count, std::int32_t PageSize);
  std::int32_t Pack(std::uint8_t* Page);
  std::int32_t PackFixedEntries(std::uint8_t* Page);
  std::int32_t UnpackEntry(const std::uint8_t* Page, std::int32_t Pos, std::int32_t KeyCounter,
                           std::int32_t PageSize);
  std::int32_t PackEntryOf(std::uint8_t* Page, std::int32_t Pos, const std::uint8_t* TheEntry) const;
  void ComputeCountsOf(std::uint8_t* TheEntry, const std::uint8_t* Before) const;
  std::int32_t StoredSizeOf(const std::uint8_t* TheEntry) const;
  void PackFixedRange(std::uint8_t* Page, std::int32_t First, std::int32_t Last) const;
  // The kept file form: what may have changed since it was handed out.
  bool KeepsFileForm() const;
  void ForgetFileForm();
  void ClearChangeMarks();
  void MarkHeaderChanged() { FHeaderChanged = true; }
  void MarkEntriesChanged(std::int32_t First, std::int32_t Last);
  TVersoUnitSpan PackWholeFileForm();
  TVersoUnitSpan PackChangedFileForm();
  // The changed entries into the kept form; Used is where its entries end.
  TVersoUnitSpan PackChangedFixedEntries(std::int32_t& Used);
  TVersoUnitSpan PackChangedCompressedEntries(std::int32_t& Used);
  std::int32_t KeptEntriesEnd(std::int32_t From);
  bool FileFormIsWholePack();

  TVersoPageHeader FHeader;
  std::uint16_t FKeySize = 0;
  bool FKeyUnique = false;
  std::uint8_t FKeyCompressionType = 0;
  bool FNoKeyStatistics = false;
  // The page's file form as last packed (FFileForm, FFileFormEnd bytes in
  // use, zeros behind), the file's bytes once FFileFormStored; the header
  // and the entries FChangedFirst..FChangedLast changed since it was
  // packed. FFileFormPacked waits for Written.
  std::vector<std::uint8_t> FFileForm;
  std::int32_t FFileFormEnd = 0;
  bool FFileFormPacked = false;
  bool FFileFormStored = false;
  // On a compressed page, where each entry of the kept form ends, while
  // FEntryEndsKnown.
  std::vector<std::int32_t> FEntryEnds;
  bool FEntryEndsKnown = false;
  bool FHeaderChanged = false;
  std::int32_t FChangedFirst = NoChangedEntry;
  std::int32_t FChangedLast = 0;
};

// The index file: its header, pages and their sizes (see UnitFile.h).
using TVersoIndexUnitFile =
    TVersoUnitFile<TVersoIndexHeader, TVersoPage, &TVersoIndexHeader::NextEndingPage,
                   VersoPageHeaderSize, VersoIndexHeaderSize, EncodeIndexHeader, DecodeIndexHeader>;

class TVersoIndexFile : public TVersoIndexUnitFile {
public:
  explicit TVersoIndexFile(TVersoTableManagerBase* TableManager = nullptr);
  ~TVersoIndexFile() override;

  // --- Units ---------------------------------------------------------------
  [[noreturn]] void RaiseBufferError() override;
  std::int32_t MaxBufferCount() const override;
  std::int32_t MRUBuffers() const override { return 2; }
  std::int32_t BufferExpand() const override { return 4; }

  std::int32_t IndexPageSize() const { return UnitSize(); }
  void SetIndexPageSize(std::int32_t Value) { SetUnitSize(Value); }

  // --- File life -------------------------------------------------------------
  // Creates the file: header with version 6, the signature digest,
  // NextEndingPage 1, dirty; every definition zero.
  void CreateFile() override;
  // 12035 / 12036 for another version or a foreign signature, 8961 for
  // more than 30 secondary indexes or a page size out of range. A failed
  // open leaves the file closed.
  void OpenFile() override;
  void CloseFile() override;
  // An open without the header checks (verify, repair, alteration) lets a
  // damaged index count through for the repair to mend.
  void SetOpenUnchecked(bool Value) { FOpenUnchecked = Value; }

  // --- Header --------------------------------------------------------------
  // A failed write leaves the header in memory as it was.
  bool WriteHeader(bool ForceHeader) override;
  void ClearHeader() override;
  // The header of an empty index, stored at once (the file keeps its pages).
  void StoreEmptyHeader();
  void CheckHeader() override;
  // Definitions whose fields contradict each other are mended by the
  // fields that agree with the rest of the definition and with the
  // index's pages; where that cannot be told, the repair refuses
  // (HeaderRefused) and changes nothing.
  bool RepairHeader(TVersoCursorBase* Cursor, bool VerifyOnly) override;
  bool HeaderRefused() const { return FHeaderRefused; }
  bool IndexPageCountFits(std::int32_t NextEndingPage);
  bool HeaderIsDirty() const { return FHeader.IsDirty; }

  void ReadIndexDefinitions();
  bool WriteIndexDefinitions(bool Force);
  bool IndexesAreDirty() const { return FIndexesAreDirty; }

  // --- Definitions -----------------------------------------------------------
  std::int32_t IndexCount() const { return FHeader.IndexCount; }
  bool AutoPrimaryIndex() const;
  const TVersoIndexDefinition& GetIndexDefinition(std::int32_t IndexPos) const;
  void SetIndexDefinition(std::int32_t IndexPos, const TVersoIndexDefinition& Definition);
  void UpdateIndexDefinition(std::int32_t IndexPos, const TVersoIndexDefinition& Definition);
  // For a repair that asks which definition the pages of IndexPos were
  // built by, before it has changed any page: the slot takes Definition
  // with its pages as they are, and the cached pages, unpacked by the
  // definition before, are dropped.
  void ReadPagesBy(std::int32_t IndexPos, const TVersoIndexDefinition& Definition);
  void AddPrimaryIndex(const TVersoIndexDefinition& Definition);
  void AddSecondaryIndex(const TVersoIndexDefinition& Definition);
  void DeleteIndex(std::int32_t IndexPos, bool AdjustIndexDefinitions);
  bool IndexExists(const std::string& Name) const;

  std::int32_t GetRootPageNumber(std::int32_t IndexPos) const;
  void SetRootPageNumber(std::int32_t IndexPos, std::int32_t Value);
  std::int32_t GetDataRootPageNumber(std::int32_t IndexPos) const;
  void SetDataRootPageNumber(std::int32_t IndexPos, std::int32_t Value);
  // NextFreePage, or NextEndingPage when the chain is empty.
  std::int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(std::int32_t Value);
  // The header of page Number as a reader finds it (cached or from the
  // file), its entries left unread, so that a page of any index reads.
  TVersoPageHeader PageHeaderAt(std::int32_t Number);

  // A page of the index at IndexPos through the cache (see GetBuffer).
  bool GetPage(TVersoCursorBase* Cursor, std::int32_t IndexPos, std::int32_t Number,
               TVersoPage*& Page);

protected:
  std::int32_t TableUnitSize() const override;

private:
  void SetEmptyHeader();
  void OpenChecked();
  void CheckPageSize() const;
  void CheckSlot(std::int32_t IndexPos) const;
  const std::vector<TVersoFieldDefinition>& TableFields() const;
  void CheckNoBlobKeyField(const TVersoIndexDefinition& Definition, const std::string& IndexName);
  [[noreturn]] void RaiseIndexError(std::uint16_t Code, const std::string& IndexName,
                                    const std::string& FieldName = {}) const;
  // The definitions stored in the secondary slots 1 to 30 as the file
  // holds them, whatever the count, with whether each holds any byte.
  std::vector<std::pair<bool, TVersoIndexDefinition>> ReadSecondarySlots();
  // Whether the tree of IndexPos reads as one built by Definition: its
  // root and the pages down to its first leaf unpack by that key layout,
  // each of those nodes names only pages of the file, and the leaf names
  // only records the data file holds.
  bool PagesReadBy(std::int32_t IndexPos, const TVersoIndexDefinition& Definition);
  bool PageReadsBy(std::int32_t Number, const TVersoIndexDefinition& Definition, TVersoPage& Page);

  bool FIndexesAreDirty = false;
  bool FHeaderRefused = false;
  bool FOpenUnchecked = false;
  std::array<TVersoIndexDefinition, VersoIndexSlotCount> FIndexDefinitions{};
};
