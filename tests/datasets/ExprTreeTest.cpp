// Expression nodes and trees: value buffers, argument lists, value
// comparison and copies, ownership across copies and rewrites, the
// hand-over form of custom-function arguments, the tree routines, and the
// engine error routine with the custom-function registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ExprTestSupport.h"
#include "platform/rtl/BcdCurrency.h"
#include "tablestore/base/SparseBitmap.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/EngineManagerBase.h"
#include "tablestore/expr/ExprValues.h"

namespace expr_tree_test {

using namespace exprtest;

namespace {

// The buffer has a floor of 1024 bytes and follows DataSize above it: 2 leaves 1024, 2000 gives
// 2000, and 0 goes back to 1024.
TEST(ExprToken, ValueBufferSizing) {
  Tree token(TVersoExprToken::Create());
  EXPECT_EQ(token->ValueBufferSize(), 1024);
  EXPECT_EQ(token->OptimizeNumber(), -1);
  token->SetDataSize(2);
  EXPECT_EQ(token->ValueBufferSize(), 1024);
  token->SetDataSize(2000);
  EXPECT_EQ(token->ValueBufferSize(), 2000);
  // Setting the same size again must not reallocate, or pointers already taken from Value() would
  // dangle.
  const std::uint8_t* buffer = token->Value();
  token->SetDataSize(2000);
  EXPECT_EQ(token->Value(), buffer);
  EXPECT_EQ(token->ValueBufferSize(), 2000);
  // A size of 0 keeps a valid buffer: a NULL node still has one.
  token->SetDataSize(0);
  ASSERT_NE(token->Value(), nullptr);
  EXPECT_EQ(token->ValueBufferSize(), 1024);
  // Writes the last byte of the floor size, so a buffer smaller than reported would show up under
  // a memory checker.
  token->Value()[1023] = 7;
  // A negative size is taken as 0.
  token->SetDataSize(-5);
  EXPECT_EQ(token->DataSize(), 0);
  EXPECT_EQ(token->ValueBufferSize(), 1024);
}

TEST(ExprToken, ATextAlwaysEndsWithinItsBuffer) {
  Tree token(TVersoExprToken::Create());
  token->SetDataType(vdtBlob);
  // Filling all 1024 bytes leaves no zero inside the data, so strlen can stop at 1024 only if a
  // terminator follows directly after it.
  std::memset(token->Value(), 'x', 1024);
  token->SetDataSize(1024);
  EXPECT_EQ(TokenText(*token).size(), 1024u);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(token->Value())), 1024u);
  // The buffer still holds x's from the fill, so shrinking to 3 has to put a zero at index 3.
  token->SetDataSize(3);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(token->Value())), 3u);
}

