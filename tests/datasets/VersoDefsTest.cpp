// Field and index definitions: sizes per type, the type mapping both ways,
// index lookup by fields, the records handed to the storage core, and the
// core's limits reached through the definitions.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "EngineTestSupport.h"
#include "datasets/engine/Database.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/FieldTypeMapping.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"

namespace verso_defs_test {

namespace {

using enginetest::ErrorText;

// The umlauts and the sharp s are single bytes, as in the engine's own messages. The literal is
// split before the last letter because a hex escape takes in every hex digit that follows, so the
// "e" would become part of the escape.
const std::string InvalidSize = "Ung\xfcltige Feldgr\xf6\xdf" "e";

TEST(VersoDefs, FieldSizesAreCheckedByType) {
  struct Case {
    TFieldType Type;
    std::int32_t Size;
    bool Valid;
  };
  // The cases sit on the edges of each range: text takes 1 to 512, BCD takes 0 to 32, and Integer,
  // Date and Memo are tried with the sizes 0, 4 or 1 to show that only a zero size passes for
  // them.
  const Case cases[] = {
      {ftInteger, 0, true},   {ftInteger, 4, false}, {ftString, 1, true},
      {ftString, 512, true},  {ftString, 513, false},
      {ftString, 0, false},  // refused here rather than by the core later
      {ftGuid, 0, false},     {ftVarBytes, 16, true}, {ftBCD, 0, true},
      {ftBCD, 32, true},      {ftBCD, 33, false},     {ftMemo, 0, true},
      {ftDate, 1, false},
  };
  TVersoFieldDefs defs;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Type) + "/" + std::to_string(c.Size));
    // The count also supplies the field name, so names stay unique even after a refusal. F0 is
    // accepted, the Integer of size 4 is refused as F1, and the following text field then takes F1
    // without a clash.
    const int before = defs.Count();
    const std::string text =
        ErrorText([&] { defs.Add("F" + std::to_string(before), c.Type, c.Size); });
    EXPECT_EQ(text, c.Valid ? "no error" : InvalidSize);
    // A refused definition must not stay in the list, so the count grows by one only for valid
    // cases.
    EXPECT_EQ(defs.Count(), before + (c.Valid ? 1 : 0));
  }
}

TEST(VersoDefs, AddedFieldsKeepTheirValues) {
  TVersoFieldDefs defs;
  TVersoFieldDef* id = defs.Add("IdNr", ftInteger);
  EXPECT_EQ(id->Size(), 0);
  // A definition added without a number has field number 0 until someone sets one.
  EXPECT_EQ(id->FieldNo(), 0);
  EXPECT_EQ(ErrorText([&] { defs.Add("", ftInteger); }), "Feldname fehlt");
  // Names are compared without regard to case, so "idnr" collides with "IdNr". Only the beginning
  // of the message is checked.
  EXPECT_EQ(ErrorText([&] { defs.Add("idnr", ftInteger); }).find("Doppelter Name"), 0u);
  EXPECT_EQ(defs.Count(), 1);
  // Position and field number are independent: the definition goes to the front of the list yet
  // keeps the number 7 it was given.
  TVersoFieldDef* name = defs.Insert(0, "Name", ftString, 30, true, {"x", "", "", "Der Name", fcUpperCase, 0}, 7);
  EXPECT_EQ(defs.Items(0), name);
  EXPECT_EQ(name->FieldNo(), 7);
  EXPECT_TRUE(name->Required());
  EXPECT_EQ(name->Description(), "Der Name");
  // Changing the type also replaces the size, so the 30 of the text field gives way to the 38 a
  // GUID needs.
  name->SetDataType(ftGuid);
  EXPECT_EQ(name->Size(), 38);
  EXPECT_EQ(defs.Find("NAME"), name);
  // Find raises for an unknown name instead of returning null, so callers need no null check.
  EXPECT_EQ(ErrorText([&] { defs.Find("Zeit"); }), "Das Feld 'Zeit' wurde nicht gefunden");
}

