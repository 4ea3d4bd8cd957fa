// The query side of the cursor: filters and their bitmaps against a plain
// record-by-record evaluation of the same expression, the optimiser's
// levels and reordering, key ranges, Find, Locate and ranges given by
// field values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/base/SparseBitmap.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/Filter.h"
#include "tablestore/cursor/KeyRanges.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/expr/ExprVerifier.h"
#include "tablestore/expr/FilterPreparation.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/QueryTable.h"

namespace cursor_query_test {

namespace {

using namespace querytable;
using TNrs = std::vector<std::int32_t>;

// The spellings of Anna differ only in case, Anna and Anton share a prefix, and the 0xFF bytes
// sort at the very top of the key range. The last literal is written in two parts because a hex
// escape takes every hex digit that follows, and the letter a is one.
const char* const Names[] = {"Anna", "anna", "Anton", "Bert", "Zoe", "\xff\xff", "\xff" "a"};
// Three spellings of one word, so a comparison with case and one without it select different
// records.
const char* const Towns[] = {"Bern", "BERN", "bern", "Chur", "Zug"};

// Creates two tables with the same fields, Runs with the secondary indexes and Plain without them,
// and fills them with the same random records. The tests apply a filter, range or search to a
// cursor and compare the result with BruteForce, which evaluates the condition on each record by
// itself, or with what another cursor shows. Visited gives the cursor's own order, Walk adds
// record numbers, backward steps and a bookmark. All random data comes from one generator with a
// fixed seed, so each draw influences the ones after it.
class TsCursorQuery : public ::testing::Test {
protected:
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    Session->SetLockRetries(2);
    Session->SetLockWait(1);
    Db = Session->OpenDatabase("", Folder.Path(), false);
    TVersoTableProperties properties;
    properties.IndexPageSize = 1024;
    for (const char* name : {"Runs", "Plain"}) {
      // The creating cursor holds its table exclusively and lives only for this round of the loop.
      // It is gone before a test opens the same table with Open, which does not ask for exclusive
      // use.
      TVersoCursor creator(Db);
      creator.SetTableName(name);
      creator.Exclusive = true;
      const bool indexed = std::string(name) == "Runs";
      CreateTable(creator, properties, false, QueryFields(), indexed ? SecondaryCount : 0,
                  QueryIndexes(indexed), false);
    }
  }

  std::unique_ptr<TVersoCursor> Open(const std::string& Name) {
    // Exclusive is left alone here, so a test may open the same table several times and let one
    // cursor write while another one reads.
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName(Name);
    cursor->OpenCursor();
    return cursor;
  }

  TRun RandomRun(std::int32_t Nr) {
    TRun run;
    run.Nr = Nr;
    // One record in five gets no chip, the others 0 to 39; Small runs from -5 to 5. Several tests
    // count on these limits: they use 7, 9 or 99 for Small and 1000 for Chip as values that no
    // random record has.
    if (Random() % 5 != 0) run.Chip = static_cast<std::int32_t>(Random() % 40);
    // The cast to int comes before the subtraction. The generator's result is unsigned, so taking
    // 5 from a remainder of 3 would otherwise wrap round to a huge number.
    if (Random() % 6 != 0) run.Small = static_cast<std::int16_t>(static_cast<int>(Random() % 11) - 5);
    if (Random() % 7 != 0) run.Name = Names[Random() % std::size(Names)];
    if (Random() % 7 != 0) run.Town = Towns[Random() % std::size(Towns)];
    run.Flag = Random() % 2 == 0;
    return run;
  }

  void Append(TVersoCursor& Cursor, const TRun& Run) {
    std::vector<std::uint8_t> record = RunRecord(Cursor, Run);
    Cursor.AppendRecord(record.data(), true, true, false, false, false);
  }

  void FillBoth(std::int32_t Count) {
    auto runs = Open("Runs");
    auto plain = Open("Plain");
    for (std::int32_t nr = 1; nr <= Count; ++nr) {
      // Drawn once and appended to both tables, so a filter must select the same numbers from
      // either. Nr runs from 1 to Count without a gap.
      const TRun run = RandomRun(nr);
      Append(*runs, run);
      Append(*plain, run);
    }
  }

  // The filter evaluated on every record in use, one after another.
  static TNrs BruteForce(TVersoCursor& Cursor, const std::string& Text, bool CaseInsensitive) {
    TVersoExprToken* parsed = Cursor.ParseFilterExpression(Text);
    Cursor.VerifyFilterExpression(parsed);
    // The tree goes through the steps parse, verify, normalise, prepare. The prepared tree is a
    // separate one, so the parsed one is freed at once and the prepared one after the loop.
    TVersoCursor::NormalizeComparison(parsed);
    const TVersoFieldValueEvent reader = [&](void* Record, TVersoExprToken& Token) {
      Cursor.GetFilterFieldValue(Record, Token);
    };
    TVersoExprToken* prepared =
        PrepareFilterExpression(parsed, Cursor.LocaleID(), CaseInsensitive, reader, false);
    FreeExpression(parsed);
    TNrs nrs;
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    // The loop runs over all slots in use up to now, not over the record count, since deletes
    // leave free slots between the records. Those are skipped by their status below.
    const std::int32_t slots = Cursor.TableManager()->GetPhysicalRecordsUsed();
    for (std::int32_t number = 1; number <= slots; ++number) {
      EXPECT_TRUE(Cursor.ReadRecordInto(number, record.data()));
      if (TVersoCursor::GetRecordStatus(record.data()) == VersoRecordDeleted) continue;
      EvaluateFunction(prepared, record.data(), Cursor.LocaleID(), reader);
      // The result must be known and true. A comparison with a null field gives null, and such a
      // record does not pass.
      if (!prepared->IsNull() && GetWordLE(prepared->Value()) != 0)
        nrs.push_back(NrOf(Cursor, record.data()));
    }
    FreeExpression(prepared);
    // Callers compare this list with Sorted(Visited(...)), because the cursor's order depends on
    // its index. It also means that front() is the smallest Nr that passes.
    std::sort(nrs.begin(), nrs.end());
    return nrs;
  }

  // Walks the cursor onto the record with that Nr.
  static void StandOn(TVersoCursor& Cursor, std::int32_t Nr) {
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    // This steps through the active order, so it reaches visible records only and leaves the
    // cursor on the one it found. A missing number is reported as a failure, but the calling test
    // runs on.
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0)
      if (NrOf(Cursor, record.data()) == Nr) return;
    ADD_FAILURE() << "no record " << Nr;
  }

  // The records the cursor visits, in its order.
  static TNrs Visited(TVersoCursor& Cursor) {
    TNrs nrs;
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    // The walk leaves the cursor past its last record, so a caller that needs a position must set
    // it again afterwards.
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) nrs.push_back(NrOf(Cursor, record.data()));
    return nrs;
  }

  // What navigation shows: the records forward with their record numbers,
  // the records backward, the record that a record number goes to, and the
  // records at and after a bookmark on the middle one.
  struct TWalk {
    TNrs Forward, Numbers, Backward, ByNumber, FromBookmark;
  };
  static void ExpectSameWalk(const TWalk& Actual, const TWalk& Expected) {
    EXPECT_EQ(Actual.Forward, Expected.Forward);
    EXPECT_EQ(Actual.Numbers, Expected.Numbers);
    EXPECT_EQ(Actual.Backward, Expected.Backward);
    EXPECT_EQ(Actual.ByNumber, Expected.ByNumber);
    EXPECT_EQ(Actual.FromBookmark, Expected.FromBookmark);
  }
  static TWalk Walk(TVersoCursor& Cursor) {
    TWalk walk;
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
      walk.Forward.push_back(NrOf(Cursor, record.data()));
      walk.Numbers.push_back(Cursor.RecordNumber());
    }
    Cursor.SetToEnd();
    while (Cursor.GetPriorRecord(record.data()) == 0)
      walk.Backward.push_back(NrOf(Cursor, record.data()));
    const std::int32_t count = Cursor.RecordCount();
    // First, middle and last place. With five records these are 1, 3 and 5, with four 1, 2 and 4.
    // Without records they are 1, 0 and 0, and a number that cannot be reached is entered as -1,
    // so that empty views can be compared too.
    for (std::int32_t number : {1, (count + 1) / 2, count}) {
      const bool reached = Cursor.SetToRecordNumber(number);
      walk.ByNumber.push_back(reached && Cursor.GetCurrentRecord(record.data(), false) == 0
                                  ? NrOf(Cursor, record.data())
                                  : -1);
    }
    if (count == 0) return walk;
    Cursor.SetToRecordNumber((count + 1) / 2);
    std::vector<std::uint8_t> bookmark(static_cast<std::size_t>(Cursor.BookmarkSize()));
    Cursor.GetBookmark(bookmark.data());
    // The cursor first goes away from the bookmarked record. Then the record at the bookmark and
    // the one after it are taken: the second shows that navigation goes on from there and not just
    // that the buffer is right.
    Cursor.SetToBegin();
    if (Cursor.SetToBookmark(bookmark.data(), false) &&
        Cursor.GetCurrentRecord(record.data(), false) == 0) {
      walk.FromBookmark.push_back(NrOf(Cursor, record.data()));
      if (Cursor.GetNextRecord(record.data()) == 0)
        walk.FromBookmark.push_back(NrOf(Cursor, record.data()));
    }
    return walk;
  }

  // Navigation with the key list that followed the writes, without a list
  // (over the index), and with a list built afresh: the same records in
  // the same order, numbered 1, 2, ...; a bookmark leads back to its record.
  void ExpectListedWalkLikeIndexWalk(TVersoCursor& Cursor) {
    // The threshold belongs to the engine, so it is kept here and put back before the list is
    // built afresh. Otherwise the rest of the test would run without key lists.
    const auto threshold = Engine.FilterIndexThreshhold;
    const TWalk listed = Walk(Cursor);
    // A threshold of 0 allows no list. The setting takes effect when BuildFilterKeys runs, and the
    // check that the list is empty makes sure the next walk really goes over the index.
    Engine.FilterIndexThreshhold = 0;
    Cursor.BuildFilterKeys();
    ASSERT_TRUE(Cursor.FilterKeys().empty());
    const TWalk walked = Walk(Cursor);
    Engine.FilterIndexThreshhold = threshold;
    Cursor.BuildFilterKeys();
    ExpectSameWalk(listed, walked);
    ExpectSameWalk(Walk(Cursor), walked);
    TNrs backward = walked.Forward;
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(walked.Backward, backward);
    // Physical order counts no places.
    for (std::size_t i = 0; i < walked.Numbers.size() && !Cursor.IsPhysicalNavigation(); ++i)
      EXPECT_EQ(walked.Numbers[i], static_cast<std::int32_t>(i + 1));
    if (!walked.Forward.empty()) {
      // The zero-based place of the record Walk took the bookmark of. With five records it is 2,
      // and the expected part covers places 2 and 3; with a single record the upper bound is cut
      // to 1 and only that record is expected.
      const std::size_t middle = (walked.Forward.size() + 1) / 2 - 1;
      const auto next = std::min(middle + 2, walked.Forward.size());
      EXPECT_EQ(walked.FromBookmark, TNrs(walked.Forward.begin() + static_cast<std::ptrdiff_t>(middle),
                                          walked.Forward.begin() + static_cast<std::ptrdiff_t>(next)));
    }
    const auto count = static_cast<std::int32_t>(walked.Forward.size());
    for (std::size_t i = 0; i < walked.ByNumber.size() && count > 0; ++i) {
      // These must stay the same three numbers, in the same order, as in Walk, because ByNumber
      // holds only the results.
      const std::int32_t number = std::array{1, (count + 1) / 2, count}[i];
      EXPECT_EQ(walked.ByNumber[i], walked.Forward[number - 1]) << "record number " << number;
    }
  }

  static TNrs Sorted(TNrs Nrs) {
    std::sort(Nrs.begin(), Nrs.end());
    return Nrs;
  }

  static std::int32_t AddActive(TVersoCursor& Cursor, const std::string& Text,
                                bool CaseInsensitive = false) {
    // The handle is the only way to address the filter later, so a caller that wants it gone must
    // keep the returned value for DropFilter.
    std::int32_t handle = 0;
    Cursor.AddFilter(Text, nullptr, false, {}, false, true, CaseInsensitive, false, handle);
    Cursor.ActivateFilter(handle);
    return handle;
  }

  std::string RandomConstant(std::uint16_t Field) {
    switch (Field) {
      case ChipField: {
        // Plain constants go up to 41, two above the largest chip, so some conditions select
        // nothing or everything. The odd ones are null and the two ends of a 32-bit integer, where
        // stepping to the next value would overflow.
        static const char* const odd[] = {"NULL", "-1", "39", "40", "2147483647", "-2147483648"};
        if (Random() % 5 == 0) return odd[Random() % std::size(odd)];
        return std::to_string(Random() % 42);
      }
      case SmallField: {
        // 100000 and -100000 do not fit the 16-bit column at all, and 1.5 lies between two of its
        // values. The plain constants from -6 to 6 reach one beyond the data on both sides.
        static const char* const odd[] = {"NULL", "100000", "-100000", "32767", "-32768", "1.5"};
        if (Random() % 4 == 0) return odd[Random() % std::size(odd)];
        return std::to_string(static_cast<int>(Random() % 13) - 6);
      }
      default: {
        // Some are exact names, some only prefixes of one, and the ones with an asterisk are
        // prefix patterns. The empty text and the 0xFF bytes test the two ends of a text index.
        static const char* const texts[] = {"'Anna'", "'anna'", "'An*'", "'B'",    "'Zoe'",
                                            "''",     "'\xff\xff'", "'\xff'", "'bern'", "'Bern'",
                                            "'Z*'"};
        return texts[Random() % std::size(texts)];
      }
    }
  }

  std::string RandomCondition() {
    static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
    static const std::uint16_t fields[] = {ChipField, SmallField, NameField, TownField};
    // Indexed by field number, so the names must stay in the order of the table's fields. Field
    // numbers begin at 1, which is why entry 0 is empty.
    static const char* const fieldNames[] = {"", "Nr", "Chip", "Small", "Name", "Town"};
    const std::uint16_t field = fields[Random() % std::size(fields)];
    const std::string name = fieldNames[field];
    // Four of the nine outcomes have a form of their own, and the other five share the plain
    // comparison. Case 2 does not use the chosen field: it gives a condition on a field without an
    // index, or one without a field.
    switch (Random() % 9) {
      case 0:
        return name + " IN (" + RandomConstant(field) + ", " + RandomConstant(field) + ")";
      case 1:
        return name + (Random() % 2 ? " NOT" : "") + " BETWEEN " + RandomConstant(field) + " AND " +
               RandomConstant(field);
      case 2:
        return Random() % 2 ? "Flag = False" : "1 = " + std::to_string(Random() % 2);
      case 3:
        return field == TownField || field == NameField
                   ? "UPPER(" + name + ") = UPPER(" + RandomConstant(field) + ")"
                   : name + " IS NULL";
      default:
        return name + " " + ops[Random() % std::size(ops)] + " " + RandomConstant(field);
    }
  }

  std::string RandomFilter(int Depth = 0) {
    // From depth 2 on only single conditions are made, so a filter never holds more than four of
    // them. Above that, two of the five choices also end in a single condition.
    const int choice = Depth >= 2 ? 0 : static_cast<int>(Random() % 5);
    if (choice <= 1) return RandomCondition();
    if (choice == 2) return "NOT (" + RandomFilter(Depth + 1) + ")";
    const char* joint = choice == 3 ? " AND " : " OR ";
    // Each side has its own parentheses, so the tree has the shape drawn here whatever precedence
    // the parser gives to AND, OR and NOT.
    return "(" + RandomFilter(Depth + 1) + ")" + joint + "(" + RandomFilter(Depth + 1) + ")";
  }

  // The folder is declared first and so destroyed last, after the engine. The cursors are locals
  // of the tests and are gone before either of them.
  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
  TVersoDatabaseManager* Db = nullptr;
  // The fixed seed makes a failing filter appear again in the next run. Adding or removing a
  // single draw changes all the data and conditions that follow it in that test.
  std::mt19937 Random{20261212};
};

