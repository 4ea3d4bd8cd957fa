// The cursor's filters: adding, dropping, activating and deactivating
// them, the combined bitmap of the active filters and the range with its
// count, reading records into a filter's bitmap, and keeping the bitmaps
// current record by record after this cursor's own writes. A change by
// another user is met by building every active filter again when the
// cursor resynchronises.
#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>

#include "tablestore/base/SparseBitmap.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/Filter.h"
#include "tablestore/cursor/KeyRanges.h"
#include "tablestore/cursor/RecordPredicate.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprParser.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/expr/ExprVerifier.h"
#include "tablestore/expr/FilterPreparation.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/TableManager.h"

namespace {

constexpr std::uint16_t FilterErrorCode = 10051;
const char* const FilterContext = "filter expression";
// Entries a first step after a refresh passes over the index before it
// builds the key list instead.
constexpr std::int32_t ShortVisibleWalk = 256;
// The bytes of one read of a record scan.
constexpr std::int32_t ScanRunBytes = 64 * 1024;

// Bits that come in ascending order, set a batch at a time.
class TAscendingBits {
public:
  explicit TAscendingBits(TVersoSparseBitmap& Bitmap) : FBitmap(Bitmap) { FValues.reserve(Batch); }
  void Add(std::int32_t Value) {
    FValues.push_back(Value);
    if (FValues.size() == Batch) Flush();
  }
  void Flush() {
    FBitmap.SetAscendingBits(FValues.data(), FValues.size());
    FValues.clear();
  }

private:
  static constexpr std::size_t Batch = 4096;
  TVersoSparseBitmap& FBitmap;
  std::vector<std::int32_t> FValues;
};

bool IsComparison(const TVersoExprToken* Token) {
  return Token && (Token->TokenType() == etBINARY || Token->TokenType() == etCOMPARE) &&
         Token->TokenOperator() >= eoEQ && Token->TokenOperator() <= eoLE;
}

}  // namespace

// --- Expressions ----------------------------------------------------------------------------------

TVersoExprToken* TCursorFilters::ParseFilterExpression(const std::string& Expression) {
  TVersoExprParser parser;
  parser.SetErrorCode(FilterErrorCode);
  parser.SetErrorDBName(ProperDatabaseName());
  parser.SetErrorTableName(ProperTableName());
  parser.SetErrorContext(FilterContext);
  parser.SetExpression(Expression, 1, 1);
  parser.NextToken();
  return parser.ParseExpression1(pmAllowExtPredicates);
}

void TCursorFilters::VerifyFilterExpression(TVersoExprToken* Tree) {
  TVersoExprVerifier verifier;
  verifier.SetErrorCode(FilterErrorCode);
  verifier.SetErrorDBName(ProperDatabaseName());
  verifier.SetErrorTableName(ProperTableName());
  verifier.SetErrorContext(FilterContext);
  verifier.OnVerifyField = [this](TVersoExprToken& Token) { return ResolveFilterField(Token); };
  verifier.VerifyExpression(Tree, true, true, false);
  if (Tree->DataType() != vdtBoolean)
    CheckError(FilterErrorCode, "filter expression must be a boolean expression");
}

bool TCursorFilters::ResolveFilterField(TVersoExprToken& Token) const {
  return ResolveFilterFieldIn(FTableManager->Data().FieldDefinitions(), Token);
}

bool ResolveFilterFieldIn(const std::vector<TVersoFieldDefinition>& Fields,
                          TVersoExprToken& Token) {
  const std::string wanted = TrimmedUpperCaseName(Token.FieldName());
  for (const TVersoFieldDefinition& field : Fields) {
    if (TrimmedUpperCaseName(field.FieldName) != wanted) continue;
    Token.SetFieldNumber(field.FieldNum);
    Token.SetDataType(field.DataType);
    Token.SetSubType(field.SubType);
    Token.SetDataSize(field.DataSize);
    Token.SetDataDecimals(static_cast<std::uint8_t>(field.Decimals));
    Token.SetSourceAlias("");
    return true;
  }
  return false;
}

void TCursorFilters::NormalizeComparison(TVersoExprToken* Tree) {
  TVersoExprToken* top = Tree;
  while (top && top->TokenType() == etUNARY) top = top->LeftExpToken();
  if (!IsComparison(top)) return;
  if (!ContainsFieldToken(top->LeftExpToken()) && ContainsFieldToken(top->RightExpToken()))
    ReverseComparison(top);
}

// --- Adding and finding ---------------------------------------------------------------------------

