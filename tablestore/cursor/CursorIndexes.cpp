// The cursor's indexes and positioning: choosing the active index, the keys
// of records, the range's sequence numbers, record numbers and counts, and
// moving the position (first, last, by N, by record number, by key, onto
// the current record again) over visible records only.
//
// In index order the active index's tree holds the position (its leaf
// page copy, entry and sequence number); the cursor mirrors the sequence
// number, BOF, EOF and the record number after each move. In physical order
// the position is a record number and moves walk the filter bitmap, which
// without filters holds every record slot; free slots are passed over by
// verifying each record reached.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <cstdlib>

#include "tablestore/base/SparseBitmap.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorBlobs.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/TableManager.h"
#include "platform/rtl/DiagnosticLog.h"

namespace {

// A walk restarts when another process changed the table meanwhile; a
// table that keeps changing that often under one walk is reported damaged.
constexpr int MaxPositionRestarts = 8;
constexpr int DirectionBackward = 2;


}  // namespace

// --- Index choice -----------------------------------------------------------------------------

std::int32_t TCursorActiveIndex::IndexCount() const {
  return FTableManager ? FTableManager->GetIndexCount() : 0;
}

bool TCursorActiveIndex::AutoPrimaryIndex() const {
  return FTableManager && FTableManager->GetAutoPrimaryIndex();
}

bool TCursorTable::InTransaction() const {
  return FTableManager && FTableManager->InTransaction();
}

void TCursorActiveIndex::SelectIndex(std::uint8_t Position) {
  FIndexPos = Position;
  FIndexTree.reset();
  FKeyComparison.reset();
  const bool indexed = Position != VersoPhysicalOrderPos && Position < VersoIndexSlotCount;
  const TVersoIndexDefinition* definition =
      indexed ? &FTableManager->GetIndexDefinition(Position) : nullptr;
  if (!definition || definition->KeySize == 0) {
    FIndexName.clear();
    FKeySize = 0;
    FKeyFieldCount = 0;
    FKeyUnique = false;
    FKeyDescending = false;
    FKeyCaseInsensitive = false;
    FCompressionType = VersoCompressNone;
    FNoKeyStatistics = false;
    return;
  }
  FIndexName = definition->IndexName;
  FKeySize = definition->KeySize;
  assert(FKeySize <= MaxCursorKeyBuffer && "a key longer than the range's key buffers");
  FKeyFieldCount = definition->KeyFieldCount;
  FKeyUnique = definition->KeyUnique;
  FKeyDescending = definition->KeyDescending;
  FKeyCaseInsensitive = definition->KeyCaseInsensitive;
  FCompressionType = definition->KeyCompressionType;
  FNoKeyStatistics = definition->NoKeyStatistics;
  FKeyComparison = std::make_unique<TVersoKeyComparison>(
      *definition, FTableManager->Data().FieldDefinitions(), FLocaleID,
      Position == VersoTextIndexPos);
  FIndexTree = std::make_unique<TVersoIndexTree>(FTableManager->Index(), Position, this);
  FIndexTree->SetKeyComparison(FKeyComparison.get());
}

void TCursorPosition::SetIndexPos(std::uint8_t Position) {
  const bool known = Position == VersoPhysicalOrderPos ||
                     (Position < VersoIndexSlotCount &&
                      FTableManager->GetIndexDefinition(Position).KeySize != 0);
  if (!known) RaiseError(VERSO_INDEXCORRUPT);
  BeginReadAccess();
  try {
    ResetRange();
    // The key of the current record in the new index finds it again.
    const bool hadRecord = !(FIsBOF && FIsEOF) && FCurRecordNumber != 0;
    const bool wasBOF = FIsBOF;
    const bool wasEOF = FIsEOF;
    SelectIndex(Position);
    UpdateFiltersInEffect();
    RefreshRangeAndFilters();
    if (!hadRecord || wasBOF || wasEOF) {
      if (wasEOF && !wasBOF)
        SetToEnd();
      else
        SetToBegin();
    } else {
      RepositionCurrentRecord();
    }
  } catch (...) {
    EndReadAccess();
    throw;
  }
  EndReadAccess();
}

void TCursorPosition::SetIndexName(const std::string& Name) {
  const std::string wanted = TrimmedUpperCaseName(Name);
  std::int32_t found = -1;
  for (std::int32_t pos = 0; pos <= IndexCount() && found < 0; ++pos)
    if (TrimmedUpperCaseName(FTableManager->GetIndexDefinition(pos).IndexName) == wanted) found = pos;
  if (found < 0) {
    FDatabaseManager->EngineManager().RaiseError(VERSO_INVALIDINDEXNAME, {}, {},
                                                 ProperDatabaseName(),
                                                 ProperTableName(), {}, Name);
  }
  if (!IsPhysicalNavigation() && TrimmedUpperCaseName(FIndexName) == wanted) return;
  SetIndexPos(static_cast<std::uint8_t>(found));
}

// --- Keys -------------------------------------------------------------------------------------

void TCursorActiveIndex::GetKeyValues(const std::uint8_t* RecordBuffer, std::uint8_t* KeyBuffer) {
  if (IsPhysicalNavigation() || FKeySize == 0) return;
  BuildRecordKey(*FTableManager, FTableManager->GetIndexDefinition(FIndexPos), FLocaleID,
                 RecordBuffer, KeyBuffer);
}

int TCursorActiveIndex::CompareKeys(const std::uint8_t* A, const std::uint8_t* B,
                                    std::int32_t Length) const {
  // The tree orders its keys by the cursor's comparison; bytes compared
  // plainly would order them differently.
  assert((!FIndexTree || FKeyComparison) && "a tree without the cursor's key comparison");
  return FKeyComparison ? FKeyComparison->Compare(A, B, Length)
                        : std::memcmp(A, B, static_cast<std::size_t>(Length));
}

std::int32_t TCursorActiveIndex::MatchLength() const {
  return FKeyUnique ? FKeySize : std::max(FKeySize - 4, 0);
}

void TCursorTable::CheckError(std::uint16_t ErrorCode, const std::string& ErrorMsg) const {
  if (ErrorCode == 0) return;
  FDatabaseManager->EngineManager().RaiseError(ErrorCode, {}, {}, ProperDatabaseName(),
                                               ProperTableName(), {}, {}, ErrorMsg);
}

// --- Numbers and counts -----------------------------------------------------------------------

std::int32_t TCursorPosition::TotalRecordCount() const {
  return FTableManager ? FTableManager->GetRecordCount() : 0;
}

void TCursorPosition::SetTotalRecordCount(std::int32_t Value) {
  if (FTableManager) FTableManager->SetRecordCount(Value);
}

