// The fake server's answers to a cursor's index changes, delimited text
// files, streams and record blocks. Items whose sizes the engine relies on
// are checked here first, as a real server must: the engine's record block
// and stream operations trust their callers' buffer sizes.
#include <stdexcept>

#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/remote/RemoteWire.h"
#include "tests/support/FakeVersoBackend.h"
#include "tests/support/FakeVersoCursorReplies.h"

namespace fakeserver {

namespace {

// Ends the reply of each index handler below: the cursor information, then the index position as
// one byte. It runs after the change, so both show the cursor as the change left it.
void IndexState(TVersoCursor& C, TReply& A) {
  CursorInfo(C, A);
  A.Byte(C.IndexPos());
}

// The pointers lead into the elements of Fields, so they hold only while that vector lives and
// doesn't grow. Taking it by non-const reference keeps a temporary from being passed.
std::vector<TVersoFieldDefinition*> Pointers(std::vector<TVersoFieldDefinition>& Fields) {
  std::vector<TVersoFieldDefinition*> pointers;
  for (auto& field : Fields) pointers.push_back(&field);
  return pointers;
}

// A block entry's parameters: empty would tell the engine to read the
// fields' part from nowhere.
const TBytes& ParamsAt(const TRequest& R, std::size_t At) {
  const TBytes& params = R.Items.at(At);
  if (params.empty()) throw std::runtime_error("record block without parameters");
  return params;
}

// Records and bookmarks of a delete block, which must hold Count of each.
void CheckBlock(const TVersoCursor& C, const TRequest& R, std::int32_t Count) {
  // Widened to 64 bits so that the products below can't overflow. A negative Count would turn into
  // a huge number here, but the Count < 0 test comes first and ends the check. With 3 records of
  // 40 bytes and bookmarks of 12, item 2 must hold 120 bytes and item 3 must hold 36. Refresh
  // requests pass through the same check.
  const auto count = static_cast<std::uint64_t>(Count);
  if (Count < 0 || R.Items.at(2).size() != count * C.RecordSize() ||
      R.Items.at(3).size() != count * static_cast<std::uint64_t>(C.BookmarkSize()))
    throw std::runtime_error("record block of another size");
}

// A block to read: more than a message can carry is refused.
void CheckWanted(const TVersoCursor& C, std::int32_t Wanted) {
  // The product is taken in 64 bits, since a large count times the record size can pass the range
  // of 32. The limit is 16777216 bytes of records: at 1024 bytes each, 16384 records pass and
  // 16385 are refused. Zero passes and gives empty blocks.
  if (Wanted < 0 || static_cast<std::int64_t>(Wanted) * C.RecordSize() > (16 << 20))
    throw std::runtime_error("record block too large");
}

// Wanted goes in as the number of records asked for and comes back as the engine call leaves it.
// Records and Bookmarks must already have room for that many entries, which the caller ensures by
// sizing them from the checked count.
std::uint16_t ReadBlockAs(std::uint16_t Code, TVersoCursor& C, const TRequest& R,
                          std::int32_t& Wanted, std::uint8_t* Records, std::uint8_t* Bookmarks) {
  switch (Code) {
    // First, last and absolute blocks don't start from the client's position, so their requests
    // carry none and they return before the Reposition below.
    case REQUEST_READFIRSTRECORDBLOCK: return C.ReadFirstRecordBlock(Wanted, Records, Bookmarks);
    case REQUEST_READLASTRECORDBLOCK: return C.ReadLastRecordBlock(Wanted, Records, Bookmarks);
    case REQUEST_READABSOLUTERECORDBLOCK:
      return C.ReadAbsoluteRecordBlock(R.Int32(1), Wanted, Records, Bookmarks);
    default: break;
  }
  // The remaining requests are relative to where the client stands, held in items 1 to 3. A
  // bookmark request goes on with a number in item 4, the bookmark in item 5 and a flag in item 6.
  Reposition(C, R, 1);
  if (Code == REQUEST_READNEXTRECORDBLOCK) return C.ReadNextRecordBlock(Wanted, Records, Bookmarks);
  if (Code == REQUEST_READPRIORRECORDBLOCK)
    return C.ReadPriorRecordBlock(Wanted, Records, Bookmarks);
  // The engine gets only a pointer to the bookmark, so a shorter item would be read past its end.
  // The at() also proves that item 5 exists before it is indexed without a check below.
  if (R.Items.at(5).size() != static_cast<std::size_t>(C.BookmarkSize()))
    throw std::runtime_error("bookmark of another size");
  return C.ReadBookmarkRecordBlock(R.Int32(4), R.Items[5].data(), R.Byte(6) != 0, Wanted, Records,
                                   Bookmarks);
}

}  // namespace

// A record of a cached-updates stream that fails to store goes to the
// client as callback 8, with the error as an error reply carries it.
void TFakeVersoBackend::AskCacheErrorThrough(TVersoCursor& C) {
  // The engine calls this from inside LoadFromStream, while the request is still being answered;
  // FServer.Ask needs that, as it throws when no request is in progress.
  C.OnCacheError = [this](std::int32_t RecordNumber, std::uint16_t RecordSize,
                          const std::uint8_t* Record, const std::uint8_t* OldRecord,
                          const std::exception& E, std::uint8_t OperationType, bool Retrying,
                          std::uint8_t& Response) {
    TReply callback;
    callback.ResultCode = 11284;
    callback.Word(8);
    callback.Bytes(Record, RecordSize);
    // Without an old record, zeros of the same size are sent, so the items after it keep their
    // places.
    callback.Bytes(OldRecord ? TBytes(OldRecord, OldRecord + RecordSize) : TBytes(RecordSize));
    callback.Int32(RecordNumber);
    callback.Byte(OperationType);
    // Servers below 41900 leave this item out, which moves the error code and the error's items
    // one place forward.
    if (FServer.Version >= 41900) callback.Bool(Retrying);
    // An engine error keeps its own code and message; any other exception is sent as 11308 with
    // its what() text, as Answer does for a failed request.
    const auto* engineError = dynamic_cast<const EVersoEngineError*>(&E);
    const std::uint16_t code = engineError ? engineError->ErrorCode() : 11308;
    callback.Word(code);
    // Error clears the items of the reply it fills, so it works on a separate one, and only its
    // items are appended. The callback keeps its own result code, 11284.
    TReply error;
    FServer.Error(error, code, engineError ? engineError->ErrorMessage() : E.what());
    callback.Items.insert(callback.Items.end(), error.Items.begin(), error.Items.end());
    // Blocks until the client has answered; the first byte of its answer tells the engine how to
    // go on.
    Response = FServer.Ask(callback).Byte(0);
  };
}

// Each handler changes the index on the server's cursor and answers through IndexState. Adding a
// primary and a secondary index share one request layout: the definition in item 1 and three flags
// in items 2 to 4.
void TFakeVersoBackend::InstallIndexHandlers() {
  auto adding = [this](std::uint16_t Code) {
    // Code is captured by value because the stored handler outlives this call of the outer lambda.
    FServer.SetHandler(Code, [this, Code](const TRequest& R, TReply& A) {
      TVersoCursor& c = Cursor(R.Int32(0));
      const TVersoIndexDefinition definition = DecodeIndexDefinition(DefinitionAt(R, 1).data());
      // Must be set before the index is added, as the engine can raise its question only during
      // that call.
      AskDataLostThrough(c);
      if (Code == REQUEST_ADDPRIMARYINDEX)
        c.AddPrimaryIndex(&definition, R.Byte(2) != 0, R.Byte(3) != 0, R.Byte(4) != 0);
      else
        c.AddSecondaryIndex(&definition, R.Byte(2) != 0, R.Byte(3) != 0, R.Byte(4) != 0);
      IndexState(c, A);
    });
  };
  adding(REQUEST_ADDPRIMARYINDEX);
  adding(REQUEST_ADDSECONDARYINDEX);
  FServer.SetHandler(REQUEST_DELETEINDEX, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    c.DeleteIndex(R.Text(1));
    IndexState(c, A);
  });
  FServer.SetHandler(REQUEST_DELETEALLINDEXES, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    c.DeleteAllIndexes();
    IndexState(c, A);
  });
}

