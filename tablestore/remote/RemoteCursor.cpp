// The requests of a remote cursor.
#include "tablestore/remote/RemoteCursor.h"

#include <algorithm>
#include <cstring>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/remote/RemoteSession.h"
#include "platform/rtl/DiagnosticLog.h"

namespace {
constexpr std::int32_t MaxRemoteFilters = 64;
}  // namespace

// Sets the pattern the requests here follow: construct the request object, pack the items in wire
// order, call Exchange, then unpack the reply in the order the server wrote it. If Exchange
// throws, the object was never completed, so the destructor does not run and no free request is
// sent.
TVersoRemoteCursor::TVersoRemoteCursor(TVersoRemoteSession& Link, std::int32_t DatabaseID)
    : FLink(Link) {
  TVersoRemoteRequest request(FLink, REQUEST_CREATECURSOR);
  FLink.PackInt32(DatabaseID);
  Exchange(request);
  FRemoteID = FLink.UnpackInt32();
}

// An exception leaving a destructor would end the program, so a failed exchange is caught and
// logged. The result fields are released first because they belong to the client and must go even
// when there is no server handle to free.
TVersoRemoteCursor::~TVersoRemoteCursor() {
  FreeResultFields();
  // A result set whose reply could not be read has no handle yet.
  if (FRemoteID == 0) return;
  try {
    TVersoRemoteRequest request(FLink, REQUEST_FREECURSOR);
    FLink.PackInt32(FRemoteID);
    Exchange(request);
  } catch (...) {
    // The server frees the cursor with the session when it cannot be told.
    LogCaught(TLogLevel::Warning, "TVersoRemoteCursor::~TVersoRemoteCursor", "Server nicht erreicht");
  }
}

// --- Replies ------------------------------------------------------------------------------

void TVersoRemoteCursor::PackPosition() const {
  // Until a reply has brought a bookmark, FInfo.Bookmark is empty and four zero bytes are sent in
  // its place. The bookmark, BOF and EOF go out as one group, and callers must put it exactly
  // where the request's layout expects it.
  const std::vector<std::uint8_t> bookmark =
      FInfo.Bookmark.empty() ? ZeroBookmark() : FInfo.Bookmark;
  FLink.Pack(bookmark.data(), static_cast<std::int32_t>(bookmark.size()));
  FLink.PackBool(FInfo.AtBOF);
  FLink.PackBool(FInfo.AtEOF);
}

std::vector<std::uint8_t> TVersoRemoteCursor::ZeroBookmark() const { return {0, 0, 0, 0}; }

// Reads into a local first and replaces FInfo only when the whole group has arrived. If a read
// throws halfway, the cursor keeps its previous position instead of a mix of old and new values.
void TVersoRemoteCursor::UnpackCursorInfo() {
  TVersoRemoteCursorInfo info;
  info.SequenceNumber = FLink.UnpackInt32();
  info.RecordNumber = FLink.UnpackInt32();
  info.RecordCount = FLink.UnpackInt32();
  info.TotalRecordCount = FLink.UnpackInt32();
  info.Bookmark = FLink.UnpackBytes();
  info.AtBOF = FLink.UnpackBool();
  info.AtEOF = FLink.UnpackBool();
  FInfo = std::move(info);
}

// A null RecordBuffer means the caller does not want the record, but its bytes are in the reply
// all the same, so they are read into a scratch buffer. Any length other than FRecordSize is an
// error. A buffer passed in must have room for FRecordSize bytes.
void TVersoRemoteCursor::UnpackRecord(std::uint8_t* RecordBuffer) {
  std::vector<std::uint8_t> scratch(FRecordSize);
  std::uint8_t* into = RecordBuffer != nullptr ? RecordBuffer : scratch.data();
  if (FLink.Unpack(into, FRecordSize) != FRecordSize) FLink.RaiseError(VERSO_UNCOMPRESS);
}

