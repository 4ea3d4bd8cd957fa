// What the parts of the evaluator share: the evaluation context passed down
// the tree and small helpers on result nodes. Used only inside the
// expression library.
#pragma once

#include <cstdint>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprTree.h"

struct TVersoEvalContext {
  void* RecordBuffer;
  TVersoLocaleID LocaleID;
  const TVersoFieldValueEvent& ReadField;
};

// Transforming booleans puts a level below a rewritten node.
inline constexpr int MaxEvalDepth = MaxExprDepth + 16;

void EvaluateToken(TVersoExprToken* Token, const TVersoEvalContext& Context, int Depth);
void EvaluateFunctionToken(TVersoExprToken& Token, const TVersoEvalContext& Context, int Depth);
void EvaluateCustomFunction(TVersoExprToken& Token, const TVersoEvalContext& Context, int Depth);

inline std::uint16_t TokenWord(const TVersoExprToken& Token) { return GetWordLE(Token.Value()); }
inline const char* TokenChars(const TVersoExprToken& Token) {
  return reinterpret_cast<const char*>(Token.Value());
}

inline void SetBooleanResult(TVersoExprToken& Result, bool Value) {
  Result.SetIsNull(false);
  PutWordLE(Result.Value(), Value ? 1 : 0);
}

// NULL with a zero-filled value.
inline void SetNullResult(TVersoExprToken& Result) {
  Result.SetIsNull(true);
  Result.ClearValue();
}

// Raises the filter error for a computed value beyond MaxExprValueSize.
[[noreturn]] void RaiseValueTooLarge(const TVersoExprToken& Token);
