// Conditions on indexed float, BCD, Boolean, time-stamp and byte fields:
// where an index serves one, the rows (and their count) must be exactly
// those that reading every record gives. Two tables hold the same rows,
// "Keyed" with an index on each of these fields (the time stamp's
// descending) and "Unkeyed" with the automatic index only; the rows are
// made of the values where a key form and the evaluator could part:
// negatives, both zeros, infinities, NaN, the currency range's ends,
// unsigned bytes above 0x7F and nulls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/BcdCurrency.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/Filter.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/tablestore/FieldDefinition.h"
#include "tests/tablestore/FolderDatabase.h"

namespace indexed_conditions_test {

namespace {

using TNrs = std::vector<std::int32_t>;
using enginetest::Field;

// Fields are numbered from 1 while the vectors below count from 0, so field 3, Price, is
// fields[2].
constexpr std::uint16_t NrField = 1, AmountField = 2, PriceField = 3, DoneField = 4, StampField = 5,
                        CodeField = 6;
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<TVersoFieldDefinition> TypedFields() {
  std::vector<TVersoFieldDefinition> fields = {
      Field(NrField, "Nr", vdtInteger),       Field(AmountField, "Amount", vdtFloat),
      Field(PriceField, "Price", vdtBcd),     Field(DoneField, "Done", vdtBoolean),
      Field(StampField, "Stamp", vdtTimestamp), Field(CodeField, "Code", vdtBytes, 4)};
  // Two decimals for Price. Append passes the same 2 to CurrencyToBcd, so the two must change
  // together.
  fields[2].Decimals = 2;
  return fields;
}

// Slot 0 keys by Nr in both tables. With Keyed, keyed[i] goes to slot i + 1, and the index takes
// its name from the field number, not the slot: slot 1 holds Amount as "By2", slot 5 holds Code as
// "By6".
TVersoIndexSlots TypedIndexes(bool Keyed) {
  TVersoIndexSlots slots(VersoIndexSlotCount);
  slots[0].KeyFields[0] = NrField;
  if (!Keyed) return slots;
  const std::uint16_t keyed[] = {AmountField, PriceField, DoneField, StampField, CodeField};
  for (std::size_t i = 0; i < std::size(keyed); ++i) {
    slots[i + 1].IndexName = "By" + std::to_string(keyed[i]);
    slots[i + 1].KeyFields[0] = keyed[i];
  }
  // Slot 4 is keyed[3], the time stamp. Reordering the array above would make another field's
  // index the descending one.
  slots[4].KeyDescending = true;
  return slots;
}

// Value lists; std::nullopt is a null. Rows take them with different
// strides so that every value meets others of the other fields.
const std::vector<std::optional<double>> Amounts = {-1e300, -2.5, -0.0, 0.0, 0.0, 2.5, 1e300,
                                                    Inf,    -Inf, NaN,  std::nullopt};
// Divided by 10000 these are the amounts the conditions name: 100 is 0.01, 25000 is 2.5 and
// -123456789900 is -12345678.99. The two ends are the largest whole amounts whose ten-thousandths
// still fit in 64 bits. All are multiples of 100, so two decimals hold them without rounding.
const std::vector<std::optional<std::int64_t>> Prices = {  // ten-thousandths
    -922337203685477'0000, -1234'5678'9900, -100, 0, 0, 100, 25000, 922337203685477'0000, std::nullopt};
const std::vector<std::optional<bool>> Dones = {true, false, std::nullopt, true};
// 2020-01-01 00:00 and 12:00 (day 737425 counted from 0001-01-01 as 1).
constexpr double MidnightMs = 737425.0 * 86'400'000.0;
// Both times are whole milliseconds far below 2^53, so the doubles are exact and a condition can
// test them for equality.
constexpr double NoonMs = MidnightMs + 43'200'000.0;
const std::vector<std::optional<double>> Stamps = {  // milliseconds
    0.0, -0.0, NoonMs, MidnightMs, MidnightMs, NaN, std::nullopt};
// Append writes the high byte first, so 0x80010101 is stored as 80 01 01 01, the bytes a condition
// below spells out. No value has a zero byte, which would end a condition's C string early.
const std::vector<std::optional<std::uint32_t>> Codes = {0x01010101, 0x7F010101, 0x80010101,
                                                         0xFFFFFFFF, 0x01020304, std::nullopt};
// The longest list has 11 entries and no stride shares a factor with the length of its list, so 60
// rows reach every entry at least five times and each index gets repeated keys.
constexpr std::int32_t RowCount = 60;

// The list is taken as a ring: row 4 with stride 5 gives 20 % 7 = 6, the null at the end of
// Stamps. The result refers into Values, so the list must outlive it, as the constants above do.
// Nr must not be negative, or the cast would turn it into a huge index.
template <class T>
const std::optional<T>& Pick(const std::vector<std::optional<T>>& Values, std::int32_t Nr, int Stride) {
  return Values[static_cast<std::size_t>(Nr * Stride) % Values.size()];
}

class TsIndexedConditions : public TsFolderDatabase {
protected:
  void SetUp() override {
    TsFolderDatabase::SetUp();
    // The exclusive creator lives for one pass only, so none is left when Open takes the tables
    // below. The index count given to CreateTable leaves out slot 0, hence 5 or 0.
    for (const bool keyed : {true, false}) {
      TVersoCursor creator(Db);
      creator.SetTableName(keyed ? "Keyed" : "Unkeyed");
      creator.Exclusive = true;
      CreateTable(creator, TVersoTableProperties{}, false, TypedFields(), keyed ? 5 : 0,
                  TypedIndexes(keyed), false);
    }
    Keyed = Open("Keyed");
    Unkeyed = Open("Unkeyed");
    // Row nr gets the same values in both tables, which lets the test compare results by Nr alone.
    for (std::int32_t nr = 1; nr <= RowCount; ++nr) {
      Append(*Keyed, nr);
      Append(*Unkeyed, nr);
    }
  }

