// The remote cursor's moves by number, bookmark and other cursor, its
// locks, flushes, index changes, text files, streams and record blocks,
// each compared with a local cursor doing the same on a copy of the table;
// and which of these requests a lost reply repeats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/expr/ExprParser.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/expr/ExprVerifier.h"
#include "tablestore/remote/ExprPacking.h"
#include "tests/support/FakeVersoCursorReplies.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/RemoteTableFixture.h"

namespace remote_cursor_requests_test {

using fakeserver::TFault;
using TBytes = std::vector<std::uint8_t>;

namespace {

// Reads in binary mode, so line endings are compared as they stand on disk. A file that cannot be
// opened gives an empty string, so two missing files would compare equal; the export test
// therefore checks the row counts before it compares texts.
std::string FileText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds a definition with a single key field and leaves its other settings at their defaults. An
// empty Name serves for the primary index.
TVersoIndexDefinition NameIndex(const std::string& Name, bool Unique) {
  TVersoIndexDefinition definition;
  definition.IndexName = Name;
  definition.KeyUnique = Unique;
  definition.KeyFields[0] = 2;  // Name
  return definition;
}

}  // namespace

class TsRemoteCursorRequests : public TsRemoteTable {
protected:
  // Each test in this class and in those derived from it starts with Local and Remote already
  // open, so a handler or fault set in a test body does not touch these first opens.
  void SetUp() override {
    TsRemoteTable::SetUp();
    OpenBoth();
  }

  // Gives each side its own copy of the record, because the append takes a writable buffer and
  // whatever one call writes there must not reach the other. The rows go into two separate tables,
  // which stay comparable as long as tests change both alike.
  void AppendBoth(std::int32_t Nr, const std::string& Name) {
    TBytes local = NewRecord(Nr, Name);
    TBytes remote = local;
    Local->AppendRecord(local.data(), true, true, false, false, false);
    Remote->AppendRecord(remote.data());
  }

  // The keys come in the cursor's active order and through its active filters, so comparing the
  // two lists checks order as well as content.
  std::vector<std::int32_t> RemoteNrs() { return NrsOf(*Remote); }
  std::vector<std::int32_t> LocalNrs() { return NrsOf(*Local); }

  // Exclusive is set while the cursor is closed, so that the next open takes it into account. The
  // two tables lie in different folders, so the two exclusive opens do not get in each other's
  // way. Tests call this before they change indexes or empty a table.
  void ReopenBothExclusive() {
    Remote->CloseCursor();
    Remote->Exclusive = true;
    Remote->OpenCursor();
    Local->CloseCursor();
    Local->Exclusive = true;
    Local->OpenCursor();
  }

