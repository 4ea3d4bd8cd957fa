// Searching by key and by field values, and ranges given by field values:
// Find and its variants build a key of the active index from a record
// buffer (or take one) and position on it; Locate finds the first record
// whose listed fields equal a record buffer's, through an index that
// starts with those fields when one fits, else through a temporary filter;
// SetRange turns record buffers into the begin and end keys of a range.
#include <algorithm>
#include <cstring>
#include <optional>

#include "tablestore/base/SparseBitmap.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/Filter.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/cursor/KeyRanges.h"
#include "tablestore/cursor/RecordPredicate.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/TableManager.h"

namespace {

constexpr int Backward = 2;
// Up to this many filtered records the first one in index order is found
// from the records themselves rather than by walking the index.
constexpr std::int32_t FirstByKeysLimit = 4096;
// Consecutive records read in one go by a locating walk in index order.
constexpr std::size_t MaxLocateRun = 256;

// The compared length of the first FieldCount key fields, and of
// PartialLength characters of the field after them.
std::int32_t PrefixLength(const std::vector<TVersoKeyPart>& Layout, std::int32_t FieldCount,
                          std::uint16_t PartialLength) {
  std::int32_t length = 0;
  const auto count = static_cast<std::int32_t>(Layout.size());
  for (std::int32_t i = 0; i < std::min(FieldCount, count); ++i) length += Layout[i].Size;
  if (PartialLength > 0 && FieldCount < count)
    length += std::min<std::int32_t>(PartialLength + 1, Layout[FieldCount].Size);
  return length;
}

}  // namespace

// --- Small services -----------------------------------------------------------------------------

bool TCursorPosition::IndexExists(const std::string& Name) const {
  if (!FTableManager) return false;
  const std::string wanted = TrimmedUpperCaseName(Name);
  for (std::int32_t pos = 0; pos <= IndexCount(); ++pos) {
    const TVersoIndexDefinition& definition = FTableManager->GetIndexDefinition(pos);
    if (definition.KeySize != 0 && TrimmedUpperCaseName(definition.IndexName) == wanted)
      return true;
  }
  return false;
}

int TCursorPosition::CompareRecordNumbers(std::int32_t A, std::int32_t B) {
  return A < B ? -1 : A > B ? 1 : 0;
}

void TCursorPosition::CopyCurrentRecord(std::uint8_t* NewRecordBuffer) const {
  if (NewRecordBuffer) std::memcpy(NewRecordBuffer, FCurrentRecord->Data(), FRecordSize);
}

std::int32_t TCursorPosition::BuildSearchKey(bool KeyProvided, const std::uint8_t* Buffer,
                                             std::int32_t FieldCount, std::uint16_t PartialLength,
                                             bool High, std::vector<std::uint8_t>& Key) {
  Key.assign(std::max<std::size_t>(FKeySize, 1), 0);
  if (KeyProvided)
    std::memcpy(Key.data(), Buffer, FKeySize);
  else
    GetKeyValues(Buffer, Key.data());
  const bool partial = (FieldCount >= 1 && FieldCount < FKeyFieldCount) || !FKeyUnique ||
                       (FieldCount == 0 && PartialLength > 0);
  if (!partial) return MatchLength();
  const std::vector<TVersoKeyPart> layout =
      KeyLayout(GetIndexDefinition(FIndexPos), FTableManager->Data().FieldDefinitions());
  const std::int32_t fields =
      FieldCount == 0 && PartialLength == 0 ? FKeyFieldCount : std::min<std::int32_t>(FieldCount, FKeyFieldCount);
  const std::int32_t length =
      std::min(PrefixLength(layout, fields, PartialLength), MatchLength());
  FRange.FillKey(Key.data(), length, High);
  return length;
}

// --- Find -------------------------------------------------------------------------------------------