  std::unique_ptr<TVersoCursor> Open(const std::string& Name) {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName(Name);
    cursor->OpenCursor();
    return cursor;
  }

  // A null is written by passing no value. Append reuses one buffer, which still holds the bytes
  // of an earlier field when a value is missing, so Value must not be passed on then.
  static void Put(TVersoCursor& Cursor, std::uint16_t FieldNum, std::uint8_t* Record, bool Given,
                  const std::uint8_t* Value) {
    Cursor.PutField(FieldNum, Record, Given ? Value : nullptr);
  }

  static void Append(TVersoCursor& Cursor, std::int32_t Nr) {
    std::vector<std::uint8_t> record(Cursor.RecordSize(), 0);
    Cursor.InitRecord(record.data());
    std::uint8_t value[vBcdSize] = {};
    PutInt32LE(value, Nr);
    Put(Cursor, NrField, record.data(), true, value);
    const auto& amount = Pick(Amounts, Nr, 1);
    if (amount) PutDoubleLE(value, *amount);
    Put(Cursor, AmountField, record.data(), amount.has_value(), value);
    const auto& price = Pick(Prices, Nr, 2);
    TBcd bcd;
    if (price) {
      EXPECT_TRUE(CurrencyToBcd(2, bcd, *price));
      WriteBcd(value, bcd);
    }
    Put(Cursor, PriceField, record.data(), price.has_value(), value);
    const auto& done = Pick(Dones, Nr, 3);
    if (done) PutWordLE(value, *done ? 1 : 0);
    Put(Cursor, DoneField, record.data(), done.has_value(), value);
    const auto& stamp = Pick(Stamps, Nr, 5);
    if (stamp) PutDoubleLE(value, *stamp);
    Put(Cursor, StampField, record.data(), stamp.has_value(), value);
    const auto& code = Pick(Codes, Nr, 7);
    // The shift runs 24, 16, 8, 0, so the bytes do not depend on the machine's byte order and
    // compare as unsigned bytes in the order of the numbers.
    if (code)
      for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(*code >> (24 - 8 * i));
    Put(Cursor, CodeField, record.data(), code.has_value(), value);
    Cursor.AppendRecord(record.data(), true, true, false, false, false);
  }

  // Count is what the cursor reports and Nrs what a walk returns; they are kept apart so that the
  // test can hold one against the other.
  struct TOutcome {
    TNrs Nrs;
    std::int32_t Count = 0;
    TVersoOptimizeLevel Level = olNone;
  };

  // Level, count and rows are all read while the filter is active, and the handle names the filter
  // only until DropFilter. Dropping it lets the next condition start on the same cursor without
  // this one.
  static TOutcome Run(TVersoCursor& Cursor, const std::string& Text) {
    std::int32_t handle = 0;
    Cursor.AddFilter(Text, nullptr, false, {}, false, true, false, false, handle);
    Cursor.ActivateFilter(handle);
    TOutcome outcome;
    outcome.Level = Cursor.FindFilter(handle)->OptimizeLevel;
    outcome.Count = Cursor.RecordCount();
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
      std::uint8_t nr[4] = {};
      bool blank = false;
      Cursor.GetField(NrField, record.data(), nr, blank);
      outcome.Nrs.push_back(GetInt32LE(nr));
    }
    // An index may return rows in key order, so both lists are sorted before they are compared.
    // Repeats stay in, so a row returned twice still shows as a difference.
    std::sort(outcome.Nrs.begin(), outcome.Nrs.end());
    Cursor.DropFilter(handle);
    return outcome;
  }

