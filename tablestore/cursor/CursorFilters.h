// The cursor's filters: the filters it holds (in list order; the handle
// table owns them), the combined bitmap of the records that pass them and
// the range, the count of filtered records, and the sorted list of the
// filtered records' keys that navigation uses while they are few. The
// planning of a filter over the indexes (CursorFilterOptimizer.cpp) and the
// table as the expression functions see it (CursorTextSearch.cpp) belong
// here too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tablestore/cursor/CursorActiveIndex.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprToken.h"

class TVersoSparseBitmap;
class TVersoFilter;
class TVersoExprToken;
class TVersoRecordPredicate;
struct TVersoIndexSegment;

class TCursorFilters : public TCursorActiveIndex {
public:
  TCursorFilters(TVersoCursor& Self, TVersoDatabaseManager* Owner);
  ~TCursorFilters() override;

  // --- State ---------------------------------------------------------------------------------
  bool FiltersInEffect() const { return FFiltersInEffect; }
  std::int32_t FilteredRecordCount() const { return FFilteredRecordCount; }

  // --- Filters (CursorFilters.cpp) -----------------------------------------------------------
  // Adds an inactive filter from expression text, from a prepared tree
  // (NextToken; owned when FreeTokens) or a callback; 9482 past 64 filters,
  // 10051 for a bad expression or nothing to filter by.
  void AddFilter(const std::string& FilterExpr, TVersoExprToken* NextToken, bool FreeTokens,
                 const TVersoFilterEvent& FilterHandler, bool UseExisting, bool CalculateCosts,
                 bool CaseInsensitive, bool NoPartialMatch, std::int32_t& FilterHandle);
  TVersoFilter* FindFilter(std::int32_t FilterHandle) const;  // 10050 for none
  // Handle 0: every filter.
  void DropFilter(std::int32_t FilterHandle);
  void ActivateFilter(std::int32_t FilterHandle);
  void DeactivateFilter(std::int32_t FilterHandle);
  // Activates the filter and gives its parameters the values they take on
  // RecordBuffer; the filter's records are found again only when a value
  // changed, ForceReset is set, or the filter was not active (its records
  // did not follow the table meanwhile).
  void ResetFilter(std::int32_t FilterHandle, const std::uint8_t* RecordBuffer,
                   const TVersoFieldValueEvent& FieldEvaluationHandler, std::uint32_t LocaleID,
                   bool ForceReset);
  // Every filter forgets the records its conditions kept (the table
  // changed under them).
  void ResetActiveFilters();
  // The keys (in the active index) of the filtered records, sorted, when
  // they are few: at most FilterIndexThreshhold percent of the slots, index
  // order, no range. Each entry is the key followed by the record number.
  // A refresh only marks the list wanted: it is built when navigation
  // first needs more than a short walk over the index, so that a filter
  // added, counted and dropped reads none of its records.
  void BuildFilterKeys();
  const std::vector<std::vector<std::uint8_t>>& FilterKeys() {
    EnsureFilterKeys();
    return FFilterKeys;
  }
  std::uint8_t FilterKeyIndexPos() {
    EnsureFilterKeys();
    return FFilterKeyIndexPos;
  }
  // Records a scan reads before it lets the table's read lock go.
  static std::int32_t ScanPortionSize(std::int32_t Records, std::uint16_t MaxReadLockCount);
  TVersoOptimizeLevel GetFilterOptimizeLevel() const;
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  // Off, every record a filter reads goes through the tree walk: the
  // differential tests compare both ways of deciding.
  void SetRecordPredicatesEnabled(bool Value) { FUseRecordPredicates = Value; }
  const std::vector<TVersoFilter*>& Filters() const { return FFilters; }
  bool HasActiveFilters() const;
  bool HasActiveCallbackFilter() const;
  void SetFilterEventHandlers(const TVersoFilterEvent& FilterHandler);
  // Parses, verifies as boolean and mirrors "constant op field" (10051).
  TVersoExprToken* ParseFilterExpression(const std::string& Expression);
  void VerifyFilterExpression(TVersoExprToken* Tree);
  bool ResolveFilterField(TVersoExprToken& Token) const;
  static void NormalizeComparison(TVersoExprToken* Tree);
  // The field reader of filter expressions (physical fields).
  void GetFilterFieldValue(void* RecordBuffer, TVersoExprToken& FieldToken);
  // Rebuilds every active filter's bitmap from the table.
  void UpdateAllFilters();
  // Whether the record passes the expression (or callback); 8708 while
  // evaluating counts as not passing.
  bool EvaluateRecord(TVersoFilter& Filter, const std::uint8_t* RecordBuffer,
                      std::int32_t RecordNumber);
  // The bits of every record in use (from the indexes, without reading
  // records).
  void CollectLiveRecords(TVersoSparseBitmap& Bitmap);
  // Evaluates Token (or the filter's callback) on each record of
  // Restriction (nullptr: every slot) into Bitmap.
  void EvaluateRecordsIntoBitmap(TVersoSparseBitmap& Bitmap, TVersoFilter& Filter,
                                 TVersoExprToken* Token, const TVersoSparseBitmap* Restriction);
  // Token compiled to read the record bytes; empty when it is of a kind the
  // tree walk alone evaluates.
  std::optional<TVersoRecordPredicate> CompileRecordPredicate(const TVersoExprToken* Token) const;
  // A record read past the cache made to look as one read through it.
  void ShowAsReadThroughCache(std::int32_t Number, std::uint8_t* Record) const;
  // Hands each record 1 .. Last (only those of Wanted unless nullptr) to
  // Visit as a read through the cache would show it, reading the data file
  // in long runs without filling the cache. Finished, when given, ends the
  // scan early: it is asked before each run.
  void ScanRecordRuns(std::int32_t Last, const TVersoSparseBitmap* Wanted,
                      const std::function<void(std::int32_t, std::uint8_t*)>& Visit,
                      const std::function<bool()>& Finished = {});