// Positions on the key (nearest for a partial or soft search), moves off
// records the range and filters exclude, and checks the key again where
// that moved the cursor.
bool TCursorPosition::FindKey(std::vector<std::uint8_t>& Key, std::int32_t CompareLength,
                              bool Partial, bool IsSoftSeek) {
  const bool nearest = Partial || IsSoftSeek;
  bool found = SetToKey(Key.data(), CompareLength, nearest, false);
  if (FIsBOF && FIsEOF) return false;
  if (FIsEOF) {
    SetToEdge(true);
    VerifyCurrentRecord(Backward);
    if (!(FIsBOF && FIsEOF)) FIsEOF = false;
    return false;
  }
  VerifyCurrentRecord(0);
  if (FIsBOF && FIsEOF) return false;
  if (Partial || found) {
    std::vector<std::uint8_t> current(FKeySize, 0);
    GetKeyValues(FCurrentRecord->Data(), current.data());
    found = RecordCount() != 0 &&
            CompareKeys(current.data(), Key.data(), CompareLength) == 0;
  }
  return found;
}

bool TCursorPosition::Find(bool KeyProvided, const std::uint8_t* Buffer,
                           std::int32_t SearchFieldCount, bool IsSoftSeek,
                           std::uint16_t PartialLength, std::uint8_t* NewRecordBuffer) {
  if (!Buffer || IsPhysicalNavigation() || FKeySize == 0) return false;
  BeginReadAccess();
  const TScopeExit endRead([this] { EndReadAccess(); }, "TVersoCursor::Find");
  std::vector<std::uint8_t> key;
  const std::int32_t length =
      BuildSearchKey(KeyProvided, Buffer, SearchFieldCount, PartialLength, false, key);
  const bool partial = (SearchFieldCount >= 1 && SearchFieldCount < FKeyFieldCount) ||
                       !FKeyUnique || (SearchFieldCount == 0 && PartialLength > 0);
  const bool found = FindKey(key, length, partial, IsSoftSeek);
  CopyCurrentRecord(NewRecordBuffer);
  return found;
}

bool TCursorPosition::ExactFind(const std::uint8_t* Buffer, std::uint8_t* NewRecordBuffer) {
  if (!Buffer || !FIndexTree) return false;
  std::vector<std::uint8_t> key(FKeySize, 0);
  GetKeyValues(Buffer, key.data());
  const bool found = RetryIndexWalk(Self(), [&] { return FIndexTree->FindIndexKey(key.data()); });
  if (!found) return false;
  TakeTreePosition();
  RefreshCurrentRecord();
  CopyCurrentRecord(NewRecordBuffer);
  return true;
}

bool TCursorPosition::CompareFind(const std::uint8_t* Buffer, std::int32_t SearchFieldCount) {
  if (!Buffer || !FIndexTree) return false;
  std::vector<std::uint8_t> key;
  const bool partial = SearchFieldCount >= 1 && SearchFieldCount < FKeyFieldCount;
  const std::int32_t length = partial ? BuildSearchKey(false, Buffer, SearchFieldCount, 0, false, key)
                                      : BuildSearchKey(false, Buffer, 0, 0, false, key);
  bool result = SetToKey(key.data(), length, true, false);
  if (FIsEOF && !FIsBOF) {
    SetToEdge(true);
    FIsEOF = false;
  }
  if (FIsBOF && FIsEOF) return false;
  RefreshCurrentRecord();
  if (partial) {
    std::vector<std::uint8_t> current(FKeySize, 0);
    GetKeyValues(FCurrentRecord->Data(), current.data());
    result = RecordCount() != 0 && CompareKeys(current.data(), key.data(), length) <= 0;
  }
  return result;
}

// --- Index definitions --------------------------------------------------------------------------

