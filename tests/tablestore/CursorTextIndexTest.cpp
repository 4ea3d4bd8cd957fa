// The word index of a table's full-text fields: kept by appends, updates
// and deletes, verified and rebuilt by repair, built when a table written
// without it is opened, and read by filters on TEXTSEARCH so that they give
// the rows that reading every record gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/FieldDefinition.h"
#include "tests/tablestore/FolderDatabase.h"

namespace cursor_text_index_test {

namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr std::uint16_t NrField = 1;
constexpr std::uint16_t NameField = 2;
constexpr std::uint16_t MemoField = 3;
constexpr std::uint16_t TownField = 4;

struct TRow {
  std::int32_t Nr;
  const char* Name;
  const char* Memo;
  const char* Town;
};

// Rows both tables hold: words in both fields, repeated words, stop words,
// a null name and a row without any text.
const TRow Rows[] = {
    {1, "Data Base", "the database is here", "Bern"},
    {2, "the dog", "a dog and a dog", "Thun"},
    {3, "Databank", "", "Bern"},
    {4, "dog dig", "dig deeper, dig!", "Chur"},
    {5, "", "theory of the thing", "Thun"},
    {6, "x", "", ""},
};

class TsCursorTextIndex : public TsFolderDatabase {
protected:
  void SetUp() override {
    TsFolderDatabase::SetUp();
    Create("Texts", true);
    Create("Plain", false);
    Texts = Open("Texts");
    Plain = Open("Plain");
    for (const TRow& row : Rows) {
      Append(*Texts, row);
      Append(*Plain, row);
    }
  }

  void TearDown() override {
    GetEngineHooks().OnTextIndexFilter = nullptr;
    Texts.reset();
    Plain.reset();
  }

  void Create(const std::string& Name, bool WithWordIndex,
              const TVersoLocaleStringList* StopWords = nullptr) {
    using enginetest::Field;
    TVersoIndexSlots indexes(VersoIndexSlotCount);
    indexes[0].KeyFields[0] = NrField;
    if (WithWordIndex) {
      indexes[VersoTextIndexPos].KeyFields[0] = NameField;
      indexes[VersoTextIndexPos].KeyFields[1] = MemoField;
    }
    TVersoTableProperties properties;
    properties.IndexPageSize = 1024;
    properties.TextIndexStopWords = StopWords;
    TVersoCursor creator(Db);
    creator.SetTableName(Name);
    creator.Exclusive = true;
    CreateTable(creator, properties, false,
                {Field(NrField, "Nr", vdtInteger), Field(NameField, "Name", vdtString, 40),
                 Field(MemoField, "Memo", vdtBlob, 0, vstMemo),
                 Field(TownField, "Town", vdtString, 20)},
                0, indexes, false);
  }

  // The table "Custom" of every row, with "DOG" as its one stop word.
  void CreateCustom() {
    TVersoLocaleStringList stopWords;
    stopWords.Add("DOG");
    Create("Custom", true, &stopWords);
    auto cursor = Open("Custom");
    for (const TRow& row : Rows) Append(*cursor, row);
  }

  std::unique_ptr<TVersoCursor> Open(const std::string& Name, bool IsExclusive = true,
                                     bool IsReadOnly = false) {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName(Name);
    cursor->Exclusive = IsExclusive;
    cursor->ReadOnly = IsReadOnly;
    cursor->OpenCursor();
    return cursor;
  }

  static void PutText(TVersoCursor& C, std::uint8_t* Record, std::uint16_t Field,
                      const std::string& Text) {
    C.PutField(Field, Record,
               Text.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(Text.c_str()));
  }

  static void WriteMemo(TVersoCursor& C, std::uint8_t* Record, const std::string& Text) {
    C.OpenBlob(MemoField, Record, BlobOpenReadWrite);
    C.TruncateBlob(MemoField, Record, false, 0);
    C.PutBlob(MemoField, Record, false, static_cast<std::int32_t>(Text.size()),
              reinterpret_cast<const std::uint8_t*>(Text.data()), 0);
  }

