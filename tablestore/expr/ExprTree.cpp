// Tree routines; see ExprTree.h.
#include "tablestore/expr/ExprTree.h"

#include <utility>
#include <vector>

#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/expr/EngineManagerBase.h"

// Copies, frees, searches, rewrites and measures expression trees. A copy is built node by node
// inside one arena, either that of a given node or a new one that FreeExpression later frees
// through its root. Rewrites only redirect links and operators, so the nodes stay with their
// arena. The recursive copy and field search carry a depth and report a node beyond MaxExprDepth
// here, with its line and column; the search for the last source node just stops at that depth,
// and ExpressionDepth uses its own stack and a limit from the caller.
void RaiseNestingError(const TVersoExprToken* At) {
  GetEngineManager().RaiseError(VERSO_INVALIDFILTER, {}, {}, {}, {}, {}, {},
                                std::string(NestingErrorMessage) + " in filter expression", {}, {},
                                At ? At->Line() : 0, At ? At->Column() : 0);
}

namespace {

// Each new node joins the arena of SameTreeAs, so the setters below have no tree to adopt. A child
// reached through two links is copied once for each.
TVersoExprToken* CopyNode(const TVersoExprToken* Source, TVersoExprToken* SameTreeAs, int Depth) {
  if (!Source) return nullptr;
  if (Depth > MaxExprDepth) RaiseNestingError(Source);
  TVersoExprToken* copy = TVersoExprToken::Create(SameTreeAs);
  copy->CopyFields(*Source);
  auto child = [&](const TVersoExprToken* c) {
    TVersoExprToken* result = CopyNode(c, copy, Depth + 1);
    // The copied child points up to the new parent. The topmost copy gets no upper link here, so
    // its caller has to set one.
    if (result) result->SetUpperExpToken(copy);
    return result;
  };
  copy->SetLeftExpToken(child(Source->LeftExpToken()));
  copy->SetRightExpToken(child(Source->RightExpToken()));
  copy->SetParamExpToken(child(Source->ParamExpToken()));
  // Null arguments are added as null entries, which keeps every later argument at its position.
  for (const TVersoExprToken* argument : Source->ArgumentExpTokens())
    copy->AddArgumentExpToken(child(argument));
  return copy;
}

// The node type decides which links are followed: left and right for operators, the argument list
// for functions and the LIKE family. The search ends at the first column found.
bool ContainsField(const TVersoExprToken* Token, int Depth) {
  if (!Token) return false;
  if (Depth > MaxExprDepth) RaiseNestingError(Token);
  switch (Token->TokenType()) {
    case etFIELD:
      return true;
    case etUNARY:
    case etBINARY:
    case etCOMPARE:
      return ContainsField(Token->LeftExpToken(), Depth + 1) ||
             ContainsField(Token->RightExpToken(), Depth + 1);
    case etEXTBINARY:
    case etFUNC:
      for (const TVersoExprToken* argument : Token->ArgumentExpTokens())
        if (ContainsField(argument, Depth + 1)) return true;
      return false;
    default:
      return false;
  }
}

const TVersoExprToken* LastSource(const TVersoExprToken* Token, int Depth) {
  if (!Token) return nullptr;
  // Too deep a node is returned as the answer instead of raising an error.
  if (Depth > MaxExprDepth) return Token;
  switch (Token->TokenType()) {
    case etUNARY: {
      const TVersoExprToken* operand = LastSource(Token->LeftExpToken(), Depth + 1);
      return operand ? operand : Token;
    }
    case etBINARY:
    case etCOMPARE: {
      const TVersoExprToken* left = LastSource(Token->LeftExpToken(), Depth + 1);
      const TVersoExprToken* right = LastSource(Token->RightExpToken(), Depth + 1);
      if (!left) return right ? right : Token;
      if (!right) return left;
      bool rightLater = right->Line() > left->Line() ||
                        (right->Line() == left->Line() && right->Column() > left->Column());
      return rightLater ? right : left;
    }
    // Functions and extended operators stand for themselves; their arguments are not looked at.
    default:
      return Token;
  }
}

// Replaces Old by New in whichever link of Parent pointed at it.
void ReplaceChild(TVersoExprToken* Parent, TVersoExprToken* Old, TVersoExprToken* New) {
  if (!Parent) return;
  if (Parent->LeftExpToken() == Old) {
    Parent->SetLeftExpToken(New);
    return;
  }
  if (Parent->RightExpToken() == Old) {
    Parent->SetRightExpToken(New);
    return;
  }
  for (std::int32_t i = 0; i < Parent->ArgumentCount(); ++i)
    if (Parent->GetArgumentExpToken(i) == Old) {
      Parent->SetArgumentExpToken(i, New);
      return;
    }
}

}  // namespace

TVersoExprToken* CopyExpression(const TVersoExprToken* Token, TVersoExprToken* IntoTreeOf) {
  if (!Token) return nullptr;
  // If this copy fails half-way, the nodes already made stay in the target's arena and are freed
  // with it.
  if (IntoTreeOf) return CopyNode(Token, IntoTreeOf, 1);
  // A tree of its own: the first node is the root, and the whole copy is
  // freed again when it fails half-way.
  TVersoExprToken* root = TVersoExprToken::Create();
  const TScopeFail freeCopy([&root] { FreeExpression(root); }, "CopyExpression");
  root->CopyFields(*Token);
  auto child = [&](const TVersoExprToken* c) {
    // The root counts as level 1, so its children start at 2 and both ways of copying allow the
    // same depth.
    TVersoExprToken* result = CopyNode(c, root, 2);
    if (result) result->SetUpperExpToken(root);
    return result;
  };
  root->SetLeftExpToken(child(Token->LeftExpToken()));
  root->SetRightExpToken(child(Token->RightExpToken()));
  root->SetParamExpToken(child(Token->ParamExpToken()));
  for (const TVersoExprToken* argument : Token->ArgumentExpTokens())
    root->AddArgumentExpToken(child(argument));
  return root;
}