std::int32_t TCursorPosition::RecordCount() const {
  if (FFiltersInEffect) return FFilteredRecordCount;
  if (FRange.WalkedRows() >= 0) return FRange.WalkedRows();
  if (FRange.BeginSequence() <= 0 || FRange.EndSequence() <= 0) return 0;
  return std::max(FRange.EndSequence() - FRange.BeginSequence() + 1, 0);
}

std::int32_t TCursorPosition::RecordNumber() const {
  if (RecordCount() == 0 || FSequenceNumber == 0) return 0;
  if (FIndexTree && HasActiveFilters()) return VisibleEntriesUpToCurrent();
  return FSequenceNumber - FRange.BeginSequence() + 1;
}

std::int32_t TCursorPosition::RecordNumberCountedFromFirst() const {
  if (RecordCount() == 0 || FSequenceNumber == 0) return 0;
  if (FIndexTree && HasActiveFilters()) return VisibleEntriesCountedFromFirst();
  return FSequenceNumber - FRange.BeginSequence() + 1;
}

// The index's sequence numbers count the entries the filters hide as well,
// so a filtered place is counted over the index: from the place counted
// last where that is nearer than the first entry. The filter bitmap holds
// the range too, and scratch trees leave the position alone.
std::int32_t TCursorPosition::VisibleEntriesUpToCurrent() const {
  // Counting over the list is logarithmic, over the index linear: a wanted
  // list is built now. The cursor itself is never const.
  const_cast<TVersoCursor&>(Self()).EnsureFilterKeys();
  const std::int32_t listed = FilterKeysUpToCurrent();
  if (listed >= 0) return listed;
  std::int32_t place = VisibleEntriesFromMark();
  if (place < 0) place = VisibleEntriesCountedFromFirst();
  RememberPlace(place);
  return place;
}

std::int32_t TCursorPosition::VisibleEntriesCountedFromFirst() const {
  TVersoIndexTree tree(FTableManager->Index(), FIndexPos);
  tree.SetKeyComparison(FKeyComparison.get());
  std::int32_t place = 0;
  for (bool more = tree.FindFirst(); more && tree.SequenceNumber() <= FSequenceNumber;
       more = tree.StepForward())
    if (CombinedFilterBitmap().BitSet(tree.CurrentRecordNumber())) ++place;
  return place;
}

// The mark holds while nothing it was counted over can have moved: the
// same index and combined bitmap, and no write to the table since (any
// cursor's write raises a stamp or changes the count). The entries are
// checked once more on the way.
bool TCursorPosition::PlaceMarkHolds() const {
  const TVisiblePlaceMark& mark = FPlaceMark;
  return mark.Known && !FNoKeyStatistics && mark.IndexPos == FIndexPos &&
         mark.FilterBitmapGeneration == FFilterBitmapGeneration &&
         mark.DataStamp == static_cast<std::uint32_t>(FTableManager->GetDataLastUpdateStamp()) &&
         mark.IndexStamp == static_cast<std::uint32_t>(FTableManager->GetIndexLastUpdateStamp()) &&
         mark.TotalRecords == TotalRecordCount();
}

// The tree must stand where the cursor says, so that its key names the
// entry of FSequenceNumber.
bool TCursorPosition::TreeOnCurrentEntry() const {
  return FIndexTree && FIndexTree->CurrentKey() && FSequenceNumber > 0 &&
         FIndexTree->SequenceNumber() == FSequenceNumber &&
         FIndexTree->CurrentRecordNumber() == FCurRecordNumber;
}

std::int32_t TCursorPosition::VisibleEntriesFromMark() const {
  if (!PlaceMarkHolds() || !TreeOnCurrentEntry()) return -1;
  const TVisiblePlaceMark& mark = FPlaceMark;
  const std::int32_t distance = FSequenceNumber - mark.Sequence;
  if (distance == 0) return mark.Record == FCurRecordNumber ? mark.Place : -1;
  if (std::abs(distance) >= FSequenceNumber) return -1;
  if (distance > 0) {
    const std::int32_t more = VisibleEntriesAfter(mark.Key.data(), mark.Record, mark.Sequence,
                                                  distance, FCurRecordNumber);
    return more < 0 ? -1 : mark.Place + more;
  }
  const std::int32_t fewer = VisibleEntriesAfter(FIndexTree->CurrentKey(), FCurRecordNumber,
                                                 FSequenceNumber, -distance, mark.Record);
  return fewer < 0 ? -1 : mark.Place - fewer;
}

std::int32_t TCursorPosition::VisibleEntriesAfter(const std::uint8_t* Key, std::int32_t Record,
                                                  std::int32_t Sequence, std::int32_t Count,
                                                  std::int32_t LastRecord) const {
  TVersoIndexTree tree(FTableManager->Index(), FIndexPos);
  tree.SetKeyComparison(FKeyComparison.get());
  if (!tree.SearchKey(Key, FKeySize, TVersoKeySearch::Exact) ||
      tree.CurrentRecordNumber() != Record || tree.SequenceNumber() != Sequence)
    return -1;
  std::int32_t passed = -1;  // the entry the walk starts on is not counted
  std::int32_t visible = 0;
  std::int32_t last = 0;
  tree.WalkForward([&](const std::uint8_t*, std::int32_t Number) {
    if (++passed == 0) return true;
    if (CombinedFilterBitmap().BitSet(Number)) ++visible;
    last = Number;
    return passed < Count;
  });
  return passed == Count && last == LastRecord ? visible : -1;
}

void TCursorPosition::RememberPlace(std::int32_t Place) const {
  TVisiblePlaceMark& mark = FPlaceMark;
  mark.Known = TreeOnCurrentEntry();
  if (!mark.Known) return;
  mark.Place = Place;
  mark.Sequence = FSequenceNumber;
  mark.Record = FCurRecordNumber;
  mark.Key.assign(FIndexTree->CurrentKey(), FIndexTree->CurrentKey() + FKeySize);
  mark.IndexPos = FIndexPos;
  mark.FilterBitmapGeneration = FFilterBitmapGeneration;
  mark.DataStamp = static_cast<std::uint32_t>(FTableManager->GetDataLastUpdateStamp());
  mark.IndexStamp = static_cast<std::uint32_t>(FTableManager->GetIndexLastUpdateStamp());
  mark.TotalRecords = TotalRecordCount();
}

std::int32_t TCursorPosition::PhysicalRecordNumber() const {
  if (TotalRecordCount() == 0) return 0;
  return FCurRecordNumber;
}

// --- Range and filters ------------------------------------------------------------------------

void TCursorPosition::SetRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey) {
  if (IsPhysicalNavigation()) return;
  const auto length = static_cast<std::size_t>(MatchLength());
  FRange.Set(BeginKey, EndKey, length);
  BeginReadAccess();
  try {
    RefreshRangeAndFilters();
    SetToBegin();
  } catch (...) {
    EndReadAccess();
    throw;
  }
  EndReadAccess();
}