// --- Filters against the record-by-record evaluation ----------------------------------------------

TEST_F(TsCursorQuery, RandomFiltersSelectExactlyTheRecordsThatPassOneByOne) {
  FillBoth(700);
  auto runs = Open("Runs");
  auto plain = Open("Plain");
  for (int round = 0; round < 150; ++round) {
    const std::string text = RandomFilter();
    const bool noCase = round % 5 == 0;
    SCOPED_TRACE(text + (noCase ? " (without case)" : ""));
    const TNrs expected = BruteForce(*runs, text, noCase);
    for (TVersoCursor* cursor : {runs.get(), plain.get()}) {
      // In odd rounds Runs is read in chip order. Plain has no such index and stays at position 0.
      // The selected records must not depend on the order, which is why the visited ones are
      // sorted before they are compared.
      cursor->SetIndexPos(round % 2 && cursor == runs.get() ? ChipIndexPos : 0);
      const std::int32_t handle = AddActive(*cursor, text, noCase);
      EXPECT_EQ(cursor->RecordCount(), static_cast<std::int32_t>(expected.size()));
      EXPECT_EQ(Sorted(Visited(*cursor)), expected);
      cursor->DropFilter(handle);
    }
  }
}

TEST_F(TsCursorQuery, BitmapsFollowWritesOfThisAndOfAnotherCursor) {
  Engine.FilterIndexThreshhold = 100;  // every filtered set keeps its key list
  FillBoth(300);
  auto runs = Open("Runs");
  auto other = Open("Runs");
  std::int32_t nextNr = 1000;
  for (int round = 0; round < 12; ++round) {
    const std::string text = RandomFilter();
    SCOPED_TRACE(text);
    // The four entries are taken in turn: one round in physical order, one on position 0 and two
    // in chip order. The chip has many equal values, so the order of equal keys is tested there
    // too.
    const std::uint8_t positions[] = {VersoPhysicalOrderPos, 0, ChipIndexPos, ChipIndexPos};
    runs->SetIndexPos(positions[round % 4]);
    const std::int32_t handle = AddActive(*runs, text);
    std::vector<std::uint8_t> record(runs->RecordSize());
    for (int change = 0; change < 20; ++change) {
      // One change in four is an append by either cursor and one comes from the filtered cursor
      // itself. The remaining half comes from the other cursor, which the filtered one learns of
      // only when it reads again.
      switch (Random() % 4) {
        case 0:
          Append(Random() % 2 ? *runs : *other, RandomRun(nextNr++));
          break;
        case 1: {  // this cursor changes or deletes a visible record
          runs->SetToBegin();
          // The filter may hide all records, in which case there is nothing to change in this
          // turn.
          if (runs->GetNextRecord(record.data()) != 0) break;
          if (Random() % 2) {
            runs->DeleteRecord(record.data(), true);
          } else {
            ASSERT_EQ(runs->GetCurrentRecord(record.data(), false), 0);
            ASSERT_EQ(runs->GetCurrentRecord(record.data(), true), 0);
            TRun changed = RandomRun(NrOf(*runs, record.data()));
            std::vector<std::uint8_t> edit = RunRecord(*runs, changed);
            // RunRecord builds a new record, but this is a change to an existing one. The first 25
            // bytes are therefore taken from the record as it was read when the edit began, and
            // only the field values behind them are new.
            std::copy_n(record.begin(), 25, edit.begin());
            runs->ModifyRecord(edit.data(), true, true, false);
          }
          break;
        }
        default: {  // the other cursor changes a record anywhere
          other->SetToBegin();
          // The other cursor has no filter, so the record it changes may enter the view, leave it,
          // or stay on the same side.
          for (std::uint32_t skip = Random() % 50; skip > 0; --skip) other->GetNextRecord(nullptr);
          if (other->GetNextRecord(record.data()) == 0 &&
              other->GetCurrentRecord(record.data(), true) == 0) {
            TRun changed = RandomRun(NrOf(*other, record.data()));
            std::vector<std::uint8_t> edit = RunRecord(*other, changed);
            std::copy_n(record.begin(), 25, edit.begin());
            other->ModifyRecord(edit.data(), true, true, false);
          }
          break;
        }
      }
      const TNrs expected = BruteForce(*runs, text, false);
      ASSERT_EQ(Sorted(Visited(*runs)), expected) << "after change " << change;
      ASSERT_EQ(runs->RecordCount(), static_cast<std::int32_t>(expected.size()));
      if (round % 4 != 0 && !expected.empty()) {
        // The list must be sorted for the active index. Physical order keeps no list, and an empty
        // view has no keys, so both are left out.
        ASSERT_EQ(runs->FilterKeyIndexPos(), positions[round % 4]);
      }
      ExpectListedWalkLikeIndexWalk(*runs);
      // A failure inside the helper does not end the test. Stopping here keeps the first change
      // that went wrong from being followed by failures it caused itself.
      if (HasFailure()) FAIL() << "navigation after change " << change;
      // A copy, because BuildFilterKeys replaces the list. The list that was carried along with
      // the writes must equal, entry by entry, the one built afresh.
      const std::vector<std::vector<std::uint8_t>> keys = runs->FilterKeys();
      runs->BuildFilterKeys();
      ASSERT_EQ(keys, runs->FilterKeys()) << "key list after change " << change;
      // Built again from what the conditions kept: nothing of the table's
      // old state may be among it.
      runs->DeactivateFilter(handle);
      runs->ActivateFilter(handle);
      ASSERT_EQ(Sorted(Visited(*runs)), expected) << "rebuilt after change " << change;
    }
    runs->DropFilter(handle);
  }
}

// A filter reads the records past the cache in long runs; it must still
// see what a read through the cache sees: this cursor's changes not yet
// written (a table held alone keeps them until a flush) and the plain
// bytes of an enciphered table.
struct TScanCase {
  // Used for the test's name, so the same limits apply as for other GoogleTest parameter names.
  const char* Name;
  bool Exclusive;
  bool Encrypted;
};

