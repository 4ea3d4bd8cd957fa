// A remote cursor against the fake server, driven alike with a local
// cursor on a copy of the table: the same random appends, changes,
// deletes, searches, ranges, filters, moves by number and bookmark, record
// blocks and BLOB reads and writes must give the same rows, results and
// errors on both sides. Then the lost replies:
// an append whose reply is lost leaves exactly one row or none, and a read
// repeated after a reconnect reads the same record again.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Filter.h"
#include "tablestore/format/FileFormats.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/RemoteTableFixture.h"

namespace remote_cursor_test {

using fakeserver::TFault;
using TBytes = std::vector<std::uint8_t>;

namespace {

// Enough steps to leave the more than 20 rows that the random test checks for at its end; a much
// smaller count could fail that check although both sides agree.
constexpr int Steps = 300;

// Gives 0 to 2999 bytes, so empty values occur too. The length and each byte are drawn from the
// caller's generator, so a change here shifts every later choice of the random test.
TBytes BlobValue(std::mt19937& Random) {
  TBytes value(Random() % 3000);
  for (auto& byte : value) byte = static_cast<std::uint8_t>(Random());
  return value;
}

}  // namespace

// Helpers that do one operation on Local and on Remote and compare what comes back. Those that
// work on an existing row search for it first with FindBoth and return without a failure when
// neither side has it, so a random number that misses is a valid step.
class TsRemoteCursor : public TsRemoteTable {
protected:
  void SetUp() override {
    TsRemoteTable::SetUp();
    OpenBoth();
  }

  // Both sides' errors of a step, which must agree.
  void Same(const std::function<void()>& LocalStep, const std::function<void()>& RemoteStep,
            const char* What) {
    // Both steps run even when the first one fails, because an error is a result to compare here:
    // a duplicate number has to be refused with the same code on both sides.
    const std::uint16_t local = ErrorCodeOf(LocalStep);
    const std::uint16_t remote = ErrorCodeOf(RemoteStep);
    // A fatal check only leaves this helper, not its caller. The random test therefore asks
    // HasFatalFailure before each step.
    ASSERT_EQ(local, remote) << What;
  }

  // Starts from one end and reads until the first nonzero result, so the cursor is left past the
  // last row read and a caller that needs a position must search again.
  std::vector<TBytes> ScanLocal(bool Forward) {
    std::vector<TBytes> rows;
    Forward ? Local->SetToBegin() : Local->SetToEnd();
    TBytes record(Local->RecordSize());
    while ((Forward ? Local->GetNextRecord(record.data()) : Local->GetPriorRecord(record.data())) ==
           0)
      rows.push_back(record);
    return rows;
  }

  // The same walk through the link. Buffer size and position come from the remote cursor alone, so
  // nothing of the local side can hide a difference.
  std::vector<TBytes> ScanRemote(bool Forward) {
    std::vector<TBytes> rows;
    Forward ? Remote->SetToBegin() : Remote->SetToEnd();
    TBytes record(Remote->RecordSize());
    while ((Forward ? Remote->GetNextRecord(record.data())
                    : Remote->GetPriorRecord(record.data())) == 0)
      rows.push_back(record);
    return rows;
  }

  // Rows are compared byte for byte and in order, forwards and then backwards, since the two
  // directions are separate reads and one may go wrong alone.
  void ExpectSameRows(const char* What) {
    const auto local = ScanLocal(true);
    ASSERT_EQ(local, ScanRemote(true)) << What;
    ASSERT_EQ(ScanLocal(false), ScanRemote(false)) << What;
    // The count is held against the rows just scanned, so under a range or filter it must cover
    // only the rows in effect, not the whole table.
    ASSERT_EQ(static_cast<std::int32_t>(local.size()), Remote->RecordCount()) << What;
  }

