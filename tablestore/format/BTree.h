// The B+-tree of one index of a table, kept in the pages of the table's
// index file. Every index position but the full-text parameters is such a
// tree: leaves (types 2 and 3) hold the keys in order with their record
// numbers; nodes (types 0 and 1) hold, per child, the child's smallest key,
// its page number and, unless the index keeps no key statistics, how many
// leaf keys lie below that child (its lower key count). Pages of one level
// are chained both ways, across parents, so that stepping along the leaves
// never climbs the tree. Sequence numbers (a key's place in the index,
// counted from 1), record numbers and range sizes are summed from those
// counts on a single descent instead of a walk over the leaves.
//
// Invariants kept by every change (and checked by the tests):
//   - all leaves are on one level; the root is type 3 (a leaf) or type 0;
//     every other page is type 1 or 2 and holds at least one entry;
//   - a node's key for a child equals the child's first key, and its lower
//     key count the child's total;
//   - a page never holds more than MaximumKeys entries (a compressed leaf:
//     no more than the key area in stored bytes);
//   - every page of the file is either in one tree or on the free chain.
//
// Splits. A page that overflows splits in halves, the larger half staying
// in the old page; only the last page of a level, overflowing at its end,
// keeps all but the new entry, so that ascending keys leave full pages. A
// page of three entries (the largest keys) first hands one to a sibling
// under the same parent that has room, so that no order of keys leaves a
// run of one-entry pages that makes the tree tall.
//
// Rebalancing. Leaves are never merged, only removed when they become
// empty. A node that falls below half its capacity borrows from, or merges
// with, a sibling under the SAME parent (the entry before it, or the one
// after it when it is its parent's first child). With the largest keys the
// size limit allows a page holds only two or three entries, so a node can
// be its parent's only child: it then stays as it is (underfull nodes are
// valid), and a node that loses its last entry is removed like an empty
// leaf. A root node left with one entry hands the root to its child, again
// while the new root is a node with one entry.
//
// Pages are fetched through the index file's cache and given back on every
// exit path; a change touches only cached pages, which the caller's write
// flushes. A search may read an uncached leaf past the cache into its
// position instead (see ReadLeafUncached). When a page read finds that another process changed the table,
// the cache has been dropped: the operation throws EVersoIndexRestart (no
// page is given back, they no longer exist) and the caller starts again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <exception>
#include <memory>
#include <vector>

class TVersoCursorBase;
class TVersoIndexFile;
class TVersoPackedLeaf;
class TVersoPage;
class TVersoSparseBitmap;
struct TVersoFieldDefinition;
struct TVersoIndexDefinition;

// The table changed under a shared reader while the tree was walked (the
// page cache was dropped), or a step found its current page no longer a
// leaf with keys. Restart the operation, repositioning by key.
class EVersoIndexRestart : public std::exception {
public:
  const char* what() const noexcept override;
};

inline constexpr std::int32_t VersoMaxIndexLevels = 64;

// Where an in-page search places the position when no entry is equal.
enum class TVersoKeySearch {
  Nearest,         // the first entry not less than the key (lower bound)
  Exact,           // as Nearest; found only when that entry is equal
  LastNotGreater,  // the last entry not greater than the key (range end)
};

// Where an insert put its key: the leaf, the entry in it and the key's
// sequence number. Page 0 when the insert cannot tell (an index without
// key statistics, or a leaf that no longer holds the entry after a split).
struct TVersoKeyPlace {
  std::int32_t Page = 0;
  std::int32_t Entry = 0;
  std::int64_t Sequence = 0;
};