  static void Append(TVersoCursor& C, const TRow& Row) {
    TBytes record(C.RecordSize(), 0);
    C.InitRecord(record.data());
    std::uint8_t nr[4];
    PutInt32LE(nr, Row.Nr);
    C.PutField(NrField, record.data(), nr);
    PutText(C, record.data(), NameField, Row.Name);
    PutText(C, record.data(), TownField, Row.Town);
    if (*Row.Memo) WriteMemo(C, record.data(), Row.Memo);
    C.AppendRecord(record.data(), true, true, false, false, false);
    C.FreeAllBlobs(true);
  }

  static std::int32_t NrOf(TVersoCursor& C, const std::uint8_t* Record) {
    std::uint8_t value[4] = {};
    bool blank = false;
    C.GetField(NrField, Record, value, blank);
    return GetInt32LE(value);
  }

  // The current record of C is Nr's, ready for an edit.
  static TBytes Edit(TVersoCursor& C, std::int32_t Nr) {
    TBytes record(C.RecordSize(), 0);
    C.SetToBegin();
    while (C.GetNextRecord(record.data()) == 0)
      if (NrOf(C, record.data()) == Nr) {
        C.GetCurrentRecord(record.data(), true);
        return record;
      }
    ADD_FAILURE() << "no record " << Nr;
    return record;
  }

  static void ChangeField(TVersoCursor& C, std::int32_t Nr, std::uint16_t Field,
                          const std::string& Text) {
    TBytes record = Edit(C, Nr);
    if (Field == MemoField)
      WriteMemo(C, record.data(), Text);
    else
      PutText(C, record.data(), Field, Text);
    C.ModifyRecord(record.data(), true, true, false);
    C.FreeAllBlobs(true);
  }

  static void Delete(TVersoCursor& C, std::int32_t Nr) {
    TBytes record = Edit(C, Nr);
    C.CancelRecord();
    C.DeleteRecord(record.data(), true);
  }

  // The rows a filter keeps, sorted, and how the filter was served.
  static std::vector<std::int32_t> Filtered(TVersoCursor& C, const std::string& Text,
                                            TVersoOptimizeLevel* Level = nullptr) {
    std::int32_t handle = 0;
    C.AddFilter(Text, nullptr, false, {}, false, true, false, false, handle);
    C.ActivateFilter(handle);
    if (Level) *Level = C.GetFilterOptimizeLevel();
    std::vector<std::int32_t> nrs;
    TBytes record(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(record.data()) == 0) nrs.push_back(NrOf(C, record.data()));
    C.DropFilter(handle);
    std::sort(nrs.begin(), nrs.end());
    return nrs;
  }

  // A verification or repair of the closed table, with its log.
  bool Repair(const std::string& Name, bool VerifyOnly, std::vector<std::string>* Lines = nullptr) {
    TVersoCursor cursor(Db);
    cursor.SetTableName(Name);
    cursor.Exclusive = true;
    std::vector<std::string> lines;
    cursor.OnLog = [&lines](const std::string& Line) { lines.push_back(Line); };
    const bool valid = cursor.RepairTable(VerifyOnly, false, false, true, false, false);
    if (Lines) *Lines = lines;
    return valid;
  }

  // Puts the word index of the closed table back to empty, as a table
  // written before the index was kept has it.
  void DropWordIndex(const std::string& Name) {
    auto cursor = Open(Name);
    TVersoTableManager& table = *cursor->TableManager();
    TVersoIndexTree(table.Index(), VersoTextIndexPos, cursor.get()).SetRootPageNumber(0);
    table.FlushBuffers(false, true, true, false, false);
    cursor->CloseCursor();
  }

  std::uint32_t IndexStamp(TVersoCursor& C) {
    TVersoIndexHeader header;
    C.GetIndexHeader(header);
    return header.UpdateStamp;
  }

  // What a verification of the closed table finds about its indexes.
  std::vector<std::string> IndexFindings(const std::string& Name) {
    std::vector<std::string> lines;
    Repair(Name, true, &lines);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& Line) {
                                 return Line.find("ndex") == std::string::npos;
                               }),
                lines.end());
    return lines;
  }

  static bool Contains(const std::vector<std::string>& Lines, const std::string& Part) {
    return std::any_of(Lines.begin(), Lines.end(),
                       [&](const std::string& Line) { return Line.find(Part) != std::string::npos; });
  }

  std::unique_ptr<TVersoCursor> Texts;
  std::unique_ptr<TVersoCursor> Plain;
};

