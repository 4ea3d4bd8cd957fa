// The fake server's answers from a local engine session.
#include "tests/support/FakeVersoBackend.h"

#include "tests/support/FakeVersoCursorReplies.h"

#include <stdexcept>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/Filter.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/remote/ExprPacking.h"
#include "tablestore/remote/RemoteWire.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/tableops/TableCreation.h"

namespace fakeserver {

namespace {

// These numbers go out as the first item of a callback, which is how its kind is told. The other
// kinds used here are written as literals where they are built: 1 for callback filters, 2 for
// plain progress and 6 for lost data.
constexpr std::uint16_t StepProgressCallback = 4;
constexpr std::uint16_t LogCallback = 5;

// Builds a callback of the shape kind, text and, if asked for, a percentage. The result code 11284
// is the one all callbacks here carry. The percentage is a constant 50, so a test can check for it
// whatever the engine has reported.
TReply Callback(std::uint16_t Type, const std::string& Text, bool WithPercent) {
  TReply callback;
  callback.ResultCode = 11284;
  callback.Word(Type);
  callback.Text(Text);
  if (WithPercent) callback.Word(50);
  return callback;
}

// Reads a count and then that many texts. At is left just past the list, and callers rely on that
// to find the items behind it: with the count 2 in item 4, the names are items 5 and 6 and At ends
// at 7. A zero or negative count gives an empty list and moves At by one.
std::vector<std::string> ListAt(const TRequest& R, std::size_t& At) {
  const std::int32_t count = R.Int32(At++);
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < count; ++i) names.push_back(R.Text(At++));
  return names;
}

}  // namespace

// Describes a result set cursor: its ID and flags, its fields, its position as CursorInfo writes
// it and last the index position. The order of the items is the protocol, so nothing can be moved
// or left out. Version is the peer's version and decides how expression tokens are numbered.
void ResultSetInfo(TVersoCursor& C, std::int32_t ID, TReply& A, std::int64_t Version) {
  A.Int32(ID);
  A.Text(C.TableName());
  A.Bool(C.Exclusive);
  A.Bool(C.Temporary);
  A.Bool(C.ResultSet);
  A.Bool(C.SourceTable);
  A.Word(C.FieldCount());
  TBytes buffer(VersoFieldDefinitionSize);
  for (std::uint16_t position = 1; position <= C.FieldCount(); ++position) {
    const TVersoFieldDefinition& field = *C.FieldDefinition(position);
    EncodeFieldDefinition(field, buffer.data());
    A.Bytes(buffer);
    A.Bool(field.ExpressionField);
    // A plain field ends with its false flag. A field with an expression has two more items, the
    // packed size and the packed tree, so the number of items per field varies.
    if (!field.ExpressionField) continue;
    // The tree is copied because EncodeTokenTypes changes it in place. The field definition
    // belongs to the cursor and must keep its own token types. The copy is freed as soon as it is
    // packed.
    TVersoExprToken* tree = CopyExpression(field.ExpressionTokens);
    // The limit must match the one in the REQUEST_ADDEXPRFILTER handler, which translates the
    // other way for the same versions.
    if (Version <= 40500) EncodeTokenTypes(tree);
    const TBytes packed = PackExpression(tree);
    FreeExpression(tree);
    A.Int32(static_cast<std::int32_t>(packed.size()));
    A.Bytes(packed);
  }
  CursorInfo(C, A);
  A.Byte(C.IndexPos());
}

// Writes the locale, the field count and one encoded definition per field. Unlike ResultSetInfo it
// takes the definitions from the table manager and sends no expressions, so the cursor must be
// open on a table.
void TableFields(TVersoCursor& C, TReply& A) {
  A.Int32(static_cast<std::int32_t>(C.LocaleID()));
  const std::vector<TVersoFieldDefinition> fields = C.TableManager()->Data().FieldDefinitions();
  A.Word(static_cast<std::uint16_t>(fields.size()));
  TBytes buffer(VersoFieldDefinitionSize);
  for (const TVersoFieldDefinition& field : fields) {
    EncodeFieldDefinition(field, buffer.data());
    A.Bytes(buffer);
  }
}