void TCursorPosition::ResetRange() {
  FRange.Lift();
  FRange.SetSequences(1, TotalRecordCount());
}

void TCursorPosition::RefreshRangeAndFilters() {
  if (FRefreshingRange || !FTableManager) return;
  FRefreshingRange = true;
  try {
    const bool whole =
        IsPhysicalNavigation() || !FRange.InEffect() || FFiltersInEffect || !FIndexTree;
    if (whole) {
      FRange.SetSequences(1, TotalRecordCount());
    } else if (CompareKeys(FRange.BeginKey(), FRange.EndKey(), MatchLength()) > 0) {
      FRange.SetSequences(0, 0);
    } else {
      const std::int32_t begin = WithRestarts([&] { return FRange.RangeSequenceNumber(false); });
      const std::int32_t end = WithRestarts([&] { return FRange.RangeSequenceNumber(true); });
      FRange.SetSequences(begin, end);
      // Without key statistics a node counts no keys under it: sequence
      // numbers reached by a descent count within a leaf only, and the
      // range's two edges may lie in different leaves. Its rows are
      // counted by walking them.
      if (FNoKeyStatistics) FRange.SetWalkedRows(WithRestarts([&] { return FRange.WalkRange(); }));
    }
    if (FFiltersInEffect) {
      if (!FKeepFilterBitmaps) UpdateAllFilters();
      UpdateFilterBitmap();
      if (!FKeepFilterBitmaps) DeferFilterKeys();
    }
  } catch (...) {
    FRefreshingRange = false;
    throw;
  }
  FRefreshingRange = false;
}

// --- Position state ----------------------------------------------------------------------------

template <typename TStep>
auto TCursorPosition::WithRestarts(TStep Step) -> decltype(Step()) {
  for (int attempt = 1;; ++attempt) {
    try {
      return Step();
    } catch (const EVersoIndexRestart&) {
      if (attempt >= MaxPositionRestarts) RaiseError(VERSO_INDEXCORRUPT);
    }
  }
}

void TCursorPosition::SetNoRecords() {
  FSequenceNumber = 0;
  FRange.SetSequences(0, 0);
  FFilteredRecordCount = 0;
  FIsBOF = true;
  FIsEOF = true;
  FCurRecordNumber = 0;
  FFilterKeyPos = 0;
  FKeyCounter = 0;
  if (FIndexTree) FIndexTree->ClearPosition();
}

void TCursorPosition::TakeTreePosition() {
  const TVersoIndexTree& tree = *FIndexTree;
  FSequenceNumber = static_cast<std::int32_t>(tree.SequenceNumber());
  FKeyCounter = tree.CurKeyCounter();
  FCurRecordNumber = tree.CurrentRecordNumber();
  FIsBOF = tree.IsBOF();
  FIsEOF = tree.IsEOF();
}

bool TCursorPosition::RefreshCurrentRecord(int Direction) {
  if (FCurRecordNumber == 0) {
    Self().ClearRecord(FCurrentRecord->Data());
    return false;
  }
  if (!ReadRecordInto(FCurRecordNumber, FCurrentRecord->Data(), Direction))
    RaiseError(VERSO_FILECORRUPT);
  FCurrentRecord->SetNumber(FCurRecordNumber);
  Self().CalculateExpressionFields(FCurrentRecord->Data());
  return true;
}

// --- First, last, begin, end -------------------------------------------------------------------

// The edge in physical order may be a free slot (without filters the
// bitmap holds every slot); verifying moves on to a record in use and
// reads it.
bool TCursorPosition::SetToFirst() {
  if (!SetToEdge(false)) return false;
  VerifyCurrentRecord(1);
  return !(FIsBOF && FIsEOF);
}

bool TCursorPosition::SetToLast() {
  if (!SetToEdge(true)) return false;
  VerifyCurrentRecord(DirectionBackward);
  return !(FIsBOF && FIsEOF);
}

// The moves themselves only set the record number (index order) or read
// records while looking for a visible one (physical order); the buffer
// would otherwise still hold the record the cursor came from, and a modify
// after the move would take that record's keys out of the indexes.
void TCursorPosition::ReadPositionedRecord(int Direction) {
  if (FCurRecordNumber != 0 && !(FIsBOF && FIsEOF)) {
    RefreshCurrentRecord(Direction);
    return;
  }
  Self().ClearRecord(FCurrentRecord->Data());
  FCurrentRecord->SetNumber(0);
}

bool TCursorPosition::SetToEdge(bool Last) {
  if (IsPhysicalNavigation()) {
    std::int32_t number = Last ? CombinedFilterBitmap().BitCount + 1 : 0;
    const bool found = Last ? CombinedFilterBitmap().BitCount != 0 &&
                                  CombinedFilterBitmap().PriorBitSet(number)
                            : CombinedFilterBitmap().NextBitSet(number);
    if (!found) {
      SetNoRecords();
      return false;
    }
    FCurRecordNumber = number;
    FSequenceNumber = 0;
    FIsBOF = false;
    FIsEOF = false;
    return true;
  }
  if (!FIndexTree) {
    SetNoRecords();
    return false;
  }
  const bool found = WithRestarts([&] {
    if (UsesFilterKeys()) {
      if (FFilterKeys.empty()) return false;
      if (PositionOnFilterKey(Last ? FFilterKeys.size() - 1 : 0)) return true;
    }
    const bool edge = FRange.InEffect() ? FRange.SeekRangeEdge(*FIndexTree, Last)
                      : Last            ? FIndexTree->FindLast()
                                        : FIndexTree->FindFirst();
    if (!edge || !HasActiveFilters()) return edge;
    return CombinedFilterBitmap().BitSet(FIndexTree->CurrentRecordNumber()) ||
           StepIndexVisible(!Last);
  });
  if (!found) {
    SetNoRecords();
    return false;
  }
  TakeTreePosition();
  return true;
}

void TCursorPosition::SetToBegin() {
  if (!SetToEdge(false)) return;
  VerifyCurrentRecord(0);
  if (FIsBOF && FIsEOF) return;
  FIsBOF = true;
  FIsEOF = false;
}

void TCursorPosition::SetToEnd() {
  if (!SetToEdge(true)) return;
  VerifyCurrentRecord(DirectionBackward);
  if (FIsBOF && FIsEOF) return;
  FIsBOF = false;
  FIsEOF = true;
}

// --- Moving by N records -----------------------------------------------------------------------

bool TCursorPosition::MoveBy(std::int32_t N) {
  if (N == 0) return true;
  const bool moved = MovePosition(N);
  ReadPositionedRecord(N > 0 ? 1 : DirectionBackward);
  return moved;
}