// Distinct words per field and record, stop words left out: Name 1 DATA
// BASE, 2 DOG, 3 DATABANK, 4 DOG DIG, 6 X; Memo 1 DATABASE HERE, 2 DOG,
// 4 DIG DEEPER, 5 THEORY THING.
constexpr std::int64_t RowKeys = (2 + 1 + 1 + 2 + 1) + (2 + 1 + 2 + 2);

TEST_F(TsCursorTextIndex, HoldsOneKeyPerDistinctWordAndVerifiesClean) {
  EXPECT_EQ(Texts->CountTextIndexKeys(), RowKeys);
  Texts->CloseCursor();
  EXPECT_EQ(IndexFindings("Texts"), std::vector<std::string>{});
}

TEST_F(TsCursorTextIndex, FiltersGiveTheSameRowsWithAndWithoutTheWordIndex) {
  struct TCase {
    const char* Filter;
    std::vector<std::int32_t> Rows;
    bool Served;  // by the word index alone
  };
  const std::vector<TCase> cases = {
      {"TEXTSEARCH('data*' IN Name)", {1, 3}, true},
      {"TEXTSEARCH('DATA' IN Name)", {1}, true},
      {"TEXTSEARCH('the data' IN Name)", {1}, true},   // THE is a stop word
      {"TEXTSEARCH('the' IN Name)", {1, 2, 3, 4, 5, 6}, true},  // nothing to look for
      {"TEXTSEARCH('' IN Name)", {1, 2, 3, 4, 5, 6}, false},
      {"TEXTSEARCH('th*' IN Name)", {}, true},          // THE is no word of the index
      {"TEXTSEARCH('th*' IN Memo)", {5}, true},
      {"TEXTSEARCH('*' IN Name)", {1, 2, 3, 4, 6}, true},
      {"TEXTSEARCH('dog dig' IN Name)", {4}, true},
      {"TEXTSEARCH('dog' IN Memo)", {2}, true},
      {"TEXTSEARCH('di* deep*' IN Memo)", {4}, true},
      {"TEXTSEARCH('dog' IN Name) AND Town = 'Thun'", {2}, false},
      {"TEXTSEARCH('dog' IN Name) OR TEXTSEARCH('here' IN Memo)", {1, 2, 4}, true},
      {"NOT TEXTSEARCH('dog' IN Name)", {1, 3, 5, 6}, false},
      {"TEXTSEARCH('dog' IN Name) = FALSE", {1, 3, 5, 6}, false},
      {"TEXTOCCURS('d*' IN Memo) = 3", {4}, false},
      {"TEXTSEARCH('dog' IN Town)", {}, false},         // no word index on Town
  };
  for (const TCase& c : cases) {
    TVersoOptimizeLevel level = olNone;
    EXPECT_EQ(Filtered(*Texts, c.Filter, &level), c.Rows) << c.Filter;
    EXPECT_EQ(Filtered(*Plain, c.Filter), c.Rows) << c.Filter;
    if (c.Served) {
      EXPECT_EQ(level, olFull) << c.Filter;
    }
  }
}

TEST_F(TsCursorTextIndex, FiltersFollowAppendsUpdatesAndDeletes) {
  const auto both = [&](const std::function<void(TVersoCursor&)>& Step) {
    Step(*Texts);
    Step(*Plain);
  };
  both([](TVersoCursor& C) { ChangeField(C, 2, NameField, "red fox"); });
  both([](TVersoCursor& C) { ChangeField(C, 4, MemoField, "fox hole"); });
  both([](TVersoCursor& C) { Delete(C, 1); });
  both([](TVersoCursor& C) { Append(C, {7, "Fox Data", "database", ""}); });
  for (const char* filter : {"TEXTSEARCH('fox' IN Name)", "TEXTSEARCH('dog' IN Name)",
                             "TEXTSEARCH('fox' IN Memo)", "TEXTSEARCH('dig' IN Memo)",
                             "TEXTSEARCH('data*' IN Name)", "TEXTSEARCH('database' IN Memo)"})
    EXPECT_EQ(Filtered(*Texts, filter), Filtered(*Plain, filter)) << filter;
  EXPECT_EQ(Filtered(*Texts, "TEXTSEARCH('fox' IN Name)"), (std::vector<std::int32_t>{2, 7}));
  EXPECT_EQ(Filtered(*Texts, "TEXTSEARCH('fox' IN Memo)"), (std::vector<std::int32_t>{4}));
  Texts->CloseCursor();
  EXPECT_EQ(IndexFindings("Texts"), std::vector<std::string>{});
}