// GoogleTest finds this function through the argument's namespace and prints the name. Without it
// a failure would show the bytes of the struct.
void PrintTo(const TScanCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TsCursorScan : public TsCursorQuery, public ::testing::WithParamInterface<TScanCase> {};

TEST_P(TsCursorScan, FiltersOverUnindexedFieldsSeeWhatTheCacheSees) {
  const TScanCase& scan = GetParam();
  // Held alone, the cache takes every record and nothing is written before
  // a flush; shared, the small cache holds few of them and the scan reads
  // the rest from the file.
  if (scan.Exclusive) Engine.MaxDataBufferSize = 4 * 1024 * 1024;
  TVersoTableProperties properties;
  properties.Encrypted = scan.Encrypted;
  properties.Password = scan.Encrypted ? "Geheim" : "";
  // The session must know the password before a cursor opens the table, because nothing later in
  // the test supplies it.
  if (scan.Encrypted) Session->AddPassword("Geheim");
  {
    TVersoCursor creator(Db);
    creator.SetTableName("Scan");
    creator.Exclusive = true;
    CreateTable(creator, properties, false, QueryFields(), 0, QueryIndexes(false), false);
  }
  auto cursor = std::make_unique<TVersoCursor>(Db);
  cursor->SetTableName("Scan");
  cursor->Exclusive = scan.Exclusive;
  cursor->OpenCursor();
  // More records than one read of the scan takes, some changed and some
  // deleted afterwards.
  for (std::int32_t nr = 1; nr <= 2500; ++nr) Append(*cursor, RandomRun(nr));
  std::vector<std::uint8_t> record(cursor->RecordSize());
  cursor->SetToBegin();
  // Of the first 400 records visited, the first and then every third are deleted and the others
  // changed. This leaves free slots and altered records close together, where a long run of reads
  // has to tell them apart.
  for (int i = 0; i < 400 && cursor->GetNextRecord(record.data()) == 0; ++i) {
    if (i % 3 == 0) {
      cursor->DeleteRecord(record.data(), true);
      continue;
    }
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    TRun changed = RandomRun(NrOf(*cursor, record.data()));
    // All changed records get this value, so the filter on Flag must see the new content. A scan
    // that took the old bytes from the file would miss those that had True before.
    changed.Flag = false;
    std::vector<std::uint8_t> edit = RunRecord(*cursor, changed);
    std::copy_n(record.begin(), 25, edit.begin());
    cursor->ModifyRecord(edit.data(), true, true, false);
  }
  if (scan.Exclusive) {
    // This makes sure that there really are changes not yet written. If they had been flushed
    // already, the cases held alone would test the same as the shared ones.
    ASSERT_TRUE(cursor->TableManager()->DataFile()->HasQueuedUnits());
  }
  for (const char* text : {"Flag = False", "Chip < 20 AND Name >= 'B'", "Town IS NULL"}) {
    SCOPED_TRACE(text);
    const TNrs expected = BruteForce(*cursor, text, false);
    const std::int32_t handle = AddActive(*cursor, text);
    EXPECT_EQ(cursor->RecordCount(), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(Sorted(Visited(*cursor)), expected);
    cursor->DropFilter(handle);
  }
  // The first record with a changed value, found through a temporary filter.
  TVersoKeyFields fields{};
  fields[0] = FlagField;
  TRun wanted;
  wanted.Flag = false;
  const std::vector<std::uint8_t> search = RunRecord(*cursor, wanted);
  ASSERT_TRUE(cursor->Locate(1, fields, search.data(), false, 0, record.data()));
  // The list is sorted by Nr, so its front is the smallest one. The comparison holds because this
  // cursor's order is by Nr as well, which makes the first match the one with the smallest number.
  EXPECT_EQ(NrOf(*cursor, record.data()), BruteForce(*cursor, "Flag = False", false).front());
}

INSTANTIATE_TEST_SUITE_P(Tables, TsCursorScan,
                         ::testing::Values(TScanCase{"Shared", false, false},
                                           TScanCase{"HeldAlone", true, false},
                                           TScanCase{"Enciphered", false, true},
                                           TScanCase{"EncipheredHeldAlone", true, true}),
                         [](const ::testing::TestParamInfo<TScanCase>& Info) {
                           return std::string(Info.param.Name);
                         });

TEST_F(TsCursorQuery, ConditionsWithoutFieldsSelectAllLiveRecordsOrNone) {
  FillBoth(50);
  auto runs = Open("Runs");
  runs->SetToBegin();
  std::vector<std::uint8_t> record(runs->RecordSize());
  ASSERT_EQ(runs->GetNextRecord(record.data()), 0);
  runs->DeleteRecord(record.data(), true);
  // A true condition without a field must still leave out the slot freed by the delete, hence 49
  // of the 50.
  std::int32_t handle = AddActive(*runs, "1 = 1");
  EXPECT_EQ(runs->RecordCount(), 49);
  runs->DropFilter(handle);
  handle = AddActive(*runs, "1 = 2");
  EXPECT_EQ(runs->RecordCount(), 0);
  EXPECT_TRUE(Visited(*runs).empty());
}

TEST_F(TsCursorQuery, AFilterOnAnEmptyTableCountsNothing) {
  auto runs = Open("Runs");
  AddActive(*runs, "Chip < 5");
  EXPECT_EQ(runs->RecordCount(), 0);
  EXPECT_TRUE(Visited(*runs).empty());
}

TEST_F(TsCursorQuery, The65thFilterAndFiltersWithoutAnythingAreRefused) {
  auto runs = Open("Runs");
  std::int32_t handle = 0;
  // Fills the cursor up to its limit with filters that are added but not activated, so the count
  // alone causes the next refusal.
  for (int i = 0; i < MaxCursorFilters; ++i)
    runs->AddFilter("Chip = " + std::to_string(i), nullptr, false, {}, false, false, false, false,
                    handle);
  EXPECT_EQ(ErrorCodeOf([&] {
              runs->AddFilter("Chip = 1", nullptr, false, {}, false, false, false, false, handle);
            }),
            VERSO_INTERNALLIMIT);
  // A tree handed over with the ownership is freed also when refused
  // (the leak checker of the sanitizer build watches this one).
  TVersoExprToken* tree = runs->ParseFilterExpression("Chip = 2");
  runs->VerifyFilterExpression(tree);
  EXPECT_EQ(ErrorCodeOf([&] {
              runs->AddFilter({}, tree, true, {}, false, false, false, false, handle);
            }),
            VERSO_INTERNALLIMIT);
  // Handle 0 clears the filters and makes room. The calls below are then refused for what they
  // contain, with 10051, and no longer for their number.
  runs->DropFilter(0);
  EXPECT_EQ(ErrorCodeOf([&] {
              runs->AddFilter({}, nullptr, false, {}, false, false, false, false, handle);
            }),
            10051);
  // This parses well, but it gives a number and not a truth value, so it is no condition.
  EXPECT_EQ(ErrorCodeOf([&] { runs->AddFilter("Chip + 1", nullptr, false, {}, false, false, false, false, handle); }),
            10051);
  EXPECT_EQ(ErrorCodeOf([&] { runs->FindFilter(7); }), VERSO_NOSUCHFILTER);
}

// Given both a text and a tree with its ownership, the text decides and the
// tree is still the cursor's to free, also when the text is refused (the
// leak checker of the sanitizer build watches both).
TEST_F(TsCursorQuery, ATreeHandedOverBesideAFilterTextIsFreed) {
  FillBoth(40);
  auto runs = Open("Runs");
  std::int32_t handle = 0;
  runs->AddFilter("Chip < 20", nullptr, false, {}, false, false, false, false, handle);
  runs->ActivateFilter(handle);
  const std::int32_t byText = runs->RecordCount();
  runs->DropFilter(handle);
  // The tree says the opposite of the text. The record count afterwards therefore tells which of
  // the two the filter was built from.
  TVersoExprToken* tree = runs->ParseFilterExpression("Chip >= 20");
  runs->VerifyFilterExpression(tree);
  runs->AddFilter("Chip < 20", tree, true, {}, false, false, false, false, handle);
  runs->ActivateFilter(handle);
  EXPECT_EQ(runs->RecordCount(), byText);
  runs->DropFilter(handle);

  // A text that ends in the middle of an expression is refused while parsing. The tree was already
  // handed over at that moment and must not be left behind.
  tree = runs->ParseFilterExpression("Chip = 2");
  runs->VerifyFilterExpression(tree);
  EXPECT_EQ(ErrorCodeOf([&] { runs->AddFilter("Chip +", tree, true, {}, false, false, false, false, handle); }),
            10051);
}

TEST_F(TsCursorQuery, ACallbackFilterKeepsWhatItAccepts) {
  FillBoth(40);
  auto runs = Open("Runs");
  std::int32_t handle = 0;
  runs->AddFilter({}, nullptr, false,
                  [](TVersoCursor* Cursor, std::int32_t, const std::uint8_t* Record, std::int32_t) {
                    return NrOf(*Cursor, Record) % 4 == 0;
                  },
                  false, true, false, false, handle);
  runs->ActivateFilter(handle);
  // Nr runs from 1 to 40 and the function accepts every fourth one. The optimiser cannot look into
  // a function, so the level stays at olNone and each record has to be shown to it.
  EXPECT_EQ(runs->RecordCount(), 10);
  EXPECT_TRUE(runs->HasActiveCallbackFilter());
  EXPECT_EQ(runs->FindFilter(handle)->OptimizeLevel, olNone);
}

// --- The optimiser ---------------------------------------------------------------------------------

struct TLevelCase {
  const char* Text;
  TVersoOptimizeLevel Level;
  bool Rewritten;
  bool CaseInsensitive = false;
};

// A condition is olFull when an index answers it alone. Under AND one served side is enough for
// olPartial, since it narrows the records the other side must be tested on; under OR one unserved
// side spoils all, because any record might pass it. "Flag = True AND Chip = 5" is rewritten so
// that the served side comes first. The rows on Town and Name show that the index must match the
// filter in its treatment of case.
TEST_F(TsCursorQuery, LevelsAndRewritesOfTheOptimiser) {
  FillBoth(30);
  auto runs = Open("Runs");
  const TLevelCase cases[] = {
      {"Chip = 5", olFull, false},
      {"Chip = 5 AND Flag = True", olPartial, false},
      {"Flag = True AND Chip = 5", olPartial, true},
      {"Chip = 5 OR Flag = True", olNone, false},
      {"Chip = 5 OR Small > 2", olFull, false},
      {"1 = 1", olFull, false},
      {"Flag = True", olNone, false},
      {"NOT (Chip = 5)", olPartial, false},
      {"Name = 'An*'", olFull, false},
      {"Name <> 'An*'", olPartial, false},
      {"Chip IN (1, 2)", olFull, false},
      {"Small BETWEEN 1 AND 3", olFull, false},
      {"Name LIKE '%n%'", olNone, false},
      {"Town = 'Bern'", olNone, false},  // only a case-insensitive index
      {"Town = 'Bern'", olFull, false, true},
      {"UPPER(Town) = UPPER('bern')", olFull, false, true},
      {"Name = 'Bern'", olNone, false, true},  // only a case-sensitive index
  };
  for (const TLevelCase& each : cases) {
    SCOPED_TRACE(each.Text);
    std::int32_t handle = 0;
    // The filter is added but not activated. The level and the rewrite are already settled by
    // AddFilter.
    runs->AddFilter(each.Text, nullptr, false, {}, false, false, each.CaseInsensitive, false,
                    handle);
    const TVersoFilter* filter = runs->FindFilter(handle);
    EXPECT_EQ(filter->OptimizeLevel, each.Level);
    EXPECT_EQ(filter->Rewritten, each.Rewritten);
    runs->DropFilter(handle);
  }
  // The rules for combining, without a filter around them: AND is partial if only one side is
  // served, OR is as good as its weaker side.
  EXPECT_EQ(TVersoCursor::EvaluateAndOptimizeLevels(olFull, olNone), olPartial);
  EXPECT_EQ(TVersoCursor::EvaluateOrOptimizeLevels(olFull, olPartial), olPartial);
  EXPECT_EQ(TVersoCursor::EvaluateOrOptimizeLevels(olFull, olNone), olNone);
}

TEST_F(TsCursorQuery, AConditionWithoutFieldsUnderAnAndIsNotServed) {
  auto runs = Open("Runs");
  std::int32_t handle = 0;
  runs->AddFilter("1 = 1 AND Chip = 3", nullptr, false, {}, false, false, false, false, handle);
  const TVersoFilter* filter = runs->FindFilter(handle);
  // Alone, "1 = 1" counts as olFull. Below an AND it does not count as served, so together with
  // the fully served chip condition the whole is only partial.
  EXPECT_EQ(filter->OptimizeLevel, olPartial);
}

TEST_F(TsCursorQuery, TheSmallestIndexOnAFieldServesIt) {
  auto runs = Open("Runs");
  // Two indexes begin with the chip, the second one followed by the name. The one with the shorter
  // key is chosen. For the town the answer depends on the second argument, as its only index
  // ignores case, and Flag has no index at all.
  EXPECT_EQ(runs->IndexForField(ChipField, false, false), ChipIndexPos);  // ChipName is larger
  EXPECT_EQ(runs->IndexForField(TownField, false, false), -1);
  EXPECT_EQ(runs->IndexForField(TownField, true, false), TownIndexPos);
  EXPECT_EQ(runs->IndexForField(FlagField, false, true), -1);
}

// --- Key ranges ------------------------------------------------------------------------------------

TEST_F(TsCursorQuery, CountingAKeyRangeAgreesWithCollectingIt) {
  FillBoth(400);
  auto runs = Open("Runs");
  for (const std::uint8_t position : {std::uint8_t{0}, ChipIndexPos, SmallIndexPos, NameIndexPos,
                                      ChipNameIndexPos}) {
    runs->SetIndexPos(position);
    // The key size belongs to the active index, so the buffers are made anew after each
    // SetIndexPos.
    std::vector<std::uint8_t> low(runs->KeySize()), high(runs->KeySize());
    runs->SetLowestKey(low.data());
    runs->SetHighestKey(high.data());
    EXPECT_EQ(runs->CountKeyRange(low.data(), high.data()), runs->TotalRecordCount());
    // With the ends exchanged the range is empty. A count made as the difference of two places
    // could turn negative here.
    EXPECT_EQ(runs->CountKeyRange(high.data(), low.data()), 0);
    // Ranges between keys of real records, both ends included.
    std::vector<std::uint8_t> record(runs->RecordSize());
    std::vector<std::uint8_t> a(runs->KeySize()), b(runs->KeySize());
    for (int i = 0; i < 20; ++i) {
      runs->SetToRecordNumber(1 + static_cast<std::int32_t>(Random() % 400));
      runs->GetCurrentRecord(record.data(), false);
      runs->GetKeyValues(record.data(), a.data());
      runs->SetToRecordNumber(1 + static_cast<std::int32_t>(Random() % 400));
      runs->GetCurrentRecord(record.data(), false);
      runs->GetKeyValues(record.data(), b.data());
      // The two records are picked at random and may come in either order, so the keys are
      // exchanged if needed. Both may also be the same record, which gives a range of one key.
      if (runs->CompareKeys(a.data(), b.data(), runs->KeySize()) > 0) std::swap(a, b);
      TVersoSparseBitmap bits(false, false);
      // A bit stands for a record slot, so the bitmap needs room for all slots in use before the
      // range is collected into it.
      bits.BitCount = runs->TableManager()->GetPhysicalRecordsUsed();
      runs->CollectKeyRange(a.data(), b.data(), bits);
      EXPECT_EQ(runs->CountKeyRange(a.data(), b.data()), bits.TotalBitsSet());
    }
  }
}

TEST_F(TsCursorQuery, ComparisonsAtTheEndsOfAColumnsRangeEndAndCountRight) {
  FillBoth(200);
  auto runs = Open("Runs");
  // The constants lie at or beyond the ends of their columns. All known values of Small are below
  // 100000 and none is above 32767, so a range end moved one step on would wrap round to the other
  // side. The 0xFF texts do the same for names, and the comparisons with NULL must select what the
  // evaluation selects.
  for (const char* text :
       {"Small < 100000", "Small > -100000", "Small <= 32767", "Small >= -32768", "Small > 32767",
        "Chip > 2147483647", "Chip <= 2147483647", "Chip < -2147483648", "Name > '\xff\xff'",
        "Name >= '\xff'", "Name < '\xff\xff'", "Small > NULL", "Small >= NULL"}) {
    SCOPED_TRACE(text);
    const std::int32_t handle = AddActive(*runs, text);
    EXPECT_EQ(Sorted(Visited(*runs)), BruteForce(*runs, text, false));
    runs->DropFilter(handle);
  }
}

TEST_F(TsCursorQuery, TheKeyLayoutIsTheOneRecordKeysAreBuiltIn) {
  auto runs = Open("Runs");
  TRun run;
  run.Nr = 1;
  // Four different bytes, so a key part shifted by one byte could not look right by chance.
  run.Chip = 0x01020304;
  run.Name = "Abc";
  Append(*runs, run);
  runs->SetIndexPos(ChipNameIndexPos);
  const std::vector<TVersoKeyPart> layout =
      KeyLayout(runs->GetIndexDefinition(ChipNameIndexPos),
                runs->TableManager()->Data().FieldDefinitions());
  ASSERT_EQ(layout.size(), 2u);
  // Each field's not-null byte, then its key form, from the first byte on.
  EXPECT_EQ(layout[0].Offset, 0);
  // One not-null byte and the four bytes of the integer. The name therefore starts at 5, and its
  // first character stands at 6, behind its own not-null byte.
  EXPECT_EQ(layout[0].Size, 5);
  EXPECT_EQ(layout[1].Offset, 5);
  EXPECT_EQ(layout[1].Size, 12);  // ten characters and the end zero
  EXPECT_TRUE(layout[1].Text);
  std::vector<std::uint8_t> record = RunRecord(*runs, run);
  std::vector<std::uint8_t> key(runs->KeySize());
  runs->GetKeyValues(record.data(), key.data());
  EXPECT_EQ(key[layout[0].Offset], 1);
  EXPECT_EQ(key[layout[1].Offset], 1);
  EXPECT_EQ(key[layout[1].Offset + 1], 'A');
  // The lowest key below and the highest key above every real key.
  std::vector<std::uint8_t> low(runs->KeySize()), high(runs->KeySize());
  runs->SetLowestKey(low.data());
  runs->SetHighestKey(high.data());
  EXPECT_LT(runs->CompareKeys(low.data(), key.data(), runs->KeySize()), 0);
  EXPECT_GT(runs->CompareKeys(high.data(), key.data(), runs->KeySize()), 0);
  // Even the highest key marks the name as not null with a plain 1, the same byte that a real key
  // carries at this place.
  EXPECT_EQ(high[layout[1].Offset], 1);
}

// --- Find ------------------------------------------------------------------------------------------

TEST_F(TsCursorQuery, FindSoftAndPartial) {
  auto runs = Open("Runs");
  // Two records share chip 10, so the search on the chip alone has to choose between them: it must
  // give the first one, Nr 1.
  for (const auto& [nr, chip, name] : std::vector<std::tuple<int, int, const char*>>{
           {1, 10, "Anna"}, {2, 10, "Bert"}, {3, 20, "Anton"}, {4, 30, "Zoe"}}) {
    TRun run;
    run.Nr = nr;
    run.Chip = chip;
    run.Name = name;
    Append(*runs, run);
  }
  std::vector<std::uint8_t> found(runs->RecordSize());
  TRun wanted;
  wanted.Nr = 3;
  std::vector<std::uint8_t> search = RunRecord(*runs, wanted);
  EXPECT_TRUE(runs->Find(false, search.data(), 0, false, 0, found.data()));
  EXPECT_EQ(NrOf(*runs, found.data()), 3);
  wanted.Nr = 5;  // above the last key
  search = RunRecord(*runs, wanted);
  // A soft search that finds nothing still returns false but lands on a record nearby. Above the
  // last key that is the last record, Nr 4.
  EXPECT_FALSE(runs->Find(false, search.data(), 0, true, 0, found.data()));
  EXPECT_EQ(NrOf(*runs, found.data()), 4);
  // Without a search record there is nothing to look for, so the result is simply false.
  EXPECT_FALSE(runs->Find(false, nullptr, 0, false, 0, found.data()));
  // A non-unique index: the record ID takes no part.
  runs->SetIndexPos(ChipIndexPos);
  wanted.Chip = 10;
  search = RunRecord(*runs, wanted);
  EXPECT_TRUE(runs->Find(false, search.data(), 0, false, 0, found.data()));
  EXPECT_EQ(NrOf(*runs, found.data()), 1);
  wanted.Chip = 15;
  search = RunRecord(*runs, wanted);
  // Between 10 and 20 the soft search goes on to the next higher key, which is chip 20 of Nr 3.
  EXPECT_FALSE(runs->Find(false, search.data(), 0, true, 0, found.data()));
  EXPECT_EQ(NrOf(*runs, found.data()), 3);
  // The compound index: the chip whole, two characters of the name.
  runs->SetIndexPos(ChipNameIndexPos);
  wanted.Chip = 20;
  wanted.Name = "Anxx";
  search = RunRecord(*runs, wanted);
  // One field counts in full and two characters of the next. "Anxx" is cut to "An", which matches
  // Anton at chip 20. Anna also begins with An but has chip 10, so the first field must be equal
  // as well.
  EXPECT_TRUE(runs->Find(false, search.data(), 1, false, 2, found.data()));
  EXPECT_EQ(NrOf(*runs, found.data()), 3);
  wanted.Name = "Ax";
  search = RunRecord(*runs, wanted);
  // "Ax" is cut to itself, and no name at chip 20 begins with it.
  EXPECT_FALSE(runs->Find(false, search.data(), 1, false, 2, found.data()));
}

// --- Locate ----------------------------------------------------------------------------------------

TEST_F(TsCursorQuery, LocateThroughAnIndexKeepsTheActiveIndex) {
  FillBoth(100);
  auto runs = Open("Runs");
  // The search goes by Nr while the order is by Small. The index that serves the search may only
  // be used in passing: afterwards the cursor stands on 57 and is still in Small order.
  runs->SetIndexPos(SmallIndexPos);
  TVersoKeyFields fields{};
  fields[0] = NrField;
  TRun wanted;
  wanted.Nr = 57;
  std::vector<std::uint8_t> search = RunRecord(*runs, wanted);
  std::vector<std::uint8_t> found(runs->RecordSize());
  EXPECT_TRUE(runs->Locate(1, fields, search.data(), false, 0, found.data()));
  EXPECT_EQ(NrOf(*runs, found.data()), 57);
  EXPECT_EQ(runs->IndexPos(), SmallIndexPos);
  std::vector<std::uint8_t> current(runs->RecordSize());
  EXPECT_EQ(runs->GetCurrentRecord(current.data(), false), 0);
  EXPECT_EQ(NrOf(*runs, current.data()), 57);
}

// Locate over the whole key of the cursor's own unique index searches with
// the cursor's own tree; an active filter that passes every record sends
// the same Locate the general way. Both agree on the answer, the record
// and where the cursor then stands (its neighbours, or on a miss the
// record it stood on), before and after another session's changes.
// Looks at records of the cursor's table, through its cache or past it.
std::int64_t RecordLooks(TVersoCursor& Cursor) {
  const TVersoDataFile& data = Cursor.TableManager()->Data();
  // The sum does not depend on whether a record was in the cache. A first read counts as a miss
  // and a repeated one as a hit, so either number alone would change with the reads made before.
  return data.CacheHits() + data.CacheMisses();
}

TEST_F(TsCursorQuery, LocateOnTheActiveUniqueKeyAgreesWithTheGeneralWay) {
  // Every read looks for the other session's changes.
  Session->SetStrictChangeDetection(true);
  FillBoth(200);
  auto own = Open("Runs");
  auto general = Open("Runs");
  own->SetIndexPos(0);
  general->SetIndexPos(0);
  // Passes all records and so changes nothing in the view. Its only effect is that this cursor no
  // longer takes the direct way.
  const std::int32_t handle = AddActive(*general, "Nr > 0");
  TVersoKeyFields fields{};
  fields[0] = NrField;
  struct TCase {
    std::int32_t StandOn;
    std::int32_t Nr;
    bool Found;
  };
  auto check = [&](const std::vector<TCase>& Cases) {
    for (const TCase& c : Cases) {
      // Both cursors add four numbers each, first own, then general. The comparison below splits
      // the list after the fourth.
      std::vector<std::int32_t> seen;
      std::vector<std::int64_t> looks;
      for (TVersoCursor* cursor : {own.get(), general.get()}) {
        std::vector<std::uint8_t> record(cursor->RecordSize());
        StandOn(*cursor, c.StandOn);
        TRun wanted;
        wanted.Nr = c.Nr;
        const std::vector<std::uint8_t> search = RunRecord(*cursor, wanted);
        // Taken after StandOn, whose walk reads many records itself. Only the looks made by Locate
        // are counted.
        const std::int64_t looksBefore = RecordLooks(*cursor);
        EXPECT_EQ(cursor->Locate(1, fields, search.data(), false, 0, record.data()), c.Found) << c.Nr;
        looks.push_back(RecordLooks(*cursor) - looksBefore);
        ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
        // After a miss the cursor must be back on the record it stood on, not on the place where
        // the search ended.
        EXPECT_EQ(NrOf(*cursor, record.data()), c.Found ? c.Nr : c.StandOn) << c.Nr;
        seen.push_back(cursor->RecordNumber());
        seen.push_back(cursor->PhysicalRecordNumber());
        seen.push_back(cursor->GetNextRecord(record.data()) == 0 ? NrOf(*cursor, record.data()) : -1);
        // The step forward has to be undone before the prior record can be asked for. The first
        // step back returns to the found record, the second gives its predecessor. At the last
        // record the failed step past the end is undone in the same way.
        cursor->GetPriorRecord(record.data());
        seen.push_back(cursor->GetPriorRecord(record.data()) == 0 ? NrOf(*cursor, record.data()) : -1);
      }
      // The place, the record number, the next and the prior record.
      EXPECT_EQ(std::vector<std::int32_t>(seen.begin(), seen.begin() + 4),
                std::vector<std::int32_t>(seen.begin() + 4, seen.end()))
          << c.Nr;
      // The cursor's own tree stands on the entry it found and keeps the
      // record it read; the general way finds the record, then searches
      // and reads it again for the cursor.
      if (c.Found) {
        EXPECT_EQ(looks[0], 1) << c.Nr;
        EXPECT_GT(looks[1], looks[0]) << c.Nr;
      }
    }
  };
  // The pairs go from one end of the table to the other in both directions, and the numbers 0 and
  // 201 lie just outside the existing ones.
  check({{3, 57, true}, {200, 1, true}, {1, 200, true}, {57, 0, false}, {57, 201, false}, {100, 999, false}});

  // Another session deletes 57 and 120 and appends 300.
  TVersoSessionManager* otherSession = StartSession(Engine);
  {
    TVersoCursor other(otherSession->OpenDatabase("", Folder.Path(), false));
    other.SetTableName("Runs");
    other.OpenCursor();
    std::vector<std::uint8_t> record(other.RecordSize());
    other.SetToBegin();
    while (other.GetNextRecord(record.data()) == 0) {
      const std::int32_t nr = NrOf(other, record.data());
      // Both are deleted while walking, so the other cursor has to go on from a record that is no
      // longer there.
      if (nr == 57 || nr == 120) other.DeleteRecord(record.data(), true);
    }
    TRun added;
    added.Nr = 300;
    Append(other, added);
    other.CloseCursor();
  }
  // Reading once through shows that the other session's work has arrived before the single
  // searches are compared.
  const TNrs left = Visited(*own);
  EXPECT_EQ(std::count(left.begin(), left.end(), 57), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), 300), 1);
  // 57 and 120 are now missing and 300 is new. The last two cases stand beside the gaps: the
  // record after 119 must be 121, and the one after 56 must be 58.
  check({{3, 57, false}, {10, 120, false}, {5, 300, true}, {300, 119, true}, {121, 56, true}});
  general->DropFilter(handle);
}

