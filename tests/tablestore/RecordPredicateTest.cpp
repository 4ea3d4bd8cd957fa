// Filters decided over the record bytes must select exactly the rows the
// tree walk selects. Seeded random filters over integer, Boolean, float and
// text fields (nulls and extreme values among the rows), joined by AND, OR
// and NOT, run both ways on the same table; so do Locates by fields
// without an index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/tablestore/FieldDefinition.h"
#include "tests/tablestore/FolderDatabase.h"

namespace record_predicate_test {

namespace {

using TNrs = std::vector<std::int32_t>;
using enginetest::Field;

// Runs each generated filter on one table with record predicates switched off and then on, and
// requires the same row numbers in the same order. SetUp creates "Mixed" and fills it from a
// seeded generator; RandomFilter builds a text, and Rows adds it as a filter, scans the table and
// drops it. Located gives the same two-way comparison for Locate, with the wanted value placed in
// a record by PutInteger. Both helpers set the switch on the shared Table cursor before they
// search, so neither depends on the call before it.
constexpr std::uint16_t NrField = 1, SmallField = 2, IntField = 3, WordField = 4, LargeField = 5,
                        FlagField = 6, RealField = 7, TextField = 8;
constexpr std::int32_t RowCount = 300;
constexpr int FilterCount = 400;

std::vector<TVersoFieldDefinition> MixedFields() {
  return {Field(NrField, "Nr", vdtInteger),       Field(SmallField, "SmallNr", vdtSmallInt),
          Field(IntField, "IntNr", vdtInteger),     Field(WordField, "WordNr", vdtWord),
          Field(LargeField, "LargeNr", vdtLargeInt), Field(FlagField, "Flag", vdtBoolean),
          Field(RealField, "Amount", vdtFloat),     Field(TextField, "Label", vdtString, 8)};
}

// Values the rows draw from; a draw of the list's size leaves the field null.
const std::vector<std::int64_t> IntegerValues = {
    -2147483648LL, -32768, -70000, -1, 0, 1, 2, 7, 32767, 65535, 70000, 2147483647LL};
const std::vector<std::int64_t> LargeValues = {INT64_MIN, -5000000000LL, -1, 0, 1, 3,
                                               5000000000LL, INT64_MAX};
const std::vector<std::string> Texts = {"", "a", "abc", "zz", "A"};

class TsRecordPredicates : public TsFolderDatabase {
protected:
  void SetUp() override {
    // The base class has to run first, because the cursors below are made on its Db.
    TsFolderDatabase::SetUp();
    TVersoCursor creator(Db);
    creator.SetTableName("Mixed");
    creator.Exclusive = true;
    // Only slot 0 gets a key and the index count passed is 0, so the other fields have no index
    // that could answer a filter or a Locate.
    TVersoIndexSlots slots(VersoIndexSlotCount);
    slots[0].KeyFields[0] = NrField;
    CreateTable(creator, TVersoTableProperties{}, false, MixedFields(), 0, slots, false);
    Table = std::make_unique<TVersoCursor>(Db);
    Table->SetTableName("Mixed");
    Table->OpenCursor();
    // The fixed seed gives both tests the same rows. Every draw in AppendRow advances this
    // generator, so adding or moving one changes the rows that follow.
    std::mt19937 rng(2718);
    for (std::int32_t nr = 1; nr <= RowCount; ++nr) AppendRow(nr, rng);
  }

  // The upper bound is inclusive, which adds one outcome for null: the 12 integer values give 13
  // equally likely draws. The pointer refers into Values, so the list must outlive its use.
  template <class T>
  static const T* Draw(const std::vector<T>& Values, std::mt19937& Rng) {
    const auto pick = std::uniform_int_distribution<std::size_t>(0, Values.size())(Rng);
    return pick == Values.size() ? nullptr : &Values[pick];
  }

  // Type selects how many bytes are written and must be one of the four handled below; with
  // another type a non-null Value would be stored as zero bytes.
  void PutInteger(std::uint8_t* Record, std::uint16_t FieldNum, std::uint8_t Type,
                  const std::int64_t* Value) {
    std::uint8_t bytes[8] = {};
    if (Value) {
      // The narrowing casts wrap, so a list value that does not fit still gives a usable one:
      // 70000 becomes 4464 as a small integer, and -1 becomes 65535 as a word.
      if (Type == vdtSmallInt) PutInt16LE(bytes, static_cast<std::int16_t>(*Value));
      if (Type == vdtWord) PutWordLE(bytes, static_cast<std::uint16_t>(*Value));
      if (Type == vdtInteger) PutInt32LE(bytes, static_cast<std::int32_t>(*Value));
      if (Type == vdtLargeInt) PutInt64LE(bytes, *Value);
    }
    Table->PutField(FieldNum, Record, Value ? bytes : nullptr);
  }