// How the keys of one index compare (-1, 0, 1 over a given length):
//   - the full-text index: 3 bytes bytewise, the 61-byte word under the
//     table's locale (case significant), the last 4 bytes bytewise;
//   - any other index part by part, each key field's not-null byte and key
//     form (cut at the length): bytewise under locale 0; with a locale a
//     string field's text compares under it (the key is already upper-cased
//     for a case-insensitive index); a descending field reverses its part;
//     bytes left after the fields (a non-unique index's record ID) compare
//     bytewise, ascending. A field is descending when the definition flags
//     it, or, when it flags none, when the whole index is descending.
// Without a definition (default construction) keys compare bytewise.
class TVersoKeyComparison {
public:
  TVersoKeyComparison() = default;
  TVersoKeyComparison(const TVersoIndexDefinition& Definition,
                      const std::vector<TVersoFieldDefinition>& Fields, std::uint32_t LocaleID,
                      bool FullText);
  int Compare(const std::uint8_t* A, const std::uint8_t* B, std::int32_t Length) const;
  // Compare gives what memcmp gives: no part compares text under a locale
  // or runs descending.
  bool Bytewise() const;

private:
  struct TPart {
    std::int32_t Size;  // the not-null byte included
    bool Text;
    bool Descending;
  };
  int CompareFullText(const std::uint8_t* A, const std::uint8_t* B, std::int32_t Length) const;
  int ComparePart(const TPart& Part, const std::uint8_t* A, const std::uint8_t* B,
                  std::int32_t Size) const;
  int CompareText(const std::uint8_t* A, const std::uint8_t* B, std::int32_t Size) const;

  std::vector<TPart> FParts;
  std::uint32_t FLocaleID = 0;
  bool FFullText = false;
};

class TVersoIndexTree {
public:
  // The tree of the index at IndexPos; Cursor is handed to the cache (read
  // ahead, change check) and may be nullptr.
  TVersoIndexTree(TVersoIndexFile& File, std::int32_t IndexPos, TVersoCursorBase* Cursor = nullptr);
  virtual ~TVersoIndexTree();
  TVersoIndexTree(const TVersoIndexTree&) = delete;
  TVersoIndexTree& operator=(const TVersoIndexTree&) = delete;

  // -1, 0 or 1 over Length bytes: through the key comparison when one is
  // set (the caller keeps it alive), else bytewise.
  int CompareKeys(const std::uint8_t* A, const std::uint8_t* B, std::int32_t Length) const;
  void SetKeyComparison(const TVersoKeyComparison* Comparison) { FComparison = Comparison; }

  TVersoIndexFile& File() const { return FFile; }
  std::int32_t IndexPos() const { return FIndexPos; }
  std::uint16_t KeySize() const;
  bool KeyUnique() const;
  bool NoKeyStatistics() const;
  // The length FindIndexKey matches: the key size less a non-unique
  // index's record ID.
  std::int32_t MatchLength() const;

  // --- Pages ----------------------------------------------------------------------
  // A page of this index with its use raised (EVersoIndexRestart, see above).
  TVersoPage* GetIndexPage(std::int32_t Number);
  void PutIndexPage(TVersoPage* Page);
  // The head of the free chain, else a new page at the end of the file, set
  // up for this index: no entries, no links, the index's key settings.
  TVersoPage* AllocateIndexPage(std::uint8_t PageType);
  // No entries; pushed onto the free chain as its head.
  void ReleaseIndexPage(TVersoPage* Page);
  std::int32_t GetRootPageNumber() const;
  void SetRootPageNumber(std::int32_t Value);
  // The root with its use raised, nullptr for an empty index; a root of
  // another type than 0 or 3, or without keys, raises 8965.
  TVersoPage* GetRootPage();

  // --- Changes ------------------------------------------------------------------------
  // They leave the position alone: the caller repositions afterwards. A
  // failure part-way leaves its page changes in the cache; the write that
  // called it discards them (the cache holds nothing unwritten before a
  // write starts, so dropping it and re-reading the header undoes it).
  // 8965 for an index position without a definition. With Place, tells
  // where the key went.
  void InsertIndexKey(const std::uint8_t* Key, std::int32_t RecordNumber,
                      TVersoKeyPlace* Place = nullptr);
  // 8965 when the key is not in the index.
  void DeleteIndexKey(const std::uint8_t* Key);
  void ReplaceIndexKey(const std::uint8_t* OldKey, const std::uint8_t* NewKey,
                       std::int32_t RecordNumber);
  // 9729 with the index name, "Primary" for the primary index.
  [[noreturn]] void RaiseKeyViolation() const;