TEST_F(TsCursorTextIndex, UpdatesWriteNoKeysWhenTheIndexedTextStaysTheSame) {
  struct TCase {
    std::uint16_t Field;
    const char* Text;
    bool KeysWritten;
  };
  // Row 4 holds the name "dog dig" and the memo "dig deeper, dig!".
  const TCase cases[] = {
      {TownField, "Basel", false},
      {NameField, "DIG DOG", false},    // the same words in another order and case
      {NameField, "dog, dig dog", false},
      {MemoField, "deeper dig", false},
      {NameField, "dog dug", true},
      {MemoField, "dig", true},
  };
  for (const TCase& c : cases) {
    const std::uint32_t before = IndexStamp(*Texts);
    ChangeField(*Texts, 4, c.Field, c.Text);
    EXPECT_EQ(IndexStamp(*Texts) != before, c.KeysWritten) << c.Text;
  }
  Texts->CloseCursor();
  EXPECT_EQ(IndexFindings("Texts"), std::vector<std::string>{});
}

// An application text filter that says something else than when the
// record was written leaves old words the index does not hold: the update
// goes through, and verification finds the keys left behind.
TEST_F(TsCursorTextIndex, UpdateSkipsOldWordsTheIndexDoesNotHold) {
  GetEngineHooks().OnTextIndexFilter = [](const std::string&, const std::string&,
                                          std::string& Text) {
    if (Text == "x") Text = "alpha";
  };
  Append(*Texts, {7, "x", "", ""});
  GetEngineHooks().OnTextIndexFilter = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { ChangeField(*Texts, 7, NameField, "beta"); }), 0);
  EXPECT_EQ(Filtered(*Texts, "TEXTSEARCH('beta' IN Name)"), (std::vector<std::int32_t>{7}));
  Texts->CloseCursor();
  std::vector<std::string> lines;
  Repair("Texts", true, &lines);
  EXPECT_TRUE(Contains(lines, "Text index holds " + std::to_string(RowKeys + 2) +
                                  " entries where the records call for " +
                                  std::to_string(RowKeys + 1)));
  Repair("Texts", false);
  EXPECT_EQ(IndexFindings("Texts"), std::vector<std::string>{});
}

TEST_F(TsCursorTextIndex, RepairRebuildsALostOrDamagedWordIndex) {
  struct TCase {
    const char* Damage;
    std::function<void(TVersoCursor&)> Apply;
  };
  // A word key of the Name field (the record ID below 256).
  const auto keyOf = [](const char* Word, std::int32_t ID) {
    TBytes key(VersoTextIndexKeySize, 0);
    key[0] = 1;
    key[2] = NameField;
    std::memcpy(key.data() + 3, Word, std::strlen(Word));
    key[64] = 0x80;  // the record ID in the 32-bit key form
    key[67] = static_cast<std::uint8_t>(ID);
    return key;
  };
  const TCase cases[] = {
      {"lost", [](TVersoCursor& C) {
         TVersoIndexTree(C.TableManager()->Index(), VersoTextIndexPos, &C).SetRootPageNumber(0);
       }},
      {"missing key", [&](TVersoCursor& C) {
         TVersoIndexTree tree(C.TableManager()->Index(), VersoTextIndexPos, &C);
         TVersoKeyComparison comparison(C.TableManager()->GetIndexDefinition(VersoTextIndexPos),
                                        C.TableManager()->Data().FieldDefinitions(), C.LocaleID(),
                                        true);
         tree.SetKeyComparison(&comparison);
         tree.DeleteIndexKey(keyOf("DOG", 2).data());
       }},
      {"stray key", [&](TVersoCursor& C) {
         TVersoIndexTree tree(C.TableManager()->Index(), VersoTextIndexPos, &C);
         TVersoKeyComparison comparison(C.TableManager()->GetIndexDefinition(VersoTextIndexPos),
                                        C.TableManager()->Data().FieldDefinitions(), C.LocaleID(),
                                        true);
         tree.SetKeyComparison(&comparison);
         tree.InsertIndexKey(keyOf("CAT", 2).data(), 2);
       }},
  };
  Texts->CloseCursor();
  for (const TCase& c : cases) {
    {
      auto cursor = Open("Texts");
      c.Apply(*cursor);
      cursor->TableManager()->FlushBuffers(false, true, true, false, false);
    }
    std::vector<std::string> lines;
    Repair("Texts", true, &lines);
    EXPECT_TRUE(Contains(lines, "Indexes do not match record data and are invalid")) << c.Damage;
    Repair("Texts", false, &lines);
    EXPECT_TRUE(Contains(lines, "Invalid indexes fixed")) << c.Damage;
    EXPECT_EQ(IndexFindings("Texts"), std::vector<std::string>{}) << c.Damage;
    auto cursor = Open("Texts");
    EXPECT_EQ(cursor->CountTextIndexKeys(), RowKeys) << c.Damage;
    EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('dog' IN Name)"), (std::vector<std::int32_t>{2, 4}))
        << c.Damage;
  }
}