// A definition makes its field object: type, size, name, required and
// read-only follow it, a fixed text gets fixed-length semantics, and a type
// without a field class is refused with the definition's name.
TEST(VersoDefs, DefinitionsCreateTheirFieldObjects) {
  TVersoFieldDefs defs;
  TVersoFieldDef* name = defs.Add("Name", ftString, 30, true);
  TVersoFieldDef* code = defs.Add("Code", ftString, 4);
  code->SetAttributes(faFixed | faReadonly);
  TVersoFieldDef* nr = defs.Add("Nr", ftInteger);
  struct Case {
    TVersoFieldDef* Def;
    std::string FieldName, ExpectedName;
    int Size;
    bool Required, ReadOnly, Fixed;
  };
  // An empty field name falls back to the definition's own name, while "Kurz" overrides "Code" for
  // the created field only.
  const Case cases[] = {{name, "", "Name", 30, true, false, false},
                        {code, "Kurz", "Kurz", 4, false, true, true},
                        {nr, "", "Nr", 0, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ExpectedName);
    // The caller owns the field that CreateField returns; here the pointer frees it at the end of
    // each round.
    std::unique_ptr<TField> field(c.Def->CreateField(nullptr, nullptr, c.FieldName));
    EXPECT_EQ(field->DataType(), c.Def->DataType());
    EXPECT_EQ(field->FieldName(), c.ExpectedName);
    EXPECT_EQ(field->Size(), c.Size);
    EXPECT_EQ(field->Required(), c.Required);
    EXPECT_EQ(field->ReadOnly(), c.ReadOnly);
    // Fixed length exists only on text fields, so the cast leaves Nr out and its Fixed entry is
    // not looked at.
    if (auto* text = dynamic_cast<TStringField*>(field.get())) {
      EXPECT_EQ(text->FixedChar(), c.Fixed);
    }
  }
  TVersoFieldDef* unknown = defs.AddFieldDef();
  unknown->SetName("Zeiger");
  // AddFieldDef gives a definition without a type, which is what makes CreateField raise. The
  // delete would only run if no error came, and keeps such a field from leaking.
  EXPECT_EQ(ErrorText([&] { delete unknown->CreateField(nullptr); }), "Typ f\xFCr Feld 'Zeiger' ist unbekannt");
}

TEST(VersoDefs, TypesMapToTheEngineAndBack) {
  struct Case {
    TFieldType Type;
    std::uint8_t DataType, SubType;
    TFieldType Back;
  };
  // Back differs from Type where the engine pair cannot tell two field types apart. ftWideString
  // becomes 1/0, the same pair as ftString, and therefore reads back as ftString; ftFmtMemo
  // likewise returns as ftMemo. ftVariant has no engine type and comes back as ftUnknown.
  const Case cases[] = {
      {ftString, 1, 0, ftString},       {ftWideString, 1, 0, ftString},
      {ftFixedChar, 1, 31, ftFixedChar}, {ftGuid, 1, 50, ftGuid},
      {ftDate, 2, 0, ftDate},           {ftBlob, 3, 0, ftBlob},
      {ftMemo, 3, 22, ftMemo},          {ftFmtMemo, 3, 22, ftMemo},
      {ftGraphic, 3, 26, ftGraphic},    {ftBoolean, 4, 0, ftBoolean},
      {ftSmallint, 5, 0, ftSmallint},   {ftInteger, 6, 0, ftInteger},
      {ftAutoInc, 6, 29, ftAutoInc},    {ftFloat, 7, 0, ftFloat},
      {ftCurrency, 7, 21, ftCurrency},  {ftBCD, 8, 0, ftBCD},
      {ftBytes, 9, 0, ftBytes},         {ftTime, 10, 0, ftTime},
      {ftDateTime, 11, 0, ftDateTime},  {ftWord, 12, 0, ftWord},
      {ftVarBytes, 15, 0, ftVarBytes},  {ftLargeint, 18, 0, ftLargeint},
      {ftVariant, 0, 0, ftUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.Type));
    EXPECT_EQ(FieldTypeToEngineType(c.Type), (TVersoEngineType{c.DataType, c.SubType}));
    EXPECT_EQ(EngineTypeToFieldType(c.DataType, c.SubType), c.Back);
  }
  // These pairs are not produced by any case above but must still be readable. A BLOB subtype
  // without an entry of its own falls back to ftBlob or ftMemo, and an unknown type gives
  // ftUnknown instead of an error.
  EXPECT_EQ(EngineTypeToFieldType(13, 0), ftInteger);
  EXPECT_EQ(EngineTypeToFieldType(3, 33), ftMemo);
  EXPECT_EQ(EngineTypeToFieldType(3, 30), ftBlob);
  EXPECT_EQ(EngineTypeToFieldType(24, 0), ftUnknown);
}