TEST_F(TsCursorQuery, LocateThroughAFilterReturnsWhereItWasWhenNothingMatches) {
  FillBoth(100);
  auto runs = Open("Runs");
  runs->SetIndexPos(ChipIndexPos);
  std::vector<std::uint8_t> record(runs->RecordSize());
  runs->SetToBegin();
  // Ten steps into chip order, so that the place to return to is not the first record, where a
  // cursor would also stand after a plain reset.
  for (int i = 0; i < 10; ++i) runs->GetNextRecord(record.data());
  const std::int32_t before = NrOf(*runs, record.data());
  TVersoKeyFields fields{};
  fields[0] = FlagField;
  fields[1] = SmallField;
  TRun wanted;
  wanted.Small = 99;  // no record has it
  std::vector<std::uint8_t> search = RunRecord(*runs, wanted);
  EXPECT_FALSE(runs->Locate(2, fields, search.data(), false, 0, nullptr));
  EXPECT_EQ(runs->GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(NrOf(*runs, record.data()), before);
  // No filter may be left on the cursor after the search, or the next walk would show only its
  // records.
  EXPECT_TRUE(runs->Filters().empty());
  // Found: the first match in the active order.
  wanted.Small = 2;
  wanted.Flag = true;
  search = RunRecord(*runs, wanted);
  std::vector<std::uint8_t> found(runs->RecordSize());
  ASSERT_TRUE(runs->Locate(2, fields, search.data(), false, 0, found.data()));
  const std::string text = "Flag = True AND Small = 2";
  runs->SetIndexPos(ChipIndexPos);
  const std::int32_t handle = AddActive(*runs, text);
  ASSERT_FALSE(Visited(*runs).empty());
  // The first record the filter shows in chip order must be the one that Locate found. Any other
  // match would be a right record in the wrong place.
  EXPECT_EQ(NrOf(*runs, found.data()), Visited(*runs).front());
  runs->DropFilter(handle);
}

TEST_F(TsCursorQuery, LocateWithoutCaseFallsBackToAFilterOverACaseSensitiveIndex) {
  FillBoth(100);
  auto runs = Open("Runs");
  TVersoKeyFields fields{};
  fields[0] = NameField;
  TRun wanted;
  wanted.Name = "ANNA";
  std::vector<std::uint8_t> search = RunRecord(*runs, wanted);
  std::uint8_t position = 0;
  // The index on the name compares with case, so it cannot answer a search without it. The names
  // contain Anna and anna but not ANNA, so the match below must come from a comparison that
  // ignores case.
  EXPECT_FALSE(runs->IndexAvailableForFields(1, fields, true, false, position));
  std::vector<std::uint8_t> found(runs->RecordSize());
  ASSERT_TRUE(runs->Locate(1, fields, search.data(), true, 0, found.data()));
  bool blank = false;
  char name[12] = {};
  runs->GetField(NameField, found.data(), reinterpret_cast<std::uint8_t*>(name), blank);
  EXPECT_STRCASEEQ(name, "anna");
  // With case it goes through the index and finds only the exact spelling.
  wanted.Name = "ANNA";
  search = RunRecord(*runs, wanted);
  EXPECT_FALSE(runs->Locate(1, fields, search.data(), false, 0, found.data()));
  // Prefix of the last field.
  wanted.Name = "Anxx";
  search = RunRecord(*runs, wanted);
  // Only the first two characters count, so "Anxx" finds a name that begins with An, although the
  // whole text is not in the table.
  ASSERT_TRUE(runs->Locate(1, fields, search.data(), false, 2, found.data()));
  runs->GetField(NameField, found.data(), reinterpret_cast<std::uint8_t*>(name), blank);
  EXPECT_EQ(std::string(name).substr(0, 2), "An");
}

TEST_F(TsCursorQuery, LocateRespectsARangeOnAnotherIndex) {
  FillBoth(100);
  auto runs = Open("Runs");
  runs->SetIndexPos(ChipIndexPos);
  TRun low;
  low.Chip = 5;
  TRun high;
  high.Chip = 6;
  std::vector<std::uint8_t> a = RunRecord(*runs, low), b = RunRecord(*runs, high);
  // A range on chips 5 and 6, one key field given at each end. The search then goes by Nr through
  // another index, which knows nothing of this range, so a record found there must still be tested
  // against it.
  runs->SetRange(false, a.data(), 1, b.data(), 1);
  const TNrs inRange = Visited(*runs);
  TVersoKeyFields fields{};
  fields[0] = NrField;
  std::vector<std::uint8_t> found(runs->RecordSize());
  // All numbers are tried, so those outside the range must be refused just as surely as those
  // inside must be found.
  for (std::int32_t nr = 1; nr <= 100; ++nr) {
    TRun wanted;
    wanted.Nr = nr;
    std::vector<std::uint8_t> search = RunRecord(*runs, wanted);
    const bool inside = std::find(inRange.begin(), inRange.end(), nr) != inRange.end();
    EXPECT_EQ(runs->Locate(1, fields, search.data(), false, 0, found.data()), inside) << nr;
  }
}

// Locate by fields no index serves reads records in the cursor's order and
// stops at the first match: it must land where the first record of the same
// condition as a filter lies, in every order, inside a range, beside another
// filter and after deletes and another cursor's writes. The rare records sit
// at the end of the table, past several of the walk's batches.
TEST_F(TsCursorQuery, LocateWithoutAnIndexFindsTheFirstRecordTheFilterShows) {
  FillBoth(1500);
  {
    auto runs = Open("Runs");
    auto plain = Open("Plain");
    // Random records never have 7 for Small, so these three are the only ones. 5002 differs in
    // Flag: a search on both fields must not accept it, a search on Small alone may.
    for (const std::int32_t nr : {5001, 5002, 5003}) {
      TRun rare = RandomRun(nr);
      rare.Small = 7;
      rare.Flag = nr != 5002;
      Append(*runs, rare);
      Append(*plain, rare);
    }
  }
  struct TCase {
    const char* Table;
    std::uint8_t IndexPos;
    bool Ranged;
    const char* OtherFilter;  // active beside the locate, or nullptr
    std::vector<std::uint16_t> Fields;
    TRun Wanted;
    bool CaseInsensitive;
    const char* Text;  // the same condition as a filter
  };
  TRun rareFlag, rareSmall, plainFlag, anton, nobody;
  rareFlag.Small = 7;
  rareFlag.Flag = true;
  rareSmall.Small = 7;
  plainFlag.Flag = true;
  anton.Name = "ANTON";
  // No record has this value, and Flag is left as TRun gives it, which the filter text beside it
  // spells as False.
  nobody.Small = 9;
  const std::vector<TCase> cases = {
      {"Runs", 0, false, nullptr, {FlagField, SmallField}, rareFlag, false, "Flag = True AND Small = 7"},
      {"Runs", ChipIndexPos, false, nullptr, {FlagField, SmallField}, rareFlag, false, "Flag = True AND Small = 7"},
      {"Runs", ChipIndexPos, true, nullptr, {FlagField}, plainFlag, false, "Flag = True"},
      {"Runs", ChipIndexPos, false, "Chip > 30", {FlagField}, plainFlag, false, "Flag = True"},
      {"Runs", TownIndexPos, false, nullptr, {NameField}, anton, true, "Name = 'ANTON'"},
      {"Runs", SmallIndexPos, false, nullptr, {FlagField, SmallField}, nobody, false, "Flag = False AND Small = 9"},
      {"Plain", 0, false, nullptr, {SmallField}, rareSmall, false, "Small = 7"},
      {"Plain", 0, false, "Flag = False", {SmallField}, rareSmall, false, "Small = 7"},
      {"Plain", VersoPhysicalOrderPos, false, nullptr, {FlagField, SmallField}, rareFlag, false, "Flag = True AND Small = 7"},
      {"Plain", VersoPhysicalOrderPos, false, "Chip < 10", {FlagField}, plainFlag, false, "Flag = True"},
  };
  TRun low, high;
  low.Chip = 3;
  high.Chip = 9;
  for (int round = 0; round < 2; ++round) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Table) + ": " + c.Text + " in round " + std::to_string(round));
      auto cursor = Open(c.Table);
      cursor->SetIndexPos(c.IndexPos);
      if (c.Ranged) {
        const std::vector<std::uint8_t> a = RunRecord(*cursor, low), b = RunRecord(*cursor, high);
        cursor->SetRange(false, a.data(), 1, b.data(), 1);
      }
      if (c.OtherFilter) AddActive(*cursor, c.OtherFilter);
      // The expected order comes from the condition as a filter. It is dropped before Locate runs,
      // so the search has to find the record without its help, while the range and the other
      // filter stay in force.
      const std::int32_t shown = AddActive(*cursor, c.Text, c.CaseInsensitive);
      const TNrs order = Visited(*cursor);
      cursor->DropFilter(shown);
      TVersoKeyFields fields{};
      std::copy(c.Fields.begin(), c.Fields.end(), fields.begin());
      const std::vector<std::uint8_t> search = RunRecord(*cursor, c.Wanted);
      std::vector<std::uint8_t> found(cursor->RecordSize());
      const bool located = cursor->Locate(static_cast<std::uint16_t>(c.Fields.size()), fields,
                                          search.data(), c.CaseInsensitive, 0, found.data());
      // Both must agree that there is a match. The other filter or the range may hide all of them,
      // and then Locate has to fail too.
      ASSERT_EQ(located, !order.empty());
      if (!located) continue;
      EXPECT_EQ(NrOf(*cursor, found.data()), order.front());
      std::vector<std::uint8_t> current(cursor->RecordSize());
      ASSERT_EQ(cursor->GetCurrentRecord(current.data(), false), 0);
      EXPECT_EQ(NrOf(*cursor, current.data()), order.front());
    }
    // Between the rounds another cursor adds a rare record and the first
    // one goes, its slot left free with its old bytes.
    for (const char* table : {"Runs", "Plain"}) {
      auto writer = Open(table);
      auto other = Open(table);
      TRun rare = RandomRun(6000 + round);
      rare.Small = 7;
      rare.Flag = true;
      // Chip 4 lies inside the range from 3 to 9, so in the second round the new record also
      // counts in the case with a range.
      rare.Chip = 4;
      Append(*other, rare);
      std::vector<std::uint8_t> record(writer->RecordSize());
      writer->SetToBegin();
      while (writer->GetNextRecord(record.data()) == 0)
        if (NrOf(*writer, record.data()) == 5001) writer->DeleteRecord(record.data(), true);
    }
  }
}