void FreeExpression(TVersoExprToken*& Token) {
  TVersoExprToken* token = Token;
  // The caller's variable is cleared even when the node is no root, so a second call with it does
  // nothing. Other pointers into a freed tree dangle.
  Token = nullptr;
  if (!token) return;
  TVersoExprTree* tree = token->Tree();
  if (tree->Root() == token) delete tree;
}

bool ContainsFieldToken(const TVersoExprToken* Token) { return ContainsField(Token, 1); }

void SwapOperands(TVersoExprToken* Token) {
  TVersoExprToken* left = Token->LeftExpToken();
  Token->SetLeftExpToken(Token->RightExpToken());
  Token->SetRightExpToken(left);
}

// Turns the operator into the one that holds with the operands exchanged. Equality and inequality
// read the same both ways and stay unchanged.
void MirrorComparisonOperator(TVersoExprToken* Token) {
  switch (Token->TokenOperator()) {
    case eoLT:
      Token->SetTokenOperator(eoGT);
      break;
    case eoGT:
      Token->SetTokenOperator(eoLT);
      break;
    case eoLE:
      Token->SetTokenOperator(eoGE);
      break;
    case eoGE:
      Token->SetTokenOperator(eoLE);
      break;
    default:
      break;
  }
}

// Both steps together keep the meaning: 5 < Price becomes Price > 5. Either one alone would change
// the result.
void ReverseComparison(TVersoExprToken* Token) {
  MirrorComparisonOperator(Token);
  SwapOperands(Token);
}

void SwapTokens(TVersoExprToken* A, TVersoExprToken* B) {
  if (!A || !B || A == B) return;
  TVersoExprToken* parentA = A->UpperExpToken();
  TVersoExprToken* parentB = B->UpperExpToken();
  ReplaceChild(parentA, A, B);
  ReplaceChild(parentB, B, A);
  A->SetUpperExpToken(parentB);
  B->SetUpperExpToken(parentA);
}

// The name matches in any case, so "sum" gives eoSUM. eoNOTDEFINED tells the caller that the name
// is no aggregate.
TVersoExprOperator AggregateOperatorOfName(const std::string& Name) {
  static const std::pair<const char*, TVersoExprOperator> names[] = {
      {"SUM", eoSUM}, {"RUNSUM", eoRUNSUM}, {"AVG", eoAVG},     {"STDDEV", eoSTDDEV},
      {"MIN", eoMIN}, {"MAX", eoMAX},       {"COUNT", eoCOUNT}, {"LIST", eoLIST}};
  for (const auto& [text, op] : names)
    if (SameText(Name, text)) return op;
  return eoNOTDEFINED;
}

const TVersoExprToken* LastSourceToken(const TVersoExprToken* Token) {
  return LastSource(Token, 1);
}

// With % as wildcard, "ab%%" and "%" pass, while "a%b", "ab" and an empty text fail.
bool HasOnlyTrailingWildcards(const char* Text, char Wildcard, char Escape) {
  if (!Text || !*Text) return false;
  bool seenWildcard = false;
  for (const char* p = Text; *p; ++p) {
    // An escape character at the very end has nothing to escape and counts as a literal. An Escape
    // of 0 turns escaping off.
    bool escaped = Escape != 0 && *p == Escape && p[1] != 0;
    if (escaped) ++p;
    if (!escaped && *p == Wildcard) {
      seenWildcard = true;
      continue;
    }
    // A literal after a wildcard: the wildcards are not one run at the end.
    if (seenWildcard) return false;
  }
  return seenWildcard;
}

// Returns 0 for no tree and 1 for a single node. DeepestToken is filled only when the limit is
// exceeded and is null otherwise.
int ExpressionDepth(const TVersoExprToken* Token, int Limit, const TVersoExprToken** DeepestToken) {
  if (DeepestToken) *DeepestToken = nullptr;
  if (!Token) return 0;
  // The explicit stack lets the depth of any tree be measured without exhausting the call stack.
  std::vector<std::pair<const TVersoExprToken*, int>> pending{{Token, 1}};
  int deepest = 0;
  while (!pending.empty()) {
    const TVersoExprToken* node = pending.back().first;
    int depth = pending.back().second;
    pending.pop_back();
    if (depth > deepest) deepest = depth;
    // The walk ends at the first node beyond the limit, so with a limit of 100 a far deeper tree
    // still returns 101.
    if (depth > Limit) {
      if (DeepestToken) *DeepestToken = node;
      return depth;
    }
    auto push = [&](const TVersoExprToken* child) {
      if (child) pending.emplace_back(child, depth + 1);
    };
    push(node->LeftExpToken());
    push(node->RightExpToken());
    push(node->ParamExpToken());
    for (const TVersoExprToken* argument : node->ArgumentExpTokens()) push(argument);
  }
  return deepest;
}
