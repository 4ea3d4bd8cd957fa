// The program's own filter texts on the road a filter takes: parsed,
// verified against the table's columns, prepared and evaluated against
// records through the field reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExprTestSupport.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/FilterPreparation.h"

namespace expr_filter_test {

using namespace exprtest;

namespace {

// Runs filter texts against four fixed records and compares the numbers of the records that pass.
// Matching parses and verifies a text, optionally prepares a copy, then loads the records one
// after another into the same table and evaluates the tree for each. Two further tests look at the
// structure of a prepared tree and at the error for a filter that is not boolean.
struct Row {
  std::int64_t KatNr;
  bool TeamNull;
  std::int64_t TeamIdNr;
  std::int64_t TbNr;
};

const std::vector<Row> Rows = {
    {0, true, 0, 1},     // row 1
    {3, false, 5, 2},    // row 2
    {-2, false, -5, 1},  // row 3
    {5, false, 7, 0},    // row 4
};

// Writes all three columns, since the table is reused and a column left out would keep the
// previous record's value.
void Load(TestTable& table, const Row& row) {
  table.SetInt("KatNr", row.KatNr);
  if (row.TeamNull)
    table.SetNull("TeamIdNr");
  else
    table.SetInt("TeamIdNr", row.TeamIdNr);
  table.SetInt("TbNr", row.TbNr);
}

// The numbers of the rows the filter lets through, as parsed and as prepared.
std::string Matching(const std::string& filter, bool prepared) {
  TestTable table;
  Tree tree = ParseAndVerify(filter, table);
  // The prepared tree is owned here, beside the parsed one; root only points at whichever is
  // evaluated.
  Tree copy;
  if (prepared) copy.reset(PrepareFilterExpression(tree.get(), 0, false, Reader(table), false));
  TVersoExprToken* root = prepared ? copy.get() : tree.get();
  std::string rows;
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    Load(table, Rows[i]);
    EvaluateFunction(root, nullptr, 0, Reader(table));
    // A filter has to decide even for row 1, whose TeamIdNr is NULL: the answer is false, not
    // NULL.
    EXPECT_FALSE(root->IsNull()) << filter;
    // Each row adds its number as one digit, so the expected strings stay unambiguous up to nine
    // rows.
    if (GetWordLE(root->Value()) != 0) rows += std::to_string(i + 1);
  }
  return rows;
}

struct FilterCase {
  const char* Filter;
  const char* Rows;
};

TEST(ExprFilter, TheProgramsFiltersSelectTheirRecords) {
  // A bare column counts as true when it is nonzero, so "KatNr" also selects row 3 with -2. In the
  // last filter NOT binds tighter than AND: rows 2 and 4 pass, whereas negating the whole
  // conjunction would let rows 1 and 3 in too.
  for (FilterCase c : {FilterCase{"(KatNr<=0)", "13"}, FilterCase{"TeamIdNr is not NULL", "234"},
                       FilterCase{"TeamIdNr=5", "2"}, FilterCase{"TeamIdNr= -5", "3"},
                       FilterCase{"KatNr=3", "2"}, FilterCase{"TbNr=1", "13"},
                       FilterCase{"KatNr", "234"}, FilterCase{"KatNr=3 OR TbNr=1", "123"},
                       FilterCase{"NOT (TbNr=1) AND TeamIdNr > 0", "24"}}) {
    EXPECT_EQ(Matching(c.Filter, false), c.Rows) << c.Filter;
    EXPECT_EQ(Matching(c.Filter, true), c.Rows) << c.Filter << " (prepared)";
  }
}

TEST(ExprFilter, PreparedTreesAreReadyForTheOptimiser) {
  TestTable table;
  Tree parsed = ParseAndVerify("(KatNr<=0)", table);
  Tree prepared(PrepareFilterExpression(parsed.get(), 0, false, Reader(table), false));
  // The brackets leave no node of their own: the comparison itself is the root.
  EXPECT_EQ(prepared->TokenType(), etBINARY);
  EXPECT_EQ(prepared->TokenOperator(), eoLE);
  EXPECT_EQ(prepared->LeftExpToken()->TokenType(), etFIELD);
  EXPECT_EQ(prepared->LeftExpToken()->FieldNumber(), 1);
  EXPECT_EQ(prepared->RightExpToken()->TokenType(), etCONST);
  EXPECT_EQ(prepared->RightExpToken()->DataType(), vdtInteger);
  EXPECT_EQ(prepared->OptimizeNumber(), -1);
  // The copied nodes have to point to their new parent, and the copy must belong to a tree of its
  // own, not to the parsed one.
  EXPECT_EQ(prepared->LeftExpToken()->UpperExpToken(), prepared.get());
  EXPECT_NE(prepared->Tree(), parsed->Tree());
}

TEST(ExprFilter, ANonBooleanFilterIsRefusedWithoutPosition) {
  TestTable table;
  // A sum is refused, although the bare column KatNr is accepted as a filter.
  ErrorInfo error = CatchEngineError([&] { ParseAndVerify("KatNr + 1", table); });
  // The code and position are worth checking only if an error was raised at all, so this stops the
  // test otherwise.
  ASSERT_TRUE(error.Raised);
  EXPECT_EQ(error.Code, 10051);
  EXPECT_EQ(error.Line, 0);
  EXPECT_EQ(error.Column, 0);
}

}  // namespace

}  // namespace expr_filter_test
