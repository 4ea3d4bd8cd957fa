#include "tablestore/format/BTree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/LocaleCompare.h"
#include "tablestore/base/SparseBitmap.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/expr/EngineDefinitions.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/format/PackedLeaf.h"

const char* EVersoIndexRestart::what() const noexcept {
  return "the index pages were refreshed while the tree was walked";
}

// One use of a cached page, given back when the hold ends, unless the
// cache was dropped meanwhile (the page no longer exists then).
class TVersoIndexTree::TPageHold {
public:
  TPageHold() = default;
  TPageHold(TVersoIndexTree* Tree, TVersoPage* Page) : FTree(Tree), FPage(Page) {}
  TPageHold(TPageHold&& Other) noexcept
      : FTree(Other.FTree), FPage(std::exchange(Other.FPage, nullptr)) {}
  TPageHold& operator=(TPageHold&& Other) noexcept {
    if (this != &Other) {
      Reset();
      FTree = Other.FTree;
      FPage = std::exchange(Other.FPage, nullptr);
    }
    return *this;
  }
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;
  ~TPageHold() { Reset(); }

  void Reset() {
    if (FPage && !FTree->FBuffersDropped) FTree->PutIndexPage(FPage);
    FPage = nullptr;
  }
  TVersoPage* get() const { return FPage; }
  TVersoPage* operator->() const { return FPage; }
  TVersoPage& operator*() const { return *FPage; }

private:
  TVersoIndexTree* FTree = nullptr;
  TVersoPage* FPage = nullptr;
};

namespace {

std::int32_t Total(const TVersoPage& Page) {
  return static_cast<std::int32_t>(Page.TotalLowerKeyCount());
}

// A page whose room is counted in entries and has none left; a compressed
// leaf can tell only by taking the entry in.
bool FullByCount(const TVersoPage& Page) {
  const bool compressed = Page.IsLeaf() && Page.KeyCompressionType() != VersoCompressNone;
  return !compressed && Page.NumberOfKeys() >= Page.MaximumKeys();
}

std::vector<std::uint8_t> KeyCopy(TVersoPage& Page, std::int32_t Entry) {
  const std::uint8_t* key = Page.GetKey(Entry);
  return std::vector<std::uint8_t>(key, key + Page.KeySize());
}

int CompareBytes(const std::uint8_t* A, const std::uint8_t* B, std::int32_t Length) {
  if (Length <= 0) return 0;
  const int result = std::memcmp(A, B, static_cast<std::size_t>(Length));
  return (result > 0) - (result < 0);
}

}  // namespace

// --- Key comparison ------------------------------------------------------------------------

TVersoKeyComparison::TVersoKeyComparison(const TVersoIndexDefinition& Definition,
                                         const std::vector<TVersoFieldDefinition>& Fields,
                                         std::uint32_t LocaleID, bool FullText)
    : FLocaleID(LocaleID), FFullText(FullText) {
  const std::int32_t count = std::min<std::int32_t>(Definition.KeyFieldCount, VersoMaxKeyFields);
  bool anyFlagged = false;
  for (std::int32_t i = 0; i < count; ++i) anyFlagged |= Definition.KeyDescendingFields[i];
  for (std::int32_t i = 0; i < count && Definition.KeyFields[i] != 0; ++i) {
    bool text = false;
    const std::int32_t size = KeyPartSize(Definition.KeyFields[i], Fields, text);
    const bool descending =
        anyFlagged ? Definition.KeyDescendingFields[i] : Definition.KeyDescending;
    FParts.push_back({size + 1, text, descending});
  }
}

int TVersoKeyComparison::Compare(const std::uint8_t* A, const std::uint8_t* B,
                                 std::int32_t Length) const {
  if (FFullText) return CompareFullText(A, B, Length);
  std::int32_t pos = 0;
  for (const TPart& part : FParts) {
    if (pos >= Length) return 0;
    const std::int32_t size = std::min(part.Size, Length - pos);
    const int result = ComparePart(part, A + pos, B + pos, size);
    if (result != 0) return part.Descending ? -result : result;
    pos += part.Size;
  }
  return pos < Length ? CompareBytes(A + pos, B + pos, Length - pos) : 0;
}

bool TVersoKeyComparison::Bytewise() const {
  if (FFullText) return FLocaleID == 0;
  return std::none_of(FParts.begin(), FParts.end(), [this](const TPart& Part) {
    return (Part.Text && FLocaleID != 0) || Part.Descending;
  });
}

int TVersoKeyComparison::ComparePart(const TPart& Part, const std::uint8_t* A,
                                     const std::uint8_t* B, std::int32_t Size) const {
  if (FLocaleID == 0 || !Part.Text) return CompareBytes(A, B, Size);
  if (A[0] != B[0]) return A[0] < B[0] ? -1 : 1;
  return CompareText(A + 1, B + 1, Size - 1);
}

int TVersoKeyComparison::CompareText(const std::uint8_t* A, const std::uint8_t* B,
                                     std::int32_t Size) const {
  if (Size <= 0) return 0;
  return LocaleCompareStr(FLocaleID, KeyPartText(A, Size), KeyPartText(B, Size), 0,
                          TVersoCase::Sensitive);
}

// Full-text keys: 3 bytes, the 61-byte word, the 4-byte tail.
int TVersoKeyComparison::CompareFullText(const std::uint8_t* A, const std::uint8_t* B,
                                         std::int32_t Length) const {
  constexpr std::int32_t head = 3;
  constexpr std::int32_t word = 61;
  int result = CompareBytes(A, B, std::min(Length, head));
  if (result != 0 || Length <= head) return result;
  const std::int32_t wordSize = std::min(Length - head, word);
  result = FLocaleID == 0 ? CompareBytes(A + head, B + head, wordSize)
                          : CompareText(A + head, B + head, wordSize);
  if (result != 0 || Length <= head + word) return result;
  return CompareBytes(A + head + word, B + head + word, Length - head - word);
}

TVersoIndexTree::TVersoIndexTree(TVersoIndexFile& File, std::int32_t IndexPos,
                                 TVersoCursorBase* Cursor)
    : FFile(File), FIndexPos(IndexPos), FCursor(Cursor) {}

TVersoIndexTree::~TVersoIndexTree() = default;

int TVersoIndexTree::CompareKeys(const std::uint8_t* A, const std::uint8_t* B,
                                 std::int32_t Length) const {
  if (FComparison) return FComparison->Compare(A, B, Length);
  return CompareBytes(A, B, Length);
}

std::uint16_t TVersoIndexTree::KeySize() const {
  return FFile.GetIndexDefinition(FIndexPos).KeySize;
}

bool TVersoIndexTree::KeyUnique() const { return FFile.GetIndexDefinition(FIndexPos).KeyUnique; }

bool TVersoIndexTree::NoKeyStatistics() const {
  return FFile.GetIndexDefinition(FIndexPos).NoKeyStatistics;
}

std::int32_t TVersoIndexTree::MatchLength() const {
  return KeyUnique() ? KeySize() : std::max(KeySize() - 4, 0);
}

void TVersoIndexTree::Corrupt() const {
  FFile.RaiseBufferError();
  // Only reached if the file's buffer error returned after all.
  GetVersoEngineManager().RaiseError(VERSO_INDEXCORRUPT);
}

// --- Pages ------------------------------------------------------------------------------