  // Each side works on its own copy of the record, because the BLOB calls and the append may write
  // into the buffer. A null Blob leaves the text field alone; otherwise the BLOB is opened and
  // written before the append, which takes the record that refers to it.
  void Append(std::int32_t Nr, const std::string& Name, const TBytes* Blob) {
    TBytes local = NewRecord(Nr, Name);
    TBytes remote = local;
    Same([&] {
           if (Blob) {
             Local->OpenBlob(TextField, local.data(), BlobOpenReadWrite);
             Local->PutBlob(TextField, local.data(), false, static_cast<std::int32_t>(Blob->size()),
                            Blob->data(), 0);
           }
           Local->AppendRecord(local.data(), true, true, false, false, false);
         },
         [&] {
           if (Blob) {
             Remote->OpenBlob(TextField, remote.data(), BlobOpenReadWrite);
             Remote->PutBlob(TextField, remote.data(), 0, *Blob);
           }
           Remote->AppendRecord(remote.data());
         },
         "append");
    // Checked after a refused append as well, so what the calls leave in the caller's buffer has
    // to agree in both outcomes.
    EXPECT_EQ(local, remote);
  }

  // True only when both sides hit, and then both cursors stand on the record, which the callers
  // rely on for the current record, the bookmark or the BLOB that they use next.
  bool FindBoth(std::int32_t Nr, bool Soft, TBytes& LocalRecord, TBytes& RemoteRecord) {
    // The name stays empty because the search is told to use one key field, the number.
    const TBytes key = NewRecord(Nr, "");
    // Both buffers start as zeros; otherwise a soft search that lands nowhere could compare
    // leftovers of earlier calls.
    LocalRecord.assign(Local->RecordSize(), 0);
    RemoteRecord.assign(Remote->RecordSize(), 0);
    const bool local = Local->Find(false, key.data(), 1, Soft, 0, LocalRecord.data());
    const bool remote = Remote->Find(key.data(), 1, Soft, 0, RemoteRecord.data());
    // A non-fatal check, since the fatal kind cannot be used in a function that returns a value.
    EXPECT_EQ(local, remote) << "find " << Nr;
    // What a missed exact search leaves in the buffer is not the search's
    // answer; a hit or a soft search's landing record is.
    if (local || Soft) { EXPECT_EQ(LocalRecord, RemoteRecord) << "find " << Nr; }
    return local && remote;
  }

  // Only the characters of the new name are written, one byte past the field's offset, and the
  // rest of the field stays: c12 over n987 gives c127. That suits the test, which needs equal
  // bytes on both sides and no particular name.
  void Change(std::int32_t Nr, const std::string& Name) {
    TBytes local, remote;
    if (!FindBoth(Nr, false, local, remote)) return;
    Same([&] {
           Local->GetCurrentRecord(local.data(), true);
           std::copy(Name.begin(), Name.end(),
                     local.begin() + Local->FieldDefinition(NameField)->Offset + 1);
           Local->ModifyRecord(local.data(), true, true, false);
         },
         [&] {
           // The offset used for the remote buffer is taken from Local as well, which holds only
           // while both tables have the same record layout.
           Remote->GetCurrentRecord(remote.data(), true);
           std::copy(Name.begin(), Name.end(),
                     remote.begin() + Local->FieldDefinition(NameField)->Offset + 1);
           Remote->ModifyRecord(remote.data());
         },
         "change");
  }

  // The record just found is handed to the delete, so both sides remove the row on which the
  // search placed them.
  void Delete(std::int32_t Nr) {
    TBytes local, remote;
    if (!FindBoth(Nr, false, local, remote)) return;
    Same([&] { Local->DeleteRecord(local.data(), true); },
         [&] { Remote->DeleteRecord(remote.data()); }, "delete");
  }