// Reads FRecordSize bytes from the buffer. That size comes from the server, so it must be known
// before a record is packed.
void TVersoRemoteCursor::PackRecord(const std::uint8_t* RecordBuffer) {
  FLink.Pack(RecordBuffer, FRecordSize);
}

// --- Open and close -------------------------------------------------------------------------

void TVersoRemoteCursor::OpenCursor() {
  TVersoRemoteRequest request(FLink, REQUEST_OPENCURSOR);
  FLink.PackInt32(FRemoteID);
  FLink.PackString(TableName);
  FLink.PackBool(Exclusive);
  FLink.PackBool(ReadOnly);
  Exchange(request);
  // The record size has to be stored before any record is packed or unpacked, since those steps
  // take their length from it.
  FRecordSize = FLink.UnpackWord();
  FFieldCount = FLink.UnpackWord();
  UnpackCursorInfo();
  FIndexPos = FLink.UnpackByte();
  UnpackTableFields();
  // Filter handles are positions in this list, so handles from an earlier open stop being valid
  // here and numbering begins at 1 again.
  FFilters.clear();
  // Set last, so a reply that fails partway does not mark the cursor open.
  FIsOpen = true;
}

// The table's locale and fields, which filters are verified against. The
// count is the server's word: each definition must arrive whole before the
// next is taken.
void TVersoRemoteCursor::UnpackTableFields() {
  // Starts from an empty table, so opening the cursor again replaces the field list instead of
  // appending to it.
  FFilterTable = TVersoRemoteFilterTable{};
  FFilterTable.TableName = TableName;
  // The wire has only a signed read for this value; the cast keeps the bits, so -1 would become
  // 4294967295.
  FFilterTable.LocaleID = static_cast<std::uint32_t>(FLink.UnpackInt32());
  const std::uint16_t count = FLink.UnpackWord();
  // One buffer serves all definitions: each pass overwrites it completely, then decodes it into a
  // field of its own. A count of 0 leaves the field list empty.
  std::vector<std::uint8_t> buffer(VersoFieldDefinitionSize);
  for (std::uint16_t i = 0; i < count; ++i) {
    UnpackExactly(buffer.data(), VersoFieldDefinitionSize);
    TVersoFieldDefinition field;
    DecodeFieldDefinition(buffer.data(), field);
    FFilterTable.Fields.push_back(std::move(field));
  }
}

void TVersoRemoteCursor::CloseCursor() noexcept {
  if (!FIsOpen) return;
  // Cleared before the request goes out, so the cursor counts as closed even if the exchange
  // fails, and a second call returns at once without another request.
  FIsOpen = false;
  try {
    TVersoRemoteRequest request(FLink, REQUEST_CLOSECURSOR);
    FLink.PackInt32(FRemoteID);
    Exchange(request);
  } catch (...) {
    // A close that the server did not hear about ends with the session.
    LogCaught(TLogLevel::Warning, "TVersoRemoteCursor::CloseCursor", "Server nicht erreicht");
  }
}

// --- Position -------------------------------------------------------------------------------

void TVersoRemoteCursor::SetIndexName(const std::string& Name) {
  TVersoRemoteRequest request(FLink, REQUEST_SETINDEXNAME);
  FLink.PackInt32(FRemoteID);
  FLink.PackString(Name);
  Exchange(request);
  UnpackCursorInfo();
  // The index position follows the cursor information in this reply, as it does in the open reply.
  // The two reads cannot be swapped.
  FIndexPos = FLink.UnpackByte();
}

void TVersoRemoteCursor::Navigate(std::uint16_t Code) {
  TVersoRemoteRequest request(FLink, Code);
  FLink.PackInt32(FRemoteID);
  // The two ends of the range do not depend on where the cursor stands, so these codes send no
  // position. The other codes, such as refresh and range reset, do send it.
  if (Code != REQUEST_SETTOBEGIN && Code != REQUEST_SETTOEND) PackPosition();
  Exchange(request);
  UnpackCursorInfo();
}