// Puts the cursor where the client believes it is before a request acts on it. It reads three
// items: the bookmark, the flag for before the first record and the flag for after the last.
// Handlers pass At as 1, so their own arguments begin at item 4.
void Reposition(TVersoCursor& C, const TRequest& R, std::size_t At) {
  // The size is checked first because the engine gets the bookmark as a bare pointer without a
  // length. It is checked even when a flag makes the bookmark unneeded, so the client has to send
  // a full-sized one in that case too.
  if (R.Items.at(At).size() != static_cast<std::size_t>(C.BookmarkSize()))
    throw std::runtime_error("bookmark of another size");
  // A cursor before the first or after the last record has no bookmark to
  // go back to.
  if (R.Byte(At + 1) != 0) return C.SetToBegin();
  // The begin flag is tested before this one, so when both are set, as on an empty set, the cursor
  // goes to the beginning.
  if (R.Byte(At + 2) != 0) return C.SetToEnd();
  C.PositionSynchronised = false;
  C.VerifyBookmarkPosition(R.Items[At].data(), false, false);
}

// Reports position and counts after an operation. The last three items, bookmark, BOF and EOF,
// stand in the order Reposition reads them, so a client can hand them back unchanged with its next
// request.
void CursorInfo(TVersoCursor& C, TReply& A) {
  A.Int32(C.SequenceNumber());
  A.Int32(C.CurRecordNumber());
  A.Int32(C.RecordCount());
  A.Int32(C.TotalRecordCount());
  TBytes bookmark(static_cast<std::size_t>(C.BookmarkSize()));
  // Without a current record the bookmark is cleared but keeps its full size, which the size check
  // in Reposition needs when it comes back.
  if (C.IsBOF() || C.IsEOF()) C.ClearBookmark(bookmark.data()); else C.GetBookmark(bookmark.data());
  A.Bytes(bookmark);
  A.Bool(C.IsBOF());
  A.Bool(C.IsEOF());
}

// Returns a copy, because the request is constant while the engine calls take a buffer they may
// write to. The length must equal the cursor's record size, since the engine is given the pointer
// alone.
TBytes RecordAt(const TVersoCursor& C, const TRequest& R, std::size_t At) {
  TBytes record = R.Items.at(At);
  if (record.size() != C.RecordSize()) throw std::runtime_error("record of another size");
  return record;
}

// Starts one session that serves all databases opened through this backend, then registers the
// handlers. They hold a pointer to this object and share its maps, so it has to exist for as long
// as requests reach them.
TFakeVersoBackend::TFakeVersoBackend(TFakeVersoServer& Server, TVersoEngineManager& Engine)
    : FServer(Server), FEngine(Engine) {
  InstallVersoDatabaseManagerFactory();
  FSession = StartSession(FEngine);
  InstallDatabaseHandlers();
  InstallCursorHandlers();
  InstallRecordHandlers();
  InstallBlobHandlers();
  InstallFilterHandlers();
  InstallTableHandlers();
  InstallMoveHandlers();
  InstallLockHandlers();
  InstallIndexHandlers();
  InstallBulkHandlers();
}

TFakeVersoBackend::~TFakeVersoBackend() {
  FServer.SetHandler(REQUEST_OPENDATADIR, nullptr);
  // The cursors were created on database managers, so they are destroyed here, while the session
  // and the databases still exist. Leaving it to member destruction would make this depend on the
  // order of declaration.
  FCursors.clear();
}

// Takes ownership of a cursor made elsewhere and returns the ID under which requests find it.
// Databases draw from the same counter, so a cursor and a database do not share an ID. Moving the
// pointer leaves the cursor object in place, so the events set before it stay valid.
std::int32_t TFakeVersoBackend::AdoptCursor(std::unique_ptr<TVersoCursor> Cursor) {
  const std::int32_t id = FNextID++;
  ReportThrough(*Cursor);
  FCursors[id] = std::move(Cursor);
  return id;
}

// Makes a name known to REQUEST_OPENDATADIR without opening anything. Adding a name again replaces
// its directory for later opens.
void TFakeVersoBackend::AddDatabase(const std::string& Name, const std::string& Directory) {
  FDirectories[Name] = Directory;
}

// Finds a database by the ID given out on opening. The dereference after the check relies on
// RaiseError throwing, as does the one in Cursor.
TVersoDatabaseManager& TFakeVersoBackend::Database(std::int32_t ID) const {
  auto found = FDatabases.find(ID);
  if (found == FDatabases.end()) FEngine.RaiseError(VERSO_REMOTENODB);
  return *found->second;
}

// A cursor that was closed is still found, because only REQUEST_FREECURSOR takes it out of the
// map. A freed or unknown ID ends in an engine error.
TVersoCursor& TFakeVersoBackend::Cursor(std::int32_t ID) const {
  auto found = FCursors.find(ID);
  if (found == FCursors.end()) FEngine.RaiseError(VERSO_REMOTEINVREQUEST);
  return *found->second;
}

// --- Databases ---------------------------------------------------------------------------------

