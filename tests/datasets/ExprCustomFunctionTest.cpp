// Custom functions: definitions built from declarations, the arguments
// handed to the engine's event (names, trimming, NULLs, long texts as
// memos), the result, and failures of the application's function.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ExprTestSupport.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/CustomFunctions.h"
#include "tablestore/expr/EngineManagerBase.h"
#include "tablestore/expr/ExprDataSource.h"
#include "tablestore/expr/ExprValues.h"

namespace expr_custom_function_test {

using namespace exprtest;

namespace {

// Registers functions with the engine for one test and records the calls.
class CustomFunctions : public ::testing::Test {
protected:
  // Registers four functions and one event that does the work of them all, choosing by name. The
  // definitions must be there before an expression is parsed. The event first records what it was
  // given and then computes, so the records are filled even when the function fails.
  void SetUp() override {
    GetEngineManager().SetFunctionDefinitions({
        BuildFunctionDefinition("Twice", vdtInteger, vstNone, {{vdtInteger, vstNone}}),
        BuildFunctionDefinition("Echo", vdtString, vstNone, {{vdtString, vstNone}}),
        BuildFunctionDefinition("Flag", vdtBoolean, vstNone, {{vdtInteger, vstNone}}),
        BuildFunctionDefinition("Size", vdtInteger, vstNone, {{vdtBlob, vstMemo}}),
    });
    GetEngineManager().OnCustomFunction = [this](const std::string& name, std::uint16_t count,
                                                 const TVersoFieldDefinition* const* definitions,
                                                 const std::uint8_t* buffer,
                                                 std::uint8_t resultType, std::uint8_t,
                                                 std::optional<std::vector<std::uint8_t>>& result) {
      Names.push_back(name);
      // Each definition gives the offset of its argument in the one shared buffer; this call
      // unpacks them into separate values.
      Arguments = ReadCustomFunctionArguments(count, definitions, buffer);
      // Offsets grows over the calls while Arguments is replaced, so Offsets[0] stays that of the
      // first call.
      for (std::uint16_t i = 0; i < count; ++i) Offsets.push_back(definitions[i]->Offset);
      ResultType = resultType;
      if (Throw) throw std::runtime_error("application failure");
      // Returning with the result unset is how the function gives NULL.
      if (LeaveEmpty || Arguments.at(0).IsNull) return;
      const TVersoCustomFunctionArgument& a = Arguments[0];
      // The name arrives in upper case, however it was declared or written in the expression.
      if (name == "TWICE") {
        std::vector<std::uint8_t> value(4);
        // An integer result is handed back as four bytes, lowest first: 21 gives 42.
        PutInt32LE(value.data(), 2 * GetInt32LE(a.Data.data()));
        result = value;
      } else if (name == "ECHO") {
        result = a.Data;
      } else if (name == "FLAG") {
        result = std::vector<std::uint8_t>{5, 0};  // any non-zero word is true
      } else if (name == "SIZE") {
        std::vector<std::uint8_t> value(4);
        PutInt32LE(value.data(), static_cast<std::int32_t>(a.Data.size()));
        result = value;
      }
    };
  }
  // The engine manager is shared by the tests and the event captures this fixture, so both
  // registrations must be gone before the fixture is destroyed.
  void TearDown() override {
    GetEngineManager().OnCustomFunction = nullptr;
    GetEngineManager().ClearFunctionDefinitions();
  }