// A word index whose first leaf no longer links to the next: every word is
// still found from the root, yet a walk along the leaves (a search for a
// word's rows goes so) meets fewer entries than the records call for.
TEST_F(TsCursorTextIndex, AWordIndexWithFewerEntriesOnItsLeavesThanWordsIsRebuilt) {
  for (std::int32_t nr = 100; nr < 300; ++nr) {
    const std::string name = "word" + std::to_string(nr);
    Append(*Texts, {nr, name.c_str(), "", ""});
  }
  const std::int64_t keys = Texts->CountTextIndexKeys();
  ASSERT_EQ(keys, RowKeys + 200);
  {
    TVersoIndexTree tree(Texts->TableManager()->Index(), VersoTextIndexPos, Texts.get());
    TVersoPage* root = tree.GetRootPage();
    ASSERT_NE(root, nullptr);
    ASSERT_FALSE(root->IsLeaf());
    TVersoPage* leaf = tree.GetIndexPage(root->GetRecordNumber(1));
    tree.PutIndexPage(root);
    ASSERT_TRUE(leaf->IsLeaf());
    leaf->SetRightNumber(0);
    leaf->SetDirty(true);
    tree.PutIndexPage(leaf);
    Texts->TableManager()->FlushBuffers(false, true, true, false, false);
  }
  const std::int64_t held = Texts->CountTextIndexKeys();
  ASSERT_LT(held, keys);
  Texts->CloseCursor();
  std::vector<std::string> lines;
  EXPECT_FALSE(Repair("Texts", true, &lines));
  EXPECT_TRUE(Contains(lines, "Text index holds " + std::to_string(held) +
                                  " entries where the records call for " + std::to_string(keys)))
      << lines.size();
  Repair("Texts", false);
  EXPECT_EQ(IndexFindings("Texts"), std::vector<std::string>{});
  auto cursor = Open("Texts");
  EXPECT_EQ(cursor->CountTextIndexKeys(), keys);
}

// Altering the structure copies the records into a work table, whose word
// index gets their words under the fields' new numbers.
TEST_F(TsCursorTextIndex, AlteringTheTableKeepsItsWords) {
  using enginetest::Field;
  Texts->CloseCursor();
  TVersoIndexSlots indexes(VersoIndexSlotCount);
  indexes[0].KeyFields[0] = NrField;
  indexes[VersoTextIndexPos].KeyFields[0] = MemoField;
  indexes[VersoTextIndexPos].KeyFields[1] = NameField;
  TVersoTableProperties properties;
  properties.IndexPageSize = 1024;
  TVersoCursor cursor(Db);
  cursor.SetTableName("Texts");
  cursor.Exclusive = true;
  AlterTable(cursor, properties, true, false, false,
             {Field(NrField, "Nr", vdtInteger), Field(7, "Extra", vdtString, 10),
              Field(NameField, "Name", vdtString, 40),
              Field(MemoField, "Memo", vdtBlob, 0, vstMemo),
              Field(TownField, "Town", vdtString, 20)},
             0, indexes);
  auto altered = Open("Texts");
  EXPECT_EQ(altered->CountTextIndexKeys(), RowKeys);
  EXPECT_EQ(Filtered(*altered, "TEXTSEARCH('dog' IN Name)"), (std::vector<std::int32_t>{2, 4}));
  EXPECT_EQ(Filtered(*altered, "TEXTSEARCH('di*' IN Memo)"), (std::vector<std::int32_t>{4}));
  altered.reset();
  EXPECT_EQ(IndexFindings("Texts"), std::vector<std::string>{});
}

