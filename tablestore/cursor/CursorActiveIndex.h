// The cursor's active index: which index orders the cursor (or physical
// order), its key's layout, the tree that walks it and compares its keys,
// the levels of a descent, and the range set on it (CursorKeyRanges.h).
// The index pages and the records of a walk in key order go through here.
// Invariants: in physical order there is no tree; while there is one, its
// key comparison is the cursor's, so that the cursor orders keys as the
// tree does; a key fits the range's key buffers (MaxCursorKeyBuffer).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/cursor/CursorKeyRanges.h"
#include "tablestore/cursor/CursorTable.h"

class TVersoIndexTree;
class TVersoKeyComparison;
class TVersoSparseBitmap;
struct TVersoIndexDefinition;

class TCursorActiveIndex : public TCursorTable {
public:
  TCursorActiveIndex(TVersoCursor& Self, TVersoDatabaseManager* Owner);
  ~TCursorActiveIndex() override;

  // --- The active index ----------------------------------------------------------------------
  std::uint8_t IndexPos() const { return FIndexPos; }
  bool IsPhysicalNavigation() const { return FIndexPos == VersoPhysicalOrderPos; }
  const std::string& IndexName() const { return FIndexName; }
  std::uint16_t KeySize() const { return FKeySize; }
  std::uint8_t KeyFieldCount() const { return FKeyFieldCount; }
  bool KeyUnique() const { return FKeyUnique; }
  bool KeyDescending() const { return FKeyDescending; }
  bool KeyCaseInsensitive() const { return FKeyCaseInsensitive; }
  std::uint8_t CompressionType() const { return FCompressionType; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  std::int32_t IndexCount() const;
  bool AutoPrimaryIndex() const;
  // The active index's key of a record: KeySize bytes into KeyBuffer.
  void GetKeyValues(const std::uint8_t* RecordBuffer, std::uint8_t* KeyBuffer);
  // Compares two keys of the active index over Length bytes.
  int CompareKeys(const std::uint8_t* A, const std::uint8_t* B, std::int32_t Length) const;
  // Key bytes that take part in a search: the key size without a
  // non-unique index's record ID.
  std::int32_t MatchLength() const;
  const TVersoIndexDefinition& GetIndexDefinition(std::uint8_t CurIndexPos) const;

  // --- Range on the active index (CursorKeyRanges.h) -----------------------------------------
  bool RangeInEffect() const { return FRange.InEffect(); }
  std::int32_t BeginSequenceNumber() const { return FRange.BeginSequence(); }
  std::int32_t EndSequenceNumber() const { return FRange.EndSequence(); }
  const std::uint8_t* BeginKey() const { return FRange.BeginKey(); }
  const std::uint8_t* EndKey() const { return FRange.EndKey(); }
  TCursorKeyRanges& KeyRanges() { return FRange; }
  void SetLowestKey(std::uint8_t* Key) const { FRange.SetLowestKey(Key); }
  void SetHighestKey(std::uint8_t* Key) const { FRange.SetHighestKey(Key); }
  std::int32_t CountKeyRange(const std::uint8_t* Begin, const std::uint8_t* End) {
    return FRange.CountKeyRange(Begin, End);
  }
  void CollectKeyRange(const std::uint8_t* Begin, const std::uint8_t* End,
                       TVersoSparseBitmap& Bitmap) {
    FRange.CollectKeyRange(Begin, End, Bitmap);
  }

  // --- Index pages of the active index -------------------------------------------------------
  // A page of the active index (GetTextParamPage: of position 31) with its
  // use raised; false when the buffers were refreshed meanwhile: the
  // caller starts its walk again.
  bool GetIndexPage(std::int32_t Number, TVersoPage*& Page);
  bool GetTextParamPage(std::int32_t Number, TVersoPage*& Page);
  // Ends one use of a page.
  void PutIndexPage(TVersoPage* Page);
  // The head of the free page list, or a new page at the end of the file,
  // initialised for the active index (for position 31 as a data page).
  // False as GetIndexPage.
  bool AllocateIndexPage(TVersoPage*& Page);
  bool AllocateTextParamPage(TVersoPage*& Page);
  // Links the page into the free list as its head, with no keys.
  void ReleaseIndexPage(TVersoPage* Page);
  std::int32_t GetRootPageNumber() const;
  void SetRootPageNumber(std::int32_t Value);
  // The active index's root page; false for an index without one. A root
  // page of another type than 0 or 3, or one without keys, raises 8965.
  bool GetRootPage(TVersoPage*& Page);

  // --- Records in the order of a walk --------------------------------------------------------
  // Copies the record into a caller buffer of RecordSize bytes, trying a
  // second time when the first read reports a refresh; false when both did.
  bool ReadRecordInto(std::int32_t Number, std::uint8_t* Buffer, int Direction = ReadAheadNone);

  // --- B-tree level helpers ---------------------------------------------------------------------
  std::uint8_t CurrentLevel() const { return FCurrentLevel; }
  std::int32_t GetParentPage() const;
  void SetParentPage(std::int32_t Value);
  std::int32_t GetParentKeyCounter() const;
  void SetParentKeyCounter(std::int32_t Value);
  void ClearLevels();
  // One level deeper (at most 255) and one back (never below 1).
  void LevelUp();
  void LevelDown();

  // --- Index dump and space (under the table's read lock) ----------------------------------------
  // Per page, depth first from the root: a heading with the page type and
  // number, the key count and the compressed size, then each key's bytes up
  // to the first zero byte with its record or child page number. Empty text
  // for an empty index.
  std::string DumpIndex(std::uint8_t IndexPosToDump);
  // Node and leaf pages with the bytes their entries use (and the leaf
  // keys), or the bytes left free.
  void GetIndexSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount,
                          std::int64_t& InternalSpace, std::int32_t& ExternalCount,
                          std::int64_t& ExternalSpace, std::int64_t& KeyCount);
  void GetIndexFreeSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount,
                              std::int64_t& InternalSpace, std::int32_t& ExternalCount,
                              std::int64_t& ExternalSpace);