void TFakeVersoBackend::InstallDatabaseHandlers() {
  FServer.SetHandler(REQUEST_OPENDATADIR, [this](const TRequest& R, TReply& A) {
    auto found = FDirectories.find(R.Text(0));
    if (found == FDirectories.end()) FEngine.RaiseError(VERSO_REMOTENODB);
    // Each open gets a new ID and its own map entry, even if the name was opened before.
    const std::int32_t id = FNextID++;
    // The length is tested before the item is read, since the shorter form of the request has just
    // the name. Such a request counts as not keeping the database open.
    const bool keepOpen = R.Items.size() > 1 && R.Byte(1) != 0;  // from servers 4.17 on
    FDatabases[id] = FSession->OpenDatabase(found->first, found->second, keepOpen);
    A.Int32(id);
    A.Bool(FDatabases[id]->ReadOnly());
  });
  FServer.SetHandler(REQUEST_CLOSEDATADIR, [this](const TRequest& R, TReply&) {
    // The lookup comes first, so an unknown ID raises an error before anything is closed. The map
    // entry goes last because the session needs the pointer it holds.
    FSession->CloseDatabase(&Database(R.Int32(0)));
    FDatabases.erase(R.Int32(0));
  });
  FServer.SetHandler(REQUEST_GETTABLENAMES, [this](const TRequest& R, TReply& A) {
    std::vector<std::string> names;
    Database(R.Int32(0)).ListTableNames(names);
    A.TextList(names);
  });
  FServer.SetHandler(REQUEST_TABLEEXISTS, [this](const TRequest& R, TReply& A) {
    A.Bool(Database(R.Int32(0)).TableExists(R.Text(1), false, false));
  });
  FServer.SetHandler(REQUEST_STARTTRANS, [this](const TRequest& R, TReply&) {
    std::size_t at = 1;
    // A request with nothing but the database ID starts a transaction with an empty table list.
    const auto tables = R.Items.size() > 1 ? ListAt(R, at) : std::vector<std::string>{};
    Database(R.Int32(0)).StartTransaction(false, tables);
  });
  FServer.SetHandler(REQUEST_COMMITTRANS, [this](const TRequest& R, TReply&) {
    // The two flags are passed crosswise: item 2 is the first argument and item 1 the second.
    Database(R.Int32(0)).CommitTransaction(R.Byte(2) != 0, R.Byte(1) != 0);
  });
  FServer.SetHandler(REQUEST_ROLLBACKTRANS, [this](const TRequest& R, TReply&) {
    Database(R.Int32(0)).RollbackTransaction();
  });
  FServer.SetHandler(REQUEST_BACKUP, [this](const TRequest& R, TReply& A) {
    // The table list begins at item 4 and the two callback flags follow it. With two tables the
    // count is item 4, the names are 5 and 6, and the flags are items 7 and 8.
    std::size_t at = 4;
    const auto tables = ListAt(R, at);
    // These callbacks are fixed texts queued with the reply, not reports from the engine. They are
    // added before the backup runs and so do not depend on its result.
    if (R.Byte(at) != 0) A.Callbacks.push_back(Callback(StepProgressCallback, BackupStep, true));
    if (R.Byte(at + 1) != 0) A.Callbacks.push_back(Callback(LogCallback, BackupLogLine, false));
    A.Bool(Database(R.Int32(0)).Backup(R.Text(1), R.Text(2), R.Byte(3), tables));
  });
  FServer.SetHandler(REQUEST_BACKUPINFO, [this](const TRequest& R, TReply& A) {
    std::string description;
    double when = 0;
    std::vector<std::string> tables;
    // The description, time and tables are sent whatever the flag says. They start out empty or
    // zero, so the reply has the same shape in both cases.
    A.Bool(Database(R.Int32(0)).BackupInfo(R.Text(1), description, when, tables));
    A.Text(description);
    A.Double(when);
    A.TextList(tables);
  });
  FServer.SetHandler(REQUEST_RESTORE, [this](const TRequest& R, TReply& A) {
    std::size_t at = 2;
    const auto tables = ListAt(R, at);
    A.Bool(Database(R.Int32(0)).Restore(R.Text(1), tables));
  });
}

// --- Cursors -------------------------------------------------------------------------------------