bool TCursorPosition::MovePosition(std::int32_t N) {
  if (N == 0) return true;
  if (IsPhysicalNavigation()) return MovePhysicalBy(N);
  if (!FIndexTree || !FIndexTree->CurrentPage()) return false;
  return MoveIndexBy(N);
}

// One set bit of the filter bitmap on whose record is visible. Without
// one the position stays, and so does its record in the buffer.
bool TCursorPosition::StepPhysical(bool Forward) {
  std::int32_t number = FCurRecordNumber;
  bool passedOthers = false;
  for (;;) {
    const bool found =
        Forward ? CombinedFilterBitmap().NextBitSet(number)
                : CombinedFilterBitmap().PriorBitSet(number);
    if (!found) {
      if (passedOthers) RefreshCurrentRecord();
      return false;
    }
    passedOthers = true;
    if (!ReadRecordInto(number, FCurrentRecord->Data(), Forward ? 1 : DirectionBackward))
      RaiseError(VERSO_FILECORRUPT);
    if (RecordMatchesRangeAndFilters(number, FCurrentRecord->Data())) break;
  }
  FCurrentRecord->SetNumber(number);
  FCurRecordNumber = number;
  return true;
}

bool TCursorPosition::MovePhysicalBy(std::int32_t N) {
  const bool forward = N > 0;
  for (std::int32_t step = 0; step < std::abs(N); ++step) {
    if (StepPhysical(forward)) continue;
    FIsEOF = forward;
    FIsBOF = !forward;
    return false;
  }
  FIsBOF = false;
  FIsEOF = false;
  return true;
}

// One entry on inside the range (and, with active filters, onto a record
// the filters pass). A step beyond the range, or past the last passing
// record, is taken back.
bool TCursorPosition::StepIndex(bool Forward) {
  TVersoIndexTree& tree = *FIndexTree;
  if (HasActiveFilters()) {
    const bool moved = StepIndexVisible(Forward);
    assert((!moved || FFilterBitmapPending || FFilterBitmap->BitSet(tree.CurrentRecordNumber())) &&
           "a filtered step ended on a record the filters refuse");
    return moved;
  }
  if (!(Forward ? tree.StepForward() : tree.StepBackward())) return false;
  if (FRange.InsideRange(tree.CurrentKey())) return true;
  if (!(Forward ? tree.StepBackward() : tree.StepForward())) {
    SetNoRecords();
    return false;
  }
  return false;
}

bool TCursorPosition::MoveIndexBy(std::int32_t N) {
  const bool forward = N > 0;
  TKeyListMove listed = TKeyListMove::Unknown;
  try {
    listed = MoveOnFilterKeys(N);
  } catch (const EVersoIndexRestart&) {
    // As for a step over the index: from the current key found again.
    RepositionCurrentRecord();
    if (FIsBOF && FIsEOF) return false;
    listed = WithRestarts([&] { return MoveOnFilterKeys(N); });
  }
  if (listed != TKeyListMove::Unknown) {
    TakeTreePosition();
    const bool moved = listed == TKeyListMove::Moved;
    FIsEOF = !moved && forward;
    FIsBOF = !moved && !forward;
    return moved;
  }
  for (std::int32_t step = 0; step < std::abs(N); ++step) {
    bool moved = false;
    try {
      moved = StepIndex(forward);
    } catch (const EVersoIndexRestart&) {
      // The table changed under the walk: find the current key again and
      // take the step from there.
      RepositionCurrentRecord();
      if (FIsBOF && FIsEOF) return false;
      moved = WithRestarts([&] { return StepIndex(forward); });
    }
    if (FIsBOF && FIsEOF && !FIndexTree->CurrentPage()) return false;
    if (!moved) {
      TakeTreePosition();
      FIsEOF = forward;
      FIsBOF = !forward;
      return false;
    }
  }
  TakeTreePosition();
  return true;
}

// --- By record number ---------------------------------------------------------------------------

bool TCursorPosition::SetToRecordNumber(std::int32_t Value) {
  if (IsPhysicalNavigation()) {
    std::int32_t number = 0;
    std::int32_t passed = 0;
    if (Value <= 0 || !SetToEdge(false)) {
      if (!(FIsBOF && FIsEOF)) FIsBOF = true;
      return false;
    }
    const bool reached =
        Value > 0 && CombinedFilterBitmap().NextBitsSet(number, passed, Value);
    if (!reached) {
      SetToEnd();
      return false;
    }
    FCurRecordNumber = number;
    FIsBOF = false;
    FIsEOF = false;
    VerifyCurrentRecord(0);
    return !(FIsBOF || FIsEOF) && FCurRecordNumber == number;
  }
  if (RecordCount() == 0 || !FIndexTree) {
    SetNoRecords();
    return false;
  }
  if (Value < 1) {
    SetToBegin();
    return false;
  }
  if (Value > RecordCount()) {
    SetToEnd();
    return false;
  }
  if (HasActiveFilters()) {
    // The Value-th visible entry: the first, then on over visible ones.
    const bool reached = SetToListedRecordNumber(Value) ||
                         (SetToEdge(false) && MovePosition(Value - 1));
    VerifyCurrentRecord(0);
    return reached && !FIsBOF && !FIsEOF;
  }
  WithRestarts([&] {
    return FIndexTree->FindRecordNumber(Value, FRange.BeginSequence(), FRange.EndSequence());
  });
  TakeTreePosition();
  VerifyCurrentRecord(0);
  return RecordNumber() == Value && !FIsBOF && !FIsEOF;
}

bool TCursorPosition::SetToListedRecordNumber(std::int32_t Value) {
  EnsureFilterKeys();
  if (!UsesFilterKeys() || Value < 1 || static_cast<std::size_t>(Value) > FFilterKeys.size())
    return false;
  if (!WithRestarts([&] { return PositionOnFilterKey(static_cast<std::size_t>(Value) - 1); }))
    return false;
  TakeTreePosition();
  FIsBOF = false;
  FIsEOF = false;
  return true;
}

// --- By key ---------------------------------------------------------------------------------------

bool TCursorPosition::SetToKey(const std::uint8_t* Key, std::int32_t Length, bool Nearest,
                               bool KeepEndState) {
  if (IsPhysicalNavigation() || !FIndexTree) return false;
  Length = std::clamp(Length, 0, MatchLength());
  const bool wasBOF = FIsBOF && !FIsEOF;
  const bool wasEOF = FIsEOF && !FIsBOF;
  const bool found = SetToKeyInIndex(Key, Length, Nearest);
  if (KeepEndState && (wasBOF || wasEOF) && !(FIsBOF && FIsEOF)) {
    // Landing on the first (last) visible record from before (after) it
    // keeps the cursor outside.
    const std::int32_t here = FSequenceNumber;
    const std::int32_t edge = wasBOF ? FRange.BeginSequence() : FRange.EndSequence();
    if (here == edge) {
      FIsBOF = wasBOF;
      FIsEOF = wasEOF;
    }
  }
  ReadPositionedRecord(ReadAheadNone);
  return found;
}

