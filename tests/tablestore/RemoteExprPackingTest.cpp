// Packed expression trees: filters prepared by a cursor pack and unpack
// to the same bytes, older servers' token numbering goes both ways, and
// damaged packed bytes (cut, forged counts and links, trees too deep,
// random bit flips) raise the damaged-reply error and nothing worse.
#include <gtest/gtest.h>

#include <random>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/expr/FilterPreparation.h"
#include "tablestore/remote/ExprPacking.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/RemoteTableFixture.h"

namespace remote_expr_packing_test {

using TBytes = std::vector<std::uint8_t>;

namespace {

// Chosen for different tree shapes: comparisons, functions, lists, ranges, null tests and
// arithmetic. Any text added here must contain a token kind that older servers number differently,
// or the token test fails.
const char* const Filters[] = {
    "Nr > 5",
    "Nr > 5 AND Name = 'abc'",
    "UPPER(Name) LIKE 'AB%'",
    "Nr IN (1, 2, 3) OR Name IS NULL",
    "Nr BETWEEN 10 AND 20 AND NOT (Name = 'x')",
    "SUBSTRING(Name FROM 1 FOR 2) = 'ab'",
    "Nr * 2 + 1 >= 7",
};

// A tree with a node's children named by hand: the root with one left child.
TBytes TwoNodes() {
  // The smallest tree with a link, NOT over a constant. The packed bytes stand on their own, so
  // the tree is freed before they are returned.
  TVersoExprToken* root = TVersoExprToken::Create();
  root->SetTokenType(etUNARY);
  root->SetTokenOperator(eoNOT);
  TVersoExprToken* child = TVersoExprToken::Create(root);
  child->SetTokenType(etCONST);
  root->SetLeftExpToken(child);
  TBytes packed = PackExpression(root);
  FreeExpression(root);
  return packed;
}

// Offsets in a packed node (after the 4-byte count).
constexpr std::size_t TypeAt = 4;
// Comes to 45, the place of the root's left link. A link is the number of a node: 0 is the root, 1
// its child and -1 none, which the damage cases below make use of.
constexpr std::size_t LeftAt = 4 + 7 + 2 + 4 * 5 + 8 + 4;

}  // namespace

class TsRemoteExprPacking : public TsRemoteTable {
protected:
  void SetUp() override {
    TsRemoteTable::SetUp();
    OpenBoth();
  }