  // --- Lookups --------------------------------------------------------------------------
  // An entry equals the key over the whole key size. Leaves the position.
  bool IndexKeyExists(const std::uint8_t* Key);
  // An entry equals the key over MatchLength (the first such entry); on
  // success it becomes the position (BOF and EOF cleared).
  bool FindIndexKey(const std::uint8_t* Key);
  // The key is in the index and its entry carries RecordNumber; every
  // child's first key must equal its node key on the way down.
  bool FindKeyRecord(const std::uint8_t* Key, std::int32_t RecordNumber);
  // Descends for Key over Length bytes, counting. Nearest and
  // LastNotGreater always position (on a non-empty index) and return
  // whether the entry reached equals the key; Exact positions only when it
  // does. Nearest ends on the last entry when every key is less,
  // LastNotGreater on the first when every key is greater: the caller
  // compares the current key and steps. An empty index gives the
  // no-records state and false.
  bool SearchKey(const std::uint8_t* Key, std::int32_t Length, TVersoKeySearch Search);
  // The next SearchKey (only that one, whatever it looks for) first tries
  // Place, where an insert of this index put a key, with nothing changed
  // in the index since: when the entry there equals the key and the one
  // before it in the leaf is less, it is where the descent would end, so
  // the search takes it without descending. Otherwise it descends.
  void SetSearchHint(const TVersoKeyPlace& Place) { FSearchHint = Place; }
  void ClearSearchHint() { FSearchHint = {}; }
  // The keys in the index (the root's total; 0 without key statistics).
  std::int64_t TotalKeyCount();
  // Positions on the key with that record number within the range of
  // sequence numbers Begin..End (record number 1 = Begin); below the range
  // sets BOF on the first, beyond it EOF on the last. False without keys.
  // Needs key statistics.
  bool FindRecordNumber(std::int32_t RecordNumber, std::int32_t BeginSequenceNumber,
                        std::int32_t EndSequenceNumber);
  // The leftmost and rightmost leaf entry; false (no-records state) for an
  // empty index.
  bool FindFirst();
  bool FindLast();
  // One entry on along the leaf level (over neighbours, skipping pages
  // without keys), the sequence number following; false with EOF (BOF) set
  // and the position kept at the end.
  bool StepForward();
  bool StepBackward();
  // Hands the key and record number of each leaf entry from the current
  // one on to Visit until it returns false or the index ends, reading each
  // leaf once instead of copying it per entry. The position stays where it
  // was.
  void WalkForward(const std::function<bool(const std::uint8_t* Key, std::int32_t Record)>& Visit);

  // --- Position ----------------------------------------------------------------------
  // Sequence number 0, BOF and EOF both set, no current page.
  void ClearPosition();
  // A copy of the current leaf page (nullptr without a position).
  const TVersoPage* CurrentPage() const;
  std::int32_t CurrentPageNumber() const;
  std::int32_t CurKeyCounter() const { return FCurKeyCounter; }
  std::int64_t SequenceNumber() const { return FSequenceNumber; }
  bool IsBOF() const { return FIsBOF; }
  bool IsEOF() const { return FIsEOF; }
  // The key and record number of the current entry (nullptr / 0 without).
  const std::uint8_t* CurrentKey() const;
  std::int32_t CurrentRecordNumber() const;

  // --- Leaf walks and checks -------------------------------------------------------
  // Sets the record numbers of the leaf keys from Entry of leaf PageNumber
  // up to the last key not greater than LimitKey (over LimitLength bytes,
  // 0 = the key size), across right neighbours.
  void BuildRangeBitmap(TVersoSparseBitmap& Bitmap, std::int32_t PageNumber, std::int32_t Entry,
                        const std::uint8_t* LimitKey, std::int32_t LimitLength = 0);
  // Entries from Entry on (Direction 1) or back (any other) whose record
  // numbers continue by exactly +1 (-1), the start entry included, within
  // the page and at most MaxCount.
  static std::int32_t CountRecordRun(const TVersoPage& Page, std::int32_t MaxCount,
                                     std::int32_t Entry, int Direction);
  // The subtree under PageNumber is readable, has keys, starts with
  // FirstKey (unless nullptr), holds record numbers 1 .. the data file's
  // records used, and (with key statistics) ExpectedCount keys; nodes
  // recursively. Never raises for a damaged page.
  bool CheckIndexPage(std::int32_t PageNumber, const std::uint8_t* FirstKey,
                      std::int64_t ExpectedCount);

private:
  class TPageHold;
  friend class TPageHold;