TEST(ExprToken, ArgumentList) {
  Tree token(TVersoExprToken::Create());
  // Reads outside the list, negative ones included, give nullptr instead of failing.
  EXPECT_EQ(token->GetArgumentExpToken(0), nullptr);
  EXPECT_EQ(token->GetArgumentExpToken(-1), nullptr);
  // Created with token as its context, x belongs to the same tree and is freed through the root,
  // so the test does not free it.
  TVersoExprToken* x = TVersoExprToken::Create(token.get());
  // Setting index 5 in an empty list grows it to 6 entries, with slots 0 to 4 left null.
  token->SetArgumentExpToken(5, x);
  EXPECT_EQ(token->ArgumentCount(), 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(token->GetArgumentExpToken(i), nullptr);
  EXPECT_EQ(token->GetArgumentExpToken(5), x);
  EXPECT_EQ(token->GetArgumentExpToken(6), nullptr);
}

TEST(ExprToken, CompareValueByType) {
  Tree token(TVersoExprToken::Create());
  std::uint8_t buffer[64] = {};
  token->SetDataType(vdtString);
  SetTokenText(*token, "abc");
  // Four bytes take the terminator along, matching the size that "abc" has in the token.
  std::memcpy(buffer, "abc", 4);
  EXPECT_TRUE(token->CompareValue(buffer, 4));
  // Equal up to the shorter length is not equal.
  EXPECT_FALSE(token->CompareValue(buffer, 3));
  // The same four bytes are unequal as vdtTime and equal as vdtInteger below, so the data type
  // alone decides the outcome.
  token->SetDataType(vdtTime);
  token->SetDataSize(4);
  PutInt32LE(token->Value(), 5);
  PutInt32LE(buffer, 5);
  EXPECT_FALSE(token->CompareValue(buffer, 4));
  token->SetDataType(vdtInteger);
  EXPECT_TRUE(token->CompareValue(buffer, 4));
  token->SetDataType(vdtBoolean);
  // Booleans compare by truth, not by bits: 2 and 1 are both true and therefore equal.
  PutWordLE(token->Value(), 2);
  PutWordLE(buffer, 1);
  EXPECT_TRUE(token->CompareValue(buffer, 2));
  token->SetDataType(vdtFloat);
  PutDoubleLE(token->Value(), 1.5);
  PutDoubleLE(buffer, 1.5);
  EXPECT_TRUE(token->CompareValue(buffer, 8));
  token->SetDataType(vdtBcd);
  TBcd a, b;
  // The two BCD values are made with 2 and 4 decimals from one amount, so a match shows comparison
  // by value and not by scale.
  CurrencyToBcd(2, a, 12500);
  CurrencyToBcd(4, b, 12500);  // same value, other decimals
  WriteBcd(token->Value(), a);
  WriteBcd(buffer, b);
  EXPECT_TRUE(token->CompareValue(buffer, 34));
  token->SetDataType(vdtVarBytes);
  EXPECT_FALSE(token->CompareValue(buffer, 34));
}

TEST(ExprToken, CopyValueAndAttributes) {
  Tree a(TVersoExprToken::Create());
  Tree b(TVersoExprToken::Create());
  a->SetDataType(vdtString);
  a->SetSubType(vstFixedChar);
  SetTokenText(*a, "hello");
  a->SetDataDecimals(3);
  // Takes the size and subtype with the text: "hello" has size 6, its five characters and the
  // terminator.
  b->CopyValue(*a);
  EXPECT_EQ(TokenText(*b), "hello");
  EXPECT_EQ(b->DataSize(), 6);
  EXPECT_EQ(b->SubType(), vstFixedChar);
  // Copies the description without the value, which leaves b null. A string keeps size 1 for its
  // terminator, while the integer below has size 0.
  b->CopyAttributes(*a);
  EXPECT_TRUE(b->IsNull());
  EXPECT_EQ(b->DataSize(), 1);
  EXPECT_EQ(TokenText(*b), "");
  a->SetDataType(vdtInteger);
  b->CopyAttributes(*a);
  EXPECT_EQ(b->DataSize(), 0);
  EXPECT_EQ(b->DataType(), vdtInteger);
}

// Nodes are owned by their tree and not by their parents, so two nodes may point to the same
// children and each child is still freed once.
TEST(ExprToken, ShallowCopiesShareChildrenWithoutDoubleFrees) {
  Tree tree = Parse("KatNr = 1");
  TVersoExprToken* copy = TVersoExprToken::Create(tree.get());
  copy->Copy(*tree);
  EXPECT_EQ(copy->LeftExpToken(), tree->LeftExpToken());
  EXPECT_EQ(copy->OptimizeNumber(), -1);

  // A copy from another tree brings that tree along; freeing the other
  // tree's root then frees nothing that this tree still uses.
  TVersoExprToken* other = Parse("Name = 'x'").release();
  TVersoExprToken* sharer = TVersoExprToken::Create(tree.get());
  sharer->Copy(*other);
  FreeExpression(other);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(sharer->LeftExpToken()->FieldName(), "Name");
  // Tree() of the shared child now names the adopting tree, which shows that ownership moved along
  // with the link.
  EXPECT_EQ(sharer->LeftExpToken()->Tree(), tree->Tree());
}

TEST(ExprToken, LinkingANodeOfAnotherTreeMovesThatTree) {
  Tree tree = Parse("a = 1");
  // The smart pointer has to let go here: after the link, the root of the first tree frees these
  // nodes.
  TVersoExprToken* other = Parse("b + 2").release();
  tree->SetRightExpToken(other);
  EXPECT_EQ(other->Tree(), tree->Tree());
  // FreeExpression takes the pointer by reference and clears it, even where it frees nothing.
  FreeExpression(other);  // no longer a root: only forgotten
  EXPECT_EQ(Shape(tree.get()), "(= a (+ b 2))");
}

TEST(ExprToken, FreeingANodeThatIsNotTheRootIsHarmless) {
  Tree tree = Parse("a = 1 AND b = 2");
  TVersoExprToken* left = tree->LeftExpToken();
  // Only the local pointer is cleared. The link inside the tree is a separate pointer, so the AND
  // keeps its left operand.
  FreeExpression(left);
  EXPECT_EQ(left, nullptr);
  EXPECT_EQ(Shape(tree.get()), "(AND (= a 1) (= b 2))");
  TVersoExprToken* none = nullptr;
  // A null pointer is accepted and does nothing.
  FreeExpression(none);
}

TEST(ExprToken, DeepCopyIsATreeOfItsOwn) {
  Tree tree = Parse("UPPER(Name) LIKE 'A%' OR -KatNr IN (1, 2)");
  Tree copy(CopyExpression(tree.get()));
  EXPECT_EQ(Shape(copy.get()), Shape(tree.get()));
  EXPECT_NE(copy->Tree(), tree->Tree());
  EXPECT_EQ(copy->Tree()->Root(), copy.get());
  // Parent links must be rebuilt within the copy; one still pointing into the source would dangle
  // once the source is freed.
  EXPECT_EQ(copy->LeftExpToken()->UpperExpToken(), copy.get());
  // LIKE keeps its operands as arguments, so UPPER is argument 0. Renaming it in the copy must
  // leave the source's text as it was.
  copy->LeftExpToken()->GetArgumentExpToken(0)->SetTokenLiteral("LOWER");
  EXPECT_EQ(Shape(tree.get()), "(OR (LIKE UPPER(Name), 'A%') (IN (-KatNr KatNr), 1, 2))");
  // Frees the source first, so the last Shape reads only nodes that the copy owns.
  tree.reset();
  EXPECT_EQ(Shape(copy.get()), "(OR (LIKE LOWER(Name), 'A%') (IN (-KatNr KatNr), 1, 2))");
  EXPECT_EQ(CopyExpression(nullptr), nullptr);
}

TEST(ExprToken, Bitmap) {
  Tree token(TVersoExprToken::Create());
  EXPECT_EQ(token->Bitmap(), nullptr);
  // CheckBitmap returns true when it had to create the bitmap and false when one was there. Bit 3
  // surviving the second call shows that the existing one is kept.
  EXPECT_TRUE(token->CheckBitmap());
  ASSERT_NE(token->Bitmap(), nullptr);
  token->Bitmap()->BitCount = 10;
  token->Bitmap()->SetBit(3);
  EXPECT_FALSE(token->CheckBitmap());
  EXPECT_TRUE(token->Bitmap()->BitSet(3));
  token->FreeBitmap();
  EXPECT_EQ(token->Bitmap(), nullptr);
}

// A short text is handed over as it is, with its own type and size. A long one turns into a memo
// blob whose 12-byte slot carries a length and a 64-bit pointer to a copy, which the receiver must
// release with FreeParamData.
TEST(ExprToken, HandOverSlotOfLongTextsAndBlobsHoldsA64BitPointer) {
  Tree token(TVersoExprToken::Create());
  token->SetDataType(vdtString);
  SetTokenText(*token, "short");
  EXPECT_EQ(token->GetParamDataType(), vdtString);
  EXPECT_EQ(token->GetParamDataSize(), 6);

  std::string longText(600, 'q');
  SetTokenText(*token, longText);
  EXPECT_EQ(token->GetParamDataType(), vdtBlob);
  EXPECT_EQ(token->GetParamSubType(), vstMemo);
  ASSERT_EQ(token->GetParamDataSize(), 12);
  std::uint8_t slot[12];
  token->GetParamData(slot);
  // The length leaves out the terminator: 600 for 600 characters.
  EXPECT_EQ(ParamBlobLength(slot), 600);
  const std::uint8_t* copy = ParamBlobData(slot);
  ASSERT_NE(copy, nullptr);
  // The slot must not point into the token's own buffer, since FreeParamData would then release
  // memory the token still uses.
  EXPECT_NE(copy, token->Value());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy), 600), longText);
  FreeParamData(slot);
  // The pointer in the slot is cleared on release, so the slot no longer refers to freed memory.
  EXPECT_EQ(ParamBlobData(slot), nullptr);

  token->SetDataType(vdtBlob);
  token->SetSubType(vstNone);
  token->SetIsNull(true);
  // A null blob hands over length 0 and no pointer, so there is no copy to release.
  token->GetParamData(slot);
  EXPECT_EQ(ParamBlobLength(slot), 0);
  EXPECT_EQ(ParamBlobData(slot), nullptr);
}