  // --- One record against the range and filters ----------------------------------------------
  // The record is live and inside the range.
  bool RecordMatchesRangeAndFilters(std::int32_t RecordNum, const std::uint8_t* RecordBuffer);

  // The range and filter state after one record was written or deleted.
  void RefreshRangeAndFilterUpdate(std::int32_t RecordUpdated, const std::uint8_t* RecordBuffer,
                                   const std::uint8_t* OldRecordBuffer);
  void RefreshRangeAndFilterDelete(std::int32_t RecordDeleted, const std::uint8_t* RecordBuffer);

  // --- The table as the expression functions see it (CursorTextSearch.cpp) -------------------
  // Every field value the cursor hands to an expression names the cursor
  // as its source. TextSearch: every word of the search text that is not a
  // stop word occurs in the value (an empty search text always holds);
  // TextOccurs: how often they occur. Both split and compare words as the
  // table's full-text index does.
  std::string GetProperTableName() const override;
  bool TextSearch(std::uint16_t FieldNumber, const std::string& FieldName, std::int32_t FieldSize,
                  const std::uint8_t* FieldValue, std::int32_t SearchTextLength,
                  const char* SearchText) override;
  std::int32_t TextOccurs(std::uint16_t FieldNumber, const std::string& FieldName,
                          std::int32_t ValueLength, const std::uint8_t* FieldValue,
                          std::int32_t SearchTextLength, const char* SearchText) override;