  // Sizes the buffer at the time of the call, because GetBookmark writes through a bare pointer
  // and the size may differ once indexes are added or deleted.
  TBytes LocalBookmark() {
    TBytes bookmark(static_cast<std::size_t>(Local->BookmarkSize()));
    Local->GetBookmark(bookmark.data());
    return bookmark;
  }
};

// --- Moves -----------------------------------------------------------------------------------------

TEST_F(TsRemoteCursorRequests, MovesByRecordNumberLandWhereTheLocalCursorLands) {
  // The keys are ten times the record number, so number 5 should give Nr 50. A move that mistook
  // the number for a key would land elsewhere.
  for (std::int32_t nr = 1; nr <= 12; ++nr) AppendBoth(nr * 10, "m");
  // With twelve rows, 0, 13 and -1 are out of range. The closing 7 checks that an ordinary move
  // still works after the refused or adjusted ones.
  for (std::int32_t number : {0, 1, 5, 12, 13, -1, 7}) {
    const std::string what = "record number " + std::to_string(number);
    EXPECT_EQ(Local->SetToRecordNumber(number), Remote->SetToRecordNumber(number)) << what;
    ExpectSamePlace(what);
  }
}

TEST_F(TsRemoteCursorRequests, BookmarksFindTheirRecordAgainOrTheNearestOne) {
  for (std::int32_t nr = 1; nr <= 8; ++nr) AppendBoth(nr, "b");
  Local->SetToRecordNumber(4);
  Remote->SetToRecordNumber(4);
  // The remote bookmark is the one the cursor already holds in its Info. It must equal the local
  // one byte for byte, since the same bytes are handed to both cursors below.
  const TBytes bookmark = Remote->Info().Bookmark;
  ASSERT_EQ(bookmark, LocalBookmark());
  // Both cursors leave record 4 first; otherwise a bookmark move that did nothing would pass.
  Local->SetToBegin();
  Remote->SetToBegin();
  EXPECT_EQ(Local->SetToBookmark(bookmark.data(), false), Remote->SetToBookmark(bookmark, false));
  ExpectSamePlace("exact");
  TBytes record = NewRecord(4, "");
  TBytes local(Local->RecordSize());
  TBytes remote(Remote->RecordSize());
  // The delete takes the record as last read, so each side reads its current record into its own
  // buffer first. A failed read stops the test, because the steps below need the row gone.
  ASSERT_EQ(Local->GetCurrentRecord(local.data(), false), 0);
  ASSERT_EQ(Remote->GetCurrentRecord(remote.data(), false), 0);
  Local->DeleteRecord(local.data(), true);
  Remote->DeleteRecord(remote.data());
  // The bookmark now points at a deleted row. The first pass asks for the exact row and the second
  // accepts a near one. No neighbour is written into the test: the local cursor's answer is the
  // expected value.
  for (bool nearSet : {false, true}) {
    Local->SetToBegin();
    Remote->SetToBegin();
    EXPECT_EQ(Local->SetToBookmark(bookmark.data(), nearSet),
              Remote->SetToBookmark(bookmark, nearSet))
        << nearSet;
    ExpectSamePlace(nearSet ? "nearest" : "deleted");
  }
}

TEST_F(TsRemoteCursorRequests, SetToCursorTakesTheOtherCursorsRecord) {
  for (std::int32_t nr = 1; nr <= 9; ++nr) AppendBoth(nr, "s");
  // A second remote cursor on the same link and the same remote database, so the server can find
  // both the source and the target of the move by their IDs.
  TVersoRemoteCursor remoteSource(*Link, RemoteDb->RemoteID);
  remoteSource.TableName = "Notes";
  remoteSource.OpenCursor();
  TVersoCursor localSource(LocalDb);
  localSource.SetTableName("Notes");
  localSource.OpenCursor();
  // The sources stand on the sixth of nine rows, away from the row appended last, so the targets
  // have to move to match.
  localSource.SetToRecordNumber(6);
  remoteSource.SetToRecordNumber(6);
  Local->SetToCursor(localSource);
  Remote->SetToCursor(remoteSource);
  ExpectSamePlace("the source's record");
}

TEST_F(TsRemoteCursorRequests, ACloneIsTheCurrentRecordAsTheLocalCursorClonesIt) {
  TBytes local(Local->RecordSize());
  TBytes remote(Remote->RecordSize());
  // The table is still empty here, so there is no current record to clone. Whatever code the local
  // cursor gives is the expected one.
  EXPECT_EQ(Local->CloneCurrentRecord(local.data()), Remote->CloneCurrentRecord(remote.data()));
  for (std::int32_t nr = 1; nr <= 3; ++nr) AppendBoth(nr, "c" + std::to_string(nr));
  Local->SetToRecordNumber(2);
  Remote->SetToRecordNumber(2);
  EXPECT_EQ(Local->CloneCurrentRecord(local.data()), 0);
  EXPECT_EQ(Remote->CloneCurrentRecord(remote.data()), 0);
  // The whole buffers must match, not just the key; the check on Nr 2 then rules out both sides
  // having cloned the same wrong row.
  EXPECT_EQ(local, remote);
  EXPECT_EQ(NrOf(remote), 2);
}

// --- Locks, flushes and size ----------------------------------------------------------------------

TEST_F(TsRemoteCursorRequests, ATableLockOnTheServerKeepsOtherSessionsOut) {
  // This cursor opens the server's own folder directly, past the link, so it competes for the same
  // files as the server's cursor. A lock kept merely on the client's side would not stop it.
  TVersoCursor other(LocalSession->OpenDatabase("", ServerFolder.Path(), false));
  other.SetTableName("Notes");
  other.OpenCursor();
  Remote->LockTable();
  EXPECT_EQ(ErrorCodeOf([&] { other.LockTable(); }), VERSO_LOCKED);
  Remote->UnlockTable();
  // ErrorCodeOf gives 0 when nothing is raised, so this shows that the unlock reached the server
  // and freed the table.
  EXPECT_EQ(ErrorCodeOf([&] { other.LockTable(); }), 0);
  other.UnlockTable();
}

TEST_F(TsRemoteCursorRequests, SemaphoresAnswerAsTheLocalCursorsDo) {
  struct Step {
    bool Lock;
    std::int32_t Number;
  };
  // The steps build on each other: semaphore 3 is locked twice and unlocked twice, then 1 is
  // locked, and 2 is unlocked without having been locked. The answers are compared and not spelled
  // out, so the local cursor defines what a repeated lock or a needless unlock returns.
  const Step steps[] = {{true, 3}, {true, 3}, {false, 3}, {false, 3}, {true, 1}, {false, 2}};
  for (const Step& step : steps) {
    const bool local = step.Lock ? Local->LockSemaphore(step.Number)
                                 : Local->UnlockSemaphore(step.Number);
    const bool remote = step.Lock ? Remote->LockSemaphore(step.Number)
                                  : Remote->UnlockSemaphore(step.Number);
    EXPECT_EQ(local, remote) << (step.Lock ? "lock " : "unlock ") << step.Number;
  }
}

TEST_F(TsRemoteCursorRequests, AfterAFlushTheTableSizeIsWhatTheFilesHold) {
  for (std::int32_t nr = 1; nr <= 30; ++nr) AppendBoth(nr, "f");
  // The engine's buffers are flushed before the operating system's, since the second step can pass
  // on just what the first has written out.
  Remote->FlushBuffers();
  Remote->FlushOSBuffers();
  std::int64_t onDisk = 0;
  // A table may be spread over several files that share its name and differ in extension, so the
  // sizes of all files with the stem Notes are added up.
  for (const auto& entry : std::filesystem::directory_iterator(ServerFolder.Path()))
    if (entry.path().stem() == "Notes") onDisk += static_cast<std::int64_t>(entry.file_size());
  // Without this check, a folder with no matching file could let the comparison below pass as 0
  // against 0.
  EXPECT_GT(onDisk, 0);
  EXPECT_EQ(Remote->TableSize(), onDisk);
}

// --- Indexes ------------------------------------------------------------------------------------

TEST_F(TsRemoteCursorRequests, IndexesAreAddedAndDeletedAsOnALocalTable) {
  // Nr is the position in this list plus one. Sorted by name they run alfa 2, bravo 4, echo 5,
  // juliett 3, kilo 1, which is the order expected further down.
  const char* names[] = {"kilo", "alfa", "juliett", "bravo", "echo"};
  for (std::int32_t nr = 1; nr <= 5; ++nr) AppendBoth(nr, names[nr - 1]);
  // Both tables are held exclusively before their index definitions change.
  ReopenBothExclusive();
  const TVersoIndexDefinition byName = NameIndex("ByName", false);
  Local->AddSecondaryIndex(&byName, false, false, false);
  Remote->AddSecondaryIndex(byName, false, false, false);
  Local->SetIndexName("ByName");
  Remote->SetIndexName("ByName");
  // The order is written out here as well as compared with the local cursor, so two sides wrong in
  // the same way would still fail.
  EXPECT_EQ(RemoteNrs(), (std::vector<std::int32_t>{2, 4, 5, 3, 1}));
  EXPECT_EQ(RemoteNrs(), LocalNrs());
  Local->DeleteIndex("ByName");
  Remote->DeleteIndex("ByName");
  // ByName was the active index when it was deleted. Both cursors must fall back to the same index
  // position, and the name must no longer be accepted.
  EXPECT_EQ(Remote->IndexPos(), Local->IndexPos());
  EXPECT_EQ(ErrorCodeOf([&] { Remote->SetIndexName("ByName"); }), VERSO_INVALIDINDEXNAME);
  // This takes the primary index too, which can change the bookmark's size. The remote cursor has
  // to take over the new size, because callers allocate their buffers by it.
  Local->DeleteAllIndexes();
  Remote->DeleteAllIndexes();
  EXPECT_EQ(Remote->IndexPos(), Local->IndexPos());
  EXPECT_EQ(Remote->BookmarkSize(), Local->BookmarkSize());
  EXPECT_EQ(RemoteNrs(), LocalNrs());
}

TEST_F(TsRemoteCursorRequests, ANewUniqueIndexAsksThroughTheLinkAboutDuplicates) {
  // Three rows are named odd and three even. A unique index on the name has room for one of each,
  // so two of the six rows remain.
  for (std::int32_t nr = 1; nr <= 6; ++nr) AppendBoth(nr, nr % 2 ? "odd" : "even");
  ReopenBothExclusive();
  // The existing indexes go first, so that the new primary index on the name is the one that
  // decides which rows can stay.
  Local->DeleteAllIndexes();
  Remote->DeleteAllIndexes();
  int localAsked = 0;
  int remoteAsked = 0;
  // Setting Continue lets the build carry on after each reported loss. The last flag is left as it
  // came, so the handler is asked again for later losses, and the number of calls can be compared
  // between the two sides.
  Local->OnDataLost = [&](std::uint8_t, const std::string&, bool& Continue, bool&) {
    ++localAsked;
    Continue = true;
  };
  Remote->OnDataLost = [&](std::uint8_t, const std::string&, bool& Continue, bool&) {
    ++remoteAsked;
    Continue = true;
  };
  const TVersoIndexDefinition primary = NameIndex("", true);
  Local->AddPrimaryIndex(&primary, false, false, true);
  Remote->AddPrimaryIndex(primary, false, false, true);
  // Equal counts alone would also hold if neither handler had been called.
  EXPECT_GT(remoteAsked, 0);
  EXPECT_EQ(remoteAsked, localAsked);
  EXPECT_EQ(Remote->RecordCount(), 2);
  EXPECT_EQ(RemoteNrs(), LocalNrs());
}

// --- Text files and streams ------------------------------------------------------------------------

TEST_F(TsRemoteCursorRequests, ExportAndImportMoveTheSameRecordsAsLocally) {
  for (std::int32_t nr = 1; nr <= 7; ++nr) AppendBoth(nr, "t" + std::to_string(nr * 3));
  // These are copies of the definitions, so they stay usable after the cursors are closed and
  // reopened for the import.
  std::vector<TVersoFieldDefinition> columns = {*Local->FieldDefinition(NrField),
                                                *Local->FieldDefinition(NameField)};
  // The local export takes pointers into columns, so that vector must not grow or be reassigned
  // while they are in use.
  std::vector<TVersoFieldDefinition*> pointers = {&columns[0], &columns[1]};
  TVersoRemoteTextFile remoteFile;
  // The path is resolved on the server's side. The test can read the file back because the
  // server's folder is on the same machine.
  remoteFile.FileName = ServerFolder.Path() + "/notes.txt";
  const std::string localFile = LocalFolder.Path() + "/notes.txt";
  EXPECT_EQ(Remote->ExportTable(remoteFile, columns, true, false), 7);
  // The local export takes its delimiter, formats and decimal separator from the remote
  // descriptor, so that the two files can be compared byte for byte.
  EXPECT_EQ(Local->ExportTable(localFile, remoteFile.Delimiter, 2, pointers, remoteFile.DateFormat,
                               remoteFile.TimeFormat, remoteFile.DecSeparator, true, false),
            7);
  EXPECT_EQ(FileText(remoteFile.FileName), FileText(localFile));
  ReopenBothExclusive();
  // Only the remote table is emptied. The local one keeps its seven rows and is the reference for
  // what the import must bring back.
  Remote->EmptyTable();
  EXPECT_EQ(Remote->ImportTable(remoteFile, columns, true, false), 7);
  EXPECT_EQ(Remote->RecordCount(), 7);
  EXPECT_EQ(RemoteNrs(), LocalNrs());
  // A file the server cannot find has to reach the client as an error. Which code it carries is
  // left open.
  remoteFile.FileName = ServerFolder.Path() + "/missing.txt";
  EXPECT_NE(ErrorCodeOf([&] { Remote->ImportTable(remoteFile, columns, true, false); }), 0);
}

TEST_F(TsRemoteCursorRequests, StreamsSavedOnBothSidesAreTheSameAndLoadBack) {
  for (std::int32_t nr = 1; nr <= 9; ++nr) AppendBoth(nr, "s" + std::to_string(nr));
  // The stream is kept for the reload below, so the test covers both directions with the same
  // bytes, after they have been checked against the local stream.
  const TBytes remote = Remote->SaveToStream(VersoStreamCopyRecords, false);
  EXPECT_FALSE(remote.empty());
  EXPECT_EQ(remote, Local->SaveToStream(VersoStreamCopyRecords, false));
  ReopenBothExclusive();
  // Emptying the remote table proves that the rows compared afterwards came from the stream.
  Remote->EmptyTable();
  EXPECT_EQ(Remote->RecordCount(), 0);
  Remote->LoadFromStream(remote, VersoStreamCopyRecords, false, false);
  EXPECT_EQ(RemoteNrs(), LocalNrs());
  // Half the stream is a cut-off transfer. The table is emptied again before it is loaded, so a
  // count of 0 afterwards means that no row of the broken stream was left behind.
  TBytes damaged(remote.begin(), remote.begin() + static_cast<std::ptrdiff_t>(remote.size() / 2));
  Remote->EmptyTable();
  EXPECT_NE(ErrorCodeOf([&] { Remote->LoadFromStream(damaged, VersoStreamCopyRecords, false, false); }),
            0);
  EXPECT_EQ(Remote->RecordCount(), 0);
}

// A cached-updates stream whose insert the server's table refuses: the
// server asks the client's handler (callback 8), whose answer decides.
TEST_F(TsRemoteCursorRequests, ACachedUpdateTheServerCannotStoreIsAskedAboutThroughTheLink) {
  // Nr 1 is on both sides, while Nr 2 is put into the server's table alone. The local cache then
  // inserts its own Nr 2 without a clash, and the conflict first shows when the stream is applied
  // on the server.
  AppendBoth(1, "one");
  TBytes taken = NewRecord(2, "server");
  Remote->AppendRecord(taken.data());
  TVersoCursor* cache = Local->GetCachedUpdatesCursor();
  TBytes insert = NewRecord(2, "cached");
  cache->AppendRecord(insert.data(), true, true, false, false, false);
  // This stream carries the cached changes and not the whole table, so the insert of Nr 2 is the
  // one entry to apply.
  const TBytes stream = cache->SaveToStream(VersoStreamChangedRecords, false);
  // The starting values differ from the expected ones, so each must really be set by the handler.
  int asked = 0;
  std::uint16_t code = 0;
  std::uint8_t operation = 255;
  std::int32_t nr = 0;
  Remote->OnCacheError = [&](std::int32_t, const std::uint8_t* Record, const std::uint8_t*,
                             const std::exception& E, std::uint8_t Operation, bool,
                             std::uint8_t& Response) {
    ++asked;
    // The handler receives a plain std::exception. The cast shows that the server's error arrives
    // as an engine error with its code; another type leaves 0 and fails the check below.
    const auto* error = dynamic_cast<const EVersoEngineError*>(&E);
    code = error ? error->ErrorCode() : 0;
    operation = Operation;
    // The record comes as a bare pointer without a length, so the cursor's record size says how
    // many bytes belong to it.
    nr = NrOf(TBytes(Record, Record + Remote->RecordSize()));
    // Skip drops the cached insert and lets the load go on, so the server's own Nr 2 stays and the
    // table ends with Nr 1 and 2.
    Response = VersoCacheSkip;
  };
  Remote->LoadFromStream(stream, VersoStreamChangedRecords, false, true);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(code, VERSO_KEYVIOL);
  EXPECT_EQ(operation, VersoCacheInsert);
  EXPECT_EQ(nr, 2);
  EXPECT_EQ(RemoteNrs(), (std::vector<std::int32_t>{1, 2}));
  // With no handler to ask, the same stream ends in the key violation itself.
  Remote->OnCacheError = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] {
              Remote->LoadFromStream(stream, VersoStreamChangedRecords, false, true);
            }),
            VERSO_KEYVIOL);
}