void TVersoRemoteCursor::SetToBegin() { Navigate(REQUEST_SETTOBEGIN); }
void TVersoRemoteCursor::SetToEnd() { Navigate(REQUEST_SETTOEND); }
void TVersoRemoteCursor::Refresh() { Navigate(REQUEST_REFRESH); }
void TVersoRemoteCursor::ResetRange() { Navigate(REQUEST_RESETRANGE); }

void TVersoRemoteCursor::SetRange(const std::uint8_t* BeginBuffer, std::int32_t BeginFieldCount,
                                  const std::uint8_t* EndBuffer, std::int32_t EndFieldCount) {
  TVersoRemoteRequest request(FLink, REQUEST_SETRANGE);
  FLink.PackInt32(FRemoteID);
  PackPosition();
  // An open end travels as an item of length 0, not as a missing item. With 120-byte records and
  // no EndBuffer, the request carries 120 bytes, BeginFieldCount, 0 bytes and EndFieldCount.
  FLink.Pack(BeginBuffer, BeginBuffer != nullptr ? FRecordSize : 0);
  FLink.PackInt32(BeginFieldCount);
  FLink.Pack(EndBuffer, EndBuffer != nullptr ? FRecordSize : 0);
  FLink.PackInt32(EndFieldCount);
  Exchange(request);
  UnpackCursorInfo();
}

// The moves that answer whether they reached their target.
bool TVersoRemoteCursor::ExchangeMove(TVersoRemoteRequest& Request) {
  Exchange(Request);
  // The answer comes before the cursor information in the reply. The position is taken over even
  // when the target was not reached, so FInfo may change although the result is false.
  const bool reached = FLink.UnpackBool();
  UnpackCursorInfo();
  return reached;
}

bool TVersoRemoteCursor::SetToRecordNumber(std::int32_t Value) {
  TVersoRemoteRequest request(FLink, REQUEST_SETTORECNO);
  FLink.PackInt32(FRemoteID);
  PackPosition();
  FLink.PackInt32(Value);
  return ExchangeMove(request);
}

bool TVersoRemoteCursor::SetToBookmark(const std::vector<std::uint8_t>& Bookmark, bool NearSet) {
  TVersoRemoteRequest request(FLink, REQUEST_SETTOBOOKMARK);
  FLink.PackInt32(FRemoteID);
  // This cursor's present position goes first and the target bookmark after it. Both are byte
  // items, so exchanging them would not be noticed on this side.
  PackPosition();
  FLink.Pack(Bookmark.data(), static_cast<std::int32_t>(Bookmark.size()));
  FLink.PackBool(NearSet);
  return ExchangeMove(request);
}

// The source's position travels too: its server cursor may stand
// elsewhere after a reconnect or a repeated read.
void TVersoRemoteCursor::SetToCursor(const TVersoRemoteCursor& SourceCursor) {
  TVersoRemoteRequest request(FLink, REQUEST_SETTOCURSOR);
  FLink.PackInt32(FRemoteID);
  PackPosition();
  FLink.PackInt32(SourceCursor.FRemoteID);
  // Only the source's stored position is read. The reply describes this cursor, so the source's
  // own information stays as it was.
  SourceCursor.PackPosition();
  Exchange(request);
  UnpackCursorInfo();
}

bool TVersoRemoteCursor::Find(const std::uint8_t* RecordBuffer, std::int32_t SearchFieldCount,
                              bool IsSoftSeek, std::uint16_t PartialLength,
                              std::uint8_t* NewRecordBuffer) {
  TVersoRemoteRequest request(FLink, REQUEST_FIND);
  FLink.PackInt32(FRemoteID);
  PackPosition();
  PackRecord(RecordBuffer);
  FLink.PackInt32(SearchFieldCount);
  FLink.PackBool(IsSoftSeek);
  FLink.PackWord(PartialLength);
  // The request is not complete yet: ExchangeSearch adds the last item, the wish for a record,
  // before it sends.
  return ExchangeSearch(request, NewRecordBuffer);
}