  // --- Filter optimiser (CursorFilterOptimizer.cpp) ------------------------------------------
  TVersoOptimizeLevel GetExpressionOptimizeLevel(TVersoExprToken* NextToken, bool CalculateCosts);
  static TVersoOptimizeLevel EvaluateAndOptimizeLevels(TVersoOptimizeLevel LeftLevel,
                                                       TVersoOptimizeLevel RightLevel);
  static TVersoOptimizeLevel EvaluateOrOptimizeLevels(TVersoOptimizeLevel LeftLevel,
                                                      TVersoOptimizeLevel RightLevel);
  bool RewriteExpression(TVersoExprToken* NextToken, bool UseCosts);
  // The index position whose first key field is FieldNum (the smallest key,
  // then the lowest position) with the wanted case handling; -1 for none.
  std::int32_t IndexForField(std::uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex) const;
  // Estimated matching keys of "field op constant" through the token's
  // index; -1 when no index serves it.
  std::int32_t GetOptimizationCount(TVersoExprOperator Operator, const TVersoExprToken& FieldToken,
                                    const TVersoExprToken& ConstantToken,
                                    std::int32_t PartialLength, std::int32_t IndexPos);
  // The records of a condition that an index serves (the token's
  // OptimizeNumber); false when none does. Collected, when given, receives
  // how many records were set where one key range gave them all, else -1.
  bool BuildIndexBitmap(TVersoExprToken& Token, TVersoSparseBitmap& Bitmap,
                        std::int32_t* Collected = nullptr);
  // Where one key range of an index that keeps key statistics holds exactly
  // the records of the comparison Token: that range and its count, taken
  // from the key counts without visiting an entry. False otherwise.
  bool CountIndexCondition(TVersoExprToken& Token, TVersoIndexSegment& Segment, std::int32_t& Count);
  // Sets the records of a range that CountIndexCondition gave: their count.
  std::int32_t CollectIndexCondition(const TVersoIndexSegment& Segment, TVersoSparseBitmap& Bitmap);

protected:
  // FiltersInEffect: an active filter, or the cursor walks physical order.
  void UpdateFiltersInEffect();
  // The combined filter bitmap over the table's record slots and its count.
  void UpdateFilterBitmap();
  // Filter internals.
  void UpdateFilter(TVersoFilter& Filter);
  void RefreshRangeBitmap();
  void RefreshFilterState(bool BuildBitmaps, TVersoFilter* Only,
                          const std::vector<TVersoFilter*>& Dependents);
  std::vector<TVersoFilter*> DependentFilters(const TVersoFilter& Changed) const;
  void RefreshKeepingFilterBitmaps();
  void UpdateFilterKey(std::int32_t RecordNum, const std::uint8_t* NewRecord,
                       const std::uint8_t* OldRecord);
  void DeleteFilterKey(std::int32_t RecordNum, const std::uint8_t* Record);
  std::vector<std::uint8_t> FilterKeyEntry(std::int32_t RecordNum, const std::uint8_t* Record);
  // The key list's entry at Place stands in index order between its
  // neighbours (checked where asserts are on).
  bool FilterKeyInOrder(std::size_t Place) const;
  void ReleaseScanLock();
  void DeferFilterKeys();
  void EnsureFilterKeys();
  // FFilterBitmap, collected first where it is pending (a cache filled on
  // first read, so const readers may call it).
  TVersoSparseBitmap& CombinedFilterBitmap() const;
  // The active filter whose records are counted but not collected, when it
  // is the only active one and no range narrows it; else nullptr.
  TVersoFilter* OnlyCountedFilter() const;
  // Whether the record passes the active filters.
  bool PassesActiveFilters(std::int32_t RecordNum, const std::uint8_t* RecordBuffer);

  // The filters' own state.
  std::int32_t FFilteredRecordCount = 0;
  std::int32_t FFilterKeyPos = 0;
  bool FFiltersInEffect = false;

  std::unique_ptr<TVersoSparseBitmap> FFilterBitmap;
  // The one active filter has counted its records from an index range but
  // not collected them: FFilterBitmap is taken from it when first read.
  mutable bool FFilterBitmapPending = false;
  // Raised whenever the combined bitmap is rebuilt.
  std::uint64_t FFilterBitmapGeneration = 0;
  // Filters in list order (the handle table owns them).
  std::vector<TVersoFilter*> FFilters;
  double FFilterExecutionTime = 0;
  bool FUseRecordPredicates = true;
  // Set while a refresh after this cursor's own write keeps the filters'
  // bitmaps (they were brought up to date record by record).
  bool FKeepFilterBitmaps = false;
  std::unique_ptr<TVersoSparseBitmap> FRangeBitmap;
  std::vector<std::vector<std::uint8_t>> FFilterKeys;
  std::uint8_t FFilterKeyIndexPos = VersoNoIndexPos;
  // The list is wanted but not built; the first step after the refresh
  // that marked it has been walked over the index.
  bool FFilterKeysWanted = false;
  bool FFilterKeysStepWalked = false;
  std::unique_ptr<TVersoHandleObjects> FFilterHandles;
};