void TFakeVersoBackend::InstallCursorHandlers() {
  FServer.SetHandler(REQUEST_CREATECURSOR, [this](const TRequest& R, TReply& A) {
    const std::int32_t id = FNextID++;
    FCursors[id] = std::make_unique<TVersoCursor>(&Database(R.Int32(0)));
    ReportThrough(*FCursors[id]);
    A.Int32(id);
  });
  FServer.SetHandler(REQUEST_OPENCURSOR, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    c.SetTableName(R.Text(1));
    c.Exclusive = R.Byte(2) != 0;
    c.ReadOnly = R.Byte(3) != 0;
    c.OpenCursor();
    // Closing a cursor clears its events, so one that is closed and opened again under the same ID
    // would report nothing without this second call.
    ReportThrough(c);
    // The client needs the record size for its later requests, because RecordAt refuses a record
    // of another length.
    A.Word(c.RecordSize());
    A.Word(c.FieldCount());
    CursorInfo(c, A);
    A.Byte(c.IndexPos());
    TableFields(c, A);
  });
  FServer.SetHandler(REQUEST_CLOSECURSOR, [this](const TRequest& R, TReply&) {
    // The entry stays in the map, so the client can open the cursor again under the same ID.
    Cursor(R.Int32(0)).CloseCursor();
  });
  FServer.SetHandler(REQUEST_FREECURSOR, [this](const TRequest& R, TReply&) {
    // Erasing also destroys the cursor. An ID that is not in the map is passed over without an
    // error, unlike in the requests that look the cursor up.
    FCursors.erase(R.Int32(0));
  });
  FServer.SetHandler(REQUEST_SETINDEXNAME, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    c.SetIndexName(R.Text(1));
    CursorInfo(c, A);
    A.Byte(c.IndexPos());
  });
  // Registers one handler for several request codes and tells them apart inside it. The code is
  // captured by value because the handler outlives this call. Going to the beginning or end needs
  // the cursor ID alone, while refresh and range reset also read the three position items.
  auto positioning = [this](std::uint16_t Code) {
    FServer.SetHandler(Code, [this, Code](const TRequest& R, TReply& A) {
      TVersoCursor& c = Cursor(R.Int32(0));
      if (Code == REQUEST_SETTOBEGIN) c.SetToBegin();
      if (Code == REQUEST_SETTOEND) c.SetToEnd();
      if (Code == REQUEST_REFRESH) {
        // The client's position is restored first, so that the refresh works from its record and
        // not from wherever the last request left the cursor.
        Reposition(c, R, 1);
        c.Refresh();
      }
      if (Code == REQUEST_RESETRANGE) {
        Reposition(c, R, 1);
        c.CancelRange();
      }
      CursorInfo(c, A);
    });
  };
  for (std::uint16_t code : {REQUEST_SETTOBEGIN, REQUEST_SETTOEND, REQUEST_REFRESH,
                             REQUEST_RESETRANGE})
    positioning(code);
  FServer.SetHandler(REQUEST_SETRANGE, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    Reposition(c, R, 1);
    const TBytes& begin = R.Items.at(4);
    const TBytes& end = R.Items.at(6);
    // An empty item means no record for that end and becomes a null pointer, which also skips the
    // size check. The copies RecordAt returns are temporaries that live until the whole call has
    // finished, so their pointers are valid during it.
    c.SetRange(false, begin.empty() ? nullptr : RecordAt(c, R, 4).data(), R.Int32(5),
               end.empty() ? nullptr : RecordAt(c, R, 6).data(), R.Int32(7));
    CursorInfo(c, A);
  });
  FServer.SetHandler(REQUEST_FIND, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    Reposition(c, R, 1);
    TBytes record(c.RecordSize());
    const bool found = c.Find(false, RecordAt(c, R, 4).data(), R.Int32(5), R.Byte(6) != 0,
                              R.Word(7), record.data());
    A.Bool(found);
    CursorInfo(c, A);
    // The record is added only if item 8 asks for it, and whether or not the search succeeded. The
    // client has to go by the flag at the front of the reply.
    if (R.Byte(8) != 0) A.Bytes(record);
  });
  FServer.SetHandler(REQUEST_EMPTYTABLE, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    EmptyTable(c);
    CursorInfo(c, A);
  });
}

// --- Records ---------------------------------------------------------------------------------------

