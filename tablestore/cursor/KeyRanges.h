// Key ranges of one index: the layout of its keys (per key field the
// not-null byte and the key form, then a non-unique index's record ID), the
// lowest and highest values of each byte, and the stretches of entries that
// a comparison of the first key field with a constant selects.
//
// A stretch is bounded on each side by a key prefix that the entries reach
// inclusively or exclusively, or not at all. Working with exclusive bounds
// keeps "greater than 5" exact without computing the key after 5, and so
// without stepping through character maps or value ranges.
#pragma once

#include <cstdint>
#include <vector>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/expr/ExprToken.h"
#include "tablestore/format/BTree.h"

struct TVersoFieldDefinition;
struct TVersoIndexDefinition;
class TVersoExprToken;

// One key field's bytes in a key.
struct TVersoKeyPart {
  std::int32_t Offset = 0;  // of the not-null byte
  std::int32_t Size = 0;    // the not-null byte included
  bool Text = false;
  bool Descending = false;
  std::uint16_t FieldNum = 0;
};

std::vector<TVersoKeyPart> KeyLayout(const TVersoIndexDefinition& Definition,
                                     const std::vector<TVersoFieldDefinition>& Fields);

// The lowest / highest byte at each position from Length on; HighestText
// is the highest character of the table's character map (255 without a
// locale). Text bytes take 0 as their lowest: a text ends at its first
// zero, and the empty text sorts first.
void FillKeyBytes(const std::vector<TVersoKeyPart>& Layout, std::uint8_t* Key,
                  std::int32_t KeySize, std::int32_t Length, bool High, std::uint8_t HighestText);

enum class TVersoBoundKind : std::uint8_t { Open, Inclusive, Exclusive };

struct TVersoIndexBound {
  TVersoBoundKind Kind = TVersoBoundKind::Open;
  std::vector<std::uint8_t> Key;
  std::int32_t Length = 0;  // the prefix that is compared
};

// Entries of index Position from Low to High in index order.
struct TVersoIndexSegment {
  std::int32_t Position = 0;
  TVersoIndexBound Low;
  TVersoIndexBound High;
};

// The stretches of the index whose first key field is the compared field
// that "field Operator constant" selects under the evaluator's null rules
// (two nulls are equal, a null and a value are not; texts order with a
// null as the empty text). Value is the constant's key part (the not-null
// byte and the key form), ValueLength its compared length (shorter for a
// prefix). Appends to Segments.
void ComparisonSegments(TVersoExprOperator Operator, const TVersoKeyPart& Part,
                        std::int32_t Position, std::int32_t KeySize,
                        const std::vector<std::uint8_t>& Value, std::int32_t ValueLength,
                        bool NullConstant, std::vector<TVersoIndexSegment>& Segments);

// Runs an index walk again while the table changes under it (the walk
// throws EVersoIndexRestart); a table that keeps changing that often is
// reported damaged (8965) through Owner.RaiseError.
template <typename TOwner, typename TStep>
auto RetryIndexWalk(const TOwner& Owner, TStep Step) -> decltype(Step()) {
  constexpr int MaxWalkRestarts = 8;
  for (int attempt = 1;; ++attempt) {
    try {
      return Step();
    } catch (const EVersoIndexRestart&) {
      if (attempt >= MaxWalkRestarts) Owner.RaiseError(VERSO_INDEXCORRUPT);
    }
  }
}