// Import and export read the same items, so one lambda installs both and picks the engine call by
// Code. Stream requests follow, and the block handlers are installed at the end.
void TFakeVersoBackend::InstallBulkHandlers() {
  auto text = [this](std::uint16_t Code) {
    FServer.SetHandler(Code, [this, Code](const TRequest& R, TReply& A) {
      TVersoCursor& c = Cursor(R.Int32(0));
      // FieldsAt moves this index past the count word and the definitions, so the places of the
      // later items depend on the number of columns. With 2 columns it goes from 3 to 6: texts in
      // items 6 and 7, the decimal character in 8 and the two flags in 9 and 10.
      std::size_t at = 3;
      std::vector<TVersoFieldDefinition> columns = FieldsAt(R, at);
      // Points into columns, which therefore has to stay alive and unchanged until the import or
      // export returns.
      const auto pointers = Pointers(columns);
      const auto count = static_cast<std::uint16_t>(columns.size());
      const char delimiter = static_cast<char>(R.Byte(2));
      const char decimal = static_cast<char>(R.Byte(at + 2));
      const bool headers = R.Byte(at + 3) != 0;
      const bool progress = R.Byte(at + 4) != 0;
      A.Int32(Code == REQUEST_IMPORTTABLE
                  ? c.ImportTable(R.Text(1), delimiter, count, pointers, R.Text(at),
                                  R.Text(at + 1), decimal, headers, progress)
                  : c.ExportTable(R.Text(1), delimiter, count, pointers, R.Text(at),
                                  R.Text(at + 1), decimal, headers, progress));
      CursorInfo(c, A);
    });
  };
  text(REQUEST_IMPORTTABLE);
  text(REQUEST_EXPORTTABLE);
  FServer.SetHandler(REQUEST_SAVETOSTREAM, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    A.Bytes(c.SaveToStream(R.Byte(1), R.Byte(2) != 0));
    CursorInfo(c, A);
  });
  FServer.SetHandler(REQUEST_LOADFROMSTREAM, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    const TBytes& stream = R.Items.at(1);
    // Set before the load, so that a record that fails to store is put to the client while the
    // stream is still being read.
    AskCacheErrorThrough(c);
    c.LoadFromStream(stream.data(), stream.size(), R.Byte(2), R.Byte(3) != 0, R.Byte(4) != 0);
    CursorInfo(c, A);
  });
  InstallBlockHandlers();
}

