// The cursor's field mapping with computed fields, and making a record
// current by its number or comparing it with a key.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/expr/FilterPreparation.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/QueryTable.h"

namespace cursor_mapping_test {

namespace {

using namespace querytable;

// Builds a small Runs table of four records, then tests field mappings with a computed field,
// making a record current by its slot, and comparing the current record with a key. SetUp appends
// Nr 1 to 4 with Chip 9 down to 6 and Name "B" to "E", so chip order runs against number order and
// a test can tell which order the cursor followed. MappedFields builds the field list and takes
// the prepared tree for the computed field from BigExpression. The fixture owns that tree and
// keeps one at a time.
class TsCursorMapping : public TsRunsTable {
protected:
  void SetUp() override {
    CreateRuns(true);
    for (std::int32_t nr = 1; nr <= 4; ++nr) {
      TRun run;
      run.Nr = nr;
      run.Chip = 10 - nr;
      run.Name = std::string(1, static_cast<char>('A' + nr));
      AppendRun(run);
    }
  }

  void TearDown() override {
    // The cursor goes first because a mapping may have been given the pointer to this tree. Freed
    // the other way round, the tree would be gone while the cursor could still hold it.
    Cursor.reset();
    if (Expression) FreeExpression(Expression);
  }

  // "Nr > 2" prepared for evaluation, as the dataset layer hands a
  // computed field to the cursor.
  TVersoExprToken* BigExpression() {
    // Each call frees the tree of the call before, so a field definition from an earlier
    // MappedFields must not be used once a new list has been built. The callback looks up Cursor
    // at the time of evaluation, so the tree can only be evaluated while the cursor exists.
    if (Expression) FreeExpression(Expression);
    TVersoExprToken* parsed = Cursor->ParseFilterExpression("Nr > 2");
    Cursor->VerifyFilterExpression(parsed);
    Expression = PrepareFilterExpression(
        parsed, Cursor->LocaleID(), false,
        [this](void* Record, TVersoExprToken& Token) { Cursor->GetFilterFieldValue(Record, Token); },
        false);
    FreeExpression(parsed);
    return Expression;
  }

  std::vector<TVersoFieldDefinition> MappedFields() {
    std::vector<TVersoFieldDefinition> fields = {*Cursor->FieldDefinition(NrField),
                                                 *Cursor->FieldDefinition(ChipField)};
    // The definition carries number 7, yet it stands third in the list. After mapping, the cursor
    // addresses it as field 3 and keeps 7 only as its OriginFieldNum.
    TVersoFieldDefinition big = enginetest::Field(7, "Big", 4);
    big.ExpressionField = true;
    big.ExpressionTokens = BigExpression();
    fields.push_back(big);
    return fields;
  }

