/*
 * Creates the tables and opens the cursors that the dataset tests work with. A table is made
 * through an exclusive cursor that lives only as long as the creating function. The dataset's
 * cursor and the second user's cursor are then opened separately on the same database manager.
 */
#include "CursorDataSetFixture.h"

#include "tablestore/cursor/Cursor.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/tablestore/FieldDefinition.h"

namespace datasettest {

TVersoCursor* TCursorDataSet::CreateHandle() {
  auto cursor = std::make_unique<TVersoCursor>(FDatabase);
  cursor->SetTableName(FTable);
  cursor->Exclusive = FExclusive;
  cursor->OpenCursor();
  // Ownership passes to the caller only once the cursor is open; if OpenCursor throws, the
  // unique_ptr still frees it.
  return cursor.release();
}

void CursorDataSetTest::CreateTeilnehmer() {
  using enginetest::Field;
  TVersoCursor cursor(Db());
  cursor.SetTableName(TableName);
  cursor.Exclusive = true;
  std::vector<TVersoFieldDefinition> fields = {Field(1, "Nr", 6), Field(2, "Name", 1, 20),
                                               Field(3, "Notiz", 3, 0, 22), Field(4, "Bild", 3)};
  fields[0].Required = true;
  fields[1].Description = "Name des Teilnehmers";
  TVersoIndexSlots slots(VersoIndexSlotCount);
  // The first slot keys the table on field 1, Nr, and KeyUnique refuses duplicates.
  slots[0].KeyFields[0] = 1;
  slots[0].KeyUnique = true;
  CreateTable(cursor, TVersoTableProperties{}, true, fields, 0, slots, false);
}

void CursorDataSetTest::CreateWithHiddenField(const std::string& Name) {
  using enginetest::Field;
  TVersoCursor cursor(Db());
  cursor.SetTableName(Name);
  cursor.Exclusive = true;
  std::vector<TVersoFieldDefinition> fields = {Field(1, "Nr", 6), Field(2, "Intern", 6),
                                               Field(3, "Name", 1, 20)};
  // The hidden field sits second, so Name is field 3 but only the second visible one.
  fields[1].Hidden = true;
  TVersoIndexSlots slots(VersoIndexSlotCount);
  slots[0].KeyFields[0] = 1;
  slots[0].KeyUnique = true;
  CreateTable(cursor, TVersoTableProperties{}, true, fields, 0, slots, false);
}

std::unique_ptr<TVersoCursor> CursorDataSetTest::OtherCursor() {
  auto cursor = std::make_unique<TVersoCursor>(Db());
  cursor->SetTableName(TableName);
  cursor->OpenCursor();
  return cursor;
}

}  // namespace datasettest