// --- Record blocks ---------------------------------------------------------------------------------

TEST_F(TsRemoteCursorRequests, RecordBlocksWriteWhatLocalRecordBlocksWrite) {
  // Just the row with Nr 9 carries this BLOB; the others send an empty one, so both forms of the
  // parameter block are covered.
  const TBytes blob(700, 0x5A);
  TBytes local(Local->RecordSize());
  TBytes remote(Remote->RecordSize());
  TBytes localBookmark(static_cast<std::size_t>(Local->BookmarkSize()));
  // It starts empty, and the remote call has to give it its size. The comparison below fails
  // unless that is the full bookmark size.
  TBytes remoteBookmark;
  TBytes firstLocal, firstRemote, firstLocalBookmark, firstRemoteBookmark;
  // The local call reports through added and the remote one through its return value. The buffers
  // are compared after the violation as well, so the remote side must leave in them what the local
  // side leaves.
  for (std::int32_t nr : {1, 5, 9, 5}) {  // the second 5 is a key violation
    const TBytes params = BlockParams(nr, "b" + std::to_string(nr), nr == 9 ? blob : TBytes{});
    std::int32_t added = 0;
    Local->AddRecordBlock(added, params.data(), local.data(), localBookmark.data(), params.size());
    EXPECT_EQ(Remote->AddRecordBlock(params, remote.data(), remoteBookmark), added) << nr;
    EXPECT_EQ(local, remote) << nr;
    EXPECT_EQ(localBookmark, remoteBookmark) << nr;
    // The first row's record and bookmark are put aside for the updates below, since the later
    // passes overwrite the working buffers.
    if (nr == 1) {
      firstLocal = local;
      firstRemote = remote;
      firstLocalBookmark = localBookmark;
      firstRemoteBookmark = remoteBookmark;
    }
  }
  const TBytes change = BlockParams(1, "changed");
  // Both rounds start from the record as it was first added. In round 0 it matches the stored row
  // and one row is updated. That changes the row, so in round 1 the same copy no longer matches
  // and the count is 0.
  for (int round = 0; round < 2; ++round) {  // the second round's copy is stale
    std::int32_t updated = 0;
    // Fresh copies each round, because the update takes a writable buffer and round 1 needs the
    // old content again.
    TBytes localCopy = firstLocal;
    TBytes remoteCopy = firstRemote;
    Local->UpdateRecordBlock(updated, change.data(), localCopy.data(), firstLocalBookmark.data(),
                             change.size());
    EXPECT_EQ(Remote->UpdateRecordBlock(change, remoteCopy.data(), firstRemoteBookmark), updated);
    EXPECT_EQ(updated, round == 0 ? 1 : 0);
    EXPECT_EQ(localCopy, remoteCopy) << round;
  }
  EXPECT_EQ(RemoteNrs(), LocalNrs());
}