void TCursorFilters::AddFilter(const std::string& FilterExpr, TVersoExprToken* NextToken,
                               bool FreeTokens, const TVersoFilterEvent& FilterHandler,
                               bool UseExisting, bool CalculateCosts, bool CaseInsensitive,
                               bool NoPartialMatch, std::int32_t& FilterHandle) {
  if (static_cast<std::int32_t>(FFilters.size()) >= MaxCursorFilters) {
    // A tree handed over is the cursor's to free, also when it is refused.
    if (FreeTokens) FreeExpression(NextToken);
    RaiseError(VERSO_INTERNALLIMIT);
  }
  TVersoExprToken* tree = NextToken;
  bool owns = FreeTokens;
  if (!FilterExpr.empty()) {
    // The text decides; a tree handed over beside it is still ours to free.
    if (FreeTokens && NextToken) FreeExpression(NextToken);
    TVersoExprToken* parsed = ParseFilterExpression(FilterExpr);
    {
      const TScopeExit freeTree([&parsed] { FreeExpression(parsed); }, "TCursorFilters::AddFilter");
      VerifyFilterExpression(parsed);
      NormalizeComparison(parsed);
      tree = PrepareFilterExpression(
          parsed, FLocaleID, CaseInsensitive,
          [this](void* Record, TVersoExprToken& Token) { GetFilterFieldValue(Record, Token); },
          NoPartialMatch);
    }
    owns = true;
  } else if (!NextToken && !FilterHandler) {
    CheckError(FilterErrorCode, "invalid filter specified");
  }
  auto filter = std::make_unique<TVersoFilter>(Self(), FilterExpr, tree, owns, UseExisting,
                                               CalculateCosts, FilterHandler);
  BeginReadAccess();
  {
    const TScopeExit endRead([this] { EndReadAccess(); }, "TCursorFilters::AddFilter");
    filter->SetOptimizeLevel();
  }
  FFilterHandles->AddObject(filter.get(), false);
  // Filters that start afresh come before those that build on the ones
  // before them.
  auto place = FFilters.end();
  if (!UseExisting)
    place = std::find_if(FFilters.begin(), FFilters.end(),
                         [](const TVersoFilter* Each) { return Each->UseExistingBitmaps; });
  FFilters.insert(place, filter.get());
  assert(std::is_partitioned(FFilters.begin(), FFilters.end(),
                             [](const TVersoFilter* Each) { return !Each->UseExistingBitmaps; }) &&
         "a filter that starts afresh behind one that builds on others");
  FilterHandle = filter.release()->Handle();
}

TVersoFilter* TCursorFilters::FindFilter(std::int32_t FilterHandle) const {
  auto* filter = dynamic_cast<TVersoFilter*>(FFilterHandles->FindObject(FilterHandle));
  if (!filter) RaiseError(VERSO_NOSUCHFILTER);
  return filter;
}

bool TCursorFilters::HasActiveFilters() const {
  return std::any_of(FFilters.begin(), FFilters.end(),
                     [](const TVersoFilter* Each) { return Each->IsActive; });
}

bool TCursorFilters::HasActiveCallbackFilter() const {
  return std::any_of(FFilters.begin(), FFilters.end(), [](const TVersoFilter* Each) {
    return Each->IsActive && Each->IsCallbackFilter;
  });
}

void TCursorFilters::SetFilterEventHandlers(const TVersoFilterEvent& FilterHandler) {
  for (TVersoFilter* filter : FFilters)
    if (filter->IsCallbackFilter) filter->OnFilter = FilterHandler;
}

TVersoOptimizeLevel TCursorFilters::GetFilterOptimizeLevel() const {
  if (FFilters.empty()) return olNone;
  TVersoOptimizeLevel level = FFilters.front()->OptimizeLevel;
  for (std::size_t i = 1; i < FFilters.size(); ++i)
    level = EvaluateAndOptimizeLevels(level, FFilters[i]->OptimizeLevel);
  return level;
}

// --- Dropping, activating, deactivating ----------------------------------------------------------

void TCursorFilters::DropFilter(std::int32_t FilterHandle) {
  std::vector<TVersoFilter*> dropped;
  std::vector<TVersoFilter*> dependents;
  if (FilterHandle == 0) {
    dropped = FFilters;
  } else {
    dropped.push_back(FindFilter(FilterHandle));
    dependents = DependentFilters(*dropped.front());
  }
  for (TVersoFilter* filter : dropped) {
    FFilters.erase(std::find(FFilters.begin(), FFilters.end(), filter));
    FFilterHandles->RemoveObject(filter, false);
    delete filter;
  }
  RefreshFilterState(false, nullptr, dependents);
}

void TCursorFilters::ActivateFilter(std::int32_t FilterHandle) {
  TVersoFilter* only = FilterHandle == 0 ? nullptr : FindFilter(FilterHandle);
  const auto started = std::chrono::steady_clock::now();
  for (TVersoFilter* filter : FFilters)
    if (!only || filter == only) filter->Activate();
  RefreshFilterState(true, only, {});
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
  FFilterExecutionTime = spent.count();
}