TEST(ExprTree, NodeTests) {
  Tree upper = Parse("UPPER(Name)");
  EXPECT_TRUE(upper->IsCaseFunctionToken());
  EXPECT_TRUE(upper->IsCaseFunctionOfField());
  Tree upperConstant = Parse("LOWER('x')");
  EXPECT_TRUE(upperConstant->IsCaseFunctionToken());
  // LOWER of a constant is still a case function but has no field beneath it, which is what
  // separates the two checks.
  EXPECT_FALSE(upperConstant->IsCaseFunctionOfField());
  EXPECT_TRUE(Parse("TEXTSEARCH('x' IN Name)")->IsTextSearchToken());
  EXPECT_FALSE(Parse("Name")->IsTextSearchToken());
}

TEST(ExprTree, OperandSwapsAndMirrors) {
  Tree tree = Parse("5 < KatNr");
  // Swaps the operands and mirrors the operator together, which keeps the meaning: 5 < KatNr
  // becomes KatNr > 5.
  ReverseComparison(tree.get());
  EXPECT_EQ(tree->TokenOperator(), eoGT);
  EXPECT_EQ(Shape(tree.get()), "(< KatNr 5)");  // the literal stays as written
  struct Case {
    TVersoExprOperator In, Out;
  };
  // Only the four ordering operators have a mirror. Equality and inequality are symmetric, and
  // eoAND shows that other operators pass unchanged.
  for (Case c : {Case{eoLT, eoGT}, Case{eoGT, eoLT}, Case{eoLE, eoGE}, Case{eoGE, eoLE},
                 Case{eoEQ, eoEQ}, Case{eoNE, eoNE}, Case{eoAND, eoAND}}) {
    tree->SetTokenOperator(c.In);
    MirrorComparisonOperator(tree.get());
    EXPECT_EQ(tree->TokenOperator(), c.Out);
  }
  // Exchanges the operands alone and leaves the operator, here eoAND from the last case; the < in
  // the expected text is just the old literal.
  SwapOperands(tree.get());
  EXPECT_EQ(Shape(tree.get()), "(< 5 KatNr)");
}