bool TCursorPosition::SetToKeyInIndex(const std::uint8_t* Key, std::int32_t Length, bool Nearest) {
  if (FRange.InEffect()) {
    if (CompareKeys(Key, FRange.BeginKey(), Length) < 0) {
      if (Nearest) SetToEdge(false);
      return false;
    }
    if (CompareKeys(Key, FRange.EndKey(), Length) > 0) {
      if (Nearest && SetToEdge(true)) FIsEOF = true;
      return false;
    }
  }
  TVersoIndexTree& tree = *FIndexTree;
  const bool exact = WithRestarts([&] {
    return tree.SearchKey(Key, Length, Nearest ? TVersoKeySearch::Nearest : TVersoKeySearch::Exact);
  });
  if (exact && FRange.InsideRange(tree.CurrentKey())) {
    TakeTreePosition();
    return true;
  }
  if (!Nearest) return false;
  if (!tree.CurrentKey()) {
    SetNoRecords();
    return false;
  }
  if (CompareKeys(tree.CurrentKey(), Key, Length) < 0) {
    // Every key is less: the last visible one, after which the cursor stands.
    TakeTreePosition();
    if (!FRange.InsideRange(tree.CurrentKey()) && !SetToEdge(true)) return false;
    FIsEOF = true;
    FIsBOF = false;
    return false;
  }
  if (!FRange.InsideRange(tree.CurrentKey())) {
    if (SetToEdge(true)) FIsEOF = true;
    return false;
  }
  TakeTreePosition();
  return false;
}

// --- Repositioning and verifying ----------------------------------------------------------------

void TCursorPosition::RepositionCurrentRecord() {
  if (!FIsOpen || !FCurrentRecord) return;
  const bool hadRecord = FCurRecordNumber != 0 && !(FIsBOF && FIsEOF);
  if (!hadRecord) {
    SetToBegin();
    return;
  }
  if (IsPhysicalNavigation()) {
    std::int32_t number = FCurRecordNumber - 1;
    if (!CombinedFilterBitmap().NextBitSet(number)) {
      number = FCurRecordNumber;
      if (!CombinedFilterBitmap().PriorBitSet(number)) {
        SetNoRecords();
        return;
      }
    }
    FCurRecordNumber = number;
    FSequenceNumber = 0;  // physical order has no place in an index
  } else if (FIndexTree) {
    std::vector<std::uint8_t> key(FKeySize, 0);
    GetKeyValues(FCurrentRecord->Data(), key.data());
    const bool wasBOF = FIsBOF;
    const bool wasEOF = FIsEOF;
    SetToKeyInIndex(key.data(), FKeySize, true);
    if (FIsBOF && FIsEOF) return;
    if (wasBOF || wasEOF) {
      FIsBOF = wasBOF;
      FIsEOF = wasEOF;
    }
  }
  VerifyStayingOutside();
}

void TCursorPosition::VerifyCurrentRecord(int Direction) {
  if (FCurRecordNumber == 0) {
    SetNoRecords();
    return;
  }
  const bool forward = Direction != DirectionBackward;
  // A record found by key is read alone; read-ahead pays only when moving.
  if (VerifyInDirection(forward, Direction == ReadAheadNone)) return;
  if (IsPhysicalNavigation() || FIndexTree) {
    if (VerifyInDirection(!forward)) return;
  }
  SetNoRecords();
}

// Verifies the current record; a position before the first (after the
// last) record stays there when a visible record is found.
void TCursorPosition::VerifyStayingOutside() {
  const bool outside = FIsBOF || FIsEOF;
  const bool bof = FIsBOF;
  VerifyCurrentRecord(0);
  if (outside && !(FIsBOF && FIsEOF)) {
    FIsBOF = bof;
    FIsEOF = !bof;
  }
}

// The current record, or the next visible one in that direction.
bool TCursorPosition::VerifyInDirection(bool Forward, bool ReadCurrentAlone) {
  const std::int32_t start = FCurRecordNumber;
  RefreshCurrentRecord(ReadCurrentAlone ? ReadAheadNone : Forward ? 1 : DirectionBackward);
  if (RecordMatchesRangeAndFilters(FCurRecordNumber, FCurrentRecord->Data())) return true;
  if (IsPhysicalNavigation()) {
    if (StepPhysical(Forward)) return true;
    FCurRecordNumber = start;
    return false;
  }
  while (WithRestarts([&] { return StepIndex(Forward); })) {
    TakeTreePosition();
    RefreshCurrentRecord(Forward ? 1 : DirectionBackward);
    if (RecordMatchesRangeAndFilters(FCurRecordNumber, FCurrentRecord->Data())) return true;
  }
  return false;
}

// --- Adding indexes ----------------------------------------------------------------------------

namespace {

constexpr std::uint8_t DataLostUnknown = 0;
constexpr std::uint8_t DataLostKeyViolation = 1;
constexpr std::int32_t RecordIDKeyBytes = 4;

}  // namespace

// What the build told the application, and what it answered.
struct TCursorTableWork::TBuildState {
  bool Continue = true;
  bool StopAsking = false;
  std::int32_t LastReported = 0;
  bool Reported100 = false;
};

void TCursorTableWork::AddPrimaryIndex(const TVersoIndexDefinition* NewIndexDefinition,
                                       bool SuppressKeyViolation, bool SendProgress,
                                       bool SendDataLost) {
  AddIndex(*NewIndexDefinition, true, SuppressKeyViolation, SendProgress, SendDataLost);
}

void TCursorTableWork::AddSecondaryIndex(const TVersoIndexDefinition* NewIndexDefinition,
                                         bool SuppressKeyViolation, bool SendProgress,
                                         bool SendDataLost) {
  AddIndex(*NewIndexDefinition, false, SuppressKeyViolation, SendProgress, SendDataLost);
}