void TCursorFilters::DeactivateFilter(std::int32_t FilterHandle) {
  TVersoFilter* only = FilterHandle == 0 ? nullptr : FindFilter(FilterHandle);
  for (TVersoFilter* filter : FFilters)
    if (!only || filter == only) filter->Deactivate();
  RefreshFilterState(false, nullptr,
                     only ? DependentFilters(*only) : std::vector<TVersoFilter*>());
}

void TCursorFilters::ResetFilter(std::int32_t FilterHandle, const std::uint8_t* RecordBuffer,
                                 const TVersoFieldValueEvent& FieldEvaluationHandler,
                                 std::uint32_t LocaleID, bool ForceReset) {
  TVersoFilter* filter = FindFilter(FilterHandle);
  const bool wasActive = filter->IsActive;
  bool changed = false;
  BeginReadAccess();
  {
    const TScopeExit endRead([this] { EndReadAccess(); }, "TCursorFilters::ResetFilter");
    filter->Activate();
    UpdateFiltersInEffect();
    changed =
        filter->ResetFilterExpression(RecordBuffer, FieldEvaluationHandler, LocaleID, ForceReset);
  }
  // An inactive filter's records did not follow the table meanwhile.
  if (changed || !wasActive) RefreshFilterState(true, filter, DependentFilters(*filter));
}

void TCursorFilters::ResetActiveFilters() {
  for (TVersoFilter* filter : FFilters) filter->Reset();
}

// A filter that reads only what the active filters before it passed holds
// fewer records than its own condition allows: when one of those filters
// changes, goes or stops taking part, it must read again.
std::vector<TVersoFilter*> TCursorFilters::DependentFilters(const TVersoFilter& Changed) const {
  std::vector<TVersoFilter*> dependents;
  auto after = std::find(FFilters.begin(), FFilters.end(), &Changed);
  if (after == FFilters.end()) return dependents;
  for (++after; after != FFilters.end(); ++after)
    if ((*after)->IsActive && (*after)->UseExistingBitmaps) dependents.push_back(*after);
  return dependents;
}

void TCursorFilters::RefreshFilterState(bool BuildBitmaps, TVersoFilter* Only,
                                        const std::vector<TVersoFilter*>& Dependents) {
  UpdateFiltersInEffect();
  BeginReadAccess();
  const TScopeExit endRead([this] { EndReadAccess(); },
                           "TCursorFilters::RefreshFilterState");
  if ((BuildBitmaps && Only) || !Dependents.empty()) RefreshRangeBitmap();
  if (BuildBitmaps && Only) UpdateFilter(*Only);
  if (BuildBitmaps && !Only) UpdateAllFilters();
  for (TVersoFilter* dependent : Dependents) UpdateFilter(*dependent);
  RefreshKeepingFilterBitmaps();
  DeferFilterKeys();
  Self().RepositionCurrentRecord();
}

// --- Bitmaps ----------------------------------------------------------------------------------------

void TCursorFilters::UpdateFiltersInEffect() {
  FFiltersInEffect = IsPhysicalNavigation() || HasActiveFilters();
}

void TCursorFilters::RefreshRangeBitmap() {
  FRangeBitmap->BitCount = FTableManager->GetPhysicalRecordsUsed();
  FRangeBitmap->ClearBits();
  if (!FRange.InEffect() || IsPhysicalNavigation() || FKeySize == 0) return;
  const std::int32_t length = MatchLength();
  const std::vector<std::uint8_t> begin(FRange.BeginKey(), FRange.BeginKey() + length);
  const std::vector<std::uint8_t> end(FRange.EndKey(), FRange.EndKey() + length);
  FRange.CollectSegment(TVersoIndexSegment{FIndexPos,
                                           {TVersoBoundKind::Inclusive, begin, length},
                                           {TVersoBoundKind::Inclusive, end, length}},
                        *FRangeBitmap);
}

void TCursorFilters::UpdateAllFilters() {
  RefreshRangeBitmap();
  for (TVersoFilter* filter : FFilters)
    if (filter->IsActive) UpdateFilter(*filter);
}

// The filter's candidates: the range's records, and for a filter that
// builds on the others the records that the active filters before it
// passed.
void TCursorFilters::UpdateFilter(TVersoFilter& Filter) {
  if (!Filter.IsActive) return;
  const std::int32_t slots = FTableManager->GetPhysicalRecordsUsed();
  Filter.FilterBitmap->BitCount = slots;
  if (Self().TotalRecordCount() == 0) {
    // What the filter kept of the table no longer holds.
    Filter.Reset();
    Filter.FilterBitmap->ClearBits();
    return;
  }
  TVersoSparseBitmap candidates(false, false);
  candidates.BitCount = slots;
  bool restricted = FRange.InEffect() && !IsPhysicalNavigation();
  if (restricted) candidates.Assign(*FRangeBitmap);
  if (Filter.OptimizeLevel != olFull && Filter.UseExistingBitmaps) {
    for (TVersoFilter* before : FFilters) {
      if (before == &Filter) break;
      if (!before->IsActive) continue;
      before->Resize(slots);
      before->EnsureBitmap();
      if (restricted)
        candidates.AndBits(*before->FilterBitmap);
      else
        candidates.Assign(*before->FilterBitmap);
      restricted = true;
    }
  }
  Filter.Update(restricted ? &candidates : nullptr);
}