TEST_F(TsRemoteCursorRequests, ADeleteBlockReportsEachRecordAsTheLocalOneDoes) {
  for (std::int32_t nr = 1; nr <= 6; ++nr) AppendBoth(nr, "d");
  TBytes records;
  TBytes bookmarks;
  // Packs two rows back to back: record i starts at i times the record size and bookmark i at i
  // times the bookmark size. They are read from the local table and used for both, which works
  // because the two tables hold the same rows.
  for (std::int32_t number : {2, 5}) {
    Local->SetToRecordNumber(number);
    const TBytes bookmark = LocalBookmark();
    bookmarks.insert(bookmarks.end(), bookmark.begin(), bookmark.end());
    TBytes record(Local->RecordSize());
    Local->GetCurrentRecord(record.data(), false);
    records.insert(records.end(), record.begin(), record.end());
  }
  // Copied before either call, as the block delete writes its outcome for each record into the
  // buffers it is given. The comparison below checks those outcomes.
  TBytes localRecords = records;
  TBytes localBookmarks = bookmarks;
  std::int32_t localDeleted = 0;
  Local->DeleteRecordBlock(2, localDeleted, localRecords.data(), localBookmarks.data());
  EXPECT_EQ(Remote->DeleteRecordBlock(2, records.data(), bookmarks), localDeleted);
  EXPECT_EQ(records, localRecords);
  // Record numbers 2 and 5 are also Nr 2 and 5 here, since the keys run from 1 to 6 without gaps.
  EXPECT_EQ(RemoteNrs(), (std::vector<std::int32_t>{1, 3, 4, 6}));
  EXPECT_EQ(RemoteNrs(), LocalNrs());
  // Bookmarks that do not fit the block are refused before anything is sent.
  bookmarks.pop_back();
  // The bookmarks are now one byte short of two full ones.
  EXPECT_EQ(ErrorCodeOf([&] { Remote->DeleteRecordBlock(2, records.data(), bookmarks); }),
            VERSO_INTERNALLIMIT);
  // A negative count is refused in the same way, even though the empty bookmark list holds nothing
  // to measure.
  EXPECT_EQ(ErrorCodeOf([&] { Remote->DeleteRecordBlock(-1, records.data(), {}); }),
            VERSO_INTERNALLIMIT);
}

// --- Record block reads ---------------------------------------------------------------------------

namespace {

// Selects the cursor call for one step. ReadLocal and ReadRemote both switch on it, so a new value
// needs a case in each; otherwise its result stays as Sized made it.
enum class TBlockRead { First, Next, Prior, Last, Absolute, Bookmark };

// One row of a read script. Offset matters to the Absolute and Bookmark reads alone; the other
// cases ignore it.
struct TBlockStep {
  const char* Name;
  TBlockRead Read;
  std::int32_t Count;
  std::int32_t Offset;
};

// What one block read gave: its result, count, records and bookmarks.
struct TBlockResult {
  std::uint16_t Result = 0;
  // Goes in as the number of rows asked for and comes back as the number read.
  std::int32_t Count = 0;
  TBytes Records;
  TBytes Bookmarks;
  // Compares all four members, including the part of the buffers that a short read leaves
  // unfilled. Sized zeroes that part on both sides, so it is equal unless one cursor writes there.
  bool operator==(const TBlockResult&) const = default;
};

}  // namespace

// Runs the same scripted block read on either cursor and returns everything it gave as one value,
// so a test can compare the two sides in a single check.
class TsRemoteBlockReads : public TsRemoteCursorRequests {
protected:
  // Bookmark is used by the Bookmark step alone, so other steps may pass an empty one. The buffers
  // belong to the returned result and are sized for the full count before the call, because the
  // cursor writes through bare pointers.
  TBlockResult ReadLocal(const TBlockStep& Step, const TBytes& Bookmark) {
    TBlockResult r = Sized(Step.Count, Local->RecordSize(), Local->BookmarkSize());
    std::uint8_t* records = r.Records.data();
    std::uint8_t* bookmarks = r.Bookmarks.data();
    switch (Step.Read) {
      case TBlockRead::First: r.Result = Local->ReadFirstRecordBlock(r.Count, records, bookmarks); break;
      case TBlockRead::Next: r.Result = Local->ReadNextRecordBlock(r.Count, records, bookmarks); break;
      case TBlockRead::Prior: r.Result = Local->ReadPriorRecordBlock(r.Count, records, bookmarks); break;
      case TBlockRead::Last: r.Result = Local->ReadLastRecordBlock(r.Count, records, bookmarks); break;
      case TBlockRead::Absolute:
        r.Result = Local->ReadAbsoluteRecordBlock(Step.Offset, r.Count, records, bookmarks);
        break;
      case TBlockRead::Bookmark:
        r.Result = Local->ReadBookmarkRecordBlock(Step.Offset, Bookmark.data(), false, r.Count,
                                                  records, bookmarks);
    }
    return r;
  }

  // Mirrors ReadLocal call for call. The bookmark goes in as a whole vector here, so its length is
  // known to the remote cursor, while the local one takes a bare pointer.
  TBlockResult ReadRemote(const TBlockStep& Step, const TBytes& Bookmark) {
    TBlockResult r = Sized(Step.Count, Remote->RecordSize(), Remote->BookmarkSize());
    std::uint8_t* records = r.Records.data();
    std::uint8_t* bookmarks = r.Bookmarks.data();
    switch (Step.Read) {
      case TBlockRead::First: r.Result = Remote->ReadFirstRecordBlock(r.Count, records, bookmarks); break;
      case TBlockRead::Next: r.Result = Remote->ReadNextRecordBlock(r.Count, records, bookmarks); break;
      case TBlockRead::Prior: r.Result = Remote->ReadPriorRecordBlock(r.Count, records, bookmarks); break;
      case TBlockRead::Last: r.Result = Remote->ReadLastRecordBlock(r.Count, records, bookmarks); break;
      case TBlockRead::Absolute:
        r.Result = Remote->ReadAbsoluteRecordBlock(Step.Offset, r.Count, records, bookmarks);
        break;
      case TBlockRead::Bookmark:
        r.Result = Remote->ReadBookmarkRecordBlock(Step.Offset, Bookmark, false, r.Count, records,
                                                   bookmarks);
    }
    return r;
  }

