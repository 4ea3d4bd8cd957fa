// Cached updates: changes collected in the cache reach neither the disk
// nor other users before they are applied; applying them writes inserts,
// changes and deletions through the real table, and each failure is put to
// the cache-error handler, whose answer decides how the apply goes on.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/Exceptions.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/sessions/TableManager.h"
#include "tests/tablestore/EntriesTable.h"
#include "tests/tablestore/ErrorCodeOf.h"

namespace cursor_cached_updates_test {

namespace {

using namespace entriestable;
using TBytes = std::vector<std::uint8_t>;

// The rows cover a short note, no note and a note of 1200 characters. Element i holds Nr i + 1,
// which the tests rely on when they patch expected[1] to describe Nr 2.
const std::vector<TEntry> Original = {
    {1, "Anna", std::string("Notiz A")}, {2, "Bert", std::nullopt}, {3, "Clara", NoteText(1200, 'c')}};

class TsCachedUpdates : public TsEntries {
protected:
  void CreateFilled(bool Encrypted = false) {
    CreateEntries("Entries", Encrypted);
    auto filler = Open("Entries");
    for (const TEntry& entry : Original) Append(*filler, entry);
  }

  // Lets a test notice a file that the cache would create in the table's own folder.
  std::size_t FilesInFolder() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& file : std::filesystem::directory_iterator(Folder.Path()))
      ++count;
    return count;
  }
};

TEST_F(TsCachedUpdates, CachedChangesReachNeitherTheDiskNorOtherUsersBeforeTheApply) {
  CreateFilled();
  auto source = Open("Entries");
  auto other = Open("Entries");
  // This and the file count are taken before the cache exists, so that they cover creating and
  // filling it as well as the changes made in it.
  const std::vector<std::string> before = FileImages("Entries");
  const std::size_t files = FilesInFolder();
  TVersoCursor* cache = source->GetCachedUpdatesCursor();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(Rows(*cache), Original);
  Rename(*cache, 1, "Anna-Lena");
  SetNote(*cache, 2, "neu");
  Remove(*cache, 3);
  Append(*cache, {4, "Dora", NoteText(700, 'd')});
  // A row inserted and removed again within the cache has to cancel out: it is expected neither in
  // the cache nor in the table after the apply.
  Append(*cache, {9, "Weg", std::string("gleich wieder weg")});
  Remove(*cache, 9);
  const std::vector<TEntry> changed = {{1, "Anna-Lena", std::string("Notiz A")},
                                       {2, "Bert", std::string("neu")},
                                       {4, "Dora", NoteText(700, 'd')}};
  EXPECT_EQ(Rows(*cache), changed);
  EXPECT_EQ(FileImages("Entries"), before);
  EXPECT_EQ(FilesInFolder(), files);
  EXPECT_EQ(Rows(*other), Original);

  // The call is made on the cache, and the argument is the cursor that receives the changes. The
  // other cursor then sees them without being reopened.
  cache->ApplyCachedUpdatesToCursor(*source, true);
  EXPECT_EQ(Rows(*other), changed);
  EXPECT_EQ(Rows(*source), changed);
  source->CloseCursor();
  other->CloseCursor();
  auto reopened = Open("Entries");
  EXPECT_EQ(Rows(*reopened), changed);
}

// The cache holds the rows in slots of its own; each change must still
// reach the row it was made on, here behind a gap the table has and the
// cache does not.
TEST_F(TsCachedUpdates, ChangesReachTheRowsTheyWereMadeOnWhereTheCacheNumbersRowsOtherwise) {
  CreateFilled();
  auto source = Open("Entries");
  // Slot 1 is now free: Nr 2 and 3 stay in slots 2 and 3, while the cache holds them as its rows 1
  // and 2. Going by the cache's numbers would put "Carla" into slot 2, on Bert's row.
  Remove(*source, 1);
  TVersoCursor* cache = source->GetCachedUpdatesCursor();
  Rename(*cache, 3, "Carla");
  SetNote(*cache, 2, "zweite");
  cache->ApplyCachedUpdatesToCursor(*source, true);
  const std::vector<TEntry> expected = {{2, "Bert", std::string("zweite")},
                                        {3, "Carla", Original[2].Note}};
  EXPECT_EQ(Rows(*source), expected);
}