void TCursorFilters::UpdateFilterBitmap() {
  FFilterBitmapPending = false;
  if (!FFiltersInEffect) return;
  ++FFilterBitmapGeneration;
  const std::int32_t slots = FTableManager->GetPhysicalRecordsUsed();
  FFilterBitmap->BitCount = slots;
  if (Self().TotalRecordCount() == 0) {
    FFilterBitmap->ClearBits();
    FFilteredRecordCount = 0;
    return;
  }
  if (TVersoFilter* counted = OnlyCountedFilter()) {
    counted->Resize(slots);
    FFilterBitmapPending = true;
    FFilteredRecordCount = std::min(counted->KnownBitsSet(), Self().TotalRecordCount());
    return;
  }
  bool combined = false;
  if (FRange.InEffect() && !IsPhysicalNavigation() && HasActiveFilters()) {
    FRangeBitmap->BitCount = slots;
    FFilterBitmap->Assign(*FRangeBitmap);
    combined = true;
  }
  // A single filter's own build may have counted its records already.
  std::int32_t counted = -1;
  for (TVersoFilter* filter : FFilters) {
    if (!filter->IsActive) continue;
    filter->Resize(slots);
    filter->EnsureBitmap();
    if (combined) {
      FFilterBitmap->AndBits(*filter->FilterBitmap);
      counted = -1;
    } else {
      FFilterBitmap->Assign(*filter->FilterBitmap);
      counted = filter->KnownBitsSet();
    }
    combined = true;
  }
  if (!combined) {
    FFilterBitmap->ClearBits();
    FFilterBitmap->SetBits();
    FFilteredRecordCount = Self().TotalRecordCount();
    return;
  }
  if (counted < 0) counted = FFilterBitmap->TotalBitsSet();
  FFilteredRecordCount = std::min(counted, Self().TotalRecordCount());
}

TVersoFilter* TCursorFilters::OnlyCountedFilter() const {
  if (FRange.InEffect() && !IsPhysicalNavigation()) return nullptr;
  TVersoFilter* only = nullptr;
  for (TVersoFilter* filter : FFilters) {
    if (!filter->IsActive) continue;
    if (only) return nullptr;
    only = filter;
  }
  return only && only->BitmapPending() && only->KnownBitsSet() >= 0 ? only : nullptr;
}

// The count was taken from the filter's key range; the records themselves
// are collected here, when a walk or a record check first needs them.
TVersoSparseBitmap& TCursorFilters::CombinedFilterBitmap() const {
  if (!FFilterBitmapPending) return *FFilterBitmap;
  for (TVersoFilter* filter : FFilters) {
    if (!filter->IsActive) continue;
    filter->EnsureBitmap();
    FFilterBitmap->Assign(*filter->FilterBitmap);
  }
  FFilterBitmapPending = false;
  return *FFilterBitmap;
}

void TCursorFilters::CollectLiveRecords(TVersoSparseBitmap& Bitmap) {
  FRange.CollectSegment(TVersoIndexSegment{VersoPrimaryIndexPos, {}, {}}, Bitmap);
}

// --- Reading records ----------------------------------------------------------------------------------

bool TCursorFilters::EvaluateRecord(TVersoFilter& Filter, const std::uint8_t* RecordBuffer,
                                    std::int32_t RecordNumber) {
  std::vector<std::uint8_t> record(RecordBuffer, RecordBuffer + FRecordSize);
  try {
    if (!Filter.FilterTokens)
      return Filter.OnFilter && Filter.OnFilter(&Self(), FRecordSize, record.data(), RecordNumber);
    EvaluateFunction(
        Filter.FilterTokens, record.data(), FLocaleID,
        [this](void* Record, TVersoExprToken& Token) { GetFilterFieldValue(Record, Token); });
  } catch (const EVersoEngineError& error) {
    // A record deleted under the evaluation does not pass; any other fault goes on.
    if (error.ErrorCode() == VERSO_KEYORRECDELETED) return false;
    throw;
  }
  return !Filter.FilterTokens->IsNull() && GetWordLE(Filter.FilterTokens->Value()) != 0;
}

