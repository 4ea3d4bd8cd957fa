// Seeded mutations of real replies: sizes, counts, compression codes,
// result codes, truncation, garbage and bit flips. Each damaged reply must
// end its request with an engine error (or pass, when the damage happens
// to leave a valid reply) and never crash, hang or read out of bounds;
// afterwards the session reconnects and works.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/EngineError.h"
#include "tests/tablestore/RemoteTableFixture.h"

namespace remote_fuzz_test {

using fakeserver::TBytes;
using fakeserver::TFault;

namespace {

// The first test spends all 2000 rounds on four request codes, 500 on each; the cursor test runs
// half as many over its 14 codes, 71 or 72 on each.
constexpr int Iterations = 2000;

// Four reply shapes: a string list, a number with a flag, mixed items, and an error. The
// compression switch in the test divides by 4 to change once per pass over this list, so a fifth
// code needs that divisor changed too.
const std::vector<std::uint16_t> FuzzedCodes = {REQUEST_GETDBNAMES, REQUEST_OPENDATADIR,
                                                REQUEST_GETUSER, REQUEST_GETDATETIME};

// REQUEST_OPENDATADIR gets no handler here, so the fake server's own answer is the one damaged.
// REQUEST_GETDATETIME answers with an engine error and a long text, so the client's reading of
// error replies is mutated as well.
void InstallAnswers(fakeserver::TFakeVersoServer& Server) {
  Server.SetHandler(REQUEST_GETDBNAMES, [](const fakeserver::TRequest&, fakeserver::TReply& R) {
    R.TextList({"Main", "Archive", std::string(300, 'n')});
  });
  Server.SetHandler(REQUEST_GETUSER, [](const fakeserver::TRequest&, fakeserver::TReply& R) {
    R.Text("pw");
    R.Text("the description");
    R.Bool(true);
    R.Word(12);
  });
  Server.SetHandler(REQUEST_GETDATETIME, [&Server](const fakeserver::TRequest&,
                                                   fakeserver::TReply& R) {
    Server.Error(R, 11294, std::string(2000, 'e'));
  });
}

// Reads the reply the way its request reads it.
void RunRequest(TVersoRemoteSession& Link, std::uint16_t Code) {
  TVersoRemoteRequest request(Link, Code);
  if (Code == REQUEST_OPENDATADIR) request->PackString("Main");
  if (Code == REQUEST_GETUSER) request->PackString("admin");
  // An error reply raises here, which is why REQUEST_GETDATETIME needs no unpacking below. The
  // other codes must unpack in the order their answers pack: for REQUEST_GETUSER two texts, a flag
  // and a word.
  request.Exchange();
  if (Code == REQUEST_GETDBNAMES) request->UnpackStringList();
  if (Code == REQUEST_OPENDATADIR) {
    request->UnpackInt32();
    request->UnpackBool();
  }
  if (Code == REQUEST_GETUSER) {
    request->UnpackText();
    request->UnpackText();
    request->UnpackBool();
    request->UnpackWord();
  }
}

// Three draws in four pick a boundary: zero, signs, the 32-bit limits, the exact message size and
// one past it, or a large but allocatable count. The fourth is a fully random number.
std::int32_t EdgeValue(std::mt19937& Random, std::size_t MessageSize) {
  const std::int32_t values[] = {0, -1, 1, 3, 0x7FFFFFFF, INT32_MIN,
                                 static_cast<std::int32_t>(MessageSize),
                                 static_cast<std::int32_t>(MessageSize) + 1, 1 << 20, 64 << 20};
  if (Random() % 4 == 0) return static_cast<std::int32_t>(Random());
  return values[Random() % std::size(values)];
}

// Offsets in a message: total size at 16, compression code at 20, result code at 21, area size at
// 23, and the first item's length at 27 with its data from 31. Message must hold at least 31
// bytes, because cases 2 to 4 write without a check.
void Mutate(TBytes& Message, std::mt19937& Random) {
  const std::size_t size = Message.size();
  switch (Random() % 9) {
    case 0: Message[Random() % size] ^= static_cast<std::uint8_t>(1u << (Random() % 8)); break;
    case 1: {
      // Picks a spot from the first item's length onwards. With 40 bytes the offset runs from 27
      // to 35, so the four bytes written end at 38 at the latest.
      const std::size_t at = 27 + Random() % (size > 31 ? size - 31 : 1);
      if (at + 4 <= size) PutInt32LE(Message.data() + at, EdgeValue(Random, size));
      break;
    }
    case 2: PutInt32LE(Message.data() + 27, EdgeValue(Random, size)); break;
    case 3: PutInt32LE(Message.data() + 16, EdgeValue(Random, size)); break;
    case 4: PutInt32LE(Message.data() + 23, EdgeValue(Random, size)); break;
    case 5: Message[20] = static_cast<std::uint8_t>(Random() % 100); break;
    // The new length is always below the old one and may be 0, so a cut can fall inside the
    // header.
    case 6: Message.resize(Random() % size); break;
    case 7:
      for (int i = 0; i < 40; ++i) Message.push_back(static_cast<std::uint8_t>(Random()));
      break;
    default:
      // Result code 11284 makes the reply look like a question from the server, and the word at 31
      // picks one of the kinds 0 to 8. The client then has to cope with a callback nobody
      // prepared.
      PutWordLE(Message.data() + 21, 11284);
      if (size >= 33) PutWordLE(Message.data() + 31, static_cast<std::uint16_t>(Random() % 9));
  }
}

}  // namespace

class TsRemoteFuzz : public TsRemoteSession {};

TEST_F(TsRemoteFuzz, DamagedRepliesRaiseEngineErrorsOnly) {
  InstallAnswers(Server);
  ConnectAndLogin();
  std::mt19937 random(20261213);
  int errors = 0;
  for (int i = 0; i < Iterations; ++i) {
    const std::uint16_t code = FuzzedCodes[i % FuzzedCodes.size()];
    // Changes once per pass over the four codes: rounds 0 to 3 are compressed, 4 to 11 plain, 12
    // to 15 compressed again. Thus every code is damaged in both forms.
    Server.ReplyCompression = (i / 4) % 3 == 0 ? 6 : 0;
    // One draw per round, whatever number of draws Mutate makes from its own generator. Round i
    // therefore gets the same damage on every run and can be replayed alone from its seed.
    const unsigned seed = random();
    Server.InjectFault(code, TFault::Mutate, 1, [seed](TBytes& Message) {
      std::mt19937 local(seed);
      Mutate(Message, local);
    });
    // Only engine errors are caught. Any other exception leaves the loop and fails the test.
    try {
      RunRequest(*Link, code);
    } catch (const EVersoEngineError&) {
      ++errors;
    }
    // Drops a fault the round did not use up, so that it cannot strike a later request.
    Server.ClearFaults();
  }
  // Some damage leaves a readable reply, so not every round fails; more than 1000 errors show that
  // the damage does reach the reading code.
  EXPECT_GT(errors, Iterations / 2);
  Server.ReplyCompression = 0;
  // Outside the try block on purpose: after all the damage an ordinary request must succeed on the
  // same session.
  RunRequest(*Link, REQUEST_GETDBNAMES);
  RunRequest(*Link, REQUEST_GETUSER);
}

// The same with the replies of a remote cursor: positions, records,
// bookmarks, streams, record blocks and BLOB values that come back damaged.
class TsRemoteCursorFuzz : public TsRemoteTable {};

TEST_F(TsRemoteCursorFuzz, DamagedCursorRepliesRaiseEngineErrorsOnly) {
  // Cut replies and raised total sizes leave the client waiting for bytes that do not come; with
  // the fixture's usual 60 the loop would take far too long.
  ShortTimeOut();
  OpenBoth();
  for (std::int32_t nr = 1; nr <= 20; ++nr) {
    TBytes record = NewRecord(nr, "f");
    Remote->AppendRecord(record.data());
  }
  const std::vector<std::uint16_t> codes = {
      REQUEST_GETNEXTRECORD,  REQUEST_FIND,         REQUEST_SETTOBEGIN,
      REQUEST_OPENBLOB,       REQUEST_SETTORECNO,   REQUEST_SETTOBOOKMARK,
      REQUEST_CLONECURRECORD, REQUEST_SAVETOSTREAM, REQUEST_UPDATERECORDBLOCK,
      REQUEST_DELETERECORDBLOCK, REQUEST_TABLESIZE, REQUEST_READNEXTRECORDBLOCK,
      REQUEST_REFRESHRECORDBLOCK, REQUEST_FREEALLBLOBS};
  // Block requests that change nothing: an update writes a record's own
  // values again, a delete names a record that is not there.
  Remote->SetToRecordNumber(1);
  TBytes firstRecord(Remote->RecordSize());
  Remote->GetCurrentRecord(firstRecord.data(), false);
  const TBytes firstBookmark = Remote->Info().Bookmark;
  const TBytes sameValues = BlockParams(1, "f");
  // As long as a real bookmark, so its size gives no reason to refuse it, but filled with bytes
  // meant to match no record.
  const TBytes missing(firstBookmark.size(), 0xEE);
  std::mt19937 random(4711);
  TBytes record(Remote->RecordSize());
  int errors = 0;
  for (int i = 0; i < Iterations / 2; ++i) {
    const std::uint16_t code = codes[i % codes.size()];
    const unsigned seed = random();
    Server.InjectFault(code, TFault::Mutate, 1, [seed](TBytes& Message) {
      std::mt19937 local(seed);
      Mutate(Message, local);
    });
    try {
      // Keys run from 0 to 24 while the table holds 1 to 20, so 0 and 21 to 24 also exercise the
      // not-found path.
      const TBytes key = NewRecord(static_cast<std::int32_t>(seed % 25), "");
      if (code == REQUEST_GETNEXTRECORD) Remote->GetNextRecord(record.data());
      if (code == REQUEST_FIND) Remote->Find(key.data(), 1, true, 0, record.data());
      if (code == REQUEST_SETTOBEGIN) Remote->SetToBegin();
      if (code == REQUEST_OPENBLOB) Remote->OpenBlob(TextField, record.data(), 1);
      if (code == REQUEST_SETTORECNO) Remote->SetToRecordNumber(static_cast<std::int32_t>(seed % 25));
      if (code == REQUEST_SETTOBOOKMARK) Remote->SetToBookmark(firstBookmark, seed % 2 == 0);
      if (code == REQUEST_CLONECURRECORD) Remote->CloneCurrentRecord(record.data());
      if (code == REQUEST_SAVETOSTREAM) Remote->SaveToStream(0, false);
      if (code == REQUEST_TABLESIZE) Remote->TableSize();
      if (code == REQUEST_FREEALLBLOBS) Remote->FreeAllBlobs(seed % 2 == 0);
      if (code == REQUEST_UPDATERECORDBLOCK) {
        // Works on copies, so a damaged reply cannot spoil the record and bookmark that later
        // rounds use. After a successful update record 1 is read again; an update that throws
        // skips that.
        TBytes copy = firstRecord;
        TBytes bookmark = firstBookmark;
        Remote->UpdateRecordBlock(sameValues, copy.data(), bookmark);
        Remote->SetToRecordNumber(1);
        Remote->GetCurrentRecord(firstRecord.data(), false);
      }
      if (code == REQUEST_READNEXTRECORDBLOCK || code == REQUEST_REFRESHRECORDBLOCK) {
        // The buffers hold exactly three entries, so a damaged count above three must be refused
        // before anything is copied into them.
        std::int32_t count = 3;
        TBytes records(3 * record.size());
        TBytes bookmarks(3 * firstBookmark.size());
        if (code == REQUEST_READNEXTRECORDBLOCK)
          Remote->ReadNextRecordBlock(count, records.data(), bookmarks.data());
        else
          Remote->RefreshRecordBlock(count, records.data(), bookmarks.data());
      }
      if (code == REQUEST_DELETERECORDBLOCK) {
        TBytes gone = firstRecord;
        Remote->DeleteRecordBlock(1, gone.data(), missing);
      }
    } catch (const EVersoEngineError&) {
      ++errors;
    }
    Server.ClearFaults();
    // Runs with the fault cleared and outside the try block, so it also checks every 16 rounds
    // that the cursor still works.
    if (i % 16 == 15) Remote->SetToBegin();  // back to a position the server knows
  }
  EXPECT_GT(errors, Iterations / 8);
  Remote->SetToBegin();
  int rows = 0;
  while (Remote->GetNextRecord(record.data()) == 0) ++rows;
  // Still 20 rows: neither the repeated updates nor the deletes of a missing bookmark changed the
  // table.
  EXPECT_EQ(rows, 20);
}

}  // namespace remote_fuzz_test