  // Allocates zeroed room for Count rows; a count of 0 gives two empty buffers. Count must not be
  // negative, as the conversion to size_t would turn -1 into a huge size, so the test for a
  // negative count does not come through here.
  static TBlockResult Sized(std::int32_t Count, std::size_t RecordSize, std::int32_t BookmarkSize) {
    TBlockResult r;
    r.Count = Count;
    r.Records.resize(static_cast<std::size_t>(Count) * RecordSize);
    r.Bookmarks.resize(static_cast<std::size_t>(Count) * static_cast<std::size_t>(BookmarkSize));
    return r;
  }
};

TEST_F(TsRemoteBlockReads, BlocksReadWhatLocalBlocksRead) {
  for (std::int32_t nr = 1; nr <= 10; ++nr) AppendBoth(nr, "k" + std::to_string(nr));
  // The order matters, because each read starts where the one before left the cursor. Two reads of
  // four use up eight of the ten rows, so the third asks for five with two left. The last step
  // asks for no rows at all.
  const TBlockStep steps[] = {
      {"first", TBlockRead::First, 4, 0},      {"next", TBlockRead::Next, 4, 0},
      {"past the end", TBlockRead::Next, 5, 0}, {"prior", TBlockRead::Prior, 3, 0},
      {"last", TBlockRead::Last, 4, 0},         {"absolute", TBlockRead::Absolute, 3, 5},
      {"bookmark", TBlockRead::Bookmark, 3, 1}, {"nothing", TBlockRead::First, 0, 0},
  };
  // Empty until the first step has read something, so a Bookmark step must not come first in the
  // list.
  TBytes bookmark;
  for (const TBlockStep& step : steps) {
    const TBlockResult local = ReadLocal(step, bookmark);
    EXPECT_EQ(ReadRemote(step, bookmark), local) << step.Name;
    ExpectSamePlace(step.Name);
    // Keeps the first row's bookmark of the latest block that read anything, so the bookmark step
    // starts from the absolute block. A block without rows has no bookmark to cut out and is
    // passed over.
    if (local.Count > 0)
      bookmark.assign(local.Bookmarks.begin(),
                      local.Bookmarks.begin() + Local->BookmarkSize());
  }
}

TEST_F(TsRemoteBlockReads, ARefreshShowsChangesAndDeletionsAsLocally) {
  for (std::int32_t nr = 1; nr <= 5; ++nr) AppendBoth(nr, "v");
  // Reads four of the five rows, and the blocks are then held while rows change underneath them.
  const TBlockStep first = {"first", TBlockRead::First, 4, 0};
  TBlockResult local = ReadLocal(first, {});
  TBlockResult remote = ReadRemote(first, {});
  ASSERT_EQ(local, remote);
  // Both deletions fall within the block already read, so its copies of those rows are out of
  // date.
  for (std::int32_t number : {2, 3}) {
    Local->SetToRecordNumber(number);
    Remote->SetToRecordNumber(number);
    TBytes l(Local->RecordSize());
    TBytes r(Remote->RecordSize());
    Local->GetCurrentRecord(l.data(), false);
    Remote->GetCurrentRecord(r.data(), false);
    Local->DeleteRecord(l.data(), true);
    Remote->DeleteRecord(r.data());
  }
  // The refresh gets bare pointers and a count of 4, which must match the size the buffers were
  // given by the first read. The rows are found again through the block's bookmarks, and the
  // comparison covers whatever is stored for the deleted ones.
  Local->RefreshRecordBlock(4, local.Records.data(), local.Bookmarks.data());
  Remote->RefreshRecordBlock(4, remote.Records.data(), remote.Bookmarks.data());
  EXPECT_EQ(local, remote);
}

TEST_F(TsRemoteBlockReads, ABlockReadWhoseReplyIsLostIsReadAgainFromTheSamePlace) {
  for (std::int32_t nr = 1; nr <= 8; ++nr) AppendBoth(nr, "l");
  const TBlockStep first = {"first", TBlockRead::First, 3, 0};
  const TBlockStep next = {"next", TBlockRead::Next, 3, 0};
  // Puts both cursors at the same place, after the third row, before the fault.
  ASSERT_EQ(ReadLocal(first, {}), ReadRemote(first, {}));
  // The server carries out the read and then drops the connection, so its cursor has already moved
  // on when the reply is lost. A plain repeat would skip rows 4 to 6; the result must still equal
  // the local block.
  Server.InjectFault(REQUEST_READNEXTRECORDBLOCK, TFault::ApplyThenClose);
  EXPECT_EQ(ReadRemote(next, {}), ReadLocal(next, {}));
  // Two requests are the lost one and its repeat, which shows that the fault did strike.
  EXPECT_EQ(Server.RequestCount(REQUEST_READNEXTRECORDBLOCK), 2u);
}

TEST_F(TsRemoteBlockReads, ABlockReplyClaimingMoreRecordsThanAskedRaises) {
  AppendBoth(1, "m");
  // The handler replaces the server's own answer with a result, a count, and the bytes of one
  // record and one bookmark. The client's buffers have room for one row, so the count of 3 has to
  // be refused before it is used for copying.
  Server.SetHandler(REQUEST_READFIRSTRECORDBLOCK,
                    [this](const fakeserver::TRequest&, fakeserver::TReply& A) {
                      A.Word(0);
                      A.Int32(3);  // one was asked for
                      A.Bytes(TBytes(Remote->RecordSize(), 0));
                      A.Bytes(TBytes(static_cast<std::size_t>(Remote->BookmarkSize()), 0));
                    });
  std::int32_t count = 1;
  TBytes records(Remote->RecordSize());
  TBytes bookmarks(static_cast<std::size_t>(Remote->BookmarkSize()));
  EXPECT_EQ(ErrorCodeOf([&] {
              Remote->ReadFirstRecordBlock(count, records.data(), bookmarks.data());
            }),
            VERSO_UNCOMPRESS);
  // Count is both input and output, so it is set anew. The forged handler is still in place, but
  // the different code shows that the negative count itself is what gets refused.
  count = -1;
  EXPECT_EQ(ErrorCodeOf([&] {
              Remote->ReadFirstRecordBlock(count, records.data(), bookmarks.data());
            }),
            VERSO_INTERNALLIMIT);
}

// --- Filters as packed trees ----------------------------------------------------------------------

TEST_F(TsRemoteCursorRequests, AFilterTextIsCheckedBeforeAnythingTravels) {
  // One text breaks off after the operator, one names a field the table lacks, and one is a sum
  // where a condition is needed. All three end in the same code.
  for (const char* text : {"Nr >", "Missing = 1", "Nr + 1"}) {
    EXPECT_EQ(ErrorCodeOf([&] { Remote->AddFilter(text, false, false); }), 10051) << text;
  }
  // The text is parsed and verified by the client against the fields it knows, and an expression
  // that fails there causes no request.
  EXPECT_EQ(Server.RequestCount(REQUEST_ADDEXPRFILTER), 0u);
}