void TCursorFilters::EvaluateRecordsIntoBitmap(TVersoSparseBitmap& Bitmap, TVersoFilter& Filter,
                                               TVersoExprToken* Token,
                                               const TVersoSparseBitmap* Restriction) {
  const TVersoFieldValueEvent reader = [this](void* Record, TVersoExprToken& Field) {
    GetFilterFieldValue(Record, Field);
  };
  // Compiled afresh for every scan: a reset filter's constants change.
  const std::optional<TVersoRecordPredicate> compiled = CompileRecordPredicate(Token);
  auto passes = [&](std::int32_t Number, std::uint8_t* Record) {
    if (!Token) return Filter.OnFilter && Filter.OnFilter(&Self(), FRecordSize, Record, Number);
    if (compiled) return compiled->Holds(Record);
    EvaluateFunction(Token, Record, FLocaleID, reader);
    return !Token->IsNull() && GetWordLE(Token->Value()) != 0;
  };
  const std::int32_t portion = ScanPortionSize(
      Restriction ? Restriction->TotalBitsSet() : Bitmap.BitCount,
      FDatabaseManager->EngineManager().MaxReadLockCount);
  std::int32_t untilRelease = portion;
  // The scan meets the records in ascending order: their bits go in in
  // batches, each node of the bitmap entered once per batch.
  TAscendingBits passing(Bitmap);
  auto evaluate = [&](std::int32_t Number, std::uint8_t* Record) {
    if (--untilRelease == 0) {
      untilRelease = portion;
      ReleaseScanLock();
    }
    if (GetRecordStatus(Record) == VersoRecordDeleted) return;
    try {
      if (passes(Number, Record)) passing.Add(Number);
    } catch (const EVersoEngineError& error) {
      // A record deleted under the scan stays out; any other fault goes on.
      if (error.ErrorCode() != VERSO_KEYORRECDELETED) throw;
    }
  };
  // A scan that visits most slots reads them in long runs past the cache.
  const bool dense = !Restriction || Restriction->TotalBitsSet() > Bitmap.BitCount / 16;
  if (dense) {
    ScanRecordRuns(Bitmap.BitCount, Restriction, evaluate);
  } else {
    std::vector<std::uint8_t> record(FRecordSize);
    std::int32_t number = 0;
    while (Restriction->NextBitSet(number)) {
      if (!ReadRecordInto(number, record.data())) RaiseError(VERSO_FILECORRUPT);
      evaluate(number, record.data());
    }
  }
  passing.Flush();
  ReleaseScanLock();
  UpdateFiltersInEffect();
}

std::optional<TVersoRecordPredicate> TCursorFilters::CompileRecordPredicate(
    const TVersoExprToken* Token) const {
  if (!Token || !FUseRecordPredicates) return std::nullopt;
  return TVersoRecordPredicate::Compile(*Token, [this](std::uint16_t FieldNumber) {
    return static_cast<const TVersoFieldDefinition*>(
        GetPhysicalFieldDefinitionByNumber(FieldNumber));
  });
}

std::int32_t TCursorFilters::ScanPortionSize(std::int32_t Records, std::uint16_t MaxReadLockCount) {
  if (MaxReadLockCount == 0) return std::max(1, Records);
  return std::max(1, Records / MaxReadLockCount);
}

// Writers may go on between portions; a later read that misses the cache
// finds their changes through change detection. With strict change
// detection the lock stays for the whole scan.
void TCursorFilters::ReleaseScanLock() {
  const TVersoSessionManager* session = SessionManager();
  if (session && session->StrictChangeDetection()) return;
  ReadUnlockTable();
}

// A live record's number word names the record itself once it is read
// through the cache; a record read past the cache gets it here.
void TCursorFilters::ShowAsReadThroughCache(std::int32_t Number, std::uint8_t* Record) const {
  if (!CachedUpdates && GetRecordStatus(Record) != VersoRecordDeleted) PutRecordNumber(Record, Number);
}

void TCursorFilters::ScanRecordRuns(std::int32_t Last, const TVersoSparseBitmap* Wanted,
                                    const std::function<void(std::int32_t, std::uint8_t*)>& Visit,
                                    const std::function<bool()>& Finished) {
  TVersoDataFile& file = *FTableManager->DataFile();
  Last = std::min(Last, file.IOBlocksUsed());
  const std::int32_t runLength = std::max(1, ScanRunBytes / std::max(1, file.IOBlockSize()));
  const std::int32_t unit = file.IOBlockSize();
  auto visitRun = [&](std::int32_t RunFirst, std::int32_t RunCount, std::uint8_t* Data) {
    for (std::int32_t i = 0; i < RunCount; ++i) {
      const std::int32_t number = RunFirst + i;
      if (Wanted && !Wanted->BitSet(number)) continue;
      std::uint8_t* record = Data + static_cast<std::ptrdiff_t>(i) * unit;
      ShowAsReadThroughCache(number, record);
      Visit(number, record);
    }
  };
  std::int32_t first = 1;
  while (first <= Last && !(Finished && Finished())) {
    if (Wanted) {
      std::int32_t next = first - 1;
      if (!Wanted->NextBitSet(next) || next > Last) return;
      first = next;
    }
    const std::int32_t count = std::min(runLength, Last - first + 1);
    file.VisitRun(first, count, visitRun);
    first += count;
  }
}

// --- Record by record after this cursor's writes -------------------------------------------------