bool TCursorPosition::CompareIndexDefinitions(const TVersoIndexDefinition& First,
                                              const TVersoIndexDefinition& Second,
                                              const std::vector<TVersoFieldDefinition>& Fields,
                                              bool PartialFieldsMatch, bool DescendingFieldsMatch) {
  bool anyText = false;
  for (std::size_t i = 0; i < VersoMaxKeyFields && First.KeyFields[i] != 0; ++i)
    for (const TVersoFieldDefinition& field : Fields)
      if (field.FieldNum == First.KeyFields[i] && field.DataType == vdtString) anyText = true;
  if (!PartialFieldsMatch && First.KeyFieldCount != Second.KeyFieldCount) return false;
  if (DescendingFieldsMatch && First.KeyDescending != Second.KeyDescending) return false;
  if (anyText && First.KeyCaseInsensitive != Second.KeyCaseInsensitive) return false;
  for (std::size_t i = 0; i < VersoMaxKeyFields && First.KeyFields[i] != 0; ++i) {
    if (First.KeyFields[i] != Second.KeyFields[i]) return false;
    if (DescendingFieldsMatch && First.KeyDescendingFields[i] != Second.KeyDescendingFields[i])
      return false;
  }
  return true;
}

bool TCursorPosition::IndexAvailableForFields(std::uint16_t NumberOfFields,
                                              const TVersoKeyFields& Fields, bool IsCaseInsensitive,
                                              bool MatchDescending, std::uint8_t& AvailableIndexPos) {
  if (!FTableManager || NumberOfFields == 0) return false;
  TVersoIndexDefinition wanted;
  const std::uint16_t count = std::min<std::uint16_t>(NumberOfFields, VersoMaxKeyFields);
  for (std::uint16_t i = 0; i < count; ++i) wanted.KeyFields[i] = Fields[i];
  wanted.KeyFieldCount = static_cast<std::uint8_t>(count);
  wanted.KeyCaseInsensitive = IsCaseInsensitive;
  const std::vector<TVersoFieldDefinition>& fields = FTableManager->Data().FieldDefinitions();
  for (std::int32_t pos = 0; pos <= IndexCount(); ++pos) {
    const TVersoIndexDefinition& definition = FTableManager->GetIndexDefinition(pos);
    if (definition.KeySize == 0) continue;
    if (CompareIndexDefinitions(wanted, definition, fields, true, MatchDescending)) {
      AvailableIndexPos = static_cast<std::uint8_t>(pos);
      return true;
    }
  }
  return false;
}

// --- Locate ---------------------------------------------------------------------------------------

bool TCursorPosition::Locate(std::uint16_t NumberOfFields, const TVersoKeyFields& Fields,
                             const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
                             std::uint16_t LastPartialLength, std::uint8_t* NewRecordBuffer) {
  if (!RecordBuffer || NumberOfFields == 0) return false;
  BeginReadAccess();
  const TScopeExit endRead([this] { EndReadAccess(); }, "TVersoCursor::Locate");
  std::uint8_t position = 0;
  const bool indexed =
      IndexAvailableForFields(NumberOfFields, Fields, IsCaseInsensitive, false, position) &&
      (!FRange.InEffect() || position == FIndexPos);
  const bool found =
      indexed ? LocateByIndex(position, NumberOfFields, RecordBuffer, LastPartialLength)
              : LocateByFilter(NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive,
                               LastPartialLength);
  if (found) CopyCurrentRecord(NewRecordBuffer);
  return found;
}