  std::unique_ptr<TVersoCursor> Keyed;
  std::unique_ptr<TVersoCursor> Unkeyed;
};

struct TCondition {
  const char* Text;
  TVersoOptimizeLevel KeyedLevel;  // on "Keyed"; "Unkeyed" always reads records
};

// "Amount = 0" shows the arithmetic: -0.0 and the two 0.0 are entries 2 to 4 of 11, each met by
// six of the 60 rows, so 18 rows must come back. "Amount > 0" must return the 16 rows of 2.5,
// 1e300 and infinity and leave out the five NaN rows, though their keys sort last.
TEST_F(TsIndexedConditions, ServedConditionsSelectWhatReadingEveryRecordSelects) {
  const TCondition conditions[] = {
      // Floats: both zeros key alike; NaN keys last but lies above nothing.
      {"Amount = 0", olFull},
      {"Amount = -0.0", olFull},
      {"Amount <> 0", olFull},
      {"Amount > 0", olFull},
      {"Amount >= -2.5", olFull},
      {"Amount < 0", olFull},
      {"Amount <= 2.5", olFull},
      {"Amount > -1E300", olFull},
      {"Amount >= 1E300", olFull},
      {"Amount IS NULL", olFull},
      {"Amount IS NOT NULL", olFull},
      {"Amount IN (-2.5, 0, 2.5)", olFull},
      {"Amount BETWEEN -2.5 AND 1E300", olFull},
      {"Amount NOT BETWEEN -2.5 AND 2.5", olFull},
      {"Amount NOT IN (0, 1E300)", olFull},
      // BCD: the key is the currency value, as the evaluator compares.
      {"Price = 0", olFull},
      {"Price = 0.01", olFull},
      {"Price <> 0", olFull},
      {"Price > -0.01", olFull},
      {"Price >= 2.5", olFull},
      {"Price < 0.01", olFull},
      {"Price <= -12345678.99", olFull},
      {"Price > 92233720368547", olFull},
      {"Price IS NULL", olFull},
      {"Price BETWEEN -0.01 AND 2.5", olFull},
      // Booleans (the verifier refuses to order them).
      {"Done = TRUE", olFull},
      {"Done = FALSE", olFull},
      {"Done <> TRUE", olFull},
      {"Done IS NULL", olFull},
      // Time stamps, on a descending index.
      {"Stamp = CAST('2020-01-01 00:00:00' AS TIMESTAMP)", olFull},
      {"Stamp > CAST('2020-01-01 00:00:00' AS TIMESTAMP)", olFull},
      {"Stamp >= CAST('2020-01-01 12:00:00' AS TIMESTAMP)", olFull},
      {"Stamp < CAST('2020-01-01 12:00:00' AS TIMESTAMP)", olFull},
      {"Stamp <= CAST('2020-01-01 00:00:00' AS TIMESTAMP)", olFull},
      {"Stamp <> CAST('2020-01-01 00:00:00' AS TIMESTAMP)", olFull},
      {"Stamp BETWEEN CAST('2019-12-31 00:00:00' AS TIMESTAMP) AND CAST('2020-01-02 00:00:00' AS TIMESTAMP)", olFull},
      {"Stamp IS NULL", olFull},
      // Bytes compare as unsigned bytes, for equality only.
      {"Code = CAST('\x80\x01\x01\x01' AS BYTES(4))", olFull},
      {"Code <> CAST('\xff\xff\xff\xff' AS BYTES(4))", olFull},
      {"Code IS NULL", olFull},
      {"Code > CAST('\x7f\x01\x01\x01' AS BYTES(4))", olNone},
  };
  for (const TCondition& each : conditions) {
    SCOPED_TRACE(each.Text);
    const TOutcome keyed = Run(*Keyed, each.Text);
    const TOutcome unkeyed = Run(*Unkeyed, each.Text);
    EXPECT_EQ(keyed.Level, each.KeyedLevel);
    // The unkeyed result is the yardstick only while no index serves it; otherwise two index reads
    // would be compared with each other.
    EXPECT_EQ(unkeyed.Level, olNone);
    EXPECT_EQ(keyed.Nrs, unkeyed.Nrs);
    EXPECT_EQ(keyed.Count, unkeyed.Count);
    // Equal counts on both tables could still be wrong alike, so the count is also held against
    // the rows walked.
    EXPECT_EQ(keyed.Count, static_cast<std::int32_t>(keyed.Nrs.size()));
  }
}

}  // namespace

}  // namespace indexed_conditions_test