// Places in a filtered walk in index order are counted on from the place
// before; at every stop they must equal the place of the record among what
// a fresh cursor with the same index, range and filter visits: stepping
// both ways, jumping, and after this cursor's deletes and changes, another
// cursor's appends and deletes, a changed filter and a changed range.
TEST_F(TsCursorQuery, PlacesInAFilteredIndexWalkFollowEveryChange) {
  FillBoth(600);
  Engine.FilterIndexThreshhold = 0;  // no key list: places are counted over the index
  auto runs = Open("Runs");
  auto other = Open("Runs");
  runs->SetIndexPos(ChipIndexPos);
  TRun low, high;
  low.Chip = 3;
  high.Chip = 30;
  const std::vector<std::uint8_t> lowKey = RunRecord(*runs, low), highKey = RunRecord(*runs, high);
  // These two variables describe what the cursor under test shows, and freshPlace builds its
  // cursor from them. A step that changes a filter or the range must change them as well, or the
  // comparison is made with another view.
  std::string filter = "Flag = True";
  bool ranged = false;
  std::int32_t handle = AddActive(*runs, filter);
  std::vector<std::uint8_t> record(runs->RecordSize());

  // Opens a new cursor for each question, which has no earlier place to count on from, and looks
  // for the current record in its complete walk. The result counts from 1; -1 means that there is
  // no current record or that the view does not contain it.
  auto freshPlace = [&] {
    auto probe = Open("Runs");
    probe->SetIndexPos(ChipIndexPos);
    if (ranged) probe->SetRange(false, lowKey.data(), 1, highKey.data(), 1);
    AddActive(*probe, filter);
    const TNrs order = Visited(*probe);
    std::vector<std::uint8_t> current(runs->RecordSize());
    if (runs->GetCurrentRecord(current.data(), false) != 0) return -1;
    const auto at = std::find(order.begin(), order.end(), NrOf(*runs, current.data()));
    return at == order.end() ? -1 : static_cast<std::int32_t>(at - order.begin()) + 1;
  };
  // Asked before anything else reads, the place equals the full count;
  // once the cursor has read since the last change (taken in another
  // cursor's change), it also equals the fresh cursor's place.
  auto expectPlace = [&](const std::string& Move, bool TakenIn = true) {
    SCOPED_TRACE(Move);
    // Before the first and after the last record there is no place to compare, so moves that run
    // over an end are passed over.
    if (runs->IsBOF() || runs->IsEOF()) return;
    const std::int32_t place = runs->RecordNumber();
    EXPECT_EQ(place, runs->RecordNumberCountedFromFirst());
    if (TakenIn) {
      EXPECT_EQ(place, freshPlace());
    }
  };
  auto walk = [&](const std::string& Stage) {
    SCOPED_TRACE(Stage);
    runs->SetToBegin();
    for (int i = 0; i < 12 && runs->GetNextRecord(record.data()) == 0; ++i) expectPlace("next");
    for (int i = 0; i < 5 && runs->GetPriorRecord(record.data()) == 0; ++i) expectPlace("prior");
    const std::int32_t count = runs->RecordCount();
    // The jumps go back and forth, so the counting must work from a place before or behind the new
    // one. In a very small view some of these come out below 1 and are skipped.
    for (const std::int32_t number : {count / 2, 2, count, 1, count - 1, count / 3})
      if (number >= 1 && runs->SetToRecordNumber(number)) expectPlace("number " + std::to_string(number));
    for (const std::int32_t n : {7, -3, 20, -40, 1, 1}) {
      runs->MoveBy(n);
      expectPlace("by " + std::to_string(n));
    }
    runs->SetToEnd();
    for (int i = 0; i < 6 && runs->GetPriorRecord(record.data()) == 0; ++i) expectPlace("prior from the end");
  };
  // Onto the visible record at that place, then the step after it.
  auto stepAfterChange = [&](const std::string& Change, const std::function<void()>& Write) {
    SCOPED_TRACE(Change);
    // From the middle, so that changes can fall on either side of the current record. An empty
    // half is raised to place 1.
    runs->SetToRecordNumber(std::max(1, runs->RecordCount() / 2));
    expectPlace("before");
    Write();
    // Asked before the next read, when a change by another cursor has not been taken in yet. The
    // place must then agree with the cursor's own full count, but need not match that of a fresh
    // cursor.
    expectPlace("right after", false);
    runs->GetNextRecord(record.data());
    expectPlace("next");
    runs->GetPriorRecord(record.data());
    expectPlace("prior");
    walk(Change);
  };

  walk("the first filter");
  stepAfterChange("this cursor deletes the current record", [&] {
    ASSERT_EQ(runs->GetCurrentRecord(record.data(), false), 0);
    runs->DeleteRecord(record.data(), true);
  });
  stepAfterChange("this cursor moves the current record to the front", [&] {
    // The edit begins with the caller's copy of the record.
    ASSERT_EQ(runs->GetCurrentRecord(record.data(), false), 0);
    ASSERT_EQ(runs->GetCurrentRecord(record.data(), true), 0);
    TRun moved = RandomRun(NrOf(*runs, record.data()));
    // Chip 0 is the lowest chip the random records have, so the record leaves its place in the
    // middle and all those it jumps over move up by one.
    moved.Chip = 0;
    moved.Flag = true;
    std::vector<std::uint8_t> edit = RunRecord(*runs, moved);
    std::copy_n(record.begin(), 25, edit.begin());
    runs->ModifyRecord(edit.data(), true, true, false);
  });
  stepAfterChange("another cursor appends before and deletes before", [&] {
    TRun first = RandomRun(7001);
    // Below all random chips, so the new record lies in front of the current one. Together with
    // the delete below, it changes the number of records before it from outside.
    first.Chip = -1;
    first.Flag = true;
    Append(*other, first);
    other->SetIndexPos(ChipIndexPos);
    other->SetToBegin();
    std::vector<std::uint8_t> gone(other->RecordSize());
    // The loop only steps: after it the buffer holds the third record in chip order, which is the
    // one deleted.
    for (int i = 0; i < 3 && other->GetNextRecord(gone.data()) == 0; ++i) {
    }
    other->DeleteRecord(gone.data(), true);
  });
  stepAfterChange("another filter takes the place of the first", [&] {
    runs->DropFilter(handle);
    // The text changes together with the filter, since the fresh cursor is given it as its own
    // condition.
    filter = "Flag = False";
    handle = AddActive(*runs, filter);
  });
  std::int32_t second = 0;
  stepAfterChange("a second filter joins", [&] {
    // The tested cursor has two filters, the fresh one gets a single one that joins both
    // conditions. The records that pass must be the same.
    filter = "(Flag = False) AND (Chip <> 7)";
    second = AddActive(*runs, "Chip <> 7");
  });
  stepAfterChange("a range", [&] {
    ranged = true;
    runs->SetRange(false, lowKey.data(), 1, highKey.data(), 1);
  });
  stepAfterChange("another cursor deletes inside the range", [&] {
    other->SetIndexPos(ChipIndexPos);
    other->SetRange(false, lowKey.data(), 1, highKey.data(), 1);
    other->SetToBegin();
    std::vector<std::uint8_t> gone(other->RecordSize());
    if (other->GetNextRecord(gone.data()) == 0) other->DeleteRecord(gone.data(), true);
  });
  runs->DropFilter(second);
  runs->DropFilter(handle);
}