TEST_F(TsRemoteCursorRequests, AnOlderServerGetsAndFiltersByItsOwnTokenNumbers) {
  for (std::int32_t nr = 1; nr <= 10; ++nr) AppendBoth(nr, nr % 2 ? "odd" : "even");
  // The version is changed before the link is closed, since the client learns it when it connects
  // and logs in again. The assertion after that makes sure the rest really runs against the older
  // number.
  Server.Version = 40500;
  Link->Disconnect();
  ConnectAndLogin();
  ASSERT_EQ(Link->RemoteEngineVersion(), 40500);
  // The odd names belong to Nr 1, 3, 5, 7 and 9, and Nr > 4 leaves 5, 7 and 9. A tree packed with
  // the wrong token numbers would be refused or would select other rows.
  const std::int32_t handle = Remote->AddFilter("Name = 'odd' AND Nr > 4", false, false);
  Remote->ActivateFilter(handle);
  EXPECT_EQ(RemoteNrs(), (std::vector<std::int32_t>{5, 7, 9}));
}

// The filters' combined level comes from the levels the server sent and
// matches the local cursor's after each added filter; no request is made.
TEST_F(TsRemoteCursorRequests, TheFiltersLevelIsWorkedOutWithoutARequest) {
  // The two conditions on Nr keep the combined level full, and the one on Name brings it down to
  // partial. The filters stay in place between steps, so each expected value covers all those
  // added so far.
  const struct {
    const char* Expression;
    TVersoOptimizeLevel Combined;
  } steps[] = {{"Nr > 4", olFull}, {"Nr < 9", olFull}, {"Name = 'odd'", olPartial}};
  // Without any filter there is nothing to optimize, so the level starts at none.
  EXPECT_EQ(Remote->GetFilterOptimizeLevel(), olNone);
  for (const auto& step : steps) {
    std::int32_t handle = 0;
    Local->AddFilter(step.Expression, nullptr, true, nullptr, false, true, false, false, handle);
    Remote->AddFilter(step.Expression, false, true);
    EXPECT_EQ(Remote->GetFilterOptimizeLevel(), Local->GetFilterOptimizeLevel()) << step.Expression;
    EXPECT_EQ(Remote->GetFilterOptimizeLevel(), step.Combined) << step.Expression;
  }
  // Shows that the levels compared above did not come from asking the server each time.
  EXPECT_EQ(Server.RequestCount(REQUEST_GETFILTEROPTIMIZELEVEL), 0u);
}

TEST_F(TsRemoteCursorRequests, TheServerRefusesADamagedTree) {
  const struct {
    const char* Name;
    TBytes Tree;
  } cases[] = {{"cut", {1, 0, 0, 0, 2}}, {"forged count", {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}}};
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorCodeOf([&] {
                // The request is packed by hand because AddFilter builds its tree from checked
                // text and would not send one like these. The order is cursor ID, tree length,
                // tree bytes, then three flags.
                TVersoRemoteRequest request(*Link, REQUEST_ADDEXPRFILTER);
                request->PackInt32(Remote->RemoteID());
                // The length sent is the true one, so what the server has to notice is the damage
                // inside the tree.
                request->PackInt32(static_cast<std::int32_t>(c.Tree.size()));
                request->Pack(c.Tree.data(), static_cast<std::int32_t>(c.Tree.size()));
                for (int flag = 0; flag < 3; ++flag) request->PackBool(false);
                request.Exchange();
              }),
              VERSO_UNCOMPRESS)
        << c.Name;
  }
}

TEST_F(TsRemoteCursorRequests, AnOpenReplyThatPromisesMoreFieldsThanItHoldsRaises) {
  // The items follow the order in which the client reads an open reply. If that layout changes,
  // this handler must change too, or the field count will be read from another place.
  Server.SetHandler(REQUEST_OPENCURSOR, [](const fakeserver::TRequest&, fakeserver::TReply& A) {
    A.Word(40);
    A.Word(3);
    for (int count = 0; count < 4; ++count) A.Int32(0);
    A.Bytes(TBytes(4, 0));
    A.Bool(true);
    A.Bool(false);
    A.Byte(0);
    A.Int32(0);
    A.Word(60000);  // fields, of which none follow
  });
  // A new cursor is needed because Remote was opened during set-up, before the handler was in
  // place.
  TVersoRemoteCursor other(*Link, RemoteDb->RemoteID);
  other.TableName = "Notes";
  EXPECT_EQ(ErrorCodeOf([&] { other.OpenCursor(); }), VERSO_UNCOMPRESS);
  // A failed open must leave the cursor closed, with no half-read field list behind it.
  EXPECT_FALSE(other.IsOpen());
}

// --- Result sets ----------------------------------------------------------------------------------

class TsRemoteResultSet : public TsRemoteCursorRequests {
protected:
  // Plays the part of a server that has run a query: it opens a cursor on the server's table, maps
  // two stored fields and one computed field onto it, and hands it to the backend. The execute
  // handler then describes that cursor to the client as a result set.
  void SetUp() override {
    TsRemoteCursorRequests::SetUp();
    for (std::int32_t nr = 1; nr <= 4; ++nr) AppendBoth(nr, "r" + std::to_string(nr));
    auto cursor = std::make_unique<TVersoCursor>(
        Backend->Session().OpenDatabase("Main", ServerFolder.Path(), false));
    cursor->SetTableName("Notes");
    cursor->OpenCursor();
    // The tree has to exist before the field mapping below, which refers to it.
    Twice = TwiceTheNr(*cursor);
    std::vector<TVersoFieldDefinition> fields = {*cursor->FieldDefinition(NrField),
                                                 *cursor->FieldDefinition(NameField)};
    TVersoFieldDefinition twice;
    twice.FieldNum = 3;
    twice.FieldName = "Twice";
    twice.DataType = vdtInteger;
    twice.DataSize = 4;
    twice.ExpressionField = true;
    twice.ExpressionTokens = Twice;
    fields.push_back(twice);
    cursor->SetFieldMapping(3, fields.data());
    // The plain pointer is taken before the move. Moving a unique_ptr does not move the cursor
    // itself, so the pointer stays valid until the backend frees the cursor.
    ServerCursor = cursor.get();
    ServerID = Backend->AdoptCursor(std::move(cursor));
    // The reply is built afresh at each execute, so damage done to one reply does not carry over
    // to the next.
    Server.SetHandler(REQUEST_EXECUTESTMT, [this](const fakeserver::TRequest&,
                                                  fakeserver::TReply& A) {
      fakeserver::ResultSetInfo(*ServerCursor, ServerID, A, Server.Version);
      if (Damage) Damage(A);
    });
  }

  // The server's cursor goes before the tree it computes with.
  void TearDown() override {
    // The free is sent by hand because a test may leave the cursor with the backend, as the
    // damaged replies do. Exchange completes before FreeExpression runs, which keeps the order of
    // release.
    TVersoRemoteRequest request(*Link, REQUEST_FREECURSOR);
    request->PackInt32(ServerID);
    request.Exchange();
    FreeExpression(Twice);
    TsRemoteCursorRequests::TearDown();
  }

  // Parses the expression and then verifies it, which ties the field name to the cursor's
  // definition. The caller owns the returned tree and must release it with FreeExpression.
  static TVersoExprToken* TwiceTheNr(TVersoCursor& Cursor) {
    TVersoExprParser parser;
    parser.SetExpression("Nr * 2", 1, 1);
    // Loads the first token; the parse call starts from the token already read.
    parser.NextToken();
    TVersoExprToken* tree = parser.ParseExpression1(pmAllowExtPredicates);
    TVersoExprVerifier verifier;
    // Resolves the one field name the expression uses and gives the token its number, type and
    // size. Any other name is answered with false, which marks it as unknown.
    verifier.OnVerifyField = [&Cursor](TVersoExprToken& Token) {
      const TVersoFieldDefinition& field = *Cursor.FieldDefinition(NrField);
      if (Token.FieldName() != field.FieldName) return false;
      Token.SetFieldNumber(NrField);
      Token.SetDataType(field.DataType);
      Token.SetDataSize(field.DataSize);
      return true;
    };
    verifier.VerifyExpression(tree, false, true, false);
    return tree;
  }

