// Custom-function declarations and parameter lists: shared names, the
// engine definitions built from them, and the parameter value model.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "datasets/engine/VersoFunctions.h"
#include "datasets/engine/VersoParams.h"
#include "platform/rtl/Exceptions.h"
#include "tablestore/base/ValueBytes.h"

namespace verso_functions_test {

namespace {

using enginetest::ErrorText;

TEST(VersoFunctions, DeclarationsOfOneNameShareTheFirst) {
  TVersoFunctions functions;
  TVersoFunction* first = functions.CreateFunction(ftInteger, "Twice");
  // The name is matched without regard to case, and the later declaration takes over the spelling
  // of the first: "TWICE" becomes "Twice".
  TVersoFunction* second = functions.CreateFunction(ftString, "TWICE");
  EXPECT_EQ(second->Name(), "Twice");
  // The second declaration's result type went to the first one.
  EXPECT_EQ(first->ResultType(), ftString);
  EXPECT_EQ(second->ResultType(), ftString);
  // The two declarations are separate objects with one result type, so a change through the second
  // is seen in the first. Lookup by name returns the first.
  second->SetResultType(ftFloat);
  EXPECT_EQ(first->ResultType(), ftFloat);
  EXPECT_EQ(functions.FindFunction("twice"), first);
  EXPECT_EQ(ErrorText([&] { functions.FunctionByName("Half"); }), "Function 'Half' not found");
}

TEST(VersoFunctions, DefinitionsCarryTypesAndCutNames) {
  TVersoFunctions functions;
  TVersoFunction* f = functions.CreateFunction(ftMemo, std::string(200, 'N'));
  f->Params().CreateFunctionParam(ftGraphic);
  f->Params().CreateFunctionParam(ftCurrency);
  const auto definitions = functions.BuildDefinitions();
  ASSERT_EQ(definitions.size(), 1u);
  // The name is cut to 128 characters only in the engine definition. The function keeps all 200,
  // as the error text at the end of this test shows.
  EXPECT_EQ(definitions[0].FunctionName, std::string(128, 'N'));
  EXPECT_EQ(definitions[0].ResultType, 3);
  EXPECT_EQ(definitions[0].ResultSubType, 0);  // every BLOB-like type is a plain BLOB
  EXPECT_EQ(definitions[0].ParamCount, 2);
  EXPECT_EQ(definitions[0].ParamDefinitions[0].DataType, 3);
  EXPECT_EQ(definitions[0].ParamDefinitions[1].DataType, 7);
  // Currency keeps its subtype, unlike the BLOB-like types: ftMemo and ftGraphic both go over as
  // plain type 3.
  EXPECT_EQ(definitions[0].ParamDefinitions[1].SubType, 21);
  // A parameter type without an engine counterpart is accepted when declared and only refused when
  // the definitions are built.
  f->Params().CreateFunctionParam(ftVariant);
  EXPECT_EQ(ErrorText([&] { functions.BuildDefinitions(); }),
            "Function parameter data type missing for function '" + std::string(200, 'N') + "'");
}

TEST(VersoFunctions, CopiesCompareEqual) {
  TVersoFunctions functions;
  functions.CreateFunction(ftInteger, "A")->Params().CreateFunctionParam(ftString);
  TVersoFunctions copy;
  copy.Assign(functions);
  EXPECT_TRUE(copy.IsEqual(functions));
  EXPECT_TRUE(copy.Items(0)->Params().IsEqual(functions.Items(0)->Params()));
  // The copy must own its functions. If the two lists shared them, this rename would change both
  // and they would still compare equal.
  copy.Items(0)->SetName("B");
  EXPECT_FALSE(copy.IsEqual(functions));
}

TEST(VersoParams, ValueModel) {
  TVersoParams params;
  TVersoParam* p = params.CreateParam(ftUnknown, "Nr");
  EXPECT_TRUE(p->IsNull());
  EXPECT_FALSE(p->Bound());
  // A parameter of unknown type takes its type from the first value, so the integer 5 makes it
  // ftInteger and marks it bound.
  p->SetValue(Variant(5));
  EXPECT_EQ(p->DataType(), ftInteger);
  EXPECT_TRUE(p->Bound());
  p->SetDataType(ftFloat);  // at run time the value goes
  EXPECT_TRUE(p->IsNull());
  // A null parameter reads as 0 through AsInteger instead of raising.
  EXPECT_EQ(p->AsInteger(), 0);
  p->SetAsBoolean(true);
  EXPECT_EQ(p->AsString(), "Wahr");
  p->SetAsBoolean(false);
  EXPECT_EQ(p->AsString(), "Falsch");
  EXPECT_EQ(params.FindParam("NR"), p);
  EXPECT_EQ(ErrorText([&] { params.ParamByName("Zeit"); }), "Parameter 'Zeit' nicht gefunden");
  params.CreateParam(ftString, "Name");
  // The names are split at the semicolon and paired with the array by position: 7 goes to Nr and
  // "Anna" to Name. Reading several names returns an array in the same order.
  params.SetParamValue("Nr;Name", VarArrayOf({Variant(7), Variant("Anna")}));
  const Variant both = params.GetParamValue("Nr;Name");
  EXPECT_EQ(both[0].AsInteger(), 7);
  EXPECT_EQ(both[1].AsString(), "Anna");
}

TEST(VersoParams, FilledFromTheEnginesArguments) {
  TVersoFieldDefinition number, text, missing;
  number.FieldName = "_Nr_1";
  number.DataType = 6;
  number.Offset = 0;
  text.FieldName = "_Name_2";
  text.DataType = 1;
  text.Offset = 5;
  missing.FieldName = "_Zeit_3";
  missing.DataType = 6;
  missing.Offset = 10;
  // Each argument starts with a flag byte at its offset, followed by the value. Nr has its flag at
  // 0 and its four bytes at 1 to 4; Name has its flag at 5 and its text from 6, ended by the zero
  // at 8. The flag at 10 stays zero, so the third argument is null.
  std::vector<std::uint8_t> record(15, 0);
  record[0] = 1;
  PutInt32LE(record.data() + 1, 42);
  record[5] = 1;
  record[6] = 'A';
  record[7] = 'n';
  const TVersoFieldDefinition* definitions[] = {&number, &text, &missing};
  TVersoParams params;
  params.FillFromEngine(3, definitions, record.data(), true);
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(params.Items(0)->AsInteger(), 42);
  EXPECT_EQ(params.Items(1)->AsString(), "An");
  EXPECT_EQ(params.Items(1)->DataType(), ftString);
  EXPECT_TRUE(params.Items(2)->IsNull());
  EXPECT_EQ(params.Items(2)->AsInteger(), 0);
  EXPECT_EQ(params.Items(2)->Name(), "_Zeit_3");
}

}  // namespace

}  // namespace verso_functions_test
