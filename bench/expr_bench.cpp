// Times the filter-expression language on the road a dataset filter takes
// and prints, for each step, microseconds or nanoseconds per operation:
//   - parse, verify and prepare of a filter of 100 characters, as the
//     storage core's cursor does when a filter is added;
//   - evaluation of the program's filter (KatNr<=0) per record through the
//     field reader, prepared, next to the same test written in C++ on the
//     record (the peer: what the filter costs above the bare comparison);
//   - evaluation of the 100-character filter per record.
//
// Usage: expr_bench [seconds]   (total run time, 3 by default)
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprParser.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/expr/ExprValues.h"
#include "tablestore/expr/ExprVerifier.h"
#include "tablestore/expr/FilterPreparation.h"

namespace {

using bench::Measure;

// One record of the punch log as the field reader sees it.
struct Record {
  std::int32_t KatNr;
  std::int32_t TeamIdNr;
  bool TeamIdNrNull;
  std::int16_t TbNr;
  char Name[31];
  double Zeit;
};

struct Column {
  const char* Name;
  std::uint8_t DataType;
  std::int32_t DataSize;
  std::uint16_t Number;
};

const Column Columns[] = {{"KatNr", vdtInteger, 4, 1},
                          {"TeamIdNr", vdtInteger, 4, 2},
                          {"TbNr", vdtSmallInt, 2, 3},
                          {"Name", vdtString, 31, 4},
                          {"Zeit", vdtFloat, 8, 5}};

bool Resolve(TVersoExprToken& token) {
  for (const Column& column : Columns)
    if (strcasecmp(column.Name, token.FieldName().c_str()) == 0) {
      token.SetFieldNumber(column.Number);
      token.SetSourceAlias("");
      token.SetDataType(column.DataType);
      token.SetDataSize(column.DataSize);
      return true;
    }
  return false;
}

// The cursor's part: copies the field's stored value out of the record.
void ReadField(void* RecordBuffer, TVersoExprToken& token) {
  const Record& r = *static_cast<const Record*>(RecordBuffer);
  switch (token.FieldNumber()) {
    case 1:
      PutInt32LE(token.Value(), r.KatNr);
      break;
    case 2:
      PutInt32LE(token.Value(), r.TeamIdNr);
      token.SetIsNull(r.TeamIdNrNull);
      break;
    case 3:
      PutInt16LE(token.Value(), r.TbNr);
      break;
    case 4:
      SetTokenText(token, r.Name);
      break;
    case 5:
      PutDoubleLE(token.Value(), r.Zeit);
      break;
    default:
      break;
  }
}

// Parse, verify as boolean and prepare, as the cursor adds a filter.
TVersoExprToken* Compile(TVersoExprParser& parser, TVersoExprVerifier& verifier,
                         const std::string& text, const TVersoFieldValueEvent& reader) {
  parser.SetExpression(text, 1, 1);
  parser.NextToken();
  TVersoExprToken* tree = parser.ParseExpression1(pmAllowExtPredicates);
  verifier.VerifyExpression(tree, true, true, false);
  if (tree->DataType() != vdtBoolean) std::abort();
  TVersoExprToken* prepared = PrepareFilterExpression(tree, 0, false, reader, false);
  FreeExpression(tree);
  return prepared;
}

std::vector<Record> MakeRecords(std::size_t count) {
  std::mt19937 random(42);
  std::vector<Record> records(count);
  for (Record& r : records) {
    r.KatNr = static_cast<std::int32_t>(random() % 20) - 5;
    r.TeamIdNr = static_cast<std::int32_t>(random() % 100);
    r.TeamIdNrNull = random() % 4 == 0;
    r.TbNr = static_cast<std::int16_t>(random() % 3);
    std::snprintf(r.Name, sizeof r.Name, "%s%u", random() % 2 ? "Meier" : "Schulz",
                  static_cast<unsigned>(random() % 1000));
    r.Zeit = (random() % 100000) / 10.0;
  }
  return records;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  if (seconds > 0) bench::SecondsPerCase = seconds / 5;

  const std::string longFilter =
      "(KatNr<=0) AND TeamIdNr is not NULL AND UPPER(Name) LIKE 'MEI%' OR TbNr IN (1, 2) AND Zeit "
      ">= 12.500";
  std::printf("Filter expressions (filter of %zu characters)\n", longFilter.size());

  TVersoExprParser parser;
  TVersoExprVerifier verifier;
  verifier.OnVerifyField = Resolve;
  TVersoFieldValueEvent reader = ReadField;

  std::printf("\nAdding a filter\n");
  Measure("parse + verify + prepare, 100 characters", 1, [&] {
    TVersoExprToken* prepared = Compile(parser, verifier, longFilter, reader);
    long long type = prepared->TokenType();
    FreeExpression(prepared);
    return type;
  });
  Measure("parse + verify + prepare, (KatNr<=0)", 1, [&] {
    TVersoExprToken* prepared = Compile(parser, verifier, "(KatNr<=0)", reader);
    long long type = prepared->TokenType();
    FreeExpression(prepared);
    return type;
  });

  std::vector<Record> records = MakeRecords(4096);
  const int batch = static_cast<int>(records.size());
  TVersoExprToken* katNr = Compile(parser, verifier, "(KatNr<=0)", reader);
  TVersoExprToken* longPrepared = Compile(parser, verifier, longFilter, reader);

  std::printf("\nEvaluating per record\n");
  Measure("(KatNr<=0), prepared", batch, [&] {
    long long passed = 0;
    for (Record& r : records) {
      EvaluateFunction(katNr, &r, 0, reader);
      passed += GetWordLE(katNr->Value());
    }
    return passed;
  });
  Measure("peer: record.KatNr <= 0 in C++", batch, [&] {
    long long passed = 0;
    for (const Record& r : records) passed += r.KatNr <= 0;
    return passed;
  });
  Measure("100-character filter, prepared", batch, [&] {
    long long passed = 0;
    for (Record& r : records) {
      EvaluateFunction(longPrepared, &r, 0, reader);
      passed += GetWordLE(longPrepared->Value());
    }
    return passed;
  });

  FreeExpression(katNr);
  FreeExpression(longPrepared);
  return bench::Sink == 42 ? 1 : 0;
}