// Parameters that cannot be read are replaced by the engine's defaults,
// and the words are indexed again under them.
TEST_F(TsCursorTextIndex, RepairInstallsDefaultParametersForUnreadableOnes) {
  TVersoLocaleStringList stopWords;
  stopWords.Add("DOG");
  Create("Custom", true, &stopWords);
  std::int64_t countAt = 0;
  {
    auto cursor = Open("Custom");
    for (const TRow& row : Rows) Append(*cursor, row);
    const std::int32_t page = cursor->TableManager()->GetDataRootPageNumber(VersoTextIndexPos);
    countAt = VersoIndexHeaderSize + std::int64_t{page - 1} * cursor->IndexPageSize() +
              VersoPageHeaderSize;
  }
  {
    // A stop-word count that runs past the end of the parameter pages.
    std::fstream index(Folder.File("Custom.idx"), std::ios::in | std::ios::out | std::ios::binary);
    index.seekp(countAt);
    index.write("\xff\xff\xff\x7f", 4);
  }
  std::vector<std::string> lines;
  Repair("Custom", false, &lines);
  EXPECT_TRUE(Contains(lines, "Invalid or corrupt text indexing parameters in index, error fixed"));
  EXPECT_EQ(IndexFindings("Custom"), std::vector<std::string>{});
  auto cursor = Open("Custom");
  int at = 0;
  EXPECT_TRUE(cursor->TextStopWords().Find("THE", at));
  EXPECT_FALSE(cursor->TextStopWords().Find("DOG", at));
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('dog' IN Name)"), (std::vector<std::int32_t>{2, 4}));
}

// A table written before its word index was kept holds records and an
// empty word index: the first writer to open it builds the index; a
// reader that cannot write finds the rows by reading the records.
TEST_F(TsCursorTextIndex, OpeningATableWithoutItsWordIndexBuildsIt) {
  Texts->CloseCursor();
  DropWordIndex("Texts");
  auto reader = Open("Texts", false, true);
  EXPECT_FALSE(reader->TextIndexUsable());
  TVersoOptimizeLevel level = olFull;
  EXPECT_EQ(Filtered(*reader, "TEXTSEARCH('dog' IN Name)", &level),
            (std::vector<std::int32_t>{2, 4}));
  EXPECT_EQ(level, olNone);
  reader.reset();
  auto writer = Open("Texts", false);
  EXPECT_TRUE(writer->TextIndexUsable());
  EXPECT_EQ(writer->CountTextIndexKeys(), RowKeys);
  EXPECT_EQ(Filtered(*writer, "TEXTSEARCH('dog' IN Name)", &level),
            (std::vector<std::int32_t>{2, 4}));
  EXPECT_EQ(level, olFull);
  writer.reset();
  EXPECT_EQ(IndexFindings("Texts"), std::vector<std::string>{});
}

// A build on opening that cannot read a memo is undone: the table opens,
// its word index stays empty and word searches read the records.
TEST_F(TsCursorTextIndex, AFailedBuildOnOpeningLeavesSearchesToTheRecords) {
  Texts->CloseCursor();
  DropWordIndex("Texts");
  {
    // Row 1's memo starts in the first block: a foreign signature.
    std::fstream blob(Folder.File("Texts.blb"), std::ios::in | std::ios::out | std::ios::binary);
    blob.seekp(VersoBlobHeaderSize + 10);
    blob.write("\x5a\x5a\x5a\x5a", 4);
  }
  auto cursor = Open("Texts", false);
  EXPECT_FALSE(cursor->TextIndexUsable());
  EXPECT_EQ(cursor->CountTextIndexKeys(), 0);
  TVersoOptimizeLevel level = olFull;
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('dog' IN Name)", &level),
            (std::vector<std::int32_t>{2, 4}));
  EXPECT_EQ(level, olNone);
}