  void AppendRow(std::int32_t Nr, std::mt19937& Rng) {
    std::vector<std::uint8_t> record(Table->RecordSize(), 0);
    Table->InitRecord(record.data());
    const std::int64_t nr = Nr;
    PutInteger(record.data(), NrField, vdtInteger, &nr);
    PutInteger(record.data(), SmallField, vdtSmallInt, Draw(IntegerValues, Rng));
    PutInteger(record.data(), IntField, vdtInteger, Draw(IntegerValues, Rng));
    PutInteger(record.data(), WordField, vdtWord, Draw(IntegerValues, Rng));
    PutInteger(record.data(), LargeField, vdtLargeInt, Draw(LargeValues, Rng));
    const std::int64_t* flag = Draw(IntegerValues, Rng);
    // Seven of the 13 draws are positive and give true, five give false and one leaves the flag
    // null.
    const std::int64_t truth = flag && *flag > 0 ? 1 : 0;
    PutInteger(record.data(), FlagField, vdtWord, flag ? &truth : nullptr);
    std::uint8_t real[8] = {};
    const std::int64_t* realSource = Draw(IntegerValues, Rng);
    // Dividing by 4 yields fractions that a double holds exactly, such as 1.75 from 7, so
    // comparisons do not hinge on rounding.
    if (realSource) PutDoubleLE(real, static_cast<double>(*realSource) / 4);
    Table->PutField(RealField, record.data(), realSource ? real : nullptr);
    const std::string* text = Draw(Texts, Rng);
    Table->PutField(TextField, record.data(),
                    text ? reinterpret_cast<const std::uint8_t*>(text->c_str()) : nullptr);
    Table->AppendRecord(record.data(), true, true, false, false, false);
  }

  // The null flag is not looked at because AppendRow gives every row a number.
  std::int32_t NrOf(const std::vector<std::uint8_t>& Record) {
    std::uint8_t nr[4] = {};
    bool blank = false;
    Table->GetField(NrField, Record.data(), nr, blank);
    return GetInt32LE(nr);
  }

  // Compiled false selects the tree walk. The switch is set before the filter is added, and a
  // refused text leaves by exception, which the caller handles.
  TNrs Rows(const std::string& Text, bool Compiled) {
    Table->SetRecordPredicatesEnabled(Compiled);
    std::int32_t handle = 0;
    Table->AddFilter(Text, nullptr, false, {}, false, true, false, false, handle);
    Table->ActivateFilter(handle);
    TNrs nrs;
    std::vector<std::uint8_t> record(Table->RecordSize());
    Table->SetToBegin();
    while (Table->GetNextRecord(record.data()) == 0) nrs.push_back(NrOf(record));
    // Counted while the filter is still active, so RecordCount has to agree with the scan in both
    // modes.
    EXPECT_EQ(static_cast<std::size_t>(Table->RecordCount()), nrs.size()) << Text;
    Table->DropFilter(handle);
    Table->SetRecordPredicatesEnabled(true);
    return nrs;
  }

  // The Nr of the row a Locate by the field finds, 0 when none.
  std::int32_t Located(std::uint16_t FieldNum, const std::vector<std::uint8_t>& Wanted,
                       bool Compiled) {
    Table->SetRecordPredicatesEnabled(Compiled);
    // The remaining key fields stay zero; the 1 passed to Locate says that one field is compared.
    TVersoKeyFields fields{};
    fields[0] = FieldNum;
    std::vector<std::uint8_t> found(Table->RecordSize());
    const bool hit = Table->Locate(1, fields, Wanted.data(), false, 0, found.data());
    Table->SetRecordPredicatesEnabled(true);
    // Zero can stand for no hit because rows are numbered from 1.
    return hit ? NrOf(found) : 0;
  }