TEST(VersoDefs, FieldRecordsRoundTrip) {
  TVersoFieldDefs defs;
  TVersoFieldDef* name = defs.Add("Name", ftFixedChar, 25, true, {"a", "b", "c", "d", fcLowerCase, 3}, 2);
  const TVersoFieldDefinition record = FieldDefToEngine(*name);
  EXPECT_EQ(record.Length, 25);
  // The subtype alone marks the text as fixed length. If it were lost, type 1 would read back as
  // ftString.
  EXPECT_EQ(record.SubType, 31);
  TVersoFieldDefs back;
  TVersoFieldDef* read = back.AddFieldDef();
  // The engine record is written into a definition that already exists in the list, so the caller
  // adds an empty one first.
  EngineToFieldDef(record, *read);
  EXPECT_EQ(read->Name(), "Name");
  EXPECT_EQ(read->DataType(), ftFixedChar);
  EXPECT_EQ(read->Size(), 25);
  EXPECT_EQ(read->FieldNo(), 2);
  EXPECT_EQ(read->MaxValue(), "c");
  EXPECT_EQ(read->CharCase(), fcLowerCase);
  // For BCD the size of the definition means decimals, so it travels in Decimals rather than
  // Length.
  EXPECT_EQ(FieldDefToEngine(*defs.Add("Sum", ftBCD, 2)).Decimals, 2);
}

TEST(VersoDefs, IndexNamesAndLookupByFields) {
  TVersoIndexDefs defs;
  defs.Add("", "A;B", ixPrimary);
  // The primary index has an empty name, and that name counts for uniqueness like any other: a
  // second unnamed index is refused even without the primary option.
  EXPECT_EQ(ErrorText([&] { defs.Add("", "B", 0); }), "Doppelter Indexname ''");
  defs.Add("ByAB", "AB", 0);
  EXPECT_EQ(defs.Items(0)->DisplayName(), "<Primary>");
  // Lookup ignores case and accepts the leading part of a key, so "a" finds the index on A;B. "AB"
  // is one field name and not A followed by B, so it finds the second index.
  EXPECT_EQ(defs.GetIndexForFields("a", false), defs.Items(0));
  EXPECT_EQ(defs.GetIndexForFields("AB", false), defs.Items(1));
  EXPECT_EQ(defs.GetIndexForFields("A", true), nullptr);
  // GetIndexForFields answers null when nothing fits, while FindIndexForFields and Find raise.
  EXPECT_EQ(ErrorText([&] { defs.FindIndexForFields("C"); }),
            "Kein Index f\xfcr die Felder 'C' vorhanden");
  EXPECT_EQ(ErrorText([&] { defs.Find("ByC"); }), "Index 'ByC' wurde nicht gefunden");
  TVersoIndexDef* desc = defs.Add("Down", "A", ixDescending);
  // A descending index given no list of descending fields takes its key field as one.
  EXPECT_EQ(desc->DescFields(), "A");
}