TEST(ExprTree, SwapTokensExchangesSubtreesUnderTheirParents) {
  TestTable table;
  Tree tree = ParseAndVerify("KatNr = 1 AND TbNr = 2", table);
  TVersoExprToken* a = tree->LeftExpToken()->LeftExpToken();
  TVersoExprToken* b = tree->RightExpToken()->RightExpToken();
  // The nodes sit under different parents and on different sides, so both child slots and both
  // parent links have to change: the left comparison receives 2 and the right one receives KatNr.
  SwapTokens(a, b);
  EXPECT_EQ(Shape(tree.get()), "(AND (= 2 1) (= TbNr KatNr))");
  EXPECT_EQ(a->UpperExpToken(), tree->RightExpToken());
  EXPECT_EQ(b->UpperExpToken(), tree->LeftExpToken());
}

TEST(ExprTree, AggregateNames) {
  // Names match in any case, and a word that is no aggregate gives eoNOTDEFINED.
  EXPECT_EQ(AggregateOperatorOfName("count"), eoCOUNT);
  EXPECT_EQ(AggregateOperatorOfName("Sum"), eoSUM);
  EXPECT_EQ(AggregateOperatorOfName("LIST"), eoLIST);
  EXPECT_EQ(AggregateOperatorOfName("stddev"), eoSTDDEV);
  EXPECT_EQ(AggregateOperatorOfName("TOTAL"), eoNOTDEFINED);
}

