// One filter of a cursor: a prepared boolean expression over the table's
// fields, or a callback, and the bitmap of the record slots that pass it.
// The cursor combines the bitmaps of its active filters (and its range)
// into the one bitmap that navigation and counting use.
//
// An expression's bitmap is built condition by condition: conditions that
// an index serves take their records from key ranges without reading a
// record; the others read only the records that the conditions before them
// in an AND chain left (the optimiser puts the cheapest first).
//
// A filter that is one comparison decided wholly by one key range of an
// index with key statistics is counted from the key counts of that range;
// its bitmap is collected from the range only when something reads it (a
// walk, a record check, a write that it follows), so that adding, counting
// and dropping such a filter reads no index entry one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/HandleObjects.h"
#include "tablestore/cursor/KeyRanges.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprToken.h"
#include "tablestore/sessions/SessionManager.h"

class TVersoCursor;
class TVersoSparseBitmap;
struct TVersoFieldDefinition;

// Types a filter's field token from the field of its name (trimmed, any
// letter case) among Fields; false when no field has that name.
bool ResolveFilterFieldIn(const std::vector<TVersoFieldDefinition>& Fields,
                          TVersoExprToken& Token);

class TVersoFilter : public TVersoHandleObject {
public:
  // Tokens: the prepared tree (nullptr for a callback filter), freed with
  // the filter when FreeTokens.
  TVersoFilter(TVersoCursor& Owner, std::string Expression, TVersoExprToken* Tokens,
               bool FreeTokens, bool UseExisting, bool CalculateCosts,
               TVersoFilterEvent FilterHandler);
  ~TVersoFilter() override;
  TVersoFilter(const TVersoFilter&) = delete;
  TVersoFilter& operator=(const TVersoFilter&) = delete;

  TVersoCursor& Cursor;
  bool FreeFilterTokens;
  std::string FilterExpr;
  TVersoExprToken* FilterTokens;
  TVersoFilterEvent OnFilter;
  std::unique_ptr<TVersoSparseBitmap> FilterBitmap;
  bool IsActive = false;
  bool IsCallbackFilter;
  TVersoOptimizeLevel OptimizeLevel = olNone;
  bool UseExistingBitmaps;
  std::int32_t RemoteID = 0;
  bool Rewritten = false;
  bool Costs;

  // Level of the tree, the AND chains reordered, and the level again when
  // they were.
  void SetOptimizeLevel();
  void Activate() { IsActive = true; }
  void Deactivate() { IsActive = false; }
  // Builds the bitmap (sized as the cursor's filter bitmap) from the table;
  // only the records of Restriction are candidates when given.
  void Update(const TVersoSparseBitmap* Restriction);
  // True while the filter's records are counted (KnownBitsSet) but
  // FilterBitmap does not hold them yet.
  bool BitmapPending() const { return FPending; }
  // Collects the counted records into FilterBitmap; every reader of
  // FilterBitmap calls it first.
  void EnsureBitmap();
  bool VerifyRecord(std::int32_t RecordToVerify);
  // One record written or deleted by this cursor.
  void UpdateRecord(std::int32_t RecordToUpdate, const std::uint8_t* RecordBuffer);
  void DeleteRecord(std::int32_t RecordDeleted);
  // Sizes the bitmap to the table's record slots (new slots clear).
  void Resize(std::int32_t BitCount);
  // The bits set in FilterBitmap where its build counted them, else -1.
  std::int32_t KnownBitsSet() const { return FKeptSlots != 0 ? FKeptBitsSet : -1; }
  // Conditions keep the records they selected on their tokens, so that a
  // rebuild (another index, the filter activated again, one parameter
  // changed) reads only what changed. Reset drops them all: the table
  // changed and the next build reads it afresh.
  void Reset();
  // After a write of the cursor's own that UpdateRecord or DeleteRecord
  // follows: the conditions' records are out of date, the filter's own
  // records stay.
  void DropConditionRecords();
  // Every parameter constant takes the value its parameter expression
  // gives on RecordBuffer (fields read through FieldReader), converted to
  // the constant's type; a value that had to be cut to the type's range
  // marks the constant invalid. The conditions above a changed constant
  // (with ForceReset all) drop their records. True when anything changed.
  bool ResetFilterExpression(const std::uint8_t* RecordBuffer,
                             const TVersoFieldValueEvent& FieldReader, std::uint32_t LocaleID,
                             bool ForceReset);

private:
  std::unique_ptr<TVersoSparseBitmap> NewBitmap() const;
  std::unique_ptr<TVersoSparseBitmap> BuildTokenBitmap(TVersoExprToken* Token,
                                                       const TVersoSparseBitmap* Restriction,
                                                       int Depth);
  std::unique_ptr<TVersoSparseBitmap> ConstantBitmap(TVersoExprToken* Token,
                                                     const TVersoSparseBitmap* Restriction);
  std::unique_ptr<TVersoSparseBitmap> ScanBitmap(TVersoExprToken* Token,
                                                 const TVersoSparseBitmap* Restriction);
  // The token's kept records, or built by Build and kept.
  std::unique_ptr<TVersoSparseBitmap> CachedBitmap(
      TVersoExprToken& Token, const std::function<std::unique_ptr<TVersoSparseBitmap>()>& Build);
  struct TParameterReset {
    const std::uint8_t* RecordBuffer;
    const TVersoFieldValueEvent& FieldReader;
    std::uint32_t LocaleID;
    bool Force;
  };
  bool ResetTokens(TVersoExprToken* Token, const TParameterReset& Reset, int Depth);
  // Keeps the count of the kept records through a record that passed
  // (Was) and passes (Is) now.
  void FollowKeptCount(bool Was, bool Is);
  // A root condition that an index serves keeps its records in
  // FilterBitmap itself instead of a copy on its token: the slot count
  // they were taken at, 0 while nothing is kept (never built, restricted,
  // changed or reset since).
  std::int32_t FKeptSlots = 0;
  std::int32_t FKeptBitsSet = -1;
  // The key range whose records the filter holds while FPending.
  TVersoIndexSegment FPendingSegment;
  bool FPending = false;
  static bool ResetParameterToken(TVersoExprToken& Constant, const TParameterReset& Reset);
  static bool ConvertsExactly(const TVersoExprToken& Parameter, TVersoExprToken& Target,
                              std::uint32_t LocaleID);
};