  void ReadBlob(std::int32_t Nr) {
    TBytes local, remote;
    if (!FindBoth(Nr, false, local, remote)) return;
    const std::int32_t size = Local->OpenBlob(TextField, local.data(), BlobOpenRead);
    // Fatal, because the local size is also the length asked of the remote side below; with
    // different sizes the value comparison would say nothing.
    ASSERT_EQ(size, Remote->OpenBlob(TextField, remote.data(), BlobOpenRead));
    TBytes localValue(static_cast<std::size_t>(size));
    // Reads the whole value from position 0 in one piece, after the open and before the free that
    // ends the use of the BLOB.
    Local->GetBlob(TextField, local.data(), false, size, localValue.data(), 0);
    EXPECT_EQ(localValue, Remote->GetBlob(TextField, remote.data(), 0, size));
    EXPECT_EQ(Local->GetBlobSize(TextField, local.data(), false),
              Remote->GetBlobSize(TextField, remote.data()));
    Local->FreeBlob(TextField, local.data());
    Remote->FreeBlob(TextField, remote.data());
  }

  // Low may equal High, and High may lie above every number in the table: 195 + 39 gives 234 while
  // the numbers stop at 199.
  void Range(std::int32_t Low, std::int32_t High) {
    const TBytes begin = NewRecord(Low, "");
    const TBytes end = NewRecord(High, "");
    Local->SetRange(false, begin.data(), 1, end.data(), 1);
    Remote->SetRange(begin.data(), 1, end.data(), 1);
    ExpectSameRows("range");
    // Reached even when the row comparison fails, as that only leaves ExpectSameRows. The range
    // must go, or later steps would see part of the table.
    Local->CancelRange();
    Remote->ResetRange();
  }

  // The random test passes 0 to 59, so zero and numbers beyond the row count come up too; the
  // result has to agree whether or not the move succeeds.
  void MoveToNumber(std::int32_t Number) {
    ASSERT_EQ(Local->SetToRecordNumber(Number), Remote->SetToRecordNumber(Number)) << Number;
    ExpectSamePlace("record number");
  }

  // Back to a record found before, by the bookmark each side gave for it.
  void MoveToBookmark(std::int32_t Nr) {
    TBytes local, remote;
    if (!FindBoth(Nr, false, local, remote)) return;
    TBytes localBookmark(static_cast<std::size_t>(Local->BookmarkSize()));
    // Taken while the cursor still stands on the found record. The remote bookmark needs no call
    // of its own here and is read from the cursor's Info.
    Local->GetBookmark(localBookmark.data());
    const TBytes remoteBookmark = Remote->Info().Bookmark;
    ASSERT_EQ(localBookmark, remoteBookmark);
    // Both sides leave the record first, so a bookmark move that does nothing on the remote side
    // shows up as a different place.
    Local->SetToEnd();
    Remote->SetToEnd();
    ASSERT_EQ(Local->SetToBookmark(localBookmark.data(), false),
              Remote->SetToBookmark(remoteBookmark, false));
    ExpectSamePlace("bookmark");
  }

  // The local call gives the number of added rows through its first argument, the remote one as
  // its result. The block holds one row, so the count tells whether it went in.
  void BlockAdd(std::int32_t Nr, const TBytes& Blob) {
    const TBytes params = BlockParams(Nr, "k" + std::to_string(Nr), Blob);
    TBytes local(Local->RecordSize());
    TBytes remote(Remote->RecordSize());
    TBytes localBookmark(static_cast<std::size_t>(Local->BookmarkSize()));
    TBytes remoteBookmark;
    std::int32_t added = 0;
    Local->AddRecordBlock(added, params.data(), local.data(), localBookmark.data(), params.size());
    ASSERT_EQ(Remote->AddRecordBlock(params, remote.data(), remoteBookmark), added);
    EXPECT_EQ(local, remote);
    // Without an added row there is no bookmark to compare: the local buffer has its full size
    // from the start, while the remote one begins empty.
    if (added == 1) { EXPECT_EQ(localBookmark, remoteBookmark); }
  }

  // The local bookmark serves both sides. That works because both give the same bytes for the same
  // record, which MoveToBookmark checks.
  void BlockDelete(std::int32_t Nr) {
    TBytes local, remote;
    if (!FindBoth(Nr, false, local, remote)) return;
    TBytes bookmark(static_cast<std::size_t>(Local->BookmarkSize()));
    Local->GetBookmark(bookmark.data());
    std::int32_t deleted = 0;
    Local->DeleteRecordBlock(1, deleted, local.data(), bookmark.data());
    ASSERT_EQ(Remote->DeleteRecordBlock(1, remote.data(), bookmark), deleted);
    EXPECT_EQ(local, remote);
  }