TEST(VersoDefs, IndexRecordsNameTheirKeyFields) {
  TVersoFieldDefs fields;
  // The fields get explicit numbers because the engine's index record names its key fields by
  // number, not by name.
  fields.Add("A", ftInteger, 0, false, {}, 1);
  fields.Add("B", ftInteger, 0, false, {}, 2);
  TVersoIndexDefs indexes;
  // Naming B as a descending field is enough to switch on ixDescending, though only
  // ixCaseInsensitive was passed. RecordID is not among the fields but is accepted as a key part
  // and gets the number 65535 instead of a field number.
  TVersoIndexDef* index = indexes.Add("ByAB", "A;B;RecordID", ixCaseInsensitive, "B");
  EXPECT_TRUE(index->Options() & ixDescending);
  const TVersoIndexDefinition record = IndexDefToEngine(*index, fields);
  EXPECT_EQ(record.KeyFieldCount, 3);
  EXPECT_EQ(record.KeyFields[0], 1);
  EXPECT_EQ(record.KeyFields[2], 65535);
  EXPECT_FALSE(record.KeyDescendingFields[0]);
  EXPECT_TRUE(record.KeyDescendingFields[1]);
  EXPECT_TRUE(record.KeyCaseInsensitive);
  TVersoIndexDefs readBack;
  TVersoIndexDef* read = readBack.AddIndexDef();
  // Reading back turns numbers into names, so it needs the same field list. 1 and 2 become A and
  // B, 65535 becomes RecordID again, and the descending flag on the second key part becomes the
  // field list "B".
  EngineToIndexDef(record, 1, fields, *read);
  EXPECT_EQ(read->Name(), "ByAB");
  EXPECT_EQ(read->Fields(), "A;B;RecordID");
  EXPECT_EQ(read->DescFields(), "B");
  TVersoIndexDef* unknown = indexes.Add("ByC", "C", 0);
  EXPECT_EQ(ErrorText([&] { IndexDefToEngine(*unknown, fields); }),
            "Das Feld 'C' wurde nicht gefunden");
}

// --- Limits of the core, reached through the definitions ----------------------

class DefinitionLimits : public ::testing::Test {
protected:
  void SetUp() override { StartEngineLayer(); }
  void TearDown() override { StopEngineLayer(); }

  // Returns the engine's error code, or 0 when the table was created. Other exceptions are not
  // caught and fail the test. The cursor is local, so it is gone before the next call creates the
  // table again.
  std::uint16_t Create(const TVersoFieldDefs& Fields, const TVersoIndexDefs& Indexes) {
    TVersoDatabase* db = Session()->OpenDatabase(Folder.File("db"));
    TVersoTableDefinitions defs = BuildTableDefinitions(Fields, Indexes);
    TVersoCursor cursor(db->Handle());
    cursor.SetTableName("Wide");
    cursor.Exclusive = true;
    try {
      CreateTable(cursor, {}, true, defs.Fields, defs.NumberOfIndexes, defs.Indexes, false);
    } catch (const EVersoEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  TTempFolder Folder;
};

TEST_F(DefinitionLimits, TooManyFieldsOrIndexesComeBackAsEngineErrors) {
  std::filesystem::create_directory(Folder.File("db"));
  TVersoFieldDefs fields;
  TVersoIndexDefs indexes;
  for (int i = 1; i <= 30; ++i) fields.Add("F" + std::to_string(i), ftInteger);
  for (int i = 1; i <= 30; ++i) indexes.Add("I" + std::to_string(i), "F" + std::to_string(i), 0);
  // Index keys refer to field numbers, and Add left those at 0. Item i - 1 gets number i, so F1 to
  // F30 become 1 to 30 before the definitions are built.
  for (int i = 1; i <= 30; ++i) fields.Items(i - 1)->SetFieldNo(i);
  EXPECT_EQ(Create(fields, indexes), 0);
  // Thirty indexes pass and the thirty-first is refused, although its fields F1 and F2 exist.
  indexes.Add("I31", "F1;F2", 0);
  EXPECT_EQ(Create(fields, indexes), 9487);
  // The surplus index is removed first, so that the number of fields is the only limit the last
  // call can meet: 30 indexes, but 1025 fields.
  indexes.Delete(indexes.Count() - 1);
  for (int i = 31; i <= 1025; ++i) fields.Add("F" + std::to_string(i), ftInteger);
  EXPECT_EQ(Create(fields, indexes), 9492);
}

}  // namespace

}  // namespace verso_defs_test