protected:
  // Takes the definition of the index at Position into the cursor (255 and
  // positions without an index clear it) and sets the tree up.
  void SelectIndex(std::uint8_t Position);
  struct TIndexSpace {
    std::int32_t InternalCount = 0;
    std::int32_t ExternalCount = 0;
    std::int64_t InternalUsed = 0;
    std::int64_t InternalFree = 0;
    std::int64_t ExternalUsed = 0;
    std::int64_t ExternalFree = 0;
    std::int64_t KeyCount = 0;
  };
  void DumpIndexPage(TVersoIndexTree& Tree, std::int32_t PageNumber, std::int32_t Depth,
                     std::string& Text);
  void CollectIndexSpace(std::uint8_t Position, TIndexSpace& Space);
  void CollectPageSpace(TVersoIndexTree& Tree, std::int32_t PageNumber, std::int32_t Depth,
                        TIndexSpace& Space);
  void WithIndexReadLock(const std::function<void()>& Step);
  bool AllocatePage(std::int32_t Position, TVersoPage*& Page);

  std::uint8_t FIndexPos = VersoNoIndexPos;
  std::string FIndexName;
  std::uint16_t FKeySize = 0;
  std::uint8_t FKeyFieldCount = 0;
  bool FKeyUnique = false;
  bool FKeyDescending = false;
  bool FKeyCaseInsensitive = false;
  std::uint8_t FCompressionType = 0;
  bool FNoKeyStatistics = false;

  std::vector<std::int32_t> FParentPages;        // per level, from 1
  std::vector<std::int32_t> FParentKeyCounters;  // per level, from 1
  std::uint8_t FCurrentLevel = 1;
  // The active index's tree (it holds the index-order position) and key
  // comparison; none in physical order.
  std::unique_ptr<TVersoKeyComparison> FKeyComparison;
  std::unique_ptr<TVersoIndexTree> FIndexTree;
  TCursorKeyRanges FRange{FSelf};
};