void TFakeVersoBackend::InstallRecordHandlers() {
  // Serves the four reading requests with one handler. The engine's result code goes back as an
  // ordinary item, followed by the position and the record, so reaching the end of the set still
  // gives a complete reply.
  auto reading = [this](std::uint16_t Code) {
    FServer.SetHandler(Code, [this, Code](const TRequest& R, TReply& A) {
      TVersoCursor& c = Cursor(R.Int32(0));
      Reposition(c, R, 1);
      // Reading the current record starts from the client's own buffer in item 5, the other three
      // from a zeroed one of the record size.
      TBytes record = Code == REQUEST_GETCURRECORD ? RecordAt(c, R, 5) : TBytes(c.RecordSize());
      std::uint16_t result = 0;
      if (Code == REQUEST_GETNEXTRECORD) result = c.GetNextRecord(record.data());
      if (Code == REQUEST_GETPRIORRECORD) result = c.GetPriorRecord(record.data());
      if (Code == REQUEST_GETCURRECORD) result = c.GetCurrentRecord(record.data(), R.Byte(4) != 0);
      if (Code == REQUEST_CLONECURRECORD) result = c.CloneCurrentRecord(record.data());
      A.Word(result);
      CursorInfo(c, A);
      A.Bytes(record);
    });
  };
  for (std::uint16_t code : {REQUEST_GETNEXTRECORD, REQUEST_GETPRIORRECORD, REQUEST_GETCURRECORD,
                             REQUEST_CLONECURRECORD})
    reading(code);
  FServer.SetHandler(REQUEST_APPENDRECORD, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    // Item 1 is the record here, not a bookmark. Append, modify and delete do not call Reposition
    // and work from where earlier requests left the cursor.
    TBytes record = RecordAt(c, R, 1);
    c.AppendRecord(record.data(), true, true, false, false, false);
    CursorInfo(c, A);
    // The buffer is sent after the call, so whatever the engine wrote into it reaches the client.
    A.Bytes(record);
  });
  FServer.SetHandler(REQUEST_MODIFYRECORD, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    TBytes record = RecordAt(c, R, 1);
    c.ModifyRecord(record.data(), true, true, false);
    CursorInfo(c, A);
    A.Bytes(record);
  });
  FServer.SetHandler(REQUEST_DELETERECORD, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    TBytes record = RecordAt(c, R, 1);
    c.DeleteRecord(record.data(), true);
    CursorInfo(c, A);
  });
  FServer.SetHandler(REQUEST_CANCELRECORD, [this](const TRequest& R, TReply&) {
    Cursor(R.Int32(0)).CancelRecord();
  });
}

// --- BLOBs -----------------------------------------------------------------------------------------
// Each request carries the client's record buffer and gives it back, so
// that the BLOB handles the server puts into it travel with the record.

void TFakeVersoBackend::InstallBlobHandlers() {
  FServer.SetHandler(REQUEST_OPENBLOB, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    TBytes record = RecordAt(c, R, 1);
    A.Int32(c.OpenBlob(R.Word(2), record.data(), R.Byte(3)));
    A.Bytes(record);
  });
  FServer.SetHandler(REQUEST_FREEBLOB, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    TBytes record = RecordAt(c, R, 1);
    c.FreeBlob(R.Word(2), record.data());
    A.Bytes(record);
  });
  FServer.SetHandler(REQUEST_GETBLOB, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    TBytes record = RecordAt(c, R, 1);
    // A negative size gives an empty buffer here; converted to an unsigned size as it stands, it
    // would ask for a huge one.
    TBytes data(static_cast<std::size_t>(std::max(R.Int32(4), 0)));
    const std::int32_t got = c.GetBlob(R.Word(2), record.data(), false, R.Int32(4), data.data(),
                                       R.Int32(3));
    // The reply is cut to what was read: if 100 bytes are asked for and 40 are there, 40 go back.
    // This reply has the data alone, without the record.
    data.resize(static_cast<std::size_t>(got));
    A.Bytes(data);
  });
  FServer.SetHandler(REQUEST_PUTBLOB, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    TBytes record = RecordAt(c, R, 1);
    const TBytes& data = R.Items.at(4);
    // The number of bytes is the length of the item itself, so the request needs no separate
    // count.
    c.PutBlob(R.Word(2), record.data(), false, static_cast<std::int32_t>(data.size()),
              data.data(), R.Int32(3));
    A.Bytes(record);
  });
  FServer.SetHandler(REQUEST_TRUNCATEBLOB, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    TBytes record = RecordAt(c, R, 1);
    c.TruncateBlob(R.Word(2), record.data(), false, R.Int32(3));
    A.Bytes(record);
  });
  FServer.SetHandler(REQUEST_FREEALLBLOBS, [this](const TRequest& R, TReply&) {
    Cursor(R.Int32(0)).FreeAllBlobs(R.Byte(1) != 0);
  });
  FServer.SetHandler(REQUEST_GETBLOBSIZE, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    TBytes record = RecordAt(c, R, 1);
    A.Int32(c.GetBlobSize(R.Word(2), record.data(), false));
  });
}