// The apply meets a row that another user inserted meanwhile with the key
// of a cached insert; the cache holds a change before it and an insert
// after it.
struct THandlerCase {
  const char* Name;
  // Whether the other user inserts Nr 4 before the apply.
  bool Conflict;
  std::optional<std::uint8_t> Answer;  // nullopt: no handler
  std::uint16_t RaisedCode;            // 0: none; 1: the silent abort
  // The rows expected after the three original ones.
  std::vector<TEntry> Stored;
  int Calls;
};

class TsCacheErrorAnswers : public TsCachedUpdates,
                            public ::testing::WithParamInterface<THandlerCase> {};

// The cache holds a rename of Nr 1 and inserts of 4 and 5. The rename is expected in each case,
// even when the apply ends in an exception, so work done before the failure stays; the answer
// decides what becomes of 4 and whether 5 is reached.
TEST_P(TsCacheErrorAnswers, DecideHowTheApplyGoesOn) {
  const THandlerCase& c = GetParam();
  CreateFilled();
  auto source = Open("Entries");
  auto other = Open("Entries");
  TVersoCursor* cache = source->GetCachedUpdatesCursor();
  Rename(*cache, 1, "Anna-Lena");
  Append(*cache, {4, "Dora", std::nullopt});
  Append(*cache, {5, "Emil", std::nullopt});
  if (c.Conflict) Append(*other, {4, "Fremd", std::nullopt});

  int calls = 0;
  if (c.Answer) {
    // The handler belongs to the cursor that receives the changes, not to the cache.
    source->OnCacheError = [&](std::int32_t RecordNumber, std::uint16_t RecordSize,
                               const std::uint8_t*, const std::uint8_t*, const std::exception& E,
                               std::uint8_t OperationType, bool Retrying, std::uint8_t& Response) {
      ++calls;
      // A cached insert has no stored row behind it, so the number is 0; the conflict test further
      // down gets the number of a real row.
      EXPECT_EQ(RecordNumber, 0);
      EXPECT_EQ(RecordSize, source->RecordSize());
      EXPECT_EQ(OperationType, VersoCacheInsert);
      EXPECT_FALSE(Retrying);
      const auto* error = dynamic_cast<const EVersoEngineError*>(&E);
      EXPECT_TRUE(error && error->ErrorCode() == VERSO_KEYVIOL);
      // Retrying after removing the cause stores the cached row.
      if (*c.Answer == VersoCacheRetry) Remove(*other, 4);
      // For a retry, the row in the way has just been removed through the other cursor while the
      // apply waits for this answer. The repeated insert finds Nr 4 free, so one call is expected
      // there too.
      Response = *c.Answer;
    };
  }
  std::uint16_t raised = 0;
  try {
    cache->ApplyCachedUpdatesToCursor(*source, true);
  } catch (const EAbort&) {
    // EAbort is recorded as 1, to tell it from 0, which stands for no exception.
    raised = 1;
  } catch (const EVersoEngineError& error) {
    raised = error.ErrorCode();
  }
  EXPECT_EQ(raised, c.RaisedCode);
  EXPECT_EQ(calls, c.Calls);
  std::vector<TEntry> stored = Original;
  stored[0].Name = "Anna-Lena";
  stored.insert(stored.end(), c.Stored.begin(), c.Stored.end());
  EXPECT_EQ(Rows(*other), stored);
}

