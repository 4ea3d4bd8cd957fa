// Small routines on expression trees used by the parser, the verifier, the
// filter preparation and the storage core's optimiser: deep copies, freeing,
// operand swaps and mirrors, field detection, aggregate names, the token at
// which an error is reported, and the wildcard test of filter constants.
#pragma once

#include <cstdint>
#include <string>

#include "tablestore/expr/ExprToken.h"

// Deepest tree that the language accepts: parsing, verifying, evaluating
// and copying refuse anything deeper with the filter error instead of
// running out of stack.
inline constexpr int MaxExprDepth = 512;
// Deepest nesting of parentheses and calls in a text.
inline constexpr int MaxExprNesting = 256;
// Largest value an expression may compute (REPEAT, REPLACE,
// concatenation); anything larger raises the filter error.
inline constexpr std::int64_t MaxExprValueSize = 64 * 1024 * 1024;
// The message of the nesting error (followed by " in " and the context).
inline constexpr const char* NestingErrorMessage = "Expression nested too deeply";

// Raises the filter error for a tree that is nested too deeply, at the
// node's position.
[[noreturn]] void RaiseNestingError(const TVersoExprToken* At);

// A deep copy of the tree below Token (nullptr for nullptr). Without
// IntoTreeOf the copy is a tree of its own, freed with FreeExpression; with
// it, the copy's nodes join that node's tree.
TVersoExprToken* CopyExpression(const TVersoExprToken* Token,
                                TVersoExprToken* IntoTreeOf = nullptr);

// Frees the tree when Token is its root and clears the variable. Any other
// node is only forgotten: it stays valid until its tree is freed.
void FreeExpression(TVersoExprToken*& Token);

// Whether the node is a column or one occurs below it through unary,
// binary, compare, extended-binary and function nodes.
bool ContainsFieldToken(const TVersoExprToken* Token);

void SwapOperands(TVersoExprToken* Token);
// < and > exchanged, <= and >= exchanged; every other operator unchanged.
void MirrorComparisonOperator(TVersoExprToken* Token);
// Mirror, then swap: constant < field becomes field > constant.
void ReverseComparison(TVersoExprToken* Token);
// Exchanges the places of two subtrees under their parents and their
// parent links.
void SwapTokens(TVersoExprToken* A, TVersoExprToken* B);

// eoSUM .. eoLIST for the aggregate names (ignoring case), else
// eoNOTDEFINED.
TVersoExprOperator AggregateOperatorOfName(const std::string& Name);

// The node at which an error about Token is reported: through unary nodes
// to their operand, through binary and compare nodes to whichever operand
// stands later in the text (the left one on a tie).
const TVersoExprToken* LastSourceToken(const TVersoExprToken* Token);

// Whether every wildcard of the text that is not escaped stands in one run
// at its end (at least one), or the text consists of wildcards only. An
// escape character makes the character after it literal, an escaped escape
// character included; Escape 0 means none.
bool HasOnlyTrailingWildcards(const char* Text, char Wildcard, char Escape);

// The depth of a tree (a leaf has depth 1), computed without recursion;
// stops counting at Limit + 1. DeepestToken receives the first node found
// below the limit, when the tree is deeper than Limit.
int ExpressionDepth(const TVersoExprToken* Token, int Limit,
                    const TVersoExprToken** DeepestToken = nullptr);