// Walks the entries of that index equal to the record's key over the
// listed fields and takes the first one the range and filters admit; the
// cursor then stands on it in its own order.
bool TCursorPosition::LocateByIndex(std::uint8_t Position, std::uint16_t NumberOfFields,
                                    const std::uint8_t* RecordBuffer,
                                    std::uint16_t LastPartialLength) {
  TVersoTableManager& table = *FTableManager;
  // A Locate by key runs for every punch looked up: its key goes to a
  // buffer the cursor keeps rather than a fresh one.
  const TVersoIndexDefinition& definition = table.GetIndexDefinition(Position);
  FLocateKey.assign(definition.KeySize, 0);
  BuildRecordKey(table, definition, FLocaleID, RecordBuffer, FLocateKey.data());
  if (LastPartialLength == 0 && CanLocateOnOwnTree(Position, NumberOfFields))
    return LocateOnOwnTree(FLocateKey.data());
  // The walk may run filter handlers that Locate on this cursor again.
  const std::vector<std::uint8_t> key = FLocateKey;
  const std::vector<TVersoFieldDefinition>& fields = table.Data().FieldDefinitions();
  const std::vector<TVersoKeyPart> layout = KeyLayout(definition, fields);
  const std::int32_t length =
      LastPartialLength > 0 ? PrefixLength(layout, NumberOfFields - 1, LastPartialLength)
                            : PrefixLength(layout, NumberOfFields, 0);
  TVersoKeyComparison comparison(definition, fields, FLocaleID, false);
  std::vector<std::uint8_t> record(FRecordSize);
  const std::int32_t number = RetryIndexWalk(Self(), [&]() -> std::int32_t {
    TVersoIndexTree tree(table.Index(), Position, this);
    tree.SetKeyComparison(&comparison);
    tree.SearchKey(key.data(), length, TVersoKeySearch::Nearest);
    if (!tree.CurrentKey()) return 0;
    if (comparison.Compare(tree.CurrentKey(), key.data(), length) < 0 && !tree.StepForward())
      return 0;
    do {
      if (comparison.Compare(tree.CurrentKey(), key.data(), length) != 0) return 0;
      const std::int32_t candidate = tree.CurrentRecordNumber();
      if (!ReadRecordInto(candidate, record.data())) RaiseError(VERSO_FILECORRUPT);
      if (RecordMatchesRangeAndFilters(candidate, record.data())) return candidate;
    } while (tree.StepForward());
    return 0;
  });
  if (number == 0) return false;
  return PositionOnRecord(number, record.data());
}

// The common Locate: every field of the cursor's own unique index (so the
// whole key, a unique index's match length), with neither a range nor a
// filter that could refuse the one record it names.
bool TCursorPosition::CanLocateOnOwnTree(std::uint8_t Position,
                                         std::uint16_t NumberOfFields) const {
  return Position == FIndexPos && Position != VersoTextIndexPos && FIndexTree &&
         !IsPhysicalNavigation() && FKeyUnique && NumberOfFields == FKeyFieldCount &&
         !FRange.InEffect() && !HasActiveFilters();
}

// The cursor's own tree searches, so the cursor stands on the entry found
// without a second search, and the record read becomes the current one
// without a second read. An exact search that misses leaves the tree
// where the cursor stands.
bool TCursorPosition::LocateOnOwnTree(const std::uint8_t* Key) {
  TVersoIndexTree& tree = *FIndexTree;
  const bool found = RetryIndexWalk(
      Self(), [&] { return tree.SearchKey(Key, MatchLength(), TVersoKeySearch::Exact); });
  if (!found) return false;
  const std::int32_t number = tree.CurrentRecordNumber();
  std::vector<std::uint8_t>& record = FLocateRecord;
  record.resize(FRecordSize);
  if (!ReadRecordInto(number, record.data())) RaiseError(VERSO_FILECORRUPT);
  if (!RecordMatchesRangeAndFilters(number, record.data())) {
    // A key left pointing at a deleted record: the tree goes back to the
    // cursor's record, and the search missed.
    RepositionCurrentRecord();
    return false;
  }
  TakeTreePosition();
  FIsBOF = false;
  FIsEOF = false;
  std::memcpy(FCurrentRecord->Data(), record.data(), FRecordSize);
  FCurrentRecord->SetNumber(number);
  Self().CalculateExpressionFields(FCurrentRecord->Data());
  return true;
}