// "Applied" sets a handler but meets no failure, hence no calls. "Fail" and "Abort" stop at Nr 4,
// so 5 is missing; "Skip" goes on and stores 5 beside the other user's row. The names become part
// of the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Answers, TsCacheErrorAnswers,
    ::testing::Values(
        THandlerCase{"Applied", false, VersoCacheRaise, 0,
                     {{4, "Dora", std::nullopt}, {5, "Emil", std::nullopt}}, 0},
        THandlerCase{"FailWithoutHandler", true, std::nullopt, VERSO_KEYVIOL,
                     {{4, "Fremd", std::nullopt}}, 0},
        THandlerCase{"Fail", true, VersoCacheRaise, VERSO_KEYVIOL, {{4, "Fremd", std::nullopt}}, 1},
        THandlerCase{"Abort", true, VersoCacheAbort, 1, {{4, "Fremd", std::nullopt}}, 1},
        THandlerCase{"Skip", true, VersoCacheSkip, 0,
                     {{4, "Fremd", std::nullopt}, {5, "Emil", std::nullopt}}, 1},
        THandlerCase{"Retry", true, VersoCacheRetry, 0,
                     {{4, "Dora", std::nullopt}, {5, "Emil", std::nullopt}}, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TsCachedUpdates, ARetryThatFailsAgainIsAskedAgainAsARetry) {
  CreateFilled();
  auto source = Open("Entries");
  auto other = Open("Entries");
  TVersoCursor* cache = source->GetCachedUpdatesCursor();
  Append(*cache, {4, "Dora", std::nullopt});
  Append(*other, {4, "Fremd", std::nullopt});
  std::vector<bool> retries;
  source->OnCacheError = [&](std::int32_t, std::uint16_t, const std::uint8_t*,
                             const std::uint8_t*, const std::exception&, std::uint8_t,
                             bool Retrying, std::uint8_t& Response) {
    retries.push_back(Retrying);
    // The current call is already counted: at sizes 1 and 2 the answer is retry, at 3 it is skip.
    // The other user's row stays, so each attempt fails, and the skip is what ends the asking.
    Response = retries.size() < 3 ? VersoCacheRetry : VersoCacheSkip;
  };
  cache->ApplyCachedUpdatesToCursor(*source, true);
  EXPECT_EQ(retries, (std::vector<bool>{false, true, true}));
}

// A row the cache changed or deleted was changed by another user since the
// cache was filled: the handler hears the operation, the row's number and
// the row as it is stored now.
struct TConflictCase {
  const char* Name;
  bool CacheDeletes;
  std::uint8_t Operation;
};

class TsCacheConflicts : public TsCachedUpdates,
                         public ::testing::WithParamInterface<TConflictCase> {};

TEST_P(TsCacheConflicts, NameTheOperationAndTheRowAsNowStored) {
  CreateFilled();
  auto source = Open("Entries");
  auto other = Open("Entries");
  TVersoCursor* cache = source->GetCachedUpdatesCursor();
  if (GetParam().CacheDeletes)
    Remove(*cache, 2);
  else
    Rename(*cache, 2, "Cache");
  // Has to come after the cache was filled, so that the cached operation rests on a row that is no
  // longer stored in that form.
  Rename(*other, 2, "Andere");
  std::int32_t number = -1;
  std::uint8_t operation = 255;
  std::uint16_t code = 0;
  std::string oldName;
  source->OnCacheError = [&](std::int32_t RecordNumber, std::uint16_t, const std::uint8_t*,
                             const std::uint8_t* OldRecordBuffer, const std::exception& E,
                             std::uint8_t OperationType, bool, std::uint8_t& Response) {
    number = RecordNumber;
    operation = OperationType;
    if (const auto* error = dynamic_cast<const EVersoEngineError*>(&E)) code = error->ErrorCode();
    // The buffer is const while EntryOf is given a writable pointer, so it works on a copy of
    // RecordSize bytes.
    TBytes old(OldRecordBuffer, OldRecordBuffer + source->RecordSize());
    oldName = EntryOf(*source, old.data()).Name;
    Response = VersoCacheSkip;
  };
  cache->ApplyCachedUpdatesToCursor(*source, true);
  // The code is the same whether the row is gone or, as here, still there but changed.
  EXPECT_EQ(code, VERSO_KEYORRECDELETED);
  EXPECT_EQ(operation, GetParam().Operation);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(oldName, "Andere");
  std::vector<TEntry> expected = Original;
  expected[1].Name = "Andere";
  EXPECT_EQ(Rows(*other), expected);
}

INSTANTIATE_TEST_SUITE_P(Operations, TsCacheConflicts,
                         ::testing::Values(TConflictCase{"Change", false, VersoCacheModify},
                                           TConflictCase{"Deletion", true, VersoCacheDelete}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TsCachedUpdates, AnEncryptedTableGetsAPlainCacheAndTheApplyWritesThroughTheCipher) {
  CreateFilled(true);
  auto source = Open("Entries");
  TVersoCursor* cache = source->GetCachedUpdatesCursor();
  EXPECT_FALSE(cache->TableManager()->GetEncrypted());
  EXPECT_TRUE(source->TableManager()->GetEncrypted());
  Rename(*cache, 3, "Cornelia");
  cache->ApplyCachedUpdatesToCursor(*source, true);
  source->CloseCursor();
  // The raw bytes must not contain the new name as plain text, though the cache held it
  // unencrypted; the reopened cursor below then shows that it can be read back.
  EXPECT_EQ(FileImages("Entries")[0].find("Cornelia"), std::string::npos);
  auto reopened = Open("Entries");
  std::vector<TEntry> expected = Original;
  expected[2].Name = "Cornelia";
  EXPECT_EQ(Rows(*reopened), expected);
}

TEST_F(TsCachedUpdates, RefillingTheCacheDropsChangesNotYetApplied) {
  CreateFilled();
  auto source = Open("Entries");
  TVersoCursor* cache = source->GetCachedUpdatesCursor();
  Rename(*cache, 1, "Vergessen");
  Remove(*cache, 2);
  // The second call returns the same cursor, refilled from the source: pointers taken earlier now
  // show the stored rows, and the pending rename and deletion are lost.
  EXPECT_EQ(source->GetCachedUpdatesCursor(), cache);
  EXPECT_EQ(Rows(*cache), Original);
  cache->ApplyCachedUpdatesToCursor(*source, true);
  EXPECT_EQ(Rows(*source), Original);
}

TEST_F(TsCachedUpdates, TheCacheFollowsTheActiveIndexAndGoesWithTheCursorsClose) {
  CreateFilled();
  auto source = Open("Entries");
  source->SetIndexName("ByName");
  TVersoCursor* cache = source->GetCachedUpdatesCursor();
  EXPECT_EQ(cache->IndexName(), "ByName");
  // Errors raised on the cache name the source's table, although the cache itself lives in the
  // database "Temp".
  EXPECT_EQ(cache->ErrorTableName(), "Entries");
  EXPECT_EQ(cache->DatabaseManager()->ProperDatabaseName(), "Temp");
  source->CloseCursor();
  // The cache went with the close, so the pointer taken above must not be used any more.
  EXPECT_EQ(source->CachedUpdatesCursor(), nullptr);
}

TEST_F(TsCachedUpdates, AnIndexOverAFieldBeyondTheCursorsFieldsIsNotCopied) {
  using enginetest::Field;
  std::vector<TVersoFieldDefinition> fields = EntryFields();
  fields.push_back(Field(4, "Town", vdtString, 10));
  TVersoIndexSlots indexes = EntryIndexes();
  indexes[2].IndexName = "ByTown";
  // "ByTown" is keyed on field 4, which the mapping of three fields below leaves out, so the cache
  // has no field to build that index on.
  indexes[2].KeyFields[0] = 4;
  CreateEntries("Entries", false, fields, indexes, 2);
  auto source = Open("Entries");
  std::vector<TVersoFieldDefinition> mapped;
  for (std::int32_t i = 1; i <= 3; ++i) mapped.push_back(*source->FieldDefinition(i));
  // Set before the cache is asked for, because the cache takes its fields from those the cursor
  // has at that time.
  source->SetFieldMapping(3, mapped.data());
  TVersoCursor* cache = source->GetCachedUpdatesCursor();
  EXPECT_TRUE(cache->IndexExists("ByName"));
  EXPECT_FALSE(cache->IndexExists("ByTown"));
}

// A hidden field is no part of the cache; a change applied from the cache
// leaves its stored value alone.
TEST_F(TsCachedUpdates, AHiddenFieldStaysOutOfTheCacheAndKeepsItsValueThroughTheApply) {
  using enginetest::Field;
  std::vector<TVersoFieldDefinition> fields = EntryFields();
  fields.push_back(Field(4, "Intern", vdtInteger));
  fields.back().Hidden = true;
  CreateEntries("Entries", false, fields);
  auto source = Open("Entries");
  // The rows are built here and not by CreateFilled, since the fourth field has to be written into
  // the record before it is appended. Its values are 701, 702 and 703.
  for (const TEntry& entry : Original) {
    TBytes record = EntryRecord(*source, entry);
    std::uint8_t value[4];
    PutInt32LE(value, 700 + entry.Nr);
    source->PutPhysicalField(4, record.data(), value);
    source->AppendRecord(record.data(), true, true, false, false, false);
    source->FreeAllBlobs(true);
  }
  TVersoCursor* cache = source->GetCachedUpdatesCursor();
  EXPECT_EQ(cache->GetPhysicalFieldCount(), 3);
  Rename(*cache, 2, "Bertram");
  cache->ApplyCachedUpdatesToCursor(*source, true);
  std::vector<TEntry> expected = Original;
  expected[1].Name = "Bertram";
  EXPECT_EQ(Rows(*source), expected);
  for (const TEntry& entry : Original) {
    TBytes record = GoTo(*source, entry.Nr, false);
    std::uint8_t value[4] = {};
    // Starts as true, so the check below fails unless GetPhysicalField clears it.
    bool blank = true;
    source->GetPhysicalField(4, record.data(), value, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(GetInt32LE(value), 700 + entry.Nr);
  }
}

// Applying the same changes again finds the rows they were made on gone or
// changed: each is refused as changed by another user, and no other row is
// touched, also on a table open exclusively (where no hash is compared).
TEST_F(TsCachedUpdates, ApplyingTheSameChangesTwiceTouchesNoOtherRow) {
  CreateFilled();
  // Both passes use the same table: the shared one deletes Nr 3, the exclusive one then Nr 2,
  // which leaves Nr 1. The source is destroyed at the end of a pass, so the exclusive open finds
  // no other cursor on the table.
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive);
    auto source = Open("Entries", exclusive);
    TVersoCursor* cache = source->GetCachedUpdatesCursor();
    const std::vector<TEntry> before = Rows(*source);
    Remove(*cache, before.back().Nr);
    // No handler is set yet, so a failure in this first apply would surface as an exception and
    // not be skipped.
    cache->ApplyCachedUpdatesToCursor(*source, true);
    std::vector<TEntry> after = before;
    after.pop_back();
    ASSERT_EQ(Rows(*source), after);
    // Puts the source on its first row. If the second apply deleted the current row instead of
    // looking for its own, the last comparison would show it.
    source->SetToBegin();
    source->GetNextRecord(nullptr);  // standing on a row the changes never named
    std::vector<std::uint8_t> operations;
    source->OnCacheError = [&](std::int32_t, std::uint16_t, const std::uint8_t*,
                               const std::uint8_t*, const std::exception& E,
                               std::uint8_t OperationType, bool, std::uint8_t& Response) {
      const auto* error = dynamic_cast<const EVersoEngineError*>(&E);
      EXPECT_TRUE(error && error->ErrorCode() == VERSO_KEYORRECDELETED);
      operations.push_back(OperationType);
      Response = VersoCacheSkip;
    };
    cache->ApplyCachedUpdatesToCursor(*source, true);
    // The cache still holds its deletion after the first apply; it is tried once more, refused and
    // reported once.
    EXPECT_EQ(operations, std::vector<std::uint8_t>{VersoCacheDelete});
    EXPECT_EQ(Rows(*source), after);
  }
}

TEST_F(TsCachedUpdates, ApplyingFromACursorThatHoldsNoCacheDoesNothing) {
  CreateFilled();
  auto source = Open("Entries");
  auto other = Open("Entries");
  Rename(*other, 1, "Direkt");
  // This cursor never asked for a cache, so its rename went straight to the table. Applying from
  // it raises no error and leaves the rows as they are.
  other->ApplyCachedUpdatesToCursor(*source, true);
  std::vector<TEntry> expected = Original;
  expected[0].Name = "Direkt";
  EXPECT_EQ(Rows(*source), expected);
}

}  // namespace

}  // namespace cursor_cached_updates_test