bool TVersoRemoteCursor::ExchangeSearch(TVersoRemoteRequest& Request,
                                        std::uint8_t* NewRecordBuffer) {
  // This flag and the conditional read below must agree, because the reply is read in sequence.
  // When a record was asked for, it is unpacked even if nothing was found, so NewRecordBuffer is
  // overwritten in that case too.
  FLink.PackBool(NewRecordBuffer != nullptr);
  Exchange(Request);
  const bool found = FLink.UnpackBool();
  UnpackCursorInfo();
  if (NewRecordBuffer != nullptr) UnpackRecord(NewRecordBuffer);
  return found;
}

// --- Records --------------------------------------------------------------------------------

std::uint16_t TVersoRemoteCursor::ReadRecord(std::uint16_t Code, std::uint8_t* RecordBuffer,
                                             bool LockIt) {
  // Shared by the four single-record reads. LockIt and the caller's copy are sent only for
  // REQUEST_GETCURRECORD; for the other codes LockIt has no effect.
  TVersoRemoteRequest request(FLink, Code);
  FLink.PackInt32(FRemoteID);
  PackPosition();
  if (Code == REQUEST_GETCURRECORD) {
    // Run twice, the lock the first run took would refuse the second.
    if (LockIt) FLink.BarRepeat();
    FLink.PackBool(LockIt);
    // An edit checks the record against the caller's copy of it.
    std::vector<std::uint8_t> copy(FRecordSize);
    // Without a caller's buffer the copy stays all zeros, so the request keeps its full length.
    if (RecordBuffer != nullptr) std::memcpy(copy.data(), RecordBuffer, FRecordSize);
    PackRecord(copy.data());
  }
  Exchange(request);
  // A result other than 0 does not shorten the reply: the position and a full record are still
  // read, so RecordBuffer is overwritten whatever the result says.
  const std::uint16_t result = FLink.UnpackWord();
  UnpackCursorInfo();
  UnpackRecord(RecordBuffer);
  return result;
}

std::uint16_t TVersoRemoteCursor::GetNextRecord(std::uint8_t* RecordBuffer) {
  return ReadRecord(REQUEST_GETNEXTRECORD, RecordBuffer, false);
}

std::uint16_t TVersoRemoteCursor::GetPriorRecord(std::uint8_t* RecordBuffer) {
  return ReadRecord(REQUEST_GETPRIORRECORD, RecordBuffer, false);
}

std::uint16_t TVersoRemoteCursor::GetCurrentRecord(std::uint8_t* RecordBuffer, bool LockIt) {
  return ReadRecord(REQUEST_GETCURRECORD, RecordBuffer, LockIt);
}

std::uint16_t TVersoRemoteCursor::CloneCurrentRecord(std::uint8_t* RecordBuffer) {
  return ReadRecord(REQUEST_CLONECURRECORD, RecordBuffer, false);
}

// RecordBuffer is both input and output: the record to store goes out, and the record the server
// sends back replaces it. Callers should use the buffer's contents after the call, not an earlier
// copy.
void TVersoRemoteCursor::WriteRecord(std::uint16_t Code, std::uint8_t* RecordBuffer) {
  TVersoRemoteRequest request(FLink, Code);
  FLink.PackInt32(FRemoteID);
  PackRecord(RecordBuffer);
  Exchange(request);
  UnpackCursorInfo();
  UnpackRecord(RecordBuffer);
}

void TVersoRemoteCursor::AppendRecord(std::uint8_t* RecordBuffer) {
  WriteRecord(REQUEST_APPENDRECORD, RecordBuffer);
}

void TVersoRemoteCursor::ModifyRecord(std::uint8_t* RecordBuffer) {
  WriteRecord(REQUEST_MODIFYRECORD, RecordBuffer);
}