// Each key field counts its key width plus its not-null byte; the list
// stops at the first field number 0 or after 128 entries. The total may
// not pass 4106 bytes nor a third of a page's key area, so that a page
// always holds at least three keys, and a secondary index without a key
// field is refused. A non-unique secondary index then adds the record ID,
// which makes every key distinct.
void TCursorTableWork::CheckIndexKeySize(TVersoIndexDefinition& Definition, bool Primary) {
  const std::string name = Primary ? std::string("Primary") : Definition.IndexName;
  std::int32_t count = 0;
  std::int32_t size = 0;
  for (; count < VersoMaxKeyFields && Definition.KeyFields[static_cast<std::size_t>(count)] != 0;
       ++count) {
    const TVersoFieldDefinition* field =
        FTableManager->GetFieldDefinitionByNumber(Definition.KeyFields[static_cast<std::size_t>(count)]);
    if (!field) RaiseIndexKeyError(name);
    size += FieldKeySize(field->DataType, field->DataSize) + 1;
  }
  const std::int32_t limit = std::min(MaxCursorKeyBuffer, IndexPageBufferSize() / 3);
  if (size > limit || (!Primary && count == 0)) RaiseIndexKeyError(name);
  if (Primary) Definition.KeyUnique = true;
  Definition.KeyFieldCount = static_cast<std::uint8_t>(count);
  Definition.KeySize =
      static_cast<std::uint16_t>(size + (Definition.KeyUnique ? 0 : RecordIDKeyBytes));
}

void TCursorTableWork::RaiseIndexKeyError(const std::string& IndexName) const {
  FDatabaseManager->EngineManager().RaiseError(VERSO_INVALIDKEY, {}, {},
                                               ProperDatabaseName(),
                                               ProperTableName(), {}, IndexName);
}

void TCursorTableWork::AddIndex(const TVersoIndexDefinition& NewDefinition, bool Primary,
                                bool SuppressKeyViolation, bool SendProgress, bool SendDataLost) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  TVersoIndexDefinition definition = NewDefinition;
  CheckIndexKeySize(definition, Primary);
  TVersoTableManager& table = *FTableManager;
  const std::uint8_t previous = FIndexPos;
  std::uint8_t position = VersoPrimaryIndexPos;
  if (Primary) {
    if (!table.GetAutoPrimaryIndex()) RaiseError(VERSO_PRIMARYKEYREDEFINE);
    // The automatic index steps aside; the new primary index starts empty.
    FreeIndexPages(VersoPrimaryIndexPos);
    table.AddPrimaryIndex(definition);
  } else {
    table.AddSecondaryIndex(definition);
    position = static_cast<std::uint8_t>(IndexCount());
  }
  std::vector<std::int32_t> dropped;
  bool completed = false;
  try {
    completed = BuildIndex(position, SuppressKeyViolation, SendProgress, SendDataLost, dropped);
    if (completed) DropRecords(position, dropped);
  } catch (...) {
    UndoIndex(position);
    throw;
  }
  if (!completed) UndoIndex(position);
  table.FlushBuffers(false, true, true, false, false);
  FinishIndexChange(previous == VersoNoIndexPos ? std::uint8_t{VersoPrimaryIndexPos} : previous);
}

void TCursorTableWork::FinishIndexChange(std::uint8_t Position) {
  ResetRange();
  const bool exists = Position == VersoPhysicalOrderPos || Position <= IndexCount();
  SelectIndex(exists ? Position : std::uint8_t{VersoPrimaryIndexPos});
  UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  SetToBegin();
}

// Keys of every record in use go into the index at Position. Records whose
// key is already there are only collected: they are dropped once the whole
// build has succeeded, so a build that ends leaves every record in place.
bool TCursorTableWork::BuildIndex(std::uint8_t Position, bool SuppressKeyViolation,
                                  bool SendProgress, bool SendDataLost,
                                  std::vector<std::int32_t>& Dropped) {
  TVersoTableManager& table = *FTableManager;
  const TVersoIndexDefinition definition = table.GetIndexDefinition(Position);
  TVersoKeyComparison comparison(definition, table.Data().FieldDefinitions(), FLocaleID, false);
  TVersoIndexTree tree(table.Index(), Position, this);
  tree.SetKeyComparison(&comparison);
  const bool checked = Position == VersoPrimaryIndexPos || definition.KeyUnique;
  const std::int32_t used = table.GetPhysicalRecordsUsed();
  std::vector<std::uint8_t> record(FRecordSize);
  std::vector<std::uint8_t> key(definition.KeySize);
  TBuildState state;
  // A record that could not be read, or whose key could not be stored (a
  // failed page write), is missing from the index: the build stops with
  // that failure unless the application, asked, chose to go on without it.
  bool skipFailed = false;
  const auto goesOnWithoutRecord = [&] {
    if (!state.StopAsking && SendDataLost && OnDataLost)
      OnDataLost(DataLostUnknown, {}, skipFailed, state.StopAsking);
    return skipFailed;
  };
  for (std::int32_t number = 1; number <= used; ++number) {
    try {
      if (!ReadRecordInto(number, record.data())) RaiseError(VERSO_FILECORRUPT);
      if (GetRecordStatus(record.data()) != VersoRecordDeleted) {
        BuildRecordKey(table, definition, FLocaleID, record.data(), key.data());
        if (checked && tree.IndexKeyExists(key.data())) tree.RaiseKeyViolation();
        tree.InsertIndexKey(key.data(), number);
      }
    } catch (const EVersoEngineError& error) {
      if (error.ErrorCode() != VERSO_KEYVIOL) {
        if (!goesOnWithoutRecord()) throw;
      } else {
        if (!SuppressKeyViolation && !state.StopAsking)
          OfferDataLost(DataLostKeyViolation,
                        Position == 0 ? std::string("Primary") : definition.IndexName,
                        SendDataLost, state);
        if (!state.Continue) return false;
        Dropped.push_back(number);
      }
    } catch (const std::exception&) {
      if (!goesOnWithoutRecord()) throw;
    }
    ReportBuildProgress(number, used, SendProgress, state);
  }
  if (SendProgress && OnProgress && !state.Reported100) OnProgress(100);
  return true;
}

void TCursorTableWork::OfferDataLost(std::uint8_t Cause, const std::string& ContextInfo,
                                     bool SendDataLost, TBuildState& State) {
  if (SendDataLost && OnDataLost) OnDataLost(Cause, ContextInfo, State.Continue, State.StopAsking);
}

void TCursorTableWork::ReportBuildProgress(std::int32_t Number, std::int32_t Used,
                                           bool SendProgress, TBuildState& State) {
  if (!SendProgress || !OnProgress || Used <= 0) return;
  const auto percent = static_cast<std::int32_t>(static_cast<std::int64_t>(Number) * 100 / Used);
  const TVersoSessionManager* session = SessionManager();
  const std::int32_t step = session ? std::max<std::int32_t>(session->GetProgressPercent(), 1) : 1;
  if (percent < State.LastReported + step) return;
  State.LastReported = percent;
  State.Reported100 = percent >= 100;
  OnProgress(static_cast<std::uint16_t>(percent));
}

