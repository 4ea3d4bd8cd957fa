// One filter of a cursor: a prepared boolean expression over the table's
// fields, or a callback, and the bitmap of the record slots that pass it.
// The cursor combines the bitmaps of its active filters (and its range)
// into the one bitmap that navigation and counting use.
//
// An expression's bitmap is built condition by condition: conditions that
// an index serves take their records from key ranges without reading a
// record; the others read only the records that the conditions before them
// in an AND chain left (the optimiser puts the cheapest first).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "datasets/base/HandleObjects.h"
#include "datasets/expr/ExprToken.h"
#include "tablestore/SessionManager.h"

class TVersoCursor;
class TVersoSparseBitmap;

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
  bool VerifyRecord(std::int32_t RecordToVerify) const;
  // One record written or deleted by this cursor.
  void UpdateRecord(std::int32_t RecordToUpdate, const std::uint8_t* RecordBuffer);
  void DeleteRecord(std::int32_t RecordDeleted);
  // Sizes the bitmap to the table's record slots (new slots clear).
  void Resize(std::int32_t BitCount);

private:
  std::unique_ptr<TVersoSparseBitmap> NewBitmap() const;
  std::unique_ptr<TVersoSparseBitmap> BuildTokenBitmap(TVersoExprToken* Token,
                                                       const TVersoSparseBitmap* Restriction,
                                                       int Depth);
  std::unique_ptr<TVersoSparseBitmap> ConstantBitmap(TVersoExprToken* Token,
                                                     const TVersoSparseBitmap* Restriction);
  std::unique_ptr<TVersoSparseBitmap> ScanBitmap(TVersoExprToken* Token,
                                                 const TVersoSparseBitmap* Restriction);
};