  // Takes the text through parsing, checking, normalizing and preparation, in that order.
  // Preparation gives a second tree, so the parsed one is freed here and the caller frees the
  // result.
  TVersoExprToken* Prepared(const std::string& Text) {
    TVersoExprToken* parsed = Local->ParseFilterExpression(Text);
    Local->VerifyFilterExpression(parsed);
    TVersoCursor::NormalizeComparison(parsed);
    TVersoExprToken* tree = PrepareFilterExpression(parsed, Local->LocaleID(), false, {}, false);
    FreeExpression(parsed);
    return tree;
  }
};

TEST_F(TsRemoteExprPacking, PreparedFiltersComeBackAsTheyWent) {
  for (const char* text : Filters) {
    TVersoExprToken* tree = Prepared(text);
    const TBytes packed = PackExpression(tree);
    TVersoExprToken* back = UnpackExpression(packed.data(), packed.size());
    // Packing the unpacked tree again compares the two trees through their bytes, without walking
    // them node by node.
    EXPECT_EQ(PackExpression(back), packed) << text;
    EXPECT_EQ(ExpressionDepth(back, MaxExprDepth), ExpressionDepth(tree, MaxExprDepth)) << text;
    FreeExpression(back);
    FreeExpression(tree);
  }
}

TEST_F(TsRemoteExprPacking, OlderServersTokenNumbersGoBothWays) {
  for (const char* text : Filters) {
    TVersoExprToken* tree = Prepared(text);
    const TBytes packed = PackExpression(tree);
    EncodeTokenTypes(tree);
    // Encoding changes the tree in place. This check makes sure that something was renumbered;
    // otherwise the way back would prove nothing.
    EXPECT_NE(PackExpression(tree), packed) << text;
    DecodeTokenTypes(tree);
    EXPECT_EQ(PackExpression(tree), packed) << text;
    FreeExpression(tree);
  }
  // Fixed numbers, because a round trip alone would also pass if encoding and decoding shared the
  // same mistake.
  const std::pair<TVersoExprTokenType, int> old[] = {
      {etBINARY, 2}, {etEXTBINARY, 12}, {etFIELD, 4}, {etCONST, 5}, {etTUPLE, 6}, {etFUNC, 10}};
  for (const auto& [type, number] : old) {
    TVersoExprToken* token = TVersoExprToken::Create();
    token->SetTokenType(type);
    EncodeTokenTypes(token);
    EXPECT_EQ(token->TokenType(), number) << int(type);
    DecodeTokenTypes(token);
    EXPECT_EQ(token->TokenType(), type);
    FreeExpression(token);
  }
}

TEST(RemoteExprPacking, DamagedBytesRaiseTheDamagedReplyError) {
  const TBytes good = TwoNodes();
  struct TCase {
    const char* Name;
    std::function<void(TBytes&)> Damage;
  };
  // The good bytes hold two nodes, so a count of 3 promises one too many and link 2 points past
  // the end. With link -1 the child is still packed but nothing leads to it.
  const TCase cases[] = {
      {"no bytes", [](TBytes& B) { B.clear(); }},
      {"negative count", [](TBytes& B) { PutInt32LE(B.data(), -1); }},
      {"count beyond the bytes", [](TBytes& B) { PutInt32LE(B.data(), 3); }},
      {"huge count", [](TBytes& B) { PutInt32LE(B.data(), 0x7FFFFFFF); }},
      {"link to itself", [](TBytes& B) { PutInt32LE(B.data() + LeftAt, 0); }},
      {"link past the end", [](TBytes& B) { PutInt32LE(B.data() + LeftAt, 2); }},
      {"orphan node", [](TBytes& B) { PutInt32LE(B.data() + LeftAt, -1); }},
      {"unknown token kind", [](TBytes& B) { B[TypeAt] = 9; }},
      {"trailing bytes", [](TBytes& B) { B.push_back(0); }},
      {"cut value", [](TBytes& B) { PutInt32LE(B.data() + B.size() - 4, 100); }},
  };
  for (const TCase& c : cases) {
    // Each case damages its own copy, so no damage carries over to the next.
    TBytes damaged = good;
    c.Damage(damaged);
    EXPECT_EQ(ErrorCodeOf([&] {
                TVersoExprToken* tree = UnpackExpression(damaged.data(), damaged.size());
                FreeExpression(tree);
              }),
              VERSO_UNCOMPRESS)
        << c.Name;
  }
  // Every shorter beginning of the good bytes must be refused; the empty one is already among the
  // cases above.
  for (std::size_t cut = 1; cut < good.size(); ++cut)
    EXPECT_EQ(ErrorCodeOf([&] { UnpackExpression(good.data(), cut); }), VERSO_UNCOMPRESS) << cut;
}

TEST(RemoteExprPacking, ATreeDeeperThanTheLanguageAllowsIsRefused) {
  TVersoExprToken* root = TVersoExprToken::Create();
  TVersoExprToken* at = root;
  // A chain of single children, 10 links beyond the limit. Packing it must still work, since the
  // depth is to be refused on unpacking.
  for (int depth = 1; depth <= MaxExprDepth + 10; ++depth) {
    at->SetTokenType(etUNARY);
    TVersoExprToken* next = TVersoExprToken::Create(root);
    at->SetLeftExpToken(next);
    at = next;
  }
  const TBytes packed = PackExpression(root);
  FreeExpression(root);
  EXPECT_EQ(ErrorCodeOf([&] { UnpackExpression(packed.data(), packed.size()); }),
            VERSO_UNCOMPRESS);
}

TEST_F(TsRemoteExprPacking, FlippedBitsNeverCrash) {
  std::mt19937 random(720);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    TVersoExprToken* tree = Prepared(Filters[round % std::size(Filters)]);
    TBytes packed = PackExpression(tree);
    FreeExpression(tree);
    // One to four flips a round. Two may hit the same bit and cancel out, so a round need not end
    // in an error.
    for (int flip = 0; flip < 1 + round % 4; ++flip)
      packed[random() % packed.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    try {
      TVersoExprToken* back = UnpackExpression(packed.data(), packed.size());
      // Damage may still give a well-formed tree, which is accepted; it must then be possible to
      // free it.
      FreeExpression(back);
    } catch (const EVersoEngineError& E) {
      // Only the damaged-reply error is allowed. An exception of another type is not caught here
      // and fails the test.
      ASSERT_EQ(E.ErrorCode(), VERSO_UNCOMPRESS);
      ++refused;
    }
  }
  // Shows that the flips did reach the checks; without it, a reader that accepted everything would
  // pass.
  EXPECT_GT(refused, 0);
}

}  // namespace remote_expr_packing_test