// Each record removes its keys from every other index that holds them (a
// new primary index has indexes after it that hold every record), leaves
// the record count, cuts its BLOB values to nothing and frees its slot, as
// a delete does: the chains stay with the slot, and the next record there
// must not find the dropped record's bytes in them.
void TCursorTableWork::DropRecords(std::uint8_t NewPosition,
                                   const std::vector<std::int32_t>& Numbers) {
  TVersoTableManager& table = *FTableManager;
  std::vector<std::uint8_t> record(FRecordSize);
  for (const std::int32_t number : Numbers) {
    if (!ReadRecordInto(number, record.data())) RaiseError(VERSO_FILECORRUPT);
    for (std::int32_t pos = 0; pos <= IndexCount(); ++pos)
      if (pos != NewPosition) DeleteRecordKey(static_cast<std::uint8_t>(pos), number, record.data());
    FTextIndex->DeleteTextIndexWords(record.data());
    TVersoRecordBuffer* slot = nullptr;
    if (!GetRecordBuffer(number, slot) && !GetRecordBuffer(number, slot))
      RaiseError(VERSO_FILECORRUPT);
    try {
      FBlobs->EmptyRecordBlobs(slot->Data());
      FBlobs->FinishRecordBlobs();
    } catch (...) {
      // The slot goes back as it was read, without the open values' handles.
      FBlobs->RestoreRecordBlobs();
      std::memcpy(slot->Data(), record.data(), record.size());
      PutRecordBuffer(slot);
      throw;
    }
    MarkRecordFree(slot);
    PutRecordBuffer(slot);
    table.DecRecordCount();
  }
}

void TCursorTableWork::DeleteRecordKey(std::uint8_t Position, std::int32_t Number,
                                       const std::uint8_t* Record) {
  TVersoTableManager& table = *FTableManager;
  const TVersoIndexDefinition definition = table.GetIndexDefinition(Position);
  if (definition.KeySize == 0 || table.GetRootPageNumber(Position) == 0) return;
  TVersoKeyComparison comparison(definition, table.Data().FieldDefinitions(), FLocaleID, false);
  TVersoIndexTree tree(table.Index(), Position, this);
  tree.SetKeyComparison(&comparison);
  std::vector<std::uint8_t> key(definition.KeySize);
  BuildRecordKey(table, definition, FLocaleID, Record, key.data());
  if (tree.FindKeyRecord(key.data(), Number)) tree.DeleteIndexKey(key.data());
}

// An ended build: the new index goes again; a replaced automatic primary
// index is rebuilt over every record (none was dropped).
void TCursorTableWork::UndoIndex(std::uint8_t Position) {
  TVersoTableManager& table = *FTableManager;
  FreeIndexPages(Position);
  if (Position == VersoPrimaryIndexPos) {
    table.DeleteIndex(VersoPrimaryIndexPos, false);
    InsertPrimaryKeys();
  } else {
    table.DeleteIndex(Position, true);
  }
}

// --- Deleting indexes ----------------------------------------------------------------------------

// Children are released before their node, so a failure part-way never
// leaves a node pointing at a page already on the free chain; the index
// ends up without a root.
void TCursorTableWork::FreeIndexPages(std::uint8_t Position) {
  TVersoIndexTree tree(FTableManager->Index(), Position, this);
  const std::int32_t root = tree.GetRootPageNumber();
  if (root == 0) return;
  FreeIndexSubtree(tree, root, 1);
  tree.SetRootPageNumber(0);
}

void TCursorTableWork::FreeIndexSubtree(TVersoIndexTree& Tree, std::int32_t PageNumber,
                                        std::int32_t Depth) {
  if (Depth > VersoMaxIndexLevels) RaiseError(VERSO_INDEXCORRUPT);
  TVersoPage* page = Tree.GetIndexPage(PageNumber);
  std::vector<std::int32_t> children;
  if (!page->IsLeaf())
    for (std::int32_t entry = 1; entry <= page->NumberOfKeys(); ++entry)
      children.push_back(page->GetRecordNumber(entry));
  Tree.PutIndexPage(page);
  for (const std::int32_t child : children) FreeIndexSubtree(Tree, child, Depth + 1);
  page = Tree.GetIndexPage(PageNumber);
  Tree.ReleaseIndexPage(page);
  Tree.PutIndexPage(page);
}

void TCursorTableWork::DeleteIndexByPos(std::uint8_t CurIndexPos, bool AddPrimaryIfNeeded,
                                        bool AdjustIndexDefinitions) {
  TVersoTableManager& table = *FTableManager;
  if (CurIndexPos > IndexCount() && CurIndexPos != VersoTextIndexPos)
    RaiseError(VERSO_INDEXCORRUPT);
  const bool automatic = CurIndexPos == VersoPrimaryIndexPos && table.GetAutoPrimaryIndex();
  if (automatic) return;
  FreeIndexPages(CurIndexPos);
  table.DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
  if (CurIndexPos == VersoPrimaryIndexPos && AddPrimaryIfNeeded) RebuildPrimaryIndex();
}

void TCursorTableWork::DeleteIndex(const std::string& DeleteIndexName) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  const std::string wanted = TrimmedUpperCaseName(DeleteIndexName);
  std::int32_t found = -1;
  for (std::int32_t pos = 0; pos <= IndexCount() && found < 0; ++pos)
    if (TrimmedUpperCaseName(FTableManager->GetIndexDefinition(pos).IndexName) == wanted)
      found = pos;
  if (found < 0) {
    FDatabaseManager->EngineManager().RaiseError(VERSO_INVALIDINDEXNAME, {}, {},
                                                 ProperDatabaseName(),
                                                 ProperTableName(), {}, DeleteIndexName);
  }
  ResetRange();
  DeleteIndexByPos(static_cast<std::uint8_t>(found), true, true);
  FTableManager->FlushBuffers(false, true, true, false, false);
  FinishIndexChange(VersoPrimaryIndexPos);
}

void TCursorTableWork::DeleteAllIndexes() {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  ResetRange();
  for (std::int32_t pos = IndexCount(); pos >= 0; --pos)
    DeleteIndexByPos(static_cast<std::uint8_t>(pos), true, true);
  FTableManager->FlushBuffers(false, true, true, false, false);
  FinishIndexChange(VersoPrimaryIndexPos);
}

// --- Dump and space statistics --------------------------------------------------------------------

namespace {

const char* const PageHeadings[] = {"Root Page # ", "Internal Page # ", "External Page # ",
                                    "Root/External Page # "};
const std::string Rule(30, '=');

}  // namespace

std::string TCursorActiveIndex::DumpIndex(std::uint8_t IndexPosToDump) {
  std::string text;
  WithIndexReadLock([&] {
    text.clear();
    TVersoIndexTree tree(FTableManager->Index(), IndexPosToDump, this);
    const std::int32_t root = tree.GetRootPageNumber();
    if (root != 0) DumpIndexPage(tree, root, 1, text);
  });
  return text;
}