bool TCursorFilters::RecordMatchesRangeAndFilters(std::int32_t RecordNum,
                                                  const std::uint8_t* RecordBuffer) {
  if (Self().TotalRecordCount() == 0 || RecordNum == 0) return false;
  if (GetRecordStatus(RecordBuffer) == VersoRecordDeleted) return false;
  if (HasActiveFilters() && !PassesActiveFilters(RecordNum, RecordBuffer)) return false;
  if (IsPhysicalNavigation() || !FRange.InEffect()) return true;
  std::vector<std::uint8_t> key(FKeySize, 0);
  GetKeyValues(RecordBuffer, key.data());
  return FRange.InsideRange(key.data());
}

// One record against a filter whose records are counted but not collected
// is decided by evaluating the filter on it, as its bitmap follows this
// cursor's own writes, so that positioning after the filter is activated
// does not collect them.
bool TCursorFilters::PassesActiveFilters(std::int32_t RecordNum, const std::uint8_t* RecordBuffer) {
  if (TVersoFilter* counted = FFilterBitmapPending ? OnlyCountedFilter() : nullptr)
    return EvaluateRecord(*counted, RecordBuffer, RecordNum);
  return CombinedFilterBitmap().BitSet(RecordNum);
}

void TCursorFilters::RefreshRangeAndFilterUpdate(std::int32_t RecordUpdated,
                                                 const std::uint8_t* RecordBuffer,
                                                 const std::uint8_t* OldRecordBuffer) {
  (void)OldRecordBuffer;
  if (HasActiveFilters()) {
    for (TVersoFilter* filter : FFilters)
      if (filter->IsActive) filter->UpdateRecord(RecordUpdated, RecordBuffer);
    if (FRange.InEffect() && !IsPhysicalNavigation()) {
      std::vector<std::uint8_t> key(FKeySize, 0);
      GetKeyValues(RecordBuffer, key.data());
      if (FRangeBitmap->BitCount < RecordUpdated) FRangeBitmap->BitCount = RecordUpdated;
      if (FRange.InsideRange(key.data()))
        FRangeBitmap->SetBit(RecordUpdated);
      else
        FRangeBitmap->ClearBit(RecordUpdated, false);
    }
  }
  RefreshKeepingFilterBitmaps();
  UpdateFilterKey(RecordUpdated, RecordBuffer, OldRecordBuffer);
}

void TCursorFilters::RefreshRangeAndFilterDelete(std::int32_t RecordDeleted,
                                                 const std::uint8_t* RecordBuffer) {
  (void)RecordBuffer;
  for (TVersoFilter* filter : FFilters)
    if (filter->IsActive) filter->DeleteRecord(RecordDeleted);
  FRangeBitmap->ClearBit(RecordDeleted, false);
  RefreshKeepingFilterBitmaps();
  DeleteFilterKey(RecordDeleted, RecordBuffer);
}

// --- The key list of few filtered records -----------------------------------------------------------

std::vector<std::uint8_t> TCursorFilters::FilterKeyEntry(std::int32_t RecordNum,
                                                         const std::uint8_t* Record) {
  std::vector<std::uint8_t> entry(static_cast<std::size_t>(FKeySize) + 4, 0);
  GetKeyValues(Record, entry.data());
  PutInt32LE(entry.data() + FKeySize, RecordNum);
  return entry;
}

// Keys are unique within an index, so each entry lies strictly between its
// neighbours.
bool TCursorFilters::FilterKeyInOrder(std::size_t Place) const {
  auto less = [this](const std::vector<std::uint8_t>& A, const std::vector<std::uint8_t>& B) {
    return CompareKeys(A.data(), B.data(), FKeySize) < 0;
  };
  const bool afterPrevious = Place == 0 || less(FFilterKeys[Place - 1], FFilterKeys[Place]);
  const bool beforeNext =
      Place + 1 >= FFilterKeys.size() || less(FFilterKeys[Place], FFilterKeys[Place + 1]);
  return afterPrevious && beforeNext;
}

void TCursorFilters::DeferFilterKeys() {
  FFilterKeys.clear();
  FFilterKeyIndexPos = VersoNoIndexPos;
  FFilterKeysWanted = true;
  FFilterKeysStepWalked = false;
}

void TCursorFilters::EnsureFilterKeys() {
  if (FFilterKeysWanted) BuildFilterKeys();
}