TEST(ExprTree, LastSourceTokenIsTheLaterOperand) {
  Tree tree = Parse("a +\r\nb * c");
  // Follows the right operand down, + to * to c, across the line break.
  EXPECT_EQ(LastSourceToken(tree.get())->TokenLiteral(), "c");
  Tree unary = Parse("-(x)");
  EXPECT_EQ(LastSourceToken(unary.get())->TokenLiteral(), "x");
  Tree call = Parse("KatNr + UPPER(x)");
  // A function call counts by its name, so the result is UPPER and not the x inside its
  // parentheses.
  EXPECT_EQ(LastSourceToken(call.get())->TokenLiteral(), "UPPER");
}

TEST(ExprTree, ContainsFieldToken) {
  // The search has to go into function arguments and, further down, into the IN list. The
  // temporary tree lives until the whole statement ends, so the raw pointer is valid during the
  // call.
  EXPECT_TRUE(ContainsFieldToken(Parse("1 + UPPER(Name)").get()));
  EXPECT_TRUE(ContainsFieldToken(Parse("x").get()));
  EXPECT_FALSE(ContainsFieldToken(Parse("1 + LENGTH('x')").get()));
  EXPECT_TRUE(ContainsFieldToken(Parse("1 IN (2, x)").get()));
  EXPECT_FALSE(ContainsFieldToken(nullptr));
}

// At least one unescaped wildcard is needed, and nothing but wildcards may follow the first one.
// With ! as escape, ab!% ends in a literal percent sign and fails, ab!%% has a real wildcard after
// it and passes, and in a!!% the escape covers itself, so the % counts again.
TEST(ExprTree, HasOnlyTrailingWildcards) {
  struct Case {
    const char* Text;
    char Wildcard;
    char Escape;
    bool Expected;
  };
  for (Case c :
       {Case{"", '*', 0, false}, Case{"abc", '*', 0, false}, Case{"abc*", '*', 0, true},
        Case{"ab**", '*', 0, true}, Case{"*", '*', 0, true}, Case{"***", '*', 0, true},
        Case{"*ab", '*', 0, false}, Case{"a*b", '*', 0, false}, Case{"a*b*", '*', 0, false},
        Case{"ab%", '%', '!', true}, Case{"ab!%", '%', '!', false}, Case{"ab!%%", '%', '!', true},
        Case{"a!!%", '%', '!', true}, Case{"a%!%", '%', '!', false},
        Case{"ab!", '%', '!', false}}) {
    EXPECT_EQ(HasOnlyTrailingWildcards(c.Text, c.Wildcard, c.Escape), c.Expected) << c.Text;
  }
}