  [[noreturn]] void Corrupt() const;
  void ClearPath();
  void EnterLevel(std::int32_t Level);
  TPageHold GetChecked(std::int32_t Number, std::int32_t Level);
  std::int32_t ParentPageNumber(std::int32_t Level) const;
  TPageHold HoldParentOf(std::int32_t Level, const TVersoPage& Page, std::int32_t& Entry);
  std::int32_t SearchNode(TVersoPage& Page, const std::uint8_t* Key, std::int32_t Length,
                          bool Strict) const;
  // The keys of a page, or of a leaf still packed without compression:
  // Count keys, Stride bytes apart from First.
  struct TKeyRun {
    const std::uint8_t* First;
    std::int32_t Stride;
    std::int32_t Count;
    const std::uint8_t* Key(std::int32_t KeyCounter) const {
      return First + static_cast<std::ptrdiff_t>(KeyCounter - 1) * Stride;
    }
  };
  static TKeyRun KeysOf(TVersoPage& Page);
  std::int32_t LowerBound(TVersoPage& Page, const std::uint8_t* Key, std::int32_t Length) const;
  std::int32_t UpperBound(TVersoPage& Page, const std::uint8_t* Key, std::int32_t Length) const;
  std::int32_t LowerBound(const TKeyRun& Run, const std::uint8_t* Key, std::int32_t Length) const;
  std::int32_t UpperBound(const TKeyRun& Run, const std::uint8_t* Key, std::int32_t Length) const;
  void SetPosition(TVersoPage& Page, std::int32_t Entry, std::int64_t Sequence);
  bool Step(bool Forward);
  bool CopyShowsStep(const TVersoPage& Page, std::int32_t From, std::int32_t To) const;
  std::int32_t NeighbourLeaf(const TVersoPage& Page, bool Forward, TPageHold& Next);
  // With InSparePage, a leaf not in the cache may be read into FSparePage
  // instead (Leaf then stays empty and *InSparePage is set).
  bool DescendToLeaf(const std::uint8_t* Key, std::int32_t Length, TVersoKeySearch Search,
                     TPageHold& Leaf, std::int32_t& Entry, std::int64_t& Sequence,
                     bool* InSparePage = nullptr);
  bool ReadLeafUncached(std::int32_t Number);
  void KeepSpareLeafPacked();
  bool KeepSpareLeafCompressed();
  TVersoPackedLeaf SparePackedLeaf() const;
  TKeyRun SpareLeafKeys() const;
  bool SearchSpareLeaf(const std::uint8_t* Key, std::int32_t Length, bool Strict,
                       std::int32_t& Entry);
  bool SearchCompressedSpareLeaf(const std::uint8_t* Key, std::int32_t Length, bool Strict,
                                 std::int32_t& Entry);
  void UnpackCurrentPage() const;
  void SetPositionOnCurrentPage(std::int32_t Entry, std::int64_t Sequence);
  bool DescendEdge(bool Leftmost);

  bool SearchAtHint(const TVersoKeyPlace& Hint, const std::uint8_t* Key, std::int32_t Length);