// The tree of "field = constant" comparisons, joined by AND from the left;
// a string compares with the case flag and, for the last field, the
// partial length.
TVersoExprToken* TCursorPosition::LocateExpression(std::uint16_t NumberOfFields,
                                                   const TVersoKeyFields& Fields,
                                                   const std::uint8_t* RecordBuffer,
                                                   bool IsCaseInsensitive,
                                                   std::uint16_t LastPartialLength) {
  TVersoExprToken* top = nullptr;
  for (std::uint16_t i = 0; i < NumberOfFields; ++i) {
    const TVersoFieldDefinition* field = GetPhysicalFieldDefinitionByNumber(Fields[i]);
    if (!field) {
      if (top) FreeExpression(top);
      RaiseError(VERSO_OUTOFRANGE);
    }
    TVersoExprToken* comparison = TVersoExprToken::Create(top);
    TVersoExprToken* fieldToken = TVersoExprToken::Create(comparison);
    TVersoExprToken* constant = TVersoExprToken::Create(comparison);
    for (TVersoExprToken* side : {fieldToken, constant}) {
      side->SetFieldNumber(field->FieldNum);
      side->SetFieldName(field->FieldName);
      side->SetDataType(field->DataType);
      side->SetSubType(field->SubType);
      side->SetDataDecimals(static_cast<std::uint8_t>(field->Decimals));
    }
    fieldToken->SetTokenType(etFIELD);
    fieldToken->SetDataSize(field->DataSize);
    GetFilterFieldValue(const_cast<std::uint8_t*>(RecordBuffer), *constant);
    constant->SetTokenType(etCONST);
    const bool text = field->DataType == vdtString;
    comparison->SetTokenType(text ? etCOMPARE : etBINARY);
    comparison->SetTokenOperator(eoEQ);
    comparison->SetDataType(vdtBoolean);
    comparison->SetDataSize(2);
    comparison->SetCaseInsensitive(text && IsCaseInsensitive);
    if (text && i + 1 == NumberOfFields) comparison->SetPartialLength(LastPartialLength);
    comparison->SetLeftExpToken(fieldToken);
    comparison->SetRightExpToken(constant);
    fieldToken->SetUpperExpToken(comparison);
    constant->SetUpperExpToken(comparison);
    if (!top) {
      top = comparison;
      continue;
    }
    TVersoExprToken* both = TVersoExprToken::Create(top);
    both->SetTokenType(etBINARY);
    both->SetTokenOperator(eoAND);
    both->SetDataType(vdtBoolean);
    both->SetDataSize(2);
    both->SetLeftExpToken(top);
    both->SetRightExpToken(comparison);
    top->SetUpperExpToken(both);
    comparison->SetUpperExpToken(both);
    top = both;
  }
  top->Tree()->SetRoot(top);
  return top;
}

bool TCursorPosition::LocateByFilter(std::uint16_t NumberOfFields, const TVersoKeyFields& Fields,
                                     const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
                                     std::uint16_t LastPartialLength) {
  std::vector<std::uint8_t> bookmark(static_cast<std::size_t>(std::max(BookmarkSize(), 4)), 0);
  GetBookmark(bookmark.data());
  const bool wasBOF = FIsBOF;
  const bool wasEOF = FIsEOF;
  TVersoExprToken* tree =
      LocateExpression(NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive, LastPartialLength);
  const bool found = CanLocateByWalk() ? LocateByWalk(tree) : LocateThroughFilter(tree);
  if (!found) {
    if (wasBOF || wasEOF) {
      if (wasEOF && !wasBOF) SetToEnd(); else SetToBegin();
    } else {
      SetToBookmark(bookmark.data(), true, true);
    }
  }
  return found;
}

// Takes Condition over as a filter of its own, which reads every record.
bool TCursorPosition::LocateThroughFilter(TVersoExprToken* Condition) {
  std::int32_t handle = 0;
  AddFilter({}, Condition, true, {}, true, true, false, false, handle);
  const TScopeExit drop([this, handle] { DropFilter(handle); },
                        "TVersoCursor::LocateThroughFilter");
  ActivateFilter(handle);
  return FFilteredRecordCount != 0 && SetToFirstFiltered();
}

// The walk reads the file past this cursor's pending changes and the text
// index holds several entries per record: both go through the filter.
bool TCursorPosition::CanLocateByWalk() const {
  return !CachedUpdates && FIndexPos != VersoTextIndexPos && TotalRecordCount() > 0;
}

// Reads the records in the cursor's order and stops at the first one that
// passes Condition, the range and the active filters: a record found early
// costs only the records before it. Frees Condition.
bool TCursorPosition::LocateByWalk(TVersoExprToken* Condition) {
  std::int32_t number = 0;
  {
    const TScopeExit freeTree([&Condition] { FreeExpression(Condition); }, "TVersoCursor::LocateByWalk");
    number = FirstRecordPassing(*Condition);
  }
  if (number == 0) return false;
  std::vector<std::uint8_t> record(FRecordSize);
  if (!ReadRecordInto(number, record.data())) RaiseError(VERSO_FILECORRUPT);
  return PositionOnRecord(number, record.data());
}