TEST(ExprTree, DepthIsMeasuredWithoutRecursion) {
  std::string chain = "a";
  for (int i = 0; i < 20; ++i) chain += " + a";
  Tree tree = Parse(chain);
  // Twenty additions nest to the left, which makes 20 operator levels and one for the innermost
  // operand, 21 in all.
  EXPECT_EQ(ExpressionDepth(tree.get(), 100), 21);
  const TVersoExprToken* deepest = nullptr;
  // With a limit below the real depth, the result only has to exceed the limit, and a node is
  // reported through the third argument.
  EXPECT_GT(ExpressionDepth(tree.get(), 5, &deepest), 5);
  EXPECT_NE(deepest, nullptr);
}

// --- The engine's error routine and function registry ------------------------

TEST(EngineManagerBase, RaiseErrorFillsTheRecordAndTheException) {
  TVersoEngineManagerBase manager;
  // The pending number is attached to the next error raised and then cleared, as the second raise
  // shows with 0.
  manager.SetPendingOSErrorNumber(13);
  try {
    manager.RaiseError(VERSO_INVALIDFILTER, "srv", "user", "Daten", "PunchLog", "KatNr", "ix",
                       "Missing ) in filter expression", "proc", "event", 2, 7, 1);
    // Reached only if RaiseError returns; without it a missing exception would let the test pass.
    FAIL() << "no exception";
  } catch (const EVersoEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VERSO_INVALIDFILTER);
    EXPECT_EQ(e.OSErrorCode(), 13);
    EXPECT_EQ(e.ErrorDatabaseName(), "Daten");
    EXPECT_EQ(e.ErrorTableName(), "PunchLog");
    EXPECT_EQ(e.ErrorFieldName(), "KatNr");
    EXPECT_EQ(e.ErrorLine(), 2);
    EXPECT_EQ(e.ErrorColumn(), 7);
    // The text is built from the code, the table name, the detail message and the position, so the
    // line and column appear here as well as in their own fields.
    EXPECT_EQ(e.Message(),
              "Verso Engine Error # 10051 Filter error for the table 'PunchLog' - Missing ) in "
              "filter expression at line 2, column 7");
    EXPECT_EQ(TVersoEngineManagerBase::ConvertExceptionToCode(e), VERSO_INVALIDFILTER);
  }
  // A second error keeps nothing of the first; the pending number is used up.
  try {
    manager.RaiseError(12345);
  } catch (const EVersoEngineError& e) {
    EXPECT_EQ(e.ErrorTableName(), "");
    EXPECT_EQ(e.OSErrorCode(), 0);
    EXPECT_EQ(e.Message(), "Verso Engine Error # 12345 An unknown error occurred");
  }
  // An exception that is not an engine error has no code of its own and maps to VERSO_OSUNKNOWN.
  EXPECT_EQ(TVersoEngineManagerBase::ConvertExceptionToCode(EConvertError("x")), VERSO_OSUNKNOWN);
}

TEST(EngineManagerBase, LongTextsAreCutTo254Characters) {
  TVersoEngineManagerBase manager;
  ErrorInfo error = CatchEngineError(
      [&] { manager.RaiseError(VERSO_SQLPARSE, {}, {}, {}, {}, {}, {}, std::string(400, 'x')); });
  // The limit applies to the text after the prefix: 27 characters of prefix and 254 of text make
  // 281.
  EXPECT_EQ(error.Text.size(), std::string("Verso Engine Error # 11949 ").size() + 254);
}

// The storage core supplies the whole error table by deriving.
class FullTableManager : public TVersoEngineManagerBase {
public:
  // Reads FLastError, so RaiseError must have filled the record before it asks for the text. Other
  // codes fall back to the base table.
  std::string GetErrorString(std::uint16_t code) const override {
    return code == 9999 ? "Special text for '" + FLastError.TableName + "'"
                        : TVersoEngineManagerBase::GetErrorString(code);
  }
};