  TVersoExprToken* Expression = nullptr;
};

TEST_F(TsCursorMapping, ComputedFieldsFollowTheRecordAndAreCalculatedOnEveryRead) {
  const std::int32_t physicalSize = Cursor->GetPhysicalRecordSize();
  std::vector<TVersoFieldDefinition> fields = MappedFields();
  Cursor->SetFieldMapping(static_cast<std::uint16_t>(fields.size()), fields.data());
  EXPECT_EQ(Cursor->FieldCount(), 3);
  EXPECT_TRUE(Cursor->HasExpressionFields());
  // The computed value lies directly behind the stored record, so the stored fields keep their
  // places. It takes one flag byte and a two-byte value, three bytes more than the physical size.
  EXPECT_EQ(Cursor->FieldDefinition(3)->Offset, physicalSize);
  EXPECT_EQ(Cursor->RecordSize(), physicalSize + 2 + 1);

  std::vector<std::uint8_t> record(Cursor->RecordSize());
  std::vector<bool> bigs;
  for (std::uint16_t result = Cursor->GetNextRecord(record.data()); result == 0;
       result = Cursor->GetNextRecord(record.data())) {
    std::uint8_t value[2] = {};
    bool blank = true;
    Cursor->GetField(3, record.data(), value, blank);
    EXPECT_FALSE(blank);
    bigs.push_back(GetWordLE(value) != 0);
  }
  EXPECT_EQ(bigs, (std::vector<bool>{false, false, true, true}));

  // A second mapping starts again from the table's record.
  Cursor->SetFieldMapping(static_cast<std::uint16_t>(fields.size()), fields.data());
  // Still three bytes more and not six: if the second mapping were laid on top of the first, the
  // record would grow with each call.
  EXPECT_EQ(Cursor->RecordSize(), physicalSize + 3);
  Cursor->SetDefaultFieldMapping();
  EXPECT_EQ(Cursor->FieldDefinition(3)->FieldOrigin, "Runs.Big");
  EXPECT_EQ(Cursor->FieldDefinition(3)->OriginFieldNum, 7);
}

TEST_F(TsCursorMapping, AMappingThatFailsItsChecksLeavesTheFieldsAsTheyWere) {
  // Each case starts from a valid list and breaks one thing in it, so the expected code belongs to
  // that one check. The functions take the list by reference because the first one empties it
  // altogether.
  struct TCase {
    const char* Name;
    void (*Spoil)(std::vector<TVersoFieldDefinition>&);
    std::uint16_t Code;
  };
  const TCase cases[] = {
      {"no fields", [](auto& f) { f.clear(); }, 9492},
      {"twice the same name", [](auto& f) { f[1].FieldName = f[0].FieldName; }, 10038},
      {"unknown type", [](auto& f) { f[1].DataType = 99; }, 10000},
      {"stored field beyond the record", [](auto& f) { f[1].Offset = 2000; }, 10000},
      {"stored field in the prefix", [](auto& f) { f[0].Offset = 3; }, 10000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TVersoFieldDefinition> fields = MappedFields();
    c.Spoil(fields);
    EXPECT_EQ(ErrorCodeOf([&] {
                Cursor->SetFieldMapping(static_cast<std::uint16_t>(fields.size()), fields.data());
              }),
              c.Code);
    // No mapping has succeeded at this point, so the cursor must still show the six fields of the
    // table. A check that failed halfway through replacing them would show up as another count.
    EXPECT_EQ(Cursor->FieldCount(), 6);
    EXPECT_FALSE(Cursor->HasExpressionFields());
  }
}

TEST_F(TsCursorMapping, SetCurrentRecordTakesTheSlotAndNavigationGoesOnFromThere) {
  std::vector<std::uint8_t> record(Cursor->RecordSize());
  ASSERT_TRUE(Cursor->SetToFirst());
  Cursor->GetCurrentRecord(record.data(), false);
  Cursor->DeleteRecord(record.data(), true);  // slot 1 becomes free
  Cursor->SetIndexPos(ChipIndexPos);          // chips 9, 8, 7, 6 for Nr 1 to 4

  struct TCase {
    std::int32_t Slot;
    std::int32_t CurrentNr;  // -1: cleared
    std::int32_t NextNr;     // in chip order after it, -1: none
  };
  // Slot 0 lies below the first record, 5 beyond the last, and 1 was just freed: all three clear
  // the current record. Slot 3 holds chip 7, and the next chip upwards is 8, which is Nr 2. Slot 4
  // holds chip 6, followed by 7, which is Nr 3.
  const TCase cases[] = {{0, -1, -1}, {5, -1, -1}, {1, -1, -1}, {3, 3, 2}, {4, 4, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Slot);
    Cursor->SetCurrentRecord(c.Slot);
    const std::int32_t current = NrOf(*Cursor, Cursor->CurrentRecord()->Data());
    EXPECT_EQ(current, c.CurrentNr == -1 ? -1 : c.CurrentNr);
    if (c.CurrentNr == -1) continue;
    EXPECT_FALSE(Cursor->IsBOF());
    EXPECT_FALSE(Cursor->IsEOF());
    ASSERT_EQ(Cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NrOf(*Cursor, record.data()), c.NextNr);
  }
}

TEST_F(TsCursorMapping, TheCurrentRecordComparesWithAKeyOverTheLengthAsked) {
  Cursor->SetIndexPos(NameIndexPos);
  Cursor->SetCurrentRecord(2);  // Name "C"
  std::vector<std::uint8_t> key(Cursor->KeySize(), 0);
  Cursor->GetKeyValues(Cursor->CurrentRecord()->Data(), key.data());
  EXPECT_TRUE(Cursor->CompareCurrentRecordToKey(key.data(), Cursor->KeySize()));
  std::vector<std::uint8_t> other = key;
  // Flipping the last byte changes only the record ID at the end of the key. Compared over the
  // whole KeySize the keys now differ, but over MatchLength, which stops before the ID, they still
  // agree.
  other[Cursor->KeySize() - 1] ^= 0xFF;  // the record ID part
  EXPECT_FALSE(Cursor->CompareCurrentRecordToKey(other.data(), Cursor->KeySize()));
  EXPECT_TRUE(Cursor->CompareCurrentRecordToKey(other.data(), Cursor->MatchLength()));
  EXPECT_FALSE(Cursor->CompareCurrentRecordToKey(nullptr, 2));
}

TEST_F(TsCursorMapping, AMappedCursorWritesRecordsWithoutItsComputedFields) {
  std::vector<TVersoFieldDefinition> fields = MappedFields();
  Cursor->SetFieldMapping(static_cast<std::uint16_t>(fields.size()), fields.data());
  std::vector<std::uint8_t> record(Cursor->RecordSize(), 0);
  Cursor->InitRecord(record.data());
  std::uint8_t value[4] = {};
  PutInt32LE(value, 9);
  Cursor->PutField(NrField, record.data(), value);
  PutInt32LE(value, 77);
  Cursor->PutField(ChipField, record.data(), value);
  Cursor->AppendRecord(record.data(), true, true, false, false, false);
  ASSERT_TRUE(Cursor->SetToLast());  // Nr 9
  ASSERT_EQ(Cursor->GetCurrentRecord(record.data(), false), 0);
  // The first read fills the buffer, the second, with true, begins the edit that ModifyRecord
  // completes.
  ASSERT_EQ(Cursor->GetCurrentRecord(record.data(), true), 0);
  PutInt32LE(value, 78);
  Cursor->PutField(ChipField, record.data(), value);
  Cursor->ModifyRecord(record.data(), true, true, false);

  // A second cursor without the mapping reads the table by its own record layout. If the computed
  // bytes had been written along with the record, its chips would not come out as expected. The
  // last one is 78 and not 77, which shows that the modify arrived as well as the append.
  TVersoCursor plain(Db);
  plain.SetTableName("Runs");
  plain.OpenCursor();
  std::vector<std::uint8_t> stored(plain.RecordSize());
  std::vector<std::int32_t> chips;
  while (plain.GetNextRecord(stored.data()) == 0) {
    std::uint8_t chip[4] = {};
    bool blank = true;
    plain.GetField(ChipField, stored.data(), chip, blank);
    chips.push_back(blank ? -1 : GetInt32LE(chip));
  }
  EXPECT_EQ(chips, (std::vector<std::int32_t>{9, 8, 7, 6, 78}));
}

}  // namespace

}  // namespace cursor_mapping_test