std::int32_t TCursorPosition::FirstRecordPassing(TVersoExprToken& Condition) {
  const std::optional<TVersoRecordPredicate> compiled = CompileRecordPredicate(&Condition);
  const TVersoFieldValueEvent reader = [this](void* Record, TVersoExprToken& Field) {
    GetFilterFieldValue(Record, Field);
  };
  const bool filtered = HasActiveFilters();
  auto passes = [&](std::int32_t Number, std::uint8_t* Record) {
    if (GetRecordStatus(Record) == VersoRecordDeleted) return false;
    if (filtered && !CombinedFilterBitmap().BitSet(Number)) return false;
    if (compiled) return compiled->Holds(Record);
    try {
      EvaluateFunction(&Condition, Record, FLocaleID, reader);
    } catch (const EVersoEngineError& error) {
      // A record deleted under the walk does not pass; any other fault goes on.
      if (error.ErrorCode() == VERSO_KEYORRECDELETED) return false;
      throw;
    }
    return !Condition.IsNull() && GetWordLE(Condition.Value()) != 0;
  };
  if (IsPhysicalNavigation()) {
    std::int32_t found = 0;
    ScanRecordRuns(
        FTableManager->GetPhysicalRecordsUsed(),
        filtered ? &CombinedFilterBitmap() : nullptr,
        [&](std::int32_t Number, std::uint8_t* Record) {
          if (found == 0 && passes(Number, Record)) found = Number;
        },
        [&] { return found != 0; });
    return found;
  }
  return RetryIndexWalk(Self(), [&] { return FirstInIndexOrderPassing(passes); });
}

// The index is walked in batches of growing size; each batch's records are
// read in runs of consecutive numbers, which an index in the order of
// appending mostly gives.
std::int32_t TCursorPosition::FirstInIndexOrderPassing(const TRecordTest& Passes) {
  TVersoIndexTree tree(FTableManager->Index(), FIndexPos, this);
  tree.SetKeyComparison(FKeyComparison.get());
  const bool started = FRange.InEffect() ? FRange.SeekRangeEdge(tree, false) : tree.FindFirst();
  if (!started) return 0;
  std::vector<std::int32_t> batch;
  std::vector<std::uint8_t> resume;
  std::size_t batchSize = 64;
  bool skipFirst = false;
  for (bool more = true; more; batchSize = std::min<std::size_t>(batchSize * 2, 4096)) {
    batch.clear();
    more = false;
    tree.WalkForward([&](const std::uint8_t* Key, std::int32_t Record) {
      if (skipFirst) {
        skipFirst = false;
        return true;
      }
      if (!FRange.InsideRange(Key)) return false;
      batch.push_back(Record);
      if (batch.size() < batchSize) return true;
      resume.assign(Key, Key + FKeySize);
      more = true;
      return false;
    });
    const std::int32_t found = FirstOfBatchPassing(batch, Passes);
    if (found != 0) return found;
    if (more && !tree.SearchKey(resume.data(), FKeySize, TVersoKeySearch::Exact))
      RaiseError(VERSO_INDEXCORRUPT);
    skipFirst = true;
  }
  return 0;
}