  // Adds, activates, compares and drops one filter on each side. The two handles are kept apart,
  // since each cursor numbers its own filters.
  void Filter(const std::string& Expression) {
    std::int32_t handle = 0;
    Local->AddFilter(Expression, nullptr, true, nullptr, false, true, false, false, handle);
    const std::int32_t remote = Remote->AddFilter(Expression, false, true);
    // Remote handles count from 1, so handle 1 is entry 0 of the list. The optimize level must
    // agree as well, not only the rows.
    EXPECT_EQ(Local->FindFilter(handle)->OptimizeLevel, Remote->Filters()[remote - 1].OptimizeLevel);
    Local->ActivateFilter(handle);
    Remote->ActivateFilter(remote);
    EXPECT_TRUE(Remote->FiltersInEffect());
    ExpectSameRows("filter");
    Local->DropFilter(handle);
    Remote->DropFilter(remote);
    // Dropping an active filter must also end its effect; no separate deactivation is made.
    EXPECT_FALSE(Remote->FiltersInEffect());
  }
};

// The table is never reset between steps, so each one meets the result of all before it. The fixed
// seed and the step and kind in the trace let a failure be found again.
TEST_F(TsRemoteCursor, RandomWorkGivesTheSameRowsAsALocalCursor) {
  std::mt19937 random(37);
  for (int step = 0; step < Steps && !HasFatalFailure(); ++step) {
    // Only 200 numbers, so that steps meet each other's rows: about 64 of the 300 steps are
    // appends, enough for some to repeat a number and for searches both to hit and to miss.
    const std::int32_t nr = static_cast<std::int32_t>(random() % 200);
    const unsigned kind = random() % 14;
    SCOPED_TRACE("step " + std::to_string(step) + " kind " + std::to_string(kind));
    switch (kind) {
      case 0: case 1: case 2: {
        // Drawn before the choice whether to use it, so an append without a BLOB still takes these
        // values from the generator.
        const TBytes blob = BlobValue(random);
        Append(nr, "n" + std::to_string(random() % 1000), random() % 2 ? &blob : nullptr);
        break;
      }
      case 3: Change(nr, "c" + std::to_string(step)); break;
      case 4: Delete(nr); break;
      case 5: {
        TBytes local, remote;
        // The result is not needed, as FindBoth makes the comparison itself; about half of these
        // searches are soft.
        FindBoth(nr, random() % 2 == 0, local, remote);
        break;
      }
      case 6: Range(nr, nr + static_cast<std::int32_t>(random() % 40)); break;
      // Both bounds are exclusive: for 10 the numbers 11 to 59 pass, at most 49 rows.
      case 7: Filter("Nr > " + std::to_string(nr) + " AND Nr < " + std::to_string(nr + 50)); break;
      case 8: ReadBlob(nr); break;
      case 10: MoveToNumber(static_cast<std::int32_t>(random() % 60)); break;
      case 11: MoveToBookmark(nr); break;
      case 12: {
        const TBytes blob = random() % 2 ? BlobValue(random) : TBytes{};
        BlockAdd(nr, blob);
        break;
      }
      case 13: BlockDelete(nr); break;
      // Of the kinds 0 to 13 only 9 has no case, so it comes here and compares the table as it
      // stands.
      default: ExpectSameRows("scan");
    }
  }
  ExpectSameRows("end");
  // Two nearly empty tables would agree too easily, so the work must have left a fair number of
  // rows.
  EXPECT_GT(Remote->RecordCount(), 20);
}

TEST_F(TsRemoteCursor, LostAppendReplyLeavesExactlyOneRow) {
  TBytes record = NewRecord(7, "seven");
  // The server carries out the append and closes the link before replying, so the row exists
  // although the caller gets an error.
  Server.InjectFault(REQUEST_APPENDRECORD, TFault::ApplyThenClose);
  EXPECT_EQ(ErrorCodeOf([&] { Remote->AppendRecord(record.data()); }), VERSO_REMOTECOMMLOST);
  // An append must not be repeated on its own after a lost reply, since the client cannot know
  // whether the row is already there.
  EXPECT_EQ(Server.RequestCount(REQUEST_APPENDRECORD), 1u);
  EXPECT_EQ(ScanRemote(true).size(), 1u);
}

// The caller sees the same error as when the append was carried out, so the code alone does not
// tell whether the row exists; only the scan afterwards does.
TEST_F(TsRemoteCursor, AppendWhoseRequestIsLostLeavesNoRow) {
  TBytes record = NewRecord(7, "seven");
  Server.InjectFault(REQUEST_APPENDRECORD, TFault::CloseAfterRequest);
  EXPECT_EQ(ErrorCodeOf([&] { Remote->AppendRecord(record.data()); }), VERSO_REMOTECOMMLOST);
  EXPECT_EQ(ScanRemote(true).size(), 0u);
}

TEST_F(TsRemoteCursor, ReadRepeatedAfterReconnectReadsTheSameRecord) {
  for (std::int32_t nr = 1; nr <= 5; ++nr) Append(nr, "r", nullptr);
  Local->SetToBegin();
  Remote->SetToBegin();
  TBytes local(Local->RecordSize());
  TBytes remote(Remote->RecordSize());
  for (int i = 0; i < 5; ++i) {
    // On the third read the server has already moved on when the reply is lost. Merely asking for
    // the next record again would give number 4; the repeated read must still give 3.
    if (i == 2) Server.InjectFault(REQUEST_GETNEXTRECORD, TFault::ApplyThenClose);
    ASSERT_EQ(Local->GetNextRecord(local.data()), Remote->GetNextRecord(remote.data()));
    EXPECT_EQ(NrOf(local), NrOf(remote));
  }
  // The one fault costs exactly one reconnect; the other four reads go over a working link.
  EXPECT_EQ(Server.RequestCount(REQUEST_RECONNECT), 1u);
}

TEST_F(TsRemoteCursor, ServerErrorsArriveWithTheirCodes) {
  Append(3, "a", nullptr);
  TBytes again = NewRecord(3, "b");
  EXPECT_EQ(ErrorCodeOf([&] { Remote->AppendRecord(again.data()); }), VERSO_KEYVIOL);
  // No filter has been added, so handle 9 is unknown to the server.
  EXPECT_EQ(ErrorCodeOf([&] { Remote->ActivateFilter(9); }), VERSO_NOSUCHFILTER);
  auto other = std::make_unique<TVersoRemoteCursor>(*Link, RemoteDb->RemoteID);
  other->TableName = "Missing";
  // Any error will do here; the test does not fix the code for a missing table.
  EXPECT_NE(ErrorCodeOf([&] { other->OpenCursor(); }), 0);
}

TEST_F(TsRemoteCursor, DamagedRecordReplyRaises) {
  Append(1, "a", nullptr);
  Remote->SetToBegin();
  TBytes record(Remote->RecordSize());
  // The reply arrives whole but with a changed value inside, so this is damaged content and is
  // reported, not read again.
  Server.InjectFault(REQUEST_GETNEXTRECORD, TFault::Mutate, 1,
                     [](TBytes& M) { PutInt32LE(M.data() + 27, 1000); });
  EXPECT_EQ(ErrorCodeOf([&] { Remote->GetNextRecord(record.data()); }), VERSO_UNCOMPRESS);
  // A reply cut short is a lost link: the read is made again.
  ShortTimeOut();
  // Back to the start, so that the repeated read below must bring row 1 whatever the failed read
  // did to the position.
  Remote->SetToBegin();
  Server.InjectFault(REQUEST_GETNEXTRECORD, TFault::Mutate, 1, [](TBytes& M) { M.resize(40); });
  EXPECT_EQ(Remote->GetNextRecord(record.data()), 0);
  EXPECT_EQ(NrOf(record), 1);
  Server.SetHandler(REQUEST_GETBLOB, [](const fakeserver::TRequest&, fakeserver::TReply& A) {
    A.Bytes(TBytes(100, 1));  // more than was asked for
  });
  EXPECT_EQ(ErrorCodeOf([&] { Remote->GetBlob(TextField, record.data(), 0, 10); }),
            VERSO_UNCOMPRESS);
}


// --- Whole tables, Locate and callbacks ----------------------------------------------------------

TEST_F(TsRemoteCursor, TablesAreMadeRenamedAndDeletedOnTheServer) {
  Remote->CloseCursor();
  TVersoRemoteCursor laps(*Link, RemoteDb->RemoteID);
  laps.TableName = "Laps";
  TVersoIndexSlots indexes(VersoIndexSlotCount);
  indexes[0].KeyFields[0] = 1;
  laps.CreateTable({}, false, {enginetest::Field(1, "Lap", vdtInteger)}, 0, indexes);
  std::vector<std::string> names;
  RemoteDb->ListTableNames(names);
  // Laps and the fixture's own Notes.
  EXPECT_EQ(names.size(), 2u);
  laps.RenameTable("Rounds");
  EXPECT_TRUE(RemoteDb->TableExists("Rounds", false, false));
  EXPECT_FALSE(RemoteDb->TableExists("Laps", false, false));
  // Filled beforehand so that the empty string expected below proves that the call sets it.
  std::string password = "x";
  const TVersoDataHeader header = laps.GetDataHeader(password);
  EXPECT_EQ(header.FieldCount, 1);
  EXPECT_EQ(password, "");
  laps.DeleteTable();
  EXPECT_FALSE(RemoteDb->TableExists("Rounds", false, false));
  // The first creation must succeed, the table having just been deleted; the expected code comes
  // from the second.
  EXPECT_EQ(ErrorCodeOf([&] {
              laps.CreateTable({}, false, {enginetest::Field(1, "Lap", vdtInteger)}, 0, indexes);
              laps.CreateTable({}, false, {enginetest::Field(1, "Lap", vdtInteger)}, 0, indexes);
            }),
            13060);  // the table exists
}

TEST_F(TsRemoteCursor, TextIndexParamsAreTheTables) {
  const TVersoRemoteTextParams params = Remote->GetTextIndexParams();
  // Loads the local values that the accessors below return. Stop words are compared by count only,
  // the character sets in full.
  Local->GetTextIndexParams();
  EXPECT_EQ(static_cast<int>(params.StopWords.size()), Local->TextStopWords().Count());
  EXPECT_EQ(params.SpaceChars, CharSetToString(Local->TextSpaceChars()));
  EXPECT_EQ(params.IncludeChars, CharSetToString(Local->TextIncludeChars()));
}

TEST_F(TsRemoteCursor, LocateByNameFindsWhatTheLocalCursorFinds) {
  // The names repeat by remainder: n3 belongs to 3, 10 and 17, n0 to 7 and 14, and zz to none, so
  // the search meets several matches and a miss.
  for (std::int32_t nr = 1; nr <= 20; ++nr) Append(nr, "n" + std::to_string(nr % 7), nullptr);
  for (const char* name : {"n3", "n0", "zz"}) {
    const TBytes search = NewRecord(0, name);
    TVersoKeyFields fields{};
    fields[0] = NameField;
    TBytes local(Local->RecordSize());
    TBytes remote(Remote->RecordSize());
    const bool localFound = Local->Locate(1, fields, search.data(), false, 0, local.data());
    const bool remoteFound = Remote->Locate(1, {NameField}, search.data(), false, 0, remote.data());
    EXPECT_EQ(localFound, remoteFound) << name;
    if (localFound) { EXPECT_EQ(local, remote) << name; }
  }
}

TEST_F(TsRemoteCursor, CallbackFilterIsAskedThroughTheLink) {
  for (std::int32_t nr = 1; nr <= 12; ++nr) Append(nr, "c", nullptr);
  int asked = 0;
  // The function runs on the client for records of the server's table. It counts into a local
  // variable, so that must outlive the filter.
  const std::int32_t handle = Remote->AddFilter(
      [&](const std::uint8_t* Record, std::int32_t) {
        ++asked;
        return GetInt32LE(Record + Local->FieldDefinition(NrField)->Offset + 1) % 3 == 0;
      },
      false, false);
  Remote->ActivateFilter(handle);
  // Checked before any row is read: activating the filter already asks the function.
  EXPECT_GT(asked, 0);
  const auto rows = ScanRemote(true);
  // Of 1 to 12, the numbers 3, 6, 9 and 12 pass.
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) EXPECT_EQ(NrOf(row) % 3, 0);
  Remote->DropFilter(handle);
  EXPECT_EQ(ScanRemote(true).size(), 12u);
}