// Unlike an append or a change, the reply holds no record, so the caller's buffer stays untouched
// and only the position and counts are renewed.
void TVersoRemoteCursor::DeleteRecord(const std::uint8_t* RecordBuffer) {
  TVersoRemoteRequest request(FLink, REQUEST_DELETERECORD);
  FLink.PackInt32(FRemoteID);
  PackRecord(RecordBuffer);
  Exchange(request);
  UnpackCursorInfo();
}

void TVersoRemoteCursor::CancelRecord() {
  TVersoRemoteRequest request(FLink, REQUEST_CANCELRECORD);
  FLink.PackInt32(FRemoteID);
  // Nothing is unpacked after this exchange, so FInfo keeps the position from the previous reply.
  Exchange(request);
}

void TVersoRemoteCursor::EmptyTable() {
  TVersoRemoteRequest request(FLink, REQUEST_EMPTYTABLE);
  FLink.PackInt32(FRemoteID);
  Exchange(request);
  UnpackCursorInfo();
}

// --- BLOBs ----------------------------------------------------------------------------------

void TVersoRemoteCursor::PackBlobHead(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer) {
  FLink.PackInt32(FRemoteID);
  PackRecord(RecordBuffer);
  FLink.PackWord(FieldNum);
}

std::int32_t TVersoRemoteCursor::OpenBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                          std::uint8_t Mode) {
  TVersoRemoteRequest request(FLink, REQUEST_OPENBLOB);
  PackBlobHead(FieldNum, RecordBuffer);
  FLink.PackByte(Mode);
  Exchange(request);
  const std::int32_t size = FLink.UnpackInt32();
  // The server may have changed the BLOB field inside the record, so the returned record must
  // replace the caller's before the next BLOB call uses it.
  UnpackRecord(RecordBuffer);
  return size;
}

void TVersoRemoteCursor::FreeBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer) {
  TVersoRemoteRequest request(FLink, REQUEST_FREEBLOB);
  PackBlobHead(FieldNum, RecordBuffer);
  Exchange(request);
  UnpackRecord(RecordBuffer);
}

std::vector<std::uint8_t> TVersoRemoteCursor::GetBlob(std::uint16_t FieldNum,
                                                      std::uint8_t* RecordBuffer,
                                                      std::int32_t Offset, std::int32_t Length) {
  TVersoRemoteRequest request(FLink, REQUEST_GETBLOB);
  PackBlobHead(FieldNum, RecordBuffer);
  FLink.PackInt32(Offset);
  FLink.PackInt32(Length);
  Exchange(request);
  // No record comes back here. A negative Length counts as 0 in the check below, so with Length -1
  // only an empty answer is accepted.
  std::vector<std::uint8_t> data = FLink.UnpackBytes();
  // A server that sends more than was asked is not believed.
  if (static_cast<std::int64_t>(data.size()) > std::max(Length, 0))
    FLink.RaiseError(VERSO_UNCOMPRESS);
  return data;
}

void TVersoRemoteCursor::PutBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                 std::int32_t Offset, const std::vector<std::uint8_t>& Data) {
  TVersoRemoteRequest request(FLink, REQUEST_PUTBLOB);
  PackBlobHead(FieldNum, RecordBuffer);
  FLink.PackInt32(Offset);
  FLink.Pack(Data.data(), static_cast<std::int32_t>(Data.size()));
  Exchange(request);
  UnpackRecord(RecordBuffer);
}

void TVersoRemoteCursor::TruncateBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                      std::int32_t NewSize) {
  TVersoRemoteRequest request(FLink, REQUEST_TRUNCATEBLOB);
  PackBlobHead(FieldNum, RecordBuffer);
  FLink.PackInt32(NewSize);
  Exchange(request);
  UnpackRecord(RecordBuffer);
}