// --- Ranges by field values ---------------------------------------------------------------------------

TEST_F(TsCursorQuery, ARangeWithoutAnEndKeyHasNoUpperLimit) {
  FillBoth(120);
  auto runs = Open("Runs");
  for (const std::uint8_t position : {ChipIndexPos, SmallIndexPos}) {
    runs->SetIndexPos(position);
    TRun from;
    from.Chip = 20;
    from.Small = 1;
    std::vector<std::uint8_t> begin = RunRecord(*runs, from);
    // One field of the begin key counts, and there is no end key at all.
    runs->SetRange(false, begin.data(), 1, nullptr, 0);
    // A descending index holds its nulls after every value.
    const std::string text = position == ChipIndexPos ? "Chip >= 20" : "Small <= 1 OR Small IS NULL";
    SCOPED_TRACE(text);
    const TNrs expected = BruteForce(*runs, text, false);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Sorted(Visited(*runs)), expected);
    EXPECT_EQ(runs->RecordCount(), static_cast<std::int32_t>(expected.size()));
    // An open begin reaches the first key, nulls included.
    runs->SetRange(false, nullptr, 0, begin.data(), 1);
    // The range up to the key and the range from the key both include the key itself. Their counts
    // together are therefore the total plus the records that equal it, with Chip 20 or Small 1,
    // because those are counted twice.
    EXPECT_EQ(runs->RecordCount() + static_cast<std::int32_t>(expected.size()),
              runs->TotalRecordCount() + runs->CountKeyRange(begin.data(), begin.data()) * 0 +
                  static_cast<std::int32_t>(BruteForce(*runs, position == ChipIndexPos ? "Chip = 20" : "Small = 1", false).size()));
    runs->CancelRange();
    EXPECT_FALSE(runs->RangeInEffect());
    EXPECT_EQ(runs->RecordCount(), runs->TotalRecordCount());
  }
}

