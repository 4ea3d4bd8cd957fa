// Parsing, verifying and preparing a remote cursor's filter.
#include "tablestore/remote/RemoteFilterExpression.h"

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/Filter.h"
#include "tablestore/expr/EngineManagerBase.h"
#include "tablestore/expr/ExprParser.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/expr/ExprVerifier.h"
#include "tablestore/expr/FilterPreparation.h"
#include "tablestore/remote/ExprPacking.h"

namespace {

constexpr std::uint16_t FilterErrorCode = 10051;
const char* const FilterContext = "filter expression";

TVersoExprToken* Parse(const std::string& Text, const TVersoRemoteFilterTable& Table) {
  TVersoExprParser parser;
  parser.SetErrorCode(FilterErrorCode);
  parser.SetErrorDBName(Table.DatabaseName);
  parser.SetErrorTableName(Table.TableName);
  parser.SetErrorContext(FilterContext);
  parser.SetExpression(Text, 1, 1);
  parser.NextToken();
  return parser.ParseExpression1(pmAllowExtPredicates);
}

void Verify(TVersoExprToken* Tree, const TVersoRemoteFilterTable& Table) {
  TVersoExprVerifier verifier;
  verifier.SetErrorCode(FilterErrorCode);
  verifier.SetErrorDBName(Table.DatabaseName);
  verifier.SetErrorTableName(Table.TableName);
  verifier.SetErrorContext(FilterContext);
  verifier.OnVerifyField = [&Table](TVersoExprToken& Token) { return ResolveFilterFieldIn(Table.Fields, Token); };
  verifier.VerifyExpression(Tree, true, true, false);
  if (Tree->DataType() != vdtBoolean)
    GetEngineManager().RaiseError(FilterErrorCode, {}, {}, Table.DatabaseName, Table.TableName, {},
                                  {}, "filter expression must be a boolean expression");
}

}  // namespace

std::vector<std::uint8_t> PackFilterExpression(const std::string& Text,
                                               const TVersoRemoteFilterTable& Table,
                                               bool ForOlderServer) {
  TVersoExprToken* parsed = Parse(Text, Table);
  TVersoExprToken* prepared = nullptr;
  const TScopeExit freeTrees(
      [&] {
        FreeExpression(prepared);
        FreeExpression(parsed);
      },
      "PackFilterExpression");
  Verify(parsed, Table);
  TVersoCursor::NormalizeComparison(parsed);
  // Folding reads no field: only parts without fields are folded.
  prepared = PrepareFilterExpression(parsed, Table.LocaleID, false, {}, false);
  if (!prepared)
    GetEngineManager().RaiseError(FilterErrorCode, {}, {}, Table.DatabaseName, Table.TableName,
                                  {}, {}, "invalid filter specified");
  if (ForOlderServer) EncodeTokenTypes(prepared);
  return PackExpression(prepared);
}