TEST_F(TsRemoteCursor, RepairReportsTheServersProgress) {
  for (std::int32_t nr = 1; nr <= 50; ++nr) Append(nr, "o", nullptr);
  Remote->CloseCursor();
  // Both kinds of progress call count here, as the test needs some report and not a particular
  // one.
  int reports = 0;
  Remote->OnProgress = [&](std::uint16_t) { ++reports; };
  Remote->OnSteppedProgress = [&](const std::string&, std::uint16_t) { ++reports; };
  EXPECT_TRUE(Remote->RepairTable(true, false, true, true, false));
  EXPECT_GT(reports, 0);
  Remote->OptimizeTable("", true, false);
  Remote->OpenCursor();
  EXPECT_EQ(Remote->RecordCount(), 50);
}

TEST_F(TsRemoteCursor, KeepsTheHeaderOfItsLastPositioningRequest) {
  Append(1, "h", nullptr);
  Remote->SetToBegin();
  TBytes record(Remote->RecordSize());
  Remote->GetNextRecord(record.data());
  EXPECT_EQ(Remote->LastRequestHeader().Code, REQUEST_GETNEXTRECORD);
  Remote->GetTextIndexParams();
  const std::int32_t handle = Remote->AddFilter("Nr > 0", false, false);
  Remote->FreeAllBlobs(false);
  // Asking for text parameters, adding a filter and freeing BLOBs must leave the kept header
  // alone, while dropping a filter replaces it.
  EXPECT_EQ(Remote->LastRequestHeader().Code, REQUEST_GETNEXTRECORD);
  EXPECT_EQ(Remote->LastRequestHeader().TotalSize % 8, 0);
  Remote->DropFilter(handle);
  EXPECT_EQ(Remote->LastRequestHeader().Code, REQUEST_DROPFILTER);
}

TEST_F(TsRemoteCursor, AlterationAsksAboutLostDataThroughTheLink) {
  for (std::int32_t nr = 1; nr <= 5; ++nr) Append(nr, "a", nullptr);
  Remote->CloseCursor();
  std::vector<std::uint8_t> causes;
  Remote->OnDataLost = [&](std::uint8_t Cause, const std::string&, bool& Continue, bool&) {
    causes.push_back(Cause);
    // Consent to the loss, so that the alteration goes on to the end.
    Continue = true;
  };
  TVersoIndexSlots indexes(VersoIndexSlotCount);
  indexes[0].KeyFields[0] = NrField;
  // The new field list leaves out Name, which is what causes the question; the five rows
  // themselves must stay.
  Remote->AlterTable({}, true, false, true,
                     {enginetest::Field(NrField, "Nr", vdtInteger),
                      enginetest::Field(TextField, "Text", vdtBlob)},
                     0, indexes);
  EXPECT_FALSE(causes.empty());  // the Name field went
  Remote->OpenCursor();
  EXPECT_EQ(Remote->FieldCount(), 2);
  EXPECT_EQ(Remote->RecordCount(), 5);
}

}  // namespace remote_cursor_test