TVersoPage* TVersoIndexTree::GetIndexPage(std::int32_t Number) {
  if (Number < 1 || Number > FFile.IOBlocksUsed()) Corrupt();
  FBuffersDropped = false;
  TVersoPage* page = nullptr;
  if (!FFile.GetPage(FCursor, FIndexPos, Number, page)) {
    FBuffersDropped = true;
    throw EVersoIndexRestart();
  }
  return page;
}

void TVersoIndexTree::PutIndexPage(TVersoPage* Page) {
  if (Page) FFile.PutBuffer(Page);
}

TVersoPage* TVersoIndexTree::AllocateIndexPage(std::uint8_t PageType) {
  TVersoPage* page = nullptr;
  const std::int32_t head = FFile.Header().NextFreePage;
  if (head != 0) {
    page = GetIndexPage(head);
    if (!IsFreePage(page->Header())) {
      PutIndexPage(page);
      Corrupt();
    }
    FFile.SetNextFreePageNumber(page->RightNumber());
  } else {
    // A new unit at the end never reads the file, so it cannot fail the
    // change check.
    FBuffersDropped = false;
    if (!FFile.GetPage(FCursor, FIndexPos, FFile.Header().NextEndingPage, page)) {
      FBuffersDropped = true;
      throw EVersoIndexRestart();
    }
  }
  const TVersoIndexDefinition& definition = FFile.GetIndexDefinition(FIndexPos);
  page->SetKeySettings(definition.KeySize, definition.KeyUnique, definition.KeyCompressionType,
                       definition.NoKeyStatistics);
  page->SetNumberOfKeys(0);
  page->SetLeftNumber(0);
  page->SetRightNumber(0);
  page->SetCompressedSize(0);
  page->SetPageType(PageType);
  page->SetDirty(true);
  return page;
}

void TVersoIndexTree::ReleaseIndexPage(TVersoPage* Page) {
  Page->SetNumberOfKeys(0);
  Page->SetCompressedSize(0);
  Page->SetLeftNumber(0);
  Page->SetRightNumber(FFile.Header().NextFreePage);
  FFile.SetNextFreePageNumber(Page->Number());
  Page->SetDirty(true);
}

std::int32_t TVersoIndexTree::GetRootPageNumber() const {
  return FFile.GetRootPageNumber(FIndexPos);
}

void TVersoIndexTree::SetRootPageNumber(std::int32_t Value) {
  FFile.SetRootPageNumber(FIndexPos, Value);
}

TVersoPage* TVersoIndexTree::GetRootPage() {
  const std::int32_t number = GetRootPageNumber();
  if (number == 0) return nullptr;
  TVersoPage* page = GetIndexPage(number);
  const std::uint8_t type = page->PageType();
  if ((type != VersoPageRootNode && type != VersoPageRootLeaf) || page->NumberOfKeys() == 0) {
    PutIndexPage(page);
    Corrupt();
  }
  return page;
}

TVersoIndexTree::TPageHold TVersoIndexTree::GetChecked(std::int32_t Number, std::int32_t Level) {
  TPageHold page(this, GetIndexPage(Number));
  const std::uint8_t type = page->PageType();
  const bool typeFits = Level == 1 ? (type == VersoPageRootNode || type == VersoPageRootLeaf)
                                   : (type == VersoPageInnerNode || type == VersoPageLeaf);
  if (!typeFits || page->NumberOfKeys() == 0) Corrupt();
  return page;
}

// Every page below the root has its parent on the path.
std::int32_t TVersoIndexTree::ParentPageNumber(std::int32_t Level) const {
  const std::int32_t number = FParentPages[Level];
  if (number == 0) Corrupt();
  return number;
}

// The parent of the page at Level, held, and the entry in it that points
// at Page: one that points elsewhere is a damaged index.
TVersoIndexTree::TPageHold TVersoIndexTree::HoldParentOf(std::int32_t Level, const TVersoPage& Page,
                                                         std::int32_t& Entry) {
  TPageHold parent(this, GetIndexPage(ParentPageNumber(Level)));
  Entry = FIndexKeyCounters[Level - 1];
  if (Entry < 1 || Entry > parent->NumberOfKeys() || parent->GetRecordNumber(Entry) != Page.Number())
    Corrupt();
  return parent;
}

void TVersoIndexTree::ClearPath() {
  FCurIndexLevel = 0;
  FParentPages.fill(0);
  FIndexKeyCounters.fill(0);
}

void TVersoIndexTree::EnterLevel(std::int32_t Level) {
  if (Level > VersoMaxIndexLevels) Corrupt();
  FCurIndexLevel = Level;
}

// --- In-page searches --------------------------------------------------------------------

// An unpacked page keeps its entries K + 10 bytes apart, the key first.
TVersoIndexTree::TKeyRun TVersoIndexTree::KeysOf(TVersoPage& Page) {
  const std::int32_t count = Page.NumberOfKeys();
  if (count == 0) return {nullptr, 0, 0};
  return {Page.GetKey(1), Page.KeySize() + 10, count};
}

std::int32_t TVersoIndexTree::LowerBound(TVersoPage& Page, const std::uint8_t* Key,
                                         std::int32_t Length) const {
  return LowerBound(KeysOf(Page), Key, Length);
}

std::int32_t TVersoIndexTree::UpperBound(TVersoPage& Page, const std::uint8_t* Key,
                                         std::int32_t Length) const {
  return UpperBound(KeysOf(Page), Key, Length);
}