  std::vector<std::string> Names;
  std::vector<TVersoCustomFunctionArgument> Arguments;
  std::vector<std::uint16_t> Offsets;
  std::uint8_t ResultType = 0;
  bool Throw = false;
  bool LeaveEmpty = false;
};

TEST_F(CustomFunctions, AreCalledWithTheirArgumentsAndGiveTheirResult) {
  TestTable table;
  table.SetInt("KatNr", 21);
  EXPECT_EQ(Evaluate("Twice(KatNr)", table), "i:42");
  ASSERT_EQ(Names.size(), 1u);
  EXPECT_EQ(Names[0], "TWICE");
  EXPECT_EQ(ResultType, vdtInteger);
  ASSERT_EQ(Arguments.size(), 1u);
  // A column argument is named table, column and position, joined by underscores. No data source
  // is attached here, so the table part is empty.
  EXPECT_EQ(Arguments[0].Name, "_KatNr_1");
  EXPECT_EQ(Arguments[0].DataType, vdtInteger);
  EXPECT_EQ(Offsets[0], 0);
  EXPECT_EQ(Evaluate("twice(4) + 1", table), "i:9");
  // An argument that is no plain column is named by its position alone.
  EXPECT_EQ(Arguments[0].Name, "Param_1");
}

TEST_F(CustomFunctions, ColumnArgumentsAreNamedAfterTheirTable) {
  // Supplies a table name; the two search methods only have to exist and give fixed answers.
  struct Source : TVersoExprDataSource {
    std::string GetProperTableName() const override { return "PunchLog"; }
    bool TextSearch(std::uint16_t, const std::string&, std::int32_t, const std::uint8_t*,
                    std::int32_t, const char*) override {
      return false;
    }
    std::int32_t TextOccurs(std::uint16_t, const std::string&, std::int32_t, const std::uint8_t*,
                            std::int32_t, const char*) override {
      return 0;
    }
  } source;
  TestTable table;
  table.SetInt("KatNr", 1);
  Tree tree = ParseExpression("Twice(KatNr)", table);
  // The tree is evaluated by hand because the reader must also attach the data source to the
  // column's token, which is where the argument's table name comes from.
  EvaluateFunction(tree.get(), nullptr, 0, [&](void*, TVersoExprToken& token) {
    table.Read(token);
    token.SetDataSource(&source);
  });
  EXPECT_EQ(Arguments.at(0).Name, "PunchLog_KatNr_1");
}

TEST_F(CustomFunctions, TextsLoseTrailingBlanksAndBlankTextsArriveAsNull) {
  TestTable table;
  EXPECT_EQ(Evaluate("Echo('abc   ')", table), "s:abc");
  // Going through c_str() ends the text at its first zero, so a terminating zero within the
  // argument's bytes does not disturb the comparison.
  EXPECT_EQ(std::string(Arguments.at(0).Data.begin(), Arguments.at(0).Data.end()).c_str(),
            std::string("abc"));
  EXPECT_EQ(Evaluate("Echo('   ')", table), "null");
  EXPECT_TRUE(Arguments.at(0).IsNull);
  EXPECT_EQ(Evaluate("Echo(NULL)", table), "null");
  EXPECT_TRUE(Arguments.at(0).IsNull);
  // A fixed-length text keeps its blanks.
  table.SetText("Code", "AB   ");
  EXPECT_EQ(Evaluate("Echo(Code)", table), "s:AB   ");
}

TEST_F(CustomFunctions, LongTextsArriveAsMemos) {
  TestTable table;
  // Size returns the number of bytes it received, so 600 shows that the text arrives whole and
  // without a counted terminator.
  EXPECT_EQ(Evaluate("Size(REPEAT('x', 600))", table), "i:600");
  EXPECT_EQ(Arguments.at(0).DataType, vdtBlob);
  EXPECT_EQ(Arguments.at(0).SubType, vstMemo);
  table.SetText("Notiz", "memo value");
  EXPECT_EQ(Evaluate("Size(Notiz)", table), "i:10");
}

TEST_F(CustomFunctions, BooleanResultsAreNormalisedAndTransformed) {
  TestTable table;
  table.SetInt("KatNr", 1);
  Tree tree = ParseAndVerify("Flag(KatNr)", table);
  // Verification turns a Boolean function standing alone into a comparison with TRUE.
  EXPECT_EQ(Shape(tree.get()), "(= Flag(KatNr) TRUE)");
  EvaluateFunction(tree.get(), nullptr, 0, Reader(table));
  // The left branch is the call itself. Its result word 5 has been stored as 1; otherwise the
  // comparison with TRUE could not rely on equal values.
  EXPECT_EQ(GetWordLE(tree->LeftExpToken()->Value()), 1);
  EXPECT_EQ(Describe(*tree), "true");
}

// Three failures end alike: the function throws, it leaves the result unset, or no event is
// installed. No exception reaches the caller of the evaluation.
TEST_F(CustomFunctions, FailuresOfTheFunctionGiveNull) {
  TestTable table;
  Throw = true;
  EXPECT_EQ(Evaluate("Twice(3)", table), "null");
  Throw = false;
  LeaveEmpty = true;
  EXPECT_EQ(Evaluate("Twice(3)", table), "null");
  LeaveEmpty = false;
  GetEngineManager().OnCustomFunction = nullptr;
  EXPECT_EQ(Evaluate("Twice(3)", table), "null");
}

TEST_F(CustomFunctions, AFunctionNoLongerRegisteredGivesNull) {
  TestTable table;
  Tree tree = ParseExpression("Twice(3)", table);
  // Parsing needed the definition; removing it now shows that evaluation looks the function up
  // again and does not fail when it is missing.
  GetEngineManager().ClearFunctionDefinitions();
  EvaluateFunction(tree.get(), nullptr, 0, nullptr);
  EXPECT_EQ(Describe(*tree), "null");
}

TEST(CustomFunctionDefinitions, BuiltFromDeclarations) {
  TVersoFunctionDefinition definition = BuildFunctionDefinition(
      std::string(200, 'f'), vdtString, vstFixedChar, {{vdtInteger, vstNone}, {vdtBlob, vstMemo}});
  // A name of 200 characters is cut to 128 rather than refused.
  EXPECT_EQ(definition.FunctionName.size(), 128u);
  EXPECT_EQ(definition.ParamCount, 2);
  EXPECT_EQ(definition.ParamDefinitions[1].SubType, vstMemo);
  // The slot after the last parameter reads as vdtNone, the type that is refused for a declared
  // parameter below.
  EXPECT_EQ(definition.ParamDefinitions[2].DataType, vdtNone);
  try {
    BuildFunctionDefinition("NoResult", vdtNone, vstNone, {});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "No function result type for function 'NoResult'");
  }
  try {
    BuildFunctionDefinition("NoParam", vdtInteger, vstNone, {{vdtNone, vstNone}});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Function parameter data type missing for function 'NoParam'");
  }
  // Too many parameters raise an error; unlike a long name, the list is not cut.
  std::vector<TVersoFunctionParamDefinition> many(65, {vdtInteger, vstNone});
  EXPECT_THROW(BuildFunctionDefinition("Many", vdtInteger, vstNone, many), Exception);
}

}  // namespace

}  // namespace expr_custom_function_test