// The cursor's progress and log go to the client as callbacks 2, 4 and 5.
void TFakeVersoBackend::ReportThrough(TVersoCursor& C) {
  // Plain progress has a percentage but no text, so it cannot use Callback, which puts a text in
  // second place. Assigning the event replaces the one before, so calling ReportThrough again does
  // not double the reports.
  C.OnProgress = [this](std::uint16_t Percent) {
    TReply callback;
    callback.ResultCode = 11284;
    callback.Word(2);
    callback.Word(Percent);
    FServer.Tell(callback);
  };
  C.OnSteppedProgress = [this](const std::string& Step, std::uint16_t Percent) {
    // The engine's percentage is not passed on; Callback puts its constant 50 there.
    FServer.Tell(Callback(StepProgressCallback, Step, true));
    (void)Percent;
  };
  C.OnLog = [this](const std::string& Line) { FServer.Tell(Callback(LogCallback, Line, false)); };
}

// The cursor's questions about records it cannot keep go to the client as
// callback 6, whose answers come back.
void TFakeVersoBackend::AskDataLostThrough(TVersoCursor& C) {
  // Unlike progress, this waits for the client, because the engine needs the decision before it
  // can go on. The two flags are sent with their present values and then overwritten with items 0
  // and 1 of the answer.
  C.OnDataLost = [this](std::uint8_t Cause, const std::string& Context, bool& Continue,
                        bool& StopAsking) {
    TReply callback;
    callback.ResultCode = 11284;
    callback.Word(6);
    callback.Byte(Cause);
    callback.Text(Context);
    callback.Bool(Continue);
    callback.Bool(StopAsking);
    const TRequest answer = FServer.Ask(callback);
    Continue = answer.Byte(0) != 0;
    StopAsking = answer.Byte(1) != 0;
  };
}

// --- Whole tables --------------------------------------------------------------------------------

const TBytes& DefinitionAt(const TRequest& R, std::size_t At) {
  const TBytes& item = R.Items.at(At);
  // The decoders take a pointer without a length, so the size has to be checked here. The returned
  // reference points into the request and is valid as long as that is.
  if (item.size() != static_cast<std::size_t>(VersoFieldDefinitionSize))
    throw std::runtime_error("definition of another size");
  return item;
}

// Reads a count and that many definitions, leaving At behind the last: a count of 3 in item 16
// takes items 17 to 19 and leaves At at 20.
std::vector<TVersoFieldDefinition> FieldsAt(const TRequest& R, std::size_t& At) {
  const std::uint16_t count = R.Word(At++);
  std::vector<TVersoFieldDefinition> fields(count);
  for (auto& field : fields) DecodeFieldDefinition(DefinitionAt(R, At++).data(), field);
  return fields;
}

namespace {

// The items creation and alteration share; the full-text parameters are
// passed over: the server keeps its defaults.
TVersoTableProperties PropertiesAt(const TRequest& R, std::size_t& At) {
  // The shared items have fixed places, so the value At comes in with is ignored. Items 0 and 1
  // are the cursor and the table name, and item 2 is not read.
  TVersoTableProperties properties;
  properties.LocaleID = static_cast<std::uint32_t>(R.Int32(3));
  properties.UserMajorVersion = R.Word(4);
  properties.UserMinorVersion = R.Word(5);
  properties.Encrypted = R.Byte(6) != 0;
  properties.Password = R.Text(7);
  properties.Description = R.Text(8);
  properties.IndexPageSize = R.Int32(9);
  properties.BlobBlockSize = R.Int32(10);
  properties.LastAutoIncID = R.Int32(11);
  At = 12;
  const std::int32_t words = R.Int32(At++);
  // Skips the words and the two items after them. With 3 words counted in item 12, At goes from 13
  // to 18; with none it goes to 15. A negative count is taken as zero.
  At += static_cast<std::size_t>(std::max(words, 0)) + 2;
  return properties;
}

// Count is one less than the number of leading definitions, because slot 0 is filled as well, and
// one more definition follows for the last slot. A Count of 2 therefore reads four definitions,
// into slots 0, 1, 2 and the last.
TVersoIndexSlots IndexesAt(const TRequest& R, std::size_t& At, std::int32_t& Count) {
  Count = R.Byte(At++);
  TVersoIndexSlots indexes(VersoIndexSlotCount);
  for (std::int32_t slot = 0; slot <= Count; ++slot)
    indexes[slot] = DecodeIndexDefinition(DefinitionAt(R, At++).data());
  indexes[VersoIndexSlotCount - 1] = DecodeIndexDefinition(DefinitionAt(R, At++).data());
  return indexes;
}

}  // namespace