// What follows an unreadable page is lost, but what came before it is
// still worth keeping.
void TCursorActiveIndex::DumpIndexPage(TVersoIndexTree& Tree, std::int32_t PageNumber,
                                       std::int32_t Depth, std::string& Text) {
  if (Depth > VersoMaxIndexLevels) return;
  TVersoPage* page = nullptr;
  try {
    page = Tree.GetIndexPage(PageNumber);
  } catch (const std::exception&) {
    // The dump is a text for a person: a page that does not read says so
    // there, and the rest of the tree is still shown.
    Text += "\r\n\r\nPage # " + std::to_string(PageNumber) + " unreadable: " + CurrentExceptionText();
    return;
  }
  const std::uint8_t type = page->PageType();
  Text += "\r\n\r\n";
  Text += type < 4 ? PageHeadings[type] : "Page # ";
  Text += std::to_string(PageNumber) + "\r\n" + Rule + "\r\nKey Count: " +
          std::to_string(page->NumberOfKeys()) + "\r\nTotal Page Size: " +
          std::to_string(page->CompressedSize()) + "\r\n" + Rule + "\r\n";
  std::vector<std::int32_t> children;
  for (std::int32_t entry = 1; entry <= page->NumberOfKeys(); ++entry) {
    const auto* key = reinterpret_cast<const char*>(page->GetKey(entry));
    Text.append(key, ::strnlen(key, page->KeySize()));
    Text += "\r\n\r\nRow/Page Pointer: " + std::to_string(page->GetRecordNumber(entry)) + "\r\n\r\n";
    if (!page->IsLeaf()) children.push_back(page->GetRecordNumber(entry));
  }
  Tree.PutIndexPage(page);
  for (const std::int32_t child : children) DumpIndexPage(Tree, child, Depth + 1, Text);
}

void TCursorActiveIndex::GetIndexSpaceStats(std::uint8_t IndexPosToCheck,
                                            std::int32_t& InternalCount,
                                            std::int64_t& InternalSpace,
                                            std::int32_t& ExternalCount,
                                            std::int64_t& ExternalSpace, std::int64_t& KeyCount) {
  TIndexSpace space;
  CollectIndexSpace(IndexPosToCheck, space);
  InternalCount = space.InternalCount;
  InternalSpace = space.InternalUsed;
  ExternalCount = space.ExternalCount;
  ExternalSpace = space.ExternalUsed;
  KeyCount = space.KeyCount;
}

void TCursorActiveIndex::GetIndexFreeSpaceStats(std::uint8_t IndexPosToCheck,
                                                std::int32_t& InternalCount,
                                                std::int64_t& InternalSpace,
                                                std::int32_t& ExternalCount,
                                                std::int64_t& ExternalSpace) {
  TIndexSpace space;
  CollectIndexSpace(IndexPosToCheck, space);
  InternalCount = space.InternalCount;
  InternalSpace = space.InternalFree;
  ExternalCount = space.ExternalCount;
  ExternalSpace = space.ExternalFree;
}

void TCursorActiveIndex::CollectIndexSpace(std::uint8_t Position, TIndexSpace& Space) {
  WithIndexReadLock([&] {
    Space = TIndexSpace();
    TVersoIndexTree tree(FTableManager->Index(), Position, this);
    const std::int32_t root = tree.GetRootPageNumber();
    if (root != 0) CollectPageSpace(tree, root, 1, Space);
  });
}

// A node entry: key, child and lower key count; a leaf entry: key and
// record number, or its stored bytes when compressed. A compressed leaf
// that holds no more keys than fit uncompressed counts as uncompressed
// for the free space.
void TCursorActiveIndex::CollectPageSpace(TVersoIndexTree& Tree, std::int32_t PageNumber,
                                          std::int32_t Depth, TIndexSpace& Space) {
  if (Depth > VersoMaxIndexLevels) RaiseError(VERSO_INDEXCORRUPT);
  TVersoPage* page = Tree.GetIndexPage(PageNumber);
  const std::int64_t keys = page->NumberOfKeys();
  const std::int64_t area = FTableManager->GetIndexPageBufferSize();
  const std::int64_t keySize = page->KeySize();
  std::vector<std::int32_t> children;
  if (!page->IsLeaf()) {
    ++Space.InternalCount;
    Space.InternalUsed += keys * (keySize + 8);
    Space.InternalFree += area - keys * (keySize + 8);
    for (std::int32_t entry = 1; entry <= keys; ++entry)
      children.push_back(page->GetRecordNumber(entry));
  } else {
    const bool compressed = page->KeyCompressionType() != VersoCompressNone;
    const std::int64_t plain = keys * (keySize + 4);
    const std::int64_t used = compressed ? page->CompressedSize() : plain;
    const bool fitsPlain = keys <= area / (keySize + 4);
    ++Space.ExternalCount;
    Space.ExternalUsed += used;
    Space.ExternalFree += area - (compressed && fitsPlain ? plain : used);
    Space.KeyCount += keys;
  }
  Tree.PutIndexPage(page);
  for (const std::int32_t child : children) CollectPageSpace(Tree, child, Depth + 1, Space);
}

// Under the table's read lock, released on every exit.
void TCursorActiveIndex::WithIndexReadLock(const std::function<void()>& Step) {
  ReadLockTable();
  try {
    Self().WithRestarts([&] {
      Step();
      return true;
    });
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
  ReadUnlockTable();
}

// --- Read-ahead ------------------------------------------------------------------------------------

// The records that follow the current one in the reading direction without
// a gap in their numbers: along the current leaf page in index order, along
// the filter bitmap in physical order.
std::int32_t TCursorPosition::IndexReadAheadSize(int Direction, std::int32_t Limit) {
  std::int32_t run = 1;
  const bool forward = Direction != DirectionBackward;
  if (IsPhysicalNavigation()) {
    std::int32_t number = FCurRecordNumber;
    while (run < Limit) {
      std::int32_t next = number;
      const bool found = forward ? CombinedFilterBitmap().NextBitSet(next)
                                 : CombinedFilterBitmap().PriorBitSet(next);
      if (!found || next != number + (forward ? 1 : -1)) break;
      number = next;
      ++run;
    }
  } else if (FIndexTree && FIndexTree->CurrentPage()) {
    run = TVersoIndexTree::CountRecordRun(*FIndexTree->CurrentPage(), Limit,
                                          FIndexTree->CurKeyCounter(), forward ? 1 : 2);
  }
  const std::int32_t size =
      std::max(1, std::min(Limit, std::max(run, ReadAheadRecords)));
  ++FTotalReadAheads;
  FTotalSizeReadAheads += size;
  return size;
}