void TCursorFilters::BuildFilterKeys() {
  FFilterKeysWanted = false;
  FFilterKeys.clear();
  FFilterKeyIndexPos = VersoNoIndexPos;
  if (!FFiltersInEffect || IsPhysicalNavigation() || FRange.InEffect() || FKeySize == 0)
    return;
  const std::int32_t slots = FTableManager->GetPhysicalRecordsUsed();
  const std::int64_t threshold = FDatabaseManager->EngineManager().FilterIndexThreshhold;
  if (Self().TotalRecordCount() == 0 || FFilteredRecordCount <= 0 ||
      std::int64_t{FFilteredRecordCount} * 100 > std::int64_t{slots} * threshold)
    return;
  std::vector<std::uint8_t> record(FRecordSize);
  std::int32_t number = 0;
  while (CombinedFilterBitmap().NextBitSet(number)) {
    if (!ReadRecordInto(number, record.data())) RaiseError(VERSO_FILECORRUPT);
    if (GetRecordStatus(record.data()) == VersoRecordDeleted) continue;
    FFilterKeys.push_back(FilterKeyEntry(number, record.data()));
  }
  std::sort(FFilterKeys.begin(), FFilterKeys.end(), [this](const auto& A, const auto& B) {
    return CompareKeys(A.data(), B.data(), FKeySize) < 0;
  });
  FFilterKeyIndexPos = FIndexPos;
}

// The record's entry leaves the list; when it still passes, its new key
// goes in at its sorted place.
void TCursorFilters::UpdateFilterKey(std::int32_t RecordNum, const std::uint8_t* NewRecord,
                                     const std::uint8_t* OldRecord) {
  DeleteFilterKey(RecordNum, OldRecord);
  if (FFilterKeyIndexPos != FIndexPos || !CombinedFilterBitmap().BitSet(RecordNum)) return;
  std::vector<std::uint8_t> entry = FilterKeyEntry(RecordNum, NewRecord);
  bool found = false;
  const std::size_t place = Self().FindFilterKey(entry.data(), found);
  FFilterKeys.insert(FFilterKeys.begin() + static_cast<std::ptrdiff_t>(place), std::move(entry));
  assert(FilterKeyInOrder(place) && "the filtered records' key list out of index order");
}

// Found by its record number: the caller's copy of the old record may not
// hold the key the list was built with.
void TCursorFilters::DeleteFilterKey(std::int32_t RecordNum, const std::uint8_t* Record) {
  (void)Record;
  if (FFilterKeyIndexPos != FIndexPos) return;
  std::erase_if(FFilterKeys, [&](const std::vector<std::uint8_t>& Entry) {
    return GetInt32LE(Entry.data() + FKeySize) == RecordNum;
  });
}

// The range's numbers and the combined bitmap, the filters' own bitmaps
// being current already.
void TCursorFilters::RefreshKeepingFilterBitmaps() {
  assert(!FKeepFilterBitmaps && "a refresh keeping the filters' bitmaps inside another");
  FKeepFilterBitmaps = true;
  const TScopeExit stopKeeping([this] { FKeepFilterBitmaps = false; },
                               "TCursorFilters::RefreshKeepingFilterBitmaps");
  Self().RefreshRangeAndFilters();
}

// --- Index order over the filtered records ---------------------------------------------------------

// Passes over entries whose records the filters exclude, without reading
// them; when none is left in that direction the position goes back to
// where it was.
bool TCursorPosition::StepIndexVisible(bool Forward) {
  TVersoIndexTree& tree = *FIndexTree;
  const std::vector<std::uint8_t> start =
      tree.CurrentKey() ? std::vector<std::uint8_t>(tree.CurrentKey(), tree.CurrentKey() + FKeySize)
                        : std::vector<std::uint8_t>();
  if (FFilterKeysWanted && !FFilterKeysStepWalked && Forward && !start.empty()) {
    // One step (typically onto the first record) seldom pays for reading
    // every filtered record; a long one, or a second one, does.
    FFilterKeysStepWalked = true;
    const TVisibleWalk walked = WalkToVisible(start, ShortVisibleWalk);
    if (walked != TVisibleWalk::TooLong) return walked == TVisibleWalk::Found;
  }
  const TKeyListMove listed = MoveOnFilterKeys(Forward ? 1 : -1);
  if (listed != TKeyListMove::Unknown) return listed == TKeyListMove::Moved;
  if (Forward && !start.empty()) return WalkToVisible(start, 0) == TVisibleWalk::Found;
  for (;;) {
    const bool stepped = Forward ? tree.StepForward() : tree.StepBackward();
    if (stepped && !FRange.InsideRange(tree.CurrentKey())) break;
    if (!stepped) break;
    if (CombinedFilterBitmap().BitSet(tree.CurrentRecordNumber())) return true;
  }
  if (!start.empty()) tree.SearchKey(start.data(), FKeySize, TVersoKeySearch::Exact);
  return false;
}