void TFakeVersoBackend::InstallTableHandlers() {
  // A closed cursor of the request's table, exclusive for the operation;
  // closing cleared its events, so they are given back.
  auto ClosedOn = [this](TVersoCursor& C, const TRequest& R) -> TVersoCursor& {
    // This is the client's own cursor, not a second one, so it loses its open table and position.
    // Closing must come first, since it would clear events set earlier.
    C.CloseCursor();
    C.SetTableName(R.Text(1));
    C.Exclusive = true;
    ReportThrough(C);
    return C;
  };
  // ClosedOn is captured by value, because the local lambda is gone once the handlers are
  // installed.
  FServer.SetHandler(REQUEST_CREATETABLE, [this, ClosedOn](const TRequest& R, TReply&) {
    TVersoCursor& c = ClosedOn(Cursor(R.Int32(0)), R);
    std::size_t at = 0;
    const TVersoTableProperties properties = PropertiesAt(R, at);
    // From here the items have no fixed places and must be read in this order. Without words the
    // flag is item 15 and the field count 16; three fields take 17 to 19, so the index count is
    // item 20.
    const bool overwrite = R.Byte(at++) != 0;
    auto fields = FieldsAt(R, at);
    std::int32_t count = 0;
    auto indexes = IndexesAt(R, at, count);
    CreateTable(c, properties, overwrite, fields, count, indexes, false);
    // The exclusive flag was meant for this one operation and is taken back, so it does not carry
    // over to later use of the cursor.
    c.Exclusive = false;
  });
  FServer.SetHandler(REQUEST_ALTERTABLE, [this, ClosedOn](const TRequest& R, TReply&) {
    TVersoCursor& c = ClosedOn(Cursor(R.Int32(0)), R);
    // This has to follow ClosedOn, because closing the cursor clears its events.
    AskDataLostThrough(c);
    std::size_t at = 0;
    const TVersoTableProperties properties = PropertiesAt(R, at);
    // Alteration has three flags where creation has one, so its field list begins two items later.
    const bool suppress = R.Byte(at++) != 0;
    const bool progress = R.Byte(at++) != 0;
    const bool dataLost = R.Byte(at++) != 0;
    auto fields = FieldsAt(R, at);
    std::int32_t count = 0;
    auto indexes = IndexesAt(R, at, count);
    AlterTable(c, properties, suppress, progress, dataLost, fields, count, indexes);
    c.Exclusive = false;
  });
  FServer.SetHandler(REQUEST_DELETETABLE, [this, ClosedOn](const TRequest& R, TReply&) {
    TVersoCursor& c = ClosedOn(Cursor(R.Int32(0)), R);
    DeleteTable(c);
    c.Exclusive = false;
  });
  FServer.SetHandler(REQUEST_RENAMETABLE, [this, ClosedOn](const TRequest& R, TReply&) {
    TVersoCursor& c = ClosedOn(Cursor(R.Int32(0)), R);
    RenameTable(c, R.Text(2));
    c.Exclusive = false;
  });
  FServer.SetHandler(REQUEST_OPTIMIZETABLE, [this, ClosedOn](const TRequest& R, TReply&) {
    TVersoCursor& c = ClosedOn(Cursor(R.Int32(0)), R);
    c.OptimizeTable(R.Text(2), R.Byte(3) != 0, R.Byte(4) != 0);
    c.Exclusive = false;
  });
  FServer.SetHandler(REQUEST_REPAIRTABLE, [this, ClosedOn](const TRequest& R, TReply& A) {
    TVersoCursor& c = ClosedOn(Cursor(R.Int32(0)), R);
    A.Bool(c.RepairTable(R.Byte(2) != 0, R.Byte(3) != 0, R.Byte(4) != 0, R.Byte(5) != 0,
                         R.Byte(6) != 0, false));
    c.Exclusive = false;
  });
  FServer.SetHandler(REQUEST_COPYTABLE, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    // Works on the cursor as it is, without closing it. Item 5 may be missing, and then counts as
    // true.
    c.CopyTable(R.Text(1), R.Text(2), R.Byte(3) != 0, R.Byte(4) != 0,
                R.Items.size() > 5 ? R.Byte(5) != 0 : true);
    CursorInfo(c, A);
  });
  FServer.SetHandler(REQUEST_GETDATAHEADER, [this](const TRequest& R, TReply& A) {
    // A cursor of its own on the same database reads the header, so the client's cursor keeps its
    // table and position. It is destroyed when the handler returns.
    TVersoCursor c(Cursor(R.Int32(0)).DatabaseManager());
    c.SetTableName(R.Text(1));
    c.OpenCursor();
    TVersoDataHeader header;
    std::string password;
    c.GetDataHeader(header, password);
    TBytes bytes(VersoFileHeaderSize);
    EncodeDataHeader(header, bytes.data());
    A.Bytes(bytes);
    A.Text(password);
  });
  FServer.SetHandler(REQUEST_TEXTINDEXPARAMS, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    c.GetTextIndexParams();
    std::vector<std::string> words;
    for (int i = 0; i < c.TextStopWords().Count(); ++i) words.push_back(c.TextStopWords().Get(i));
    A.TextList(words);
    A.Text(CharSetToString(c.TextSpaceChars()));
    A.Text(CharSetToString(c.TextIncludeChars()));
  });
  FServer.SetHandler(REQUEST_LOCATE, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    Reposition(c, R, 1);
    TVersoKeyFields fields{};
    const TBytes& list = R.Items.at(5);
    // The field numbers come as pairs of bytes, low byte first: 2 and 1 give 2 + 256 = 258. The
    // loop ends at the array's size or the last whole pair; an odd byte at the end is ignored and
    // unused places stay zero.
    for (std::size_t i = 0; i < fields.size() && 2 * i + 1 < list.size(); ++i)
      fields[i] = static_cast<std::uint16_t>(list[2 * i] | list[2 * i + 1] << 8);
    TBytes record(c.RecordSize());
    const bool found = c.Locate(R.Word(4), fields, RecordAt(c, R, 6).data(), R.Byte(7) != 0,
                                R.Word(8), record.data());
    A.Bool(found);
    CursorInfo(c, A);
    if (R.Byte(9) != 0) A.Bytes(record);
  });
}