TEST_F(TsCursorQuery, RangesAreInclusiveAndEmptyWhenReversed) {
  FillBoth(120);
  auto runs = Open("Runs");
  runs->SetIndexPos(ChipIndexPos);
  TRun a;
  a.Chip = 7;
  TRun b;
  b.Chip = 3;
  std::vector<std::uint8_t> seven = RunRecord(*runs, a), three = RunRecord(*runs, b);
  // The same key at both ends leaves exactly the records with chip 7. A range that excluded either
  // end would be empty.
  runs->SetRange(false, seven.data(), 1, seven.data(), 1);
  EXPECT_EQ(Sorted(Visited(*runs)), BruteForce(*runs, "Chip = 7", false));
  // From 7 to 3 nothing can lie between the keys, so the walk must end at once and the count must
  // be 0.
  runs->SetRange(false, seven.data(), 1, three.data(), 1);
  EXPECT_EQ(runs->RecordCount(), 0);
  EXPECT_TRUE(Visited(*runs).empty());
  // A filter inside a range: both hold.
  runs->SetRange(false, three.data(), 1, seven.data(), 1);
  const std::int32_t handle = AddActive(*runs, "Flag = True");
  EXPECT_EQ(Sorted(Visited(*runs)), BruteForce(*runs, "Flag = True AND Chip >= 3 AND Chip <= 7", false));
  EXPECT_EQ(runs->RecordCount(),
            static_cast<std::int32_t>(BruteForce(*runs, "Flag = True AND Chip >= 3 AND Chip <= 7", false).size()));
  runs->DropFilter(handle);
}

// Conditions an index serves, on a table whose slots far outnumber the
// records of some of them: counted right after activation, counted again
// after a deactivation, inside a key range of the cursor, and after writes
// of this cursor and of another one.
TEST_F(TsCursorQuery, CountsOfIndexServedFiltersEqualTheRecordByRecordEvaluation) {
  FillBoth(3000);
  auto runs = Open("Runs");
  auto other = Open("Runs");
  // No random chip is this high, so "Chip >= 1000" selects two records out of about three thousand
  // slots. Their numbers are 10000 and 10001, well away from the others.
  for (const std::int32_t chip : {1000, 1001}) {
    TRun rare = RandomRun(9000 + chip);
    rare.Chip = chip;
    Append(*runs, rare);
  }
  // The list mixes ranges, single values, lists, negations and unions. "Chip IS NULL" and "Chip <>
  // 5" are in it because records without a chip must be counted by the first and not by the
  // second.
  const char* const filters[] = {"Chip <= 7",
                                 "Chip >= 1000",
                                 "Chip = 1001",
                                 "Chip BETWEEN 3 AND 9",
                                 "NOT (Chip < 30)",
                                 "(Chip < 2) OR (Chip > 37)",
                                 "Chip IS NULL",
                                 "Chip <> 5",
                                 "Chip IN (1, 1000)",
                                 "(Chip <= 20) AND (Flag = True)"};
  TRun low, high;
  low.Chip = 3;
  high.Chip = 9;
  const std::vector<std::uint8_t> lowKey = RunRecord(*runs, low), highKey = RunRecord(*runs, high);
  std::vector<std::uint8_t> record(runs->RecordSize());
  for (int round = 0; round < 3; ++round) {
    for (const char* text : filters) {
      SCOPED_TRACE(std::string(text) + " in round " + std::to_string(round));
      runs->SetIndexPos(round == 1 ? ChipIndexPos : 0);
      const TNrs expected = BruteForce(*runs, text, false);
      const std::int32_t handle = AddActive(*runs, text);
      EXPECT_EQ(runs->RecordCount(), static_cast<std::int32_t>(expected.size()));
      EXPECT_EQ(Sorted(Visited(*runs)), expected);
      // Activated a second time, the filter may answer from what it kept. The number must be the
      // same as after the first time.
      runs->DeactivateFilter(handle);
      runs->ActivateFilter(handle);
      EXPECT_EQ(runs->RecordCount(), static_cast<std::int32_t>(expected.size()));
      runs->DropFilter(handle);

      runs->SetIndexPos(ChipIndexPos);
      runs->SetRange(false, lowKey.data(), 1, highKey.data(), 1);
      // The range as part of the condition, so the evaluation record by record can judge both
      // together. For "Chip >= 1000" nothing is left, and the count must be 0.
      const std::string inRange = "(" + std::string(text) + ") AND Chip >= 3 AND Chip <= 9";
      const TNrs expectedInRange = BruteForce(*runs, inRange, false);
      const std::int32_t ranged = AddActive(*runs, text);
      EXPECT_EQ(runs->RecordCount(), static_cast<std::int32_t>(expectedInRange.size()));
      EXPECT_EQ(Sorted(Visited(*runs)), expectedInRange);
      runs->DropFilter(ranged);
      // The range is taken away in each pass, as the next filter is first tested on the whole
      // table again.
      runs->ResetRange();
    }
    // Between the rounds this cursor deletes and changes records and the
    // other one appends.
    runs->SetIndexPos(0);
    runs->SetToBegin();
    for (int skip = 0; skip < 3 && runs->GetNextRecord(record.data()) == 0; ++skip)
      runs->DeleteRecord(record.data(), true);
    if (runs->GetNextRecord(record.data()) == 0 &&
        runs->GetCurrentRecord(record.data(), true) == 0) {
      TRun changed = RandomRun(NrOf(*runs, record.data()));
      // The changed record joins the rare ones. The filters that select only a few records thus
      // get a different answer in each round.
      changed.Chip = 1000;
      std::vector<std::uint8_t> edit = RunRecord(*runs, changed);
      std::copy_n(record.begin(), 25, edit.begin());
      runs->ModifyRecord(edit.data(), true, true, false);
    }
    TRun added = RandomRun(9100 + round);
    // In even rounds the new record falls into the range from 3 to 9, in odd rounds below all
    // others, where "Chip <= 7" must still find it.
    added.Chip = round % 2 == 0 ? 4 : -1;
    Append(*other, added);
  }
}

// --- Parameters, kept records, the key list -------------------------------------------------------

// "Chip = <constant>" whose constant takes the value of ParamText (over
// the table's fields) on the record a reset is given.
TVersoExprToken* ParameterFilter(TVersoCursor& Cursor, const std::string& ParamText) {
  // The 0 only holds the place of the constant. A reset replaces it by the value of the parameter
  // expression.
  TVersoExprToken* parsed = Cursor.ParseFilterExpression("Chip = 0");
  Cursor.VerifyFilterExpression(parsed);
  const TVersoFieldValueEvent reader = [&](void* Record, TVersoExprToken& Token) {
    Cursor.GetFilterFieldValue(Record, Token);
  };
  TVersoExprToken* prepared =
      PrepareFilterExpression(parsed, Cursor.LocaleID(), false, reader, false);
  FreeExpression(parsed);
  TVersoExprToken* parameter = Cursor.ParseFilterExpression(ParamText);
  TVersoExprVerifier verifier;
  // The parameter text names fields of the same table, so its own verifier asks the cursor to
  // resolve them. The comparison itself was verified by the cursor above.
  verifier.OnVerifyField = [&](TVersoExprToken& Token) { return Cursor.ResolveFilterField(Token); };
  verifier.VerifyExpression(parameter, false, true, false);
  TVersoExprToken* constant = prepared->RightExpToken();
  EXPECT_EQ(constant->TokenType(), etCONST);
  // The parameter hangs on the constant from here on and is not freed in this function. The
  // callers pass the returned tree to AddFilter together with its ownership.
  constant->SetParamExpToken(parameter);
  return prepared;
}

TEST_F(TsCursorQuery, ResetFilterTakesParameterValuesAndRebuildsOnlyOnAChange) {
  FillBoth(200);
  auto runs = Open("Runs");
  const TVersoFieldValueEvent reader = [&](void* Record, TVersoExprToken& Token) {
    runs->GetFilterFieldValue(Record, Token);
  };
  struct TCase {
    const char* Param;
    std::int32_t Nr;       // the record the parameter reads
    const char* Expected;  // the filter it stands for
  };
  // A value the column cannot hold selects nothing rather than the
  // column's largest value.
  const TCase cases[] = {{"Nr", 7, "Chip = 7"},
                         {"Nr - 3", 7, "Chip = 4"},
                         {"Nr - 7", 7, "Chip = 0"},  // no change, but never built
                         {"Nr + 0.5", 7, "Chip = 7.5"},
                         {"Nr * 1000000000.0", 7, "Chip = 7000000000"},
                         {"Nr * 1.0", 7, "Chip = 7"},
                         {"NULL", 7, "Chip = NULL"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Param);
    std::int32_t handle = 0;
    runs->AddFilter("", ParameterFilter(*runs, c.Param), true, {}, false, true, false, false,
                    handle);
    TRun source;
    source.Nr = c.Nr;
    std::vector<std::uint8_t> record = RunRecord(*runs, source);
    runs->ResetFilter(handle, record.data(), reader, runs->LocaleID(), false);
    // The filter was added without being activated, so it is the reset that made it active.
    EXPECT_TRUE(runs->FindFilter(handle)->IsActive);
    EXPECT_EQ(Sorted(Visited(*runs)), BruteForce(*runs, c.Expected, false));
    // The same record gives the same value, so nothing has to be built again and the result is
    // false. With the last argument set it is true regardless of the value.
    EXPECT_FALSE(runs->FindFilter(handle)->ResetFilterExpression(record.data(), reader,
                                                                 runs->LocaleID(), false));
    EXPECT_TRUE(runs->FindFilter(handle)->ResetFilterExpression(record.data(), reader,
                                                                runs->LocaleID(), true));
    runs->DropFilter(handle);
  }

  // Another record: the filter follows it.
  std::int32_t handle = 0;
  runs->AddFilter("", ParameterFilter(*runs, "Nr"), true, {}, false, true, false, false, handle);
  // The repeated 3 resets to a value that is already in force, and the view must stay right
  // although nothing changed. The 11 then replaces it.
  for (std::int32_t nr : {3, 3, 11}) {
    TRun source;
    source.Nr = nr;
    std::vector<std::uint8_t> record = RunRecord(*runs, source);
    runs->ResetFilter(handle, record.data(), reader, runs->LocaleID(), false);
    EXPECT_EQ(Sorted(Visited(*runs)), BruteForce(*runs, "Chip = " + std::to_string(nr), false));
  }

  // A filter that reads only what the filters before it passed follows
  // their new records.
  std::int32_t following = 0;
  // The fifth argument makes this filter read only the records that passed the one before. It
  // stays the same itself, yet its result must change when the first filter gets another chip.
  runs->AddFilter("Flag = True", nullptr, false, {}, true, true, false, false, following);
  runs->ActivateFilter(following);
  for (std::int32_t nr : {11, 5}) {
    TRun source;
    source.Nr = nr;
    std::vector<std::uint8_t> record = RunRecord(*runs, source);
    runs->ResetFilter(handle, record.data(), reader, runs->LocaleID(), false);
    EXPECT_EQ(Sorted(Visited(*runs)),
              BruteForce(*runs, "Chip = " + std::to_string(nr) + " AND Flag = True", false));
  }
}

TEST_F(TsCursorQuery, ConditionsKeepTheirRecordsUntilTheTableChanges) {
  FillBoth(80);
  auto runs = Open("Runs");
  auto other = Open("Runs");
  const std::int32_t handle = AddActive(*runs, "(Chip > 5) AND (Flag = True)");
  TVersoExprToken* tree = runs->FindFilter(handle)->FilterTokens;
  // The left side is the chip condition, which an index serves. Its records are kept in a bitmap
  // on that part of the tree, apart from the result of the whole filter.
  ASSERT_NE(tree->LeftExpToken()->Bitmap(), nullptr);

  // Another index: the filter is built again from the kept records.
  runs->SetIndexPos(NameIndexPos);
  EXPECT_NE(tree->LeftExpToken()->Bitmap(), nullptr);
  EXPECT_EQ(Sorted(Visited(*runs)), BruteForce(*runs, "Chip > 5 AND Flag = True", false));

  // A write of this cursor drops them.
  TRun run = RandomRun(5000);
  run.Chip = 30;
  run.Flag = true;
  Append(*runs, run);
  // The new record passes the filter, so a bitmap kept from before would lack it. The condition
  // has to be read again when the filter is next built.
  EXPECT_EQ(tree->LeftExpToken()->Bitmap(), nullptr);
  runs->SetIndexPos(ChipIndexPos);
  EXPECT_EQ(Sorted(Visited(*runs)), BruteForce(*runs, "Chip > 5 AND Flag = True", false));

  // So does a write of another user, found by change detection.
  run.Nr = 5001;
  Append(*other, run);
  runs->SetIndexPos(NameIndexPos);
  const TNrs seen = Sorted(Visited(*runs));
  EXPECT_EQ(seen, BruteForce(*runs, "Chip > 5 AND Flag = True", false));
  // Asked for by name besides the comparison: this record came from the other cursor and would be
  // the one missing if its write had gone unnoticed.
  EXPECT_NE(std::find(seen.begin(), seen.end(), 5001), seen.end());
}