std::int32_t TVersoIndexTree::LowerBound(const TKeyRun& Run, const std::uint8_t* Key,
                                         std::int32_t Length) const {
  std::int32_t low = 1;
  std::int32_t high = Run.Count + 1;
  while (low < high) {
    const std::int32_t middle = (low + high) / 2;
    if (CompareKeys(Run.Key(middle), Key, Length) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

std::int32_t TVersoIndexTree::UpperBound(const TKeyRun& Run, const std::uint8_t* Key,
                                         std::int32_t Length) const {
  std::int32_t low = 1;
  std::int32_t high = Run.Count + 1;
  while (low < high) {
    const std::int32_t middle = (low + high) / 2;
    if (CompareKeys(Run.Key(middle), Key, Length) <= 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

// The child to descend into: the last entry whose key is less than (Strict)
// or not greater than the key, at least the first. A search that may match
// several keys over a shortened length must take the strict form, or it
// would pass over equal keys at the end of the child before.
std::int32_t TVersoIndexTree::SearchNode(TVersoPage& Page, const std::uint8_t* Key,
                                         std::int32_t Length, bool Strict) const {
  const std::int32_t bound = Strict ? LowerBound(Page, Key, Length) : UpperBound(Page, Key, Length);
  return std::max(bound - 1, 1);
}

// --- Position ------------------------------------------------------------------------------

void TVersoIndexTree::ClearPosition() {
  FCurrentPage.reset();
  FCurrentPacked = false;
  FCurKeyCounter = 0;
  FSequenceNumber = 0;
  FIsBOF = true;
  FIsEOF = true;
}

void TVersoIndexTree::SetPosition(TVersoPage& Page, std::int32_t Entry, std::int64_t Sequence) {
  if (!FCurrentPage) FCurrentPage = std::make_unique<TVersoPage>(&FFile);
  FCurrentPacked = false;
  FCurrentPage->Copy(Page);
  SetPositionOnCurrentPage(Entry, Sequence);
}

void TVersoIndexTree::SetPositionOnCurrentPage(std::int32_t Entry, std::int64_t Sequence) {
  FCurKeyCounter = Entry;
  FSequenceNumber = Sequence;
  FNetLeafHops = 0;
  FIsBOF = false;
  FIsEOF = false;
}

std::int32_t TVersoIndexTree::CurrentPageNumber() const {
  return FCurrentPage ? FCurrentPage->Number() : 0;
}

const TVersoPage* TVersoIndexTree::CurrentPage() const {
  UnpackCurrentPage();
  return FCurrentPage.get();
}

// A packed leaf of the position was checked as far as its search read it;
// unpacking checks the rest and raises 8965 for damage behind the entry
// found, as a read through the cache would have.
void TVersoIndexTree::UnpackCurrentPage() const {
  if (!FCurrentPacked) return;
  FCurrentPage->ReadDeciphered(FCurrentBytes.data());
  FCurrentPacked = false;
}

const std::uint8_t* TVersoIndexTree::CurrentKey() const {
  if (FCurrentPacked && FCurKeyCounter == FCurrentFound.Entry) return FCurrentFound.Key.data();
  UnpackCurrentPage();
  if (!FCurrentPage || FCurKeyCounter < 1 || FCurKeyCounter > FCurrentPage->NumberOfKeys())
    return nullptr;
  return FCurrentPage->GetKey(FCurKeyCounter);
}

std::int32_t TVersoIndexTree::CurrentRecordNumber() const {
  const std::uint8_t* key = CurrentKey();
  if (!key) return 0;
  if (FCurrentPacked) return FCurrentFound.RecordNumber;
  return FCurrentPage->GetRecordNumber(FCurKeyCounter);
}

// --- Lookups -------------------------------------------------------------------------------

// A leaf that no buffer holds is read from the file straight into the
// spare position page: on an index larger than the cache most lookups land
// on such a leaf, and taking it into the cache would cost a buffer's
// eviction and a second copy of the whole page into the position. A leaf
// looked at again soon after is worth its place in the cache, though (an
// index that fits would otherwise never be cached): it goes through the
// cache. False, with nothing read, for a cached page, such a second look,
// an inner node, or a read the cache must make itself.
bool TVersoIndexTree::ReadLeafUncached(std::int32_t Number) {
  if (FLeavesReadPast.empty()) FLeavesReadPast.assign(LeavesReadPastSlots, 0);
  // "Soon" is while the cache could still have held the leaf: with fewer
  // slots than its buffers, a leaf comes back to its slot only when no
  // other leaf of that slot was read in between, so an index many times
  // the cache no longer takes in leaves that are gone again before their
  // next look (each costing the unpacking of a whole page).
  const auto slots = static_cast<std::uint32_t>(
      std::clamp<std::int32_t>(FFile.MaxBufferCount(), 1, LeavesReadPastSlots));
  std::int32_t& seen = FLeavesReadPast[static_cast<std::uint32_t>(Number) % slots];
  if (seen == Number) return false;
  const std::int32_t unit = FFile.IOBlockSize();
  if (FLeafBytes.size() < static_cast<std::size_t>(unit)) FLeafBytes.resize(unit);
  bool refreshed = false;
  if (!FFile.CopyUncachedUnit(FCursor, Number, ReadAheadNone, FLeafBytes.data(), unit,
                              &refreshed)) {
    if (!refreshed) return false;
    // The pages above were another commit's: start again.
    FBuffersDropped = true;
    throw EVersoIndexRestart();
  }
  if (FLeafBytes[0] != VersoPageLeaf) return false;
  seen = Number;
  if (!FSparePage) FSparePage = std::make_unique<TVersoPage>(&FFile);
  const TVersoIndexDefinition& definition = FFile.GetIndexDefinition(FIndexPos);
  FSparePage->SetKeySettings(definition.KeySize, definition.KeyUnique,
                             definition.KeyCompressionType, definition.NoKeyStatistics);
  FSparePage->SetNumber(Number);
  FSparePacked = false;
  if (definition.KeyCompressionType == VersoCompressNone) {
    KeepSpareLeafPacked();
    return true;
  }
  if (KeepSpareLeafCompressed()) return true;
  FSparePage->ReadDeciphered(FLeafBytes.data());
  if (!FSparePage->IsLeaf() || FSparePage->NumberOfKeys() == 0) Corrupt();
  return true;
}

// The checks unpacking would make of a leaf without compression: keys, and
// all their entries (key and record number) inside the page.
void TVersoIndexTree::KeepSpareLeafPacked() {
  const TVersoPageHeader header = DecodePageHeader(FLeafBytes.data());
  const std::int64_t stride = FSparePage->KeySize() + 4;
  const std::int32_t keys = header.NumberOfKeys;
  if (keys == 0 || FSparePage->KeySize() == 0 ||
      VersoPageHeaderSize + keys * stride > FFile.IOBlockSize())
    Corrupt();
  FSpareKeys = keys;
  FSpareRightNumber = header.RightNumber;
  FSparePacked = true;
}

// A compressed leaf stays packed when its keys order bytewise (see
// PackedLeaf.h); under a locale or a descending part the walk would have to
// compare every entry, and unpacking for a binary search costs less.
bool TVersoIndexTree::KeepSpareLeafCompressed() {
  if (FComparison && !FComparison->Bytewise()) return false;
  const TVersoPackedLeaf leaf = SparePackedLeaf();
  if (!leaf.HeaderFits()) Corrupt();
  FSpareKeys = leaf.Count();
  FSpareRightNumber = leaf.RightNumber();
  FSparePacked = true;
  return true;
}

TVersoPackedLeaf TVersoIndexTree::SparePackedLeaf() const {
  return TVersoPackedLeaf(FLeafBytes.data(), FFile.IOBlockSize(),
                          {FSparePage->KeySize(), FSparePage->KeyUnique(),
                           FSparePage->KeyCompressionType()});
}

TVersoIndexTree::TKeyRun TVersoIndexTree::SpareLeafKeys() const {
  if (!FSparePacked) return KeysOf(*FSparePage);
  return {FLeafBytes.data() + VersoPageHeaderSize, FSparePage->KeySize() + 4,
          FSpareKeys};
}

bool TVersoIndexTree::DescendToLeaf(const std::uint8_t* Key, std::int32_t Length,
                                    TVersoKeySearch Search, TPageHold& Leaf, std::int32_t& Entry,
                                    std::int64_t& Sequence, bool* InSparePage) {
  std::int32_t number = GetRootPageNumber();
  if (number == 0) return false;
  const bool strict = Search != TVersoKeySearch::LastNotGreater;
  std::int64_t count = 1;
  for (std::int32_t level = 1;; ++level) {
    EnterLevel(level);
    if (InSparePage && level > 1 && ReadLeafUncached(number) &&
        SearchSpareLeaf(Key, Length, strict, Entry)) {
      *InSparePage = true;
      Sequence = count + Entry - 1;
      return true;
    }
    TPageHold page = GetChecked(number, level);
    if (page->IsLeaf()) {
      const std::int32_t keys = page->NumberOfKeys();
      std::int32_t entry = 0;
      if (!strict) {
        entry = std::max(UpperBound(*page, Key, Length) - 1, 1);
      } else {
        entry = LowerBound(*page, Key, Length);
        if (entry > keys && page->RightNumber() != 0) {
          // Every key here is less: the first key not less is the next leaf's first.
          count += keys;
          page = GetChecked(page->RightNumber(), std::max(level, 2));
          entry = 1;
        }
        entry = std::min(entry, static_cast<std::int32_t>(page->NumberOfKeys()));
      }
      Entry = entry;
      Sequence = count + entry - 1;
      Leaf = std::move(page);
      return true;
    }
    const std::int32_t position = SearchNode(*page, Key, Length, strict);
    count += page->GetPageKeyCount(position);
    number = page->GetRecordNumber(position);
  }
}

// The entry a search takes in the leaf just read into the spare page; false
// when a strict search passes every key there, whose answer is the next
// leaf's first entry (the caller then goes through the cache). A packed
// leaf keeps the entry found decoded.
bool TVersoIndexTree::SearchSpareLeaf(const std::uint8_t* Key, std::int32_t Length, bool Strict,
                                      std::int32_t& Entry) {
  if (FSparePacked && FSparePage->KeyCompressionType() != VersoCompressNone)
    return SearchCompressedSpareLeaf(Key, Length, Strict, Entry);
  const TKeyRun keys = SpareLeafKeys();
  if (!Strict) {
    Entry = std::max(UpperBound(keys, Key, Length) - 1, 1);
  } else {
    Entry = LowerBound(keys, Key, Length);
    const std::int32_t right = FSparePacked ? FSpareRightNumber : FSparePage->RightNumber();
    if (Entry > keys.Count && right != 0) return false;
    Entry = std::min(Entry, keys.Count);
  }
  if (FSparePacked) {
    // Packed, the record number follows the key as it does unpacked.
    const std::uint8_t* key = keys.Key(Entry);
    FSpareFound.Entry = Entry;
    FSpareFound.Key.assign(key, key + FSparePage->KeySize());
    FSpareFound.RecordNumber = GetInt32LE(key + FSparePage->KeySize());
  }
  return true;
}

bool TVersoIndexTree::SearchCompressedSpareLeaf(const std::uint8_t* Key, std::int32_t Length,
                                                bool Strict, std::int32_t& Entry) {
  const TVersoPackedLeaf leaf = SparePackedLeaf();
  FSpareFound.Key.resize(FSparePage->KeySize());
  TVersoPackedLeaf::TFound found;
  if (!leaf.Search(Key, Length, Strict, FSpareFound.Key.data(), found)) Corrupt();
  if (found.PassedAll && leaf.RightNumber() != 0) return false;
  Entry = found.Entry;
  FSpareFound.Entry = found.Entry;
  FSpareFound.RecordNumber = found.RecordNumber;
  return true;
}

bool TVersoIndexTree::SearchKey(const std::uint8_t* Key, std::int32_t Length,
                                TVersoKeySearch Search) {
  const TVersoKeyPlace hint = std::exchange(FSearchHint, {});
  if (hint.Page != 0 && Search != TVersoKeySearch::LastNotGreater &&
      SearchAtHint(hint, Key, Length))
    return true;
  TPageHold leaf;
  std::int32_t entry = 0;
  std::int64_t sequence = 0;
  bool inSparePage = false;
  if (!DescendToLeaf(Key, Length, Search, leaf, entry, sequence, &inSparePage)) {
    ClearPosition();
    return false;
  }
  const std::uint8_t* found = !inSparePage   ? leaf->GetKey(entry)
                             : FSparePacked ? FSpareFound.Key.data()
                                            : FSparePage->GetKey(entry);
  const bool equal = CompareKeys(found, Key, Length) == 0;
  if (Search == TVersoKeySearch::Exact && !equal) return false;
  if (inSparePage) {
    // The spare page becomes the position; the old position page is the
    // next spare.
    std::swap(FCurrentPage, FSparePage);
    std::swap(FCurrentBytes, FLeafBytes);
    std::swap(FCurrentFound, FSpareFound);
    FCurrentPacked = FSparePacked;
    FSparePacked = false;
    SetPositionOnCurrentPage(entry, sequence);
  } else {
    SetPosition(*leaf, entry, sequence);
  }
  return equal;
}

// An entry equal to the key with a lesser one before it in the same leaf
// is the first entry not less than the key, and the descent (which takes
// the child whose first key is the last one less than the key) ends on
// that leaf: the hint's position is the search's. Its sequence number is
// the insert's, which nothing since has changed.
bool TVersoIndexTree::SearchAtHint(const TVersoKeyPlace& Hint, const std::uint8_t* Key,
                                   std::int32_t Length) {
  TPageHold leaf(this, GetIndexPage(Hint.Page));
  if (!leaf->IsLeaf() || Hint.Entry < 2 || Hint.Entry > leaf->NumberOfKeys()) return false;
  if (CompareKeys(leaf->GetKey(Hint.Entry), Key, Length) != 0 ||
      CompareKeys(leaf->GetKey(Hint.Entry - 1), Key, Length) >= 0)
    return false;
  SetPosition(*leaf, Hint.Entry, Hint.Sequence);
  return true;
}

bool TVersoIndexTree::IndexKeyExists(const std::uint8_t* Key) {
  TPageHold leaf;
  std::int32_t entry = 0;
  std::int64_t sequence = 0;
  if (!DescendToLeaf(Key, KeySize(), TVersoKeySearch::Exact, leaf, entry, sequence)) return false;
  return CompareKeys(leaf->GetKey(entry), Key, KeySize()) == 0;
}

bool TVersoIndexTree::FindIndexKey(const std::uint8_t* Key) {
  return SearchKey(Key, MatchLength(), TVersoKeySearch::Exact);
}

bool TVersoIndexTree::FindKeyRecord(const std::uint8_t* Key, std::int32_t RecordNumber) {
  std::int32_t number = GetRootPageNumber();
  if (number == 0) return false;
  const std::int32_t k = KeySize();
  std::vector<std::uint8_t> expected;
  for (std::int32_t level = 1;; ++level) {
    EnterLevel(level);
    TPageHold page = GetChecked(number, level);
    if (!expected.empty() && CompareKeys(page->GetKey(1), expected.data(), k) != 0) return false;
    if (page->IsLeaf()) {
      const std::int32_t entry = std::max(UpperBound(*page, Key, k) - 1, 1);
      return CompareKeys(page->GetKey(entry), Key, k) == 0 &&
             page->GetRecordNumber(entry) == RecordNumber;
    }
    const std::int32_t position = SearchNode(*page, Key, k, false);
    expected = KeyCopy(*page, position);
    number = page->GetRecordNumber(position);
  }
}

std::int64_t TVersoIndexTree::TotalKeyCount() {
  if (GetRootPageNumber() == 0) return 0;
  TPageHold root = GetChecked(GetRootPageNumber(), 1);
  return root->TotalLowerKeyCount();
}

bool TVersoIndexTree::FindRecordNumber(std::int32_t RecordNumber,
                                       std::int32_t BeginSequenceNumber,
                                       std::int32_t EndSequenceNumber) {
  std::int32_t number = GetRootPageNumber();
  if (number == 0) {
    ClearPosition();
    return false;
  }
  std::int64_t target = static_cast<std::int64_t>(BeginSequenceNumber) + RecordNumber - 1;
  const bool beforeRange = target < BeginSequenceNumber;
  const bool afterRange = target > EndSequenceNumber;
  target = std::clamp<std::int64_t>(target, std::max(BeginSequenceNumber, 1),
                                    std::max(EndSequenceNumber, 1));
  std::int64_t count = 1;
  for (std::int32_t level = 1;; ++level) {
    EnterLevel(level);
    TPageHold page = GetChecked(number, level);
    const std::int32_t keys = page->NumberOfKeys();
    if (page->IsLeaf()) {
      const auto entry = static_cast<std::int32_t>(std::clamp<std::int64_t>(target - count + 1, 1, keys));
      SetPosition(*page, entry, count + entry - 1);
      FIsBOF = beforeRange;
      FIsEOF = afterRange;
      return !beforeRange && !afterRange;
    }
    std::int32_t entry = 1;
    for (; entry < keys; ++entry) {
      const std::int64_t below = page->GetLowerKeyCount(entry);
      if (count + below > target) break;
      count += below;
    }
    number = page->GetRecordNumber(entry);
  }
}

bool TVersoIndexTree::DescendEdge(bool Leftmost) {
  std::int32_t number = GetRootPageNumber();
  if (number == 0) {
    ClearPosition();
    return false;
  }
  std::int64_t count = 1;
  for (std::int32_t level = 1;; ++level) {
    EnterLevel(level);
    TPageHold page = GetChecked(number, level);
    const std::int32_t entry = Leftmost ? 1 : page->NumberOfKeys();
    if (page->IsLeaf()) {
      SetPosition(*page, entry, count + entry - 1);
      return true;
    }
    count += page->GetPageKeyCount(entry);
    number = page->GetRecordNumber(entry);
  }
}

bool TVersoIndexTree::FindFirst() { return DescendEdge(true); }

bool TVersoIndexTree::FindLast() { return DescendEdge(false); }

bool TVersoIndexTree::StepForward() { return Step(true); }

bool TVersoIndexTree::StepBackward() { return Step(false); }

bool TVersoIndexTree::Step(bool Forward) {
  if (!FCurrentPage) return false;
  UnpackCurrentPage();
  TPageHold page(this, GetIndexPage(FCurrentPage->Number()));
  // The page no longer holds the position (freed or reused meanwhile).
  if (!page->IsLeaf() || page->NumberOfKeys() == 0) throw EVersoIndexRestart();
  const std::int32_t keys = page->NumberOfKeys();
  std::int32_t entry = std::min<std::int32_t>(FCurKeyCounter, keys);
  std::int64_t hops = FNetLeafHops;
  if (Forward ? entry < keys : entry > 1) {
    const std::int32_t next = entry + (Forward ? 1 : -1);
    if (CopyShowsStep(*page, entry, next)) {
      FCurKeyCounter = next;
      FSequenceNumber += Forward ? 1 : -1;
      FIsBOF = false;
      FIsEOF = false;
      return true;
    }
    entry = next;
  } else {
    TPageHold next;
    if (NeighbourLeaf(*page, Forward, next) == 0) {
      FIsEOF = Forward;
      FIsBOF = !Forward;
      return false;
    }
    hops += Forward ? 1 : -1;
    // A walk that has gone further one way than the file has pages is
    // going round a loop of links.
    if (hops > FFile.IOBlocksUsed() || -hops > FFile.IOBlocksUsed()) Corrupt();
    page = std::move(next);
    entry = Forward ? 1 : page->NumberOfKeys();
  }
  SetPosition(*page, entry, FSequenceNumber + (Forward ? 1 : -1));
  FNetLeafHops = hops;
  return true;
}

// A step inside one page needs no new copy of it while the copy still
// shows the cached page's header and its entries at the key left and the
// key reached: a key added or removed before them would have moved them.
// What changed elsewhere in the page does not touch this step; each later
// step checks its own two entries.
bool TVersoIndexTree::CopyShowsStep(const TVersoPage& Page, std::int32_t From,
                                    std::int32_t To) const {
  return FCurKeyCounter == From && FCurrentPage->SameEntryAs(Page, From) &&
         FCurrentPage->SameEntryAs(Page, To);
}

void TVersoIndexTree::WalkForward(
    const std::function<bool(const std::uint8_t* Key, std::int32_t Record)>& Visit) {
  if (!FCurrentPage) return;
  TPageHold page(this, GetIndexPage(FCurrentPage->Number()));
  // The page no longer holds the position (freed or reused meanwhile).
  if (!page->IsLeaf() || page->NumberOfKeys() == 0) throw EVersoIndexRestart();
  std::int32_t entry = std::clamp<std::int32_t>(FCurKeyCounter, 1, page->NumberOfKeys());
  std::int32_t hops = 0;
  for (;;) {
    const std::int32_t keys = page->NumberOfKeys();
    for (; entry <= keys; ++entry)
      if (!Visit(page->GetKey(entry), page->GetRecordNumber(entry))) return;
    TPageHold next;
    if (NeighbourLeaf(*page, true, next) == 0) return;
    if (++hops > FFile.IOBlocksUsed()) Corrupt();
    page = std::move(next);
    entry = 1;
  }
}

// The next leaf with keys over the links from Page, skipping pages without
// keys; 0 at the end of the level. Each page passed must be a leaf that
// links back to the one before, and no more pages are passed than the file
// holds: damaged links end here with 8965 instead of going round for ever.
std::int32_t TVersoIndexTree::NeighbourLeaf(const TVersoPage& Page, bool Forward,
                                            TPageHold& Next) {
  std::int32_t from = Page.Number();
  std::int32_t number = Forward ? Page.RightNumber() : Page.LeftNumber();
  for (std::int32_t passed = 0; number != 0; ++passed) {
    if (passed >= FFile.IOBlocksUsed()) Corrupt();
    Next = TPageHold(this, GetIndexPage(number));
    const std::int32_t back = Forward ? Next->LeftNumber() : Next->RightNumber();
    if (!Next->IsLeaf() || back != from) Corrupt();
    if (Next->NumberOfKeys() > 0) return number;
    from = number;
    number = Forward ? Next->RightNumber() : Next->LeftNumber();
  }
  return 0;
}

// --- Insert ------------------------------------------------------------------------------------

void TVersoIndexTree::InsertIndexKey(const std::uint8_t* Key, std::int32_t RecordNumber,
                                     TVersoKeyPlace* Place) {
  // A slot without a definition has no keys to hold.
  if (KeySize() == 0) Corrupt();
  if (Place) *Place = {};
  if (GetRootPageNumber() == 0) {
    InsertIntoEmptyIndex(Key, RecordNumber);
    return;
  }
  ClearPath();
  const std::int32_t k = KeySize();
  std::int32_t number = GetRootPageNumber();
  std::int32_t parent = 0;
  std::int32_t level = 1;
  std::int32_t after = 0;
  // Counted as a search counts: the keys in the leaves before this one.
  std::int64_t before = 0;
  for (;; ++level) {
    EnterLevel(level);
    TPageHold page = GetChecked(number, level);
    FParentPages[level] = parent;
    if (page->IsLeaf()) {
      // After every equal key.
      after = UpperBound(*page, Key, k) - 1;
      break;
    }
    const std::int32_t position = SearchNode(*page, Key, k, false);
    FIndexKeyCounters[level] = position;
    if (Place) before += page->GetPageKeyCount(position);
    page->IncLowerKeyCount(position);
    parent = number;
    number = page->GetRecordNumber(position);
  }
  InsertEntry(level, number, after, Key, RecordNumber, 0);
  if (Place && !NoKeyStatistics())
    *Place = PlaceOfInserted(number, after + 1, before + after + 1, Key, RecordNumber);
}

// A split keeps the leaf's first entries where they were and moves the
// rest to the new leaf on its right; a hand-over moves the leaf's last
// entry to its right neighbour or its first to its left one. The keys
// before the entry stay as many, so its sequence number holds wherever it
// went; the entry is recognised there by its key and record number.
TVersoKeyPlace TVersoIndexTree::PlaceOfInserted(std::int32_t Leaf, std::int32_t Entry,
                                                std::int64_t Sequence, const std::uint8_t* Key,
                                                std::int32_t RecordNumber) {
  struct TCandidate {
    std::int32_t Page;
    std::int32_t Entry;  // 0: the page's last
  };
  TPageHold page(this, GetIndexPage(Leaf));
  const std::int32_t keys = page->NumberOfKeys();
  const TCandidate candidates[] = {{Leaf, Entry},
                                   {Leaf, Entry - 1},
                                   {page->RightNumber(), Entry - keys},
                                   {page->LeftNumber(), 0}};
  for (const TCandidate& candidate : candidates) {
    if (candidate.Page == 0) continue;
    TPageHold held(this, GetIndexPage(candidate.Page));
    const std::int32_t entry = candidate.Entry == 0 ? held->NumberOfKeys() : candidate.Entry;
    const bool there = held->IsLeaf() && entry >= 1 && entry <= held->NumberOfKeys() &&
                       std::memcmp(held->GetKey(entry), Key, KeySize()) == 0 &&
                       held->GetRecordNumber(entry) == RecordNumber;
    if (there) return {candidate.Page, entry, Sequence};
  }
  return {};
}

void TVersoIndexTree::InsertIntoEmptyIndex(const std::uint8_t* Key, std::int32_t RecordNumber) {
  TPageHold page(this, AllocateIndexPage(VersoPageRootLeaf));
  std::int32_t entry = 0;
  page->InsertKey(Key, entry);
  page->SetRecordNumber(entry, RecordNumber);
  page->UpdateCompression(entry, true, false);
  SetRootPageNumber(page->Number());
}

void TVersoIndexTree::InsertEntry(std::int32_t Level, std::int32_t PageNumber, std::int32_t After,
                                  const std::uint8_t* Key, std::int32_t Number,
                                  std::int64_t Count) {
  TPageHold page(this, GetIndexPage(PageNumber));
  std::int32_t entry = After;
  page->InsertKey(Key, entry);
  page->SetRecordNumber(entry, Number);
  page->SetLowerKeyCount(entry, static_cast<std::int32_t>(Count));
  page->UpdateCompression(entry, true, false);
  if (entry == 1 && Level > 1) PropagateFirstKey(Level, page->GetKey(1));
  if (!page->PageDataOverflowed() || HandOverToSibling(Level, *page)) return;
  SplitPage(Level, *page, entry == page->NumberOfKeys());
}

// A page of the largest keys holds two entries, and halving three leaves
// one. Where no later key reaches that half (descending keys: the right
// one, on every level), it stays a page of one entry for good, and a node
// of one entry is a level that does not branch: every few keys add a
// level, and random keys build dozens of levels from thousands of keys.
// Handing the entry over to a sibling under the same parent with room,
// and splitting only where neither has any, keeps two neighbouring pages
// at three entries or more together, so each level is about half again as
// wide as the one above. A page of four entries or more halves into two or
// more each and splits as before.
bool TVersoIndexTree::HandOverToSibling(std::int32_t Level, TVersoPage& Page) {
  if (Level == 1 || Page.NumberOfKeys() > 3) return false;
  std::int32_t entry = 0;
  TPageHold parent = HoldParentOf(Level, Page, entry);
  const bool handedOver =
      (entry > 1 && HandOverToLeft(Level, *parent, entry, Page)) ||
      (entry < parent->NumberOfKeys() && HandOverToRight(Level, *parent, entry, Page));
  return handedOver && !Page.PageDataOverflowed();
}

// False, with nothing changed, when the sibling has no room for the entry.
bool TVersoIndexTree::HandOverToLeft(std::int32_t Level, TVersoPage& Parent, std::int32_t Entry,
                                     TVersoPage& Page) {
  const std::int32_t leftNumber = Parent.GetRecordNumber(Entry - 1);
  if (Page.LeftNumber() != leftNumber) Corrupt();
  TPageHold left = GetChecked(leftNumber, Level);
  if (FullByCount(*left)) return false;
  CopyEntry(Page, 1, *left, left->NumberOfKeys());
  if (left->PageDataOverflowed()) {
    std::int32_t last = left->NumberOfKeys();
    RemovePageEntry(*left, last);
    return false;
  }
  std::int32_t first = 1;
  RemovePageEntry(Page, first);
  Parent.UpdateKey(Page.GetKey(1), Entry);
  Parent.SetLowerKeyCount(Entry - 1, Total(*left));
  Parent.SetLowerKeyCount(Entry, Total(Page));
  return true;
}

bool TVersoIndexTree::HandOverToRight(std::int32_t Level, TVersoPage& Parent, std::int32_t Entry,
                                      TVersoPage& Page) {
  const std::int32_t rightNumber = Parent.GetRecordNumber(Entry + 1);
  if (Page.RightNumber() != rightNumber) Corrupt();
  TPageHold right = GetChecked(rightNumber, Level);
  if (FullByCount(*right)) return false;
  CopyEntry(Page, Page.NumberOfKeys(), *right, 0);
  if (right->PageDataOverflowed()) {
    std::int32_t first = 1;
    RemovePageEntry(*right, first);
    return false;
  }
  std::int32_t last = Page.NumberOfKeys();
  RemovePageEntry(Page, last);
  Parent.UpdateKey(right->GetKey(1), Entry + 1);
  Parent.SetLowerKeyCount(Entry, Total(Page));
  Parent.SetLowerKeyCount(Entry + 1, Total(*right));
  return true;
}

// Keeps every node key equal to its child's first key: upwards while the
// changed entry is its page's first.
void TVersoIndexTree::PropagateFirstKey(std::int32_t Level, const std::uint8_t* Key) {
  const std::vector<std::uint8_t> key(Key, Key + KeySize());
  for (std::int32_t level = Level; level > 1; --level) {
    if (FParentPages[level] == 0) Corrupt();
    TPageHold parent(this, GetIndexPage(FParentPages[level]));
    const std::int32_t entry = FIndexKeyCounters[level - 1];
    parent->UpdateKey(key.data(), entry);
    if (entry != 1) break;
  }
}

// Keys that keep arriving in ascending order (the punch log's) only ever
// land on the last page of each level. Halving that page would leave every
// page behind it half empty for good; moving just the new last entry keeps
// them full. The root still splits in halves: the first split of a tree
// says nothing yet about the order the keys come in.
void TVersoIndexTree::SplitPage(std::int32_t Level, TVersoPage& Page, bool GrewAtEnd) {
  const bool wasRoot =
      Page.PageType() == VersoPageRootNode || Page.PageType() == VersoPageRootLeaf;
  if (wasRoot != (Level == 1)) {
    if (wasRoot)
      GetVersoEngineManager().RaiseError(VERSO_TABLEFULL, {}, {}, FFile.ProperDatabaseName(),
                                         FFile.ProperFileName());
    Corrupt();
  }
  const bool leaf = Page.IsLeaf();
  const std::uint8_t halfType = leaf ? VersoPageLeaf : VersoPageInnerNode;
  const std::int32_t keys = Page.NumberOfKeys();
  const bool rightEdge = GrewAtEnd && !wasRoot && Page.RightNumber() == 0;
  const std::int32_t keep = rightEdge ? keys - 1 : keys - keys / 2;
  TPageHold right(this, AllocateIndexPage(halfType));
  Page.SetPageType(halfType);
  for (std::int32_t entry = keep + 1; entry <= keys; ++entry)
    CopyEntry(Page, entry, *right, right->NumberOfKeys());
  for (std::int32_t entry = keys; entry > keep; --entry) {
    std::int32_t last = entry;
    RemovePageEntry(Page, last);
  }
  const std::int32_t oldRight = Page.RightNumber();
  right->SetLeftNumber(Page.Number());
  right->SetRightNumber(oldRight);
  if (oldRight != 0) {
    TPageHold neighbour(this, GetIndexPage(oldRight));
    neighbour->SetLeftNumber(right->Number());
  }
  Page.SetRightNumber(right->Number());
  if (leaf && Page.KeyCompressionType() != VersoCompressNone) FitCompressedHalves(Page, *right);
  if (wasRoot) {
    GrowRoot(Page, *right);
    return;
  }
  const std::int32_t parent = ParentPageNumber(Level);
  const std::int32_t position = FIndexKeyCounters[Level - 1];
  {
    TPageHold parentPage(this, GetIndexPage(parent));
    parentPage->SetLowerKeyCount(position, Total(Page));
  }
  const std::vector<std::uint8_t> firstKey = KeyCopy(*right, 1);
  InsertEntry(Level - 1, parent, position, firstKey.data(), right->Number(), Total(*right));
}

// Compressed halves are balanced by stored size, not by entry count.
void TVersoIndexTree::FitCompressedHalves(TVersoPage& Left, TVersoPage& Right) {
  while (Left.PageDataOverflowed() && Left.NumberOfKeys() > 1) {
    std::int32_t last = Left.NumberOfKeys();
    CopyEntry(Left, last, Right, 0);
    RemovePageEntry(Left, last);
  }
  while (Right.PageDataOverflowed() && Right.NumberOfKeys() > 1) {
    CopyEntry(Right, 1, Left, Left.NumberOfKeys());
    std::int32_t first = 1;
    RemovePageEntry(Right, first);
  }
  if (Left.PageDataOverflowed() || Right.PageDataOverflowed()) Corrupt();
}

void TVersoIndexTree::GrowRoot(TVersoPage& Left, TVersoPage& Right) {
  TPageHold root(this, AllocateIndexPage(VersoPageRootNode));
  CopyEntry(Left, 1, *root, 0);
  root->SetRecordNumber(1, Left.Number());
  root->SetLowerKeyCount(1, Total(Left));
  CopyEntry(Right, 1, *root, 1);
  root->SetRecordNumber(2, Right.Number());
  root->SetLowerKeyCount(2, Total(Right));
  SetRootPageNumber(root->Number());
}

// --- Delete ---------------------------------------------------------------------------------

void TVersoIndexTree::DeleteIndexKey(const std::uint8_t* Key) {
  if (!IndexKeyExists(Key)) Corrupt();
  ClearPath();
  const std::int32_t k = KeySize();
  std::int32_t number = GetRootPageNumber();
  std::int32_t parent = 0;
  std::int32_t level = 1;
  std::int32_t entry = 0;
  for (;; ++level) {
    EnterLevel(level);
    TPageHold page = GetChecked(number, level);
    FParentPages[level] = parent;
    if (page->IsLeaf()) {
      entry = UpperBound(*page, Key, k) - 1;
      if (entry < 1 || CompareKeys(page->GetKey(entry), Key, k) != 0) Corrupt();
      break;
    }
    const std::int32_t position = SearchNode(*page, Key, k, false);
    FIndexKeyCounters[level] = position;
    page->DecLowerKeyCount(position);
    parent = number;
    number = page->GetRecordNumber(position);
  }
  RemoveEntry(level, number, entry);
}

void TVersoIndexTree::ReplaceIndexKey(const std::uint8_t* OldKey, const std::uint8_t* NewKey,
                                      std::int32_t RecordNumber) {
  if (!IndexKeyExists(OldKey)) Corrupt();
  DeleteIndexKey(OldKey);
  InsertIndexKey(NewKey, RecordNumber);
}

void TVersoIndexTree::RaiseKeyViolation() const {
  const std::string& name = FFile.GetIndexDefinition(FIndexPos).IndexName;
  GetVersoEngineManager().RaiseError(VERSO_KEYVIOL, {}, {}, FFile.ProperDatabaseName(),
                                     FFile.ProperFileName(), {}, name.empty() ? "Primary" : name);
}

void TVersoIndexTree::RemoveEntry(std::int32_t Level, std::int32_t PageNumber,
                                  std::int32_t Entry) {
  TPageHold page(this, GetIndexPage(PageNumber));
  std::int32_t entry = Entry;
  RemovePageEntry(*page, entry);
  const std::int32_t keys = page->NumberOfKeys();
  if (keys == 0) {
    RemoveEmptyPage(Level, *page);
    return;
  }
  if (Entry == 1 && Level > 1) PropagateFirstKey(Level, page->GetKey(1));
  if (page->IsLeaf()) return;
  if (Level == 1) {
    page.Reset();
    CollapseRoot();
    return;
  }
  if (keys < page->MaximumKeys() / 2) RebalanceNode(Level, *page);
}

void TVersoIndexTree::RemoveEmptyPage(std::int32_t Level, TVersoPage& Page) {
  if (Level == 1) {
    ReleaseIndexPage(&Page);
    SetRootPageNumber(0);
    return;
  }
  LinkNeighbours(Page.LeftNumber(), Page.RightNumber());
  ReleaseIndexPage(&Page);
  RemoveEntry(Level - 1, ParentPageNumber(Level), FIndexKeyCounters[Level - 1]);
}

// A root node with a single child hands the root down, as often as needed.
void TVersoIndexTree::CollapseRoot() {
  for (;;) {
    TPageHold root = GetChecked(GetRootPageNumber(), 1);
    if (root->IsLeaf() || root->NumberOfKeys() != 1) return;
    const std::int32_t childNumber = root->GetRecordNumber(1);
    TPageHold child = GetChecked(childNumber, 2);
    child->SetPageType(child->IsLeaf() ? VersoPageRootLeaf : VersoPageRootNode);
    child->SetLeftNumber(0);
    child->SetRightNumber(0);
    ReleaseIndexPage(root.get());
    SetRootPageNumber(childNumber);
  }
}

// Only siblings under the same parent take part: their parent entries are
// the ones the borrow or merge must correct. An only child stays as it is.
void TVersoIndexTree::RebalanceNode(std::int32_t Level, TVersoPage& Node) {
  std::int32_t entry = 0;
  TPageHold parent = HoldParentOf(Level, Node, entry);
  if (parent->NumberOfKeys() == 1) return;
  if (entry > 1)
    JoinWithLeft(Level, *parent, entry, Node);
  else
    JoinWithRight(Level, *parent, Node);
}

void TVersoIndexTree::JoinWithLeft(std::int32_t Level, TVersoPage& Parent, std::int32_t Entry,
                                   TVersoPage& Node) {
  const std::int32_t leftNumber = Parent.GetRecordNumber(Entry - 1);
  if (Node.LeftNumber() != leftNumber) Corrupt();
  TPageHold left = GetChecked(leftNumber, Level);
  const std::int32_t keys = Node.NumberOfKeys();
  const std::int32_t total = left->NumberOfKeys() + keys;
  if (total < Node.MaximumKeys()) {
    for (std::int32_t entry = 1; entry <= keys; ++entry)
      CopyEntry(Node, entry, *left, left->NumberOfKeys());
    LinkNeighbours(leftNumber, Node.RightNumber());
    ReleaseIndexPage(&Node);
    Parent.SetLowerKeyCount(Entry - 1, Total(*left));
    left.Reset();
    RemoveEntry(Level - 1, Parent.Number(), Entry);
    return;
  }
  const std::int32_t moves = left->NumberOfKeys() - (total + 1) / 2;
  for (std::int32_t n = 0; n < moves; ++n) {
    std::int32_t last = left->NumberOfKeys();
    CopyEntry(*left, last, Node, 0);
    RemovePageEntry(*left, last);
  }
  Parent.UpdateKey(Node.GetKey(1), Entry);
  Parent.SetLowerKeyCount(Entry, Total(Node));
  Parent.SetLowerKeyCount(Entry - 1, Total(*left));
}

void TVersoIndexTree::JoinWithRight(std::int32_t Level, TVersoPage& Parent, TVersoPage& Node) {
  const std::int32_t rightNumber = Parent.GetRecordNumber(2);
  if (Node.RightNumber() != rightNumber) Corrupt();
  TPageHold right = GetChecked(rightNumber, Level);
  const std::int32_t keys = Node.NumberOfKeys();
  const std::int32_t total = right->NumberOfKeys() + keys;
  if (total < Node.MaximumKeys()) {
    for (std::int32_t entry = keys; entry >= 1; --entry) CopyEntry(Node, entry, *right, 0);
    LinkNeighbours(Node.LeftNumber(), rightNumber);
    ReleaseIndexPage(&Node);
    Parent.UpdateKey(right->GetKey(1), 2);
    Parent.SetLowerKeyCount(2, Total(*right));
    right.Reset();
    RemoveEntry(Level - 1, Parent.Number(), 1);
    return;
  }
  const std::int32_t moves = total / 2 - keys;
  for (std::int32_t n = 0; n < moves; ++n) {
    CopyEntry(*right, 1, Node, Node.NumberOfKeys());
    std::int32_t first = 1;
    RemovePageEntry(*right, first);
  }
  Parent.SetLowerKeyCount(1, Total(Node));
  Parent.UpdateKey(right->GetKey(1), 2);
  Parent.SetLowerKeyCount(2, Total(*right));
}

// --- Entry moves --------------------------------------------------------------------------

void TVersoIndexTree::CopyEntry(TVersoPage& Source, std::int32_t Entry, TVersoPage& Dest,
                                std::int32_t After) {
  const std::vector<std::uint8_t> key = KeyCopy(Source, Entry);
  std::int32_t entry = After;
  Dest.InsertKey(key.data(), entry);
  Dest.SetRecordNumber(entry, Source.GetRecordNumber(Entry));
  Dest.SetLowerKeyCount(entry, Source.GetLowerKeyCount(Entry));
  Dest.UpdateCompression(entry, true, false);
}

void TVersoIndexTree::RemovePageEntry(TVersoPage& Page, std::int32_t& Entry) {
  Page.UpdateCompression(Entry, false, false);
  Page.DeleteKey(Entry);
}

void TVersoIndexTree::LinkNeighbours(std::int32_t Left, std::int32_t Right) {
  if (Left != 0) {
    TPageHold page(this, GetIndexPage(Left));
    page->SetRightNumber(Right);
  }
  if (Right != 0) {
    TPageHold page(this, GetIndexPage(Right));
    page->SetLeftNumber(Left);
  }
}

// --- Leaf walks and checks ------------------------------------------------------------------

void TVersoIndexTree::BuildRangeBitmap(TVersoSparseBitmap& Bitmap, std::int32_t PageNumber,
                                       std::int32_t Entry, const std::uint8_t* LimitKey,
                                       std::int32_t LimitLength) {
  const std::int32_t length = LimitLength > 0 ? LimitLength : KeySize();
  TPageHold page(this, GetIndexPage(PageNumber));
  std::int32_t hops = 0;
  std::int32_t first = std::max(Entry, 1);
  for (;;) {
    const std::int32_t keys = page->NumberOfKeys();
    if (!page->IsLeaf() || first > keys) return;
    if (CompareKeys(page->GetKey(first), LimitKey, length) > 0) return;
    const bool passes = CompareKeys(page->GetKey(keys), LimitKey, length) > 0;
    const std::int32_t last = passes ? UpperBound(*page, LimitKey, length) - 1 : keys;
    for (std::int32_t entry = first; entry <= last; ++entry)
      Bitmap.SetBit(page->GetRecordNumber(entry));
    if (passes) return;
    TPageHold next;
    if (NeighbourLeaf(*page, true, next) == 0) return;
    if (++hops > FFile.IOBlocksUsed()) Corrupt();
    page = std::move(next);
    first = 1;
  }
}

std::int32_t TVersoIndexTree::CountRecordRun(const TVersoPage& Page, std::int32_t MaxCount,
                                             std::int32_t Entry, int Direction) {
  const std::int32_t keys = Page.NumberOfKeys();
  if (Entry < 1 || Entry > keys || MaxCount < 1) return 0;
  const std::int32_t step = Direction == 1 ? 1 : -1;
  std::int32_t record = Page.GetRecordNumber(Entry);
  std::int32_t count = 1;
  for (std::int32_t entry = Entry + step; entry >= 1 && entry <= keys && count < MaxCount;
       entry += step) {
    const std::int32_t next = Page.GetRecordNumber(entry);
    if (next != record + step) break;
    record = next;
    ++count;
  }
  return count;
}

bool TVersoIndexTree::CheckIndexPage(std::int32_t PageNumber, const std::uint8_t* FirstKey,
                                     std::int64_t ExpectedCount) {
  TVersoTableManagerBase* table = FFile.TableManager();
  TVersoDataFile* data = table ? table->DataFile() : nullptr;
  const std::int32_t recordsUsed =
      data ? data->IOBlocksUsed() : std::numeric_limits<std::int32_t>::max();
  try {
    return CheckSubtree(PageNumber, FirstKey, ExpectedCount, 1, recordsUsed);
  } catch (const EVersoEngineError&) {
    return false;  // a page that cannot be walked is not sound: that is the check's answer
  }
}

bool TVersoIndexTree::CheckSubtree(std::int32_t PageNumber, const std::uint8_t* FirstKey,
                                   std::int64_t ExpectedCount, std::int32_t Depth,
                                   std::int32_t RecordsUsed) {
  if (Depth > VersoMaxIndexLevels || PageNumber < 1 || PageNumber > FFile.IOBlocksUsed())
    return false;
  TPageHold page(this, GetIndexPage(PageNumber));
  const std::int32_t keys = page->NumberOfKeys();
  if (keys == 0 || page->IsDataPage()) return false;
  if (FirstKey && CompareKeys(page->GetKey(1), FirstKey, KeySize()) != 0) return false;
  for (std::int32_t entry = 1; entry <= keys; ++entry) {
    const std::int32_t number = page->GetRecordNumber(entry);
    if (page->IsLeaf()) {
      if (number < 1 || number > RecordsUsed) return false;
    } else {
      const std::vector<std::uint8_t> key = KeyCopy(*page, entry);
      if (!CheckSubtree(number, key.data(), page->GetLowerKeyCount(entry), Depth + 1,
                        RecordsUsed))
        return false;
    }
  }
  return page->NoKeyStatistics() || page->TotalLowerKeyCount() == ExpectedCount;
}