// --- Filters -----------------------------------------------------------------------------------------

void TFakeVersoBackend::InstallFilterHandlers() {
  FServer.SetHandler(REQUEST_ADDEXPRFILTER, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    const TBytes& packed = R.Items.at(2);
    // The size is sent as an item of its own, as in ResultSetInfo, and must agree with the bytes
    // before they are unpacked.
    if (R.Int32(1) != static_cast<std::int32_t>(packed.size()))
      throw std::runtime_error("expression of another size");
    TVersoExprToken* tree = UnpackExpression(packed.data(), packed.size());
    if (FServer.Version <= 40500) DecodeTokenTypes(tree);
    std::int32_t handle = 0;
    // The cursor owns the tree from here on.
    c.AddFilter({}, tree, true, nullptr, R.Byte(4) != 0, R.Byte(R.Items.size() - 1) != 0, false,
                false, handle);
    A.Int32(handle);
    A.Byte(c.FindFilter(handle)->OptimizeLevel);
  });
  FServer.SetHandler(REQUEST_ADDCALLBACKFILTER, [this](const TRequest& R, TReply& A) {
    const std::int32_t id = R.Int32(0);
    TVersoCursor& c = Cursor(id);
    // The filter's test is made by the client: the record and its number go out and byte 0 of the
    // answer decides, so each test costs a round trip. The ID is captured by value because the
    // filter is used after this handler has returned.
    auto ask = [this, id](TVersoCursor*, std::int32_t Size, const std::uint8_t* Record,
                          std::int32_t Number) {
      TReply callback;
      callback.ResultCode = 11284;
      callback.Word(1);
      callback.Bytes(Record, static_cast<std::size_t>(Size));
      callback.Int32(Number);
      // The cursor ID goes last, so the items before it keep their places for all versions.
      if (FServer.Version >= 44000) callback.Int32(id);
      return FServer.Ask(callback).Byte(0) != 0;
    };
    std::int32_t handle = 0;
    c.AddFilter({}, nullptr, false, ask, R.Byte(1) != 0, R.Byte(R.Items.size() - 1) != 0, false,
                false, handle);
    A.Int32(handle);
  });
  // All three steps first take over the client's position from items 1 to 3, which is why the
  // filter handle is item 4. The position sent afterwards tells the client where the change has
  // left the cursor.
  auto filterStep = [this](std::uint16_t Code) {
    FServer.SetHandler(Code, [this, Code](const TRequest& R, TReply& A) {
      TVersoCursor& c = Cursor(R.Int32(0));
      Reposition(c, R, 1);
      const std::int32_t handle = R.Int32(4);
      if (Code == REQUEST_DROPFILTER) c.DropFilter(handle);
      if (Code == REQUEST_ACTIVATEFILTER) c.ActivateFilter(handle);
      if (Code == REQUEST_DEACTIVATEFILTER) c.DeactivateFilter(handle);
      // The time stands before the position items, so in this one case they are all shifted by
      // one. Below this version, and for the other two steps, the reply begins with the position.
      if (Code == REQUEST_ACTIVATEFILTER && FServer.Version >= 40600)
        A.Double(c.FilterExecutionTime());
      CursorInfo(c, A);
    });
  };
  for (std::uint16_t code : {REQUEST_DROPFILTER, REQUEST_ACTIVATEFILTER, REQUEST_DEACTIVATEFILTER})
    filterStep(code);
}

}  // namespace fakeserver