void TFakeVersoBackend::InstallBlockHandlers() {
  auto writing = [this](std::uint16_t Code) {
    FServer.SetHandler(Code, [this, Code](const TRequest& R, TReply& A) {
      TVersoCursor& c = Cursor(R.Int32(0));
      const TBytes& params = ParamsAt(R, 1);
      // The engine is given bare pointers for the record and the bookmark, so both buffers take
      // their sizes from the cursor and not from the request. For an added block they start as
      // zeros.
      TBytes record(c.RecordSize());
      TBytes bookmark(static_cast<std::size_t>(c.BookmarkSize()));
      std::int32_t written = 0;
      if (Code == REQUEST_ADDRECORDBLOCK) {
        c.AddRecordBlock(written, params.data(), record.data(), bookmark.data(), params.size());
      } else {
        // Checked before the assignment below, which would otherwise give the buffer the size the
        // client chose.
        if (R.Items.at(2).size() != bookmark.size())
          throw std::runtime_error("bookmark of another size");
        bookmark = R.Items[2];
        record = RecordAt(c, R, 3);
        c.UpdateRecordBlock(written, params.data(), record.data(), bookmark.data(),
                            params.size());
      }
      // The count, record and bookmark are sent as the engine call left them, since it gets all
      // three in a form it can write to.
      A.Int32(written);
      A.Bytes(record);
      A.Bytes(bookmark);
      CursorInfo(c, A);
    });
  };
  writing(REQUEST_ADDRECORDBLOCK);
  writing(REQUEST_UPDATERECORDBLOCK);
  auto reading = [this](std::uint16_t Code) {
    FServer.SetHandler(Code, [this, Code](const TRequest& R, TReply& A) {
      TVersoCursor& c = Cursor(R.Int32(0));
      // The count is the last item in each of the six read requests, whatever comes before it.
      // Item 0 has been read by now, so the list isn't empty and the subtraction can't wrap.
      std::int32_t wanted = R.Int32(R.Items.size() - 1);
      CheckWanted(c, wanted);
      // Kept apart from wanted, which the read may change. The buffers are sent at the full size
      // asked for, and the wanted sent ahead of them is the value after the read.
      const auto count = static_cast<std::size_t>(wanted);
      TBytes records(count * c.RecordSize());
      TBytes bookmarks(count * static_cast<std::size_t>(c.BookmarkSize()));
      const std::uint16_t result =
          ReadBlockAs(Code, c, R, wanted, records.data(), bookmarks.data());
      A.Word(result);
      A.Int32(wanted);
      A.Bytes(records);
      A.Bytes(bookmarks);
      CursorInfo(c, A);
    });
  };
  for (std::uint16_t code : {REQUEST_READFIRSTRECORDBLOCK, REQUEST_READNEXTRECORDBLOCK,
                             REQUEST_READPRIORRECORDBLOCK, REQUEST_READLASTRECORDBLOCK,
                             REQUEST_READABSOLUTERECORDBLOCK, REQUEST_READBOOKMARKRECORDBLOCK})
    reading(code);
  FServer.SetHandler(REQUEST_REFRESHRECORDBLOCK, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    const std::int32_t count = R.Int32(1);
    CheckBlock(c, R, count);
    // Copies, because the request is const and the engine works on these buffers in place; the
    // reply then carries the refreshed contents.
    TBytes records = R.Items[2];
    TBytes bookmarks = R.Items[3];
    c.RefreshRecordBlock(count, records.data(), bookmarks.data());
    A.Bytes(records);
    A.Bytes(bookmarks);
    CursorInfo(c, A);
  });
  // Answers with the number deleted and the records as the call left them; the bookmarks are
  // passed to the engine but not sent back.
  FServer.SetHandler(REQUEST_DELETERECORDBLOCK, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    const std::int32_t count = R.Int32(1);
    CheckBlock(c, R, count);
    TBytes records = R.Items[2];
    TBytes bookmarks = R.Items[3];
    std::int32_t deleted = 0;
    c.DeleteRecordBlock(count, deleted, records.data(), bookmarks.data());
    A.Int32(deleted);
    A.Bytes(records);
    CursorInfo(c, A);
  });
}

}  // namespace fakeserver