  // Insert.
  TVersoKeyPlace PlaceOfInserted(std::int32_t Leaf, std::int32_t Entry, std::int64_t Sequence,
                                 const std::uint8_t* Key, std::int32_t RecordNumber);
  void InsertIntoEmptyIndex(const std::uint8_t* Key, std::int32_t RecordNumber);
  void InsertEntry(std::int32_t Level, std::int32_t PageNumber, std::int32_t After,
                   const std::uint8_t* Key, std::int32_t Number, std::int64_t Count);
  void PropagateFirstKey(std::int32_t Level, const std::uint8_t* Key);
  bool HandOverToSibling(std::int32_t Level, TVersoPage& Page);
  bool HandOverToLeft(std::int32_t Level, TVersoPage& Parent, std::int32_t Entry, TVersoPage& Page);
  bool HandOverToRight(std::int32_t Level, TVersoPage& Parent, std::int32_t Entry,
                       TVersoPage& Page);
  void SplitPage(std::int32_t Level, TVersoPage& Page, bool GrewAtEnd);
  void FitCompressedHalves(TVersoPage& Left, TVersoPage& Right);
  void GrowRoot(TVersoPage& Left, TVersoPage& Right);

  // Delete.
  void RemoveEntry(std::int32_t Level, std::int32_t PageNumber, std::int32_t Entry);
  void RemoveEmptyPage(std::int32_t Level, TVersoPage& Page);
  void CollapseRoot();
  void RebalanceNode(std::int32_t Level, TVersoPage& Node);
  void JoinWithLeft(std::int32_t Level, TVersoPage& Parent, std::int32_t Entry, TVersoPage& Node);
  void JoinWithRight(std::int32_t Level, TVersoPage& Parent, TVersoPage& Node);

  // Entry moves.
  void CopyEntry(TVersoPage& Source, std::int32_t Entry, TVersoPage& Dest, std::int32_t After);
  void RemovePageEntry(TVersoPage& Page, std::int32_t& Entry);
  void LinkNeighbours(std::int32_t Left, std::int32_t Right);

  bool CheckSubtree(std::int32_t PageNumber, const std::uint8_t* FirstKey,
                    std::int64_t ExpectedCount, std::int32_t Depth, std::int32_t RecordsUsed);

  TVersoIndexFile& FFile;
  std::int32_t FIndexPos;
  TVersoCursorBase* FCursor;
  const TVersoKeyComparison* FComparison = nullptr;
  // Set when a page read dropped the cache: held pages are gone.
  bool FBuffersDropped = false;

  // Path of the running insert or delete, per level (root = 1): the parent's
  // page number and the entry taken on that level.
  std::int32_t FCurIndexLevel = 0;
  std::array<std::int32_t, VersoMaxIndexLevels + 1> FParentPages{};
  std::array<std::int32_t, VersoMaxIndexLevels + 1> FIndexKeyCounters{};

  std::unique_ptr<TVersoPage> FCurrentPage;
  // A leaf read past the cache by a search, and the file bytes it came from.
  std::unique_ptr<TVersoPage> FSparePage;
  std::vector<std::uint8_t> FLeafBytes;
  // A leaf read past the cache stays packed in its bytes (FSparePage then
  // holds only its number and key settings) when it has no compression or
  // its keys order bytewise: a lookup needs one entry of it, and unpacking
  // the whole page cost more than the search. The entry found is kept
  // decoded; the position keeps the page so (FCurrentBytes) until more than
  // that entry is asked for.
  struct TFoundEntry {
    std::int32_t Entry = 0;
    std::int32_t RecordNumber = 0;
    std::vector<std::uint8_t> Key;
  };
  bool FSparePacked = false;
  std::int32_t FSpareKeys = 0;
  std::int32_t FSpareRightNumber = 0;
  TFoundEntry FSpareFound;
  std::vector<std::uint8_t> FCurrentBytes;
  mutable bool FCurrentPacked = false;
  TFoundEntry FCurrentFound;
  // The leaves read past the cache lately, one per slot by page number;
  // as many slots as the cache has buffers, at most this many.
  static constexpr std::int32_t LeavesReadPastSlots = 64;
  std::vector<std::int32_t> FLeavesReadPast;
  TVersoKeyPlace FSearchHint;
  std::int32_t FCurKeyCounter = 0;
  std::int64_t FSequenceNumber = 0;
  // Leaves passed since the position was found by a search: forward ones
  // count up, backward ones down.
  std::int64_t FNetLeafHops = 0;
  bool FIsBOF = true;
  bool FIsEOF = true;
};