  // As a member of the derived class, the cursor is destroyed before the members of the base
  // class.
  std::unique_ptr<TVersoCursor> Table;
};

// --- Random filter texts ----------------------------------------------------------------------------

std::string PickOf(const std::vector<std::string>& Items, std::mt19937& Rng) {
  // Items must not be empty: the bound is inclusive, and size() - 1 would wrap round to a huge
  // index.
  return Items[std::uniform_int_distribution<std::size_t>(0, Items.size() - 1)(Rng)];
}

// The list mixes types and includes numbers beyond 32 bits, so some comparisons are refused and
// others test a limit no row of that field can reach.
std::string RandomConstant(std::mt19937& Rng) {
  static const std::vector<std::string> constants = {
      "0",  "1",     "-1",          "7",     "32767", "-32768",     "65535",     "70000",
      "-70000", "2147483647", "-2147483648", "5000000000", "-5000000000", "2.5", "TRUE", "FALSE",
      "NULL", "'abc'"};
  return PickOf(constants, Rng);
}

std::string RandomComparison(std::mt19937& Rng) {
  static const std::vector<std::string> fields = {"SmallNr", "IntNr",  "WordNr", "LargeNr",
                                                  "Flag",  "Amount", "Label", "Nr"};
  static const std::vector<std::string> operators = {"=", "<>", "<", ">", "<=", ">="};
  const std::string field = PickOf(fields, Rng);
  const std::string op = PickOf(operators, Rng);
  // Only one of the 18 constants is a text, so half of the Label comparisons take 'abc' directly;
  // otherwise few of them would type-check.
  const std::string constant = field == "Label" && Rng() % 2 != 0 ? "'abc'" : RandomConstant(Rng);
  // Now and then the constant stands first.
  return Rng() % 6 == 0 ? constant + " " + op + " " + field : field + " " + op + " " + constant;
}

// Picks 0 to 2 give a comparison, 3 a NOT, 4 and 6 an AND, 5 and 7 an OR. From depth 3 on only
// comparisons are made, so the recursion ends and a filter holds at most 8 of them. The
// parentheses fix the grouping whatever the operators' precedence.
std::string RandomFilter(std::mt19937& Rng, int Depth) {
  const unsigned pick = Rng() % 8;
  if (Depth >= 3 || pick < 3) return RandomComparison(Rng);
  if (pick == 3) return "NOT (" + RandomFilter(Rng, Depth + 1) + ")";
  const char* joiner = pick % 2 == 0 ? " AND " : " OR ";
  return "(" + RandomFilter(Rng, Depth + 1) + joiner + RandomFilter(Rng, Depth + 1) + ")";
}

TEST_F(TsRecordPredicates, RandomFiltersSelectTheRowsTheTreeWalkSelects) {
  std::mt19937 rng(31337);
  int accepted = 0;
  for (int i = 0; i < FilterCount; ++i) {
    const std::string text = RandomFilter(rng, 0);
    TNrs walked;
    try {
      walked = Rows(text, false);
    } catch (const std::exception&) {
      // Refused by the verifier (a type mismatch): the compiled path never sees it.
      EXPECT_ANY_THROW(Rows(text, true)) << text;
      continue;
    }
    // Counting the accepted texts keeps the test from passing when nearly all of them are refused.
    ++accepted;
    // Comparing whole vectors also catches a changed order or a repeated row.
    EXPECT_EQ(Rows(text, true), walked) << text;
  }
  // Most texts type-check, so the comparison covers many of each kind.
  EXPECT_GT(accepted, FilterCount / 2);
}

TEST_F(TsRecordPredicates, LocateByUnindexedFieldsFindsWhatTheTreeWalkFinds) {
  std::mt19937 rng(99);
  const std::uint16_t fields[] = {SmallField, IntField, WordField, LargeField, FlagField};
  std::vector<std::uint8_t> wanted(Table->RecordSize());
  // Sixty rounds over five fields give each field 12 values.
  for (int i = 0; i < 60; ++i) {
    const std::uint16_t field = fields[static_cast<std::size_t>(i) % std::size(fields)];
    // Clears the value left by the previous round, which belonged to another field.
    Table->InitRecord(wanted.data());
    // LargeNr rows draw from LargeValues, so a wanted 7 is in no row there and both ways must
    // report 0.
    const std::int64_t* value = Draw(IntegerValues, rng);
    // A Boolean is stored as a 16-bit word.
    const bool flag = field == FlagField;
    // Field numbers start at 1 and follow the list's order, hence the minus one.
    const std::uint8_t type = flag ? vdtWord : MixedFields()[field - 1].DataType;
    const std::int64_t truth = value && *value > 0 ? 1 : 0;
    // A null draw stays null for the flag too; only a real value is replaced by 0 or 1.
    PutInteger(wanted.data(), field, type, flag && value ? &truth : value);
    // Many rows can share a value, so both ways must stop at the same row and not merely find one.
    EXPECT_EQ(Located(field, wanted, true), Located(field, wanted, false))
        << "field " << field << " value " << (value ? std::to_string(*value) : "null");
  }
}

}  // namespace

}  // namespace record_predicate_test
