// Readies a verified filter for a table, so that the storage core's
// optimiser can answer parts of it from indexes and each record costs less:
// subtrees that read no field are folded into constants of their type; a
// text compared with a constant turns into the compare form that carries
// the filter's case and partial-match options; a LIKE pattern that only
// tests how a text begins turns into a prefix comparison.
#pragma once

#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprToken.h"

// A new tree of its own (freed with FreeExpression) that shares nothing
// with the source; nullptr for a null or tuple node. Folding evaluates
// field-free parts of the source tree in place.
//
// A constant compared with a value (comparisons, IN, BETWEEN) takes that
// value's type. Where the type cannot hold it exactly (1.5 or 100000
// against a small integer), the comparison is rewritten so that it still
// selects exactly the rows the source selects: "< 1.5" becomes "<= 1",
// "= 1.5" a comparison no value passes, "<> 1.5" TRUE = TRUE, an IN item
// that cannot match is left out. A float against an amount (BCD) stands for
// the decimal it converts to, so "Betrag = 0.1" finds 0.1.
TVersoExprToken* PrepareFilterExpression(TVersoExprToken* Token, TVersoLocaleID LocaleID,
                                         bool CaseInsensitive,
                                         const TVersoFieldValueEvent& ReadField,
                                         bool NoPartialCompare);

// A new constant holding the value of Expression. A value of another type
// than Reference's (texts excepted) is converted to Reference's type,
// saturating, with the invalid-value flag set when it had to. The constant
// joins IntoTreeOf's tree, or is a tree of its own.
TVersoExprToken* FoldConstantToken(const TVersoExprToken* Reference, TVersoExprToken* Expression,
                                   void* RecordBuffer, TVersoLocaleID LocaleID,
                                   const TVersoFieldValueEvent& ReadField,
                                   TVersoExprToken* IntoTreeOf = nullptr);