std::int32_t TCursorPosition::FirstOfBatchPassing(const std::vector<std::int32_t>& Numbers,
                                                  const TRecordTest& Passes) {
  TVersoDataFile& file = *FTableManager->DataFile();
  const std::int32_t used = file.IOBlocksUsed();
  std::int32_t found = 0;
  const std::int32_t unit = file.IOBlockSize();
  auto visit = [&](std::int32_t RunFirst, std::int32_t RunCount, std::uint8_t* Data) {
    for (std::int32_t i = 0; i < RunCount && found == 0; ++i) {
      const std::int32_t number = RunFirst + i;
      std::uint8_t* record = Data + static_cast<std::ptrdiff_t>(i) * unit;
      ShowAsReadThroughCache(number, record);
      if (Passes(number, record)) found = number;
    }
  };
  for (std::size_t first = 0; first < Numbers.size() && found == 0;) {
    std::size_t last = first;
    while (last + 1 < Numbers.size() && Numbers[last + 1] == Numbers[last] + 1 &&
           last - first < MaxLocateRun)
      ++last;
    const std::int32_t number = Numbers[first];
    if (number < 1 || Numbers[last] > used) RaiseError(VERSO_INDEXCORRUPT);
    file.VisitRun(number, static_cast<std::int32_t>(last - first + 1), visit);
    first = last + 1;
  }
  return found;
}

// Onto the first record of the combined filter bitmap in the cursor's
// order.
bool TCursorPosition::SetToFirstFiltered() {
  if (IsPhysicalNavigation() || FFilteredRecordCount > FirstByKeysLimit) {
    if (!SetToEdge(false)) return false;
    VerifyCurrentRecord(0);
    return !(FIsBOF && FIsEOF) && RecordCount() != 0;
  }
  std::vector<std::uint8_t> record(FRecordSize);
  std::vector<std::uint8_t> key(FKeySize, 0);
  std::vector<std::uint8_t> best;
  std::int32_t bestNumber = 0;
  std::int32_t number = 0;
  while (CombinedFilterBitmap().NextBitSet(number)) {
    if (!ReadRecordInto(number, record.data())) RaiseError(VERSO_FILECORRUPT);
    if (!RecordMatchesRangeAndFilters(number, record.data())) continue;
    GetKeyValues(record.data(), key.data());
    if (bestNumber != 0 && CompareKeys(key.data(), best.data(), FKeySize) >= 0) continue;
    best = key;
    bestNumber = number;
  }
  if (bestNumber == 0 || !ReadRecordInto(bestNumber, record.data())) return false;
  return PositionOnRecord(bestNumber, record.data());
}

// The cursor onto one record known to be visible.
bool TCursorPosition::PositionOnRecord(std::int32_t Number, const std::uint8_t* Record) {
  if (IsPhysicalNavigation()) {
    FCurRecordNumber = Number;
  } else {
    std::vector<std::uint8_t> key(FKeySize, 0);
    GetKeyValues(Record, key.data());
    const bool found = RetryIndexWalk(Self(), [&] {
      return FIndexTree->SearchKey(key.data(), FKeySize, TVersoKeySearch::Exact);
    });
    if (!found) return false;
    TakeTreePosition();
  }
  FIsBOF = false;
  FIsEOF = false;
  RefreshCurrentRecord();
  return true;
}

// --- Ranges -----------------------------------------------------------------------------------------

void TCursorPosition::SetRange(bool KeysProvided, const std::uint8_t* BeginBuffer,
                               std::int32_t BeginFieldCount, const std::uint8_t* EndBuffer,
                               std::int32_t EndFieldCount) {
  if (IsPhysicalNavigation() || FKeySize == 0) return;
  std::vector<std::uint8_t> begin(FKeySize, 0);
  std::vector<std::uint8_t> end(FKeySize, 0);
  // A side without a buffer is open: the lowest or the highest key.
  if (BeginBuffer)
    BuildSearchKey(KeysProvided, BeginBuffer, BeginFieldCount, 0, false, begin);
  else
    SetLowestKey(begin.data());
  if (EndBuffer)
    BuildSearchKey(KeysProvided, EndBuffer, EndFieldCount, 0, true, end);
  else
    SetHighestKey(end.data());
  BeginReadAccess();
  const TScopeExit endRead([this] { EndReadAccess(); }, "TVersoCursor::SetRange");
  FRange.Set(begin.data(), end.data(), FKeySize);
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TCursorPosition::CancelRange() {
  BeginReadAccess();
  const TScopeExit endRead([this] { EndReadAccess(); }, "TVersoCursor::CancelRange");
  ResetRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}