std::int32_t TVersoRemoteCursor::GetBlobSize(std::uint16_t FieldNum, std::uint8_t* RecordBuffer) {
  TVersoRemoteRequest request(FLink, REQUEST_GETBLOBSIZE);
  PackBlobHead(FieldNum, RecordBuffer);
  Exchange(request);
  return FLink.UnpackInt32();
}

void TVersoRemoteCursor::FreeAllBlobs(bool ForceFree) {
  TVersoRemoteRequest request(FLink, REQUEST_FREEALLBLOBS);
  FLink.PackInt32(FRemoteID);
  FLink.PackBool(ForceFree);
  Exchange(request);
}

// --- Filters ----------------------------------------------------------------------------------

std::int32_t TVersoRemoteCursor::AddFilter(const std::string& FilterExpr, bool UseExisting,
                                           bool CalculateCosts) {
  // Checked before anything is sent, so the server does not build a filter that the client has no
  // slot to keep.
  CheckFilterRoom();
  // Built before the request object exists, so an expression that fails to parse or verify begins
  // no request. Engines up to 40500 get the tree packed with a different setting.
  const std::vector<std::uint8_t> tree =
      PackFilterExpression(FilterExpr, FFilterTable, FLink.RemoteEngineVersion() <= 40500);
  TVersoRemoteRequest request(FLink, REQUEST_ADDEXPRFILTER);
  FLink.PackInt32(FRemoteID);
  FLink.PackInt32(static_cast<std::int32_t>(tree.size()));
  FLink.Pack(tree.data(), static_cast<std::int32_t>(tree.size()));
  FLink.PackBool(true);  // the server owns the tree it builds
  ExchangeFilterTail(request, UseExisting, CalculateCosts);
  TVersoRemoteFilter filter;
  filter.RemoteID = FLink.UnpackInt32();
  const std::uint8_t level = FLink.UnpackByte();
  // The byte is cast only when it lies within the known levels. A higher value is treated as
  // olNone, so no invalid enumerator is stored.
  filter.OptimizeLevel = level <= olFull ? static_cast<TVersoOptimizeLevel>(level) : olNone;
  return KeepFilter(std::move(filter));
}

std::int32_t TVersoRemoteCursor::AddFilter(const TVersoRemoteFilterEvent& Handler,
                                           bool UseExisting, bool CalculateCosts) {
  CheckFilterRoom();
  TVersoRemoteRequest request(FLink, REQUEST_ADDCALLBACKFILTER);
  FLink.PackInt32(FRemoteID);
  ExchangeFilterTail(request, UseExisting, CalculateCosts);
  TVersoRemoteFilter filter;
  // This reply has only the handle and no level, so OptimizeLevel stays at olNone. The handler is
  // kept on the client, where the server's callbacks are answered.
  filter.RemoteID = FLink.UnpackInt32();
  filter.Handler = Handler;
  return KeepFilter(std::move(filter));
}

// Folds the levels pairwise from the first filter onward: with three filters, the first two are
// combined and that result is combined with the third.
TVersoOptimizeLevel TVersoRemoteCursor::GetFilterOptimizeLevel() const {
  if (FFilters.empty()) return olNone;
  TVersoOptimizeLevel level = FFilters.front().OptimizeLevel;
  for (std::size_t i = 1; i < FFilters.size(); ++i)
    level = TVersoCursor::EvaluateAndOptimizeLevels(level, FFilters[i].OptimizeLevel);
  return level;
}

// With 63 entries in the list another filter is accepted; with 64 it is refused.
void TVersoRemoteCursor::CheckFilterRoom() const {
  if (FFilters.size() >= static_cast<std::size_t>(MaxRemoteFilters))
    FLink.RaiseError(VERSO_INTERNALLIMIT);
}

// Both kinds of filter end alike; servers before 4.11 expect a byte more.
void TVersoRemoteCursor::ExchangeFilterTail(TVersoRemoteRequest& Request, bool UseExisting,
                                            bool CalculateCosts) {
  // The caller must have packed everything that precedes these flags, and must read the filter's
  // handle from the reply afterwards.
  FLink.PackBool(UseExisting);
  if (FLink.RemoteEngineVersion() < 41100) FLink.PackByte(0);
  FLink.PackBool(CalculateCosts);
  Exchange(Request);
}