  // The request carries no statement, as the handler ignores its content. FromResultSet reads the
  // reply that the exchange left on the link, so no other request may come between the two.
  std::unique_ptr<TVersoRemoteCursor> Execute() {
    TVersoRemoteRequest request(*Link, REQUEST_EXECUTESTMT);
    request.Exchange();
    return TVersoRemoteCursor::FromResultSet(*Link);
  }

  // Owned by the fixture and released in TearDown.
  TVersoExprToken* Twice = nullptr;
  // Not owned: the backend holds the cursor.
  TVersoCursor* ServerCursor = nullptr;
  std::int32_t ServerID = 0;
  // Applied to the finished reply before it is sent. Left empty, the reply goes out as built.
  std::function<void(fakeserver::TReply&)> Damage;
};

TEST_F(TsRemoteResultSet, ACursorOnAResultSetReadsItsExpressionFields) {
  auto results = Execute();
  EXPECT_EQ(results->RemoteID(), ServerID);
  EXPECT_EQ(results->TableName, "Notes");
  // An assertion and not an expectation, since the third field is accessed by index right after
  // it.
  ASSERT_EQ(results->FieldCount(), 3);
  EXPECT_EQ(results->RecordSize(), ServerCursor->RecordSize());
  const TVersoFieldDefinition& twice = results->ResultFields()[2];
  ASSERT_TRUE(twice.ExpressionField);
  // The client's tree is a separate object rebuilt from the reply, so the packed bytes are
  // compared and not the pointers.
  EXPECT_EQ(PackExpression(twice.ExpressionTokens), PackExpression(Twice));
  results->SetToBegin();
  TBytes record(results->RecordSize());
  std::vector<std::int32_t> values;
  // The loop ends at the first non-zero result. The value starts one byte after the field's
  // offset, hence the + 1. Rows 1 to 4 give 2, 4, 6 and 8.
  while (results->GetNextRecord(record.data()) == 0)
    values.push_back(GetInt32LE(record.data() + twice.Offset + 1));
  EXPECT_EQ(values, (std::vector<std::int32_t>{2, 4, 6, 8}));
  // Counts from here, so frees sent earlier do not matter. Destroying the client's cursor must
  // send exactly one.
  const std::size_t frees = Server.RequestCount(REQUEST_FREECURSOR);
  results.reset();
  EXPECT_EQ(Server.RequestCount(REQUEST_FREECURSOR), frees + 1);
}

TEST_F(TsRemoteResultSet, ADamagedResultSetRaisesAndLeavesNothingToFree) {
  // The indexes are positions in the reply as ResultSetInfo builds it. An item added there shifts
  // them, and each damage would then hit something else.
  const std::function<void(fakeserver::TReply&)> damages[] = {
      [](fakeserver::TReply& A) { A.Items[6] = TBytes(2, 0xFF); },  // fields beyond the reply
      [](fakeserver::TReply& A) { A.Items[7].resize(100); },        // a definition cut short
      [](fakeserver::TReply& A) { A.Items[14].resize(A.Items[14].size() - 3); },  // a cut tree
      [](fakeserver::TReply& A) { PutInt32LE(A.Items[13].data(), 99); },  // a tree of another size
  };
  const std::size_t frees = Server.RequestCount(REQUEST_FREECURSOR);
  for (const auto& damage : damages) {
    // Each pass replaces the damage of the one before, so every reply has a single fault.
    Damage = damage;
    EXPECT_EQ(ErrorCodeOf([&] { Execute(); }), VERSO_UNCOMPRESS);
  }
  // A cursor that could not be built from its reply must not send a free for an ID it did not
  // fully take over. The server's cursor is still there and is freed in TearDown.
  EXPECT_EQ(Server.RequestCount(REQUEST_FREECURSOR), frees);
}

// --- Lost replies ----------------------------------------------------------------------------------

TEST(RemoteRepeats, ReadsMovesAndFlushesAreRepeatedChangesLocksAndBulkWritesAreNot) {
  // Running one of these twice leaves the same end state as running it once. The predicate looks
  // at the request code alone; the current-record read is listed here, yet with a lock it is not
  // repeated, as a later test shows.
  const std::uint16_t repeated[] = {REQUEST_SETTORECNO,    REQUEST_SETTOCURSOR,
                                    REQUEST_CLONECURRECORD, REQUEST_FLUSHBUFFERS,
                                    REQUEST_FLUSHOSBUFFERS, REQUEST_SETTOBOOKMARK,
                                    REQUEST_TABLESIZE,      REQUEST_SAVETOSTREAM,
                                    REQUEST_READFIRSTRECORDBLOCK, REQUEST_READNEXTRECORDBLOCK,
                                    REQUEST_READPRIORRECORDBLOCK, REQUEST_READLASTRECORDBLOCK,
                                    REQUEST_READABSOLUTERECORDBLOCK,
                                    REQUEST_READBOOKMARKRECORDBLOCK, REQUEST_REFRESHRECORDBLOCK,
                                    REQUEST_GETCURRECORD,   REQUEST_FREEALLBLOBS};
  // A second run of these could act twice or fail on the effect of the first. Adding a block
  // again, for example, would meet the row it had just stored. The caller is told of the lost
  // reply instead.
  const std::uint16_t reported[] = {
      REQUEST_CREATESTMT,       REQUEST_PREPARESTMT,       REQUEST_EXECUTESTMT,
      REQUEST_FREESTMT,         REQUEST_SAVERESULT,        REQUEST_FREEBLOB,
      REQUEST_LOCKTABLE,        REQUEST_UNLOCKTABLE,       REQUEST_UNLOCKRECORD,
      REQUEST_LOCKSEMAPHORE,    REQUEST_UNLOCKSEMAPHORE,   REQUEST_IMPORTTABLE,
      REQUEST_EXPORTTABLE,      REQUEST_LOADFROMSTREAM,    REQUEST_ADDPRIMARYINDEX,
      REQUEST_ADDSECONDARYINDEX, REQUEST_DELETEINDEX,      REQUEST_DELETEALLINDEXES,
      REQUEST_ADDRECORDBLOCK,   REQUEST_UPDATERECORDBLOCK, REQUEST_DELETERECORDBLOCK};
  for (std::uint16_t code : repeated) EXPECT_TRUE(IsRepeatableRequest(code)) << code;
  for (std::uint16_t code : reported) EXPECT_FALSE(IsRepeatableRequest(code)) << code;
}

TEST_F(TsRemoteCursorRequests, AMoveWhoseReplyIsLostIsMadeAgain) {
  for (std::int32_t nr = 1; nr <= 5; ++nr) AppendBoth(nr, "r");
  // The move is carried out on the server before the connection closes. Moving to record 3 again
  // ends at the same record, so the caller just sees true, and the count of 2 shows the repeat.
  Server.InjectFault(REQUEST_SETTORECNO, TFault::ApplyThenClose);
  EXPECT_TRUE(Remote->SetToRecordNumber(3));
  Local->SetToRecordNumber(3);
  ExpectSamePlace("after the reconnect");
  EXPECT_EQ(Server.RequestCount(REQUEST_SETTORECNO), 2u);
}