// Forward over the leaves without a step (and a page copy) per entry
// passed; only the entry found is positioned on. Keys are unique within an
// index, so the search lands on exactly that entry.
auto TCursorPosition::WalkToVisible(const std::vector<std::uint8_t>& Start, std::int32_t MaxPassed)
    -> TVisibleWalk {
  TVersoIndexTree& tree = *FIndexTree;
  std::vector<std::uint8_t> found;
  std::int32_t foundNumber = 0;
  std::int32_t passed = 0;
  bool current = true;
  bool tooLong = false;
  tree.WalkForward([&](const std::uint8_t* Key, std::int32_t Record) {
    if (current) {  // the entry the cursor stands on
      current = false;
      return true;
    }
    if (!FRange.InsideRange(Key)) return false;
    if (MaxPassed > 0 && ++passed > MaxPassed) {
      tooLong = true;
      return false;
    }
    if (!CombinedFilterBitmap().BitSet(Record)) return true;
    found.assign(Key, Key + FKeySize);
    foundNumber = Record;
    return false;
  });
  if (foundNumber != 0 && tree.SearchKey(found.data(), FKeySize, TVersoKeySearch::Exact) &&
      tree.CurrentRecordNumber() == foundNumber)
    return TVisibleWalk::Found;
  tree.SearchKey(Start.data(), FKeySize, TVersoKeySearch::Exact);
  return tooLong ? TVisibleWalk::TooLong : TVisibleWalk::NoneLeft;
}

// --- Index order over the key list -----------------------------------------------------------------

// The list holds exactly the visible entries of the index, in index order,
// so a move over it lands where a walk over the index would, without
// passing the entries in between.
bool TCursorPosition::UsesFilterKeys() const {
  return FIndexTree && FFilterKeyIndexPos != VersoNoIndexPos && FFilterKeyIndexPos == FIndexPos;
}

std::size_t TCursorPosition::FindFilterKey(const std::uint8_t* Key, bool& Found) const {
  auto place = std::lower_bound(FFilterKeys.begin(), FFilterKeys.end(), Key,
                                [this](const std::vector<std::uint8_t>& Entry, const std::uint8_t* K) {
                                  return CompareKeys(Entry.data(), K, FKeySize) < 0;
                                });
  Found = place != FFilterKeys.end() && CompareKeys(place->data(), Key, FKeySize) == 0;
  return static_cast<std::size_t>(place - FFilterKeys.begin());
}

// Onto the index entry of the list's entry at Place, counting on the way
// down. False (the position left undefined) when the index lacks it.
bool TCursorPosition::PositionOnFilterKey(std::size_t Place) {
  assert(Place < FFilterKeys.size() && "a place beyond the filtered records' key list");
  const std::vector<std::uint8_t>& entry = FFilterKeys[Place];
  TVersoIndexTree& tree = *FIndexTree;
  if (!tree.SearchKey(entry.data(), FKeySize, TVersoKeySearch::Exact) ||
      tree.CurrentRecordNumber() != GetInt32LE(entry.data() + FKeySize))
    return false;
  // The list holds only records the filters pass.
  assert((FFilterBitmapPending || FFilterBitmap->BitSet(tree.CurrentRecordNumber())) &&
         "the key list names a record the filters do not pass");
  FFilterKeyPos = static_cast<std::int32_t>(Place);
  return true;
}

// |N| visible entries on from the tree's entry (which need not be visible
// itself) in the direction of N. Stayed: none lies that way and the tree
// is where it was; Clamped: fewer than |N|, the last one reached. Unknown
// without a list or a current entry, or when the list and the index
// disagree: the caller walks the index instead.
auto TCursorPosition::MoveOnFilterKeys(std::int32_t N) -> TKeyListMove {
  EnsureFilterKeys();
  if (!UsesFilterKeys() || N == 0 || !FIndexTree->CurrentKey()) return TKeyListMove::Unknown;
  const std::vector<std::uint8_t> start(FIndexTree->CurrentKey(),
                                        FIndexTree->CurrentKey() + FKeySize);
  bool found = false;
  const auto place = static_cast<std::int64_t>(FindFilterKey(start.data(), found));
  const auto last = static_cast<std::int64_t>(FFilterKeys.size()) - 1;
  const std::int64_t first = N > 0 ? (found ? place + 1 : place) : place - 1;
  if (first < 0 || first > last) return TKeyListMove::Stayed;
  const std::int64_t wanted = first + (N > 0 ? N - 1 : N + 1);
  const std::int64_t target = std::clamp<std::int64_t>(wanted, 0, last);
  if (!PositionOnFilterKey(static_cast<std::size_t>(target))) {
    FIndexTree->SearchKey(start.data(), FKeySize, TVersoKeySearch::Exact);
    return TKeyListMove::Unknown;
  }
  return target == wanted ? TKeyListMove::Moved : TKeyListMove::Clamped;
}

// The visible entries up to and including the tree's entry; -1 when the
// list cannot tell.
std::int32_t TCursorPosition::FilterKeysUpToCurrent() const {
  if (!UsesFilterKeys() || !FIndexTree->CurrentKey() ||
      FIndexTree->SequenceNumber() != FSequenceNumber)
    return -1;
  bool found = false;
  const std::size_t place = FindFilterKey(FIndexTree->CurrentKey(), found);
  return static_cast<std::int32_t>(place + (found ? 1 : 0));
}