// A filter that is one condition served by an index keeps its records in
// its own bitmap: activated again, or built again for another index, it
// must show the table as it is after any change by this or another cursor.
// A filter ahead of the served one fails while the written record is
// evaluated: the write stands, and the served filter, which never saw the
// record, must not answer from what it kept before when it is built again.
TEST_F(TsCursorQuery, AServedFilterBuildsAnewWhenAWritesRefreshFailed) {
  FillBoth(120);
  auto runs = Open("Runs");
  runs->SetIndexPos(0);
  // Captured by reference, so the test can make the callback fail for the time of one write only.
  bool failing = false;
  std::int32_t callback = 0;
  runs->AddFilter(std::string(), nullptr, false,
                  [&](TVersoCursor*, std::int32_t, const std::uint8_t*, std::int32_t) {
                    if (failing) throw EVersoEngineError(VERSO_FILECORRUPT);
                    return true;
                  },
                  true, true, false, false, callback);
  runs->ActivateFilter(callback);
  const std::string text = "Chip > 20";
  const std::int32_t served = AddActive(*runs, text);
  ASSERT_EQ(runs->FindFilter(served)->OptimizeLevel, olFull);
  EXPECT_EQ(runs->RecordCount(), static_cast<std::int32_t>(BruteForce(*runs, text, false).size()));
  TRun run = RandomRun(1000);
  // Chip 34 passes the served filter. If it answered from its earlier records, the count
  // afterwards would be one too low.
  run.Chip = 34;
  failing = true;
  // The append returns normally although the callback throws while the record is evaluated. The
  // record is in the table, as the comparison at the end shows.
  Append(*runs, run);
  failing = false;
  // The view is built again from the served filter alone.
  runs->DeactivateFilter(callback);
  // Both filters are taken away first, so that activating the served one has to build the view
  // from nothing.
  runs->DeactivateFilter(served);
  runs->ActivateFilter(served);
  const TNrs expected = BruteForce(*runs, text, false);
  EXPECT_EQ(runs->RecordCount(), static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(Sorted(Visited(*runs)), expected);
}

TEST_F(TsCursorQuery, AServedFilterKeepsItsRecordsOnlyWhileTheTableStaysAsItWas) {
  FillBoth(120);
  auto runs = Open("Runs");
  auto other = Open("Runs");
  const std::string text = "Chip > 20";
  // Each append takes the next number, and each case applies its change twice, so a fixed number
  // would occur more than once.
  std::int32_t nextNr = 1000;
  auto nth = [](TVersoCursor& Cursor, int Skip, std::vector<std::uint8_t>& Record) {
    Cursor.SetToBegin();
    for (int i = 0; i < Skip; ++i) Cursor.GetNextRecord(nullptr);
    return Cursor.GetNextRecord(Record.data()) == 0;
  };
  // The chips of the Skip-th record and of the one after it become Chip.
  auto setChips = [&](TVersoCursor& Cursor, int Skip, std::int32_t Chip) {
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(nth(Cursor, Skip + i, record));
      // Begins the edit on the record just reached. The header bytes copied below come from this
      // read.
      ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), true), 0);
      TRun changed = RandomRun(NrOf(Cursor, record.data()));
      changed.Chip = Chip;
      std::vector<std::uint8_t> edit = RunRecord(Cursor, changed);
      std::copy_n(record.begin(), 25, edit.begin());
      Cursor.ModifyRecord(edit.data(), true, true, false);
    }
  };
  struct TCase {
    // Besides labelling the failure, the text decides what is expected: a change whose name begins
    // with "another" counts as coming from the other cursor. A new case must keep to this.
    const char* Change;
    std::function<void()> Apply;
  };
  const TCase cases[] = {
      {"nothing", [] {}},
      {"this cursor moves chips in", [&] { setChips(*runs, 3, 35); }},
      {"this cursor moves chips out", [&] { setChips(*runs, 10, 0); }},
      {"this cursor appends", [&] {
         TRun run = RandomRun(nextNr++);
         run.Chip = 34;
         Append(*runs, run);
       }},
      {"this cursor deletes", [&] {
         std::vector<std::uint8_t> record(runs->RecordSize());
         for (int skip : {2, 40}) {
           ASSERT_TRUE(nth(*runs, skip, record));
           runs->DeleteRecord(record.data(), true);
         }
       }},
      {"another cursor moves chips in", [&] { setChips(*other, 60, 39); }},
      {"another cursor moves chips out", [&] { setChips(*other, 7, 1); }},
      {"another cursor deletes", [&] {
         std::vector<std::uint8_t> record(other->RecordSize());
         for (int skip : {11, 50}) {
           ASSERT_TRUE(nth(*other, skip, record));
           other->DeleteRecord(record.data(), true);
         }
       }},
      {"another cursor appends", [&] {
         TRun run = RandomRun(nextNr++);
         run.Chip = 33;
         Append(*other, run);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change);
    runs->SetIndexPos(0);
    const std::int32_t handle = AddActive(*runs, text);
    ASSERT_EQ(runs->FindFilter(handle)->OptimizeLevel, olFull);
    // When one condition is the whole filter, its records are held by the filter and not by the
    // token, unlike the parts of a compound filter.
    EXPECT_EQ(runs->FindFilter(handle)->FilterTokens->Bitmap(), nullptr);
    runs->DeactivateFilter(handle);
    // The first time the change happens while the filter is inactive, so it could not follow the
    // write. Activating it must then show the new state.
    c.Apply();
    runs->ActivateFilter(handle);
    const TNrs expected = BruteForce(*runs, text, false);
    EXPECT_EQ(runs->RecordCount(), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(Sorted(Visited(*runs)), expected);
    // The same change again, now with the filter active. What follows tests whether the kept
    // records went along with the write.
    c.Apply();
    // This cursor's own writes leave the filter's records kept and
    // following them; another cursor's change drops them.
    if (std::string_view(c.Change).rfind("another", 0) != 0) {
      // A count of 0 or more means that the filter still knows its records. This is asked for only
      // after the cursor's own writes.
      EXPECT_GE(runs->FindFilter(handle)->KnownBitsSet(), 0);
    }
    // Changing the index builds the view again. This is the moment at which outdated records would
    // come to light.
    runs->SetIndexPos(NameIndexPos);
    const TNrs afterAgain = BruteForce(*runs, text, false);
    EXPECT_EQ(runs->RecordCount(), static_cast<std::int32_t>(afterAgain.size()));
    EXPECT_EQ(Sorted(Visited(*runs)), afterAgain);
    runs->DropFilter(handle);
  }
}

TEST_F(TsCursorQuery, FewFilteredRecordsKeepASortedKeyListUpToTheThreshold) {
  auto runs = Open("Runs");
  for (std::int32_t nr = 1; nr <= 1000; ++nr) {
    TRun run;
    run.Nr = nr;
    // Nr 1000 gets chip 1 and Nr 1 gets chip 1000. A list left in the order of the record numbers
    // would therefore be the wrong way round.
    run.Chip = 1001 - nr;  // chip order is the reverse of number order
    Append(*runs, run);
  }
  runs->SetIndexPos(ChipIndexPos);
  struct TCase {
    const char* Filter;
    std::size_t Keys;
  };
  // Of 1000 records, ten are still listed and eleven are not, so the limit lies exactly between
  // them. An empty result has no list either.
  const TCase cases[] = {{"Chip <= 10", 10}, {"Chip <= 11", 0}, {"Chip > 2000", 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    const std::int32_t handle = AddActive(*runs, c.Filter);
    ASSERT_EQ(runs->FilterKeys().size(), c.Keys);
    if (c.Keys > 0) {
      EXPECT_EQ(runs->FilterKeyIndexPos(), ChipIndexPos);
    }
    for (std::size_t i = 0; i < runs->FilterKeys().size(); ++i) {
      const std::uint8_t* entry = runs->FilterKeys()[i].data();
      // An entry is the index key followed by the record number. The records were appended in
      // order to an empty table, so this number equals Nr: the first entry has chip 1 and belongs
      // to 1000, the second to 999.
      const std::int32_t number = GetInt32LE(entry + runs->KeySize());
      EXPECT_EQ(number, 1001 - static_cast<std::int32_t>(i + 1));  // chips 1, 2, ...
    }
    runs->DropFilter(handle);
    EXPECT_TRUE(runs->FilterKeys().empty());
  }
  // Physical order and ranges keep no list.
  const std::int32_t handle = AddActive(*runs, "Chip <= 10");
  // The filter still selects ten records, few enough for a list, but in physical order there is no
  // index key to sort them by.
  runs->SetIndexPos(VersoPhysicalOrderPos);
  EXPECT_TRUE(runs->FilterKeys().empty());
  runs->DropFilter(handle);
}

TEST(TsFilterScan, TheReadLockIsGivenUpInPortions) {
  struct TCase {
    std::int32_t Records;
    std::uint16_t MaxReadLockCount;
    std::int32_t Portion;
  };
  // The portion is the number of records divided by the allowed locks, rounded down but at least
  // 1: 250 by 100 gives 2, and 50 by 100 is raised to 1. A lock count of 0 must not be divided by;
  // all 7 records are then one portion.
  const TCase cases[] = {{250, 100, 2}, {50, 100, 1}, {0, 100, 1}, {1000, 1, 1000}, {7, 0, 7}};
  for (const TCase& c : cases)
    EXPECT_EQ(TVersoCursor::ScanPortionSize(c.Records, c.MaxReadLockCount), c.Portion)
        << c.Records << " / " << c.MaxReadLockCount;
}

TEST_F(TsCursorQuery, AFilterReadingWhatOthersPassedFollowsWhenTheyStopOrGo) {
  FillBoth(150);
  auto runs = Open("Runs");
  std::int32_t chips = 0, flags = 0;
  // The first filter reads the table. The second is added with the fifth argument set, so it looks
  // only at what the first one passed, and its result depends on it.
  runs->AddFilter("Chip <= 10", nullptr, false, {}, false, true, false, false, chips);
  runs->AddFilter("Flag = True", nullptr, false, {}, true, true, false, false, flags);
  // Handle 0 addresses all filters at once, so both become active together, in the order in which
  // they were added.
  runs->ActivateFilter(0);
  ASSERT_EQ(Sorted(Visited(*runs)), BruteForce(*runs, "Chip <= 10 AND Flag = True", false));
  // The second filter has so far seen only records with chips up to 10. With the first one gone it
  // must be evaluated on all the others too, or they would stay hidden.
  runs->DeactivateFilter(chips);
  EXPECT_EQ(Sorted(Visited(*runs)), BruteForce(*runs, "Flag = True", false));
  runs->ActivateFilter(chips);
  EXPECT_EQ(Sorted(Visited(*runs)), BruteForce(*runs, "Chip <= 10 AND Flag = True", false));
  // Dropping has to have the same effect as deactivating. The count is compared as well as the
  // walk, since a stale number could remain beside a right view.
  runs->DropFilter(chips);
  EXPECT_EQ(Sorted(Visited(*runs)), BruteForce(*runs, "Flag = True", false));
  EXPECT_EQ(runs->RecordCount(),
            static_cast<std::int32_t>(BruteForce(*runs, "Flag = True", false).size()));
}

}  // namespace

}  // namespace cursor_query_test