// The header is read again under the write lock before the build; when
// that read fails the table still opens, without its word index, and the
// write lock is not kept from the other users.
TEST_F(TsCursorTextIndex, AFailedHeaderReadBeforeTheBuildGivesTheWriteLockBack) {
  Texts->CloseCursor();
  DropWordIndex("Texts");
  // A reader keeps the table open, so that the writer's first read of the
  // data file is the header read again under its write lock.
  auto reader = Open("Texts", false, true);
  TFaultyFilePlan plan;
  plan.SetNameFilter(".dat");
  plan.FailAt(TVersoFileOperation::foRead, 1, EIO);
  std::unique_ptr<TVersoCursor> cursor;
  {
    TFaultyFileScope scope(plan);
    cursor = Open("Texts", false);
  }
  EXPECT_EQ(plan.FaultsInjected(), 1);
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "nicht zu sperren"));
  EXPECT_FALSE(cursor->TextIndexUsable());
  EXPECT_FALSE(cursor->TableManager()->HoldsWriteLock());
  cursor.reset();
  reader.reset();
  auto writer = Open("Texts", false);
  EXPECT_TRUE(writer->TextIndexUsable());
  EXPECT_EQ(writer->CountTextIndexKeys(), RowKeys);
}

// Rebuilding the indexes after an interrupted write empties the index
// file, full-text parameters included: the table keeps its own stop words
// and gets its words back.
TEST_F(TsCursorTextIndex, RebuildAfterAnInterruptedWriteKeepsStopWordsAndWords) {
  CreateCustom();
  {
    // A writer died between the data and the index file.
    auto cursor = Open("Custom");
    cursor->TableManager()->Data().SetIndexesPending(true);
  }
  auto cursor = std::make_unique<TVersoCursor>(Db);
  cursor->SetTableName("Custom");
  cursor->Exclusive = true;
  std::vector<std::string> log;
  cursor->OnLog = [&log](const std::string& Line) { log.push_back(Line); };
  cursor->OpenCursor();
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(cursor->TableManager()->Data().IndexesPending());
  int at = 0;
  EXPECT_TRUE(cursor->TextStopWords().Find("DOG", at));
  EXPECT_FALSE(cursor->TextStopWords().Find("THE", at));
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('the*' IN Name)"), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('dog' IN Name)"), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  cursor.reset();
  EXPECT_EQ(IndexFindings("Custom"), std::vector<std::string>{});
}

// A forced repair whose index build fails has emptied the index file: the
// table's own stop words went back to it first, so the open after the
// failure builds the indexes again with them, not with the defaults.
TEST_F(TsCursorTextIndex, ARepairWhoseBuildFailsKeepsTheStopWords) {
  CreateCustom();
  Engine.MaxDataBufferCount = 2;
  const auto forcedRepair = [this] {
    TVersoCursor cursor(Db);
    cursor.SetTableName("Custom");
    cursor.Exclusive = true;
    cursor.RepairTable(false, false, false, false, true, false);
  };
  std::int64_t verifyReads = 0;
  {
    TFaultyFilePlan plan;
    plan.SetNameFilter("Custom.dat");
    TFaultyFileScope scope(plan);
    Repair("Custom", true);
    verifyReads = plan.Calls(TVersoFileOperation::foRead);
  }
  {
    TFaultyFilePlan plan;
    plan.SetNameFilter("Custom.dat");
    // A record read of the build (a cache of two records reads each anew).
    plan.FailAt(TVersoFileOperation::foRead, verifyReads + 3, EIO);
    TFaultyFileScope scope(plan);
    EXPECT_EQ(ErrorCodeOf(forcedRepair), VERSO_READERR);
  }
  auto cursor = Open("Custom");
  int at = 0;
  EXPECT_TRUE(cursor->TextStopWords().Find("DOG", at));
  EXPECT_FALSE(cursor->TextStopWords().Find("THE", at));
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('the*' IN Name)"), (std::vector<std::int32_t>{2}));
}

}  // namespace

}  // namespace cursor_text_index_test