std::int32_t TVersoRemoteCursor::KeepFilter(TVersoRemoteFilter Filter) {
  FFilters.push_back(std::move(Filter));
  // The handle is the list size after the insertion, which is the index plus one: the first filter
  // gets 1, leaving 0 free to mean all filters.
  return static_cast<std::int32_t>(FFilters.size());
}

// Turns a client handle into its entry. Handles outside 1 to the list size are refused, and so is
// the slot of a dropped filter, recognised by a RemoteID of 0.
TVersoRemoteFilter& TVersoRemoteCursor::FindFilter(std::int32_t FilterHandle) {
  if (FilterHandle < 1 || FilterHandle > static_cast<std::int32_t>(FFilters.size()) ||
      FFilters[FilterHandle - 1].RemoteID == 0)
    FLink.RaiseError(VERSO_NOSUCHFILTER);
  return FFilters[FilterHandle - 1];
}

void TVersoRemoteCursor::FilterStep(std::uint16_t Code, std::int32_t FilterHandle) {
  // The handle is resolved before the request begins, so an unknown one raises its error with
  // nothing packed. Handle 0 is passed on as remote handle 0.
  const std::int32_t remoteID = FilterHandle == 0 ? 0 : FindFilter(FilterHandle).RemoteID;
  TVersoRemoteRequest request(FLink, Code);
  FLink.PackInt32(FRemoteID);
  PackPosition();
  FLink.PackInt32(remoteID);
  Exchange(request);
  // The execution time stands ahead of the cursor information, and only in replies to an
  // activation from engines 40600 and later. Reading it in any other case would take bytes that
  // belong to the position.
  if (Code == REQUEST_ACTIVATEFILTER && FLink.RemoteEngineVersion() >= 40600)
    FFilterExecutionTime = FLink.UnpackDouble();
  UnpackCursorInfo();
}

// Slots are reset, not erased, because handles are positions. After dropping filter 2 of 3, handle
// 3 still names the same filter, while handle 2 is refused from then on.
void TVersoRemoteCursor::DropFilter(std::int32_t FilterHandle) {
  FilterStep(REQUEST_DROPFILTER, FilterHandle);
  for (std::size_t i = 0; i < FFilters.size(); ++i)
    if (FilterHandle == 0 || static_cast<std::int32_t>(i) + 1 == FilterHandle)
      FFilters[i] = TVersoRemoteFilter{};
}

// Called after the server has accepted the step, so a failed request leaves the flags unchanged.
// Dropped slots are skipped, which keeps handle 0 from marking an empty slot active.
void TVersoRemoteCursor::MarkFilters(std::int32_t FilterHandle, bool Active) {
  for (std::size_t i = 0; i < FFilters.size(); ++i)
    if (FFilters[i].RemoteID != 0 &&
        (FilterHandle == 0 || static_cast<std::int32_t>(i) + 1 == FilterHandle))
      FFilters[i].Active = Active;
}

void TVersoRemoteCursor::ActivateFilter(std::int32_t FilterHandle) {
  FilterStep(REQUEST_ACTIVATEFILTER, FilterHandle);
  MarkFilters(FilterHandle, true);
}

void TVersoRemoteCursor::DeactivateFilter(std::int32_t FilterHandle) {
  FilterStep(REQUEST_DEACTIVATEFILTER, FilterHandle);
  MarkFilters(FilterHandle, false);
}

// Answered from the client's own flags without a request. Dropped slots do not count, since
// resetting them clears Active.
bool TVersoRemoteCursor::FiltersInEffect() const {
  return std::any_of(FFilters.begin(), FFilters.end(),
                     [](const TVersoRemoteFilter& F) { return F.Active; });
}