// The current-record read is repeated as a read, but not when it also
// locks the record: the lock taken by the lost run would refuse the repeat.
TEST_F(TsRemoteCursorRequests, ALostLockingReadIsReportedAPlainOneIsMadeAgain) {
  for (std::int32_t nr = 1; nr <= 3; ++nr) AppendBoth(nr, "l");
  // The cursor is put on record 2 and read once without trouble, so the failures below can come
  // from the injected fault alone.
  ASSERT_TRUE(Remote->SetToRecordNumber(2));
  TBytes record(Remote->RecordSize());
  ASSERT_EQ(Remote->GetCurrentRecord(record.data(), false), 0);
  const std::size_t before = Server.RequestCount(REQUEST_GETCURRECORD);
  Server.InjectFault(REQUEST_GETCURRECORD, TFault::ApplyThenClose);
  EXPECT_EQ(ErrorCodeOf([&] { Remote->GetCurrentRecord(record.data(), true); }),
            VERSO_REMOTECOMMLOST);
  EXPECT_EQ(Server.RequestCount(REQUEST_GETCURRECORD), before + 1);
  Server.InjectFault(REQUEST_GETCURRECORD, TFault::ApplyThenClose);
  EXPECT_EQ(Remote->GetCurrentRecord(record.data(), false), 0);
  // One more than before for the locking read, then two for the plain one: its lost run and the
  // repeat. The fault is injected a second time because the first was used up.
  EXPECT_EQ(Server.RequestCount(REQUEST_GETCURRECORD), before + 3);
  EXPECT_EQ(NrOf(record), 2);
}

// Freeing all BLOB buffers: forced, every open buffer goes and its handle
// in the record is refused afterwards; unforced, the buffer the caller
// opened stays. Each time the server's cursor ends as the local one does.
TEST_F(TsRemoteCursorRequests, FreeingAllBlobsLeavesWhatTheLocalCursorLeaves) {
  AppendBoth(1, "b");
  const TBytes value(40, 'v');
  // Each pass reads the record anew, because the BLOB's handle lives in the record buffer and the
  // forced pass leaves a handle that no longer works.
  for (bool force : {true, false}) {
    ASSERT_TRUE(Local->SetToRecordNumber(1));
    ASSERT_TRUE(Remote->SetToRecordNumber(1));
    TBytes local(Local->RecordSize());
    TBytes remote(Remote->RecordSize());
    Local->GetCurrentRecord(local.data(), false);
    Remote->GetCurrentRecord(remote.data(), false);
    Local->OpenBlob(TextField, local.data(), BlobOpenReadWrite);
    Remote->OpenBlob(TextField, remote.data(), BlobOpenReadWrite);
    Local->PutBlob(TextField, local.data(), false, static_cast<std::int32_t>(value.size()),
                   value.data(), 0);
    Remote->PutBlob(TextField, remote.data(), 0, value);
    Local->FreeAllBlobs(force);
    Remote->FreeAllBlobs(force);
    // A refused size query leaves -1 in place, so the sizes are equal on both sides in that case
    // too.
    std::int32_t localSize = -1;
    std::int32_t remoteSize = -1;
    const auto localCode =
        ErrorCodeOf([&] { localSize = Local->GetBlobSize(TextField, local.data(), false); });
    const auto remoteCode =
        ErrorCodeOf([&] { remoteSize = Remote->GetBlobSize(TextField, remote.data()); });
    EXPECT_EQ(localCode, remoteCode) << "forced " << force;
    EXPECT_EQ(localSize, remoteSize) << "forced " << force;
    // Ties the outcome to the flag: the query must fail after the forced free and succeed after
    // the unforced one. Agreement between the two sides alone would not show that.
    EXPECT_EQ(localCode != 0, force);
  }
}

TEST_F(TsRemoteCursorRequests, FreeingAllBlobsIsMadeAgainWhenItsReplyIsLost) {
  // Freeing everything twice leaves nothing more to free, so the lost reply is hidden from the
  // caller: no error, two requests and one reconnect.
  Server.InjectFault(REQUEST_FREEALLBLOBS, TFault::ApplyThenClose);
  Remote->FreeAllBlobs(true);
  EXPECT_EQ(Server.RequestCount(REQUEST_FREEALLBLOBS), 2u);
  EXPECT_EQ(Server.RequestCount(REQUEST_RECONNECT), 1u);
}

TEST_F(TsRemoteCursorRequests, ALostBlockAddLeavesOneRowAndALostLockIsReported) {
  const TBytes params = BlockParams(4, "once");
  TBytes record(Remote->RecordSize());
  TBytes bookmark;
  Server.InjectFault(REQUEST_ADDRECORDBLOCK, TFault::ApplyThenClose);
  // The block add is not repeated, so the caller learns that the reply was lost and not whether
  // the row was stored.
  EXPECT_EQ(ErrorCodeOf([&] { Remote->AddRecordBlock(params, record.data(), bookmark); }),
            VERSO_REMOTECOMMLOST);
  EXPECT_EQ(Server.RequestCount(REQUEST_ADDRECORDBLOCK), 1u);
  // The row is there once: the lost run did store it, and no second run followed.
  EXPECT_EQ(RemoteNrs(), (std::vector<std::int32_t>{4}));
  Server.InjectFault(REQUEST_LOCKSEMAPHORE, TFault::ApplyThenClose);
  // A lock is treated alike: one request, and the caller is left to find out whether the semaphore
  // is held.
  EXPECT_EQ(ErrorCodeOf([&] { Remote->LockSemaphore(8); }), VERSO_REMOTECOMMLOST);
  EXPECT_EQ(Server.RequestCount(REQUEST_LOCKSEMAPHORE), 1u);
}

TEST_F(TsRemoteCursorRequests, ABlockReplyOfTheWrongSizeRaises) {
  for (std::int32_t nr = 1; nr <= 3; ++nr) AppendBoth(nr, "w");
  TBytes record(Remote->RecordSize());
  TBytes bookmark;
  // The reply reports one row added but brings three bytes where a full record belongs. The length
  // must be checked before the bytes reach the caller's buffer.
  Server.SetHandler(REQUEST_ADDRECORDBLOCK, [](const fakeserver::TRequest&, fakeserver::TReply& A) {
    A.Int32(1);
    A.Bytes(TBytes(3, 0));  // a record cut short
  });
  EXPECT_EQ(ErrorCodeOf([&] { Remote->AddRecordBlock(BlockParams(8, "x"), record.data(), bookmark); }),
            VERSO_UNCOMPRESS);
  // Here the record and the bookmark have the right size and just the deleted count is impossible:
  // 5 for a block of one.
  Server.SetHandler(REQUEST_DELETERECORDBLOCK,
                    [&](const fakeserver::TRequest&, fakeserver::TReply& A) {
                      A.Int32(5);  // more deleted than sent
                      A.Bytes(TBytes(record.size(), 0));
                      for (int count = 0; count < 4; ++count) A.Int32(1);
                      A.Bytes(Remote->Info().Bookmark);
                      A.Bool(false);
                      A.Bool(false);
                    });
  // Sized for exactly one row, so the client's own check of the arguments passes and the request
  // goes out to meet the forged reply.
  TBytes bookmarks(static_cast<std::size_t>(Remote->BookmarkSize()));
  EXPECT_EQ(ErrorCodeOf([&] { Remote->DeleteRecordBlock(1, record.data(), bookmarks); }),
            VERSO_UNCOMPRESS);
}

}  // namespace remote_cursor_requests_test