TEST(EngineManagerBase, TheStorageCoresManagerServesTheLanguageOnceRegistered) {
  FullTableManager manager;
  SetEngineManager(&manager);
  ErrorInfo parse = CatchEngineError([] { Parse("x = "); });
  EXPECT_TRUE(parse.Raised);
  // Parse is given no manager, so finding its error in this one shows that the language raises
  // through the registered manager.
  EXPECT_EQ(manager.LastError().Message, "Missing expression in filter expression");
  ErrorInfo special = CatchEngineError([&] { manager.RaiseError(9999, {}, {}, {}, "T"); });
  EXPECT_EQ(special.Text, "Verso Engine Error # 9999 Special text for 'T'");
  // The manager is a local object and is registered by address, so it must be withdrawn before the
  // test ends. GetEngineManager then returns a different one.
  SetEngineManager(nullptr);
  EXPECT_NE(&GetEngineManager(), &manager);
}

TEST(EngineManagerBase, FunctionRegistry) {
  TVersoEngineManagerBase manager;
  TVersoFunctionDefinition a, b;
  a.FunctionName = "Alpha";
  b.FunctionName = "Beta";
  // Names are found in any case, and positions count from 1, so with two entries both 0 and 3 give
  // nullptr.
  manager.SetFunctionDefinitions({a, b});
  EXPECT_EQ(manager.FunctionDefinitionCount(), 2u);
  EXPECT_EQ(manager.GetFunctionDefinitionByName("BETA")->FunctionName, "Beta");
  EXPECT_EQ(manager.GetFunctionDefinitionByName("Gamma"), nullptr);
  EXPECT_EQ(manager.GetFunctionDefinitionByPos(1)->FunctionName, "Alpha");
  EXPECT_EQ(manager.GetFunctionDefinitionByPos(0), nullptr);
  EXPECT_EQ(manager.GetFunctionDefinitionByPos(3), nullptr);
  std::vector<TVersoFunctionDefinition> tooMany(1024, a);
  // A list of 1024 definitions is refused as a whole, and the two registered before stay in place.
  EXPECT_THROW(manager.SetFunctionDefinitions(tooMany), Exception);
  EXPECT_EQ(manager.FunctionDefinitionCount(), 2u);
  // Starts with a value so that the reset to empty can be seen.
  std::optional<std::vector<std::uint8_t>> result = std::vector<std::uint8_t>{1};
  manager.CustomFunction("ALPHA", 0, nullptr, nullptr, vdtInteger, 0, result);
  EXPECT_FALSE(result.has_value());  // no event: NULL
}

// Sizes depend on the subtype only for some types: a plain string gives 513, a wide one 256 and a
// GUID 39. A type outside the known ones, like 13, gives 0 just as vdtNone does.
TEST(EngineManagerBase, MaxDataSizes) {
  struct Case {
    std::uint8_t Type, SubType;
    std::int32_t Size;
  };
  for (Case c : {Case{vdtString, vstNone, 513}, Case{vdtString, vstWideChar, 256},
                 Case{vdtString, vstGUID, 39}, Case{vdtBlob, vstMemo, 513}, Case{vdtBytes, 0, 513},
                 Case{vdtVarBytes, 0, 513}, Case{vdtDate, 0, 4}, Case{vdtInteger, 0, 4},
                 Case{vdtTime, 0, 4}, Case{vdtBoolean, 0, 2}, Case{vdtSmallInt, 0, 2},
                 Case{vdtWord, 0, 2}, Case{vdtFloat, 0, 8}, Case{vdtTimestamp, 0, 8},
                 Case{vdtLargeInt, 0, 8}, Case{vdtBcd, 0, 34}, Case{vdtNone, 0, 0}, Case{13, 0, 0}})
    EXPECT_EQ(GetMaxDataSize(c.Type, c.SubType), c.Size) << int(c.Type);
}

}  // namespace

}  // namespace expr_tree_test
